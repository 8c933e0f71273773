// The HTML writer: the exported rows as an HTML page. A page template (the user's HTMLPattern
// or a built-in one) is split at its closing body tag and the data is written there as one
// table per data block, with optional colours, fonts, column widths, merged band cells,
// master/detail tables and pictures (separate files beside the page, or embedded data).
//
// Values from the source are always escaped; HeaderFooterWithHTML passes only the header and
// footer lines through as markup. A Null and an empty text are both an empty cell ("&nbsp;"):
// a page cannot tell them apart. Numbers are shown as display texts (floats with 15
// significant digits). Pictures become images; the bytes of other binary fields (BLOB, bytes)
// are shown as base64 text. Bytes that reach the page as text are made valid UTF-8, and
// control characters other than Tab, LF and CR are written as "%XX"; both are counted in the
// change report.
//
// Picture files are named by GetFileNameByGraphic ("img" + number + the extension of the
// picture's kind) in the folder of the page being written and referenced by that bare name, so
// the page and its pictures can be moved together. Each page numbers its pictures from 1; a
// number an earlier page of the same run took in that folder is skipped, so split pages never
// share a picture file. Like every file of a run, a picture is written under a temporary name
// and replaces an older file of its name by rename only when the run completed, never through
// a symbolic link.
// Without a page file name (an export into a caller's stream with an empty FileName) pictures
// are embedded.
//
// Streaming: only the current row's state is held; the markup goes out cell by cell.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/StringList.h"
#include "writers/Dvl2cell.h"

namespace dvl {

class TFileStream;
class TPicture;

using TDVLGetExtHTMLTableParamsEvent = std::function<void(TObject* Sender, TDVLString& ExtTableText)>;
using TDVLGetExtHTMLRowParamsEvent = std::function<void(TObject* Sender, TDVLString& ExtRowText)>;
using TDVLGetExtHTMLCellParamsEvent = std::function<void(TObject* Sender, TDVLColumn* Column,
                                                         TDVLString& TDTagName, TDVLString& ExtTDText)>;

class TDravolinToHTML : public TDravolinToCellBufferedFile {
  DVL_PUBLISHED_CLASS(TDravolinToHTML, TDravolinToCellBufferedFile)

 public:
  explicit TDravolinToHTML(TComponent* AOwner = nullptr);
  ~TDravolinToHTML() override;

  // --- properties
  // Pictures go into the page as base64 data instead of separate files.
  bool EmbeddedImages() const { return FEmbeddedImages; }
  void SetEmbeddedImages(bool value) { FEmbeddedImages = value; }
  // Header and footer lines are written as they are (markup), without escaping or fonts.
  bool HeaderFooterWithHTML() const { return FHeaderFooterWithHTML; }
  void SetHeaderFooterWithHTML(bool value) { FHeaderFooterWithHTML = value; }
  // The page template, one entry per line; empty means the built-in page.
  TStrings& HTMLPattern() { return FHTMLPattern; }
  const TStrings& HTMLPattern() const { return FHTMLPattern; }
  void SetHTMLPattern(const TStrings& value) { FHTMLPattern.Assign(value); }

  // Per table: may replace the attribute text of "<table ".
  TDVLGetExtHTMLTableParamsEvent OnGetExtHTMLTableParamsEvent;
  // Per data-area row: text put right after "<tr" (the handler supplies a leading blank).
  TDVLGetExtHTMLRowParamsEvent OnGetExtHTMLRowParamsEvent;
  // Per cell: may change the tag name ("td", "th") and the attribute text.
  TDVLGetExtHTMLCellParamsEvent OnGetExtHTMLCellParamsEvent;

  // --- own operations
  // "bgcolor=\"#ff0000\"" / "color=\"#0000ff\""; empty for black and for no colour.
  std::string GetHTMLColor(TColor Color, bool Background) const;
  // The HTML size code of a point size, "-1" for none.
  std::string GetHTMLFontSize(int Size) const;
  // Text in font markup with soColorsFonts and a font; unchanged otherwise.
  std::string GetHTMLTextWithFont(const std::string& Text, const TFont* Font) const;
  // "charset=..." of the built-in page for CharacterSet.
  std::string GetDefaultCodePage() const;
  // "<table border=\"1\">\r\n" (border 0 without column and row lines), after the event.
  std::string GetTableStart();
  std::string GetTableFinish() const;

  // --- overrides
  std::string Extension() override;
  std::string GetFieldStr(TField* Field, TDVLColumn* Column) override;
  void CreateFileStream(const std::string& AFileName, int intCurFileNum) override;
  void InternalFileCreate(const std::string& AFileName) override;
  void WriteFileBegin() override;
  void WriteFileEnd() override;
  void WriteDimensions(int intRowCount, int intColCount) override;
  void WriteColWidth(int intCurColumn, int intColWidth) override;
  void WriteDataBegin() override;
  void WriteDataEnd() override;
  void WriteRowStart() override;
  void WriteRowEnd() override;
  void WriteData(TField* Field, TCellType& CellType, int ARow, int ACol, std::string& AString,
                 TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) override;
  void WriteMergeData(TCellType& CellType, int ARow, int ACol, int AMergeCols, std::string& AString,
                      TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) override;

  // Copies EmbeddedImages, HeaderFooterWithHTML, HTMLPattern and the three events from
  // another HTML writer, after the base settings.
  void Assign(const TPersistent& source) override;

 protected:
  int intCurPicFile = 1;       // number of the next picture file
  std::string strDefTDTag;     // attribute text the next cell must carry (a column span)
  int FLastColWritten = -1;    // last column written in the data area

 private:
  // The open elements of one table; nested detail tables stack on their parent's.
  struct TTableState {
    bool TBodyOpen = false;
    bool THeadOpen = false;
    bool RowOpen = false;
    int Columns = 0;  // exported columns of the table's block
  };

  void WriteTemplateUntilBody();
  void WriteTemplateFromBody();
  // Closes the current table's open row.
  void CloseOpenRow();
  // Opens the head (band and title rows) or the body section of the current table.
  void OpenSection(bool Head);
  // Closes the current table with its open elements.
  void FinishTable();
  // The number of exported columns of the block being written.
  int ExportedCount();
  // The field is a picture field holding a picture's bytes: its cell becomes an image.
  static bool HoldsPicture(const TField* Field);
  // A picture cell: true when the cell was written as a picture.
  bool WritePictureCell(TField* Field, const std::string& Tag, const std::string& Attributes);
  // "  <tag attributes" with the attributes trimmed (no closing ">").
  static void AppendOpenTag(std::string& Out, std::string_view Tag, std::string_view Attributes);
  // The page whose folder takes the picture files ("" when pictures must be embedded).
  std::string PicturePageName() const;
  // Creates the picture file of number intCurPicFile beside Page (the next number when this
  // run made that name already, for an earlier page in the same folder) and puts its name into
  // Name. Like every file of the run it replaces an older file of that name only when the run
  // completed, and never through a link.
  std::unique_ptr<TFileStream> CreatePictureFile(const std::string& Page, const TPicture& Picture, std::string& Name);

  bool FEmbeddedImages = false;
  bool FHeaderFooterWithHTML = false;
  TStringList FHTMLPattern;
  std::vector<std::string> FPageLines;  // the template in use for the current file
  int intCurLineHTMLPattern = 0;
  std::vector<int> arrWidthByColumns;
  std::vector<std::string> FWidthAttributes;  // "width=\"n\" " per column, empty for none
  std::string FAttributes;                    // scratch of WriteData
  // The opening tag of a usual cell (no colour, span or event) at each place of the row.
  struct TOpenTag {
    bool Valid = false, Title = false, Width = false;
    TAlignment Alignment = taLeftJustify;
    std::string Text, Close;
  };
  std::vector<TOpenTag> FOpenTags;
  std::string FCell;
  std::string FRepaired;                      // scratch of WriteData: a BLOB's text made valid
  std::vector<TTableState> FTables;
  std::string FCurrentFileName;         // the page being written (the file or FileName of the run)
  std::set<std::string> FRunPictureNames;  // the picture files this run has made
};

}  // namespace dvl
