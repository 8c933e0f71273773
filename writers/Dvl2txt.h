// Delimited and fixed-width text: one output line per row of the cell pipeline.
//
// TDravolinToText formats each cell in WriteData (padding to the column width, qualifying or
// escaping, the field separator, the indentation of detail rows) and writes it at once;
// WriteRowEnd ends the line with RecordSeparator. Defaults: tab-separated, no qualifier,
// UTF-16LE with the byte-order mark FF FE, CR LF line ends. It can also describe the file in
// a control file for a bulk loader (GenerateOraControlFile).
//
// Values as they reach the file:
// - A value of the titles and records never splits its record. Delimited, without a
//   TextQualifier, a value that holds the separator, a CR or an LF, or begins with a double
//   quote, is put between double quotes with its inner double quotes doubled (as CSV readers
//   read it); with TextEscaping escBackslash it is escaped instead. Fixed-width, each line
//   break (CR, LF or CR LF) becomes one blank and the value is counted in the change report.
//   Header and footer lines are written as they are given.
// - With a TextQualifier, a missing value (a Null field, or a blank cell such as a zero
//   emptied by BlankIfZero) is written as nothing and an empty text as two qualifiers, so
//   that `a,,""` reads as a, NULL, empty text (as the CSV of database loaders has it).
//   Without a qualifier both are nothing, except with escBackslash, which writes a Null as
//   \N (the text format of database loaders).
// - tqAsNeeded qualifies only the values that need it: those holding the separator, the
//   qualifier, a CR or an LF, beginning or ending with a blank, and empty texts (RFC 4180).
// - Floats without a display format are written as their shortest text that reads back as
//   the same double, in the decimal separator of DataFormats.
// - Dates and times follow DataFormats (core/Dvldates.h), with milliseconds when they are not
//   zero.
// - The bytes of binary fields (BLOB, picture, bytes) are written in base64 (BLOBEncoding
//   beEncode64, the default). With beNone, and for bytes that a text field holds, the bytes
//   are written as text; a sequence that is not UTF-8 becomes U+FFFD and the value is counted
//   as repaired in the change report.
// - Fixed-width columns are padded to their width; a longer value is written whole and
//   pushes the rest of its line to the right (nothing is cut).
// - Characters that the character set cannot hold are counted by the cell pipeline.
// - With soEscapeFormulas a text cell that begins with "=", "+", "-", "@", Tab or CR gets a
//   leading apostrophe (inside its qualifier), so that a spreadsheet application opening the
//   file shows the text instead of evaluating it; numbers are never changed.
//
// Nothing but the current cell is held. A delimited cell is assembled (indentation, qualifier,
// doubled inner qualifiers or escapes, separator) in one buffer reused from cell to cell and
// handed to the buffered output, so it costs no allocation beyond its own text.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "writers/Dvl2cell.h"

namespace dvl {

// Which cells get the TextQualifier around them.
enum TDVLTextQualifying : std::uint8_t {
  tqAny,         // every cell
  tqStringOnly,  // text fields and text cells without a field (titles, header and footer lines)
  tqNoNumber,    // everything that is not a number
  tqAsNeeded,    // the cells whose text needs it (separator, qualifier, line break, outer blank, empty)
};
DVL_ENUM_INFO(TDVLTextQualifying, tqAny, tqStringOnly, tqNoNumber, tqAsNeeded)

// How the values of a delimited file keep tabs, line breaks and separators.
enum TDVLTextEscaping : std::uint8_t {
  escNone,       // as they are (quoted where they would split the record)
  escBackslash,  // \t, \r, \n, \\ and a backslash before a separator other than tab; a Null is \N
};
DVL_ENUM_INFO(TDVLTextEscaping, escNone, escBackslash)

// The TextQualifying of new text writers.
extern TDVLTextQualifying defTextQualifying;

class TDravolinToText : public TDravolinToCellBufferedFile {
  DVL_PUBLISHED_CLASS(TDravolinToText, TDravolinToCellBufferedFile)

 public:
  explicit TDravolinToText(TComponent* AOwner = nullptr);

  TDVLTextQualifying TextQualifying() const { return FTextQualifying; }
  void SetTextQualifying(TDVLTextQualifying value) { FTextQualifying = value; }
  // End the file with the character $1A after the footer.
  bool AddCtrlZ() const { return FAddCtrlZ; }
  void SetAddCtrlZ(bool value) { FAddCtrlZ = value; }
  // beEncode64: the bytes of binary fields in base64; beNone: as text (made valid UTF-8).
  TDVLBLOBEncoding BLOBEncoding() const { return FBLOBEncoding; }
  void SetBLOBEncoding(TDVLBLOBEncoding value) { FBLOBEncoding = value; }
  // escBackslash: tabs, line breaks, backslashes and separators in values as backslash escapes.
  TDVLTextEscaping TextEscaping() const { return FTextEscaping; }
  void SetTextEscaping(TDVLTextEscaping value) { FTextEscaping = value; }

  // ".TXT" when Fixed, else ".CSV".
  std::string Extension() override;
  // 1 when Fixed, else 2 (the captions of a specification file's [Mappings]).
  int MappingVersion() override;
  // An existing file is appended to with soMergeData.
  bool MergeIsSupported() override;
  bool WritesExactNumbers() const override { return true; }
  // Delimited text is what spreadsheet applications open as CSV and TSV.
  bool EscapesFormulas() const override { return true; }

  // The byte-order mark of the character set, unless the file is being appended to.
  void WriteFileBegin() override;
  void WriteDimensions(int intRowCount, int intColCount) override;
  void WriteColWidth(int intCurColumn, int intColWidth) override;
  // Inside a detail level the master record's line ends before the detail block.
  void WriteDataBegin() override;
  void WriteRowStart() override;
  void WriteRowEnd() override;
  // The footer lines, then $1A with AddCtrlZ.
  void WriteFooter() override;
  // Converts and (Fixed) pads AString, then writes it with its indentation, qualifier and
  // separator; AString comes back converted and padded, the rest is written around it.
  void WriteData(TField* Field, TCellType& CellType, int ARow, int ACol, std::string& AString,
                 TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) override;

  // Dates and times by the component's DataFormats (date, time, or date and time when the
  // value has a time part); binary fields in base64 with beEncode64; everything else, masked
  // values and Nulls as the base does.
  std::string GetFieldStr(TField* Field, TDVLColumn* Column) override;

  // Copies TextQualifying, TextEscaping, AddCtrlZ and BLOBEncoding from another text
  // writer, after the base settings.
  void Assign(const TPersistent& source) override;

  // Writes a bulk-loader control file describing the text file to AFileName (created or
  // replaced, its folder created when missing), in the ANSI code page.
  void GenerateOraControlFile(const std::string& AFileName);
  // The text of that control file.
  std::string OraControlFileText();

 protected:
  std::vector<int> FColWidths;  // by output column, rebuilt for each file

 private:
  // The separator, qualifier and record separator in the bytes the cells are written in,
  // fixed at the start of each file.
  void PrepareDelimiters();
  // FBreakBytes, FEscapeBytes and FEscapeSeparator from FBytes and FSep.
  void PrepareByteSearches();
  bool WantsQualifier(TField* Field, TCellType CellType, int ACol, const std::string& AString);
  // Whether the text holds a byte that would end the record (CR, LF) or the field (the separator).
  bool BreaksRecord(std::string_view text) const;
  void PadToWidth(std::string& AString, int Width, TAlignment al) const;
  // Each line break as one blank; true when there was one.
  bool BlankLineBreaks(std::string& AString) const;
  // The text with doubled Quote characters between two of them, appended to FCell.
  void AppendQuoted(std::string_view text, std::string_view Quote);
  void AppendEscaped(std::string_view text);

  TDVLTextQualifying FTextQualifying;
  TDVLTextEscaping FTextEscaping = escNone;
  bool FAddCtrlZ = false;
  TDVLBLOBEncoding FBLOBEncoding = beEncode64;
  std::string FSep;     // empty: no separator
  std::string FQual;    // empty: no qualifier
  std::string FRecSep;
  std::string FBlank;   // one blank in the cells' bytes
  // The characters that quoting and escaping look for and write, each one byte in the cells'
  // bytes (cells are UTF-8 or, for the byte-wise character sets, already converted).
  struct TSpecialBytes {
    char CR = '\r', LF = '\n', Tab = '\t', Backslash = '\\', Quote = '"', Blank = ' ';
    char LetterT = 't', LetterR = 'r', LetterN = 'n', LetterNull = 'N';
  };
  TSpecialBytes FBytes;
  // Looks for any of N bytes in a text eight bytes at a time: most values hold none of them,
  // and a byte-by-byte loop over every value costs more than the rest of writing it.
  template <std::size_t N>
  struct TByteSearch {
    static constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
    std::uint64_t Masks[N] = {};
    void Set(const std::array<char, N>& bytes);
    bool In(std::string_view text) const;
  };
  TByteSearch<3> FBreakBytes;   // CR, LF and a one-byte separator
  TByteSearch<5> FEscapeBytes;  // what escBackslash escapes
  bool FEscapeSeparator = false;
  bool FPadBytes = false;  // widths count bytes (byte-wise character sets and UTF-8)
  // The cell being assembled, kept from cell to cell. A plain byte array: a cell is a handful
  // of short appends, which as inlined copies cost a fraction of string appends.
  struct TCellBytes {
    std::vector<char> Bytes;
    std::size_t Length = 0;
    void Clear() { Length = 0; }
    void Append(std::string_view s) {
      if (s.empty()) return;
      if (Length + s.size() > Bytes.size()) Bytes.resize(std::max(Bytes.size() * 2, Length + s.size() + 64));
      std::memcpy(Bytes.data() + Length, s.data(), s.size());
      Length += s.size();
    }
    void Append(char c) {
      if (Length + 1 > Bytes.size()) Bytes.resize(std::max(Bytes.size() * 2, Length + 65));
      Bytes[Length++] = c;
    }
    std::string_view View() const { return {Bytes.data(), Length}; }
    // Room for n more bytes; the pointer to the first of them.
    char* Room(std::size_t n) {
      if (Length + n > Bytes.size()) Bytes.resize(std::max(Bytes.size() * 2, Length + n + 64));
      return Bytes.data() + Length;
    }
  };
  TCellBytes FCell;
  int FCellsInLine = 0;  // cells written since the line began
  // What a field's type says for qualifying, found once per field and output column of a
  // file instead of for every cell: a few slots by column number, each checked against its
  // field and the field's type.
  enum TFieldClass : std::uint8_t { fcText, fcNumber, fcOther };
  struct TFieldClassSlot {
    const TField* Field = nullptr;
    TFieldType Type = ftUnknown;
    TFieldClass Class = fcOther;
  };
  static constexpr std::size_t kFieldClassSlots = 64;
  TFieldClassSlot FFieldClasses[kFieldClassSlots];
  TFieldClass FieldClass(const TField* Field, int ACol) {
    const TFieldClassSlot& slot = FFieldClasses[static_cast<unsigned>(ACol) % kFieldClassSlots];
    if (slot.Field == Field && slot.Type == Field->DataType()) return slot.Class;
    return ClassifyField(Field, ACol);
  }
  TFieldClass ClassifyField(const TField* Field, int ACol);
};

}  // namespace dvl
