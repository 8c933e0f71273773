#include "writers/Dvl2txt.h"

#include <memory>
#include <utility>

#include "core/Dvldatalevel.h"
#include "core/Dvlmime.h"
#include "core/Dvlutils.h"
#include "platform/Codepage.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/OutputFiles.h"
#include "platform/Streams.h"
#include "platform/Text.h"

namespace dvl {

TDVLTextQualifying defTextQualifying = tqStringOnly;

namespace {

// A separator or qualifier that is empty or a single #0 counts as absent.
bool IsAbsent(const std::string& s) { return s.empty() || (s.size() == 1 && s[0] == '\0'); }

// The types of the numeric field classes (TNumericField and its descendants), decided by the
// type so that the check costs no cast per cell.
bool IsNumericFieldType(TFieldType type) {
  switch (type) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftShortint: case ftByte:
    case ftLongWord: case ftLargeint: case ftFloat: case ftSingle: case ftExtended: case ftCurrency:
    case ftBCD: case ftFMTBcd:
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---------------------------------------------------------------------------- byte search

template <std::size_t N>
void TDravolinToText::TByteSearch<N>::Set(const std::array<char, N>& bytes) {
  for (std::size_t i = 0; i < N; ++i) Masks[i] = kOnes * static_cast<unsigned char>(bytes[i]);
}

template <std::size_t N>
bool TDravolinToText::TByteSearch<N>::In(std::string_view text) const {
  // A word holds one of the bytes when the word XOR the byte's mask has a zero byte:
  // (x - 01...01) & ~x & 80...80 is non-zero exactly then. All N tests are written out, so
  // that they run side by side without a loop.
  const auto holds = [this](std::uint64_t v) {
    const auto found = [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (... | (((v ^ Masks[I]) - kOnes) & ~(v ^ Masks[I])));
    };
    return (found(std::make_index_sequence<N>()) & kHighs) != 0;
  };
  const auto load = [](const char* at, auto word) {
    std::memcpy(&word, at, sizeof word);
    return static_cast<std::uint64_t>(word);
  };
  const char* p = text.data();
  const std::size_t n = text.size();
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 <= n; i += 8)
      if (holds(load(p + i, std::uint64_t{}))) return true;
    return n % 8 != 0 && holds(load(p + n - 8, std::uint64_t{}));  // the last bytes, in a word that overlaps
  }
  // A short text in one word of bytes it holds (some twice), so nothing is added that it lacks.
  if (n >= 4) return holds(load(p, std::uint32_t{}) | load(p + n - 4, std::uint32_t{}) << 32);
  if (n == 0) return false;
  const auto byte = [p](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])); };
  return holds(byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16 | ((kOnes * byte(0)) & ~std::uint64_t{0xFFFFFF}));
}

TDravolinToText::TDravolinToText(TComponent* AOwner)
    : TDravolinToCellBufferedFile(AOwner), FTextQualifying(defTextQualifying) {
  SetOptions(Options() - TDVOptions{soBlankRowAfterCaptions});
  SetTableType(teText);
  PrepareByteSearches();
}

std::string TDravolinToText::Extension() { return Fixed() ? ".TXT" : ".CSV"; }
int TDravolinToText::MappingVersion() { return Fixed() ? 1 : 2; }
bool TDravolinToText::MergeIsSupported() { return true; }

// ---------------------------------------------------------------------------- file and rows

void TDravolinToText::PrepareDelimiters() {
  const auto encode = [this](const std::string& s) {
    std::string bytes = s;
    ConvertForCharacterSet(bytes);
    return bytes;
  };
  FSep = IsAbsent(Separator()) ? std::string() : encode(Separator());
  FQual = IsAbsent(TextQualifier()) ? std::string() : encode(TextQualifier());
  FRecSep = encode(RecordSeparator());
  FBlank = encode(" ");
  // Each of these is one byte in every character set that converts cells here.
  const auto byte = [&](char c) {
    const std::string bytes = encode(std::string(1, c));
    return bytes.size() == 1 ? bytes[0] : c;
  };
  FBytes = {byte('\r'), byte('\n'), byte('\t'), byte('\\'), byte('"'), byte(' '),
            byte('t'),   byte('r'),   byte('n'),   byte('N')};
  PrepareByteSearches();
  // UTF-8 and the byte-wise sets are counted in bytes, the others in characters.
  FPadBytes = CharacterSet() == csUTF8 || CharacterSet() == csASCII_MSDOS || CharacterSet() == csEBCDIC;
  for (TFieldClassSlot& slot : FFieldClasses) slot = TFieldClassSlot();
}

void TDravolinToText::PrepareByteSearches() {
  // A separator of more than one byte is looked for apart (BreaksRecord); CR stands in for it.
  const char separator = FSep.size() == 1 ? FSep[0] : FBytes.CR;
  FBreakBytes.Set({FBytes.CR, FBytes.LF, separator});
  // A separator other than the tab is escaped too, so that every separator in the line is one.
  FEscapeSeparator = FSep.size() == 1 && FSep[0] != FBytes.Tab;
  FEscapeBytes.Set({FBytes.Backslash, FBytes.Tab, FBytes.CR, FBytes.LF, FEscapeSeparator ? FSep[0] : FBytes.Tab});
}

void TDravolinToText::WriteFileBegin() {
  TDravolinToCellBufferedFile::WriteFileBegin();
  PrepareDelimiters();
  if (!FIsMergedFile) WriteByteOrderMark();
}

void TDravolinToText::WriteDimensions(int intRowCount, int intColCount) {
  TDravolinToCellBufferedFile::WriteDimensions(intRowCount, intColCount);
  FColWidths.assign(static_cast<std::size_t>(std::max(intColCount, 0)), 0);
}

void TDravolinToText::WriteColWidth(int intCurColumn, int intColWidth) {
  TDravolinToCellBufferedFile::WriteColWidth(intCurColumn, intColWidth);
  if (intCurColumn < 0) return;
  if (static_cast<std::size_t>(intCurColumn) >= FColWidths.size()) FColWidths.resize(intCurColumn + 1, 0);
  FColWidths[intCurColumn] = intColWidth;
}

void TDravolinToText::WriteDataBegin() {
  TDravolinToCellBufferedFile::WriteDataBegin();
  if (Statistic().CurrentDetailLevel != nullptr) WriteString(FRecSep);
}

void TDravolinToText::WriteRowStart() {
  TDravolinToCellBufferedFile::WriteRowStart();
  FCellsInLine = 0;
}

void TDravolinToText::WriteRowEnd() {
  FCellsInLine = 0;
  WriteString(FRecSep);
  TDravolinToCellBufferedFile::WriteRowEnd();
}

void TDravolinToText::WriteFooter() {
  TDravolinToCellBufferedFile::WriteFooter();
  if (FAddCtrlZ) WriteString("\x1A");
}

// ---------------------------------------------------------------------------- cells

void TDravolinToText::PadToWidth(std::string& AString, int Width, TAlignment al) const {
  const long long length =
      static_cast<long long>(FPadBytes ? AString.size() : Utf8Length(AString));
  const auto blanks = [this](long long n) {
    std::string out;
    out.reserve(static_cast<std::size_t>(n) * FBlank.size());
    for (long long i = 0; i < n; ++i) out += FBlank;
    return out;
  };
  if (al == taCenter) {
    // As PadCSpace: the same number of blanks each side, at least one.
    const long long n = std::max<long long>(1, (Width - length) / 2);
    const std::string side = blanks(n);
    AString.insert(0, side);
    AString += side;
    return;
  }
  if (length >= Width) return;
  const std::string fill = blanks(Width - length);
  if (al == taRightJustify)
    AString.insert(0, fill);
  else
    AString += fill;
}

bool TDravolinToText::BreaksRecord(std::string_view text) const {
  if (FBreakBytes.In(text)) return true;
  return FSep.size() > 1 && text.find(FSep) != std::string_view::npos;
}

TDravolinToText::TFieldClass TDravolinToText::ClassifyField(const TField* Field, int ACol) {
  TFieldClassSlot& slot = FFieldClasses[static_cast<unsigned>(ACol) % kFieldClassSlots];
  slot.Field = Field;
  slot.Type = Field->DataType();
  // Binary fields are written as text (base64) like the BLOBs that count as strings.
  slot.Class = IsStringField(Field) || IsBinaryField(Field) ? fcText
               : IsNumericFieldType(Field->DataType())      ? fcNumber
                                                            : fcOther;
  return slot.Class;
}

bool TDravolinToText::WantsQualifier(TField* Field, TCellType CellType, int ACol, const std::string& AString) {
  if (FTextQualifying == tqAny) return true;
  if (FTextQualifying == tqAsNeeded) {
    if (AString.empty() || BreaksRecord(AString)) return true;
    if (AString.front() == FBytes.Blank || AString.back() == FBytes.Blank) return true;
    return (FQual.size() == 1 ? AString.find(FQual[0]) : AString.find(FQual)) != std::string::npos;
  }
  if (Field == nullptr) return CellType == ctString;
  const TFieldClass fieldClass = FieldClass(Field, ACol);
  if (FTextQualifying == tqStringOnly && fieldClass == fcText) return true;
  if (fieldClass != fcNumber) return FTextQualifying == tqNoNumber;
  if (FSep.empty()) return false;
  return (FSep.size() == 1 ? AString.find(FSep[0]) : AString.find(FSep)) != std::string::npos;
}

bool TDravolinToText::BlankLineBreaks(std::string& AString) const {
  std::size_t out = 0;
  bool found = false;
  for (std::size_t i = 0; i < AString.size(); ++i) {
    const char c = AString[i];
    if (c != FBytes.CR && c != FBytes.LF) {
      AString[out++] = c;
      continue;
    }
    found = true;
    if (c == FBytes.CR && i + 1 < AString.size() && AString[i + 1] == FBytes.LF) ++i;  // CR LF is one break
    AString[out++] = FBytes.Blank;
  }
  AString.resize(out);
  return found;
}

void TDravolinToText::AppendQuoted(std::string_view text, std::string_view Quote) {
  if (Quote.size() == 1) {
    // The usual one-byte qualifier ('"'): room for the worst case (every byte doubled) is made
    // once, and the runs between qualifiers are copied into it.
    const char q = Quote[0];
    char* const start = FCell.Room(2 * text.size() + 2);
    char* out = start;
    *out++ = q;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
      const auto* at = static_cast<const char*>(std::memchr(p, q, static_cast<std::size_t>(end - p)));
      const char* const stop = at != nullptr ? at + 1 : end;
      std::memcpy(out, p, static_cast<std::size_t>(stop - p));
      out += stop - p;
      if (at != nullptr) *out++ = q;
      p = stop;
    }
    *out++ = q;
    FCell.Length += static_cast<std::size_t>(out - start);
    return;
  }
  const auto next = [&](std::size_t from) { return text.find(Quote, from); };
  FCell.Append(Quote);
  std::size_t from = 0;
  for (std::size_t at; (at = next(from)) != std::string_view::npos; from = at + Quote.size()) {
    FCell.Append(text.substr(from, at + Quote.size() - from));
    FCell.Append(Quote);
  }
  FCell.Append(text.substr(from));
  FCell.Append(Quote);
}

void TDravolinToText::AppendEscaped(std::string_view text) {
  if (!FEscapeBytes.In(text)) {
    FCell.Append(text);  // the usual value: nothing to escape
    return;
  }
  const bool escapeSeparator = FEscapeSeparator;
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    char letter;
    if (c == FBytes.Backslash || (escapeSeparator && c == FSep[0])) letter = c;
    else if (c == FBytes.Tab) letter = FBytes.LetterT;
    else if (c == FBytes.CR) letter = FBytes.LetterR;
    else if (c == FBytes.LF) letter = FBytes.LetterN;
    else continue;
    FCell.Append(text.substr(from, i - from));
    const char escape[2] = {FBytes.Backslash, letter};
    FCell.Append(std::string_view(escape, 2));
    from = i + 1;
  }
  FCell.Append(text.substr(from));
}

void TDravolinToText::WriteData(TField* Field, TCellType& CellType, int ARow, int ACol, std::string& AString,
                                TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) {
  // Bytes written as text (a binary field with beNone, bytes that a text field holds) must be
  // valid UTF-8 before they are converted or measured; the repair is counted.
  const bool bytesAsText = Field != nullptr && Field->Data().Kind == TFieldValue::vkBytes &&
                           !(FBLOBEncoding == beEncode64 && IsBinaryField(Field)) && !IsValidUtf8(AString);
  if (bytesAsText) AString = RepairUtf8(AString);
  TDravolinToCellBufferedFile::WriteData(Field, CellType, ARow, ACol, AString, al, alv, Font, Color);
  if (bytesAsText) Statistic().ReportChange(chRepairedUTF8);
  const TDVLDataLevel* level = Statistic().CurrentDetailLevel;
  // A missing value (a Null, a blank cell) is never qualified: only an empty text becomes "".
  const bool missing = AString.empty() && (CellType == ctBlank || (Field != nullptr && Field->IsNull()));

  if (Fixed() && IsDataArea && BlankLineBreaks(AString)) {
    // A line break would end the line: it becomes a blank, and the value counts as changed.
    Statistic().ReportChange(chControlCharacter, "line break");
  }
  // Decided on the text itself: the blanks of the padding below need no qualifier.
  const bool qualify = !FQual.empty() && !missing && WantsQualifier(Field, CellType, ACol, AString);
  if (Fixed()) {
    int width = 0;
    if (level != nullptr) {
      if (ACol >= 0 && ACol < level->Columns().Count()) width = level->Columns()[ACol].Width();
    } else if (ACol >= 0 && static_cast<std::size_t>(ACol) < FColWidths.size()) {
      width = FColWidths[ACol];
    }
    PadToWidth(AString, width, al);
  }

  // The cell is assembled in FCell, whose capacity is kept from cell to cell: the separator,
  // indentation, the (qualified or escaped) text. AString comes back padded; the rest is
  // written around it. The separator stands between the cells of one line (never after the
  // last), in every layout: the reversed and tabular layouts put other numbers than the
  // column's into ACol. The empty row after the titles carries no font; it stays an empty line.
  FCell.Clear();
  const bool blankTitleRow = Font == nullptr && Statistic().CurrentSection == esTitle && AddTitle() &&
                             Options().Contains(soBlankRowAfterCaptions);
  if (FCellsInLine++ > 0 && !FSep.empty() && IsDataArea && !blankTitleRow) {
    if (FSep.size() == 1) FCell.Append(FSep[0]);  // the usual one-byte separator, without a copy call
    else FCell.Append(FSep);
  }
  if (level != nullptr)
    for (int i = 0, n = level->ShiftCount() * 2; i < n; ++i) FCell.Append(FBlank);

  if (!Fixed() && IsDataArea && FTextEscaping == escBackslash) {
    if (Field != nullptr && Field->IsNull() && AString.empty()) {
      const char null[2] = {FBytes.Backslash, FBytes.LetterNull};
      FCell.Append(std::string_view(null, 2));
    } else {
      AppendEscaped(AString);
    }
  } else if (qualify) {
    AppendQuoted(AString, FQual);
  } else if (FQual.empty() && !Fixed() && IsDataArea && !AString.empty() &&
             (BreaksRecord(AString) || AString.front() == FBytes.Quote)) {
    // Without a qualifier of its own the value is quoted as CSV readers read it.
    AppendQuoted(AString, std::string_view(&FBytes.Quote, 1));
  } else {
    FCell.Append(AString);
  }

  WriteString(FCell.View());
}

std::string TDravolinToText::GetFieldStr(TField* Field, TDVLColumn* Column) {
  if (Field == nullptr || Options().Contains(soFieldMask) || Field->IsNull())
    return TDravolinToCellBufferedFile::GetFieldStr(Field, Column);
  std::string text;
  if (DateFieldText(Field, text)) return text;
  // Bytes are no text: raw they would break the file's encoding and its NUL-free lines.
  if (FBLOBEncoding == beEncode64 && IsBinaryField(Field)) return Encode64(Field->AsString());
  return TDravolinToCellBufferedFile::GetFieldStr(Field, Column);
}

// ---------------------------------------------------------------------------- loader control file

std::string TDravolinToText::OraControlFileText() {
  std::string text = "LOAD DATA\r\nINFILE *\r\nINTO TABLE " + TableName() + "\r\n";
  if (AddTitle()) text += Options().Contains(soBlankRowAfterCaptions) ? "SKIP 2\r\n" : "SKIP 1\r\n";

  std::vector<const TDVLColumn*> exported;
  for (int i = 0; i < Columns().Count(); ++i)
    if (IsExportedColumn(Columns()[i])) exported.push_back(&Columns()[i]);

  if (!Fixed()) {
    text += "FIELDS TERMINATED BY \"" + Separator() + "\" OPTIONALLY ENCLOSED BY '" + TextQualifier() + "'\r\n(";
    for (std::size_t i = 0; i < exported.size(); ++i) {
      if (i > 0) text += ", ";
      text += exported[i]->FieldName();
    }
    return text + ")\r\n";
  }

  // Positions are the columns' places in the fixed-width line (1-based, inclusive), with the
  // separator between columns when one is set.
  const int separatorLength = IsAbsent(Separator()) ? 0 : static_cast<int>(Utf8Length(Separator()));
  int start = 1;
  text += "(";
  for (std::size_t i = 0; i < exported.size(); ++i) {
    const TDVLColumn& column = *exported[i];
    const int width = column.Width();
    const int end = start + std::max(width, 1) - 1;
    TField* field = SourceDataEngine != nullptr
                        ? SourceDataEngine->FindFieldByColumn(const_cast<TDVLColumn*>(&column))
                        : nullptr;
    std::string type;
    if (field != nullptr && IsNumericFieldType(field->DataType()))
      type = "NUMERIC";
    else if (field != nullptr && dynamic_cast<const TDateTimeField*>(field) != nullptr)
      type = "DATE";
    else
      type = "CHAR(" + IntToStr(width) + ")";
    if (i > 0) text += ", ";
    text += column.FieldName() + " POSITION (" + AddZeros(IntToStr(start), 2, true) + ":" +
            AddZeros(IntToStr(end), 2, true) + ") " + type;
    start = end + 1 + separatorLength;
  }
  return text + "\r\n)\r\n";
}

void TDravolinToText::GenerateOraControlFile(const std::string& AFileName) {
  const std::string text = OraControlFileText();
  CreateDirIfNotExists(AFileName);
  WriteWholeFile(AFileName, Utf8ToAnsi(text));
}

void TDravolinToText::Assign(const TPersistent& source) {
  TDravolinToCellBufferedFile::Assign(source);
  const auto* src = dynamic_cast<const TDravolinToText*>(&source);
  if (src == nullptr || src == this) return;
  FTextQualifying = src->FTextQualifying;
  FTextEscaping = src->FTextEscaping;
  FAddCtrlZ = src->FAddCtrlZ;
  FBLOBEncoding = src->FBLOBEncoding;
}

DVL_PUBLISHED(TDravolinToText) {
  using C = TDravolinToText;
  p.Enum("TextQualifying", &C::TextQualifying, &C::SetTextQualifying);  // no default: always stored
  p.Enum("TextEscaping", &C::TextEscaping, &C::SetTextEscaping, escNone);
  p.Bool("AddCtrlZ", &C::AddCtrlZ, &C::SetAddCtrlZ, false);
  p.Enum("BLOBEncoding", &C::BLOBEncoding, &C::SetBLOBEncoding, beEncode64);
  p.Str("TextQualifier", &C::TextQualifier, &C::SetTextQualifier);
  p.Str("Separator", &C::Separator, &C::SetSeparator, "\t");
  p.Str("RecordSeparator", &C::RecordSeparator, &C::SetRecordSeparator, "\r\n");
  p.Bool("Fixed", &C::Fixed, &C::SetFixed, false);
  p.Enum("ActionAfterExport", &C::ActionAfterExport, &C::SetActionAfterExport, aeNone);
  p.Bool("AddTitle", &C::AddTitle, &C::SetAddTitle, false);
  p.Enum("CharacterSet", &C::CharacterSet, &C::SetCharacterSet, csUnicode);
  p.Strings("Header", [](C& c) -> TStrings& { return c.Header(); });
  p.Strings("Footer", [](C& c) -> TStrings& { return c.Footer(); });
}

}  // namespace dvl
