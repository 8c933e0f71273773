/*
 * Decodes, repairs, compares, cuts, searches and quotes UTF-8 text held in byte strings.
 * Character-level work rests on DecodeUtf8, which reports an ill-formed sequence as U+FFFD and
 * still advances, so the loops built on it end on broken input too. Several routines take a
 * byte-level shortcut for ASCII text and decode to code points otherwise; the Unicode
 * case-insensitive ones compare the results of FoldCase. Where positions are counted in code
 * points, they are turned back into byte offsets before the original text is cut. The one state
 * kept between calls is the case-mapping locale, created at first use.
 */
#include "platform/Text.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cstring>

namespace dvl {

namespace {

// True for bytes of the form 10xxxxxx (80..BF), which in well-formed UTF-8 occur only after a lead
// byte. CompareFromDifference steps back over them to find where a code point starts.
inline bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Sort key that orders code points as their UTF-16 code units order: the supplementary
// planes (surrogate pairs, D800-DBFF first) sort below U+E000..U+FFFF.
inline std::uint32_t Utf16OrderKey(char32_t c) {
  if (c < 0xD800) return c;
  // U+1F600 gets 0xD800 + 0xF600 = 0x1CE00, while U+FF01 gets 0x11FF01 below, so the emoji sorts
  // first although its code point is larger. The highest key here is 0x10D7FF, under the 0x11E000
  // given to U+E000, so the ranges can't overlap.
  if (c >= 0x10000) return 0xD800 + (c - 0x10000);
  return c + 0x110000;
}

// Reduces a difference to -1, 0 or 1. Callers widen sizes to long long first, because subtracting
// unsigned sizes would wrap around instead of going negative.
inline int Sign(long long v) { return (v > 0) - (v < 0); }

// The C.UTF-8 locale carries glibc's full Unicode simple case mapping; it is used through
// the _l functions so the process locale is never touched.
locale_t CaseLocale() {
  // Built once, on the first call, and kept for the life of the process. A failure is kept as
  // well: the handle is then null, and UnicodeToUpper and UnicodeToLower return non-ASCII
  // characters unchanged.
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (!l) l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(nullptr));
    return l;
  }();
  return loc;
}

// Works on single bytes and leaves everything outside the 26 letters alone, including the bytes of
// multi-byte sequences. Text mapped this way keeps its length and its byte offsets, which
// StringReplace relies on.
inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Case-insensitive identity of a code point: "ς", "σ" and "Σ" all fold to "σ".
inline char32_t FoldCase(char32_t c) {
  if (c < 0x80) return static_cast<char32_t>(AsciiLower(static_cast<char>(c)));
  // Going up first is what merges variants: "ς" (U+03C2) is already lower case, so lowering alone
  // would keep it apart from "σ"; through "Σ" (U+03A3) both arrive at U+03C3.
  return UnicodeToLower(UnicodeToUpper(c));
}

// Yields exactly one element per code point of s, so an index into the result is also an index
// into CodePointOffsets(s). Ill-formed sequences appear as U+FFFD. Reserving the byte count is
// enough, as there are never more code points than bytes.
std::u32string Folded(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (char32_t c : CodePoints(s)) out.push_back(FoldCase(c));
  return out;
}

// Compares two texts from the first byte `k` where they differ, in UTF-16 code unit order.
int CompareFromDifference(std::string_view a, std::string_view b, std::size_t k) {
  // One text ran out without a difference, so it is a prefix of the other and the shorter sorts
  // first; equal lengths give 0.
  if (k >= a.size() || k >= b.size()) return Sign(static_cast<long long>(a.size()) -
                                                  static_cast<long long>(b.size()));
  const auto ua = static_cast<unsigned char>(a[k]);
  const auto ub = static_cast<unsigned char>(b[k]);
  // Two ASCII bytes are whole characters, so they can be ordered without decoding.
  if (ua < 0x80 && ub < 0x80) return Sign(static_cast<int>(ua) - static_cast<int>(ub));
  // Both texts share the bytes before k, so the code point holding k starts at the same place.
  std::size_t start = k;
  while (start > 0 && IsContinuation(static_cast<unsigned char>(a[start]))) --start;
  // "é" (C3 A9) and "è" (C3 A8) first differ at k = 1; stepping back to 0 lets both decode whole,
  // as U+00E9 and U+00E8. Plain byte order would not do, since it puts U+FF01 (EF ..) before
  // U+1F600 (F0 ..), the reverse of UTF-16 order.
  std::size_t pa = start;
  std::size_t pb = start;
  const std::uint32_t ka = Utf16OrderKey(DecodeUtf8(a, pa));
  const std::uint32_t kb = Utf16OrderKey(DecodeUtf8(b, pb));
  if (ka != kb) return ka < kb ? -1 : 1;
  return ua < ub ? -1 : 1;  // both ill-formed at this point: fall back to the bytes
}

// Maps each code point of s through `map`, keeping ill-formed bytes as they are.
template <class Map>
std::string MapCodePoints(std::string_view s, Map map) {
  // The result can differ in length from s: upper-casing "ı" (two bytes) gives "I" (one). The
  // reserved size is therefore only an estimate.
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      // The cast to char needs a map that keeps ASCII within ASCII, as UnicodeToUpper and
      // UnicodeToLower do; a larger result would be cut to one byte here.
      out.push_back(static_cast<char>(map(static_cast<char32_t>(b))));
      ++i;
      continue;
    }
    const std::size_t start = i;
    const char32_t c = DecodeUtf8(s, i);
    // DecodeUtf8 returns U+FFFD both for broken input and for a real U+FFFD in the text. Only the
    // latter is spelled EF BF BD, so comparing the bytes just consumed tells them apart.
    if (c == ReplacementChar && s.compare(start, i - start, "\xEF\xBF\xBD") != 0)
      out.append(s.substr(start, i - start));
    else
      AppendUtf8(out, map(c));
  }
  return out;
}

// Byte offsets of every code point of s, plus s.size() at the end.
std::vector<std::size_t> CodePointOffsets(std::string_view s) {
  std::vector<std::size_t> offsets;
  offsets.reserve(s.size() + 1);
  for (auto it = CodePoints(s).begin(), end = CodePoints(s).end(); it != end; ++it)
    offsets.push_back(it.Offset());
  // The extra entry lets a match that ends at the end of the text be mapped to a byte offset like
  // any other.
  offsets.push_back(s.size());
  return offsets;
}

bool AsciiEqualIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

}  // namespace

// ---- Code points -------------------------------------------------------------------------

char32_t DecodeUtf8(std::string_view s, std::size_t& pos) {
  // The lead byte sets how many continuation bytes follow and the range allowed for the first of
  // them. E2 82 AC needs two: c starts as 2, becomes 0x82, then 0x20AC, the euro sign.
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int need;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  char32_t c;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;        // no overlong forms
    else if (b0 == 0xED) hi = 0x9F;   // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;        // no overlong forms
    else if (b0 == 0xF4) hi = 0x8F;   // nothing above U+10FFFF
  } else {
    // A stray continuation byte, C0, C1 or F5..FF can't start a sequence. Stepping over this one
    // byte guarantees progress.
    ++pos;
    return ReplacementChar;
  }
  std::size_t i = pos + 1;
  for (int k = 0; k < need; ++k, ++i) {
    // The text ends inside a sequence; the bytes read so far count as one U+FFFD and pos lands on
    // s.size().
    if (i >= s.size()) {
      pos = i;
      return ReplacementChar;
    }
    const auto b = static_cast<unsigned char>(s[i]);
    // The offending byte is not consumed, so valid text after a broken sequence survives: E2 41
    // gives U+FFFD and then "A". E0 80 80 fails at its second byte, and each 80 then fails alone,
    // making three U+FFFD.
    if (b < lo || b > hi) {
      pos = i;  // the offending byte starts the next sequence
      return ReplacementChar;
    }
    c = (c << 6) | (b & 0x3F);
    // The narrowed range applies to the second byte only; later ones may be any of 80..BF.
    lo = 0x80;
    hi = 0xBF;
  }
  pos = i;
  return c;
}

// Picks the length from the size of c and puts six bits in each continuation byte. U+1F600 takes
// the four-byte branch and becomes F0 9F 98 80.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // Surrogates fall inside the three-byte range and would encode without complaint, giving bytes
    // that DecodeUtf8 rejects, so they are replaced first.
    if (c >= 0xD800 && c <= 0xDFFF) c = ReplacementChar;
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c <= 0x10FFFF) {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    AppendUtf8(out, ReplacementChar);
  }
}

std::string Utf8Encode(char32_t c) {
  std::string s;
  AppendUtf8(s, c);
  return s;
}

// Counts by the same steps as Utf8Offset, so the two agree on broken text too; RightStr depends on
// that when it turns a length into an offset.
std::size_t Utf8Length(std::string_view s) {
  std::size_t n = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) ++i;
    else DecodeUtf8(s, i);
    ++n;
  }
  return n;
}

bool IsAscii(std::string_view s) {
  for (char ch : s)
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  return true;
}

bool IsValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // Eight ASCII bytes at a time: most text of most sources is plain ASCII.
    while (i + 8 <= s.size()) {
      std::uint64_t word;
      // memcpy because i need not be aligned for a 64-bit read. The mask tests the top bit of all
      // eight bytes, so byte order doesn't matter.
      std::memcpy(&word, s.data() + i, 8);
      if ((word & 0x8080808080808080ull) != 0) break;
      i += 8;
    }
    if (i >= s.size()) break;
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    // A U+FFFD that is really in the text is valid; only one produced by the decoder, from other
    // bytes, fails the check.
    if (DecodeUtf8(s, i) == ReplacementChar && s.compare(start, i - start, "\xEF\xBF\xBD") != 0)
      return false;
  }
  return true;
}

std::string RepairUtf8(std::string_view s) {
  // Valid text needs no rebuilding and is copied in one go.
  if (IsValidUtf8(s)) return std::string(s);
  std::string out;
  // Only a starting size: one bad byte grows to the three bytes of U+FFFD, so the string may still
  // have to grow.
  out.reserve(s.size() + 8);
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
    } else {
      const std::size_t start = i;
      const char32_t c = DecodeUtf8(s, i);
      if (c == ReplacementChar) AppendUtf8(out, c);
      else out.append(s.substr(start, i - start));
    }
  }
  return out;
}

std::u32string Utf8ToUtf32(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (char32_t c : CodePoints(s)) out.push_back(c);
  return out;
}

std::string Utf32ToUtf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) AppendUtf8(out, c);
  return out;
}

// Walks from the start, so the cost grows with index. It stops at the end of the text, so the
// result never exceeds s.size() and can go straight to substr.
std::size_t Utf8Offset(std::string_view s, std::size_t index) {
  std::size_t i = 0;
  while (index > 0 && i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) ++i;
    else DecodeUtf8(s, i);
    --index;
  }
  return i;
}

// ---- Substrings --------------------------------------------------------------------------

std::string Copy(std::string_view s, std::int64_t index, std::int64_t count) {
  if (count <= 0) return {};
  if (index < 1) index = 1;
  // Copy("aéb", 2, 1) skips one code point to byte 1, then measures one code point of "éb", two
  // bytes, and returns "é". A count beyond the end is cut off by Utf8Offset.
  const std::size_t from = Utf8Offset(s, static_cast<std::size_t>(index - 1));
  if (from >= s.size()) return {};
  const std::string_view rest = s.substr(from);
  return std::string(rest.substr(0, Utf8Offset(rest, static_cast<std::size_t>(count))));
}

std::string Copy(std::string_view s, std::int64_t index) {
  if (index < 1) index = 1;
  const std::size_t from = Utf8Offset(s, static_cast<std::size_t>(index - 1));
  return std::string(s.substr(from));
}

std::string LeftStr(std::string_view s, std::int64_t count) { return Copy(s, 1, count); }

std::string RightStr(std::string_view s, std::int64_t count) {
  if (count <= 0) return {};
  const std::size_t len = Utf8Length(s);
  // Tested before the subtraction below, which is unsigned and would wrap for a count above len.
  if (static_cast<std::size_t>(count) >= len) return std::string(s);
  return std::string(s.substr(Utf8Offset(s, len - static_cast<std::size_t>(count))));
}

std::string StringOfChar(char32_t c, std::int64_t count) {
  if (count <= 0) return {};
  // An ASCII character is one byte, so the string can be filled directly; others are encoded once
  // and repeated.
  if (c < 0x80) return std::string(static_cast<std::size_t>(count), static_cast<char>(c));
  const std::string one = Utf8Encode(c);
  return DupeString(one, count);
}

std::string DupeString(std::string_view s, std::int64_t count) {
  std::string out;
  if (count <= 0 || s.empty()) return out;
  out.reserve(s.size() * static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) out.append(s);
  return out;
}

// ---- Case --------------------------------------------------------------------------------

std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

std::string LowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

char32_t UnicodeToUpper(char32_t c) {
  if (c < 0x80) return static_cast<char32_t>(AsciiUpper(static_cast<char>(c)));
  const locale_t loc = CaseLocale();
  // Simple mapping gives one code point for one, which keeps folded text aligned with the
  // original.
  return loc ? static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), loc)) : c;
}

char32_t UnicodeToLower(char32_t c) {
  if (c < 0x80) return static_cast<char32_t>(AsciiLower(static_cast<char>(c)));
  const locale_t loc = CaseLocale();
  return loc ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc)) : c;
}

std::string AnsiUpperCase(std::string_view s) {
  if (IsAscii(s)) return UpperCase(s);
  return MapCodePoints(s, UnicodeToUpper);
}

std::string AnsiLowerCase(std::string_view s) {
  if (IsAscii(s)) return LowerCase(s);
  return MapCodePoints(s, UnicodeToLower);
}

// ---- Comparison --------------------------------------------------------------------------

int CompareStr(std::string_view a, std::string_view b) {
  // Finds the first differing byte, then leaves the ordering to CompareFromDifference. When the
  // shorter text is a prefix, that index equals its size, which is handled there as a length
  // comparison.
  const std::size_t n = std::min(a.size(), b.size());
  const auto diff = std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin());
  return CompareFromDifference(a, b, static_cast<std::size_t>(diff.first - a.begin()));
}

bool SameStr(std::string_view a, std::string_view b) { return a == b; }

int CompareText(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t k = 0; k < n; ++k) {
    // Folding to upper case affects the order, not just equality: "_" (5F) sorts after "a"
    // (compared as 41). AnsiCompareText folds to lower case and puts "_" before "a" (61), so a
    // list sorted with one can't be binary-searched with the other.
    const char ca = AsciiUpper(a[k]);
    const char cb = AsciiUpper(b[k]);
    if (ca == cb) continue;
    const auto ua = static_cast<unsigned char>(ca);
    const auto ub = static_cast<unsigned char>(cb);
    if (ua < 0x80 && ub < 0x80) return Sign(static_cast<int>(ua) - static_cast<int>(ub));
    return CompareFromDifference(a, b, k);
  }
  return Sign(static_cast<long long>(a.size()) - static_cast<long long>(b.size()));
}

bool SameText(std::string_view a, std::string_view b) { return AsciiEqualIgnoreCase(a, b); }

int AnsiCompareText(std::string_view a, std::string_view b) {
  CodePoints ra(a), rb(b);
  auto ia = ra.begin(), ea = ra.end();
  auto ib = rb.begin(), eb = rb.end();
  for (; ia != ea && ib != eb; ++ia, ++ib) {
    // Compares code point by code point, since texts that match may differ in byte length.
    const std::uint32_t ka = Utf16OrderKey(FoldCase(*ia));
    const std::uint32_t kb = Utf16OrderKey(FoldCase(*ib));
    if (ka != kb) return ka < kb ? -1 : 1;
  }
  // With no difference found, the text that ends first sorts first.
  if (ia == ea) return ib == eb ? 0 : -1;
  return 1;
}

bool AnsiSameText(std::string_view a, std::string_view b) {
  // The shortcut needs both texts to be ASCII: a non-ASCII character can fold to an ASCII letter,
  // as the Kelvin sign (U+212A) does to "k", so unequal byte lengths prove nothing otherwise.
  if (IsAscii(a) && IsAscii(b)) return AsciiEqualIgnoreCase(a, b);
  return AnsiCompareText(a, b) == 0;
}

bool StartsStr(std::string_view prefix, std::string_view s) { return s.starts_with(prefix); }
bool EndsStr(std::string_view suffix, std::string_view s) { return s.ends_with(suffix); }

bool StartsText(std::string_view prefix, std::string_view s) {
  // The size test comes first so that substr never receives a prefix longer than the text.
  if (IsAscii(prefix) && IsAscii(s))
    return prefix.size() <= s.size() && AsciiEqualIgnoreCase(prefix, s.substr(0, prefix.size()));
  return Folded(s).starts_with(Folded(prefix));
}

bool EndsText(std::string_view suffix, std::string_view s) {
  if (IsAscii(suffix) && IsAscii(s))
    return suffix.size() <= s.size() &&
           AsciiEqualIgnoreCase(suffix, s.substr(s.size() - suffix.size()));
  return Folded(s).ends_with(Folded(suffix));
}

bool ContainsStr(std::string_view s, std::string_view sub) {
  return s.find(sub) != std::string_view::npos;
}

bool ContainsText(std::string_view s, std::string_view sub) {
  return Folded(s).find(Folded(sub)) != std::u32string::npos;
}

// ---- Trimming ----------------------------------------------------------------------------

namespace {
// The cast matters where char is signed: bytes from 80 up would be negative, count as below ' ',
// and non-ASCII letters would be trimmed away.
inline bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }
}  // namespace

std::string Trim(std::string_view s) {
  // The end stops at b, so a text of nothing but blanks leaves an empty range.
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && IsTrimmed(s[b])) ++b;
  while (e > b && IsTrimmed(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::string TrimLeft(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size() && IsTrimmed(s[b])) ++b;
  return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
  std::size_t e = s.size();
  while (e > 0 && IsTrimmed(s[e - 1])) --e;
  return std::string(s.substr(0, e));
}

// ---- Searching and replacing -------------------------------------------------------------

int Pos(std::string_view sub, std::string_view s) { return PosEx(sub, s, 1); }

int PosEx(std::string_view sub, std::string_view s, int offset) {
  // offset is limited to s.size(), so an empty text gives 0 and find never starts past the end.
  if (sub.empty() || offset < 1 || static_cast<std::size_t>(offset) > s.size()) return 0;
  const std::size_t at = s.find(sub, static_cast<std::size_t>(offset - 1));
  return at == std::string_view::npos ? 0 : static_cast<int>(at + 1);
}

std::string StringReplace(std::string_view s, std::string_view oldPattern,
                          std::string_view newPattern, TReplaceFlags flags) {
  if (oldPattern.empty()) return std::string(s);
  const bool all = flags.Contains(rfReplaceAll);
  std::string out;
  out.reserve(s.size());

  // Bytes can be searched directly when case counts or when both texts are ASCII. The search may
  // run on an upper-cased copy, but output is cut from s, so unmatched text keeps its case.
  if (!flags.Contains(rfIgnoreCase) || (IsAscii(s) && IsAscii(oldPattern))) {
    const bool fold = flags.Contains(rfIgnoreCase);
    std::string hay;
    std::string needle;
    if (fold) {
      hay = UpperCase(s);
      needle = UpperCase(oldPattern);
    }
    const std::string_view h = fold ? std::string_view(hay) : s;
    const std::string_view n = fold ? std::string_view(needle) : oldPattern;
    std::size_t from = 0;
    for (;;) {
      const std::size_t at = h.find(n, from);
      if (at == std::string_view::npos) break;
      out.append(s.substr(from, at - from));
      out.append(newPattern);
      // Continues behind the match in the source text, so inserted text is never searched again
      // and matches don't overlap: replacing every "aa" in "aaa" with "b" gives "ba".
      from = at + n.size();
      if (!all) break;
    }
    out.append(s.substr(from));
    return out;
  }

  // Unicode case folding may change byte lengths, so match on folded code points and map
  // the matches back to byte offsets of the original text.
  const std::u32string hay = Folded(s);
  const std::u32string needle = Folded(oldPattern);
  const std::vector<std::size_t> offsets = CodePointOffsets(s);
  std::size_t from = 0;  // in code points
  for (;;) {
    const std::size_t at = hay.find(needle, from);
    if (at == std::u32string::npos) break;
    // from and at are code point indexes; offsets turns them into the byte range between the
    // previous match and this one.
    out.append(s.substr(offsets[from], offsets[at] - offsets[from]));
    out.append(newPattern);
    from = at + needle.size();
    if (!all) break;
  }
  out.append(s.substr(offsets[from]));
  return out;
}

// ---- Quoting -----------------------------------------------------------------------------

std::string AnsiQuotedStr(std::string_view s, char quote) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back(quote);
  for (char c : s) {
    out.push_back(c);
    if (c == quote) out.push_back(quote);
  }
  out.push_back(quote);
  return out;
}

std::string QuotedStr(std::string_view s) { return AnsiQuotedStr(s, '\''); }

std::string AnsiDequotedStr(std::string_view s, char quote) {
  if (s.empty() || s.front() != quote) return std::string(s);
  std::string out;
  std::size_t i = 1;
  while (i < s.size()) {
    // A doubled quote stands for one quote and reading goes on; a single one closes the text, and
    // whatever follows is dropped.
    if (s[i] == quote) {
      if (i + 1 < s.size() && s[i + 1] == quote) {
        out.push_back(quote);
        i += 2;
        continue;
      }
      ++i;  // past the closing quote
      break;
    }
    out.push_back(s[i++]);
  }
  // As the host does: when nothing was extracted or the whole text was consumed, a text
  // that does not also end with the quote is returned as it stands.
  const bool consumedAll = i >= s.size();
  // With '"' as the quote, "ab"cd gives ab, but ""cd comes back whole because nothing was
  // extracted, and "ab comes back whole because no closing quote was met.
  if ((out.empty() || consumedAll) && s.back() != quote) return std::string(s);
  return out;
}

// ---- Splitting ---------------------------------------------------------------------------

std::vector<std::string> SplitString(std::string_view s, std::string_view delimiters) {
  std::vector<std::string> parts;
  if (s.empty()) return parts;
  // ASCII bytes never occur inside a multi-byte sequence, so a byte search can't split a
  // character. Empty delimiters also come here, match nothing and give the whole text as one part.
  if (IsAscii(delimiters)) {
    std::size_t from = 0;
    for (;;) {
      const std::size_t at = s.find_first_of(delimiters, from);
      if (at == std::string_view::npos) break;
      parts.emplace_back(s.substr(from, at - from));
      from = at + 1;
    }
    // Added even when empty, so n delimiters always give n + 1 parts: "a,,b," yields "a", "", "b"
    // and "".
    parts.emplace_back(s.substr(from));
    return parts;
  }
  const std::u32string delims = Utf8ToUtf32(delimiters);
  std::size_t from = 0;
  for (auto it = CodePoints(s).begin(), end = CodePoints(s).end(); it != end;) {
    const std::size_t at = it.Offset();
    const char32_t c = *it;
    // Advanced before the test so that it.Offset() is the byte just behind the delimiter, whatever
    // its length, and the next part starts there.
    ++it;
    if (delims.find(c) != std::u32string::npos) {
      parts.emplace_back(s.substr(from, at - from));
      from = it.Offset();
    }
  }
  parts.emplace_back(s.substr(from));
  return parts;
}

}  // namespace dvl
