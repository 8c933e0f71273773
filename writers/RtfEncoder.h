// Rich Text Format pieces: text, control words, the font and colour tables and pictures.
//
// Every RTF file this module makes is 7-bit ASCII. Text is written so that it stays text:
// - "\", "{" and "}" are escaped ("\\", "\{", "\}"); a raw one would become RTF syntax;
// - a character beyond ASCII is "\u" + its UTF-16 code unit as a signed 16-bit number
//   (a unit above 32767 is written as unit - 65536) followed by one fallback character for
//   readers that do not know "\u": the character in the document's ANSI code page as "\'hh"
//   when the code page has it, else "?" (written "\'3f"). A character beyond the BMP is its
//   surrogate pair, each half with its own fallback "?". The document declares "\uc1", one fallback
//   character per "\u";
// - a tab is "\tab", a line break (CR LF, LF or CR) "\line";
// - other control characters (U+0000 to U+001F, U+007F) have no place in a document: each
//   becomes "?" and the text counts as changed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Graphics.h"
#include "platform/Types.h"

namespace dvl {

class TRtfTextEncoder {
 public:
  // CodePage: the ANSI code page the document declares ("\ansicpg"), which gives the fallback
  // characters. Multi-byte code pages give "?" for every character beyond ASCII.
  explicit TRtfTextEncoder(int CodePage);

  int CodePage() const { return FCodePage; }
  // Appends S (UTF-8) as RTF text. Returns the first control character that had to be
  // replaced, or -1 when the text was written exactly.
  int Append(std::string& Out, std::string_view S) const;
  std::string Text(std::string_view S) const {
    std::string out;
    Append(out, S);
    return out;
  }

 private:
  void AppendUnicode(std::string& Out, char32_t C) const;
  int FCodePage;
  // The characters of the code page's upper half and their bytes, sorted by character.
  std::vector<std::pair<char32_t, std::uint8_t>> FUpperHalf;
};

// "yr" + year + "\mo" + month + "\dy" + day, and, when the value has a time of day,
// "\hr" + hour + "\min" + minute: the date of a "\creatim" group without its first backslash.
std::string RtfDateTime(TDateTime Value);

// "\i" for italic, "\b" for bold, "\ul" for underline, in this order.
std::string RtfFontStyle(TFontStyles Style);

// Writes the entries of a table group ("{\fonttbl", "{\colortbl;") in lines: an entry that
// would make its line longer than 254 characters starts a new line. The group's "}" and a
// CR LF end it.
std::string RtfTableGroup(std::string_view Start, const std::vector<std::string>& Entries);
// "{\f" + Index + "\fnil " + the escaped name + ";}".
std::string RtfFontEntry(int Index, std::string_view Name, const TRtfTextEncoder& Encoder);
// "\red" + R + "\green" + G + "\blue" + B + ";" of an RGB colour value ($00BBGGRR).
std::string RtfColorEntry(TColor RGBColor);

// Bytes as two hexadecimal digits each, with a CR LF after every BytesPerLine bytes (none
// when it is 0).
void AppendRtfHex(std::string& Out, const std::uint8_t* Data, std::size_t Size, bool UpperCase,
                  int BytesPerLine);

// The device-independent form of a bitmap: a 40-byte information header and the pixels,
// 24 bits each, rows bottom-up and padded to four bytes.
TBytes BitmapToDib(const TBitmap& Bitmap);
// A Windows metafile (no placeable header) that draws the bitmap at its size in pixels.
TBytes BitmapToWmf(const TBitmap& Bitmap);

// The picture group of a bitmap: "{\pict\picw" + width + "\pich" + height + "\picwgoal" ...
// "\pichgoal" ... (twips at 96 dots per inch) + "\dibitmap " + CR LF + the DIB in hex + " }".
// With AlsoMetafile the group is wrapped as a "\shppict" picture beside a "\nonshppict"
// metafile copy for readers that only know metafiles.
std::string RtfBitmapPicture(const TBitmap& Bitmap, bool AlsoMetafile);
// The picture group of a metafile as it is: "\emfblip" for an enhanced metafile,
// "\wmetafile8" for a Windows metafile (without its placeable header).
std::string RtfMetafilePicture(const TMetafile& Metafile);

}  // namespace dvl
