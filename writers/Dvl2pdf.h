// The PDF document writer (.PDF): the rows of the run as a paged table, drawn with text
// operators at fixed column positions, with cell backgrounds, row and column rules, pictures
// as image objects and fonts as PDF font objects (PdfObjects.h).
//
// Page: US letter, portrait or landscape by PageSetup.Orientation (emDefault is portrait: there
// is no printer to ask), with PageSetup's margins unless UseDefault (10 points of edge are
// kept inside them). Columns are 8 points per character of their width from the left edge; a
// table wider than the page makes the page a whole number of sheet widths wide. Header and
// footer lines span the table.
//
// Rows are at least 20 points high (or what OnGetRowHeight says). A cell text that is wider
// than its column wraps at blanks (a word longer than the column at a character) and line
// breaks of the text start new lines; the row grows to hold every line of its cells, so no
// text runs into the next column or row. A row that would cross the bottom edge starts the
// next page. In the reversed columnar layout rows have a fixed height: a text is cut to its
// cell's width and counted (chCutToLimit). A picture (a graphic field) is drawn at its size in
// pixels as points, scaled down to its column's width, and its row grows to its height.
//
// Text: the cell font's PDF font (a standard font in WinAnsiEncoding, or its family as a
// TrueType font in the code page of its character set, PdfObjects.h) shows what its encoding
// has; other characters are drawn through the cell font's family (else DejaVu Sans) embedded as
// a TrueType font with a ToUnicode map; a character no font has is drawn as "?" and counted
// (chNotInCharacterSet); control characters other than line breaks and tabs become blanks
// (chControlCharacter). Families found under another name are listed in FontSubstitutions.
//
// Streaming: a page's content is held until the page is full and then written; picture
// objects are written as they are met; fonts (their used glyphs) and the cross-reference
// offsets (eight bytes per object) are what grows with the document.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "writers/Dvl2cell.h"
#include "writers/PdfObjects.h"

namespace dvl {

enum TDVLViewerPreference : std::uint8_t { evpHideToolBar, evpHideMenuBar, evpHideWindowUI, evpFitWindow, evpCenterWindow };
DVL_ENUM_INFO(TDVLViewerPreference, evpHideToolBar, evpHideMenuBar, evpHideWindowUI, evpFitWindow, evpCenterWindow)
using TDVLViewerPreferences = TSet<TDVLViewerPreference>;

enum TDVLPDFPageLayout : std::uint8_t {
  eplDefault,
  eplSinglePage,
  eplOneColumn,
  eplTwoColumnLeft,
  eplTwoColumnRight,
  eplTwoPageLeft,
  eplTwoPageRight
};
DVL_ENUM_INFO(TDVLPDFPageLayout, eplDefault, eplSinglePage, eplOneColumn, eplTwoColumnLeft, eplTwoColumnRight,
              eplTwoPageLeft, eplTwoPageRight)

class TDravolinToPDF : public TDravolinToCellFile {
  DVL_PUBLISHED_CLASS(TDravolinToPDF, TDravolinToCellFile)

 public:
  explicit TDravolinToPDF(TComponent* AOwner = nullptr);
  ~TDravolinToPDF() override;

  TDVLViewerPreferences ViewerPreferences() const { return FViewerPreferences; }
  void SetViewerPreferences(TDVLViewerPreferences value) { FViewerPreferences = value; }
  TDVLPDFPageLayout PageLayout() const { return FPageLayout; }
  void SetPageLayout(TDVLPDFPageLayout value) { FPageLayout = value; }
  TPDFCompressionMethod CompressionMethod() const { return FCompressionMethod; }
  void SetCompressionMethod(TPDFCompressionMethod value) { FCompressionMethod = value; }
  // The filter of embedded font files; LZW and DCT are written deflated.
  TPDFFilterDecode FontDecode() const { return FFontDecode; }
  void SetFontDecode(TPDFFilterDecode value) { FFontDecode = value; }
  // The filter of image data; LZW and DCT are written deflated.
  TPDFFilterDecode ImageDecode() const { return FImageDecode; }
  void SetImageDecode(TPDFFilterDecode value) { FImageDecode = value; }

  // Families that the last run found under another name ("Arial -> Liberation Sans").
  const std::vector<std::string>& FontSubstitutions() const { return FSubstitutions; }
  // Pages of the last file written.
  int PageCount() const { return FTotalPages; }

  std::string Extension() override;
  bool MergeIsSupported() override { return false; }
  // Binary fields other than pictures as base64 text.
  std::string GetFieldStr(TField* Field, TDVLColumn* Column) override;

  void WriteHeader() override;
  void WriteFileBegin() override;
  void WriteFileEnd() override;
  void WriteDimensions(int intRowCount, int intColCount) override;
  void WriteColWidth(int intCurColumn, int intColWidth) override;
  void WriteRowStart() override;
  void WriteRowEnd() override;
  void WriteData(TField* Field, TCellType& CellType, int ARow, int ACol, std::string& AString, TAlignment& al,
                 TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) override;
  void WriteMergeData(TCellType& CellType, int ARow, int ACol, int AMergeCols, std::string& AString,
                      TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) override;

  // --- added callbacks
  virtual void WritePageBegin();
  virtual void WritePageEnd();

 private:
  struct TRun {  // characters of one font on a line
    int Font;
    std::uint32_t Offset, Length;  // into FRowBytes
  };
  struct TLine {
    std::uint32_t FirstRun, RunCount;
    double Width;
  };
  struct TCell {
    double Left, Right;  // edges of the cell
    double Size;         // font size, points
    TColor TextColor;
    bool Colored;        // draw in TextColor
    TColor Back;
    bool HasBack;
    TAlignment Align;
    std::uint32_t FirstLine, LineCount;
    bool ColRule;
    double Top;          // of a reversed layout cell: its own row top; else -1
    int Image;           // object number of a picture, 0 for none
    int ImageIndex;
    double ImageWidth, ImageHeight;
  };
  struct TGlyph {
    char32_t Ch;
    int Font;
    unsigned Code;
    double Width;  // points
  };

  void ConvertForCharacterSet(std::string& AString) const override;
  double ColumnLeft(int Col);
  double TableRight() const;
  double ContentLeft() const;
  double ContentTop() const;
  double ContentBottom() const;
  // The lines of a text in a cell Width wide, into FRowLines / FRowRuns / FRowBytes.
  void LayOutText(const std::string& Text, const TFont& Font, double Size, double Width, bool Wrap, TCell& Cell);
  bool PictureCell(TField* Field, TCellType CellType, const std::string& AString, TCell& Cell);
  void DrawRow();
  void DrawPicture(const TCell& Cell, double Top);
  void FlushColumnRules();
  void DrawText(const TCell& Cell, double Top);
  // The fill colour, when it is not the current one.
  void SetFill(TColor Color);
  void AppendRect(double Left, double Top, double Width, double Height);
  void Rect(double Left, double Top, double Width, double Height, TColor Fill);
  double Y(double Top) const { return FPageHeight - Top; }

  TDVLViewerPreferences FViewerPreferences;
  TDVLPDFPageLayout FPageLayout = eplDefault;
  TPDFCompressionMethod FCompressionMethod = cmNormal;
  TPDFFilterDecode FFontDecode = fdASCIIHex;
  TPDFFilterDecode FImageDecode = fdFlate;

  std::unique_ptr<TPDFFile> FFile;
  TPDFFonts FFonts;
  std::vector<std::string> FSubstitutions;
  std::vector<double> FColPositions;  // widths until the last is known, then left edges
  int FColumnCount = 0;
  bool FPositionsKnown = false;
  double FPageWidth = 612, FPageHeight = 792, FSheetWidth = 612;
  double FCurYPos = 0;   // top of the current row, from the top of the page
  int FRowsOnPage = 0;
  int FTotalPages = 0;
  int FPageObject = 0, FContentObject = 0;
  int FNodeObject = 0;              // the page-tree node being filled
  std::string FNodeKids;            // its pages
  int FNodePages = 0;
  std::string FRootKids;            // the nodes
  std::string FContent;             // the current page's content
  std::string FPageImages;          // the current page's /XObject entries
  TColor FFill = 0;                 // the content's fill colour (RGB)
  std::vector<std::pair<TColor, std::string>> FFillTexts;  // operators of recent fill colours
  double FTextX = 0, FTextY = 0;    // start of the last line in the row's text object
  int FTextFont = -1;
  std::vector<double> FRuleLefts;     // column rules of the run of rows above
  std::vector<double> FRowRuleLefts;  // those of the row being drawn
  double FRuleTop = -1, FRuleBottom = -1;
  double FTextSize = 0;
  int FImageCount = 0;
  int FLastMergeCol = -1;
  bool FPageOpen = false;
  double FRowHeight = 20;
  double FRowMinHeight = 20;    // what the row asked for before its cells grew it
  double FReversedBottom = 0;
  int FRowDepth = 0;            // rows started and not ended (a detail row is inside its master's)
  bool FRowDrawn = true;        // the innermost row's cells are drawn   // below the rows of the reversed layout on this page
  std::vector<TCell> FRowCells;
  std::vector<TLine> FRowLines;
  std::vector<TRun> FRowRuns;
  std::string FRowBytes;
  std::vector<TGlyph> FGlyphs;
};

}  // namespace dvl
