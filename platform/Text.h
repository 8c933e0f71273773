// UTF-8 text helpers with the host framework's string-routine semantics.
//
// Text is UTF-8 std::string everywhere inside the library. Routines that the host framework
// defines in characters (Copy, lengths, StringOfChar) count code points here. Pos and PosEx
// return BYTE indices (1-based), so pair them with std::string_view::substr, not with Copy.
//
// Case rules follow the host: UpperCase/LowerCase/SameText/CompareText touch only the ASCII
// letters; the Ansi... routines and rfIgnoreCase use the full Unicode simple case mapping
// (one code point to one code point: "ß" stays "ß").
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace dvl {

inline constexpr char32_t ReplacementChar = 0xFFFD;

// ---- Code points -------------------------------------------------------------------------

// Decodes the code point that starts at byte `pos` of `s` and advances `pos` past it.
// An ill-formed sequence yields U+FFFD and advances past its maximal subpart (the longest
// prefix that could start a valid sequence, at least one byte). Requires pos < s.size().
char32_t DecodeUtf8(std::string_view s, std::size_t& pos);

// Appends the UTF-8 encoding of `c`; surrogates and values above U+10FFFF become U+FFFD.
void AppendUtf8(std::string& out, char32_t c);
std::string Utf8Encode(char32_t c);

// Number of code points (each ill-formed subpart counts as one, as it would after repair).
std::size_t Utf8Length(std::string_view s);

bool IsValidUtf8(std::string_view s);
// Each ill-formed sequence (maximal subpart) becomes U+FFFD; valid text is returned unchanged.
std::string RepairUtf8(std::string_view s);

bool IsAscii(std::string_view s);

// Range over the code points of a UTF-8 text: for (char32_t c : CodePoints(s)).
class CodePoints {
 public:
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char32_t;
    using difference_type = std::ptrdiff_t;
    using pointer = const char32_t*;
    using reference = char32_t;

    iterator() = default;
    iterator(std::string_view s, std::size_t pos) : FText(s), FPos(pos), FNext(pos) { Load(); }
    char32_t operator*() const { return FValue; }
    // Byte offset of the current code point.
    std::size_t Offset() const { return FPos; }
    iterator& operator++() {
      FPos = FNext;
      Load();
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.FPos == b.FPos; }

   private:
    void Load() {
      if (FPos < FText.size()) FValue = DecodeUtf8(FText, FNext);
    }
    std::string_view FText;
    std::size_t FPos = 0;
    std::size_t FNext = 0;
    char32_t FValue = 0;
  };

  explicit CodePoints(std::string_view s) : FText(s) {}
  iterator begin() const { return iterator(FText, 0); }
  iterator end() const { return iterator(FText, FText.size()); }

 private:
  std::string_view FText;
};

std::u32string Utf8ToUtf32(std::string_view s);
std::string Utf32ToUtf8(std::u32string_view s);

// Byte offset of the code point with 0-based index `index`; s.size() when index is past the end.
std::size_t Utf8Offset(std::string_view s, std::size_t index);

// ---- Substrings (code points) ------------------------------------------------------------

// The host's Copy: `count` code points from the 1-based code point `index`. An index below 1
// counts as 1; a non-positive count or an index past the end gives "".
std::string Copy(std::string_view s, std::int64_t index, std::int64_t count);
// Copy to the end of the text.
std::string Copy(std::string_view s, std::int64_t index);
std::string LeftStr(std::string_view s, std::int64_t count);
std::string RightStr(std::string_view s, std::int64_t count);

// `count` copies of `c` (nothing for count <= 0).
std::string StringOfChar(char32_t c, std::int64_t count);
std::string DupeString(std::string_view s, std::int64_t count);

// ---- Case --------------------------------------------------------------------------------

std::string UpperCase(std::string_view s);  // ASCII letters only
std::string LowerCase(std::string_view s);  // ASCII letters only
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);
char32_t UnicodeToUpper(char32_t c);
char32_t UnicodeToLower(char32_t c);

// ---- Comparison --------------------------------------------------------------------------

// Ordinal, case-sensitive; orders as UTF-16 code units do (the host's string order).
// Returns a negative number, 0 or a positive number.
int CompareStr(std::string_view a, std::string_view b);
bool SameStr(std::string_view a, std::string_view b);
// Ignoring the case of the ASCII letters only (a-z compare as A-Z).
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);
// Ignoring case by the full Unicode simple case mapping.
int AnsiCompareText(std::string_view a, std::string_view b);
bool AnsiSameText(std::string_view a, std::string_view b);

bool StartsStr(std::string_view prefix, std::string_view s);
bool EndsStr(std::string_view suffix, std::string_view s);
bool StartsText(std::string_view prefix, std::string_view s);  // Unicode case-insensitive
bool EndsText(std::string_view suffix, std::string_view s);    // Unicode case-insensitive
bool ContainsStr(std::string_view s, std::string_view sub);
bool ContainsText(std::string_view s, std::string_view sub);   // Unicode case-insensitive

// ---- Trimming (the host removes every character <= ' ') ---------------------------------

std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// ---- Searching and replacing -------------------------------------------------------------

// 1-based byte index of the first occurrence of `sub` in `s`; 0 when absent or `sub` is empty.
int Pos(std::string_view sub, std::string_view s);
// As Pos, starting the search at the 1-based byte index `offset`; 0 for offset < 1 or past
// the end.
int PosEx(std::string_view sub, std::string_view s, int offset = 1);

enum TReplaceFlag : std::uint8_t { rfReplaceAll, rfIgnoreCase };

// Set of TReplaceFlag: rfReplaceAll | rfIgnoreCase, or {} for none.
class TReplaceFlags {
 public:
  constexpr TReplaceFlags() = default;
  constexpr TReplaceFlags(TReplaceFlag f) : FBits(static_cast<std::uint8_t>(1u << f)) {}
  constexpr bool Contains(TReplaceFlag f) const { return (FBits >> f) & 1u; }
  constexpr TReplaceFlags operator|(TReplaceFlags o) const { return FromBits(FBits | o.FBits); }
  constexpr TReplaceFlags& operator|=(TReplaceFlags o) {
    FBits |= o.FBits;
    return *this;
  }
  friend constexpr bool operator==(TReplaceFlags, TReplaceFlags) = default;

 private:
  static constexpr TReplaceFlags FromBits(unsigned bits) {
    TReplaceFlags r;
    r.FBits = static_cast<std::uint8_t>(bits);
    return r;
  }
  std::uint8_t FBits = 0;
};
constexpr TReplaceFlags operator|(TReplaceFlag a, TReplaceFlag b) {
  return TReplaceFlags(a) | TReplaceFlags(b);
}

// Replaces the first (or, with rfReplaceAll, every) occurrence of `oldPattern`, left to right
// through the text not yet searched. rfIgnoreCase matches with the Unicode simple case mapping.
// An empty pattern leaves the text unchanged.
std::string StringReplace(std::string_view s, std::string_view oldPattern,
                          std::string_view newPattern, TReplaceFlags flags = {});

// ---- Quoting -----------------------------------------------------------------------------

// 'text' with every embedded ' doubled.
std::string QuotedStr(std::string_view s);
// `quote` + text with every embedded quote doubled + `quote`.
std::string AnsiQuotedStr(std::string_view s, char quote);
// Reverses AnsiQuotedStr: the quoted part of `s` with doubled quotes made single. Returns `s`
// unchanged when it does not start with `quote`, or when it has no closing quote and does
// not end with one.
std::string AnsiDequotedStr(std::string_view s, char quote);

// ---- Splitting ---------------------------------------------------------------------------

// Splits at every code point that occurs in `delimiters`; empty parts are kept. An empty
// text gives no parts.
std::vector<std::string> SplitString(std::string_view s, std::string_view delimiters);

}  // namespace dvl
