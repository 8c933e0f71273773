/*
 * Writes an export run as an Office Open XML workbook package, either a new one or an existing
 * workbook that gains a sheet. Cells gather in strXMLRow, closed rows in FRowsText, and batches of
 * rows go to the sheet; texts go to the shared-string part, and their cells hold only an index.
 * InternalFileCreate opens the package, after PrepareMerge has read the old one in a merge.
 * WriteFileEnd finishes the sheet first and then writes strings, pictures, styles, workbook and
 * content types, because the later parts depend on what the earlier ones used. Once FPackageBroken
 * is set, the flushing steps and WriteFileEnd write nothing more to the package.
 */
#include "writers/Dvl2xlsx.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <thread>

#include "core/Dvldatalevel.h"
#include "core/Dvlutils.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/FormatSettings.h"
#include "platform/Text.h"
#include "writers/Dvlzipfile.h"
#include "writers/templates/xlsx_templates.h"

namespace dvl {

namespace {

// The tests ask for more than this number, so a flush comes with item 1001.
constexpr int kBatch = 1000;               // rows and strings collected before they are written
constexpr int kTemporaryFileRecords = 10000;  // above this the part streams live in temporary files
constexpr int kRecentStrings = 20;         // somOptimal compares the last 20 strings
// The longest reference, A1:XFD1048576 with its quotes, takes 15 characters; the blanks left over
// are harmless white space inside the tag.
constexpr int kDimensionWidth = 24;        // blanks held for the dimension reference
// The largest 32-bit count with its quotes takes 12 characters, so a patched number never reaches
// the text behind the blanks.
constexpr int kCountWidth = 20;            // blanks held for each string count
// Past 9007199254740992 neighbouring integers fall together: 9007199254740993 has no double of its
// own.
constexpr std::int64_t kMaxExactInteger = std::int64_t{1} << 53;  // every integer up to it is a double

constexpr std::string_view kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kWorksheetType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
constexpr std::string_view kWorksheetContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";

std::string Replace(std::string_view Text, std::string_view Field, std::string_view Value) {
  return ReplaceTags(Text, Field, Value);
}

// Text placed before the first occurrence of Marker; false when there is none.
bool InsertBefore(std::string& Text, std::string_view Marker, std::string_view Inserted) {
  const std::size_t p = Text.find(Marker);
  if (p == std::string::npos) return false;
  Text.insert(p, Inserted);
  return true;
}

// Entity references of attribute values read from an existing part.
std::string XmlUnescape(std::string_view S) {
  std::string out;
  for (std::size_t i = 0; i < S.size(); ++i) {
    if (S[i] != '&') {
      out += S[i];
      continue;
    }
    const std::size_t semi = S.find(';', i);
    // An ampersand with no semicolon anywhere behind it is kept as plain text.
    if (semi == std::string_view::npos) {
      out += S[i];
      continue;
    }
    const std::string_view entity = S.substr(i + 1, semi - i - 1);
    if (entity == "amp") out += '&';
    else if (entity == "lt") out += '<';
    else if (entity == "gt") out += '>';
    else if (entity == "quot") out += '"';
    else if (entity == "apos") out += '\'';
    else if (!entity.empty() && entity[0] == '#') {
      const bool hex = entity.size() > 1 && (entity[1] == 'x' || entity[1] == 'X');
      const std::string digits(entity.substr(hex ? 2 : 1));
      char32_t code = 0;
      try {
        // Decimal and hexadecimal forms both work: &#65; and &#x41; give "A". stoul throws when
        // there are no digits and when the number is too large; either way U+FFFD takes the
        // character's place.
        code = static_cast<char32_t>(std::stoul(digits, nullptr, hex ? 16 : 10));
      } catch (const std::exception&) {
        code = 0xFFFD;
      }
      AppendUtf8(out, code);
    } else {
      // An entity that is not known here is copied unchanged, with its ampersand and semicolon.
      out.append(S.substr(i, semi - i + 1));
    }
    i = semi;
  }
  return out;
}

// The sheet names of a workbook part.
std::vector<std::string> SheetNames(std::string_view Workbook) {
  std::vector<std::string> names;
  // The blank at the end of the search text keeps the enclosing sheets element from matching.
  for (std::size_t p = 0; (p = Workbook.find("<sheet ", p)) != std::string_view::npos; ++p) {
    const std::size_t end = Workbook.find('>', p);
    const std::size_t name = Workbook.find(" name=\"", p);
    // A name attribute found behind the end of this tag belongs to a later sheet.
    if (name == std::string_view::npos || name > end) continue;
    const std::size_t close = Workbook.find('"', name + 7);
    if (close == std::string_view::npos) break;
    // The value starts 7 characters on, behind the blank, the word name, the equals sign and the
    // quote. XML entities are resolved before the escapes that XlsxUnescapeForm handles.
    names.push_back(XlsxUnescapeForm(XmlUnescape(Workbook.substr(name + 7, close - name - 7))));
  }
  return names;
}

// The shared-string items of a shared-strings part, each from "<si>" to its "</si>".
std::vector<std::string> SharedStringItems(std::string_view Part) {
  std::vector<std::string> items;
  for (std::size_t p = 0;;) {
    std::size_t start = Part.find("<si>", p);
    const std::size_t other = Part.find("<si ", p);
    // npos is the largest value, so the minimum picks whichever form comes first and still works
    // when one of them is absent.
    start = std::min(start, other);
    if (start == std::string_view::npos) break;
    // An item without an end stops the merge, because cells refer to strings by position and a
    // lost item would shift those behind it.
    const std::size_t end = Part.find("</si>", start);
    if (end == std::string_view::npos)
      throw EDVLExcelException("The shared strings of the workbook are incomplete (an <si> item has no end)");
    items.emplace_back(Part.substr(start, end + 5 - start));
    p = end + 5;
  }
  return items;
}

void AppendInt(std::string& Out, std::int64_t Value) {
  // The longest value, the lowest int64, takes 20 characters with its sign, so to_chars cannot run
  // out of room.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, Value);
  Out.append(digits, result.ptr);
}

void WriteText(TStream& Stream, std::string_view Text) {
  if (!Text.empty()) Stream.WriteBuffer(Text.data(), static_cast<std::int64_t>(Text.size()));
}

// Either stream can be repositioned, which patching the string counts and copying the part into
// the package both need.
std::unique_ptr<TStream> PartStream(bool Large) {
  if (Large) return std::make_unique<TTemporaryFileStream>();
  return std::make_unique<TMemoryStream>();
}

}  // namespace

// ============================================================================ TDravolinToXLSX

TDravolinToXLSX::TDravolinToXLSX(TComponent* AOwner) : TDravolinToCustomXLS(AOwner) {
  SetTableType(teExcel2007);
  SetVersion(exvExcel12);
}

TDravolinToXLSX::~TDravolinToXLSX() = default;

std::string TDravolinToXLSX::Extension() { return ".XLSX"; }

// StyleIndex passes these format ids to GetXF when soColorsFonts is on; without that option it
// picks from a fixed list and does not ask here.
std::uint16_t TDravolinToXLSX::GetDefaultNumFormat(TCellType CellType) {
  switch (CellType) {
    case ctInteger: return 1;
    case ctDateTime: return 22;
    case ctDate: return 14;
    case ctCurrency: return 44;
    case ctTime: return 21;
    default: return 0;  // doubles too: General shows the digits a cell holds
  }
}

void TDravolinToXLSX::ApplyDefaultFont(TFont& AFont, bool ReadOwner) {
  TDravolinToCustomXLS::ApplyDefaultFont(AFont, ReadOwner);
  if (ReadOwner) {
    AFont.SetName("Calibri");
    AFont.SetSize(11);
  }
}

std::string TDravolinToXLSX::GetFieldStr(TField* Field, TDVLColumn* Column) {
  // Dates reach the sheet as serials from the field's value; their text is what a date that
  // no serial shows is written as.
  std::string text;
  // With soFieldMask the base class's text is used even for dates; it is also the way out when
  // DateFieldText declines the field.
  if (!Options().Contains(soFieldMask) && DateFieldText(Field, text)) return text;
  return TDravolinToCustomXLS::GetFieldStr(Field, Column);
}

// ---------------------------------------------------------------------------- run and file

void TDravolinToXLSX::InternalBeforeProcess() {
  // The binary versions' records have no place in a package.
  if (Version() < exvExcel12)
    throw EDVLInvalidPropertyException("An XLSX workbook is written as Version exvExcel12 or exvExcel12Bin, not " +
                                       std::string(EnumName(Version())));
  TDravolinToCustomXLS::InternalBeforeProcess();
  FRowsText.clear();
  FRowsCollected = 0;
  lstXMLMergedCells.clear();
}

void TDravolinToXLSX::InternalAfterProcess() {
  FRowsText.clear();
  lstXMLMergedCells.clear();
  FReversedRows.clear();
  FSSTText.clear();
  FUniqueSST.clear();
  FRecentSST.clear();
  strmSST.reset();
  strmXMLRows.reset();
  // The zip writer was built over the output stream, which in a merge is FMergeOutput, so it has
  // to go first.
  fsXLSX.reset();
  FMergeOutput.reset();
  TDravolinToCustomXLS::InternalAfterProcess();
}

// Prepares everything that belongs to one file: resets the state, chooses between a merge and a
// new workbook, opens the zip writer, carries old members over and starts the shared-string part.
// The numbers and lists reset at the top must have their starting values before PrepareMerge runs,
// because it only raises or fills them.
void TDravolinToXLSX::InternalFileCreate(const std::string& AFileName) {
  FPackageBroken = false;
  const TPackageStep step(FPackageBroken);
  fsXLSX.reset();
  FMergeOutput.reset();
  FWorkbookXml.clear();
  FWorkbookRels.clear();
  FContentTypes.clear();
  FOldStyles.clear();
  FOldSST.clear();
  FOldSSTReferences = 0;
  FReusedSheet = false;
  FSheetNumber = 1;
  FStyleBase = TXlsxStyleBase{};
  FFirstImageNumber = 1;
  FDrawingNumber = 1;
  std::unique_ptr<TZipArchive> old;
  // When any of these conditions fails, for instance because the file does not exist yet,
  // soMergeData has no effect and a new workbook is written.
  if (IsMyFileStream && !AFileName.empty() && Options().Contains(soMergeData) && FileExists(AFileName)) {
    // The existing workbook is read whole and checked before anything is written; the new
    // package goes to a file of its own that replaces the old one when the run completed.
    old = std::make_unique<TZipArchive>();
    try {
      old->LoadFromFile(AFileName);
    } catch (const Exception& e) {
      throw EDVLExcelException(Format("Cannot add a sheet to \"%s\": %s", {AFileName, std::string(e.what())}));
    }
    PrepareMerge(*old);
    FMergeOutput = CreateOutputFile(AFileName);
    OutputStream = FMergeOutput.get();
    FIsMergedFile = true;
  } else {
    TDravolinToCustomXLS::InternalFileCreate(AFileName);
  }
  // Without a stream fsXLSX stays null, which WriteFileBegin, WriteSheetHeader, FlushRows and
  // WriteFileEnd take as the sign to leave the package alone.
  if (OutputStream == nullptr) return;

  fsXLSX = std::make_unique<TZipWriter>(*OutputStream);
  fsXLSX->SetCompressionLevel(FCompressionLevel);
  const int threads = FCompressionThreads > 0 ? FCompressionThreads : static_cast<int>(std::thread::hardware_concurrency());
  // hardware_concurrency may return 0 when the number is unknown, so at least one thread is asked
  // for.
  fsXLSX->SetThreadCount(std::max(threads, 1));
  if (old) {
    // Every member the new sheet does not change is carried over as it is stored.
    const std::string reused = "xl/worksheets/" + FSheetFileNameInXLSX;
    for (int i = 0; i < old->Count(); ++i) {
      const TLocalFile& member = old->Files(i);
      if (old->IsDirectoryFile(i)) continue;
      const std::string& name = member.FileName;
      // WriteFileEnd writes these parts anew, from the texts PrepareMerge edited or from the run's
      // own tables. Copying them as well would put two members of the same name into the package;
      // the same goes for the reused placeholder sheet.
      if (SameText(name, "xl/workbook.xml") || SameText(name, "xl/_rels/workbook.xml.rels") ||
          SameText(name, "[Content_Types].xml") || SameText(name, "xl/sharedStrings.xml") ||
          SameText(name, "xl/styles.xml") || (FReusedSheet && SameText(name, reused)))
        continue;
      fsXLSX->AddStoredMember(member);
    }
  }

  const bool large = FFileRecordCount > kTemporaryFileRecords;
  strmSST = PartStream(large);
  // A large sheet goes straight into its member once the members before it are written.
  FSheetStreamed = large;
  FSheetOut = nullptr;
  strmXMLRows.reset();
  if (!large) strmXMLRows = std::make_unique<TMemoryStream>();
  std::string header(kXlsxDeclaration);
  header += "\r\n<sst xmlns=\"";
  header += kMainNs;
  header += "\" count=";
  // Marks where the blanks for count begin. WriteFileEnd writes the number there with its quotes:
  // a count of 42 takes 4 of the 20 blanks, and the other 16 stay as white space between the
  // attributes.
  FSSTCountOffset = static_cast<std::int64_t>(header.size());
  header += std::string(kCountWidth, ' ');
  header += " uniqueCount=";
  header += std::string(kCountWidth, ' ');
  header += ">\r\n";
  WriteText(*strmSST, header);
  countSST = 0;
  FSSTReferences = FOldSSTReferences;
  FRecentNext = 0;
  FSSTText.clear();
  FSSTCollected = 0;
  FUniqueSST.clear();
  FRecentSST.clear();
  // The existing sheets keep the indexes of their strings.
  for (std::string& item : FOldSST) {
    FSSTText += item;
    FSSTText += "\r\n";
    ++countSST;
    if (++FSSTCollected > kBatch) FlushSST();
  }
  FOldSST.clear();

  FSheetHeaderWritten = false;
  strColWidths.clear();
  strXMLRow.clear();
  // Rows count from 0 here, and -1 means that no row is open.
  FOpenRow = -1;
  FMaxRow = 0;
  FMaxCol = 0;
  FRowsText.clear();
  FRowsCollected = 0;
  lstXMLMergedCells.clear();
  FReversedRows.clear();
  FPictureAnchors.clear();
}

// Reads what a merge needs from the old package and edits the workbook, relationship and
// content-type parts as text in memory. It writes no file, so an exception from here leaves the
// old workbook as it was. It settles the sheet's file and name, the strings to keep, the style
// base and the first free picture numbers.
void TDravolinToXLSX::PrepareMerge(TZipArchive& Old) {
  FWorkbookXml = Old.DecompressFileName("xl/workbook.xml");
  FWorkbookRels = Old.DecompressFileName("xl/_rels/workbook.xml.rels");
  FContentTypes = Old.DecompressFileName("[Content_Types].xml");
  // The three closing tags tested here are the places where InsertBefore puts new entries further
  // down, which is why its results are not looked at there.
  if (FWorkbookXml.find("</sheets>") == std::string::npos)
    throw EDVLExcelException("The file is no workbook this writer can add a sheet to: xl/workbook.xml has no sheet list");
  if (FWorkbookRels.find("</Relationships>") == std::string::npos)
    throw EDVLExcelException("The file is no workbook this writer can add a sheet to: xl/_rels/workbook.xml.rels is missing");
  if (FContentTypes.find("</Types>") == std::string::npos)
    throw EDVLExcelException("The file is no workbook this writer can add a sheet to: [Content_Types].xml is missing");

  // The sheet: an empty placeholder sheet of this writer is reused, else the first free number.
  FSheetNumber = 0;
  for (int i = 1; i < 1000; ++i) {
    const std::string name = "xl/worksheets/sheet" + IntToStr(i) + ".xml";
    const int index = Old.GetIndexByFileName(name);
    if (index < 0) {
      FSheetNumber = i;
      FReusedSheet = false;
      break;
    }
    const std::string placeholder = "<sheet name=\"Sheet" + IntToStr(i) + "\" sheetId=\"";
    // Comparing the sizes first spares unpacking sheets that cannot match. The workbook must also
    // still list the sheet under its "SheetN" name: an empty sheet that was renamed is not taken
    // over.
    if (Old.GetFileSize(index, true) == DVL_SHEET2.size() && Old.GetUncompressed(index) == DVL_SHEET2 &&
        ContainsText(FWorkbookXml, placeholder)) {
      FSheetNumber = i;
      FReusedSheet = true;
      break;
    }
  }
  if (FSheetNumber == 0) throw EDVLExcelException("The workbook has no room for another sheet");
  FSheetFileNameInXLSX = "sheet" + IntToStr(FSheetNumber) + ".xml";

  std::vector<std::string> taken = SheetNames(FWorkbookXml);
  if (FReusedSheet) {
    // The placeholder's own name is free to take.
    const std::string own = "Sheet" + IntToStr(FSheetNumber);
    taken.erase(std::remove_if(taken.begin(), taken.end(), [&](const std::string& n) { return SameText(n, own); }),
                taken.end());
  }
  FSheetName = XlsxSheetName(KeyGenerator().empty() ? "Sheet1" : KeyGenerator(), taken,
                             static_cast<int>(taken.size()) + 1);
  const std::string escapedName = XlsxEscape(FSheetName, true);

  if (FReusedSheet) {
    const std::string from = "<sheet name=\"Sheet" + IntToStr(FSheetNumber) + "\" sheetId=\"";
    // Both texts are lowered so that the spelling of the name in the workbook does not matter. Pos
    // counts from 1 and replace from 0, hence the p - 1 below.
    const int p = Pos(LowerCase(from), LowerCase(FWorkbookXml));
    FWorkbookXml.replace(static_cast<std::size_t>(p - 1), from.size(), "<sheet name=\"" + escapedName + "\" sheetId=\"");
  } else {
    int rid = 0;
    // Takes the first number from 2 upward that no relationship uses: with rId1 to rId5 present,
    // the new one is rId6.
    for (int j = 2; j < 100000; ++j) {
      if (FWorkbookRels.find("Id=\"rId" + IntToStr(j) + "\"") == std::string::npos) {
        rid = j;
        break;
      }
    }
    // One more than the highest sheetId in the workbook, so ids 1, 2 and 7 give 8; gaps are not
    // filled. A value that is no number counts as 0.
    int sheetId = 1;
    for (std::size_t p = 0; (p = FWorkbookXml.find("sheetId=\"", p)) != std::string::npos;) {
      p += 9;
      sheetId = std::max(sheetId, StrToIntDef(FWorkbookXml.substr(p, FWorkbookXml.find('"', p) - p), 0) + 1);
    }
    InsertBefore(FWorkbookXml, "</sheets>",
                 "<sheet name=\"" + escapedName + "\" sheetId=\"" + IntToStr(sheetId) + "\" r:id=\"rId" + IntToStr(rid) +
                     "\"/>");
    // The r prefix may be missing from a workbook that did not need it.
    if (FWorkbookXml.find("xmlns:r=\"") == std::string::npos) {
      const std::size_t w = FWorkbookXml.find("<workbook");
      if (w != std::string::npos)
        FWorkbookXml.insert(w + 9, " xmlns:r=\"" + std::string(kRelNs) + "\"");
    }
    // The three entries must agree: the workbook entry names the relationship id, the relationship
    // names the sheet's file, and the content type is declared for that same file. A reused
    // placeholder already has all three.
    InsertBefore(FWorkbookRels, "</Relationships>",
                 "<Relationship Id=\"rId" + IntToStr(rid) + "\" Type=\"" + std::string(kWorksheetType) +
                     "\" Target=\"worksheets/" + FSheetFileNameInXLSX + "\"/>");
    InsertBefore(FContentTypes, "</Types>",
                 "<Override PartName=\"/xl/worksheets/" + FSheetFileNameInXLSX + "\" ContentType=\"" +
                     std::string(kWorksheetContentType) + "\"/>");
  }

  // The existing strings keep their indexes; the new ones follow them.
  const std::string sst = Old.DecompressFileName("xl/sharedStrings.xml");
  FOldSST = SharedStringItems(sst);
  // Their count of string cells goes on in the new part's.
  const std::size_t count = sst.find(" count=\"");
  if (count != std::string::npos)
    FOldSSTReferences = StrToIntDef(sst.substr(count + 8, sst.find('"', count + 8) - count - 8), 0);
  // When the count is absent or lower than the number of items, each item counts as one reference.
  FOldSSTReferences = std::max(FOldSSTReferences, static_cast<int>(FOldSST.size()));
  // Tells WriteFileEnd whether the relationship and content type of the shared strings exist
  // already or have to be added.
  FHadSST = Old.GetIndexByFileName("xl/sharedStrings.xml") >= 0;

  // New cell formats are appended to the existing style sheet.
  FOldStyles = Old.DecompressFileName("xl/styles.xml");
  if (!FOldStyles.empty()) {
    // The base holds the sizes of the existing tables. StyleIndex adds its CellFormats to each
    // index, so the new formats follow the old ones and the existing cells keep theirs.
    FStyleBase = XlsxReadStyleBase(FOldStyles);
    if (FStyleBase.Fonts == 0 || FStyleBase.Fills == 0 || FStyleBase.CellFormats == 0)
      throw EDVLExcelException("The style sheet of the workbook has no fonts, fills or cell formats to add to");
  }

  // Pictures get drawing and image numbers that the workbook does not use yet.
  while (Old.GetIndexByFileName("xl/drawing/drawing" + IntToStr(FDrawingNumber) + ".xml") >= 0 ||
         Old.GetIndexByFileName("xl/drawings/drawing" + IntToStr(FDrawingNumber) + ".xml") >= 0)
    ++FDrawingNumber;
  // The result is the highest image number in use plus one and not the first gap, because
  // WritePictures numbers its pictures consecutively from here: image1.png and image7.jpeg give 8.
  TStringList names;
  Old.GetFileNames(names);
  for (int i = 0; i < names.Count(); ++i) {
    const std::string& n = names[i];
    if (!StartsText("xl/media/image", n)) continue;
    // The digits start behind the 14 characters of "xl/media/image". The loop takes another digit
    // only while the number is below 100000000, so it ends at 999999999 at most and adding 1
    // cannot overflow.
    std::size_t p = 14;
    int number = 0;
    while (p < n.size() && n[p] >= '0' && n[p] <= '9' && number < 100000000) number = number * 10 + (n[p++] - '0');
    FFirstImageNumber = std::max(FFirstImageNumber, number + 1);
  }
}

void TDravolinToXLSX::WriteFileBegin() {
  TDravolinToCustomXLS::WriteFileBegin();
  if (!fsXLSX) return;
  // In a merge PrepareMerge has chosen the sheet's file and name, and the parts below come along
  // with the old members.
  if (!FIsMergedFile) {
    FSheetFileNameInXLSX = "sheet1.xml";
    // The names of the two placeholder sheets are passed as taken, so that a KeyGenerator of
    // "Sheet2" does not lead to two sheets of one name.
    FSheetName = XlsxSheetName(KeyGenerator().empty() ? "Sheet1" : KeyGenerator(), {"Sheet2", "Sheet3"});
    const std::string name = XlsxEscape(FSheetName);
    const std::string now = GetXMLDateTime(DocumentNow());
    fsXLSX->AddMember("_rels/.rels", DVL_RELS);
    fsXLSX->AddMember("docProps/app.xml", Replace(DVL_APP, "{sheet}", name));
    fsXLSX->AddMember("docProps/core.xml", Replace(Replace(DVL_CORE, "{created}", now), "{modified}", now));
    fsXLSX->AddMember("xl/theme/theme1.xml",
                      Replace(DVL_THEME1, "{font}", XlsxEscape(DefaultFont().Name().empty() ? "Calibri" : DefaultFont().Name(), true)));
    fsXLSX->AddMember("xl/worksheets/sheet2.xml", DVL_SHEET2);
    fsXLSX->AddMember("xl/worksheets/sheet3.xml", DVL_SHEET3);
  }
  if (Options().Contains(soColorsFonts)) {
    // Cells without a colour of their own show the white default format.
    TXLSFormat first;
    first.Color = clWhite;
    first.FontIndex = 0;
    first.NumFormat = 0;
    // The list starts afresh with this entry at index 0, the format that a new workbook shows for
    // a cell without an s attribute.
    lstFormats.clear();
    lstFormats.push_back(std::make_unique<TXLSFormat>(first));
  }
}

void TDravolinToXLSX::WriteColWidth(int intCurColumn, int intColWidth) {
  TDravolinToCellFile::WriteColWidth(intCurColumn, intColWidth);
  if (intCurColumn < 0 || intCurColumn >= kXlsxMaxCols) return;
  // A width of 10 or of nothing becomes 12; other widths go out as they are.
  const int width = intColWidth == 10 || intColWidth <= 0 ? 12 : intColWidth;
  strColWidths += "<col min=\"" + IntToStr(intCurColumn + 1) + "\" max=\"" + IntToStr(intCurColumn + 1) +
                  "\" width=\"" + IntToStr(width) + "\" customWidth=\"1\"/>";
}

// Starts the sheet, once per file, at the first flush of rows or at the end of the file. Column
// widths have to arrive before that, since the cols element stands ahead of the rows and cannot be
// added afterwards.
void TDravolinToXLSX::WriteSheetHeader() {
  if (FSheetHeaderWritten || !fsXLSX || FPackageBroken) return;
  const TPackageStep step(FPackageBroken);
  FSheetHeaderWritten = true;
  // A streamed sheet keeps its package member open from here until WriteFileEnd ends it, which is
  // one reason why the shared strings collect in a stream of their own meanwhile.
  FSheetOut = FSheetStreamed ? &fsXLSX->BeginMember("xl/worksheets/" + FSheetFileNameInXLSX) : strmXMLRows.get();
  std::string header(kXlsxDeclaration);
  header += "\r\n<worksheet xmlns=\"";
  header += kMainNs;
  header += "\" xmlns:r=\"";
  header += kRelNs;
  header += "\">";
  // Detail rows follow their master row: the outline's buttons belong above them.
  const std::function<bool(TDVLDataLevels&)> outlined = [&](TDVLDataLevels& levels) {
    for (int i = 0; i < levels.Count(); ++i)
      if (levels[i].Options().Contains(dloOutlineLevel) || outlined(levels[i].DetailSources())) return true;
    return false;
  };
  if (outlined(DetailSources())) header += "<sheetPr><outlinePr summaryBelow=\"0\"/></sheetPr>";
  // A streamed sheet goes without the dimension, which is optional, because its beginning has left
  // for the package before the last cell is known.
  if (!FSheetStreamed) {
    // The dimension is that of the cells written, patched in at the end of the file.
    header += "<dimension ref=";
    FDimensionOffset = static_cast<std::int64_t>(header.size());
    header += std::string(kDimensionWidth, ' ');
    header += "/>";
  }
  header += "<sheetViews><sheetView";
  // A sheet added to a workbook leaves the selected sheet as it was.
  if (!FIsMergedFile) header += " tabSelected=\"1\"";
  header += " workbookViewId=\"0\">";
  // With two header lines and one additional header row, three rows are frozen and the scrolling
  // pane starts at A4.
  const int frozen = FFreezeFixed ? Header().Count() + AdditionalHeaderCount : 0;
  if (frozen > 0 && frozen < kXlsxMaxRows) {
    const std::string topLeft = XlsxCellName(frozen + 1, 1);
    header += "<pane ySplit=\"" + IntToStr(frozen) + "\" topLeftCell=\"" + topLeft +
              "\" activePane=\"bottomLeft\" state=\"frozen\"/><selection pane=\"bottomLeft\" activeCell=\"" + topLeft +
              "\" sqref=\"" + topLeft + "\"/>";
  } else {
    header += "<selection activeCell=\"A1\" sqref=\"A1\"/>";
  }
  header += "</sheetView></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>";
  // A cols element must hold at least one col, so it is left out when no width was given.
  if (!strColWidths.empty()) header += "<cols>" + strColWidths + "</cols>";
  header += "<sheetData>\r\n";
  WriteText(*FSheetOut, header);
}

// ---------------------------------------------------------------------------- rows

void TDravolinToXLSX::WriteDataBegin() {
  CloseRow();
  // A master row whose detail rows follow is closed before them; the block starts below it.
  BeginDetailBlockRows();
  TDravolinToCustomXLS::WriteDataBegin();
}

void TDravolinToXLSX::WriteRowStart() {
  TDravolinToCustomXLS::WriteRowStart();  // the row limit
  // In the reversed layout a row is not finished in one go; AddCell keeps its cells in
  // FReversedRows until WriteFileEnd.
  if (Layout() == elReversedColumnar) return;
  CloseRow();
  TDVLStatistic& statistic = Statistic();
  FOpenRow = statistic.CurrentRow;
  strXMLRow = "<row r=\"" + IntToStr(FOpenRow + 1) + "\"";
  const int height = statistic.CurrentRowHeight;
  // One unit of height is three quarters of a point: 20 is the sheet's default of 15 points and
  // needs no attribute, while 40 is written as 30.
  if (height != 20 && height > 0) {
    std::string points;
    XlsxNumberText(height * 3.0 / 4.0, points);
    strXMLRow += " ht=\"" + points + "\" customHeight=\"1\"";
  }
  TDVLDataLevel* level = statistic.CurrentDetailLevel;
  if (statistic.CurrentDataLevel > 0 && level != nullptr && level->Options().Contains(dloOutlineLevel)) {
    if (level->Options().Contains(dloCollapsedLevel)) strXMLRow += " hidden=\"1\"";
    // SpreadsheetML knows outline levels up to 7, so deeper rows share the last one.
    strXMLRow += " outlineLevel=\"" + IntToStr(std::min(statistic.CurrentDataLevel, 7)) + "\"";
  }
  // Must be taken before the closing bracket is added. The bare start of a row is 9 characters
  // plus the digits of its number, 11 for row 12; anything longer means that a height or an
  // outline attribute was added.
  FRowHasAttributes = strXMLRow.size() > 9 + IntToStr(FOpenRow + 1).size();
  strXMLRow += ">";
  FRowHasCells = false;
}

// Does nothing when no row is open, so WriteRowStart, WriteRowEnd, WriteDataBegin and WriteFileEnd
// can all call it without asking first.
void TDravolinToXLSX::CloseRow() {
  if (FOpenRow < 0) return;
  // A row without cells is written only when it carries a height or an outline level.
  if (FRowHasCells || FRowHasAttributes) {
    FRowsText += strXMLRow;
    FRowsText += "</row>\r\n";
    if (++FRowsCollected > kBatch) FlushRows();
  }
  strXMLRow.clear();
  FOpenRow = -1;
}

void TDravolinToXLSX::FlushRows() {
  if (!fsXLSX || FPackageBroken) return;
  const TPackageStep step(FPackageBroken);
  // Sets FSheetOut on its first call, so it has to come before anything is written to the sheet.
  WriteSheetHeader();
  WriteText(*FSheetOut, FRowsText);
  FRowsText.clear();
  FRowsCollected = 0;
}

void TDravolinToXLSX::WriteRowEnd() {
  if (Layout() != elReversedColumnar) CloseRow();
  TDravolinToCustomXLS::WriteRowEnd();
}

// ---------------------------------------------------------------------------- cells

void TDravolinToXLSX::AddCell(int ARow, int ACol, std::string_view Cell) {
  if (Layout() == elReversedColumnar) {
    FReversedRows[ARow][ACol] = std::string(Cell);
  } else {
    // A cell can come when no row is open, for instance after WriteDataBegin closed it; the row
    // then starts at CurrentRow without attributes.
    if (FOpenRow < 0) {
      FOpenRow = Statistic().CurrentRow;
      strXMLRow = "<row r=\"" + IntToStr(FOpenRow + 1) + "\">";
      FRowHasAttributes = false;
    }
    strXMLRow += Cell;
    FRowHasCells = true;
    // The range must cover the row the cell really went into, which may differ from the one passed
    // in.
    ARow = FOpenRow;
  }
  FMaxRow = std::max(FMaxRow, ARow + 1);
  FMaxCol = std::max(FMaxCol, ACol + 1);
}

// Begins a cell in the shared buffer FCell and leaves its tag open, so that the caller can add a
// type attribute or close it. Row and ACol count from 0 and names from 1: row 4, column 2 gives
// C5. The buffer has to be handed to AddCell before the next call overwrites it.
void TDravolinToXLSX::StartCell(int Row, int ACol, int Style) {
  FCell.assign("<c r=\"");
  XlsxAppendCellName(FCell, Row + 1, ACol + 1);
  FCell += '"';
  if (Style > 0) {
    FCell += " s=\"";
    AppendInt(FCell, Style);
    FCell += '"';
  }
}

int TDravolinToXLSX::StyleIndex(TCellType Kind, TFont* Font, TColor Color, TAlignment al, TDVLVerticalAlignment alv) {
  int index;
  if (Options().Contains(soColorsFonts)) {
    index = GetXF(Font, Color, GetDefaultNumFormat(Kind), al, alv, true);
    if (index < 0) index = 0;
  } else {
    // These are positions in the list from XlsxDefaultCellFormats, which WriteFileEnd writes when
    // the run collected no formats of its own; the two must change together.
    switch (Kind) {
      case ctInteger: index = 7; break;
      case ctDouble: index = 4; break;
      case ctDateTime: index = 5; break;
      case ctDate: index = 1; break;
      case ctCurrency: index = 2; break;
      case ctTime: index = 6; break;
      default: index = 0; break;
    }
  }
  // In a merge the existing formats come first: with 12 of them, index 5 is written as 17.
  return FStyleBase.CellFormats + index;
}

// Puts the text of the cell's number into Value, or returns false when the value has to stay text.
// With FromField the field's own value counts, otherwise Text is parsed. Value may have been
// filled even when the answer is false, so look at the result first.
bool TDravolinToXLSX::NumberValue(TField* Field, TCellType Kind, const std::string& Text, bool FromField,
                                  std::string& Value) {
  const bool isDate = Kind == ctDate || Kind == ctDateTime || Kind == ctTime;
  if (FromField) {
    const TFieldValue& data = Field->Data();
    if (isDate) {
      double serial = 0;
      return XlsxDateSerial(Field->AsDateTime(), Kind == ctTime, serial) && XlsxNumberText(serial, Value);
    }
    switch (data.Kind) {
      case TFieldValue::vkInteger:
      case TFieldValue::vkBoolean:
        if (data.I > kMaxExactInteger || data.I < -kMaxExactInteger) return false;
        Value = IntToStr(data.I);
        return true;
      case TFieldValue::vkCurrency:
        Value = XlsxCurrencyText(Field->AsCurrency());
        return true;
      case TFieldValue::vkDecimal: {
        // Only a decimal that a double holds exactly is a number.
        if (!XlsxNumberText(Field->AsFloat(), Value)) return false;
        // Compares the decimal's own digits with the text of its double. 12.500 loses its zeros
        // and matches 12.5, while 0.12345678901234567891 does not survive the double and stays
        // text. Zeros are cut only behind a decimal point, so 1200 keeps them.
        std::string digits = data.S;
        if (digits.find('.') != std::string::npos) {
          while (!digits.empty() && digits.back() == '0') digits.pop_back();
          if (!digits.empty() && digits.back() == '.') digits.pop_back();
        }
        std::string shortest = Value;
        if (shortest.size() > 2 && shortest.compare(shortest.size() - 2, 2, ".0") == 0) shortest.resize(shortest.size() - 2);
        return digits == shortest;
      }
      default:
        return XlsxNumberText(Field->AsFloat(), Value);
    }
  }
  // A text from a constant column or an event: read with the run's settings.
  const TFormatSettings& fs = FormatSettings();
  if (isDate) {
    TDateTime value = 0;
    const bool parsed = Kind == ctDate   ? TryStrToDate(Text, value, fs)
                        : Kind == ctTime ? TryStrToTime(Text, value, fs)
                                         : TryStrToDateTime(Text, value, fs);
    double serial = 0;
    return parsed && XlsxDateSerial(value, Kind == ctTime, serial) && XlsxNumberText(serial, Value);
  }
  std::int64_t integer = 0;
  // Integers are tried before floating point, so that an int64 beyond 2^53 is refused here and not
  // rounded by the second attempt.
  if (TryStrToInt64(Text, integer)) {
    if (integer > kMaxExactInteger || integer < -kMaxExactInteger) return false;
    Value = IntToStr(integer);
    return true;
  }
  double number = 0;
  return TryStrToFloat(Text, number, fs) && XlsxNumberText(number, Value);
}

void TDravolinToXLSX::AddStringCell(int ARow, int ACol, int Style, std::string& Text) {
  // The cut comes before the string table sees the text, so equal beginnings of two long texts can
  // share an item. Text is a reference, and the caller's string is shortened too.
  if (XlsxCutToCellLimit(Text)) Statistic().ReportChange(chCutToLimit, IntToStr(kXlsxMaxCellChars) + " characters");
  FText.clear();
  XlsxAppendSharedString(FText, Text);
  const int index = AddSSTValue(FText);
  // The name must show the row that AddCell will use: the open row, or CurrentRow when none is
  // open yet. WriteData works out rowForName by the same rule.
  StartCell(Layout() == elReversedColumnar ? ARow : FOpenRow < 0 ? Statistic().CurrentRow : FOpenRow, ACol, Style);
  // The type s says that the value is an index into the shared strings and not a number.
  FCell += " t=\"s\"><v>";
  AppendInt(FCell, index);
  FCell += "</v></c>";
  AddCell(ARow, ACol, FCell);
}

// Turns one value into a cell or picture: shifts the column, lets the base class and its event
// have their say, settles the kind, and then writes a blank, a picture, a number, a formula or a
// shared string.
void TDravolinToXLSX::WriteData(TField* Field, TCellType& CellType, int ARow, int ACol, std::string& AString,
                                TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) {
  const TPackageStep step(FPackageBroken);
  TDVLStatistic& statistic = Statistic();
  // Inside a detail level the cells move right by the level's indentation.
  if (statistic.CurrentDataLevel > 0 && statistic.CurrentDetailLevel != nullptr && Layout() != elReversedColumnar)
    ACol += statistic.CurrentDetailLevel->ShiftCount();
  // Tested after the shift, so a column that only the indentation pushes past the last one is
  // reported and left out as well.
  if (ACol >= kXlsxMaxCols || ACol < 0) {
    statistic.CurrentCol = ACol;
    statistic.ReportChange(chCutToLimit, "column " + IntToStr(ACol + 1));
    return;
  }
  // Whether the value can be taken from the field: an event may change the text or the kind.
  const bool hasEvent = static_cast<bool>(OnGetCellParams) && Font != nullptr;
  const TCellType kindBefore = CellType;
  std::string textBefore;
  // The copy serves only the comparison after the event, so runs without an event are spared it.
  if (hasEvent && Field != nullptr) textBefore = AString;
  TDravolinToCustomXLS::WriteData(Field, CellType, ARow, ACol, AString, al, alv, Font, Color);
  // The field's value counts only if the event left both text and kind alone. An event that
  // changes "10" to "12" makes the cell hold 12, read from the text, and not the field's 10.
  const bool fromField =
      Field != nullptr && !Field->IsNull() && (!hasEvent || (CellType == kindBefore && AString == textBefore));

  TCellType kind = CellType;
  // With soFieldMask each value becomes text, an empty one too. Otherwise an empty text means a
  // blank, except for a binary field with a value, which AddPicture may still take; a currency
  // without a currency string is written as a plain double.
  if (Options().Contains(soFieldMask)) {
    kind = ctString;
  } else if (AString.empty() && !(Field != nullptr && !Field->IsNull() && IsBinaryField(Field))) {
    kind = ctBlank;
  } else if (kind == ctCurrency && DataFormats().CurrencyString.empty()) {
    kind = ctDouble;
  }

  const int rowForName = Layout() == elReversedColumnar ? ARow : (FOpenRow < 0 ? statistic.CurrentRow : FOpenRow);
  if (kind == ctBlank) {
    // A blank that is not exported adds no cell, so a row made only of such blanks is left out by
    // CloseRow unless it carries attributes.
    if (!Options().Contains(soExportBlankValues)) return;
    StartCell(rowForName, ACol, StyleIndex(ctString, Font, Color, al, alv));
    FCell += "/>";
    AddCell(ARow, ACol, FCell);
    return;
  }
  if (AddPicture(Field, kind, rowForName, ACol, AString)) {
    // Must grow in step with lstObjects, because WritePictures pairs pictures and anchors by
    // index.
    FPictureAnchors.emplace_back(rowForName, ACol);
    // A picture adds no cell, so the used range is widened here and not by AddCell.
    FMaxRow = std::max(FMaxRow, rowForName + 1);
    FMaxCol = std::max(FMaxCol, ACol + 1);
    return;
  }

  switch (kind) {
    case ctInteger:
    case ctDouble:
    case ctCurrency:
    case ctDate:
    case ctDateTime:
    case ctTime: {
      std::string value;
      if (!NumberValue(Field, kind, AString, fromField, value)) {
        // A value that no cell number holds exactly keeps its text.
        statistic.ReportChange(chWrittenAsText, AString);
        AddStringCell(ARow, ACol, StyleIndex(ctString, Font, Color, al, alv), AString);
        return;
      }
      StartCell(rowForName, ACol, StyleIndex(kind, Font, Color, al, alv));
      FCell += "><v>";
      FCell += value;
      FCell += "</v></c>";
      AddCell(ARow, ACol, FCell);
      return;
    }
    case ctFormula: {
      std::string formula = AString;
      // The f element holds the formula without its equals sign: "=SUM(A1:A3)" is written as
      // SUM(A1:A3). No calculated value is stored with it.
      if (!formula.empty() && formula[0] == '=') formula.erase(0, 1);
      StartCell(rowForName, ACol, StyleIndex(kind, Font, Color, al, alv));
      FCell += " t=\"str\"><f>";
      XlsxAppendEscaped(FCell, formula);
      FCell += "</f></c>";
      AddCell(ARow, ACol, FCell);
      return;
    }
    default:
      AddStringCell(ARow, ACol, StyleIndex(kind, Font, Color, al, alv), AString);
      return;
  }
}

void TDravolinToXLSX::WriteMergeData(TCellType& CellType, int ARow, int ACol, int AMergeCols, std::string& AString,
                                     TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) {
  TDravolinToCustomXLS::WriteMergeData(CellType, ARow, ACol, AMergeCols, AString, al, alv, Font, Color);
  // Column 2 with 3 merged columns in row 0 gives C1:E1. A range that would run past the last
  // column is not merged at all, nor is one of a single column.
  if (AMergeCols > 1 && ACol + AMergeCols <= kXlsxMaxCols && ARow < kXlsxMaxRows)
    lstXMLMergedCells.push_back(XlsxCellName(ARow + 1, ACol + 1) + ":" + XlsxCellName(ARow + 1, ACol + AMergeCols));
}

// ---------------------------------------------------------------------------- shared strings

int TDravolinToXLSX::AddSSTValue(const std::string& S) {
  ++FSSTReferences;
  switch (SSTOptimizationMode()) {
    case somUniqueValues: {
      // Stores the index that the last line of the method will return, since countSST is raised
      // only there.
      auto [it, added] = FUniqueSST.try_emplace(S, countSST);
      if (!added) return it->second;
      break;
    }
    case somOptimal: {
      for (const auto& [item, index] : FRecentSST)
        if (item == S) return index;
      if (static_cast<int>(FRecentSST.size()) < kRecentStrings) {
        FRecentSST.emplace_back(S, countSST);
      } else {
        // The list is a ring: once it holds 20 items, the oldest gives way and FRecentNext moves
        // from 0 to 19 and round again. Finding an item does not renew its place.
        FRecentSST[FRecentNext] = {S, countSST};
        FRecentNext = (FRecentNext + 1) % kRecentStrings;
      }
      break;
    }
    // Without a search each text gets an item of its own, repeated or not.
    default:
      break;
  }
  FSSTText += S;
  FSSTText += "\r\n";
  if (++FSSTCollected > kBatch) FlushSST();
  return countSST++;
}

void TDravolinToXLSX::FlushSST() {
  if (!strmSST || FPackageBroken) return;
  const TPackageStep step(FPackageBroken);
  WriteText(*strmSST, FSSTText);
  FSSTText.clear();
  FSSTCollected = 0;
}

// ---------------------------------------------------------------------------- end of the file

std::string TDravolinToXLSX::PageHeaderFooter() {
  auto lines = [](const TStrings& list) {
    std::string text;
    for (int i = 0; i < list.Count(); ++i) {
      if (i > 0) text += '\n';
      // "&" starts a code of the header language; a literal one is doubled.
      text += ReplaceTags(list[i], "&", "&&");
    }
    // The doubling has to come before the XML escaping: "R&D" becomes "R&&D" and then
    // "R&amp;&amp;D". The other way round, the ampersands of the entities would be doubled.
    return XlsxEscape(text);
  };
  std::string text;
  // The code &L puts the text into the left section; it stands here in escaped form, because
  // lines() has escaped only its own text.
  if (PageHeader().Count() > 0) text += "<oddHeader>&amp;L" + lines(PageHeader()) + "</oddHeader>";
  if (PageFooter().Count() > 0) text += "<oddFooter>&amp;L" + lines(PageFooter()) + "</oddFooter>";
  if (text.empty()) return text;
  return "<headerFooter>" + text + "</headerFooter>";
}

// Copies a finished part into a package member in pieces of 1 MiB, so that a large one is not held
// in memory whole. The rewind is needed because patching leaves the position in the middle.
void TDravolinToXLSX::StreamPart(std::string_view Name, TStream& Part) {
  TStream& member = fsXLSX->BeginMember(Name);
  Part.SetPosition(0);
  std::string buffer(1 << 20, '\0');
  for (;;) {
    const std::int64_t n = Part.Read(buffer.data(), static_cast<std::int64_t>(buffer.size()));
    if (n <= 0) break;
    member.WriteBuffer(buffer.data(), n);
  }
  fsXLSX->EndMember();
}

// Writes the images, the drawing and their relationships, and adds the content types to the
// caller's text. It has to run after the sheet's member is closed and before the content types are
// written.
void TDravolinToXLSX::WritePictures(std::string& ContentTypes) {
  if (lstObjects.empty()) return;
  const std::string drawing = "drawing" + IntToStr(FDrawingNumber) + ".xml";
  // The end of the sheet refers to its drawing as rId1, and this part resolves that id. Both
  // depend on the same test of lstObjects, so neither is written without the other.
  fsXLSX->AddMember("xl/worksheets/_rels/" + FSheetFileNameInXLSX + ".rels", XlsxSheetRelsPart(drawing));
  std::vector<TXlsxPictureAnchor> anchors;
  for (std::size_t i = 0; i < lstObjects.size(); ++i) {
    const TPicture& picture = lstObjects[i]->Picture;
    TXlsxPictureAnchor anchor;
    if (i < FPictureAnchors.size()) {
      anchor.Row = FPictureAnchors[i].first;
      anchor.Col = FPictureAnchors[i].second;
    }
    anchor.Width = std::max(picture.Width(), 1);
    anchor.Height = std::max(picture.Height(), 1);
    TBytes bytes;
    switch (picture.Format()) {
      case ifPNG: anchor.Extension = ".png"; bytes = picture.OriginalBytes(); break;
      case ifJPEG: anchor.Extension = ".jpeg"; bytes = picture.OriginalBytes(); break;
      case ifGIF: anchor.Extension = ".gif"; bytes = picture.OriginalBytes(); break;
      case ifEMF: anchor.Extension = ".emf"; bytes = picture.OriginalBytes(); break;
      case ifWMF: anchor.Extension = ".wmf"; bytes = picture.OriginalBytes(); break;
      default:
        // Other bitmaps (BMP, icons, pictures made in code) are embedded as PNG.
        anchor.Extension = ".png";
        bytes = picture.SaveToPng();
        break;
    }
    // A metafile whose width and height are both 1 or less gets 96 by 96, since it would otherwise
    // hardly be visible.
    if (anchor.Width == 1 && anchor.Height == 1 && (picture.Format() == ifEMF || picture.Format() == ifWMF)) {
      anchor.Width = 96;
      anchor.Height = 96;
    }
    // The drawing's relationships are built from the same first number and the same order, so
    // numbering and sequence must not be changed here alone.
    const std::string image = "xl/media/image" + IntToStr(FFirstImageNumber + static_cast<int>(i)) + anchor.Extension;
    fsXLSX->AddMember(image, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    anchors.push_back(std::move(anchor));
  }
  fsXLSX->AddMember("xl/drawing/" + drawing, XlsxDrawingPart(anchors, FFirstImageNumber));
  fsXLSX->AddMember("xl/drawing/_rels/" + drawing + ".rels", XlsxDrawingRelsPart(anchors, FFirstImageNumber));
  InsertBefore(ContentTypes, "</Types>",
               "<Override PartName=\"/xl/drawing/" + drawing + "\" ContentType=\"" + std::string(kXlsxDrawingContentType) +
                   "\"/>");
  // A workbook carried over may lack the picture types.
  for (std::string_view ext : {"png", "jpeg", "gif", "emf", "wmf"}) {
    bool used = false;
    for (const TXlsxPictureAnchor& a : anchors) used = used || a.Extension.substr(1) == ext;
    // An extension may have only one default type in a package, so one that is declared already is
    // not added again.
    if (used && !ContainsText(ContentTypes, "Extension=\"" + std::string(ext) + "\"")) {
      const std::string type = ext == "emf" ? "image/x-emf" : ext == "wmf" ? "image/x-wmf" : "image/" + std::string(ext);
      InsertBefore(ContentTypes, "</Types>",
                   "<Default Extension=\"" + std::string(ext) + "\" ContentType=\"" + type + "\"/>");
    }
  }
  lstObjects.clear();
  FPictureAnchors.clear();
}

// Completes the package. The sheet must be finished first, because a streamed one still holds its
// member open; the strings, styles and content types follow once nothing can add to them any more.
void TDravolinToXLSX::WriteFileEnd() {
  if (!fsXLSX || !strmSST || FPackageBroken) {
    TDravolinToCellFile::WriteFileEnd();
    return;
  }
  const TPackageStep step(FPackageBroken);
  // The last row may still be in strXMLRow. CloseRow moves it to FRowsText and FlushRows writes
  // it, with the sheet's header first if no flush came before, so a run without rows still gets a
  // complete sheet.
  CloseRow();
  FlushRows();
  WriteSheetHeader();
  if (!FReversedRows.empty()) {
    std::string text;
    for (const auto& [row, cells] : FReversedRows) {
      text += "<row r=\"" + IntToStr(row + 1) + "\">";
      for (const auto& [col, cell] : cells) text += cell;
      text += "</row>\r\n";
      // Text goes out whenever it passes 1 MiB, so the whole sheet is not doubled in memory.
      if (text.size() > (1u << 20)) {
        WriteText(*FSheetOut, text);
        text.clear();
      }
    }
    WriteText(*FSheetOut, text);
    FReversedRows.clear();
  }

  // The tail of the sheet.
  std::string tail = "</sheetData>";
  // The schema fixes the order behind the rows: merged cells, page margins, header and footer,
  // drawing. Additions to the tail must keep to it.
  if (!lstXMLMergedCells.empty()) {
    tail += "<mergeCells count=\"" + IntToStr(static_cast<int>(lstXMLMergedCells.size())) + "\">\r\n";
    for (const std::string& range : lstXMLMergedCells) tail += "  <mergeCell ref=\"" + range + "\"/>\r\n";
    tail += "</mergeCells>\r\n";
  }
  tail += "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>";
  tail += PageHeaderFooter();
  if (!lstObjects.empty()) tail += "<drawing r:id=\"rId1\"/>";
  tail += "</worksheet>";
  WriteText(*FSheetOut, tail);
  FSheetOut = nullptr;
  if (FSheetStreamed) {
    fsXLSX->EndMember();
  } else {
    // The dimension of the cells written.
    const std::string dimension =
        FMaxRow == 0 ? "\"A1\"" : "\"A1:" + XlsxCellName(std::max(FMaxRow, 1), std::max(FMaxCol, 1)) + "\"";
    // FMaxRow and FMaxCol are counts and so name the last cell directly: 201 rows and 4 columns
    // give A1:D201. The text goes over the blanks held for it and leaves what follows untouched.
    strmXMLRows->SetPosition(FDimensionOffset);
    WriteText(*strmXMLRows, dimension);
    StreamPart("xl/worksheets/" + FSheetFileNameInXLSX, *strmXMLRows);
    strmXMLRows.reset();
  }
  lstXMLMergedCells.clear();

  // Shared strings: count is the references, uniqueCount the items.
  FlushSST();
  strmSST->Seek(0, soEnd);
  WriteText(*strmSST, "</sst>");
  strmSST->SetPosition(FSSTCountOffset);
  WriteText(*strmSST, "\"" + IntToStr(FSSTReferences) + "\"");
  // The second run of blanks starts 20 + 13 = 33 characters behind the first: the width held for
  // count and the length of the attribute name between them.
  strmSST->SetPosition(FSSTCountOffset + kCountWidth + static_cast<std::int64_t>(std::string_view(" uniqueCount=").size()));
  WriteText(*strmSST, "\"" + IntToStr(countSST) + "\"");
  StreamPart("xl/sharedStrings.xml", *strmSST);
  strmSST.reset();
  countSST = 0;
  FUniqueSST.clear();
  FRecentSST.clear();

  std::string contentTypes = FIsMergedFile ? FContentTypes : std::string(DVL_CONTENT_TYPES);
  std::string workbookRels = FIsMergedFile ? FWorkbookRels : std::string(DVL_WORKBOOK_RELS);
  WritePictures(contentTypes);

  // The style sheet: the fonts and cell formats of the run.
  std::vector<const TFont*> fonts;
  for (const auto& font : lstFonts) fonts.push_back(font.get());
  std::vector<TXlsxCellFormat> formats;
  // Cells already written refer to these formats by position, and formats to fonts likewise, so
  // both lists go out in their order with nothing left out.
  for (const auto& f : lstFormats) {
    TXlsxCellFormat format;
    format.NumFormat = std::max(f->NumFormat, 0);
    format.FontIndex = f->FontIndex;
    format.Color = f->Color;
    format.Alignment = f->Alignment;
    format.VerticalAlignment = f->VerticalAlignment;
    format.WrapText = f->WrapText;
    formats.push_back(format);
  }
  // Without soColorsFonts no format was collected, and the cells carry the default positions
  // StyleIndex gave them.
  if (formats.empty()) formats = XlsxDefaultCellFormats();
  const std::string currency =
      XlsxCurrencyFormatCode(DataFormats().CurrencyString, FormatSettings().CurrencyFormat);
  if (FIsMergedFile && !FOldStyles.empty()) {
    fsXLSX->AddMember("xl/styles.xml", XlsxAppendStyles(FOldStyles, FStyleBase, fonts, formats, currency));
  } else {
    fsXLSX->AddMember("xl/styles.xml", XlsxStylesPart(fonts, formats, currency));
    if (FIsMergedFile) {
      // The old workbook had no style sheet, so nothing refers to the new one yet. An id without a
      // number cannot clash with the rId number that PrepareMerge picked.
      InsertBefore(workbookRels, "</Relationships>",
                   "<Relationship Id=\"rIdStyles\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>");
      InsertBefore(contentTypes, "</Types>",
                   "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>");
    }
  }
  if (FIsMergedFile && !FHadSST) {
    InsertBefore(workbookRels, "</Relationships>",
                 "<Relationship Id=\"rIdStrings\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>");
    InsertBefore(contentTypes, "</Types>",
                 "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>");
  }
  lstFonts.clear();
  lstFormats.clear();

  fsXLSX->AddMember("xl/workbook.xml",
                    FIsMergedFile ? FWorkbookXml : Replace(DVL_WORKBOOK, "{sheet}", XlsxEscape(FSheetName, true)));
  fsXLSX->AddMember("xl/_rels/workbook.xml.rels", workbookRels);
  // Comes after the pictures, styles and strings, since each of them may have added a type to this
  // text.
  fsXLSX->AddMember("[Content_Types].xml", contentTypes);
  // Completes the archive while its output stream is still open; InternalFileClose closes the
  // stream afterwards.
  fsXLSX->Finish();
  fsXLSX.reset();
  TDravolinToCellFile::WriteFileEnd();
}

void TDravolinToXLSX::InternalFileClose() {
  TDravolinToCustomXLS::InternalFileClose();
  if (FMergeOutput) {
    // Closing reports a write that failed, so that a full disk fails the run.
    FMergeOutput->Close();
    FMergeOutput.reset();
    // OutputStream pointed at the object just released, so it must not be left set.
    OutputStream = nullptr;
  }
}

DVL_PUBLISHED(TDravolinToXLSX) {
  p.Enum("SSTOptimizationMode", &TDravolinToXLSX::SSTOptimizationMode, &TDravolinToXLSX::SetSSTOptimizationMode,
         somNone);
  p.Bool("FreezeFixed", &TDravolinToXLSX::FreezeFixed, &TDravolinToXLSX::SetFreezeFixed, false);
  p.Int("CompressionLevel", &TDravolinToXLSX::CompressionLevel, &TDravolinToXLSX::SetCompressionLevel, 6);
  // With 0 the number of threads is taken from the machine in InternalFileCreate.
  p.Int("CompressionThreads", &TDravolinToXLSX::CompressionThreads, &TDravolinToXLSX::SetCompressionThreads, 0);
}

}  // namespace dvl
