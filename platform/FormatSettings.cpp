#include "platform/FormatSettings.h"

#include <langinfo.h>
#include <locale.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace dvl {

TFormatSettings DefaultUSFormatSettings() { return TFormatSettings(); }

// ---------------------------------------------------------------------------------------------
// strftime patterns to FormatDateTime patterns
// ---------------------------------------------------------------------------------------------

namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Characters that FormatDateTime would read as something other than themselves.
bool NeedsQuote(char c) { return IsAsciiLetter(c) || c == '/' || c == ':'; }

void Translate(std::string& out, std::string_view p, char dateSep, char timeSep, std::string_view ampm,
               int depth) {
  std::string quoted;  // literal letters collected for one quoted run
  auto flush = [&] {
    if (!quoted.empty()) {
      out += '"';
      out += quoted;
      out += '"';
      quoted.clear();
    }
  };
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (c != '%') {
      if (dateSep != '\0' && c == dateSep) {
        flush();
        out += '/';
      } else if (timeSep != '\0' && c == timeSep) {
        flush();
        out += ':';
      } else if (NeedsQuote(c)) {
        quoted += c;
      } else if (c == '"' || c == '\'') {
        flush();
        out += c == '"' ? "'\"'" : "\"'\"";
      } else {
        flush();
        out += c;
      }
      continue;
    }
    flush();
    // Flags, width and the E/O modifiers of glibc are skipped; "-" asks for no padding.
    bool noPad = false;
    ++i;
    while (i < p.size() && (p[i] == '-' || p[i] == '_' || p[i] == '0' || p[i] == '^' || p[i] == '#' ||
                            (p[i] >= '1' && p[i] <= '9') || p[i] == 'E' || p[i] == 'O')) {
      if (p[i] == '-') noPad = true;
      ++i;
    }
    if (i >= p.size()) break;
    auto expand = [&](std::string_view sub) {
      if (depth < 3) Translate(out, sub, dateSep, timeSep, ampm, depth + 1);
    };
    switch (p[i]) {
      case 'd': out += noPad ? "d" : "dd"; break;
      case 'e': out += "d"; break;
      case 'm': out += noPad ? "M" : "MM"; break;
      case 'y': out += "yy"; break;
      case 'Y':
      case 'G': out += "yyyy"; break;
      case 'b':
      case 'h': out += "MMM"; break;
      case 'B': out += "MMMM"; break;
      case 'a': out += "ddd"; break;
      case 'A': out += "dddd"; break;
      case 'H':
      case 'I': out += noPad ? "h" : "hh"; break;
      case 'k':
      case 'l': out += "h"; break;
      case 'M': out += "nn"; break;
      case 'S': out += "ss"; break;
      case 'p':
      case 'P': out += "AMPM"; break;
      case 'r': expand(ampm); break;
      case 'T': expand("%H:%M:%S"); break;
      case 'R': expand("%H:%M"); break;
      case 'D': expand("%m/%d/%y"); break;
      case 'F': expand("%Y-%m-%d"); break;
      case 'n':
      case 't': out += ' '; break;
      case '%': out += '%'; break;
      default: break;  // time zone, week numbers and the like have no counterpart
    }
  }
  flush();
}

}  // namespace

std::string PosixDatePatternToFormat(std::string_view posixPattern, char dateSeparator, char timeSeparator,
                                     std::string_view ampmExpansion) {
  std::string out;
  Translate(out, posixPattern, dateSeparator, timeSeparator, ampmExpansion, 0);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Reading a locale
// ---------------------------------------------------------------------------------------------

namespace {

bool IsPlainC(const char* name) {
  return name == nullptr || *name == '\0' || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0 ||
         std::strncmp(name, "C.", 2) == 0;
}

// The locale name a category takes from the environment, as setlocale(category, "") would.
std::string EnvLocaleName(const char* categoryVariable) {
  for (const char* var : {"LC_ALL", categoryVariable, "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return v;
  }
  return "";
}

// One locale category opened for nl_langinfo_l; empty for "C" or a locale that is not installed.
class TLocale {
 public:
  TLocale(int mask, const char* name) {
    if (!IsPlainC(name)) FLoc = newlocale(mask, name, static_cast<locale_t>(0));
  }
  ~TLocale() {
    if (FLoc) freelocale(FLoc);
  }
  TLocale(const TLocale&) = delete;
  TLocale& operator=(const TLocale&) = delete;
  explicit operator bool() const { return FLoc != static_cast<locale_t>(0); }
  const char* Item(nl_item item) const {
    const char* s = nl_langinfo_l(item, FLoc);
    return s ? s : "";
  }
  // A numeric item (a char holding the number; CHAR_MAX when unspecified).
  int Number(nl_item item) const {
    const char* s = Item(item);
    return s[0] == CHAR_MAX ? -1 : static_cast<signed char>(s[0]);
  }

 private:
  locale_t FLoc = static_cast<locale_t>(0);
};

// A separator as one byte: blanks of other widths (no-break space, narrow no-break space, thin
// space) become a blank; anything else that is not one byte gives `fallback`.
char SeparatorChar(const char* s, char fallback) {
  const std::size_t n = std::strlen(s);
  if (n == 1) return s[0];
  if ((n == 2 && std::strcmp(s, "\xC2\xA0") == 0) || (n == 3 && (std::strcmp(s, "\xE2\x80\xAF") == 0 ||
                                                                  std::strcmp(s, "\xE2\x80\x89") == 0)))
    return ' ';
  return fallback;
}

// The first character between conversions of a strftime pattern (after expanding the composite
// conversions that carry separators), or '\0'.
char FirstSeparator(std::string_view p) {
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '%') {
      ++i;
      while (i < p.size() && std::strchr("-_0^#123456789EO", p[i])) ++i;
      if (i < p.size()) {
        if (p[i] == 'D') return '/';
        if (p[i] == 'F') return '-';
        if (p[i] == 'T' || p[i] == 'R' || p[i] == 'r') return ':';
      }
      continue;
    }
    if (p[i] != ' ' && !IsAsciiLetter(p[i]) && static_cast<unsigned char>(p[i]) < 0x80) return p[i];
  }
  return '\0';
}

// The time pattern without its seconds (and the separator before them).
std::string WithoutSeconds(std::string_view p) {
  std::string s(p);
  for (const char* sec : {"%S", "%OS"}) {
    const std::size_t at = s.find(sec);
    if (at == std::string::npos) continue;
    std::size_t from = at;
    // The separator before the seconds goes with them (an ASCII punctuation character).
    if (from > 0 && static_cast<unsigned char>(s[from - 1]) < 0x80 && s[from - 1] != '%' && s[from - 1] != ' ' &&
        !IsAsciiLetter(s[from - 1]))
      --from;
    s.erase(from, at + std::strlen(sec) - from);
  }
  return s;
}

std::string ExpandComposite(std::string_view p, std::string_view ampm) {
  // %T, %r and the like hide the seconds from WithoutSeconds; write them out first.
  std::string s;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '%' && i + 1 < p.size()) {
      const char c = p[i + 1];
      if (c == 'T' || c == 'r' || c == 'R') {
        s += c == 'T' ? "%H:%M:%S" : c == 'R' ? "%H:%M" : std::string(ampm);
        ++i;
        continue;
      }
      s += p[i];
      s += p[++i];
      continue;
    }
    s += p[i];
  }
  return s;
}

int NegCurrFormatOf(bool precedes, bool space, int signPosition) {
  // signPosition: 0 parentheses, 1 sign before all, 2 after all, 3 just before the symbol,
  // 4 just after the symbol.
  if (precedes) {
    if (!space) {
      switch (signPosition) {
        case 0: return 0;   // ($1)
        case 2: return 3;   // $1-
        case 4: return 2;   // $-1
        default: return 1;  // -$1
      }
    }
    switch (signPosition) {
      case 0: return 14;  // ($ 1)
      case 2: return 11;  // $ 1-
      case 4: return 12;  // $ -1
      default: return 9;  // -$ 1
    }
  }
  if (!space) {
    switch (signPosition) {
      case 0: return 4;   // (1$)
      case 3: return 6;   // 1-$
      case 2:
      case 4: return 7;   // 1$-
      default: return 5;  // -1$
    }
  }
  switch (signPosition) {
    case 0: return 15;  // (1 $)
    case 3: return 13;  // 1- $
    case 2:
    case 4: return 10;  // 1 $-
    default: return 8;  // -1 $
  }
}

void ReadNumeric(TFormatSettings& fs, const TLocale& loc) {
  fs.DecimalSeparator = SeparatorChar(loc.Item(RADIXCHAR), '.');
  const char otherwise = fs.DecimalSeparator == ',' ? '.' : ',';
  fs.ThousandSeparator = SeparatorChar(loc.Item(THOUSEP), otherwise);
  if (fs.ThousandSeparator == fs.DecimalSeparator) fs.ThousandSeparator = otherwise;
  fs.ListSeparator = fs.DecimalSeparator == ',' ? ';' : ',';
}

void ReadMonetary(TFormatSettings& fs, const TLocale& loc) {
  const char* symbol = loc.Item(CURRENCY_SYMBOL);
  if (*symbol) fs.CurrencyString = symbol;
  const int frac = loc.Number(FRAC_DIGITS);
  if (frac >= 0 && frac <= 18) fs.CurrencyDecimals = frac;
  const int pPrecedes = loc.Number(P_CS_PRECEDES), pSpace = loc.Number(P_SEP_BY_SPACE);
  if (pPrecedes >= 0) fs.CurrencyFormat = (pPrecedes ? 0 : 1) + (pSpace > 0 ? 2 : 0);
  const int nPrecedes = loc.Number(N_CS_PRECEDES), nSpace = loc.Number(N_SEP_BY_SPACE);
  const int nSign = loc.Number(N_SIGN_POSN);
  if (nPrecedes >= 0) fs.NegCurrFormat = NegCurrFormatOf(nPrecedes != 0, nSpace > 0, nSign < 0 ? 1 : nSign);
}

void ReadTime(TFormatSettings& fs, const TLocale& loc) {
  static constexpr nl_item abMon[12] = {ABMON_1, ABMON_2, ABMON_3, ABMON_4,  ABMON_5,  ABMON_6,
                                        ABMON_7, ABMON_8, ABMON_9, ABMON_10, ABMON_11, ABMON_12};
  static constexpr nl_item mon[12] = {MON_1, MON_2, MON_3, MON_4,  MON_5,  MON_6,
                                      MON_7, MON_8, MON_9, MON_10, MON_11, MON_12};
  static constexpr nl_item abDay[7] = {ABDAY_1, ABDAY_2, ABDAY_3, ABDAY_4, ABDAY_5, ABDAY_6, ABDAY_7};
  static constexpr nl_item day[7] = {DAY_1, DAY_2, DAY_3, DAY_4, DAY_5, DAY_6, DAY_7};
  auto take = [](std::string& field, const char* value) {
    if (*value) field = value;
  };
  for (int i = 0; i < 12; ++i) {
    take(fs.ShortMonthNames[i], loc.Item(abMon[i]));
    take(fs.LongMonthNames[i], loc.Item(mon[i]));
  }
  for (int i = 0; i < 7; ++i) {
    take(fs.ShortDayNames[i], loc.Item(abDay[i]));
    take(fs.LongDayNames[i], loc.Item(day[i]));
  }
  take(fs.TimeAMString, loc.Item(AM_STR));
  take(fs.TimePMString, loc.Item(PM_STR));

  std::string ampm = loc.Item(T_FMT_AMPM);
  if (ampm.empty()) ampm = "%I:%M:%S %p";
  const std::string dateFmt = loc.Item(D_FMT);
  if (!dateFmt.empty()) {
    if (const char sep = FirstSeparator(dateFmt)) fs.DateSeparator = sep;
    fs.ShortDateFormat = PosixDatePatternToFormat(dateFmt, fs.DateSeparator, '\0', ampm);
    // POSIX has no long date pattern: one in the order of the short one.
    const std::size_t d = fs.ShortDateFormat.find_first_of("dD");
    const std::size_t m = fs.ShortDateFormat.find_first_of("mM");
    const std::size_t y = fs.ShortDateFormat.find_first_of("yY");
    if (y < d && y < m)
      fs.LongDateFormat = "dddd, yyyy MMMM d";
    else if (d < m)
      fs.LongDateFormat = "dddd, d MMMM yyyy";
    else
      fs.LongDateFormat = "dddd, MMMM d, yyyy";
  }
  const std::string timeFmt = ExpandComposite(loc.Item(T_FMT), ampm);
  if (!timeFmt.empty()) {
    if (const char sep = FirstSeparator(timeFmt)) fs.TimeSeparator = sep;
    fs.LongTimeFormat = PosixDatePatternToFormat(timeFmt, '\0', fs.TimeSeparator, ampm);
    fs.ShortTimeFormat = PosixDatePatternToFormat(WithoutSeconds(timeFmt), '\0', fs.TimeSeparator, ampm);
  }
}

TFormatSettings Load(const std::string& numeric, const std::string& monetary, const std::string& time) {
  TFormatSettings fs;
  if (TLocale loc(LC_NUMERIC_MASK, numeric.c_str()); loc) ReadNumeric(fs, loc);
  if (TLocale loc(LC_MONETARY_MASK, monetary.c_str()); loc) ReadMonetary(fs, loc);
  if (TLocale loc(LC_TIME_MASK, time.c_str()); loc) ReadTime(fs, loc);
  return fs;
}

// The settings of the environment's locale, read once per process (and again on a reset), so
// that new threads copy them instead of querying the locale.
std::mutex gLocaleMutex;
TFormatSettings* gLocaleSettings = nullptr;

TFormatSettings EnvironmentSettings(bool reload) {
  std::lock_guard<std::mutex> lock(gLocaleMutex);
  if (gLocaleSettings == nullptr || reload) {
    TFormatSettings fresh =
        Load(EnvLocaleName("LC_NUMERIC"), EnvLocaleName("LC_MONETARY"), EnvLocaleName("LC_TIME"));
    if (gLocaleSettings == nullptr)
      gLocaleSettings = new TFormatSettings(std::move(fresh));  // lives for the process
    else
      *gLocaleSettings = std::move(fresh);
  }
  return *gLocaleSettings;
}

}  // namespace

TFormatSettings FormatSettingsFromLocale(const char* localeName) {
  const std::string name = localeName ? localeName : "";
  return Load(name, name, name);
}

TFormatSettings& FormatSettings() {
  thread_local TFormatSettings current = EnvironmentSettings(false);
  return current;
}

void ResetFormatSettingsFromLocale() { FormatSettings() = EnvironmentSettings(true); }

}  // namespace dvl
