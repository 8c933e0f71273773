// Byte-level encodings shared by the writers: Base64 for BLOB and picture data, and the
// single-byte EBCDIC translation tables used for the EBCDIC character set.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace dvl {

// ASCII2EBCDIC[b] is the EBCDIC byte of the byte b: $00-$1F unchanged, $20-$7E as in EBCDIC
// code page 037 except "[" $AD, "]" $BD, "^" $5F, "`" $7D and "|" $6A, and $7F-$FF all $4B
// (the EBCDIC full stop, standing for any character the table cannot carry).
extern const std::array<std::uint8_t, 256> ASCII2EBCDIC;
// The inverse: EBCDIC2ASCII[e] is the byte that ASCII2EBCDIC maps to e (the first in byte
// order where several do: $4B gives ".", $7D the apostrophe); bytes that no character maps
// to give "?".
extern const std::array<std::uint8_t, 256> EBCDIC2ASCII;

// Standard Base64 (alphabet A-Z a-z 0-9 + /, "=" padding, no line breaks) of the bytes of S.
std::string Encode64(std::string_view S);
// The bytes that Encode64 made. Line breaks and blanks between groups are skipped; any other
// character outside the alphabet, or a text whose length does not fit the padding, raises
// EConvertError naming the fault.
std::string Decode64(std::string_view S);

}  // namespace dvl
