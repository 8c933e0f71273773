/*
 * Turns the calls of an export run into HTML markup, with the data placed between the two halves
 * of a page template. FTables ties the table, row and cell methods together: its last entry is the
 * table being written and records which row and section are open, so each closing tag matches an
 * opened one. WriteDataBegin pushes an entry, the row methods work on it and WriteDataEnd pops it;
 * a detail level stacks its entry on its parent's. WriteData builds a cell's tag and text, or
 * hands a picture field to WritePictureCell. Outside the data area, or with no table open, it
 * writes paragraphs or raw lines instead.
 */
#include "writers/Dvl2html.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "core/Dvldatalevel.h"
#include "core/Dvlmime.h"
#include "core/Dvlutils.h"
#include "platform/Codepage.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Streams.h"
#include "platform/Text.h"
#include "writers/HtmlEncoder.h"
#include "writers/templates/html_default_page.h"

namespace dvl {

namespace {

// Kept in upper case because FindCloseBody searches the upper-cased line; a lower-case constant
// would not be found.
constexpr std::string_view kCloseBody = "</BODY>";

// The byte position of the closing body tag in a template line (any case), npos without one.
std::size_t FindCloseBody(const std::string& Line) { return UpperCase(Line).find(kCloseBody); }

}  // namespace

TDravolinToHTML::TDravolinToHTML(TComponent* AOwner) : TDravolinToCellBufferedFile(AOwner) {
  SetAddTitle(true);
  SetTableType(teHTML);
}

TDravolinToHTML::~TDravolinToHTML() = default;

std::string TDravolinToHTML::Extension() { return ".HTM"; }

// ---------------------------------------------------------------------------- own operations

std::string TDravolinToHTML::GetHTMLColor(TColor Color, bool Background) const {
  return HtmlColorAttribute(Color, Background);
}

std::string TDravolinToHTML::GetHTMLFontSize(int Size) const { return HtmlFontSizeCode(Size); }

// Does no escaping of its own: WriteData passes text that is already escaped, or the literal
// "&nbsp;". Escaping after this call would turn the font markup into visible text.
std::string TDravolinToHTML::GetHTMLTextWithFont(const std::string& Text, const TFont* Font) const {
  if (Font == nullptr || !Options().Contains(soColorsFonts)) return Text;
  return HtmlTextWithFont(Text, *Font);
}

// WriteFileBegin puts the result only into the built-in page. A user's HTMLPattern is written
// unchanged, so it has to declare its own encoding to match CharacterSet.
std::string TDravolinToHTML::GetDefaultCodePage() const {
  switch (CharacterSet()) {
    case csASCII_MSDOS: return "charset=cp" + std::to_string(OemCodePage());
    case csUTF8: return "charset=UTF-8";
    case csUnicode: return "charset=UTF-16";
    default: return "charset=windows-" + std::to_string(AnsiCodePage());
  }
}

// The handler runs for each opening tag, not once per data block: a parent table that was closed
// for a detail goes through here again when WriteDataEnd reopens it.
std::string TDravolinToHTML::GetTableStart() {
  std::string attributes =
      Options().Contains(soColLines) || Options().Contains(soRowLines) ? "border=\"1\"" : "border=\"0\"";
  if (OnGetExtHTMLTableParamsEvent) OnGetExtHTMLTableParamsEvent(this, attributes);
  return "<table " + attributes + ">\r\n";
}

std::string TDravolinToHTML::GetTableFinish() const { return "</table>\r\n\r\n"; }

// Handles two kinds of value itself and leaves the rest to the base class. With soFieldMask a date
// falls through to the base class only when DateFieldText gives no text. Without soFieldMask
// binary values other than pictures become base64; with it they take the base class's path.
std::string TDravolinToHTML::GetFieldStr(TField* Field, TDVLColumn* Column) {
  if (Field != nullptr && !Field->IsNull()) {
    const TFieldType type = Field->DataType();
    if (IsDateTimeFieldType(type)) {
      // Dates and times by DataFormats also when masked (the cell pipeline does it for ISO 8601
      // data formats); BlankIfZero empties a zero date.
      std::string text;
      if (Options().Contains(soFieldMask) && DateFieldText(Field, text))
        return BlankIfZero() && Field->AsDateTime() == 0 ? std::string() : text;
    } else if (type != ftGraphic && !Options().Contains(soFieldMask) && IsBinaryField(Field)) {
      // Bytes other than pictures (which become images) are shown as base64 text.
      return Encode64(Field->AsString());
    }
  }
  return TDravolinToCellBufferedFile::GetFieldStr(Field, Column);
}

// ---------------------------------------------------------------------------- page frame

void TDravolinToHTML::CreateFileStream(const std::string& AFileName, int intCurFileNum) {
  // A file number of zero or below starts a new set of picture names. Later files of a split
  // export keep the set, which lets CreatePictureFile skip the names that earlier pages took.
  if (intCurFileNum <= 0) FRunPictureNames.clear();
  TDravolinToCellBufferedFile::CreateFileStream(AFileName, intCurFileNum);
}

void TDravolinToHTML::InternalFileCreate(const std::string& AFileName) {
  FCurrentFileName = AFileName;
  TDravolinToCellBufferedFile::InternalFileCreate(AFileName);
}

std::string TDravolinToHTML::PicturePageName() const { return FCurrentFileName; }

// Resets everything that belongs to one page before the first byte goes out. The order at the end
// matters: the byte order mark has to come before the first template text.
void TDravolinToHTML::WriteFileBegin() {
  TDravolinToCellBufferedFile::WriteFileBegin();
  FLastColWritten = -1;
  FPageLines.clear();
  if (FHTMLPattern.Count() == 0) {
    std::string page(kHTMLDefaultPage);
    page = ReplaceTags(page, "{charset}", GetDefaultCodePage());
    page = ReplaceTags(page, "{generator}", ReplaceHTMLSystemChars(GeneratorVer, teHTML));
    // Replaced last, so a title that happens to contain "{charset}" or "{generator}" keeps those
    // characters.
    page = ReplaceTags(page, "{title}", ReplaceHTMLSystemChars(GetLanguageString(6), teHTML));
    // The whole built-in page is a single entry, line breaks included, so its split falls inside
    // this one string. A user's pattern has one entry per line.
    FPageLines.push_back(std::move(page));
  } else {
    for (int i = 0; i < FHTMLPattern.Count(); ++i) FPageLines.push_back(FHTMLPattern[i]);
  }
  // A column span left over from the previous file would otherwise land on the first cell of this
  // one.
  strDefTDTag.clear();
  intCurPicFile = 1;
  intCurLineHTMLPattern = 0;
  FTables.clear();
  FlushBuffer();
  WriteByteOrderMark();
  WriteTemplateUntilBody();
}

// Leaves intCurLineHTMLPattern on the split line, where WriteTemplateFromBody resumes. With the
// lines "<body>", "<hr></body>" and "</html>" it writes "<body>" and "<hr>" and stops at index 1;
// the end of the file then writes "</body>" and "</html>". Without a closing body tag the whole
// template goes out here, the index equals the line count, and nothing is left to write after the
// data.
void TDravolinToHTML::WriteTemplateUntilBody() {
  const int count = static_cast<int>(FPageLines.size());
  for (; intCurLineHTMLPattern < count; ++intCurLineHTMLPattern) {
    const std::string& line = FPageLines[static_cast<std::size_t>(intCurLineHTMLPattern)];
    const std::size_t at = FindCloseBody(line);
    if (at != std::string::npos) {
      WriteString(line.substr(0, at) + "\r\n");
      return;
    }
    WriteString(line + "\r\n");
  }
}

void TDravolinToHTML::WriteTemplateFromBody() {
  const int count = static_cast<int>(FPageLines.size());
  for (int i = intCurLineHTMLPattern; i < count; ++i) {
    const std::string& line = FPageLines[static_cast<std::size_t>(i)];
    // Only the line that was split is cut; later lines are written whole.
    const std::size_t at = i == intCurLineHTMLPattern ? FindCloseBody(line) : std::string::npos;
    WriteString((at != std::string::npos ? line.substr(at) : line) + "\r\n");
  }
}

void TDravolinToHTML::WriteFileEnd() {
  // The base class goes first, so that anything it still writes stays in front of the closing body
  // tag.
  TDravolinToCellBufferedFile::WriteFileEnd();
  WriteTemplateFromBody();
  FPageLines.clear();
  intCurLineHTMLPattern = 0;
}

// ---------------------------------------------------------------------------- tables and rows

void TDravolinToHTML::WriteDimensions(int intRowCount, int intColCount) {
  TDravolinToCellBufferedFile::WriteDimensions(intRowCount, intColCount);
  // The lower bound of 0 matters because a negative count converted to size_t would ask for a huge
  // vector.
  arrWidthByColumns.assign(static_cast<std::size_t>(std::max(intColCount, 0)), 0);
  FWidthAttributes.assign(arrWidthByColumns.size(), std::string());
  FOpenTags.clear();
}

void TDravolinToHTML::WriteColWidth(int intCurColumn, int intColWidth) {
  TDravolinToCellBufferedFile::WriteColWidth(intCurColumn, intColWidth);
  // Widths for columns outside the range set by WriteDimensions are ignored, so WriteDimensions
  // has to come first for a width to take effect.
  if (intCurColumn < 0 || intCurColumn >= static_cast<int>(arrWidthByColumns.size())) return;
  arrWidthByColumns[static_cast<std::size_t>(intCurColumn)] = intColWidth;
  // Each width unit counts as 16 pixels: a width of 10 gives width="160". The trailing blank lets
  // WriteData append further attributes directly. Zero or a negative width gives no attribute.
  FWidthAttributes[static_cast<std::size_t>(intCurColumn)] =
      intColWidth > 0 ? "width=\"" + std::to_string(16 * intColWidth) + "\" " : std::string();
  // The kept opening tags contain the old width text and have to be built again.
  FOpenTags.clear();
}

int TDravolinToHTML::ExportedCount() {
  TDVLColumns& columns = BlockColumns();
  int count = 0;
  for (int i = 0; i < columns.Count(); ++i)
    if (IsExportedColumn(columns[i])) ++count;
  return count;
}

// Does nothing without an open row, so WriteRowStart, WriteRowEnd, WriteDataBegin and FinishTable
// can all call it without checking first.
void TDravolinToHTML::CloseOpenRow() {
  if (FTables.empty() || !FTables.back().RowOpen) return;
  WriteString("</tr>\r\n");
  FTables.back().RowOpen = false;
}

// Needs an entry in FTables and no open row. Only a change of section writes markup: a title row,
// two data rows and a band row give one thead, one tbody and then a second thead, while the second
// data row adds no section tag.
void TDravolinToHTML::OpenSection(bool Head) {
  TTableState& table = FTables.back();
  if (Head) {
    if (table.TBodyOpen) WriteString("</tbody>\r\n");
    table.TBodyOpen = false;
    if (!table.THeadOpen) WriteString("<thead>\r\n");
    table.THeadOpen = true;
  } else {
    if (table.THeadOpen) WriteString("</thead>\r\n");
    table.THeadOpen = false;
    if (!table.TBodyOpen) WriteString("<tbody>\r\n");
    table.TBodyOpen = true;
  }
}

// Closes from the inside out: row, section, table. The entry is popped last because the section
// flags are read from it; afterwards FTables.back() is the parent table, if there is one.
void TDravolinToHTML::FinishTable() {
  CloseOpenRow();
  const TTableState& table = FTables.back();
  std::string text;
  if (table.THeadOpen) text += "</thead>\r\n";
  if (table.TBodyOpen) text += "</tbody>\r\n";
  text += GetTableFinish();
  WriteString(text);
  FTables.pop_back();
}

void TDravolinToHTML::WriteDataBegin() {
  TDravolinToCellBufferedFile::WriteDataBegin();
  const TDVLDataLevel* level = Statistic().CurrentDetailLevel;
  if (level != nullptr && !FTables.empty()) {
    // Copied before FinishTable pops the entry it comes from.
    const int parentColumns = FTables.back().Columns;
    if (level->Options().Contains(dloEmbededInParentLevel)) {
      // The detail table sits in a spanning cell of a row of its own in the parent table.
      CloseOpenRow();
      OpenSection(false);
      // This row is not recorded in RowOpen. WriteDataEnd closes it together with its cell, and
      // CloseOpenRow must not close it while the detail table is inside.
      std::string text = "<tr>";
      for (int i = 0; i < level->ShiftCount(); ++i) text += "<td>&nbsp;</td>";
      // The blank cells and the span together fill the parent's width: with 5 parent columns and a
      // shift of 2, two blank cells are followed by colspan=3. A shift as large as the parent or
      // larger still leaves a span of 1.
      text += "<td colspan=" + std::to_string(std::max(parentColumns - level->ShiftCount(), 1)) + ">\r\n";
      WriteString(text);
    } else {
      // The parent table is closed and reopened after the detail.
      FinishTable();
      // Holds the parent's place on the stack while its table is closed in the markup. The fresh
      // flags make the next parent row open its section again in the table that WriteDataEnd
      // starts.
      FTables.push_back(TTableState{});
      FTables.back().Columns = parentColumns;
    }
  }
  WriteString(GetTableStart());
  FTables.push_back(TTableState{});
  FTables.back().Columns = ExportedCount();
}

// Mirrors WriteDataBegin: after the detail table is popped, either the embedding cell and row are
// closed or the parent's table is started again. The current detail level has to be the same one
// WriteDataBegin saw, or the markup would not pair up.
void TDravolinToHTML::WriteDataEnd() {
  TDravolinToCellBufferedFile::WriteDataEnd();
  if (FTables.empty()) return;
  FinishTable();
  const TDVLDataLevel* level = Statistic().CurrentDetailLevel;
  if (level == nullptr || FTables.empty()) return;
  if (level->Options().Contains(dloEmbededInParentLevel)) {
    WriteString("</td></tr>\r\n");
  } else {
    WriteString(GetTableStart());
  }
}

// The previous row is closed before OpenSection, because a section tag may not stand inside a row.
// Outside the data area there is no row markup, since header and footer lines are written as
// paragraphs or raw text.
void TDravolinToHTML::WriteRowStart() {
  TDravolinToCellBufferedFile::WriteRowStart();
  if (!IsDataArea || FTables.empty()) return;
  CloseOpenRow();
  const TDVLSection section = Statistic().CurrentSection;
  OpenSection(section == esTitle || section == esBand);
  std::string rowText;
  if (OnGetExtHTMLRowParamsEvent) OnGetExtHTMLRowParamsEvent(this, rowText);
  WriteString("<tr" + rowText + ">\r\n");
  FTables.back().RowOpen = true;
}

void TDravolinToHTML::WriteRowEnd() {
  if (IsDataArea) CloseOpenRow();
  TDravolinToCellBufferedFile::WriteRowEnd();
}

// ---------------------------------------------------------------------------- cells

bool TDravolinToHTML::HoldsPicture(const TField* Field) {
  // Asked for every cell: the type answers for most of them without a virtual call or a
  // dynamic_cast (a BLOB field's BlobType is its DataType).
  if (Field == nullptr || Field->DataType() != ftGraphic || !Field->IsBlob()) return false;
  const auto* blob = dynamic_cast<const TBlobField*>(Field);
  return blob != nullptr && blob->BlobType() == ftGraphic && !Field->IsNull() && !Field->Data().S.empty();
}

// Returns false with nothing written when the field holds no picture, and WriteData then goes on
// with a text cell. The bytes are decoded in either mode, because the format and the pixel size
// are needed for the tag; bytes that cannot be decoded end in an exception naming the field.
// Attributes has to begin with its own blank or be empty.
bool TDravolinToHTML::WritePictureCell(TField* Field, const std::string& Tag, const std::string& Attributes) {
  if (!HoldsPicture(Field)) return false;
  const TBytes bytes = Field->AsBytes();
  TPicture picture;
  try {
    picture.LoadFromBytes(bytes);
  } catch (const EInvalidGraphic& e) {
    throw EInvalidGraphic("The picture of field \"" + Field->FieldName() + "\" cannot be read: " + e.Message());
  }
  std::string source;
  const std::string page = PicturePageName();
  if (FEmbeddedImages || page.empty()) {
    const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    source = "data:" + HtmlImageMediaType(picture.Format()) + ";base64," + Encode64(data);
  } else {
    std::string name;
    const std::unique_ptr<TFileStream> file = CreatePictureFile(page, picture, name);
    // A file named .bmp holds a BMP, also when the field held a PNG, JPEG or GIF.
    const bool convert = SameText(ExtractFileExt(name), ".bmp") && picture.Format() != ifBMP;
    const TBytes out = convert ? picture.SaveToBmp() : bytes;
    file->WriteBuffer(out.data(), static_cast<std::int64_t>(out.size()));
    file->Close();
    source = ReplaceHTMLSystemChars(ExtractFileName(name), teHTML);
  }
  WriteString("  <" + Tag + Attributes + "><img src=\"" + source + "\" width=\"" + std::to_string(picture.Width()) +
              "\" height=\"" + std::to_string(picture.Height()) + "\"></" + Tag + ">\r\n");
  return true;
}

std::unique_ptr<TFileStream> TDravolinToHTML::CreatePictureFile(const std::string& Page, const TPicture& Picture,
                                                                 std::string& Name) {
  // The name is made here (folder of the page, "img" + number); nothing of the value is in it.
  for (int number = intCurPicFile;; ++number) {
    Name = GetFileNameByGraphic(Page, number, &Picture);
    // The insertion succeeds only for a name not yet in the set, so testing and reserving are one
    // step. If an earlier page in the same folder took numbers 1 and 2 for the same kind of
    // picture, this page starts at 1, fails twice and gets 3; its next picture starts at 4.
    if (FRunPictureNames.insert(NormalizePath(Name)).second) {
      intCurPicFile = number + 1;
      return CreateOutputFile(Name);
    }
    // Checked before the loop increments, as going past the largest int would be undefined
    // behaviour.
    if (number == std::numeric_limits<int>::max())
      throw EFCreateError("Cannot create a picture file beside \"" + Page + "\": every number is taken");
  }
}

// Works in three stages: prepare the text, choose the attributes, write the cell. The text is
// escaped exactly once, either into content or, for direct cells, straight into the cell by
// appendContent; doing both would count its control characters twice.
void TDravolinToHTML::WriteData(TField* Field, TCellType& CellType, int ARow, int ACol, std::string& AString,
                                TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) {
  TDravolinToCellBufferedFile::WriteData(Field, CellType, ARow, ACol, AString, al, alv, Font, Color);
  const bool inData = IsDataArea && !FTables.empty();
  if (inData) FLastColWritten = ACol;

  // Content: the user's header and footer lines may be markup; values are always escaped.
  // Without fonts and outside memo cells the escaped text goes straight into the cell.
  const bool fonts = Font != nullptr && Options().Contains(soColorsFonts);
  const bool direct = inData && !fonts && CellType != ctMEMO;
  // Control characters other than Tab, LF and CR have no place in a page: the escaping writes
  // them as "%XX", and the value is counted.
  const auto countControls = [this](std::size_t written) {
    // One report per value, however many characters were replaced in it.
    if (written > 0) Statistic().ReportChange(chControlCharacter);
  };
  std::string content;
  const std::string* value = &AString;  // the text to escape
  if (FHeaderFooterWithHTML && !inData) {
    content = AString;
  } else if (inData && Field != nullptr && Field->DataType() == ftGraphic && HoldsPicture(Field)) {
    // Written as an image below.
  } else if (AString.empty()) {
    if (!direct) content = GetHTMLTextWithFont("&nbsp;", Font);
  } else {
    // For the MS-DOS and EBCDIC character sets the text is not checked as UTF-8 and goes on
    // unrepaired.
    const bool utf8 = CharacterSet() != csASCII_MSDOS && CharacterSet() != csEBCDIC;
    // Bytes that reach the page as text (held by a text field, or a BLOB cell of an engine)
    // must be valid in its encoding: broken sequences become U+FFFD, counted.
    const bool bytes = CellType == ctBLOB || CellType == ctGraphic ||
                       (Field != nullptr && Field->Data().Kind == TFieldValue::vkBytes);
    if (utf8 && bytes && !IsValidUtf8(AString)) {
      // The repaired text is kept in a member because value still points to it when appendContent
      // runs further down.
      value = &(FRepaired = RepairUtf8(AString));
      Statistic().ReportChange(chRepairedUTF8);
    }
    if (!direct) {
      content.clear();
      countControls(AppendHTMLSystemChars(content, *value, true));
      content = GetHTMLTextWithFont(content, Font);
    }
  }

  std::string_view alignment;
  if (al == taRightJustify) alignment = "align=\"right\"";
  else if (al == taCenter) alignment = "align=\"center\"";
  // Only title rows of the master level use th; the titles of detail tables are written with td.
  const bool title = Statistic().CurrentSection == esTitle && Statistic().CurrentDetailLevel == nullptr;
  // The widths are applied at data level 0 only, and ACol is checked here because it indexes
  // FWidthAttributes below.
  const bool width =
      inData && Statistic().CurrentDataLevel == 0 && ACol >= 0 && ACol < static_cast<int>(FWidthAttributes.size());
  const bool colorAttribute = Color != -1 && Options().Contains(soColorsFonts);
  std::string& cell = FCell;
  const auto appendContent = [&] {
    if (!direct) {
      // Line breaks become markup only after the escaping; put in earlier, the "<br>" itself would
      // be escaped and shown as text.
      if (CellType == ctMEMO) cell += ReplaceTags(content, "\n", "<br>");
      else cell += content;
    } else if (AString.empty()) {
      cell += "&nbsp;";
    } else {
      countControls(AppendHTMLSystemChars(cell, *value, true));
    }
  };

  // Whatever can change the tag from cell to cell excludes this path: a colour, a pending span, a
  // handler or a picture field. A new per-cell attribute has to be added to this condition or to
  // the comparison below, or cells would repeat an outdated tag. Fonts need no exclusion, as they
  // affect only the content.
  if (inData && !colorAttribute && strDefTDTag.empty() && !OnGetExtHTMLCellParamsEvent && ACol >= 0 &&
      !(Field != nullptr && Field->DataType() == ftGraphic)) {
    // The usual cell: its opening tag depends on the column's place alone and is kept.
    if (FOpenTags.size() <= static_cast<std::size_t>(ACol)) FOpenTags.resize(static_cast<std::size_t>(ACol) + 1);
    TOpenTag& kept = FOpenTags[static_cast<std::size_t>(ACol)];
    if (!kept.Valid || kept.Title != title || kept.Width != width || kept.Alignment != al) {
      std::string attributes = width ? FWidthAttributes[static_cast<std::size_t>(ACol)] : std::string();
      attributes += alignment;
      const std::string_view tagName = title ? "th" : "td";
      kept.Text.clear();
      AppendOpenTag(kept.Text, tagName, attributes);
      kept.Text.push_back('>');
      kept.Close.assign("</").append(tagName).append(">\r\n");
      kept.Valid = true;
      kept.Title = title;
      kept.Width = width;
      kept.Alignment = al;
    }
    cell.assign(kept.Text);
    appendContent();
    cell += kept.Close;
    WriteString(cell);
    return;
  }

  // Attribute text: colour, width (master level), column span, each followed by a blank.
  std::string& attributes = FAttributes;
  attributes.clear();
  if (colorAttribute) {
    const std::string color = GetHTMLColor(Color, true);
    if (!color.empty()) attributes.append(color).push_back(' ');
  }
  if (width) attributes += FWidthAttributes[static_cast<std::size_t>(ACol)];
  // A span belongs to a single cell, so it is cleared as soon as it is used.
  if (!strDefTDTag.empty()) {
    attributes.append(strDefTDTag).push_back(' ');
    strDefTDTag.clear();
  }
  std::string tag = title ? "th" : "td";
  // The handler gets a null column for header and footer lines. In the table its changed tag name
  // is used for both the opening and the closing tag, and the alignment is appended only
  // afterwards, so the handler does not see it in the attribute text.
  if (OnGetExtHTMLCellParamsEvent)
    OnGetExtHTMLCellParamsEvent(this, inData ? ExportedColumnAt(ACol) : nullptr, tag, attributes);

  if (!inData) {
    if (FHeaderFooterWithHTML)
      WriteString(content + "\r\n");
    else
      WriteString("<p " + attributes + std::string(alignment) + ">" + content + "</p>\r\n");
    return;
  }

  attributes += alignment;
  cell.clear();
  AppendOpenTag(cell, tag, attributes);
  // The offset skips two blanks, "<" and the tag name: for "td" that is 5 characters, which leaves
  // the trimmed attributes with their leading blank. The length is taken from tag, as a handler
  // may have changed it.
  if (Field != nullptr && Field->DataType() == ftGraphic && WritePictureCell(Field, tag, cell.substr(3 + tag.size())))
    return;
  cell.push_back('>');
  appendContent();
  cell.append("</").append(tag).append(">\r\n");
  WriteString(cell);
}

// In the table the attributes come trimmed, after one blank.
void TDravolinToHTML::AppendOpenTag(std::string& Out, std::string_view Tag, std::string_view Attributes) {
  Out.append("  <").append(Tag);
  // Attributes that are empty or all blanks leave the bare tag. The attribute text width="160"
  // followed by a blank becomes one blank and width="160", without the trailing one.
  const std::size_t first = Attributes.find_first_not_of(' ');
  if (first == std::string_view::npos) return;
  const std::size_t last = Attributes.find_last_not_of(' ');
  Out.push_back(' ');
  Out.append(Attributes.substr(first, last - first + 1));
}

void TDravolinToHTML::WriteMergeData(TCellType& CellType, int ARow, int ACol, int AMergeCols, std::string& AString,
                                     TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) {
  // Set before the base call, so that a cell written during that call carries the span. A merge of
  // 3 gives colspan="3"; below 2 there is nothing to span, and a leftover span is dropped.
  if (AMergeCols < 2)
    strDefTDTag.clear();
  else
    strDefTDTag = "colspan=\"" + std::to_string(AMergeCols) + "\"";
  TDravolinToCellBufferedFile::WriteMergeData(CellType, ARow, ACol, AMergeCols, AString, al, alv, Font, Color);
  FLastColWritten += AMergeCols;
}

void TDravolinToHTML::Assign(const TPersistent& source) {
  TDravolinToCellBufferedFile::Assign(source);
  const auto* src = dynamic_cast<const TDravolinToHTML*>(&source);
  // A source of another writer class contributes only the base settings copied above, and copying
  // from itself stops here.
  if (src == nullptr || src == this) return;
  FEmbeddedImages = src->FEmbeddedImages;
  FHeaderFooterWithHTML = src->FHeaderFooterWithHTML;
  FHTMLPattern.Assign(src->FHTMLPattern);
  OnGetExtHTMLCellParamsEvent = src->OnGetExtHTMLCellParamsEvent;
  OnGetExtHTMLRowParamsEvent = src->OnGetExtHTMLRowParamsEvent;
  OnGetExtHTMLTableParamsEvent = src->OnGetExtHTMLTableParamsEvent;
}

DVL_PUBLISHED(TDravolinToHTML) {
  using C = TDravolinToHTML;
  // The declared default has to agree with the constructor, which sets AddTitle to true; the same
  // holds for EmbeddedImages and its initial value false in the class. If they differed, a setting
  // left out as default would come back with another value.
  p.Bool("AddTitle", &C::AddTitle, &C::SetAddTitle, true);
  p.Bool("EmbeddedImages", &C::EmbeddedImages, &C::SetEmbeddedImages, false);
  // Always stored: no declared default.
  p.Bool("HeaderFooterWithHTML", &C::HeaderFooterWithHTML, &C::SetHeaderFooterWithHTML);
  p.Strings("HTMLPattern", [](C& c) -> TStrings& { return c.HTMLPattern(); });
  // Stored for this writer (the base classes do not store them).
  p.Strings("Header", [](C& c) -> TStrings& { return c.Header(); });
  p.Strings("Footer", [](C& c) -> TStrings& { return c.Footer(); });
  p.Object("ExportStyle", [](C& c) -> TDravolinStyle& { return c.ExportStyle(); });
}

}  // namespace dvl
