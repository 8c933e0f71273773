/*
 * Builds an RTF document whose font and colour tables stand before the body but are complete only
 * after the last cell. WriteFileBegin sends the signature straight to the output and then sets
 * IsMemStream, so that WriteString collects what follows; WriteFileEnd clears the flag, writes
 * both tables and lets FlushBody append the collected body. In between, WriteDataBegin and
 * WriteDataEnd push and pop row definitions on a stack, while WriteData adds cells and enters
 * their fonts and colours in the tables. FRowCells and FDefinitionPending carry the row state
 * between these calls, so a detail table can interrupt its master's row.
 */
#include "writers/Dvl2rtf.h"

#include <algorithm>

#include "core/Dvldatalevel.h"
#include "core/Dvlmime.h"
#include "core/Dvlutils.h"
#include "platform/Codepage.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/Streams.h"
#include "platform/Text.h"

namespace dvl {

namespace {

// The body is kept in memory up to this size, then moved to a temporary file.
constexpr std::size_t kBodyInMemory = std::size_t{1} << 20;

constexpr std::string_view kCompany = "Dravolin";

// A colour as the tables keep it: its RGB value, or -1 for no colour (clNone, clDefault).
TColor ColorValue(TColor Color) {
  const TColor rgb = ColorToRGB(Color);
  // Bits above the low 24 mean no usable colour, so callers need only test for >= 0: 0x0000FF
  // stays 255, and a negative value becomes -1.
  return (rgb & ~0xFFFFFF) != 0 ? -1 : rgb;
}

}  // namespace

// ============================================================================ TDVLRTFOptions

void TDVLRTFOptions::Assign(const TPersistent& source) {
  if (const auto* src = dynamic_cast<const TDVLRTFOptions*>(&source)) {
    ConvertPictureToJPEG = src->ConvertPictureToJPEG;
    CreateUnlikedPictureType = src->CreateUnlikedPictureType;
    return;
  }
  TPersistent::Assign(source);
}

// ============================================================================ TDravolinToRTF

TDravolinToRTF::TDravolinToRTF(TComponent* AOwner) : TDravolinToCellFile(AOwner) { SetTableType(teRTF); }

TDravolinToRTF::~TDravolinToRTF() = default;

std::string TDravolinToRTF::Extension() { return ".RTF"; }

void TDravolinToRTF::ConvertForCharacterSet(std::string&) const {}

// Entries are only appended during a run, so a number already written into the body stays valid.
// Fonts use Base 0 and colours Base 1, because the colour table opens with an empty entry 0: the
// first colour stored is therefore referred to as "1".
std::string TDravolinToRTF::GetFromTable(TStrings& List, int Base, const std::string& Text) {
  int index = List.IndexOf(Text);
  if (index < 0) index = List.Add(Text);
  return std::to_string(index + Base);
}

std::string TDravolinToRTF::GetFieldStr(TField* Field, TDVLColumn* Column) {
  // Bytes other than pictures (which become pictures) are shown as base64 text.
  if (Field != nullptr && !Field->IsNull() && !Options().Contains(soFieldMask) && IsBinaryField(Field) &&
      Field->DataType() != ftGraphic)
    return Encode64(Field->AsString());
  return TDravolinToCellFile::GetFieldStr(Field, Column);
}

void TDravolinToRTF::WriteString(std::string_view S) {
  if (!IsMemStream) {
    WriteRawBytes(S);
    return;
  }
  FBody.append(S);
  // The limit is tested after appending, so FBody may exceed it by the last string. FBody always
  // follows what is already in FSpill.
  if (FBody.size() >= kBodyInMemory) {
    if (!FSpill) FSpill = std::make_unique<TTemporaryFileStream>();
    FSpill->WriteBuffer(FBody.data(), static_cast<std::int64_t>(FBody.size()));
    FBody.clear();
  }
}

void TDravolinToRTF::FlushBody() {
  // The spilled part is the older one and must go out before FBody. Its position stands at the end
  // after writing, hence the move back to 0 before the copy.
  if (FSpill) {
    FSpill->Flush();
    FSpill->SetPosition(0);
    if (OutputStream != nullptr) OutputStream->CopyFrom(*FSpill, FSpill->Size());
    FSpill.reset();
  }
  WriteRawBytes(FBody);
  FBody.clear();
  FBody.shrink_to_fit();
}

// ---------------------------------------------------------------------------- file frame

void TDravolinToRTF::WriteFileBegin() {
  // Body, tables and row state are reset here as well as at the end, so leftovers of a run that
  // broke off cannot enter this document.
  FBody.clear();
  FSpill.reset();
  lstFonts.Clear();
  lstColors.Clear();
  FRowDefinitions.clear();
  FRowCells = 0;
  FDefinitionPending = false;
  FEncoder = std::make_unique<TRtfTextEncoder>(AnsiCodePage());
  const TRtfTextEncoder& text = *FEncoder;

  IsMemStream = false;
  WriteString("{\\rtf1\\ansi\\ansicpg" + std::to_string(AnsiCodePage()) + "\\uc1\r\n");
  IsMemStream = true;
  const std::string generator = text.Text(KeyGenerator());
  WriteString("{\\*\\generator " + generator + ";}");
  // DateTimeToRTF returns text without a leading backslash; the one after \creatim completes its
  // first control word.
  WriteString("{\\info{\\operator " + generator + "}{\\*\\company " + text.Text(kCompany) + "}{\\creatim\\" +
              DateTimeToRTF(DocumentNow()) + "}{\\title " + generator + "}}\r\n");
  WriteString("{\\header \\pard\\plain {" + generator + " \\par }}\r\n");
  const TDVLPageSetup& page = PageSetup();
  if (!page.UseDefault()) {
    WriteString("\\margl" + std::to_string(page.GetTwips(page.LeftMargin())) + "\\margr" +
                std::to_string(page.GetTwips(page.RightMargin())) + "\\margt" +
                std::to_string(page.GetTwips(page.TopMargin())) + "\\margb" +
                std::to_string(page.GetTwips(page.BottomMargin())) + "\r\n");
    // Landscape swaps the two paper sizes. Any other orientation writes no paper size, though the
    // margins above still apply.
    if (page.Orientation() == emPortrait)
      WriteString("\\paperw11907\\paperh16840\r\n");
    else if (page.Orientation() == emLandscape)
      WriteString("\\paperw16840\\paperh11907\\landscape\r\n");
  }
  TDravolinToCellFile::WriteFileBegin();
}

void TDravolinToRTF::WriteFileEnd() {
  // A run whose file head failed half way (no encoder yet) has no document to close.
  if (FEncoder == nullptr) {
    TDravolinToCellFile::WriteFileEnd();
    return;
  }
  // This brace closes the group opened in WriteFileBegin. It must be written while the body is
  // still being collected, so that it ends up behind the tables.
  WriteString("\\par}");
  IsMemStream = false;
  const TRtfTextEncoder& text = *FEncoder;
  std::vector<std::string> entries;
  // The entry number must equal the list position, since the cells refer to fonts by that
  // position.
  for (int i = 0; i < lstFonts.Count(); ++i) entries.push_back(RtfFontEntry(i, lstFonts[i], text));
  WriteString(RtfTableGroup("{\\fonttbl", entries));
  entries.clear();
  for (int i = 0; i < lstColors.Count(); ++i)
    entries.push_back(RtfColorEntry(static_cast<TColor>(std::stol(lstColors[i]))));
  // The semicolon in the opening text is the empty entry 0, which shifts the stored colours to
  // numbers from 1 on.
  WriteString(RtfTableGroup("{\\colortbl;", entries));
  FlushBody();
  lstFonts.Clear();
  lstColors.Clear();
  TDravolinToCellFile::WriteFileEnd();
}

// ---------------------------------------------------------------------------- tables

void TDravolinToRTF::WriteDimensions(int intRowCount, int intColCount) {
  TDravolinToCellFile::WriteDimensions(intRowCount, intColCount);
  // A column that is never given a width keeps -1 and is left out of the row definition, whereas a
  // width of 0 still makes a column of 10 twips.
  arrColWidths.assign(static_cast<std::size_t>(std::max(intColCount, 0)), -1);
}

void TDravolinToRTF::WriteColWidth(int intCurColumn, int intColWidth) {
  TDravolinToCellFile::WriteColWidth(intCurColumn, intColWidth);
  if (intCurColumn >= 0 && intCurColumn < static_cast<int>(arrColWidths.size()))
    arrColWidths[static_cast<std::size_t>(intCurColumn)] = std::max(intColWidth, 0);
}

std::string TDravolinToRTF::RowDefinition(const std::vector<int>& Widths) {
  // A column w characters wide takes w * 260 + 10 twips, from 36 twips on.
  std::string text = "\\trowd\\irow\\trautofit1\\trql\\trgaph0\\trleft36\r\n";
  // \cellx takes the right edge of a cell, not its width, so the position accumulates. Widths 10,
  // -1 and 5 give 36 + 2610 = 2646, nothing, and 2646 + 1310 = 3956.
  int position = 36;
  for (const int width : Widths) {
    if (width < 0) continue;
    position += width * 260 + 10;
    text += "\\clbrdrl\\brdrth \\clbrdrr\\brdrth \\clbrdrt\\brdrth \\clbrdrb\\brdrth \\cellx" +
            std::to_string(position) + "\r\n";
  }
  return text;
}

void TDravolinToRTF::WriteDataBegin() {
  TDravolinToCellFile::WriteDataBegin();
  const TDVLDataLevel* level = Statistic().CurrentDetailLevel;
  std::vector<int> widths;
  // The outermost table uses the widths gathered by WriteColWidth; a table begun inside another
  // takes them from the exported columns of its own block.
  if (level == nullptr || FRowDefinitions.empty()) {
    WriteString("\\par\r\n");
    widths = arrColWidths;
  } else {
    // A detail table starts after its master's row: the master's cells so far end it.
    if (FRowCells > 0) WriteString("\\row\r\n");
    FRowCells = 0;
    TDVLColumns& columns = BlockColumns();
    for (int i = 0; i < columns.Count(); ++i)
      if (IsExportedColumn(columns[i])) widths.push_back(std::max(columns[i].Width(), 0));
  }
  // The master's definition stays below this one on the stack, ready to be repeated once the
  // detail table ends.
  FRowDefinitions.push_back(RowDefinition(widths));
  WriteString(FRowDefinitions.back());
  FDefinitionPending = false;
}

void TDravolinToRTF::WriteDataEnd() {
  if (!FRowDefinitions.empty()) {
    FRowDefinitions.pop_back();
    // The master's next row, if any, goes on with the master's definition.
    FDefinitionPending = !FRowDefinitions.empty();
    // After the outermost table, \pard drops the in-table paragraph state, so that following lines
    // are ordinary paragraphs.
    if (FRowDefinitions.empty()) WriteString("\\pard\r\n");
  }
  FRowCells = 0;
  TDravolinToCellFile::WriteDataEnd();
}

// A data row without open cells writes no \row. This covers a master row that WriteDataBegin
// already ended: two cells, \row, the detail table, and then nothing more here.
void TDravolinToRTF::WriteRowEnd() {
  if (!IsDataArea)
    WriteString("\\par\r\n");
  else if (FRowCells > 0)
    WriteString("\\row\r\n");
  FRowCells = 0;
  TDravolinToCellFile::WriteRowEnd();
}

// ---------------------------------------------------------------------------- cells

bool TDravolinToRTF::PictureOfCell(TField* Field, TCellType CellType, const std::string& AString,
                                   std::string& Group) const {
  TBytes bytes;
  std::string what;
  // When there is a field, it alone decides and AString is ignored. Without one, CellType must be
  // ctGraphic and AString holds the image bytes themselves. A false result makes WriteData write
  // the cell as text.
  if (Field != nullptr) {
    const auto* blob = Field->IsBlob() ? dynamic_cast<const TBlobField*>(Field) : nullptr;
    if (blob == nullptr || blob->BlobType() != ftGraphic || Field->IsNull() || Field->Data().S.empty()) return false;
    bytes = Field->AsBytes();
    what = "The picture of field \"" + Field->FieldName() + "\"";
  } else {
    if (CellType != ctGraphic || AString.empty()) return false;
    bytes.assign(AString.begin(), AString.end());
    what = "The picture of column " + std::to_string(Statistic().CurrentCol + 1);
  }
  TPicture picture;
  try {
    picture.LoadFromBytes(bytes);
  } catch (const EInvalidGraphic& e) {
    // Rethrown to name the field or column that holds the bad image; the column number is counted
    // from 1.
    throw EInvalidGraphic(what + " cannot be read: " + e.Message());
  }
  if (const auto* metafile = dynamic_cast<const TMetafile*>(picture.Graphic()))
    Group = RtfMetafilePicture(*metafile);
  else
    Group = RtfBitmapPicture(picture.ToBitmap(), FRTFOptions.CreateUnlikedPictureType);
  return true;
}

void TDravolinToRTF::WriteData(TField* Field, TCellType& CellType, int ARow, int ACol, std::string& AString,
                               TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) {
  // The base call comes first because its parameters are references: whatever it changes in text,
  // alignment or colour is what gets written below.
  TDravolinToCellFile::WriteData(Field, CellType, ARow, ACol, AString, al, alv, Font, Color);
  const TRtfTextEncoder& text = *FEncoder;
  const auto report = [this](int changed) {
    // A negative result means there is nothing to report; a result of 7 is counted as "U+0007".
    if (changed >= 0) Statistic().ReportChange(chControlCharacter, "U+" + IntToHex(changed, 4));
  };
  // Bytes that a text field holds and that are not UTF-8 are made valid first.
  const std::string* value = &AString;
  // Declared outside the condition because value may point to it until the cell is written.
  // AString itself stays unrepaired.
  std::string repaired;
  if (Field != nullptr && Field->Data().Kind == TFieldValue::vkBytes && CellType != ctGraphic &&
      !IsValidUtf8(AString)) {
    repaired = RepairUtf8(AString);
    value = &repaired;
    Statistic().ReportChange(chRepairedUTF8);
  }

  std::string& cell = FCell;
  cell.clear();
  if (!IsDataArea) {
    // A header or footer line: a paragraph of its own.
    report(text.Append(cell, *value));
    // The closing \par comes from WriteRowEnd, so texts written before it share one paragraph.
    WriteString(cell);
    return;
  }

  // The master's definition is repeated only when a cell really follows, so a master without
  // further cells leaves no stray definition behind the detail table.
  if (FDefinitionPending && FRowCells == 0 && !FRowDefinitions.empty()) {
    WriteString(FRowDefinitions.back());
    FDefinitionPending = false;
  }

  // Left alignment needs no control word, because the \pard that starts each cell resets to it.
  std::string_view alignment;
  if (al == taRightJustify) alignment = "\\qr";
  else if (al == taCenter) alignment = "\\qc";

  std::string picture;
  if (PictureOfCell(Field, CellType, AString, picture)) {
    cell.append("\\pard\\intbl").append(alignment).append(picture).append("\\cell\r\n");
    WriteString(cell);
    ++FRowCells;
    return;
  }

  // The braces confine font and colours to this cell's text; \cell follows after the group is
  // closed.
  cell.append("\\pard\\intbl\\li30\\ri30").append(alignment).push_back('{');
  bool words = false;  // control words were written: a blank must end them
  if (Options().Contains(soColorsFonts)) {
    if (Font != nullptr) {
      cell.append("\\f").append(GetFromTable(lstFonts, 0, Font->Name()));
      // \fs counts half points, so size 9 becomes \fs18. A size of zero or below is left out.
      if (Font->Size() > 0) cell.append("\\fs").append(std::to_string(Font->Size() * 2));
      cell.append(GetFontStyle(Font->Style()));
      words = true;
    }
    const TColor background = ColorValue(Color);
    // White and "no colour" write no control word and take no entry in the colour table; the text
    // colour below follows the same rule.
    if (background >= 0 && background != clWhite) {
      cell.append("\\highlight").append(GetFromTable(lstColors, 1, std::to_string(background)));
      words = true;
    }
    if (Font != nullptr) {
      const TColor foreground = ColorValue(Font->Color());
      if (foreground >= 0 && foreground != clWhite) {
        cell.append("\\cf").append(GetFromTable(lstColors, 1, std::to_string(foreground)));
        words = true;
      }
    }
  }
  // Without the blank, \fs18 followed by the text "12" would read as \fs1812. With no control
  // words before it, the blank would show up as part of the text.
  if (words) cell.push_back(' ');
  report(text.Append(cell, *value));
  cell.append("}\\cell\r\n");
  WriteString(cell);
  ++FRowCells;
}

void TDravolinToRTF::Assign(const TPersistent& source) {
  TDravolinToCellFile::Assign(source);
  const auto* src = dynamic_cast<const TDravolinToRTF*>(&source);
  // A source of another class contributes only the base settings copied above.
  if (src == nullptr || src == this) return;
  FRTFOptions.Assign(src->FRTFOptions);
}

DVL_PUBLISHED(TDVLRTFOptions) {
  using C = TDVLRTFOptions;
  p.Bool("ConvertPictureToJPEG", &C::ConvertPictureToJPEG, nullptr, true);
  p.Bool("CreateUnlikedPictureType", &C::CreateUnlikedPictureType, nullptr, false);
}

DVL_PUBLISHED(TDravolinToRTF) {
  using C = TDravolinToRTF;
  // Stored for this writer (the base classes do not store it).
  p.Object("PageSetup", [](C& c) -> TDVLPageSetup& { return c.PageSetup(); });
  p.Object("RTFOptions", [](C& c) -> TDVLRTFOptions& { return c.RTFOptions(); });
}

}  // namespace dvl
