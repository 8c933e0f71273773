// Conversions between the library's UTF-8 text and the byte encodings of files: UTF-16 and
// the Windows-numbered code pages.
//
// Single-byte code pages are converted through tables built once per code page from glibc
// iconv and cached for the process (thread-safe), so converting a cell never calls iconv.
// Multi-byte code pages (932, 936, 949, 950) go through iconv for each text.
//
// Encoding: a character that the code page cannot represent becomes "?". Decoding: a byte
// (sequence) that the code page does not define becomes U+FFFD. Ill-formed UTF-8 input is
// read as U+FFFD per broken sequence. An unknown code page raises EConvertError.
#pragma once

#include <string>
#include <string_view>

namespace dvl {

inline constexpr int CP_UTF16LE = 1200;
inline constexpr int CP_UTF16BE = 1201;
inline constexpr int CP_UTF8 = 65001;

// UTF-16LE bytes; characters outside the BMP become surrogate pairs.
std::string Utf8ToUtf16LE(std::string_view utf8);
// Reads UTF-16LE bytes; an unpaired surrogate or an odd trailing byte becomes U+FFFD.
std::string Utf16LEToUtf8(std::string_view bytes);
// The same in big-endian byte order.
std::string Utf8ToUtf16BE(std::string_view utf8);
std::string Utf16BEToUtf8(std::string_view bytes);
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view units);

// `codePage` is a Windows code page number: 437, 850, 852, 866, 874, 1250-1258, 28591-28605
// (ISO-8859-x), 20866/21866 (KOI8-R/U), 10000 (Mac Roman), EBCDIC 37, 500, 1140-1149, and
// the multi-byte 932, 936, 949, 950. CP_UTF8, CP_UTF16LE and CP_UTF16BE are accepted as well.
// A character the code page cannot hold becomes its replacement ("?", EBCDIC's 0x6F) and is
// counted in *unmappable when it is given.
std::string Utf8ToCodePage(std::string_view utf8, int codePage, int* unmappable = nullptr);
std::string CodePageToUtf8(std::string_view bytes, int codePage);
bool IsCodePageSupported(int codePage);
// True for code pages where every character is one byte.
bool IsSingleByteCodePage(int codePage);
// The code page of an encoding's name, in any case, with or without '-' and '_': "utf-8",
// "utf-16" (little-endian, as "utf-16le" and "unicode"), "utf-16be", "cp1252", "windows-1250",
// "ibm850", "cp437" or the bare number, "iso-8859-2" ... "iso-8859-16", "latin9", "ascii",
// "koi8-r", "koi8-u", "macintosh". "latin1" and "iso-8859-1" are code page 1252, as web
// browsers read them: its printable characters are a superset of ISO-8859-1's. 0 for a name
// that is unknown or whose code page is not supported here.
int CodePageFromName(std::string_view name);

// Process-wide settings standing in for the operating system's ANSI and OEM code pages.
// The setters raise EConvertError for an unsupported code page.
int AnsiCodePage();  // default 1252
void SetAnsiCodePage(int codePage);
int OemCodePage();   // default 437
void SetOemCodePage(int codePage);

// Shorthands through the two process code pages.
std::string Utf8ToAnsi(std::string_view utf8);
std::string AnsiToUtf8(std::string_view bytes);
std::string Utf8ToOem(std::string_view utf8);
std::string OemToUtf8(std::string_view bytes);

}  // namespace dvl
