// Value-formatting and text routines that the writers share: padding, the character-set
// conversions of cell text, markup escaping, hexadecimal text, XML date-times, tag
// replacement, table names and picture file names.
//
// All text is UTF-8. Routines that produce the bytes of another encoding (UECode, EBCDICCode)
// return them as a byte string: one char per output byte, to be written as they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/DB.h"
#include "platform/Types.h"

namespace dvl {

// Defined in core/Exportds.h.
enum TCharacterSet : std::uint8_t;
enum TTableTypeExport : std::uint8_t;

class TDataSet;
class TField;
class TPicture;
class TStream;

// The field tests are asked for every cell, so they are inline: a switch on the type.
// Numeric fields: ftSmallint, ftInteger, ftWord, ftFloat, ftCurrency, ftBCD, ftAutoInc, ftLargeint.
inline bool IsNumericField(const TField* Field) {
  if (Field == nullptr) return false;
  switch (Field->DataType()) {
    case ftSmallint: case ftInteger: case ftWord: case ftFloat: case ftCurrency: case ftBCD:
    case ftAutoInc: case ftLargeint:
      return true;
    default:
      return false;
  }
}
// Text fields: ftString, ftMemo, ftFmtMemo, ftFixedChar, ftWideString, ftWideMemo, and every
// BLOB field.
inline bool IsStringField(const TField* Field) {
  if (Field == nullptr) return false;
  switch (Field->DataType()) {
    case ftString: case ftMemo: case ftFmtMemo: case ftFixedChar: case ftWideString: case ftWideMemo:
      return true;
    default:
      return Field->IsBlob();
  }
}
// Fields whose values are bytes, not text: ftBytes, ftVarBytes and the BLOB kinds other than
// the memos (ftBlob, ftGraphic, ftParadoxOle, ftDBaseOle, ftTypedBinary, ftOraBlob).
inline bool IsBinaryField(const TField* Field) {
  if (Field == nullptr) return false;
  switch (Field->DataType()) {
    case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftParadoxOle: case ftDBaseOle:
    case ftTypedBinary: case ftOraBlob:
      return true;
    default:
      return false;
  }
}

// S right-aligned in Width characters (code points), blanks on the left; longer text stays.
std::string PadLSpace(std::string_view S, int Width);
// S left-aligned in Width characters, blanks on the right; longer text stays.
std::string PadRSpace(std::string_view S, int Width);
// S between N blanks on each side, N = (Width - length) / 2 truncated but at least one:
// a three-character text in Width 10 gets three blanks each side, an odd remainder is dropped.
std::string PadCSpace(std::string_view S, int Width);
// S padded with "0" to Len characters, in front when AtStart, else at the end.
std::string AddZeros(std::string_view S, int Len, bool AtStart);

// The bytes of S in the OEM code page (unmappable characters become "?", counted in
// *Unmappable when given); empty when Convert is false.
std::string UECode(bool Convert, std::string_view S, int* Unmappable = nullptr);
// The EBCDIC bytes of S: S in the ANSI code page, each byte through ASCII2EBCDIC.
std::string EBCDICCode(std::string_view S, int* Unmappable = nullptr);
// The bytes of S for a text format that has no UTF-16 form: the ANSI code page, the OEM code
// page or EBCDIC (unmappable characters become "?", counted in *Unmappable when given); UTF-8
// for csUTF8 and csUnicode, S as it is.
std::string TextInByteCharacterSet(std::string_view S, TCharacterSet CharacterSet, int* Unmappable = nullptr);
// Valid UTF-8 of S: broken sequences become U+FFFD.
std::string DVLUtf8Encode(std::string_view S);
// UTF-8 of UTF-16 code units: a surrogate pair is one four-byte sequence, a lone surrogate
// becomes U+FFFD.
std::string DVLUtf8Encode(std::u16string_view S);
// The byte-order mark of the character set: EF BB BF for csUTF8, FF FE for csUnicode,
// nothing for the others or without a stream.
void WriteBOMToStream(TStream* Stream, TCharacterSet CharacterSet);

// Markup escaping for the HTML, XML and office writers: quote, percent, ampersand,
// apostrophe, less-than and greater-than become entities, control characters other than
// Tab, LF and CR become "%XX", the degree sign "&#176;"; the copyright, plus-minus and
// pilcrow signs become named entities for teHTML and teXML only.
std::string ReplaceHTMLSystemChars(std::string_view S, TTableTypeExport TableType);
// The same escaping appended to Out, copying clean stretches in one piece; Named selects the
// named entities of teHTML and teXML. Gives the number of control characters written as "%XX".
std::size_t AppendHTMLSystemChars(std::string& Out, std::string_view S, bool Named);

// Hexadecimal text. Encode: each character becomes its code as two upper-case hex digits
// (Tab "09", CR LF "0D0A"); a character beyond ASCII becomes the hex digits of its UTF-8
// bytes, so that every text survives a round trip. Decode: each pair of digits becomes one
// byte (an odd last digit is ignored); when the bytes are not valid UTF-8 they are read as
// Latin-1 codes, as older files wrote them. A pair that is not hexadecimal raises EConvertError.
std::string Translate(std::string_view S, bool Encode);

// True when a spreadsheet application that opens the text as a cell would take it for a
// formula: it begins with "=", "+", "-", "@", Tab or CR. Inline: asked for every text cell.
inline bool StartsLikeFormula(std::string_view S) {
  if (S.empty()) return false;
  switch (S.front()) {
    case '=': case '+': case '-': case '@': case '\t': case '\r':
      return true;
    default:
      return false;
  }
}

// "yyyy-mm-ddThh:nn:ssZ" of the value as it is (no time-zone conversion); empty for 0.
std::string GetXMLDateTime(TDateTime Value);
// Every occurrence of Tag in S (case-sensitive, left to right) replaced by Value.
std::string ReplaceTags(std::string_view S, std::string_view Tag, std::string_view Value);
// The name of the logged-on user (at most 1024 characters).
std::string GetLoggedUserName();
// The dataset's table: its published "TableName" when set, else the identifier after the
// first "FROM " (in any case) of its published "SQL" text; anything from the first "." on is removed.
// Empty for a null dataset.
std::string TblName(TDataSet* DataSet);
// A file name for picture Index of an export: the folder of FileName + "img" + Index when
// FileName is not empty, else a new unique file "DVL...." created in the temporary folder
// (the name is taken by creating the file, so no other process can take it); the extension
// follows the picture's kind (".bmp", ".emf", ".wmf", ".ico"; ".bmp" for anything else).
std::string GetFileNameByGraphic(std::string_view FileName, int Index, const TPicture* Picture);

}  // namespace dvl
