/*
 * Escapes text for JSON strings and tests whether a text is a JSON number. JsonEscape is a thin
 * wrapper that gives AppendJsonEscaped a fresh string. The escaper skips ahead over words that
 * need no change and copies unchanged stretches in one piece; the number test is a single pass
 * from left to right. Neither keeps state between calls.
 */
#include "writers/JsonEncoder.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/WordScan.h"

namespace dvl {

namespace {

// The bytes that always need escaping: the control characters, '"' and '\\'.
constexpr auto kJsonSpecial = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[static_cast<std::size_t>(c)] = true;
  table['"'] = true;
  table['\\'] = true;
  return table;
}();

}  // namespace

void AppendJsonEscaped(std::string& Out, std::string_view S, char Quote, bool EscapeSolidus) {
  static constexpr char kHex[] = "0123456789abcdef";
  // The two characters that the settings add; '"' stands for "none" (it is escaped anyway).
  const char quote = Quote != '\0' ? Quote : '"';
  const char solidus = EscapeSolidus ? '/' : '"';
  using namespace wordscan;
  const std::uint64_t quotes = Repeated(static_cast<unsigned char>(quote));
  const std::uint64_t solidi = Repeated(static_cast<unsigned char>(solidus));
  // Tests eight bytes at once and must look for the same characters as the bytewise test below, or
  // a character that needs escaping could be skipped.
  const auto clean = [&](std::uint64_t w) {
    return (Below(w, 0x20) | Equal(w, Repeated('"')) | Equal(w, Repeated('\\')) | Equal(w, quotes) |
            Equal(w, solidi)) == 0;
  };
  const char* const p = S.data();
  const std::size_t n = S.size();
  std::size_t run = 0;  // start of the characters not yet copied
  for (std::size_t i = 0; i < n;) {
    i = SkipClean(S, i, clean);
    // Looks at up to eight bytes singly, which guarantees progress when SkipClean stops at once
    // and also covers a tail shorter than a word.
    for (const std::size_t end = std::min(n, i + 8); i < end; ++i) {
      const char c = p[i];
      if (!kJsonSpecial[static_cast<unsigned char>(c)] && c != quote && c != solidus) continue;
      Out.append(p + run, i - run);
      run = i + 1;
      const auto b = static_cast<unsigned char>(c);
      if (b < 0x20) {
        const char code[6] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 0x0F]};
        Out.append(code, 6);
      } else {
        Out.push_back('\\');
        Out.push_back(c);
      }
    }
  }
  Out.append(p + run, n - run);
}

std::string JsonEscape(std::string_view S, char Quote, bool EscapeSolidus) {
  std::string out;
  out.reserve(S.size() + 8);
  AppendJsonEscaped(out, S, Quote, EscapeSolidus);
  return out;
}

bool IsJsonNumber(std::string_view S) {
  std::size_t i = 0;
  const std::size_t n = S.size();
  auto digits = [&] {
    const std::size_t start = i;
    while (i < n && S[i] >= '0' && S[i] <= '9') ++i;
    return i > start;
  };
  if (i < n && S[i] == '-') ++i;
  if (i >= n) return false;
  // After a leading zero no further digit is taken, so "01" stops at index 1 and fails the final
  // length test.
  if (S[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < n && S[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < n && (S[i] == 'e' || S[i] == 'E')) {
    ++i;
    if (i < n && (S[i] == '+' || S[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == n;
}

}  // namespace dvl
