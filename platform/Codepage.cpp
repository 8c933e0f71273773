/*
 * Converts text between UTF-8 and UTF-16, single-byte code pages or multi-byte code pages, the
 * page being chosen by number. Utf8ToCodePage and CodePageToUtf8 pick the route: UTF-16 is
 * computed here, single-byte pages use lookup tables, and the listed multi-byte pages run through
 * iconv. A table is built by passing the byte values through iconv one at a time, then shared by
 * all threads until the process ends; the multi-byte descriptors stay private to their thread.
 * Characters that cannot be converted are replaced, while an unsupported page raises
 * EConvertError. Two process-wide page numbers serve the Ansi and Oem shortcuts.
 */
#include "platform/Codepage.h"

#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/Exceptions.h"
#include "platform/Text.h"

namespace dvl {

namespace {

// ---- Code page numbers to iconv names ----------------------------------------------------

bool IsMultiByte(int cp) {
  // A multi-byte page has to be listed here to work at all: an unlisted one goes to BuildTable,
  // which gives up at the first byte that iconv reports as the start of a longer sequence.
  switch (cp) {
    case 932: case 936: case 949: case 950: case 51932: case 51949: case 54936:
      return true;
    default:
      return false;
  }
}

// Maps a number to the name passed to iconv_open, without checking that iconv knows it; the
// callers find that out when the open fails. Numbers without a special spelling become "CP" plus
// the number, so 1252 gives "CP1252".
std::string IconvName(int cp) {
  if (cp == 37) return "IBM037";
  if (cp == 500) return "IBM500";
  if (cp >= 1140 && cp <= 1149) return "IBM" + std::to_string(cp);
  if (cp == 437) return "IBM437";
  // The last digits carry the part number: 28605 - 28590 = 15 gives "ISO-8859-15".
  if (cp >= 28591 && cp <= 28606) return "ISO-8859-" + std::to_string(cp - 28590);
  switch (cp) {
    case 20127: return "ASCII";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 10000: return "MACINTOSH";
    case 10007: return "MAC-CYRILLIC";
    case 10029: return "MAC-CENTRALEUROPE";
    case 51932: return "EUC-JP";
    case 51949: return "EUC-KR";
    case 54936: return "GB18030";
    default: break;
  }
  return "CP" + std::to_string(cp);
}

[[noreturn]] void RaiseUnsupported(int cp) {
  throw EConvertError("Code page " + std::to_string(cp) + " is not supported");
}

// ---- Single-byte tables ------------------------------------------------------------------

constexpr char32_t kUndefined = 0xFFFFFFFF;

// Decode and encode tables of one single-byte code page, built once through iconv.
struct SingleByteTable {
  // At most 256 of the 1024 slots are ever filled, so a probe always meets an empty slot and the
  // loops in Insert and Encode end.
  static constexpr std::size_t kSlots = 1024;  // power of two, > 2 x 256 entries

  bool asciiCompatible = true;  // bytes 00-7F are ASCII
  char unmappable = '?';        // this code page's own "?" (0x6F in EBCDIC)
  char32_t decode[256];
  char utf8[256][4];            // decode[] pre-encoded as UTF-8 (U+FFFD when undefined)
  std::uint8_t utf8Len[256];
  char32_t keys[kSlots];        // open addressing: code point -> byte
  std::uint8_t values[kSlots];

  // Multiplicative hash: the product wraps at 32 bits and the shift keeps its top 10 bits, a slot
  // from 0 to 1023. U+0001 gives 2654435761 >> 22 = 632.
  static std::size_t Slot(char32_t c) { return (c * 2654435761u) >> 22 & (kSlots - 1); }

  // Linear probing with wrap-around. kUndefined marks a free slot, so it must never be inserted as
  // a character; BuildTable skips undefined bytes for that reason.
  void Insert(char32_t c, std::uint8_t b) {
    for (std::size_t i = Slot(c);; i = (i + 1) & (kSlots - 1)) {
      if (keys[i] == c) return;  // two bytes for one character: keep the first
      if (keys[i] == kUndefined) {
        keys[i] = c;
        values[i] = b;
        return;
      }
    }
  }

  // Returns the byte, 0 to 255, or -1 when the page lacks the character; byte 0 is a valid result,
  // so test for a negative value. Stopping at the first free slot is correct because entries are
  // never removed.
  int Encode(char32_t c) const {
    for (std::size_t i = Slot(c);; i = (i + 1) & (kSlots - 1)) {
      if (keys[i] == c) return values[i];
      if (keys[i] == kUndefined) return -1;
    }
  }
};

std::unique_ptr<SingleByteTable> BuildTable(int cp) {
  // UTF-32LE names its byte order, so iconv writes no byte order mark and one character is exactly
  // four bytes.
  const iconv_t cd = iconv_open("UTF-32LE", IconvName(cp).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  auto t = std::make_unique<SingleByteTable>();
  std::fill(std::begin(t->keys), std::end(t->keys), kUndefined);
  for (int b = 0; b < 256; ++b) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // reset the state between bytes
    char in = static_cast<char>(b);
    char out[16];
    char* pin = &in;
    char* pout = out;
    std::size_t inLeft = 1;
    std::size_t outLeft = sizeof out;
    std::size_t r = iconv(cd, &pin, &inLeft, &pout, &outLeft);
    if (r == static_cast<std::size_t>(-1) && errno == EINVAL) {
      // A byte that starts a longer sequence: not a single-byte code page.
      iconv_close(cd);
      return nullptr;
    }
    // Some converters (1258) hold a base letter back for a following combining mark.
    if (r != static_cast<std::size_t>(-1)) r = iconv(cd, nullptr, nullptr, &pout, &outLeft);
    char32_t c = kUndefined;
    // Exactly four bytes means exactly one character. A byte that iconv rejects, or that yields
    // nothing or several characters, stays kUndefined.
    if (r != static_cast<std::size_t>(-1) && inLeft == 0 && pout - out == 4) {
      c = static_cast<char32_t>(static_cast<unsigned char>(out[0])) |
          static_cast<char32_t>(static_cast<unsigned char>(out[1])) << 8 |
          static_cast<char32_t>(static_cast<unsigned char>(out[2])) << 16 |
          static_cast<char32_t>(static_cast<unsigned char>(out[3])) << 24;
    }
    t->decode[b] = c;
    // One differing or undefined byte below 0x80 turns off the ASCII shortcut for the whole page,
    // in both directions.
    if (b < 0x80 && c != static_cast<char32_t>(b)) t->asciiCompatible = false;
    // An undefined byte decodes to U+FFFD, but only decode[] feeds the encode side, so U+FFFD does
    // not encode back to that byte.
    const std::string enc = Utf8Encode(c == kUndefined ? ReplacementChar : c);
    std::memcpy(t->utf8[b], enc.data(), enc.size());
    t->utf8Len[b] = static_cast<std::uint8_t>(enc.size());
  }
  iconv_close(cd);
  // Ascending order together with Insert keeping the first entry makes the lowest byte win when
  // two bytes decode to the same character.
  for (int b = 0; b < 256; ++b)
    if (t->decode[b] != kUndefined) t->Insert(t->decode[b], static_cast<std::uint8_t>(b));
  // Looked up only after the keys are filled. A page without a question mark keeps the default
  // '?'.
  if (const int q = t->Encode(U'?'); q >= 0) t->unmappable = static_cast<char>(q);
  return t;
}

// Tables live for the whole process; a failed build is remembered as nullptr.
const SingleByteTable* FindTable(int cp) {
  // Remembers this thread's last lookup, failures included, so repeated conversions with one page
  // skip the mutex.
  thread_local int lastCp = -1;
  thread_local const SingleByteTable* lastTable = nullptr;
  if (cp == lastCp) return lastTable;

  static std::mutex mutex;
  // Entries are never erased and each table sits behind its own unique_ptr, so the pointers handed
  // out and cached per thread survive a rehash.
  static std::unordered_map<int, std::unique_ptr<SingleByteTable>> tables;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = tables.find(cp);
  // The table is built while the lock is held: a second thread asking for the same page waits and
  // then finds it finished.
  if (it == tables.end()) it = tables.emplace(cp, BuildTable(cp)).first;
  lastCp = cp;
  lastTable = it->second.get();
  return lastTable;
}

const SingleByteTable& RequireTable(int cp) {
  const SingleByteTable* t = FindTable(cp);
  if (!t) RaiseUnsupported(cp);
  return *t;
}

// ---- Multi-byte code pages through iconv -------------------------------------------------

// iconv descriptors are not thread-safe, so each thread keeps its own, opened on first use.
class ThreadConverters {
 public:
  ~ThreadConverters() {
    for (auto& [key, cd] : FConverters) iconv_close(cd);
  }
  // nullptr when iconv does not know the pair.
  iconv_t Get(const std::string& to, const std::string& from) {
    // The line break keeps the two names apart, so different pairs cannot join into the same key.
    const std::string key = to + '\n' + from;
    auto it = FConverters.find(key);
    if (it != FConverters.end()) return it->second;
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    // iconv_open signals failure with -1, turned into nullptr here for the callers' tests.
    // Failures are not stored, so an unknown pair is tried again on each call.
    if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
    FConverters.emplace(key, cd);
    return cd;
  }

 private:
  std::unordered_map<std::string, iconv_t> FConverters;
};

iconv_t Converter(const std::string& to, const std::string& from) {
  thread_local ThreadConverters converters;
  return converters.Get(to, from);
}

// Runs `cd` over `in`; at a sequence it cannot convert it appends `bad` and skips
// skipLength(position) input bytes.
template <class SkipLength>
std::string RunIconv(iconv_t cd, std::string_view in, std::string_view bad, SkipLength skipLength,
                     int* badCount = nullptr) {
  // The descriptor is reused between calls, so any state left by the previous text is cleared
  // first.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string out;
  // Only a first guess at the size; the E2BIG branch below grows it.
  out.resize(in.size() * 2 + 16);
  char* pin = const_cast<char*>(in.data());
  std::size_t inLeft = in.size();
  std::size_t used = 0;
  for (;;) {
    char* pout = out.data() + used;
    std::size_t outLeft = out.size() - used;
    const std::size_t r = inLeft ? iconv(cd, &pin, &inLeft, &pout, &outLeft)
                                 : iconv(cd, nullptr, nullptr, &pout, &outLeft);
    // Saved at once, before a later library call can overwrite errno.
    const int err = errno;
    used = out.size() - outLeft;
    if (r != static_cast<std::size_t>(-1)) {
      if (inLeft == 0) {
        // Flush any shift state, then stop.
        pout = out.data() + used;
        iconv(cd, nullptr, nullptr, &pout, &outLeft);
        used = out.size() - outLeft;
        break;
      }
      continue;
    }
    if (err == E2BIG) {
      // iconv has already moved pin and inLeft past what it converted, so the next round continues
      // at `used` and nothing is converted twice.
      out.resize(out.size() * 2);
      continue;
    }
    // EILSEQ or EINVAL (a sequence cut off at the end).
    out.resize(used);
    out.append(bad);
    if (badCount != nullptr) ++*badCount;
    used = out.size();
    out.resize(used + inLeft * 2 + 16);
    // The cap keeps pin inside the input even if skipLength asks for more than is left.
    const std::size_t skip = std::min(inLeft, skipLength(std::string_view(pin, inLeft)));
    pin += skip;
    inLeft -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (inLeft == 0) break;
  }
  out.resize(used);
  return out;
}

std::string Utf8ToMultiByte(std::string_view utf8, int cp, int* unmappable) {
  const iconv_t cd = Converter(IconvName(cp), "UTF-8");
  if (!cd) RaiseUnsupported(cp);
  // Repaired first, so that the skip function can step through the text by whole characters: a
  // three-byte euro sign missing from the page costs one "?" and adds one to the count, not three.
  const std::string valid = RepairUtf8(utf8);
  return RunIconv(
      cd, valid, "?",
      [](std::string_view rest) {
        std::size_t n = 0;
        DecodeUtf8(rest, n);  // one whole character
        return n;
      },
      unmappable);
}

std::string MultiByteToUtf8(std::string_view bytes, int cp) {
  const iconv_t cd = Converter("UTF-8", IconvName(cp));
  if (!cd) RaiseUnsupported(cp);
  // Skips a single byte after an error, so the byte following a wrong lead byte gets its own
  // chance to decode instead of being lost with it.
  return RunIconv(cd, bytes, "\xEF\xBF\xBD", [](std::string_view) { return std::size_t{1}; });
}

// Atomic because any thread may read them while another sets them. Relaxed order is enough, as no
// other data is published along with the number.
std::atomic<int> gAnsiCodePage{1252};
std::atomic<int> gOemCodePage{437};

}  // namespace

// ---- UTF-16 ------------------------------------------------------------------------------

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    // Decodes one character and moves i past it; the loop depends on that advance to end.
    const char32_t c = DecodeUtf8(utf8, i);
    if (c >= 0x10000) {
      // Splits the 20 bits above 0x10000 into two surrogates. U+1F600 leaves 0xF600: the upper ten
      // bits give D83D, the lower ten DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // The reverse of the split: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else {
      AppendUtf8(out, u);  // an unpaired surrogate becomes U+FFFD
    }
  }
  return out;
}

std::string Utf8ToUtf16LE(std::string_view utf8) {
  // At most two bytes per input byte (four-byte sequences become four bytes).
  std::string out(utf8.size() * 2, '\0');
  char* o = out.data();
  const auto put = [&o](char32_t unit) {
    *o++ = static_cast<char>(unit & 0xFF);
    *o++ = static_cast<char>(unit >> 8);
  };
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      put(b);
      ++i;
      continue;
    }
    const char32_t c = DecodeUtf8(utf8, i);
    if (c >= 0x10000) {
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

std::string Utf16LEToUtf8(std::string_view bytes) {
  // Units are put together from single bytes, low byte first, so neither the host's byte order nor
  // the alignment of the input matters. Five bytes make two units, and the odd last byte becomes
  // one U+FFFD below.
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  std::string out = Utf16ToUtf8(units);
  if (bytes.size() % 2) AppendUtf8(out, ReplacementChar);
  return out;
}

namespace {

// UTF-16 bytes with each pair swapped: big-endian to little-endian and back. An odd
// trailing byte stays where it is.
std::string SwapPairs(std::string_view bytes) {
  std::string out(bytes);
  for (std::size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
  return out;
}

}  // namespace

std::string Utf8ToUtf16BE(std::string_view utf8) { return SwapPairs(Utf8ToUtf16LE(utf8)); }
// The odd trailing byte survives the swap, so Utf16LEToUtf8 still sees the odd length and reports
// it as U+FFFD.
std::string Utf16BEToUtf8(std::string_view bytes) { return Utf16LEToUtf8(SwapPairs(bytes)); }

// ---- Code pages --------------------------------------------------------------------------

bool IsCodePageSupported(int codePage) {
  if (codePage == CP_UTF8 || codePage == CP_UTF16LE || codePage == CP_UTF16BE) return true;
  if (codePage <= 0) return false;
  // Tests the decoding direction only, and leaves the descriptor open for this thread's later
  // conversions.
  if (IsMultiByte(codePage)) return Converter("UTF-8", IconvName(codePage)) != nullptr;
  return FindTable(codePage) != nullptr;
}

// False also for a page that is not supported, so it does not tell "multi-byte" from "unknown".
bool IsSingleByteCodePage(int codePage) {
  if (codePage <= 0 || codePage == CP_UTF8 || codePage == CP_UTF16LE || codePage == CP_UTF16BE ||
      IsMultiByte(codePage))
    return false;
  return FindTable(codePage) != nullptr;
}

// Adds to *unmappable without clearing it, so the caller sets it to zero first and may total
// several calls. The UTF-8 and UTF-16 routes leave it alone. For example, "é€" to 28591 turns five
// bytes into E9 and "?", and counts one.
std::string Utf8ToCodePage(std::string_view utf8, int codePage, int* unmappable) {
  if (codePage == CP_UTF8) return RepairUtf8(utf8);
  if (codePage == CP_UTF16LE) return Utf8ToUtf16LE(utf8);
  if (codePage == CP_UTF16BE) return Utf8ToUtf16BE(utf8);
  if (codePage <= 0) RaiseUnsupported(codePage);
  if (IsMultiByte(codePage)) return Utf8ToMultiByte(utf8, codePage, unmappable);
  const SingleByteTable& t = RequireTable(codePage);
  // At most one byte per input byte.
  std::string out(utf8.size(), '\0');
  char* o = out.data();
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    // Pages that are not ASCII compatible must look up plain letters too: "A" is 0x41 in UTF-8 but
    // 0xC1 in EBCDIC.
    if (b < 0x80 && t.asciiCompatible) {
      *o++ = static_cast<char>(b);
      ++i;
      continue;
    }
    const int e = t.Encode(DecodeUtf8(utf8, i));
    if (e < 0) {
      *o++ = t.unmappable;
      if (unmappable != nullptr) ++*unmappable;
    } else {
      *o++ = static_cast<char>(e);
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

std::string CodePageToUtf8(std::string_view bytes, int codePage) {
  if (codePage == CP_UTF8) return RepairUtf8(bytes);
  if (codePage == CP_UTF16LE) return Utf16LEToUtf8(bytes);
  if (codePage == CP_UTF16BE) return Utf16BEToUtf8(bytes);
  if (codePage <= 0) RaiseUnsupported(codePage);
  if (IsMultiByte(codePage)) return MultiByteToUtf8(bytes, codePage);
  const SingleByteTable& t = RequireTable(codePage);
  // Single-byte code pages decode into the BMP: at most three UTF-8 bytes per byte.
  std::string out(bytes.size() * 3 + 1, '\0');  // +1: each byte copies 4
  char* o = out.data();
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80 && t.asciiCompatible) {
      *o++ = ch;
    } else {
      // Copies a fixed four bytes and then advances by the real length, so the next character
      // overwrites the surplus. With two input bytes the last copy can start at offset 3 and end
      // at 7, exactly 2 * 3 + 1.
      std::memcpy(o, t.utf8[b], 4);
      o += t.utf8Len[b];
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

// Ignores case, '-' and '_', and returns 0 for a name that is unknown or whose page is not
// supported. "ISO-8859-15" becomes "iso885915" and gives 28590 + 15 = 28605; "Windows-1252" gives
// 1252.
int CodePageFromName(std::string_view name) {
  std::string key;
  for (char ch : name)
    if (ch != '-' && ch != '_') key += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + ('a' - 'A') : ch);
  // The number after a prefix, or 0 when the rest is not all digits.
  auto numberAfter = [&key](std::string_view prefix) {
    // At most five digits are accepted, which also keeps n far from overflowing.
    if (key.compare(0, prefix.size(), prefix) != 0 || key.size() == prefix.size() || key.size() > prefix.size() + 5)
      return 0;
    int n = 0;
    for (std::size_t i = prefix.size(); i < key.size(); ++i) {
      if (key[i] < '0' || key[i] > '9') return 0;
      n = n * 10 + (key[i] - '0');
    }
    return n;
  };
  static const std::pair<std::string_view, int> kNames[] = {
      {"utf8", CP_UTF8},      {"utf16", CP_UTF16LE},   {"utf16le", CP_UTF16LE}, {"unicode", CP_UTF16LE},
      {"utf16be", CP_UTF16BE}, {"latin1", 1252},        {"iso88591", 1252},      {"latin9", 28605},
      {"ascii", 20127},       {"usascii", 20127},      {"koi8r", 20866},        {"koi8u", 21866},
      {"macintosh", 10000},   {"macroman", 10000}};
  int cp = 0;
  for (const auto& [word, number] : kNames)
    if (key == word) cp = number;
  if (cp == 0) {
    const int iso = numberAfter("iso8859");
    // Part 1 is absent from this range because kNames has already mapped "iso88591" to 1252.
    if (iso >= 2 && iso <= 16) cp = 28590 + iso;
  }
  // The empty prefix comes last and accepts a bare number such as "1252". The first prefix that
  // yields a number wins.
  for (std::string_view prefix : {"cp", "windows", "ibm", ""})
    if (cp == 0) cp = numberAfter(prefix);
  return cp > 0 && IsCodePageSupported(cp) ? cp : 0;
}

int AnsiCodePage() { return gAnsiCodePage.load(std::memory_order_relaxed); }

void SetAnsiCodePage(int codePage) {
  // Checked before the store, so a refused page raises and leaves the previous one in force.
  if (!IsCodePageSupported(codePage)) RaiseUnsupported(codePage);
  gAnsiCodePage.store(codePage, std::memory_order_relaxed);
}

int OemCodePage() { return gOemCodePage.load(std::memory_order_relaxed); }

void SetOemCodePage(int codePage) {
  if (!IsCodePageSupported(codePage)) RaiseUnsupported(codePage);
  gOemCodePage.store(codePage, std::memory_order_relaxed);
}

// These four read the current page once per call, so a change made meanwhile by another thread
// cannot split one string between two pages. Characters replaced on the way out are not reported.
std::string Utf8ToAnsi(std::string_view utf8) { return Utf8ToCodePage(utf8, AnsiCodePage()); }
std::string AnsiToUtf8(std::string_view bytes) { return CodePageToUtf8(bytes, AnsiCodePage()); }
std::string Utf8ToOem(std::string_view utf8) { return Utf8ToCodePage(utf8, OemCodePage()); }
std::string OemToUtf8(std::string_view bytes) { return CodePageToUtf8(bytes, OemCodePage()); }

}  // namespace dvl
