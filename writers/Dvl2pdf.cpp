/*
 * Turns exported rows into a PDF file, written object by object while the rows arrive. WriteData
 * measures a cell and breaks its text into lines held in row buffers; DrawRow draws the whole row
 * into the content of the open page once its height is settled. WritePageEnd writes that page, and
 * WriteFileEnd adds the last page tree node, the fonts, the document information and the root. The
 * calls have to come in the order WriteFileBegin, WriteDimensions, WriteColWidth, WriteHeader,
 * then rows, because WriteFileBegin clears the columns and WriteHeader turns their widths into
 * positions. Positions grow downward from the top of the page.
 */
#include "writers/Dvl2pdf.h"

#include <algorithm>
#include <cmath>

#include "core/Dvlmime.h"
#include "core/Dvlutils.h"
#include "platform/Exceptions.h"
#include "platform/Text.h"

namespace dvl {

namespace {

constexpr int kMaxKids = 10;        // pages per node of the page tree
constexpr double kEdge = 10;        // kept free inside the margins
constexpr double kPadding = 1;      // between a cell's edge and its text
constexpr double kDefaultColumn = 80;
// Lies above the highest Unicode code point (0x10FFFF), so no decoded character can be mistaken
// for a line break mark.
constexpr char32_t kNewLine = 0xFFFFFFFF;

// Greedy line breaking of Count characters into lines at most Width wide: a line ends at a
// line break of the text (IsBreak, not part of any line), or where the next character would
// pass the width, at the last blank (which no line keeps) or, in a word longer than the line,
// before that character. Emit(first, last) receives each line.
template <class TWidthOf, class TIsBlank, class TIsBreak, class TEmit>
void BreakLines(std::size_t Count, double Width, TWidthOf WidthOf, TIsBlank IsBlank, TIsBreak IsBreak, TEmit Emit) {
  // With characters 5 wide and a width of 20, "ab cde" overflows at "d": the line "ab" is emitted,
  // start moves to "c", used restarts at 5 and the rest becomes "cde".
  std::size_t start = 0, i = 0, blank = std::string::npos;
  double used = 0;
  while (i < Count) {
    if (IsBreak(i)) {
      Emit(start, i);
      start = ++i;
      used = 0;
      blank = std::string::npos;
      continue;
    }
    const double width = WidthOf(i);
    // The test i > start lets a line take its first character even when that alone is wider than
    // the line; without it the loop would not advance.
    if (used + width > Width && i > start) {
      if (blank != std::string::npos && blank > start) {
        Emit(start, blank);
        start = blank + 1;
      } else {
        Emit(start, i);
        start = i;
      }
      used = 0;
      // The characters between the new start and i were already measured for the old line, so
      // their widths are carried over. The character at i is not consumed yet and is tested again
      // against the new line.
      for (std::size_t k = start; k < i; ++k) used += WidthOf(k);
      blank = std::string::npos;
      continue;
    }
    if (IsBlank(i)) blank = i;
    used += width;
    ++i;
  }
  // A text that ends with a break leaves start at Count and still gets its empty last line; an
  // empty text emits nothing.
  if (start < Count || (Count > 0 && IsBreak(Count - 1))) Emit(start, Count);
}

// The trailing blank lets references be strung together, as in "5 0 R 9 0 R ", for the Kids arrays
// and resource dictionaries.
void AppendObjectRef(std::string& out, int number) {
  out += std::to_string(number);
  out += " 0 R ";
}

bool IsWhite(TColor color) { return (ColorToRGB(color) & 0xFFFFFF) == 0xFFFFFF; }
bool IsBlack(TColor color) { return (ColorToRGB(color) & 0xFFFFFF) == 0; }

bool IsGraphicField(const TField* Field) {
  if (Field == nullptr || !Field->IsBlob()) return false;
  const auto* blob = dynamic_cast<const TBlobField*>(Field);
  return blob != nullptr && blob->BlobType() == ftGraphic;
}

}  // namespace

TDravolinToPDF::TDravolinToPDF(TComponent* AOwner) : TDravolinToCellFile(AOwner) { SetTableType(tePDF); }

TDravolinToPDF::~TDravolinToPDF() = default;

std::string TDravolinToPDF::Extension() { return ".PDF"; }

// Overridden to leave the string untouched, so that LayOutText still receives UTF-8 to decode.
void TDravolinToPDF::ConvertForCharacterSet(std::string&) const {
  // The text is encoded for the fonts that draw it, whatever CharacterSet says.
}

// Binary fields that are not pictures are shown as base64 text unless soFieldMask is set. Picture
// fields are left to the base class here because PictureCell reads their bytes from the field
// itself.
std::string TDravolinToPDF::GetFieldStr(TField* Field, TDVLColumn* Column) {
  if (Field != nullptr && !Field->IsNull() && !Options().Contains(soFieldMask) && IsBinaryField(Field) &&
      !IsGraphicField(Field))
    return Encode64(Field->AsString());
  return TDravolinToCellFile::GetFieldStr(Field, Column);
}

// ---------------------------------------------------------------------------- geometry

double TDravolinToPDF::ContentLeft() const {
  return kEdge + (PageSetup().UseDefault() ? 0 : PageSetup().LeftMargin());
}

double TDravolinToPDF::ContentTop() const {
  return kEdge + (PageSetup().UseDefault() ? 0 : PageSetup().TopMargin());
}

// Measured from the top like the other positions, so a row fits while its lower edge does not
// exceed this value.
double TDravolinToPDF::ContentBottom() const {
  return FPageHeight - kEdge - (PageSetup().UseDefault() ? 0 : PageSetup().BottomMargin());
}

double TDravolinToPDF::TableRight() const {
  return FPageWidth - kEdge - (PageSetup().UseDefault() ? 0 : PageSetup().RightMargin());
}

// With positions 10, 90 and 250, column 3 starts at 250 + 80 = 330 and column 4 at 410. Without
// announced columns, column 2 starts 160 right of the content edge.
double TDravolinToPDF::ColumnLeft(int Col) {
  if (Col < 0) Col = 0;
  if (Col < static_cast<int>(FColPositions.size())) return FColPositions[static_cast<std::size_t>(Col)];
  // Columns the dimensions did not announce (those of detail levels) follow at the default width.
  const double last = FColPositions.empty() ? ContentLeft() : FColPositions.back() + kDefaultColumn;
  return last + (Col - static_cast<int>(FColPositions.size())) * kDefaultColumn;
}

void TDravolinToPDF::WriteDimensions(int intRowCount, int intColCount) {
  TDravolinToCellFile::WriteDimensions(intRowCount, intColCount);
  FColumnCount = std::max(intColCount, 0);
  // Until WriteHeader runs, this vector holds column widths, not positions; FPositionsKnown tells
  // which of the two it holds.
  FColPositions.assign(static_cast<std::size_t>(FColumnCount), 0);
  FPositionsKnown = false;
  const bool portrait = PageSetup().Orientation() != emLandscape;
  FPageWidth = portrait ? 612 : 792;
  FPageHeight = portrait ? 792 : 612;
  // The width of one sheet is kept apart from FPageWidth, which WriteHeader may enlarge by whole
  // sheets.
  FSheetWidth = FPageWidth;
}

void TDravolinToPDF::WriteColWidth(int intCurColumn, int intColWidth) {
  TDravolinToCellFile::WriteColWidth(intCurColumn, intColWidth);
  // Widths that arrive after the conversion in WriteHeader are ignored, since they would overwrite
  // positions. A negative width counts as 0.
  if (intCurColumn >= 0 && intCurColumn < FColumnCount && !FPositionsKnown)
    FColPositions[static_cast<std::size_t>(intCurColumn)] = std::max(intColWidth, 0) * 8.0;
}

// ---------------------------------------------------------------------------- document

void TDravolinToPDF::WriteFileBegin() {
  TDravolinToCellFile::WriteFileBegin();
  FFile = std::make_unique<TPDFFile>([this](std::string_view bytes) { WriteRawBytes(bytes); });
  FFonts.Clear();
  FSubstitutions.clear();
  FTotalPages = 0;
  FNodePages = 0;
  FNodeKids.clear();
  FRootKids.clear();
  FImageCount = 0;
  FLastMergeCol = -1;
  FPageOpen = false;
  FRowDepth = 0;
  FRowDrawn = true;
  FRuleLefts.clear();
  FRuleTop = FRuleBottom = -1;
  FPositionsKnown = false;
  FColumnCount = 0;
  FColPositions.clear();
  FPageWidth = FSheetWidth = 612;
  FPageHeight = 792;

  FFile->Line("%PDF-1.2");
  FFile->Line("%\xE2\xE3\xCF\xD3");  // marks the file as binary for transfer programs
  // The numbers 1, 2 and 3 are used literally further on (the Pages entry, the Parent entries, the
  // closing objects), so these three calls must stay the first ones and in this order.
  const int catalog = FFile->NewObject();
  FFile->NewObject();  // 2: the document information, written at the end
  FFile->NewObject();  // 3: the root of the page tree, written at the end
  FFile->BeginObject(catalog);
  FFile->Line("<< /Type /Catalog ");
  FFile->Line("/Pages 3 0 R ");
  // Indexed by the enum value, so the order of the strings has to follow the order of the enum.
  // The empty slot is not reached, because the default layout writes no entry.
  static const char* const layouts[] = {nullptr,           "/PageLayout /SinglePage",     "/PageLayout /OneColumn",
                                        "/PageLayout /TwoColumnLeft", "/PageLayout /TwoColumnRight",
                                        "/PageLayout /TwoPageLeft",   "/PageLayout /TwoPageRight"};
  if (FPageLayout != eplDefault) FFile->Line(layouts[FPageLayout]);
  if (FViewerPreferences.ToBits() != 0) {
    FFile->Line("/ViewerPreferences <<");
    static const char* const preferences[] = {"/HideToolbar true", "/HideMenubar true", "/HideWindowUI true",
                                              "/FitWindow true", "/CenterWindow true"};
    // The enum value is also the index into the strings above, so a new preference needs its
    // string at the same place.
    for (int p = evpHideToolBar; p <= evpCenterWindow; ++p)
      if (FViewerPreferences.Contains(static_cast<TDVLViewerPreference>(p))) FFile->Line(preferences[p]);
    FFile->Line(">>");
  }
  FFile->Line(">> ");
  FFile->EndObject();
}

void TDravolinToPDF::WriteHeader() {
  // The column widths are all known: they become positions, and the page grows to hold them.
  if (!FPositionsKnown) {
    // Widths of 80 and 160 with default margins become the positions 10 and 90, and x ends at 250.
    // The flag keeps a second header from reading these positions as widths.
    double x = ContentLeft();
    for (double& position : FColPositions) {
      const double width = position;
      position = x;
      x += width;
    }
    FPositionsKnown = true;
    FPageWidth = FSheetWidth;
    // The page grows by whole sheets: columns ending at 700 need 710 with the free edge, so a page
    // 612 wide becomes 1224 wide.
    const double right = kEdge + (PageSetup().UseDefault() ? 0 : PageSetup().RightMargin());
    while (x + right > FPageWidth) FPageWidth += FSheetWidth;
  }
  WritePageBegin();
  TDravolinToCellFile::WriteHeader();
}

void TDravolinToPDF::WriteFileEnd() {
  if (!FFile) return;
  // The last page has to be closed first: it may still hold undrawn column rules, and it adds to
  // the counts written below.
  WritePageEnd();
  // A node still open here has fewer than kMaxKids pages, since WritePageEnd writes full ones
  // itself and sets the count back to 0.
  if (FNodePages > 0) {
    FFile->BeginObject(FNodeObject);
    FFile->Line("<< /Type /Pages ");
    FFile->Line("/Kids [ " + FNodeKids + "] ");
    FFile->Line("/Count " + std::to_string(FNodePages) + " ");
    FFile->Line("/Parent 3 0 R >> ");
    FFile->EndObject();
    FNodePages = 0;
  }
  // Pages refer to fonts by object number before the fonts are written. Later pages can add fonts,
  // so this waits until the last page is closed.
  FFonts.WriteFonts(*FFile, FFontDecode, FCompressionMethod);

  FFile->BeginObject(2);
  FFile->Line("<< /Creator " + PDFTextString(GeneratorVer));
  FFile->Line("/CreationDate (D:" + DateToPDFString(DocumentNow()) + ")");
  FFile->Line("/Title " + PDFTextString(KeyGenerator()));
  FFile->Line("/Author (Dravolin)");
  FFile->Line("/Producer " + PDFTextString(GeneratorVer + " PDF writer"));
  FFile->Line("/Keywords ()");
  FFile->Line("/Subject () >>");
  FFile->EndObject();

  // The root can be written only now, when the list of its nodes is complete. Its Count is the
  // number of pages in the whole tree, not the number of nodes.
  FFile->BeginObject(3);
  FFile->Line("<< /Type /Pages ");
  FFile->Line("/Kids [ " + FRootKids + "] ");
  FFile->Line("/Count " + std::to_string(FTotalPages) + " >> ");
  FFile->EndObject();
  FFile->Finish(1, 2);

  // Copied before Clear, so that the substitutions can still be read after the file is finished.
  FSubstitutions = FFonts.Substitutions();
  FFonts.Clear();
  // A null FFile marks that no document is open: WritePageBegin, WriteData, WriteRowEnd and a
  // second WriteFileEnd then draw and write nothing.
  FFile.reset();
}

// ---------------------------------------------------------------------------- pages

void TDravolinToPDF::WritePageBegin() {
  // Safe to call repeatedly: an open page is kept, so callers use it to make sure that there is a
  // page to draw on.
  if (FPageOpen || !FFile) return;
  FPageOpen = true;
  if (FNodePages == 0) {
    // The node's number is reserved with its first page because the pages name it as their parent
    // long before the node itself is written.
    FNodeObject = FFile->NewObject();
    AppendObjectRef(FRootKids, FNodeObject);
  }
  ++FTotalPages;
  ++FNodePages;
  // Only the number is taken here. The page object is written by WritePageEnd, when its fonts and
  // pictures are known, which leaves the file free for picture objects in the meantime.
  FPageObject = FFile->NewObject();
  AppendObjectRef(FNodeKids, FPageObject);
  FCurYPos = ContentTop();
  FReversedBottom = 0;
  FRowsOnPage = 0;
  FContent.clear();
  FPageImages.clear();
  FFill = 0;  // a content stream starts filling in black
}

void TDravolinToPDF::WritePageEnd() {
  if (!FPageOpen) return;
  // Must come before the content is written: the rules of the current run exist only as positions
  // until they are flushed into FContent.
  FlushColumnRules();
  FPageOpen = false;
  FContentObject = FFile->NewObject();
  FFile->BeginObject(FPageObject);
  FFile->Line("<< /Type /Page ");
  FFile->Line("/Parent " + std::to_string(FNodeObject) + " 0 R ");
  FFile->Line("/MediaBox [0 0 " + PDFNumber(FPageWidth) + " " + PDFNumber(FPageHeight) + "] ");
  std::string resources = "/Resources << ";
  if (FFonts.Count() > 0) {
    resources += "/Font << ";
    // Lists the fonts the document has used so far, not just those of this page, so "/F" plus the
    // index means the same font on each page.
    for (int i = 0; i < FFonts.Count(); ++i) {
      resources += "/F" + std::to_string(i) + " ";
      AppendObjectRef(resources, FFonts.GetFont(i)->RefIndex);
    }
    resources += ">> ";
  }
  if (!FPageImages.empty()) resources += "/XObject << " + FPageImages + ">> ";
  resources += FPageImages.empty() ? "/ProcSet [ /PDF /Text ] >>" : "/ProcSet [ /PDF /Text /ImageC ] >>";
  FFile->Line(resources);
  FFile->Line("/Contents " + std::to_string(FContentObject) + " 0 R >> ");
  FFile->EndObject();
  FFile->StreamObject(FContentObject, "", FContent);
  FContent.clear();
  FPageImages.clear();

  // 23 pages make nodes of 10, 10 and 3: the first two are written here, the last by WriteFileEnd.
  // Setting FNodePages to 0 makes the next page open a new node.
  if (FNodePages == kMaxKids) {
    FFile->BeginObject(FNodeObject);
    FFile->Line("<< /Type /Pages ");
    FFile->Line("/Kids [ " + FNodeKids + "] ");
    FFile->Line("/Count " + std::to_string(FNodePages) + " ");
    FFile->Line("/Parent 3 0 R >> ");
    FFile->EndObject();
    FNodePages = 0;
    FNodeKids.clear();
  }
}

// ---------------------------------------------------------------------------- rows and cells

void TDravolinToPDF::WriteRowStart() {
  // Detail rows start inside their master's row: the master's cells are drawn first.
  if (FRowDepth > 0 && !FRowDrawn && FFile) DrawRow();
  ++FRowDepth;
  FRowDrawn = false;
  TDravolinToCellFile::WriteRowStart();
  // FRowMinHeight keeps the starting height, while FRowHeight grows with the cells. The text
  // padding is worked out from the former, so one tall cell does not shift the text of its
  // neighbours.
  FRowHeight = FRowMinHeight = Statistic().CurrentRowHeight > 0 ? Statistic().CurrentRowHeight : 20;
  // The cells refer to lines, the lines to runs and the runs to bytes by index, so the four
  // buffers have to be cleared together.
  FRowCells.clear();
  FRowLines.clear();
  FRowRuns.clear();
  FRowBytes.clear();
}

void TDravolinToPDF::WriteRowEnd() {
  // If detail rows came in between, the master's cells were drawn when the first of them started
  // and FRowDrawn is already true, so they are not drawn twice.
  if (FFile && !FRowDrawn) DrawRow();
  FRowDrawn = true;
  if (FRowDepth > 0) --FRowDepth;
  TDravolinToCellFile::WriteRowEnd();
}

void TDravolinToPDF::WriteMergeData(TCellType& CellType, int ARow, int ACol, int AMergeCols, std::string& AString,
                                    TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) {
  // Leaves the span for the next WriteData, which takes it once and resets it to -1. It is set
  // before the base class call so that a WriteData reached from there sees it.
  FLastMergeCol = AMergeCols >= 2 ? AMergeCols : -1;
  TDravolinToCellFile::WriteMergeData(CellType, ARow, ACol, AMergeCols, AString, al, alv, Font, Color);
}

// Nothing but picture objects reaches the file here. The text is only measured and stored, because
// backgrounds and rules need the height of the row, which a later cell may still increase.
void TDravolinToPDF::WriteData(TField* Field, TCellType& CellType, int ARow, int ACol, std::string& AString,
                               TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) {
  TDravolinToCellFile::WriteData(Field, CellType, ARow, ACol, AString, al, alv, Font, Color);
  const int span = FLastMergeCol >= 2 ? FLastMergeCol : 1;
  FLastMergeCol = -1;
  if (!FFile) return;
  WritePageBegin();

  const TDVLSection section = Statistic().CurrentSection;
  const bool wide = section == esHeader || section == esFooter;
  const bool reversed = !wide && LevelLayout(Statistic().CurrentDetailLevel) == elReversedColumnar;
  const bool colors = Options().Contains(soColorsFonts);
  static const TFont defaultFont;
  const TFont& font = Font != nullptr ? *Font : defaultFont;

  TCell cell{};
  if (wide) {
    cell.Left = ContentLeft();
    cell.Right = TableRight();
  } else {
    cell.Left = ColumnLeft(ACol);
    const int next = ACol + span;
    // A cell reaches to the start of the next column. The last one is stretched to the right edge
    // of the table, but is at least kDefaultColumn wide counted from the start of its last spanned
    // column.
    cell.Right = next < FColumnCount ? ColumnLeft(next) : std::max(TableRight(), ColumnLeft(next - 1) + kDefaultColumn);
    // Columns beyond the announced ones are not stretched: a span of 2 gives 160.
    if (ACol >= FColumnCount) cell.Right = ColumnLeft(ACol) + kDefaultColumn * span;
  }
  cell.Size = std::max(1, font.Size());
  cell.TextColor = font.Color();
  cell.Colored = colors && !IsBlack(font.Color());
  cell.Back = Color;
  // White is left out because it would not show on the blank page, which saves a rectangle per
  // cell.
  cell.HasBack = colors && Color != clNone && Color != clDefault && !IsWhite(Color);
  cell.Align = al;
  cell.ColRule = !wide && span == 1 && Options().Contains(soColLines);
  // Top doubles as a flag: -1 is a cell in the normal flow, while 0 or more is an offset below the
  // start of the reversed block, such as 60 for row 3. The drawing code tests it with Top >= 0.
  cell.Top = reversed ? static_cast<double>(ARow) * 20.0 : -1;
  cell.FirstLine = static_cast<std::uint32_t>(FRowLines.size());

  const double inner = std::max(cell.Right - cell.Left - 2 * kPadding, 1.0);
  if (PictureCell(Field, CellType, AString, cell)) {
    if (cell.Image != 0) {
      // Pictures are shrunk to the cell but not enlarged: one 156 wide in a cell with 78 free is
      // halved in both directions.
      const double scale = std::min(1.0, inner / cell.ImageWidth);
      cell.ImageWidth *= scale;
      cell.ImageHeight *= scale;
      if (!reversed) FRowHeight = std::max(FRowHeight, cell.ImageHeight + 2 * kPadding);
    }
  } else {
    LayOutText(AString, font, cell.Size, inner, !reversed, cell);
    if (!reversed) {
      const double line = cell.Size + 2;
      // Size 10 gives lines of 12. With a minimum height of 20 the padding is 4, so one line needs
      // 20 and three lines need 44. DrawText uses the same formula for these cells, and the two
      // must stay in step.
      const double pad = std::max(3.0, (FRowMinHeight - line) / 2);
      FRowHeight = std::max(FRowHeight, 2 * pad + cell.LineCount * line);
    }
  }
  FRowCells.push_back(cell);
}

// Returns true when the cell belongs to a picture, even an empty one: Cell.Image then stays 0 and
// WriteData puts no text in its place.
bool TDravolinToPDF::PictureCell(TField* Field, TCellType CellType, const std::string& AString, TCell& Cell) {
  const bool graphic = IsGraphicField(Field);
  if (!graphic && CellType != ctGraphic) return false;
  const std::string& bytes = graphic ? Field->Data().S : AString;
  if ((graphic && Field->IsNull()) || bytes.empty()) return true;
  TPicture picture;
  try {
    // Loading and conversion come before NewObject, so a picture that fails there has not taken an
    // object number or an index.
    picture.LoadFromBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const TBitmap& bitmap = picture.ToBitmap();
    Cell.Image = FFile->NewObject();
    Cell.ImageIndex = FImageCount++;
    Cell.ImageWidth = bitmap.Width();
    Cell.ImageHeight = bitmap.Height();
    WritePDFImage(*FFile, Cell.Image, Cell.ImageIndex, bitmap, FImageDecode, FCompressionMethod);
  } catch (const EInvalidGraphic& e) {
    // The field's name is added to the message so that the user can find the record's bad column;
    // a cell without a field gets the message without it.
    const std::string name = Field != nullptr ? "of field \"" + Field->FieldName() + "\" " : std::string();
    throw EInvalidGraphic("The picture " + name + "cannot be read: " + e.Message());
  }
  return true;
}

// Appends the lines of the text to the row buffers and counts them in Cell. Plain ASCII takes a
// short path through the standard font's widths; other text is decoded into glyphs that may come
// from several fonts. With Wrap false the result is a single line cut to Width.
void TDravolinToPDF::LayOutText(const std::string& Text, const TFont& Font, double Size, double Width, bool Wrap,
                                TCell& Cell) {
  Cell.LineCount = 0;
  // No line is added for an empty text, so DrawRow skips the cell when it draws texts.
  if (Text.empty()) return;
  const int simple = FFonts.FontFromTable(*FFile, Font);
  // Glyph widths are in thousandths of the font size: 500 units at size 10 are 5 wide.
  const double scale = Size / 1000.0;
  TPDFFont& standard = *FFonts.GetFont(simple);
  if (standard.IsWinAnsi()) {
    // Most cells: printable ASCII that fits its cell, one run of the standard font.
    int units = 0;
    bool plain = true;
    for (const char c : Text) {
      const auto b = static_cast<unsigned char>(c);
      // Line breaks and tabs fall outside this range, so they go to the general path below.
      if (b < 0x20 || b >= 0x7F) {
        plain = false;
        break;
      }
      units += standard.Standard->Widths[b];
    }
    const auto addLine = [&](std::size_t first, std::size_t last) {
      double width = 0;
      for (std::size_t i = first; i < last; ++i) width += standard.Standard->Widths[static_cast<unsigned char>(Text[i])];
      FRowLines.push_back({static_cast<std::uint32_t>(FRowRuns.size()), 1, width * scale});
      FRowRuns.push_back({simple, static_cast<std::uint32_t>(FRowBytes.size()), static_cast<std::uint32_t>(last - first)});
      FRowBytes.append(Text, first, last - first);
      ++Cell.LineCount;
    };
    if (plain && units * scale <= Width) {
      addLine(0, Text.size());
      return;
    }
    // A plain text that is too wide and may not wrap falls through to the general path, which cuts
    // it and reports the cut.
    if (plain && Wrap) {
      // A plain text contains no line breaks, so the break test can answer false throughout.
      BreakLines(
          Text.size(), Width,
          [&](std::size_t i) { return standard.Standard->Widths[static_cast<unsigned char>(Text[i])] * scale; },
          [&](std::size_t i) { return Text[i] == ' '; }, [](std::size_t) { return false; }, addLine);
      return;
    }
  }
  bool control = false, missing = false;
  FGlyphs.clear();
  std::size_t pos = 0;
  while (pos < Text.size()) {
    const auto byte = static_cast<unsigned char>(Text[pos]);
    char32_t ch = byte < 0x80 ? (++pos, static_cast<char32_t>(byte)) : DecodeUtf8(Text, pos);
    if (ch == '\r' || ch == '\n') {
      // CR LF counts as one break, while a lone CR or a lone LF is a break of its own.
      if (ch == '\r' && pos < Text.size() && Text[pos] == '\n') ++pos;
      FGlyphs.push_back({kNewLine, simple, 0, 0});
      continue;
    }
    // A tab becomes a blank without a report. Other control characters become blanks too, but are
    // reported, once per text.
    if (ch == '\t') {
      ch = ' ';
    } else if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0)) {
      ch = ' ';
      control = true;
    }
    unsigned code = 0;
    int width = 0;
    int font = simple;
    // Fonts are tried in order: the standard font, the embedded one, then the fallback. A negative
    // index means that there is no such font. The choice is made per character, so one word may
    // mix fonts.
    if (!FFonts.GetFont(simple)->Encode(ch, code, width)) {
      font = FFonts.EmbeddedFont(*FFile, simple);
      if (font < 0 || !FFonts.GetFont(font)->Encode(ch, code, width)) font = FFonts.FallbackFont(*FFile, simple);
      if (font < 0 || !FFonts.GetFont(font)->Encode(ch, code, width)) {
        // No font here has the character: a visible mark, never another glyph.
        missing = true;
        font = simple;
        ch = '?';
        FFonts.GetFont(simple)->Encode(ch, code, width);
      }
    }
    FGlyphs.push_back({ch, font, code, width * scale});
  }
  if (control) Statistic().ReportChange(chControlCharacter);
  if (missing) Statistic().ReportChange(chNotInCharacterSet, Text);

  // Lines: at line breaks of the text, and where the next character would pass the width (at
  // the last blank, or before a word that fills the line alone).
  const auto addLine = [&](std::size_t first, std::size_t last) {
    TLine line{static_cast<std::uint32_t>(FRowRuns.size()), 0, 0};
    // Neighbouring glyphs of one font form a run, because a string in the page content is shown in
    // a single font. Break marks do not get here: BreakLines leaves them out and the cutting
    // branch replaces them.
    for (std::size_t i = first; i < last;) {
      const int font = FGlyphs[i].Font;
      const int bytes = FFonts.GetFont(font)->CodeBytes();
      TRun run{font, static_cast<std::uint32_t>(FRowBytes.size()), 0};
      for (; i < last && FGlyphs[i].Font == font; ++i) {
        const unsigned code = FGlyphs[i].Code;
        // Fonts with two-byte codes take the high byte first: code 0x0141 is stored as 01 41.
        if (bytes == 2) FRowBytes += static_cast<char>(code >> 8);
        FRowBytes += static_cast<char>(code & 0xFF);
        line.Width += FGlyphs[i].Width;
      }
      run.Length = static_cast<std::uint32_t>(FRowBytes.size()) - run.Offset;
      FRowRuns.push_back(run);
      ++line.RunCount;
    }
    FRowLines.push_back(line);
    ++Cell.LineCount;
  };

  if (!Wrap) {
    // One line cut to the cell.
    double used = 0;
    std::size_t end = 0;
    bool cut = false;
    for (; end < FGlyphs.size(); ++end) {
      if (FGlyphs[end].Ch == kNewLine) {
        unsigned code = 0;
        int width = 0;
        FFonts.GetFont(simple)->Encode(' ', code, width);
        // A line break takes the place and width of a blank, so "a" and "b" on two lines are shown
        // as "a b".
        FGlyphs[end] = {' ', simple, code, width * scale};
      }
      if (used + FGlyphs[end].Width > Width) {
        cut = true;
        break;
      }
      used += FGlyphs[end].Width;
    }
    if (cut) Statistic().ReportChange(chCutToLimit, Text);
    addLine(0, end);
    return;
  }

  // Works on glyphs rather than bytes, so a line cannot end inside a multi-byte character.
  BreakLines(
      FGlyphs.size(), Width, [this](std::size_t i) { return FGlyphs[i].Width; },
      [this](std::size_t i) { return FGlyphs[i].Ch == ' '; }, [this](std::size_t i) { return FGlyphs[i].Ch == kNewLine; },
      addLine);
}

void TDravolinToPDF::SetFill(TColor Color) {
  const TColor rgb = ColorToRGB(Color) & 0xFFFFFF;
  // FFill mirrors the colour in force in the content stream, so an unchanged colour costs nothing.
  // That is why WritePageBegin has to reset it for a new stream.
  if (rgb == FFill) return;
  FFill = rgb;
  // Rows switch between a few colours (text, rules, backgrounds): their operators are kept.
  for (const auto& [color, text] : FFillTexts)
    if (color == rgb) {
      FContent += text;
      return;
    }
  // At most eight colours are kept; the one added first makes room for a new one.
  if (FFillTexts.size() >= 8) FFillTexts.erase(FFillTexts.begin());
  FFillTexts.emplace_back(rgb, PDFColor(rgb, false) + "\n");
  FContent += FFillTexts.back().second;
}

void TDravolinToPDF::AppendRect(double Left, double Top, double Width, double Height) {
  AppendPDFNumber(FContent, Left);
  FContent += ' ';
  // The PDF operator "re" starts from the lower left corner, hence Top + Height. It only adds to
  // the path: callers may append several rectangles and paint them with one "f".
  AppendPDFNumber(FContent, Y(Top + Height));
  FContent += ' ';
  AppendPDFNumber(FContent, Width);
  FContent += ' ';
  AppendPDFNumber(FContent, Height);
  FContent += " re\n";
}

void TDravolinToPDF::Rect(double Left, double Top, double Width, double Height, TColor Fill) {
  SetFill(Fill);
  AppendRect(Left, Top, Width, Height);
  FContent += "f\n";
}

// Draws the buffered cells and moves the position down the page. Rows of the reversed layout start
// at the same top and only record how far down they reach.
void TDravolinToPDF::DrawRow() {
  const bool reversedRow = !FRowCells.empty() && FRowCells.front().Top >= 0;
  const double height = FRowHeight;
  // The page is changed only if it already holds a row. A row taller than a page is therefore
  // drawn on a fresh page, and DrawText cuts what passes the bottom, instead of leaving an empty
  // page before it.
  if (!reversedRow && FCurYPos + height > ContentBottom() && FRowsOnPage > 0) {
    WritePageEnd();
    WritePageBegin();
  }
  WritePageBegin();
  // An ordinary row that follows a reversed block starts below the deepest cell of that block.
  if (!reversedRow) FCurYPos = std::max(FCurYPos, FReversedBottom);
  const double top = FCurYPos;
  double bottom = top + height;
  const auto cellTop = [&](const TCell& cell) { return cell.Top >= 0 ? top + cell.Top : top; };
  const auto cellHeight = [&](const TCell& cell) { return cell.Top >= 0 ? 20.0 : height; };

  // Backgrounds and pictures first, then the texts of the row in one text object, then the rules.
  bool texts = false, rules = false;
  for (const TCell& cell : FRowCells) {
    if (cell.HasBack) Rect(cell.Left, cellTop(cell), cell.Right - cell.Left, cellHeight(cell), cell.Back);
    if (cell.Image != 0) DrawPicture(cell, cellTop(cell));
    texts = texts || cell.LineCount > 0;
    rules = rules || cell.ColRule;
    if (cell.Top >= 0) bottom = std::max(bottom, top + cell.Top + 20);
  }
  if (texts) {
    FContent += "BT\n";
    // BT sets the text position back to the origin, so the remembered position must follow. The
    // font -1 matches no run, which makes the first text name its font.
    FTextX = FTextY = 0;
    FTextFont = -1;
    for (const TCell& cell : FRowCells)
      if (cell.LineCount > 0) DrawText(cell, cellTop(cell));
    FContent += "ET\n";
  }
  // Column rules of rows that follow each other with the same columns are drawn once, as
  // one rule per column down the whole run of rows.
  FRowRuleLefts.clear();
  for (const TCell& cell : FRowCells)
    if (cell.ColRule) FRowRuleLefts.push_back(cell.Left);
  // The run of rules ends when the columns change or when this row does not start exactly where
  // the last one ended. The comparison of doubles can be exact because both come from the same sum
  // of top and height.
  if (reversedRow || FRowRuleLefts != FRuleLefts || FRuleBottom != top) FlushColumnRules();
  if (rules && reversedRow) {
    SetFill(clSilver);
    for (const TCell& cell : FRowCells)
      if (cell.ColRule) AppendRect(cell.Left, cellTop(cell), 0.75, cellHeight(cell));
    FContent += "f\n";
  } else if (rules) {
    if (FRuleLefts.empty()) {
      FRuleLefts = FRowRuleLefts;
      FRuleTop = top;
    }
    // Following rows only move the lower end: three rows of 20 starting at 30 give one rule from
    // 30 to 90. Being drawn after the backgrounds of its rows, the rule is not covered by them.
    FRuleBottom = top + height;
  }
  if (Options().Contains(soRowLines)) Rect(ContentLeft(), top + height - 0.5, TableRight() - ContentLeft(), 0.75, clSilver);
  if (reversedRow) {
    // All records of the reversed layout share the rows of their fields.
    FReversedBottom = std::max(FReversedBottom, bottom);
    return;
  }
  FCurYPos = bottom;
  ++FRowsOnPage;
}

// Does nothing but reset when no run is open, so it can be called at each page end and column
// change.
void TDravolinToPDF::FlushColumnRules() {
  if (!FRuleLefts.empty()) {
    SetFill(clSilver);
    for (const double left : FRuleLefts) AppendRect(left, FRuleTop, 0.75, FRuleBottom - FRuleTop);
    FContent += "f\n";
  }
  FRuleLefts.clear();
  FRuleTop = FRuleBottom = -1;
}

void TDravolinToPDF::DrawPicture(const TCell& Cell, double Top) {
  // The page that draws the picture names it among its resources.
  FPageImages += "/Im" + std::to_string(Cell.ImageIndex + 1) + " ";
  AppendObjectRef(FPageImages, Cell.Image);
  // An image fills a unit square in PDF, so the matrix scales it to its size and moves it into the
  // cell. The pair q and Q keeps that matrix from affecting what is drawn next.
  FContent += "q ";
  AppendPDFNumber(FContent, Cell.ImageWidth);
  FContent += " 0 0 ";
  AppendPDFNumber(FContent, Cell.ImageHeight);
  FContent += ' ';
  AppendPDFNumber(FContent, Cell.Left + kPadding);
  FContent += ' ';
  AppendPDFNumber(FContent, Y(Top + kPadding + Cell.ImageHeight));
  FContent += " cm /Im" + std::to_string(Cell.ImageIndex + 1) + " Do Q\n";
}

void TDravolinToPDF::DrawText(const TCell& Cell, double Top) {
  SetFill(Cell.Colored ? Cell.TextColor : clBlack);
  const double line = Cell.Size + 2;
  const double pad = std::max(3.0, ((Cell.Top >= 0 ? 20 : FRowMinHeight) - line) / 2);
  const double limit = ContentBottom();
  bool cut = false;
  for (std::uint32_t l = 0; l < Cell.LineCount; ++l) {
    const TLine& text = FRowLines[Cell.FirstLine + l];
    // For size 10 in a row of 20 starting at 30, the first baseline is 30 + 4 + 8 = 42 and the
    // second is 54.
    const double baseline = Top + pad + Cell.Size * 0.8 + l * line;
    // Lines below the content area are dropped and reported once per cell. Cells of the reversed
    // layout are not tested.
    if (baseline > limit && Cell.Top < 0) {
      cut = true;
      break;
    }
    double x = Cell.Left + kPadding;
    // In a cell from 10 to 90, a text 30 wide starts at 59 when right-aligned and at 35 when
    // centred. The maximum keeps a text wider than its cell from starting left of the cell.
    if (Cell.Align == taRightJustify) x = std::max(x, Cell.Right - kPadding - text.Width);
    else if (Cell.Align == taCenter) x = std::max(x, (Cell.Left + Cell.Right - text.Width) / 2);
    // Lines are placed relative to the one before in the same text object.
    const double y = Y(baseline);
    AppendPDFNumber(FContent, x - FTextX);
    FContent += ' ';
    AppendPDFNumber(FContent, y - FTextY);
    FContent += " Td";
    FTextX = x;
    FTextY = y;
    for (std::uint32_t r = 0; r < text.RunCount; ++r) {
      const TRun& run = FRowRuns[text.FirstRun + r];
      // The font operator is written only when the font or the size changes, so neighbouring cells
      // in one font share it.
      if (run.Font != FTextFont || Cell.Size != FTextSize) {
        FTextFont = run.Font;
        FTextSize = Cell.Size;
        FContent += " /F";
        AppendPDFNumber(FContent, run.Font);
        FContent += ' ';
        AppendPDFNumber(FContent, Cell.Size);
        FContent += " Tf";
      }
      const std::string_view bytes(FRowBytes.data() + run.Offset, run.Length);
      FContent += ' ';
      if (FFonts.GetFont(run.Font)->CodeBytes() == 1) {
        AppendPDFLiteral(FContent, bytes);
      } else {
        static constexpr char digits[] = "0123456789ABCDEF";
        // Two-byte codes may contain any byte value, so they are written as hexadecimal strings,
        // which need no escaping.
        FContent += '<';
        for (const char c : bytes) {
          FContent += digits[static_cast<unsigned char>(c) >> 4];
          FContent += digits[static_cast<unsigned char>(c) & 0xF];
        }
        FContent += '>';
      }
      FContent += " Tj";
    }
    FContent += "\n";
  }
  if (cut) Statistic().ReportChange(chCutToLimit);
}

DVL_PUBLISHED(TDravolinToPDF) {
  using C = TDravolinToPDF;
  p.Set("ViewerPreferences", &C::ViewerPreferences, &C::SetViewerPreferences, TDVLViewerPreferences{});
  p.Enum("PageLayout", &C::PageLayout, &C::SetPageLayout, eplDefault);
  // CompressionMethod applies to both fonts and pictures, while FontDecode and ImageDecode set the
  // encoding of each separately.
  p.Enum("CompressionMethod", &C::CompressionMethod, &C::SetCompressionMethod, cmNormal);
  p.Enum("FontDecode", &C::FontDecode, &C::SetFontDecode, fdASCIIHex);
  p.Enum("ImageDecode", &C::ImageDecode, &C::SetImageDecode, fdFlate);
}

}  // namespace dvl
