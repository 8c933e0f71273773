/*
 * Writes the run as a BIFF spreadsheet. WriteData turns each cell into a record that refers to
 * fonts, formats and long strings by index, while those tables grow in memory. Because a reader
 * needs the tables before the cells, TDravolinToXLS sends widths and cells to a temporary spool
 * and, in WriteFileEnd, writes the finished tables first and copies the spool after them. Records
 * are built in FRecord and leave through FlushRecord and the virtual WriteBuffer, which decides
 * where they go. InternalBeforeProcess must have created the tables before cells arrive, and table
 * order must not change once an index has been given out.
 */
#include "writers/Dvl2xls.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/Dvldatalevel.h"
#include "core/Dvlmime.h"
#include "core/Dvlutils.h"
#include "platform/Codepage.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/FormatSettings.h"
#include "platform/Text.h"

namespace dvl {

namespace {

// A FormatDateTime pattern ("YYYY-MM-DD", "HH:NN:SS", "D/M/Y AMPM") as a number format code:
// "/" and ":" become the run's separators, minutes are "mm", literals are quoted.
std::string ExcelDateCode(std::string_view Pattern) {
  const TFormatSettings& fs = FormatSettings();
  std::string out;
  // Spaces and common separators stand for themselves in a number format; other characters get a
  // backslash, so that a "T" in the pattern becomes "\T" and is shown as a letter.
  auto literal = [&out](char c) {
    if (c == ' ' || c == '-' || c == '/' || c == ':' || c == '.' || c == ',') {
      out.push_back(c);
    } else {
      out.push_back('\\');
      out.push_back(c);
    }
  };
  for (std::size_t i = 0; i < Pattern.size(); ++i) {
    const char c = Pattern[i];
    const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (c == '"' || c == '\'') {
      // An opening quote without a partner takes the rest of the pattern as literal text and ends
      // the loop. Otherwise i moves to the closing quote and the loop's own step passes it.
      const std::size_t end = Pattern.find(c, i + 1);
      const std::string_view text = Pattern.substr(i + 1, end == std::string_view::npos ? end : end - i - 1);
      out += '"';
      out.append(text);
      out += '"';
      if (end == std::string_view::npos) break;
      i = end;
      continue;
    }
    // Both AM/PM spellings are tested before the single letters; otherwise the "A" would become an
    // escaped literal and the "M" a month.
    if (Pattern.substr(i).size() >= 4 && SameText(Pattern.substr(i, 4), "AMPM")) {
      out += "AM/PM";
      i += 3;
      continue;
    }
    if (Pattern.substr(i).size() >= 5 && SameText(Pattern.substr(i, 5), "AM/PM")) {
      out += "AM/PM";
      i += 4;
      continue;
    }
    switch (u) {
      // A whole run of "Y" is taken at once: one or two give "yy", three or more give "yyyy". The
      // other letters are copied one by one, so their number is kept.
      case 'Y': {
        std::size_t n = 1;
        while (i + n < Pattern.size() && std::toupper(static_cast<unsigned char>(Pattern[i + n])) == 'Y') ++n;
        out += n > 2 ? "yyyy" : "yy";
        i += n - 1;
        break;
      }
      case 'M': out += 'm'; break;
      case 'D': out += 'd'; break;
      case 'H': out += 'h'; break;
      // Number formats use "m" for months and minutes alike and read it as minutes beside hours or
      // seconds: "HH:NN:SS" becomes "hh:mm:ss" when the separator is a colon.
      case 'N': out += 'm'; break;
      case 'S': out += 's'; break;
      case 'Z': out += '0'; break;
      // A separator of 0 means none, so nothing is written for it: "DD/MM" then gives "ddmm".
      case '/': if (fs.DateSeparator != 0) literal(fs.DateSeparator); break;
      case ':': if (fs.TimeSeparator != 0) literal(fs.TimeSeparator); break;
      default: literal(c); break;
    }
  }
  return out;
}

// The default palette: RGB (0xRRGGBB) and its index.
struct TPaletteEntry {
  std::uint32_t RGB;
  int Index;
};
constexpr std::array<TPaletteEntry, 40> XLSPalette{{
    {0x000000, 8},  {0x993300, 60}, {0x333300, 59}, {0x003300, 58}, {0x003366, 56}, {0x000080, 18},
    {0x333399, 62}, {0x333333, 63}, {0x800000, 16}, {0xFF6600, 53}, {0x808000, 19}, {0x008000, 17},
    {0x008080, 21}, {0x0000FF, 12}, {0x666699, 54}, {0x808080, 23}, {0xFF0000, 10}, {0xFF9900, 52},
    {0x99CC00, 50}, {0x339966, 57}, {0x33CCCC, 49}, {0x3366FF, 48}, {0x800080, 20}, {0x969696, 55},
    {0xFF00FF, 14}, {0xFFCC00, 51}, {0xFFFF00, 13}, {0x00FF00, 11}, {0x00FFFF, 15}, {0x00CCFF, 40},
    {0x993366, 61}, {0xC0C0C0, 22}, {0xFF99CC, 45}, {0xFFCC99, 47}, {0xFFFF99, 43}, {0xCCFFCC, 42},
    {0xCCFFFF, 41}, {0x99CCFF, 44}, {0xCC99FF, 46}, {0xFFFFFF, 9},
}};

std::uint8_t HorAlignCode(TAlignment Alignment) {
  switch (Alignment) {
    case taRightJustify: return xlhRight;
    case taCenter: return xlhCentre;
    default: return xlhLeft;
  }
}

std::uint8_t VertAlignCode(TDVLVerticalAlignment Alignment) {
  switch (Alignment) {
    case vaCenter: return xlvCentre;
    case vaBottom: return xlvBottom;
    case vaJustify: return xlvJustify;
    default: return xlvTop;
  }
}

// Black (also what a colour outside the palette maps to) and white mean no fill.
std::uint16_t FillIndex(TColor Color) {
  // Unstyled cells also end here without a fill, because CellAttributes passes clBlack for them.
  const int index = TDravolinToCustomXLS::GetXLSIndexByColor(Color);
  return index == 0 || index == 8 || index == 9 ? 0 : static_cast<std::uint16_t>(index);
}

// Tells AppendDateCell when it can take the value from the field instead of parsing the cell's
// text.
bool IsDateTimeField(const TField* Field) {
  const TFieldType t = Field->DataType();
  return t == ftDate || t == ftTime || t == ftDateTime || t == ftTimeStamp;
}

// Font indexes of XF records skip 4, which readers reserve.
std::uint16_t XFFontIndex(int TableIndex) {
  // Table entries 0 to 3 keep their number and entry 4 becomes font 5. The font records themselves
  // are written without a gap, so only references go through this shift.
  return static_cast<std::uint16_t>(TableIndex < 4 ? TableIndex : TableIndex + 1);
}

}  // namespace

// ============================================================================ TXLSPicture

int TXLSPicture::GetPictureSize() const {
  // A bitmap is stored without the 14 bytes of its BMP file header, so a Size of 1000 counts as
  // 986. WriteToStream leaves out the same bytes.
  if (Picture.Empty()) return 0;
  return Picture.Kind() == gkBitmap ? Size - 14 : Size;
}

// Write_MSO_BStoreContainer adds this number to a record type and GetPictureExt chooses the
// extension by it; 0 stands for no picture or a kind without a number here.
int TXLSPicture::GetPictureType() const {
  if (Picture.Empty()) return 0;
  switch (Picture.Kind()) {
    case gkBitmap: return 7;
    case gkMetafile: return static_cast<const TMetafile*>(Picture.Graphic())->Enhanced() ? 3 : 2;
    default: return 0;
  }
}

std::string TXLSPicture::GetPictureExt() const {
  switch (GetPictureType()) {
    case 7: return ".bmp";
    case 3: return ".emf";
    case 2: return ".wmf";
    default: return {};
  }
}

// The number of bytes written has to equal GetPictureSize, because the store records give the
// length before the data.
void TXLSPicture::WriteToStream(TStream& strm) const {
  if (Picture.Empty()) return;
  if (Picture.Kind() == gkBitmap) {
    const TBytes bmp = static_cast<const TBitmap*>(Picture.Graphic())->SaveToBmp();
    if (bmp.size() > 14) strm.WriteBuffer(bmp.data() + 14, static_cast<std::int64_t>(bmp.size() - 14));
    return;
  }
  Picture.Graphic()->SaveToStream(strm);
}

std::string TXLSPicture::GetAsString(bool ConvertToJpeg) const {
  if (ConvertToJpeg || Picture.Empty()) return {};
  TStringStream s;
  Picture.Graphic()->SaveToStream(s);
  return s.DataString();
}

// ============================================================================ TDVLXLSSST

TDVLXLSSST::TDVLXLSSST(TDravolinToCustomXLS* Engine)
    : FEngine(Engine), FBlocks(static_cast<std::size_t>(Engine != nullptr ? Engine->GetMaxBuffSize() : 8224)) {}

// Appends an entry even if the text is in the table already. The index is the count before the
// append, hence zero-based, and emplace leaves an existing key alone, so FindOrAddString keeps
// finding the first entry of a repeated text.
int TDVLXLSSST::AddString(const std::string& Value) {
  bool cut = false;
  std::string entry = XLSUnicodeString(Value, 2, &cut);
  if (cut && FEngine != nullptr) FEngine->Statistic().ReportChange(chCutToLimit, Value);
  FBlocks.Add(entry);
  const int index = Count();
  FEntries.push_back(std::move(entry));
  FIndex.emplace(Value, index);
  return index;
}

// The lookup key is the full text, not the encoded entry: two long texts that differ only beyond
// the cut get an entry each.
int TDVLXLSSST::FindOrAddString(const std::string& Value) {
  const auto it = FIndex.find(Value);
  return it != FIndex.end() ? it->second : AddString(Value);
}

void TDVLXLSSST::Clear() {
  FEntries.clear();
  FIndex.clear();
  // The blocks are rebuilt rather than emptied, so they take the record size the engine reports
  // now; 8224 serves where there is no engine.
  FBlocks = TXLSSSTBlocks(static_cast<std::size_t>(FEngine != nullptr ? FEngine->GetMaxBuffSize() : 8224));
  References = 0;
}

// ============================================================================ TDravolinToCustomXLS

TDravolinToCustomXLS::TDravolinToCustomXLS(TComponent* AOwner) : TDravolinToCellFile(AOwner) {
  FUserName = GetLoggedUserName();
  SetTableType(teXLS);
}

TDravolinToCustomXLS::~TDravolinToCustomXLS() = default;

// Discards the bytes at this level. Records reach a file only through a subclass that overrides
// this method, as TDravolinToXLS does.
void TDravolinToCustomXLS::WriteBuffer(const void*, std::int64_t) {}

void TDravolinToCustomXLS::BeginDetailBlockRows() {
  TDVLStatistic& statistic = Statistic();
  if (statistic.CurrentDataLevel > 0 && statistic.CurrentDetailLevel != nullptr) {
    // The row moves on for a detail level even when it has no caption to show.
    ++statistic.CurrentRow;
    const TDVLDataLevel& level = *statistic.CurrentDetailLevel;
    if (level.Options().Contains(dloShowCaption) && !level.Caption().empty()) {
      WriteRowStart();
      TCellType kind = ctString;
      // WriteData takes its arguments by non-const reference, so the caption and its attributes
      // need local variables. The caption goes into the first column without a field.
      std::string caption = level.Caption();
      TAlignment align = taLeftJustify;
      TDVLVerticalAlignment valign = vaTop;
      TColor color = clWhite;
      WriteData(nullptr, kind, statistic.CurrentRow, 0, caption, align, valign, nullptr, color);
      WriteRowEnd();
    }
  }
}

void TDravolinToCustomXLS::WriteStringValue(const std::string&, bool) {}

// The results are indexes into FormatTable, where 7, 14, 18 and 22 carry the run's own currency
// and date patterns. A change to either method must keep both in step.
std::uint16_t TDravolinToCustomXLS::GetDefaultNumFormat(TCellType CellType) {
  switch (CellType) {
    case ctInteger: return 1;    // "0": every digit of an integer
    case ctDateTime: return 22;  // date and time
    case ctDate: return 14;      // date
    case ctCurrency: return 7;   // currency
    case ctTime: return 18;      // time
    default: return 0;           // General: a float with all its digits
  }
}

int TDravolinToCustomXLS::GetMaxFontCount() { return 4; }

int TDravolinToCustomXLS::GetMaxRowCount() { return 65536; }

// This is the highest zero-based column index, not a count: WriteData accepts a column equal to it
// and adds 1 when reporting the limit.
int TDravolinToCustomXLS::GetMaxColCount() { return XLSMaxColumns - 1; }

// Returns the index of the string in the shared table, or -1 while no table exists. The mode
// trades file size against searching: look up every earlier string, look at the latest ones, or
// append without looking.
int TDravolinToCustomXLS::AddSSTValue(const std::string& S) {
  if (lstSST == nullptr) return -1;
  switch (FSSTOptimizationMode) {
    case somUniqueValues:
      return lstSST->FindOrAddString(S);
    case somOptimal: {
      // Runs of equal values: the last 20 strings.
      const std::string entry = XLSUnicodeString(S, 2);
      const auto& entries = lstSST->Entries();
      for (int i = lstSST->Count() - 1; i >= 0 && i >= lstSST->Count() - 20; --i)
        if (entries[static_cast<std::size_t>(i)] == entry) return i;
      return lstSST->AddString(S);
    }
    default:
      return lstSST->AddString(S);
  }
}

void TDravolinToCustomXLS::WriteRecordHeader(TStream*, std::int64_t, std::int64_t) {}

void TDravolinToCustomXLS::WriteFontStream() {}

void TDravolinToCustomXLS::WriteFont(const TFont& fn) {
  TXLSFontData font;
  // Heights are in twentieths of a point, so size 8 is stored as 160.
  font.HeightTwips = fn.Size() * 20;
  font.Bold = fn.Style().Contains(fsBold);
  font.Italic = fn.Style().Contains(fsItalic);
  font.Underline = fn.Style().Contains(fsUnderline);
  font.StrikeOut = fn.Style().Contains(fsStrikeOut);
  const int color = GetXLSIndexByColor(fn.Color());
  // Black, and with it any colour outside the palette, becomes the automatic font colour 0x7FFF.
  font.ColorIndex = color == 0 || color == 8 ? 0x7FFF : static_cast<std::uint16_t>(color);
  font.Charset = XLSIsBIFF8(FVersion) ? 0 : XLSFontCharset(AnsiCodePage());
  // BIFF8 stores names as Unicode; earlier versions hold bytes of the ANSI code page and need the
  // matching character set beside them.
  font.Name = XLSIsBIFF8(FVersion) ? fn.Name() : Utf8ToCodePage(fn.Name(), AnsiCodePage());
  AppendXLSFont(FRecord, FVersion, font);
  FlushRecord();
}

void TDravolinToCustomXLS::WriteFormat(int, const std::string&, bool) {}

// Turns a table entry into a record: the font index is shifted past the reserved number, a
// negative number format becomes 0 (General), and the colour is reduced to a fill index.
void TDravolinToCustomXLS::WriteXF(const TXLSFormat& fmt, int) {
  TXLSXFData xf;
  xf.FontIndex = XFFontIndex(fmt.FontIndex);
  xf.FormatIndex = static_cast<std::uint16_t>(std::max(fmt.NumFormat, 0));
  xf.HorAlign = HorAlignCode(fmt.Alignment);
  xf.VertAlign = VertAlignCode(fmt.VerticalAlignment);
  xf.WrapText = fmt.WrapText;
  xf.FillColorIndex = FillIndex(fmt.Color);
  AppendXLSXF(FRecord, FVersion, xf);
  FlushRecord();
}

std::string TDravolinToCustomXLS::Extension() { return ".XLS"; }

// Starts the tables afresh, so that no index from an earlier run survives. The string table asks
// for its record size here, which depends on FVersion, so the version has to be set before this.
// FListsCreated opens GetFontFromTable, GetXF and AddPicture.
void TDravolinToCustomXLS::InternalBeforeProcess() {
  TDravolinToCellFile::InternalBeforeProcess();
  lstFonts.clear();
  lstFormats.clear();
  lstObjects.clear();
  lstSST = std::make_unique<TDVLXLSSST>(this);
  FListsCreated = true;
}

// Frees whatever the run left in the tables, including after a run that ended before they were
// written, and closes them to further entries.
void TDravolinToCustomXLS::InternalAfterProcess() {
  lstFonts.clear();
  lstFormats.clear();
  lstObjects.clear();
  lstSST.reset();
  FTempFontStream.reset();
  FListsCreated = false;
  TDravolinToCellFile::InternalAfterProcess();
}

void TDravolinToCustomXLS::ApplyDefaultFont(TFont& AFont, bool ReadOwner) {
  TDravolinToCellFile::ApplyDefaultFont(AFont, ReadOwner);
  if (ReadOwner) {
    AFont.SetName("Arial");
    AFont.SetSize(8);
  }
}

// Made on first use. It gathers the finished string table and drawing group until WriteFontStream
// passes them on.
TMemoryStream& TDravolinToCustomXLS::TempFontStream() {
  if (FTempFontStream == nullptr) FTempFontStream = std::make_unique<TMemoryStream>();
  return *FTempFontStream;
}

void TDravolinToCustomXLS::FlushRecord() {
  // Does nothing on an empty buffer, so callers need not know whether a record was built.
  if (FRecord.empty()) return;
  WriteBuffer(FRecord.data(), static_cast<std::int64_t>(FRecord.size()));
  FRecord.clear();
}

// The record groups follow the order a reader resolves them in: fonts before the XF records that
// name them. WriteSST and WritePictures only fill TempFontStream, so WriteFontStream has to come
// after both and before the end record.
void TDravolinToCustomXLS::WriteFileEnd() {
  TDravolinToCellFile::WriteFileEnd();
  WriteFontFormats();
  WriteXF5s();
  WriteSST();
  WritePictures();
  WriteFontStream();
  AppendXLSEOF(FRecord);
  FlushRecord();
}

void TDravolinToCustomXLS::WriteRowStart() {
  TDravolinToCellFile::WriteRowStart();
  // With a limit of 65536 the last accepted CurrentRow is 65535. The exception ends the run
  // instead of dropping rows.
  if (Statistic().CurrentRow >= GetMaxRowCount())
    throw EDVLMaxRowCountException(Format(LanguageText(strSheetRowCountLimit), {GetMaxRowCount()}));
}

std::string TDravolinToCustomXLS::GetFieldStr(TField* Field, TDVLColumn* Column) {
  // Bytes are no text: as a label they would turn into "?".
  if (Field != nullptr && !Field->IsNull() && !Options().Contains(soFieldMask) && IsBinaryField(Field))
    return Encode64(Field->AsString());
  return TDravolinToCellFile::GetFieldStr(Field, Column);
}

void TDravolinToCustomXLS::ConvertForCharacterSet(std::string&) const {
  // The text of a cell is written in the file's own encoding, whatever CharacterSet says.
}

// ---------------------------------------------------------------------------- cells

TXLSCellAttributes TDravolinToCustomXLS::CellAttributes(TCellType Kind, TFont* Font, TColor Color,
                                                        TAlignment Alignment, TDVLVerticalAlignment VAlignment) {
  TXLSCellAttributes a;
  // The number format follows from the cell's kind alone; soColorsFonts decides whether font, fill
  // and vertical alignment count. Without it cells share one XF per kind and horizontal alignment,
  // which keeps the table short.
  const std::uint16_t numFormat = GetDefaultNumFormat(Kind);
  const bool styled = Options().Contains(soColorsFonts);
  if (XLSBiffLevel(FVersion) == 2) {
    // BIFF2 has neither fill colours nor vertical alignment; its cells repeat their format in
    // their attribute bytes for readers that go without XF records.
    const int font = styled ? GetFontFromTable(Font) : -1;
    const int xf = GetXF(styled ? Font : nullptr, clBlack, numFormat, Alignment, vaTop, false);
    // XF records 0 to 15 are the built-in ones and the table's entries follow them, so entry 2 is
    // XF 18. Without a table entry the cell uses XF 15, the default cell format, and a font that
    // is not in the table falls back to font 0.
    return XLSBiff2Attributes(static_cast<std::uint16_t>(xf < 0 ? 15 : BuiltInXFCount + xf), numFormat,
                              std::max(font, 0), HorAlignCode(Alignment));
  }
  const int xf = GetXF(styled ? Font : nullptr, styled ? Color : clBlack, numFormat, Alignment,
                       styled ? VAlignment : vaTop, false);
  a.XFIndex = static_cast<std::uint16_t>(xf < 0 ? 15 : BuiltInXFCount + xf);
  return a;
}

// Converts a text for versions before BIFF8 to the ANSI code page and reports what was cut or
// could not be mapped. HeaderFooterText uses it too.
std::string TDravolinToCustomXLS::CellText(const std::string& Text) {
  TXLSTextChanges changes;
  std::string bytes = XLSByteText(Text, AnsiCodePage(), changes);
  if (changes.Cut) Statistic().ReportChange(chCutToLimit, Text);
  if (changes.Unmappable) Statistic().ReportChange(chNotInCharacterSet, Text);
  return bytes;
}

void TDravolinToCustomXLS::AppendTextCell(int ARow, int ACol, const TXLSCellAttributes& A, const std::string& Text) {
  // Before BIFF8 there is no shared string table, so the text stays in the cell record within the
  // length limit of CellText.
  if (!XLSIsBIFF8(FVersion)) {
    AppendXLSLabel(FRecord, FVersion, ARow, ACol, A, CellText(Text));
    return;
  }
  // Up to 255 characters in the cell, longer texts in the shared string table.
  if (Utf8Length(Text) <= 255 || lstSST == nullptr) {
    // A longer text gets here only when there is no string table, and the label then cannot hold
    // all of it.
    if (Utf8Length(Text) > 255) Statistic().ReportChange(chCutToLimit, Text);
    AppendXLSLabel(FRecord, FVersion, ARow, ACol, A, Text);
    return;
  }
  // References counts the cells that point into the table, as distinct from the number of entries;
  // WriteSST passes on both.
  ++lstSST->References;
  AppendXLSLabelSST(FRecord, ARow, ACol, A, static_cast<std::uint32_t>(lstSST->AddString(Text)));
}

void TDravolinToCustomXLS::AppendNumberCell(int ARow, int ACol, const TXLSCellAttributes& A, double Value) {
  AppendXLSNumberCell(FRecord, FVersion, ARow, ACol, A, Value);
}

bool TDravolinToCustomXLS::AppendIntegerText(int ARow, int ACol, const TXLSCellAttributes& A, const std::string& Text) {
  std::int64_t value = 0;
  // Text that is no whole number, such as "1.5", is still tried as a floating-point value before
  // the cell falls back to text.
  if (!TryStrToInt64(Text, value)) return AppendNumberText(ARow, ACol, A, Text, false);
  // BIFF2 has an integer record for unsigned 16-bit values: 40000 fits it, while -1 and 70000 go
  // on to the number record.
  if (XLSBiffLevel(FVersion) == 2 && value >= 0 && value <= 0xFFFF) {
    AppendXLSInteger(FRecord, ARow, ACol, A, static_cast<std::uint16_t>(value));
    return true;
  }
  // Every integer up to 2^53, and beyond it those that a double holds.
  const auto number = static_cast<double>(value);
  // The bound has to be tested before the cast back, which is undefined for 2^63, the double
  // nearest to the largest int64. A value such as 9007199254740993 changes by one on the way and
  // is refused, so WriteData keeps its digits as text.
  if (number >= 9223372036854775808.0 || static_cast<std::int64_t>(number) != value) return false;
  AppendNumberCell(ARow, ACol, A, number);
  return true;
}

bool TDravolinToCustomXLS::AppendNumberText(int ARow, int ACol, const TXLSCellAttributes& A, const std::string& Text,
                                            bool IsCurrency) {
  double value = 0;
  // Cells can hold neither NaN nor an infinity, so these are refused like text that does not
  // parse.
  if (!TryStrToFloat(Text, value) || !std::isfinite(value)) return false;
  if (IsCurrency) {
    // An amount has four decimals: the double must stand for the same amount.
    Currency amount, stored;
    // The shortest text of the double is read back as an amount and compared. 12.34 survives this;
    // 922337203685477.5807 does not, because neighbouring doubles are 0.125 apart there.
    if (!TryStrToCurr(Text, amount) || !TryStrToCurr(FloatToStrShortest(value), stored) || amount != stored)
      return false;
  }
  AppendNumberCell(ARow, ACol, A, value);
  return true;
}

// A date or time field supplies its value directly, so a display format cannot spoil it. Other
// sources are parsed from the text according to the cell's kind, and text that does not parse
// makes the result false.
bool TDravolinToCustomXLS::AppendDateCell(TField* Field, TCellType Kind, int ARow, int ACol,
                                          const TXLSCellAttributes& A, const std::string& Text) {
  TDateTime value = 0;
  if (Field != nullptr && IsDateTimeField(Field)) {
    value = Field->AsDateTime();
  } else if (!(Kind == ctTime ? TryStrToTime(Text, value)
               : Kind == ctDate ? TryStrToDate(Text, value)
                                : TryStrToDateTime(Text, value))) {
    return false;
  }
  // A time cell keeps just the fraction of the day: 45000.75 becomes 0.75, which is 18:00.
  if (Kind == ctTime) value -= std::trunc(value);
  // In BIFF2 a value without a time part goes into the shorter integer record: 36526 does, 36526.5
  // does not.
  if (XLSBiffLevel(FVersion) == 2 && value == std::trunc(value) && value >= 0 && value <= 0xFFFF) {
    AppendXLSInteger(FRecord, ARow, ACol, A, static_cast<std::uint16_t>(value));
  } else {
    AppendNumberCell(ARow, ACol, A, value);
  }
  return true;
}

bool TDravolinToCustomXLS::AppendBooleanCell(TField* Field, int ARow, int ACol, const TXLSCellAttributes& A,
                                             const std::string& Text) {
  bool value;
  // A Boolean field decides by its value. Otherwise the run's own text is compared exactly and
  // "True" or "1" serve as fallbacks; the true side is tested first, so a BooleanTrue of "0" makes
  // "0" true.
  if (Field != nullptr && Field->DataType() == ftBoolean) {
    value = Field->AsBoolean();
  } else if (Text == DataFormats().BooleanTrue || SameText(Text, "True") || Text == "1") {
    value = true;
  } else if (Text == DataFormats().BooleanFalse || SameText(Text, "False") || Text == "0") {
    value = false;
  } else {
    return false;
  }
  AppendXLSBoolean(FRecord, FVersion, ARow, ACol, A, value);
  return true;
}

void TDravolinToCustomXLS::WriteData(TField* Field, TCellType& CellType, int ARow, int ACol, std::string& AString,
                                     TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) {
  if (ACol > GetMaxColCount()) {
    // The base method, which sees every other cell, is not called for this one, so the current
    // column is set here before the report.
    Statistic().CurrentCol = ACol;
    if (OutputStream != nullptr)
      Statistic().ReportChange(chCutToLimit, "column " + IntToStr(ACol + 1) + " of " + IntToStr(GetMaxColCount() + 1));
    return;
  }
  TDravolinToCellFile::WriteData(Field, CellType, ARow, ACol, AString, al, alv, Font, Color);
  // Versions from exvExcel12 on get no BIFF record from this method, nor does a run without an
  // output stream.
  if (FVersion >= exvExcel12 || OutputStream == nullptr) return;
  // A cell taken as a picture is finished here and gets no cell record. When AddPicture returns
  // false, the same cell goes on as ordinary data.
  if (AddPicture(Field, CellType, ARow, ACol, AString)) return;

  TCellType kind = CellType;
  if (Options().Contains(soFieldMask) && kind != ctBlank) kind = ctString;
  // NULL and empty text are no value: a blank cell at most.
  if (kind == ctBlank || AString.empty() || (Field != nullptr && Field->IsNull())) {
    if (Options().Contains(soExportBlankValues)) {
      // Blank cells take the attributes of a string, hence the General format, whatever kind the
      // column has. They keep the font, fill and alignment of the cell.
      AppendXLSBlank(FRecord, FVersion, ARow, ACol, CellAttributes(ctString, Font, Color, al, alv));
      NoteCell(ARow, ACol);
      FlushRecord();
    }
    return;
  }
  const TXLSCellAttributes attributes = CellAttributes(kind, Font, Color, al, alv);
  bool written = true;
  switch (kind) {
    case ctInteger:
      written = AppendIntegerText(ARow, ACol, attributes, AString);
      break;
    case ctDouble:
    case ctCurrency:
      written = AppendNumberText(ARow, ACol, attributes, AString, kind == ctCurrency);
      break;
    case ctDate:
    case ctDateTime:
    case ctTime:
      written = AppendDateCell(Field, kind, ARow, ACol, attributes, AString);
      break;
    case ctBoolean:
      written = AppendBooleanCell(Field, ARow, ACol, attributes, AString);
      break;
    default:
      AppendTextCell(ARow, ACol, attributes, AString);
      break;
  }
  // The helpers append nothing before they return false, so FRecord is still empty for the text
  // cell.
  if (!written) {
    // Its digits stay, as text.
    Statistic().ReportChange(chWrittenAsText, AString);
    // The attributes are made anew for ctString, so that the text does not carry the date or
    // number format of the kind that failed.
    AppendTextCell(ARow, ACol, CellAttributes(ctString, Font, Color, al, alv), AString);
  }
  NoteCell(ARow, ACol);
  FlushRecord();
}

// ---------------------------------------------------------------------------- tables

int TDravolinToCustomXLS::GetFontFromTable(const TFont* font) {
  if (font == nullptr || !FListsCreated) return -1;
  if (lstFonts.empty()) {
    auto first = std::make_unique<TFont>();
    // Entry 0 is the default font, because callers turn -1 into 0. Adding another font first would
    // change the look of every cell without a font of its own.
    ApplyDefaultFont(*first, false);
    lstFonts.push_back(std::move(first));
  }
  for (std::size_t i = 0; i < lstFonts.size(); ++i) {
    const TFont& f = *lstFonts[i];
    if (f.Name() == font->Name() && f.Style() == font->Style() && f.Size() == font->Size() &&
        f.Color() == font->Color())
      return static_cast<int>(i);
  }
  // With a limit of 4 there is room for the default font and three others; a cell with a further
  // font is shown in the default one.
  if (static_cast<int>(lstFonts.size()) >= GetMaxFontCount()) return -1;
  auto copy = std::make_unique<TFont>();
  copy->Assign(*font);
  lstFonts.push_back(std::move(copy));
  return static_cast<int>(lstFonts.size()) - 1;
}

// Returns the zero-based place of the format in lstFormats, adding it if no equal one is there.
// Callers add BuiltInXFCount to get the XF number. A missing or refused font becomes entry 0.
int TDravolinToCustomXLS::GetXF(const TFont* font, TColor color, int NumFormat, TAlignment Alignment,
                                TDVLVerticalAlignment VerticalAlignment, bool WrapText) {
  if (!FListsCreated) return -1;
  TXLSFormat format;
  format.FontIndex = std::max(GetFontFromTable(font), 0);
  format.Color = color;
  format.NumFormat = NumFormat;
  format.Alignment = Alignment;
  format.VerticalAlignment = VerticalAlignment;
  format.WrapText = WrapText;
  for (std::size_t i = 0; i < lstFormats.size(); ++i)
    if (*lstFormats[i] == format) return static_cast<int>(i);
  lstFormats.push_back(std::make_unique<TXLSFormat>(format));
  return static_cast<int>(lstFormats.size()) - 1;
}

int TDravolinToCustomXLS::GetXLSIndexByColor(TColor Color) {
  // System colours are resolved first. The key is then put together as 0xRRGGBB to match the
  // table, and no nearest colour is sought: 0x993300 gives 60, while 0x993301 falls through to 8,
  // the index of black.
  const TColor rgb = ColorToRGB(Color);
  const std::uint32_t key = (static_cast<std::uint32_t>(GetRValue(rgb)) << 16) |
                            (static_cast<std::uint32_t>(GetGValue(rgb)) << 8) | GetBValue(rgb);
  for (const TPaletteEntry& e : XLSPalette)
    if (e.RGB == key) return e.Index;
  return 8;
}

bool TDravolinToCustomXLS::AddPicture(TField* Field, TCellType CellType, int ARow, int ACol, const std::string& AString) {
  // Pictures are drawing objects of BIFF8 sheets; earlier versions keep the picture's bytes as text.
  if (!PicturesSupported() || !FListsCreated) return false;
  const bool fromField = Field != nullptr && Field->IsBlob() && !Field->IsNull() && Field->DataType() == ftGraphic;
  if (!fromField && CellType != ctGraphic) return false;
  // Bytes that do not load as a picture are no error for the run: the exception becomes false and
  // the cell is written in the usual way.
  try {
    auto picture = std::make_unique<TXLSPicture>();
    const std::string bytes = fromField ? Field->AsString() : AString;
    picture->Picture.LoadFromBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (picture->Picture.Empty()) return false;
    picture->Size = static_cast<int>(bytes.size());
    if (picture->Picture.Kind() == gkBitmap) {
      // The data is written as a BMP (without its file header) whatever the source format.
      picture->Size = static_cast<int>(static_cast<const TBitmap*>(picture->Picture.Graphic())->SaveToBmp().size());
    }
    // The picture starts and ends in the one cell it came from.
    picture->FromCol = picture->ToCol = static_cast<std::uint16_t>(ACol);
    picture->FromRow = picture->ToRow = static_cast<std::uint16_t>(ARow);
    lstObjects.push_back(std::move(picture));
    return true;
  } catch (const Exception&) {
    return false;
  }
}

int TDravolinToCustomXLS::GetMaxBuffSize() const { return static_cast<int>(XLSMaxRecordBody(FVersion)); }

std::string TDravolinToCustomXLS::ApplyDataFormat(const std::string& Format, bool Localise) const {
  if (!Localise) return StringReplace(Format, ",", ".", {rfReplaceAll});
  const std::string decimal = TDVLDataFormats::GetDTSeparator(DataFormats().DecimalSeparator);
  const std::string thousand = TDVLDataFormats::GetDTSeparator(DataFormats().ThousandSeparator);
  std::string s = StringReplace(Format, ".", decimal, {rfReplaceAll});
  return StringReplace(s, ",", thousand, {rfReplaceAll});
}

// Turns the run's date, time or date-time pattern into a format code; FormatTable places the three
// at the indexes GetDefaultNumFormat gives to those kinds.
std::string TDravolinToCustomXLS::DateFormatCode(TCellType CellType) const {
  const TDVLDataFormats& f = DataFormats();
  switch (CellType) {
    case ctDate: return ExcelDateCode(f.GetDateFormat());
    case ctTime: return ExcelDateCode(f.GetTimeFormat());
    default: return ExcelDateCode(f.GetDateTimeFormat());
  }
}

std::vector<std::pair<int, std::string>> TDravolinToCustomXLS::FormatTable() const {
  // Format codes are stored in the notation of the file format ("." decimal point, ","
  // thousands); readers show them in their own locale.
  const TFormatSettings& fs = FormatSettings();
  // The quotes keep letters of the currency string from being read as format codes.
  const std::string currency = "\"" + fs.CurrencyString + "\"";
  std::string regionalCurrency;
  // The setting places the currency: 1 after the amount, 2 before it with a space, 3 after it with
  // a space, and anything else directly before it. "EUR" with 3 gives 0.00 "EUR".
  switch (fs.CurrencyFormat) {
    case 1: regionalCurrency = "0.00" + currency; break;
    case 2: regionalCurrency = currency + " 0.00"; break;
    case 3: regionalCurrency = "0.00 " + currency; break;
    default: regionalCurrency = currency + "0.00"; break;
  }
  return {
      {0, "General"},
      {1, "0"},
      {2, "0.00"},
      {3, "#,##0"},
      {4, "#,##0.00"},
      {5, "($#,##0_);($#,##0)"},
      {6, "($#,##0_);[Red]($#,##0)"},
      {7, regionalCurrency},
      {8, "$#,##0.00_);[Red]($#,##0.00)"},
      {9, "0%"},
      {10, "0.00%"},
      {11, "0.00E+00"},
      {12, "# ?/?"},
      {13, "# ?\?/??"},
      {14, DateFormatCode(ctDate)},
      {15, "d-mmm-yy"},
      {16, "d-mmm"},
      {17, "mmm-yy"},
      {18, DateFormatCode(ctTime)},
      {19, "h:mm:ss AM/PM"},
      {20, "h:mm"},
      {21, "h:mm:ss"},
      {22, DateFormatCode(ctDateTime)},
      {37, "(#,##0_);(#,##0)"},
      {38, "(#,##0_);[Red](#,##0)"},
      {39, "(#,##0.00_);(#,##0.00)"},
      {40, "(#,##0.00_);[Red](#,##0.00)"},
      {41, "_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)"},
      {42, "_($* #,##0_);_($* (#,##0);_($* \"-\"_);_(@_)"},
      {43, "_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"??_);_(@_)"},
      {44, "_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)"},
      {45, "mm:ss"},
      {46, "[h]:mm:ss"},
      {47, "mm:ss.0"},
      {48, "##0.0E+0"},
      {49, "@"},
  };
}

// ---------------------------------------------------------------------------- record groups

void TDravolinToCustomXLS::WriteFormats() {
  for (const auto& [index, code] : FormatTable()) WriteFormat(index, code, true);
}

void TDravolinToCustomXLS::WriteFontFormats() {
  if (!FListsCreated) return;
  if (lstFonts.empty()) {
    // The default font, which every XF without a font of its own names.
    TFont font;
    ApplyDefaultFont(font, false);
    GetFontFromTable(&font);
  }
  // Records go out in table order because XF records refer to fonts by position. The list is
  // emptied afterwards, so this must run after the last cell has asked for a font.
  for (const auto& font : lstFonts) WriteFont(*font);
  lstFonts.clear();
}

void TDravolinToCustomXLS::WriteXF5s() {
  if (!FListsCreated) return;
  // The built-in style XFs 0-14 and the default cell XF 15.
  for (int i = 0; i < BuiltInXFCount; ++i) {
    TXLSXFData xf;
    xf.IsStyle = i < 15;
    xf.HorAlign = xlhGeneral;
    xf.VertAlign = xlvBottom;
    AppendXLSXF(FRecord, FVersion, xf);
    FlushRecord();
  }
  for (std::size_t i = 0; i < lstFormats.size(); ++i) WriteXF(*lstFormats[i], static_cast<int>(i));
  lstFormats.clear();
}

void TDravolinToCustomXLS::WriteStyles() {
  static constexpr const char kStyles[6][4] = {
      {'\x10', '\x80', '\x04', '\xFF'}, {'\x11', '\x80', '\x07', '\xFF'}, {'\x00', '\x80', '\x00', '\xFF'},
      {'\x12', '\x80', '\x05', '\xFF'}, {'\x13', '\x80', '\x03', '\xFF'}, {'\x14', '\x80', '\x06', '\xFF'}};
  // The length is given explicitly because an entry can contain zero bytes, at which a plain C
  // string would end.
  for (const auto& style : kStyles) WriteStyle(std::string(style, 4));
}

void TDravolinToCustomXLS::WriteStyle(const std::string& Style) {
  AppendXLSStyle(FRecord, Style);
  FlushRecord();
}

// Places the string table in TempFontStream, not in the file; WriteFontStream has to follow. The
// table is cleared once its records are made, so a second call adds nothing.
void TDravolinToCustomXLS::WriteSST() {
  if (!XLSIsBIFF8(FVersion) || lstSST == nullptr || lstSST->Count() == 0) return;
  std::string records;
  AppendXLSSST(records, lstSST->References, lstSST->Entries(), static_cast<std::size_t>(GetMaxBuffSize()));
  TempFontStream().WriteString(records);
  lstSST->Clear();
}

void TDravolinToCustomXLS::WriteMSOHeader(std::uint16_t FBT, std::uint16_t Version, std::uint16_t Instance,
                                          std::uint32_t Size) {
  std::string header;
  AppendMSOHeader(header, FBT, Version, Instance, Size);
  TempFontStream().WriteString(header);
}

namespace {

// Puts the low byte first whatever the byte order of the machine: 0x01020304 is written as 04 03
// 02 01.
void Put32To(TStream& s, std::uint32_t v) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                             static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  s.WriteBuffer(b, 4);
}

void Put16To(TStream& s, std::uint16_t v) {
  const std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
  s.WriteBuffer(b, 2);
}

}  // namespace

void TDravolinToCustomXLS::Write_MSO_DGG(std::uint32_t ContainerSize) {
  const auto n = static_cast<std::uint32_t>(lstObjects.size());
  WriteMSOHeader(0xF006, 0, 0, ContainerSize);
  TMemoryStream& s = TempFontStream();
  // Six values of four bytes make up the 24 bytes WritePictures announces. Two pictures give 1027,
  // 2, 3, 1, 1 and 3.
  for (std::uint32_t v : {n + 1025, 2u, n + 1, 1u, 1u, n + 1}) Put32To(s, v);
}

void TDravolinToCustomXLS::Write_MSO_BStoreContainer(std::uint32_t ContainerSize) {
  WriteMSOHeader(0xF001, 15, 2, ContainerSize);
  TMemoryStream& s = TempFontStream();
  for (const auto& picture : lstObjects) {
    const auto type = static_cast<std::uint8_t>(picture->GetPictureType());
    const auto size = static_cast<std::uint32_t>(picture->GetPictureSize());
    // The length covers 36 bytes of fixed fields, then the nested picture record: 8 bytes of
    // header, 16 of checksum and 1 of tag, which make 25, and the data.
    WriteMSOHeader(0xF007, 2, 5, 36 + 25 + size);
    s.WriteBuffer(&type, 1);
    s.WriteBuffer(&type, 1);
    const std::uint8_t zeros[16] = {};
    s.WriteBuffer(zeros, 16);
    Put16To(s, 0x00FF);
    Put32To(s, size + 25);
    Put32To(s, 1);
    Put32To(s, 0);
    s.WriteBuffer(zeros, 2);
    Put16To(s, 0x023E);
    // The nested record's own length leaves out its 8-byte header, hence 17 and not 25. A bitmap,
    // type 7, gets record type 0xF01F.
    WriteMSOHeader(static_cast<std::uint16_t>(0xF018 + type), 0, 0x046A, size + 17);
    s.WriteBuffer(zeros, 16);  // the picture's checksum
    s.WriteBuffer(zeros, 1);   // tag
    picture->WriteToStream(s);
  }
}

void TDravolinToCustomXLS::WritePictures() {
  if (lstObjects.empty()) return;
  // The drawing group is made in TempFontStream after what it holds already, then moved into
  // MSODRAWINGGROUP and CONTINUE records of at most GetMaxBuffSize bytes. Lengths agree with
  // the bytes that follow them.
  TMemoryStream& s = TempFontStream();
  const std::int64_t start = s.Size();
  std::uint32_t store = 0;
  for (const auto& picture : lstObjects)
    store += 8 + 36 + 8 + 17 + static_cast<std::uint32_t>(picture->GetPictureSize());
  // The terms are the four parts written below, each with its 8-byte header: group data, picture
  // store, three options of 6 bytes and four colours of 4 bytes. A store of 1069 bytes gives 32 +
  // 1077 + 26 + 24 = 1159.
  const std::uint32_t dgg = (8 + 24) + (8 + store) + (8 + 18) + (8 + 16);
  WriteMSOHeader(0xF000, 15, 0, dgg);  // the drawing group container
  Write_MSO_DGG(24);
  Write_MSO_BStoreContainer(store);
  WriteMSOHeader(0xF00B, 3, 3, 18);
  for (auto [id, value] : {std::pair<std::uint16_t, std::uint32_t>{0x00BF, 0x00080008},
                           {0x0181, 0x08000009}, {0x01C0, 0x08000040}}) {
    Put16To(s, id);
    Put32To(s, value);
  }
  WriteMSOHeader(0xF11E, 0, 4, 16);
  for (std::uint32_t v : {0x0800000Du, 0x0800000Cu, 0x08000017u, 0x100000F7u}) Put32To(s, v);
  // The bytes are copied out before the stream is cut back to its earlier size, since View shows
  // the stream's own memory. What the stream held before start, such as the string table, stays in
  // place.
  const std::string drawing(s.View().substr(static_cast<std::size_t>(start)));
  s.SetSize(start);
  std::string records;
  const std::size_t block = static_cast<std::size_t>(GetMaxBuffSize());
  // With a limit of 8224, a drawing of 20000 bytes becomes records of 8224, 8224 and 3552 bytes;
  // only the first carries the drawing group type.
  for (std::size_t at = 0; at < drawing.size(); at += block) {
    const std::size_t n = std::min(block, drawing.size() - at);
    AppendXLSRecordHeader(records, at == 0 ? xlrMsoDrawingGroup : xlrContinue, n);
    records.append(drawing, at, n);
  }
  s.WriteString(records);
  lstObjects.clear();
}

DVL_PUBLISHED(TDravolinToCustomXLS) {
  using C = TDravolinToCustomXLS;
  p.Enum("Version", &C::Version, &C::SetVersion, exvExcel4).NotStored();
  p.Str("UserName", &C::UserName, &C::SetUserName);
  p.Strings("PageHeader", &C::PageHeader);
  p.Strings("PageFooter", &C::PageFooter);
}

// ============================================================================ TDravolinToXLS

TDravolinToXLS::TDravolinToXLS(TComponent* AOwner) : TDravolinToCustomXLS(AOwner) {}

TDravolinToXLS::~TDravolinToXLS() = default;

int TDravolinToXLS::GetMaxRowCount() { return XLSMaxRows(FVersion); }

int TDravolinToXLS::GetMaxFontCount() {
  // BIFF2 cells name their font in two bits; later versions in an XF record.
  return XLSBiffLevel(FVersion) == 2 ? 4 : 250;
}

// Chooses the target for every record: the capture string while WriteFileEnd builds the head, else
// the spool while cells arrive, else the output itself. The order matters, as does clearing each
// pointer when its phase ends.
void TDravolinToXLS::WriteBuffer(const void* Buffer, std::int64_t Count) {
  if (Count <= 0) return;
  if (FCapture != nullptr) {
    FCapture->append(static_cast<const char*>(Buffer), static_cast<std::size_t>(Count));
    return;
  }
  TStream* target = FSpool != nullptr ? static_cast<TStream*>(FSpool.get()) : OutputStream;
  if (target != nullptr) target->WriteBuffer(Buffer, Count);
}

// Passes the collected string table and drawing group to WriteBuffer and empties the stream, so
// that nothing is written twice.
void TDravolinToXLS::WriteFontStream() {
  if (FTempFontStream == nullptr || FTempFontStream->Size() == 0) return;
  WriteBuffer(FTempFontStream->Memory(), FTempFontStream->Size());
  FTempFontStream->Clear();
}

void TDravolinToXLS::WriteFormat(int Index, const std::string& Format, bool IsFormat) {
  // Codes are stored as Unicode in BIFF8 and in the ANSI code page before it.
  const std::string code = XLSIsBIFF8(FVersion) ? Format : Utf8ToCodePage(Format, AnsiCodePage());
  if (IsFormat) {
    AppendXLSFormat(FRecord, FVersion, static_cast<std::uint16_t>(Index), code);
  } else {
    AppendXLSRecordHeader(FRecord, xlrXF2, code.size());
    FRecord += code;
  }
  FlushRecord();
}

void TDravolinToXLS::InternalBeforeProcess() {
  // The version is checked before the base class creates its tables, because record sizes and
  // layouts depend on it.
  if (XLSBiffLevel(FVersion) == 0)
    throw EDVLExcelException("A BIFF spreadsheet is written for Excel 2 to Excel 2000 (exvExcel2 to exvExcel9), not " +
                             std::string(EnumName(FVersion)));
  TDravolinToCustomXLS::InternalBeforeProcess();
}

void TDravolinToXLS::WriteFileBegin() {
  TDravolinToCustomXLS::WriteFileBegin();
  if (OutputStream == nullptr) return;
  // The column widths and the cells wait in the spool until the tables are known.
  FSpool = std::make_unique<TTemporaryFileStream>();
  FUsedRows = FUsedCols = 0;
}

void TDravolinToXLS::WriteColWidth(int intCurColumn, int intColWidth) {
  TDravolinToCustomXLS::WriteColWidth(intCurColumn, intColWidth);
  if (OutputStream == nullptr || intColWidth < 1 || intCurColumn > GetMaxColCount()) return;
  // Widths are stored in 1/256 of a character: 20 gives 5120, and 10 is first raised to 12 and
  // gives 3072.
  AppendXLSColumnWidth(FRecord, FVersion, intCurColumn, (intColWidth == 10 ? 12 : intColWidth) * 256);
  FlushRecord();
}

void TDravolinToXLS::WriteFileEnd() {
  // Calls the grandparent on purpose: TDravolinToCustomXLS::WriteFileEnd would write the tables
  // and an end record behind the cells.
  TDravolinToCellFile::WriteFileEnd();
  if (OutputStream == nullptr || FSpool == nullptr) return;
  // Moving the spool out leaves FSpool null, so that once the capture ends WriteBuffer reaches the
  // output again.
  std::unique_ptr<TTemporaryFileStream> spool = std::move(FSpool);
  const int level = XLSBiffLevel(FVersion);
  // BIFF5 and later: the workbook globals (tables and the sheet list) before the worksheet;
  // up to BIFF4 the worksheet holds its tables itself.
  const bool globals = level >= 5;
  std::string head;
  // Everything flushed until the reset below is collected in head. It has to be complete in memory
  // because the sheet's position is filled in afterwards.
  FCapture = &head;
  try {
    AppendXLSBOF(FRecord, FVersion, globals ? xlsWorkbookGlobals : xlsWorksheet);
    AppendXLSCodePage(FRecord, XLSIsBIFF8(FVersion) ? CP_UTF16LE : AnsiCodePage());
    if (level >= 3) AppendXLSCountry(FRecord);
    FlushRecord();
    // The tables are complete only now, after the last cell. Fonts go first, since XF records name
    // fonts and formats by index.
    WriteFontFormats();
    WriteFormats();
    WriteXF5s();
    if (globals) {
      // The sheet's position is unknown here, so 0 is written and the place remembered. The
      // returned offset counts within FRecord, which was flushed before, so adding the length of
      // head makes it an offset in head.
      const std::size_t position = AppendXLSBoundSheet(FRecord, FVersion, 0, "Sheet1") + head.size();
      FlushRecord();
      WriteSST();
      WriteFontStream();
      AppendXLSEOF(FRecord);
      FlushRecord();
      // The worksheet's opening record comes next, so the present length of head is where the
      // sheet starts. The end record of the globals has to be flushed before this, or the position
      // would be too small.
      PatchXLSPosition(head, position, static_cast<std::uint32_t>(head.size()));
      AppendXLSBOF(FRecord, FVersion, xlsWorksheet);
    }
    if (PageHeader().Count() > 0)
      AppendXLSHeaderFooter(FRecord, FVersion, xlrHeader, HeaderFooterText(PageHeader()));
    if (PageFooter().Count() > 0)
      AppendXLSHeaderFooter(FRecord, FVersion, xlrFooter, HeaderFooterText(PageFooter()));
    // The rows and columns the cells take (the pipeline's announcement counts neither header
    // nor footer lines).
    AppendXLSDimensions(FRecord, FVersion, FUsedRows, FUsedCols);
    FlushRecord();
  } catch (...) {
    // FCapture points to a local string and must not outlive it, also when an exception leaves the
    // method.
    FCapture = nullptr;
    throw;
  }
  FCapture = nullptr;
  OutputStream->WriteBuffer(head.data(), static_cast<std::int64_t>(head.size()));
  // The spool stands at its end after the last cell, so it is rewound before the copy.
  spool->SetPosition(0);
  OutputStream->CopyFrom(*spool, spool->Size());
  spool.reset();
  // This end record closes the worksheet. With neither capture nor spool set, it goes straight to
  // the output behind the cells.
  AppendXLSEOF(FRecord);
  FlushRecord();
}

// Each line ends with a line break, the last one too: "A" and "B" give "A\r\nB\r\n". Before BIFF8
// the joined text also passes through CellText, which cuts and converts it.
std::string TDravolinToXLS::HeaderFooterText(const TStrings& Lines) {
  std::string text;
  for (int i = 0; i < Lines.Count(); ++i) text += Lines.Get(i) + "\r\n";
  return XLSIsBIFF8(FVersion) ? text : CellText(text);
}

void TDravolinToXLS::InternalFileClose() {
  // After a completed run the spool is gone already; this drops the one left when a run ends
  // before WriteFileEnd.
  FSpool.reset();
  TDravolinToCustomXLS::InternalFileClose();
}

DVL_PUBLISHED(TDravolinToXLS) {}

}  // namespace dvl
