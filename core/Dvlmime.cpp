/*
 * Provides two byte translation tables and a Base64 encoder and decoder. The tables come from
 * constexpr functions, the second by inverting the first, so a change to kPrintable carries over
 * to both directions. Encode64 and Decode64 share one alphabet, from which the decoding table is
 * derived.
 */
#include "core/Dvlmime.h"

#include "platform/Exceptions.h"

namespace dvl {

namespace {

// EBCDIC (code page 037 with the library's five exceptions) of the printable ASCII range
// $20-$7E, in ASCII order.
constexpr std::uint8_t kPrintable[0x7F - 0x20] = {
    0x40, 0x5A, 0x7F, 0x7B, 0x5B, 0x6C, 0x50, 0x7D,  // blank ! " # $ % & '
    0x4D, 0x5D, 0x5C, 0x4E, 0x6B, 0x60, 0x4B, 0x61,  // ( ) * + , - . /
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7,  // 0-7
    0xF8, 0xF9, 0x7A, 0x5E, 0x4C, 0x7E, 0x6E, 0x6F,  // 8 9 : ; < = > ?
    0x7C, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7,  // @ A-G
    0xC8, 0xC9, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6,  // H-O
    0xD7, 0xD8, 0xD9, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6,  // P-W
    0xE7, 0xE8, 0xE9, 0xAD, 0xE0, 0xBD, 0x5F, 0x6D,  // X Y Z [ \ ] ^ _
    0x7D, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87,  // ` a-g
    0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96,  // h-o
    0x97, 0x98, 0x99, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6,  // p-w
    0xA7, 0xA8, 0xA9, 0xC0, 0x6A, 0xD0, 0xA1,        // x y z { | } ~
};

constexpr std::array<std::uint8_t, 256> MakeAsciiToEbcdic() {
  std::array<std::uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    if (b < 0x20) t[b] = static_cast<std::uint8_t>(b);
    else if (b < 0x7F) t[b] = kPrintable[b - 0x20];
    else t[b] = 0x4B;
  }
  return t;
}

constexpr std::array<std::uint8_t, 256> MakeEbcdicToAscii(const std::array<std::uint8_t, 256>& a2e) {
  std::array<std::uint8_t, 256> t{};
  // A separate flag is needed because 0 is a real result: byte 0 maps to 0. Without it the
  // first-byte-wins rule could not tell a filled entry from a free one.
  std::array<bool, 256> set{};
  for (int b = 0; b < 256; ++b) {
    const std::uint8_t e = a2e[b];
    if (!set[e]) {
      t[e] = static_cast<std::uint8_t>(b);
      set[e] = true;
    }
  }
  for (int e = 0; e < 256; ++e)
    if (!set[e]) t[e] = '?';
  return t;
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> MakeDecodeTable() {
  std::array<std::int8_t, 256> t{};
  // -1 marks every byte outside the alphabet, "=" and blanks included, so Decode64 must handle
  // those before it looks here.
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}

constexpr std::array<std::int8_t, 256> kDecode = MakeDecodeTable();

}  // namespace

const std::array<std::uint8_t, 256> ASCII2EBCDIC = MakeAsciiToEbcdic();
// The first table is computed again instead of read from ASCII2EBCDIC, since a const array that is
// not constexpr cannot take part in a constant expression.
const std::array<std::uint8_t, 256> EBCDIC2ASCII = MakeEbcdicToAscii(MakeAsciiToEbcdic());

std::string Encode64(std::string_view S) {
  std::string out;
  // Exact size, rounded up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((S.size() + 2) / 3 * 4);
  const auto* p = reinterpret_cast<const unsigned char*>(S.data());
  std::size_t i = 0;
  for (; i + 3 <= S.size(); i += 3) {
    // Three bytes form 24 bits, cut into four sextets from the top: "Man" is 0x4D616E, sextets 19,
    // 22, 5 and 46, hence "TWFu".
    const std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = S.size() - i;
  // One byte left gives two characters and "==", two give three and "=": "M" becomes "TQ==", "Ma"
  // becomes "TWE=".
  if (rest > 0) {
    std::uint32_t v = p[i] << 16;
    if (rest == 2) v |= p[i + 1] << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string Decode64(std::string_view S) {
  std::string out;
  out.reserve(S.size() / 4 * 3);
  std::uint32_t acc = 0;
  int bits = 0;     // sextets collected in the current group
  int padding = 0;  // "=" seen at the end
  for (std::size_t i = 0; i < S.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(S[i]);
    if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int v = kDecode[c];
    // Once a "=" was seen, only further "=" and blanks may follow. The position counts from 1 and
    // includes skipped characters.
    if (v < 0 || padding > 0)
      throw EConvertError("Invalid Base64 text: unexpected character at position " + std::to_string(i + 1));
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    if (++bits == 4) {
      out += static_cast<char>((acc >> 16) & 0xFF);
      out += static_cast<char>((acc >> 8) & 0xFF);
      out += static_cast<char>(acc & 0xFF);
      acc = 0;
      bits = 0;
    }
  }
  // A final group of 2 or 3 sextets carries 1 or 2 bytes; its padding, when present, must
  // complete it to four characters.
  if (bits == 1 || (bits == 0 && padding > 0) || (padding > 0 && bits + padding != 4))
    throw EConvertError("Invalid Base64 text: the length does not match its padding");
  // Two sextets hold 12 bits, of which the low 4 are filler: "TQ" gives 19 * 64 + 16 = 1232, and
  // 1232 >> 4 is 77, "M". Three sextets hold 18 bits and drop the low 2. Padding may be missing
  // altogether, so "TQ" decodes like "TQ==", while "TQ=" has raised above.
  if (bits == 2) {
    out += static_cast<char>((acc >> 4) & 0xFF);
  } else if (bits == 3) {
    out += static_cast<char>((acc >> 10) & 0xFF);
    out += static_cast<char>((acc >> 2) & 0xFF);
  }
  return out;
}

}  // namespace dvl
