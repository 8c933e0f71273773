// Looking at text eight bytes at a time: whether a word holds a byte of interest, so that the
// escaping loops skip clean stretches without examining each byte. Every test is exact for the
// word as a whole (which byte matched is not told).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace dvl::wordscan {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// c in each of the eight bytes.
constexpr std::uint64_t Repeated(unsigned char c) { return kOnes * c; }

// Non-zero when one of the bytes of w is the byte repeated in c. Masks of several tests are
// or-ed together and compared with zero once.
constexpr std::uint64_t Equal(std::uint64_t w, std::uint64_t c) {
  const std::uint64_t v = w ^ c;
  return (v - kOnes) & ~v & kHighs;
}

// Non-zero when one of the bytes of w is below n (n at most 128).
constexpr std::uint64_t Below(std::uint64_t w, unsigned char n) { return (w - kOnes * n) & ~w & kHighs; }

inline std::uint64_t Load(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// From position i of s, the end of the stretch that clean(word) proves free of bytes of
// interest, a word at a time; the last part of the text is tested as its last word. Bytes from
// the result on are to be looked at one by one, up to the next word.
template <class Clean>
std::size_t SkipClean(std::string_view s, std::size_t i, Clean clean) {
  const std::size_t n = s.size();
  if (n < 8) return i;
  while (i < n) {
    const std::size_t at = std::min(i, n - 8);
    if (!clean(Load(s.data() + at))) return i;
    i = at + 8;
  }
  return n;
}

}  // namespace dvl::wordscan
