/*
 * Writes the exported rows as tables of a WordprocessingML document inside a zip package.
 * WriteFileBegin adds the fixed parts and starts word/document.xml; body text then passes through
 * FDocBuffer into FDocument, which is either the open zip member or a temporary file for the
 * OnBeforeWriteStream handler. FTables is a stack with one entry per nested data level, and its
 * Open and RowOpen flags decide which tags are still owed. InternalFileClose ends the open tables
 * and writes the parts that depend on the body: the chunks, the relationships and the font table.
 */
#include "writers/Dvl2docx.h"

#include <algorithm>
#include <thread>

#include "core/Dvldatalevel.h"
#include "core/Dvlmime.h"
#include "core/Dvlutils.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/Graphics.h"
#include "platform/Text.h"
#include "writers/Dvlzipfile.h"
#include "writers/XmlEncoder.h"
#include "writers/templates/docx_parts.h"

namespace dvl {

namespace {

// Column widths come in characters; the grid is in twentieths of a point (about one
// average character of an 11-point font each).
constexpr int kTwipsPerCharacter = 120;
// A threshold, not a limit: the piece that reaches it is appended whole before the buffer is
// written out.
constexpr std::size_t kDocumentFlushSize = 64 * 1024;

// Replaces the first occurrence only and returns the text unchanged when there is none.
std::string Replaced(std::string_view text, std::string_view from, std::string_view to) {
  std::string s(text);
  const std::size_t p = s.find(from);
  if (p != std::string::npos) s.replace(p, from.size(), to);
  return s;
}

// Widths below 1 count as one character, so a column never gets a zero width: 10 gives 1200, 0
// gives 120.
std::string GridCol(int width) {
  return "<w:gridCol w:w=\"" + std::to_string(std::max(width, 1) * kTwipsPerCharacter) + "\"/>";
}

// A NULL graphic field is no picture by itself; it then goes the way of ordinary text unless the
// cell type says otherwise.
bool IsPictureCell(TField* Field, TCellType CellType) {
  return CellType == ctGraphic || (Field != nullptr && Field->DataType() == ftGraphic && !Field->IsNull());
}

}  // namespace

TDravolinToWordX::TDravolinToWordX(TComponent* AOwner) : TDravolinToCellFile(AOwner) {
  SetTableType(teWord2007);
  // Inside a constructor this call reaches the version of this class, even if a derived class
  // overrides it.
  ApplyDefaultFont(DefaultFont(), true);
}

TDravolinToWordX::~TDravolinToWordX() = default;

std::string TDravolinToWordX::Extension() { return ".DOCX"; }

void TDravolinToWordX::ApplyDefaultFont(TFont& AFont, bool ReadOwner) {
  TDravolinToCellFile::ApplyDefaultFont(AFont, ReadOwner);
  // Only a font read from the owner is moved to Calibri 11; otherwise the base's result stands.
  if (ReadOwner) {
    AFont.SetName("Calibri");
    AFont.SetSize(11);
  }
}

// Returns the object's position in the list. The object must still exist when the file is closed,
// because WriteClosingParts reads it then.
int TDravolinToWordX::AddObjectToDocument(TDOCObject* obj) {
  lstObjects.push_back(obj);
  return static_cast<int>(lstObjects.size()) - 1;
}

// Texts stay as they are, because WriteCell checks and repairs them as UTF-8.
void TDravolinToWordX::ConvertForCharacterSet(std::string&) const {}

// Pictures give an empty text and other binary fields base64. NULL values and fields shown through
// their mask take the base's path.
std::string TDravolinToWordX::GetFieldStr(TField* Field, TDVLColumn* Column) {
  if (Field != nullptr && !Field->IsNull() && !Options().Contains(soFieldMask)) {
    if (IsPictureCell(Field, ctString)) return {};
    if (IsBinaryField(Field)) return Encode64(Field->AsString());
  }
  return TDravolinToCellFile::GetFieldStr(Field, Column);
}

// ---------------------------------------------------------------------------- run and file

void TDravolinToWordX::InternalBeforeProcess() {
  TDravolinToCellFile::InternalBeforeProcess();
  // The list begins with the default font, so the font table names it even if no cell brings a
  // font.
  lstFonts.clear();
  lstFonts.push_back(std::make_unique<TFont>());
  lstFonts.back()->Assign(DefaultFont());
}

void TDravolinToWordX::InternalAfterProcess() {
  lstFonts.clear();
  // FDocument points into the temporary file or the zip writer, so it is cleared before its owners
  // go. The zip writer refers to OutputStream and is released before the base ends the run.
  FDocument = nullptr;
  FDocumentFile.reset();
  fsDOCX.reset();
  TDravolinToCellFile::InternalAfterProcess();
}

void TDravolinToWordX::InternalFileCreate(const std::string& AFileName) {
  TDravolinToCellFile::InternalFileCreate(AFileName);
  FDocument = nullptr;
  FDocumentFile.reset();
  fsDOCX.reset();
  FTables.clear();
  FDocBuffer.clear();
  // Without an output stream fsDOCX stays empty, which the writing methods test before they
  // produce anything.
  if (OutputStream == nullptr) return;
  fsDOCX = std::make_unique<TZipWriter>(*OutputStream);
  fsDOCX->SetCompressionLevel(FCompressionLevel);
  // hardware_concurrency may return 0 when the number is unknown; the max below then still leaves
  // one thread.
  const int threads = FCompressionThreads > 0 ? FCompressionThreads : static_cast<int>(std::thread::hardware_concurrency());
  fsDOCX->SetThreadCount(std::max(threads, 1));
}

// Puts the XML declaration before the content and adds the member in one piece. It is called only
// before word/document.xml is begun or after it has ended, as a streamed member must not be
// interrupted by another.
void TDravolinToWordX::AddPart(const std::string& Name, std::string_view Xml) {
  std::string part(kDocxDeclaration);
  part += Xml;
  fsDOCX->AddMember(Name, part);
}

void TDravolinToWordX::WriteFileBegin() {
  TDravolinToCellFile::WriteFileBegin();
  if (!fsDOCX) return;
  AddPart("_rels/.rels", kDocxPackageRels);
  AddPart("docProps/app.xml", kDocxApp);
  // Taken once, so that the created and modified times are identical.
  const std::string now = GetXMLDateTime(DocumentNow()) + "Z";
  std::string core(kDocxCoreStart);
  AppendXmlEscaped(core, KeyGenerator(), false);
  core += Replaced(Replaced(kDocxCoreEnd, "{created}", now), "{modified}", now);
  AddPart("docProps/core.xml", core);
  AddPart("word/theme/theme1.xml", [&] {
    std::string theme(kDocxTheme);
    const std::string font = XmlEscapeAttribute(DefaultFont().Name());
    // The loop fills in each placeholder, where Replaced would stop after the first; 6 is the
    // length of "{font}".
    for (std::size_t p; (p = theme.find("{font}")) != std::string::npos;) theme.replace(p, 6, font);
    return theme;
  }());
  AddPart("word/settings.xml",
          Replaced(kDocxSettings, "{zoom}", std::to_string(PageSetup().UseDefault() ? 120 : PageSetup().Zoom())));
  // The name as the relationship spells it: readers look members up by their exact name.
  AddPart("word/webSettings.xml", kDocxWebSettings);
  AddPart("word/styles.xml", kDocxStyles);
  AddPart("[Content_Types].xml", kDocxContentTypesStart);

  if (OnBeforeWriteStream) {
    // The handler gets the whole part: it is kept in a temporary file until the end.
    FDocumentFile = std::make_unique<TTemporaryFileStream>();
    FDocument = FDocumentFile.get();
  } else {
    // This member stays open while the body is written, until WriteClosingParts ends it; no other
    // part can be added in between.
    FDocument = &fsDOCX->BeginMember("word/document.xml");
  }
  WriteStringToDocument(kDocxDeclaration);
  WriteStringToDocument(kDocxDocumentStart);
}

// Collects the many short pieces of markup so that the stream sees few, large writes. Text still
// in the buffer reaches the document only through FlushDocument.
void TDravolinToWordX::WriteStringToDocument(std::string_view Text) {
  FDocBuffer += Text;
  if (FDocBuffer.size() >= kDocumentFlushSize) FlushDocument();
}

void TDravolinToWordX::FlushDocument() {
  if (FDocument != nullptr && !FDocBuffer.empty())
    FDocument->WriteBuffer(FDocBuffer.data(), static_cast<std::int64_t>(FDocBuffer.size()));
  // Cleared even when there is no document, so that leftover text cannot enter a later file.
  FDocBuffer.clear();
}

void TDravolinToWordX::InternalFileClose() {
  // FDocument is set by WriteFileBegin, so a file that was created but never begun is dropped
  // without closing parts. Tables still open are finished from the innermost outwards.
  if (fsDOCX && FDocument != nullptr) {
    while (!FTables.empty()) FinishTable();
    WriteClosingParts();
    fsDOCX->Finish();
  }
  FDocument = nullptr;
  FDocumentFile.reset();
  fsDOCX.reset();
  TDravolinToCellFile::InternalFileClose();
}

void TDravolinToWordX::WriteClosingParts() {
  // The chunks the caller added, after everything else in the body.
  std::vector<std::pair<TDOCChunk*, int>> chunks;
  // The index kept is the position among all added objects, not among the chunks: a chunk added
  // after one other object has index 1. GetID and FileName both take it, so the reference in the
  // body, the relationship and the member name agree.
  for (std::size_t i = 0; i < lstObjects.size(); ++i)
    if (auto* chunk = dynamic_cast<TDOCChunk*>(lstObjects[i])) chunks.emplace_back(chunk, static_cast<int>(i));
  for (const auto& [chunk, index] : chunks)
    WriteStringToDocument("<w:altChunk r:id=\"" + chunk->GetID(index) + "\"/>");

  // Section properties only when the page setup is not the default one.
  const TDVLPageSetup& page = PageSetup();
  if (!page.UseDefault()) {
    std::string size;
    if (page.Orientation() == emPortrait)
      size = "<w:pgSz w:w=\"11906\" w:h=\"16838\" w:orient=\"portrait\"/>";
    else if (page.Orientation() == emLandscape)
      size = "<w:pgSz w:w=\"16838\" w:h=\"11906\" w:orient=\"landscape\"/>";
    // A single margin other than zero writes all four, zeros included; with four zeros the element
    // is left out.
    std::string margins;
    if (page.TopMargin() != 0 || page.RightMargin() != 0 || page.BottomMargin() != 0 || page.LeftMargin() != 0)
      margins = "<w:pgMar w:top=\"" + std::to_string(page.GetTwips(page.TopMargin())) + "\" w:right=\"" +
                std::to_string(page.GetTwips(page.RightMargin())) + "\" w:bottom=\"" +
                std::to_string(page.GetTwips(page.BottomMargin())) + "\" w:left=\"" +
                std::to_string(page.GetTwips(page.LeftMargin())) + "\"/>";
    if (!size.empty() || !margins.empty())
      WriteStringToDocument("<w:sectPr w:rsidR=\"00355E61\" w:rsidRPr=\"00355E61\">" + size + margins +
                            "<w:cols w:space=\"708\"/><w:docGrid w:linePitch=\"360\"/></w:sectPr>");
  }
  WriteStringToDocument("</w:body></w:document>");
  // The buffered tail must be out before the member ends or the temporary file is rewound, or the
  // document would lose its closing tags.
  FlushDocument();

  if (FDocumentFile) {
    FDocumentFile->SetPosition(0);
    // The handler gets the owning pointer itself, so whatever it holds after the call is what gets
    // packed. If it comes back empty, the member is begun and ended without content.
    std::unique_ptr<TStream> stream = std::move(FDocumentFile);
    // The temporary file now belongs to the local pointer and may be gone after the handler
    // returns, so the raw pointer must not outlive this step.
    FDocument = nullptr;
    OnBeforeWriteStream(this, stream);
    TStream& member = fsDOCX->BeginMember("word/document.xml");
    if (stream) {
      std::string block(1 << 20, '\0');
      // Copies in blocks of 1 MiB from wherever the handler left the stream's position.
      for (std::int64_t n; (n = stream->Read(block.data(), static_cast<std::int64_t>(block.size()))) > 0;)
        member.WriteBuffer(block.data(), n);
    }
    fsDOCX->EndMember();
  } else {
    fsDOCX->EndMember();
  }
  FDocument = nullptr;

  std::string rels(kDocxDocumentRelsStart);
  for (const auto& [chunk, index] : chunks) {
    const std::string name = chunk->FileName(index);
    // A chunk is stored from its current position to its end: 100 bytes at position 40 give the
    // last 60. The position is capped at the size because substr throws beyond it; at the end the
    // member is empty.
    fsDOCX->AddMember("word/" + name, chunk->Data().View().substr(static_cast<std::size_t>(
                                          std::min<std::int64_t>(chunk->Data().Position(), chunk->Data().Size()))));
    rels += "<Relationship Id=\"" + chunk->GetID(index) + "\" Type=\"" + std::string(kDocxAltChunkType) +
            "\" Target=\"" + name + "\" TargetMode=\"Internal\"/>";
  }
  rels += "</Relationships>";
  AddPart("word/_rels/document.xml.rels", rels);
  WriteFontTable();
}

void TDravolinToWordX::WriteFontTable() {
  std::string xml =
      "<w:fonts xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
      "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">\r\n";
  // WriteData adds a font only when its name is new, so each name appears once. The character set
  // is written as two lower-case hex digits: 1 becomes 01 and 204 becomes cc.
  for (const auto& font : lstFonts) {
    xml += "<w:font w:name=\"" + XmlEscapeAttribute(font->Name()) + "\"><w:charset w:val=\"" +
           LowerCase(IntToHex(font->Charset(), 2)) + "\"/><w:pitch w:val=\"" +
           (font->Pitch() == fpFixed ? "fixed" : "variable") + "\"/></w:font>\r\n";
  }
  xml += "</w:fonts>\r\n";
  AddPart("word/fontTable.xml", xml);
  lstFonts.clear();
}

// ---------------------------------------------------------------------------- tables

void TDravolinToWordX::WriteDimensions(int intRowCount, int intColCount) {
  TDravolinToCellFile::WriteDimensions(intRowCount, intColCount);
  arrColWidths.clear();
  // Space is only reserved; the number of entries later gives the column count of the master
  // table, so it must come from the widths that really arrive.
  arrColWidths.reserve(static_cast<std::size_t>(std::max(intColCount, 0)));
}

void TDravolinToWordX::WriteColWidth(int intCurColumn, int intColWidth) {
  TDravolinToCellFile::WriteColWidth(intCurColumn, intColWidth);
  // The master table has as many grid columns as widths come (the dimensions may count more).
  if (intCurColumn < 0) return;
  // Columns skipped by the incoming widths hold 0, which GridCol turns into one character: widths
  // for columns 0 and 3 alone give four entries.
  if (intCurColumn >= static_cast<int>(arrColWidths.size())) arrColWidths.resize(static_cast<std::size_t>(intCurColumn) + 1);
  arrColWidths[static_cast<std::size_t>(intCurColumn)] = intColWidth;
}

// Must select columns by the same test as GridOf, so that spans computed from the count match the
// grid.
int TDravolinToWordX::ExportedCount(const TDVLColumns& Columns) const {
  int n = 0;
  for (int i = 0; i < Columns.Count(); ++i)
    if (IsExportedColumn(Columns[i])) ++n;
  return n;
}

std::string TDravolinToWordX::GridOf(const TDVLColumns& Columns) const {
  std::string grid;
  for (int i = 0; i < Columns.Count(); ++i)
    if (IsExportedColumn(Columns[i])) grid += GridCol(Columns[i].Width());
  return grid;
}

// Only records the table; its markup waits for OpenTable. At least one column is kept, so that
// shifts and spans computed from the count stay valid, and an empty grid gets one column of
// minimum width.
void TDravolinToWordX::BeginTable(int Columns, std::string Grid, std::string Name) {
  TTable& t = FTables.emplace_back();
  t.Columns = std::max(Columns, 1);
  t.Grid = Grid.empty() ? GridCol(0) : std::move(Grid);
  t.Name = std::move(Name);
}

// Writes the table's start when its first row comes, so that no table is left without rows.
void TDravolinToWordX::OpenTable() {
  TTable& t = FTables.back();
  // Open goes back to false when a detail interrupts its parent, so the same entry can start a
  // second table with the same grid and name.
  if (t.Open) return;
  t.Open = true;
  std::string s = "\r\n" + std::string(2 * Statistic().CurrentDataLevel, ' ') +
                  "<w:tbl><w:tblPr><w:tblStyle w:val=\"a3\"/><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblCaption w:val=\"";
  AppendXmlEscaped(s, t.Name, true);
  s += "\"/></w:tblPr><w:tblGrid>" + t.Grid + "</w:tblGrid>";
  WriteStringToDocument(s);
}

void TDravolinToWordX::CloseRow() {
  TTable& t = FTables.back();
  // Without an open row this does nothing, so callers can use it before any step that needs the
  // previous row ended.
  if (!t.RowOpen) return;
  WriteStringToDocument("</w:tr>");
  t.RowOpen = false;
}

// Needs at least one entry in FTables. A table that never received a row leaves no markup, but its
// entry is removed all the same.
void TDravolinToWordX::FinishTable() {
  TTable& t = FTables.back();
  if (t.Open) {
    CloseRow();
    WriteStringToDocument("\r\n" + std::string(2 * Statistic().CurrentDataLevel, ' ') + "</w:tbl>\r\n");
  }
  FTables.pop_back();
}

void TDravolinToWordX::WriteDataBegin() {
  TDravolinToCellFile::WriteDataBegin();
  if (!fsDOCX) return;
  const TDVLDataLevel* level = Statistic().CurrentDetailLevel;
  if (level != nullptr && !FTables.empty()) {
    // This reference is used only before BeginTable, since adding an entry may move the elements;
    // the code after that asks for back() again.
    TTable& parent = FTables.back();
    if (level->Options().Contains(dloEmbededInParentLevel)) {
      // The detail table lies in a cell that spans the parent's columns after the shift.
      OpenTable();
      CloseRow();
      // With 5 parent columns a shift of 2 gives an empty cell over 2 columns and a detail cell
      // over 3. A shift of 9 is held to 4, so that at least one column remains for the detail.
      const int shift = std::clamp(level->ShiftCount(), 0, parent.Columns - 1);
      std::string s = "\r\n" + std::string(2 * (Statistic().CurrentDataLevel - 1), ' ') + "<w:tr>";
      if (shift > 0) s += "<w:tc><w:tcPr><w:tcW w:w=\"0\" w:type=\"auto\"/>" + GetColSpan(shift) + "</w:tcPr><w:p/></w:tc>";
      s += "<w:tc><w:tcPr><w:tcW w:w=\"0\" w:type=\"auto\"/>" + GetColSpan(parent.Columns - shift) + "</w:tcPr>";
      // This row and cell stay open around the detail table and are closed by WriteDataEnd.
      // RowOpen is not set for them, so CloseRow cannot end them early.
      WriteStringToDocument(s);
    } else if (parent.Open) {
      // The parent's table ends here and goes on in a new table after the detail.
      CloseRow();
      // The empty paragraph keeps the tables apart; Word would join two that follow each other
      // directly.
      WriteStringToDocument("\r\n</w:tbl>\r\n<w:p/>");
      parent.Open = false;
    }
  }
  if (level != nullptr) {
    BeginTable(ExportedCount(level->Columns()), GridOf(level->Columns()), level->Caption());
    if (level->Options().Contains(dloShowCaption) && !level->Caption().empty()) {
      // The caption row opens the table at once, so a level with a caption shows it even when no
      // data row follows.
      OpenTable();
      WriteStringToDocument("<w:tr>");
      // Set by hand because this row does not come through WriteRowStart; without it CloseRow
      // would write no end tag.
      FTables.back().RowOpen = true;
      WriteCell(nullptr, ctString, level->Caption(), nullptr, clWhite, FTables.back().Columns);
      CloseRow();
    }
  } else {
    std::string grid;
    for (int w : arrColWidths) grid += GridCol(w);
    BeginTable(static_cast<int>(arrColWidths.size()), grid, "Main");
  }
}

void TDravolinToWordX::WriteDataEnd() {
  if (fsDOCX && !FTables.empty()) {
    // Removes the entry of the level that ends, so that back() below is the parent again.
    FinishTable();
    const TDVLDataLevel* level = Statistic().CurrentDetailLevel;
    if (level != nullptr && !FTables.empty()) {
      if (level->Options().Contains(dloEmbededInParentLevel)) {
        // The spanning cell ends, and a spacer row across the parent's columns follows.
        const std::string pad = "\r\n" + std::string(2 * (Statistic().CurrentDataLevel - 1), ' ');
        // A table cell has to end with a paragraph, so one follows the nested table; it also fills
        // the cell when the detail had no rows.
        WriteStringToDocument(pad + "<w:p/></w:tc></w:tr>" + pad + "<w:tr><w:tc><w:tcPr><w:tcW w:w=\"0\" w:type=\"auto\"/>" +
                              GetColSpan(FTables.back().Columns) + "</w:tcPr><w:p/></w:tc></w:tr>");
      } else {
        // Separates the detail from the parent's table, which OpenTable starts again if another
        // parent row comes.
        WriteStringToDocument("<w:p/>");
      }
    }
  }
  TDravolinToCellFile::WriteDataEnd();
}

void TDravolinToWordX::WriteRowStart() {
  TDravolinToCellFile::WriteRowStart();
  // Outside the data area lines become paragraphs of the body, so no row is started for them.
  if (!fsDOCX || !IsDataArea || FTables.empty()) return;
  OpenTable();
  // Ends a row left open, such as one that WriteData started itself, before the next begins.
  CloseRow();
  WriteStringToDocument("\r\n" + std::string(2 * Statistic().CurrentDataLevel, ' ') +
                        "<w:tr w:rsidR=\"00787145\" w:rsidTr=\"00787145\">");
  FTables.back().RowOpen = true;
}

void TDravolinToWordX::WriteRowEnd() {
  if (fsDOCX && IsDataArea && !FTables.empty()) CloseRow();
  TDravolinToCellFile::WriteRowEnd();
}

// ---------------------------------------------------------------------------- cells

std::string TDravolinToWordX::GetColSpan(int n) {
  // A span of one column is what a cell has without the element, so nothing is written below 2.
  return n < 2 ? std::string() : "<w:gridSpan w:val=\"" + std::to_string(n) + "\"/>";
}

std::string TDravolinToWordX::GetXMLColor(TColor Color) {
  const TColor rgb = ColorToRGB(Color);
  // The channels are taken one by one because TColor keeps red in its lowest byte: the value
  // 0000FF, pure red, becomes ff0000.
  return LowerCase(IntToHex(GetRValue(rgb), 2) + IntToHex(GetGValue(rgb), 2) + IntToHex(GetBValue(rgb), 2));
}

std::string TDravolinToWordX::GetRPrTag(bool InData) {
  return InData ? "w:rsidR=\"00787145\" w:rsidRPr=\"00787145\" w:rsidRDefault=\"00147792\""
                : "w:rsidR=\"001B1C02\" w:rsidRPr=\"001B1C02\" w:rsidRDefault=\"00147792\"";
}

std::string TDravolinToWordX::GetXMLFont(const TFont* Font) const {
  // An empty result makes AppendParagraph leave out the property elements altogether.
  if (Font == nullptr || !Options().Contains(soColorsFonts)) return {};
  std::string s;
  const std::string& name = Font->Name();
  if (!name.empty() && name != "MS Sans Serif" && name != "Calibri") {
    const std::string n = XmlEscapeAttribute(name);
    s += "<w:rFonts w:ascii=\"" + n + "\" w:hAnsi=\"" + n + "\" w:cs=\"" + n + "\"/>";
  }
  const TFontStyles style = Font->Style();
  if (style.Contains(fsBold)) s += "<w:b/>";
  if (style.Contains(fsItalic)) s += "<w:i/>";
  if (style.Contains(fsStrikeOut)) s += "<w:strike/>";
  const TColor color = ColorToRGB(Font->Color());
  // Black is not written, and neither are values outside the 24-bit range, which have no six-digit
  // form.
  if (color != clBlack && color >= 0 && color <= 0xFFFFFF) s += "<w:color w:val=\"" + GetXMLColor(color) + "\"/>";
  if (Font->Size() != 8) {
    // The format counts font sizes in half points, so size 11 is written as 22.
    const std::string half = std::to_string(Font->Size() * 2);
    s += "<w:sz w:val=\"" + half + "\"/><w:szCs w:val=\"" + half + "\"/>";
  }
  // Underline stands apart from the other styles to keep the order in which the format lists run
  // properties.
  if (style.Contains(fsUnderline)) s += "<w:u w:val=\"single\"/>";
  return s;
}

// A paragraph holding Text as one run: breaks for line breaks, tabs for tabs, everything else
// escaped; characters XML cannot hold are replaced and counted once for the cell.
void TDravolinToWordX::AppendParagraph(std::string& Out, const std::string& Text, const std::string& RunProperties,
                                       bool InData) {
  Out += "<w:p ";
  Out += GetRPrTag(InData);
  Out += '>';
  // The properties are given to the paragraph mark too, so that a paragraph without text keeps the
  // height of its font.
  if (!RunProperties.empty()) Out += "<w:pPr><w:rPr>" + RunProperties + "</w:rPr></w:pPr>";
  if (!Text.empty()) {
    Out += "<w:r>";
    if (!RunProperties.empty()) Out += "<w:rPr>" + RunProperties + "</w:rPr>";
    std::optional<char32_t> replaced;
    std::size_t start = 0;
    // Writes the text between the last break and end as one element and skips empty stretches.
    // Only the first replaced character is remembered, which keeps the report to one per cell.
    const auto flush = [&](std::size_t end) {
      if (end <= start) return;
      // Without the preserve attribute, leading and trailing blanks of the piece could be dropped
      // by the reader.
      Out += "<w:t xml:space=\"preserve\">";
      if (auto c = AppendXmlEscaped(Out, std::string_view(Text).substr(start, end - start), false); c && !replaced)
        replaced = c;
      Out += "</w:t>";
    };
    for (std::size_t i = 0; i < Text.size(); ++i) {
      const char c = Text[i];
      // Bytes of multi-byte UTF-8 characters are 80 or above and cannot match here, so a cut never
      // splits a character.
      if (c != '\r' && c != '\n' && c != '\t') continue;
      flush(i);
      if (c == '\t') {
        Out += "<w:tab/>";
      } else {
        Out += "<w:br/>";
        // CR LF counts as one break: "a", CR, LF, "b" gives two text pieces with a single break
        // between them. Advancing i first makes start point behind both.
        if (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
      }
      start = i + 1;
    }
    flush(Text.size());
    Out += "</w:r>";
    if (replaced) Statistic().ReportChange(chControlCharacter, "U+" + IntToHex(static_cast<int>(*replaced), 4));
  }
  Out += "</w:p>";
}

void TDravolinToWordX::WriteCell(TField* Field, TCellType CellType, const std::string& Text, TFont* Font, TColor Color,
                                 int Span) {
  // The buffer is reused to keep its memory from cell to cell. Text must therefore not refer to
  // FCell, which is overwritten before Text is read.
  std::string& cell = FCell;
  cell.assign("<w:tc><w:tcPr><w:tcW w:w=\"0\" w:type=\"auto\"/>");
  cell += GetColSpan(Span);
  const TColor rgb = ColorToRGB(Color);
  // White and black backgrounds write no shading, nor do values outside the 24-bit range.
  if (rgb >= 0 && rgb <= 0xFFFFFF && rgb != clWhite && rgb != clBlack)
    cell += "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"" + GetXMLColor(rgb) + "\"/>";
  cell += "</w:tcPr>";
  if (IsPictureCell(Field, CellType)) {
    AppendParagraph(cell, std::string(), std::string(), true);  // pictures are not written; the cell keeps its paragraph
  } else if (!IsValidUtf8(Text)) {
    // Bytes that reach the document as text: broken sequences become U+FFFD.
    Statistic().ReportChange(chRepairedUTF8);
    AppendParagraph(cell, RepairUtf8(Text), GetXMLFont(Font), true);
  } else {
    AppendParagraph(cell, Text, GetXMLFont(Font), true);
  }
  cell += "</w:tc>";
  WriteStringToDocument(cell);
}

void TDravolinToWordX::WriteData(TField* Field, TCellType& CellType, int ARow, int ACol, std::string& AString,
                                 TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) {
  TDravolinToCellFile::WriteData(Field, CellType, ARow, ACol, AString, al, alv, Font, Color);
  // The span holds for one cell only. It is taken and reset before the early return, so that it
  // cannot widen a later cell.
  const int span = std::exchange(FMergeSpan, 1);
  if (!fsDOCX) return;
  if (Font != nullptr && Options().Contains(soColorsFonts)) {
    // Fonts are told apart by name alone; the first one seen with a name supplies the character
    // set and pitch for the font table.
    const bool known = std::any_of(lstFonts.begin(), lstFonts.end(),
                                   [&](const auto& f) { return f->Name() == Font->Name(); });
    if (!known) {
      lstFonts.push_back(std::make_unique<TFont>());
      lstFonts.back()->Assign(*Font);
    }
  }
  if (IsDataArea && !FTables.empty()) {
    // A cell may come without an open row, for instance after a detail table closed it; it then
    // starts its own.
    if (!FTables.back().RowOpen) {
      OpenTable();
      WriteStringToDocument("<w:tr>");
      FTables.back().RowOpen = true;
    }
    WriteCell(Field, CellType, AString, Font, Color, span);
    return;
  }
  // Header and footer lines: paragraphs of the body.
  std::string& paragraph = FCell;
  paragraph.clear();
  AppendParagraph(paragraph, AString, GetXMLFont(Font), false);
  WriteStringToDocument(paragraph);
}

void TDravolinToWordX::WriteMergeData(TCellType& CellType, int ARow, int ACol, int AMergeCols, std::string& AString,
                                      TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) {
  // One cell that spans the merged columns, so that the row keeps the table's grid.
  FMergeSpan = std::max(AMergeCols, 1);
  // FMergeSpan waits for the next WriteData call, which uses it for the cell and puts it back to
  // 1. A merge count below 1 was raised to 1 above.
  TDravolinToCellFile::WriteMergeData(CellType, ARow, ACol, AMergeCols, AString, al, alv, Font, Color);
}

DVL_PUBLISHED(TDravolinToWordX) {
  using C = TDravolinToWordX;
  p.Int("CompressionLevel", &C::CompressionLevel, &C::SetCompressionLevel, 6);
  // With 0, InternalFileCreate takes the number of threads the machine reports.
  p.Int("CompressionThreads", &C::CompressionThreads, &C::SetCompressionThreads, 0);
  p.Strings("Header", [](C& c) -> TStrings& { return c.Header(); });
  p.Strings("Footer", [](C& c) -> TStrings& { return c.Footer(); });
  p.Object("PageSetup", [](C& c) -> TDVLPageSetup& { return c.PageSetup(); });
}

}  // namespace dvl
