// The DOCX writer: the exported rows as a word-processing document (a ZIP package of XML
// parts). Header and footer lines are paragraphs; the data is one table per data block, with
// master/detail blocks either nested in a spanning cell of the parent's table
// (dloEmbededInParentLevel) or as tables of their own after the parent's rows; cells carry
// their shading, fonts (soColorsFonts) and column spans; the page size, orientation and
// margins come from PageSetup unless it keeps the defaults.
//
// Content: every cell text is text. It is escaped for XML, leading and trailing blanks are
// kept (xml:space="preserve"), each line break (CR LF, LF or CR) becomes a break and each tab
// a tab; characters XML cannot hold (control characters, U+FFFE, U+FFFF) are replaced and
// counted in the change report, as are bytes that are not UTF-8 (repaired). The bytes of
// binary fields are written as base64 text. A NULL and an empty text are both an empty cell. Numbers
// are their display texts (a document format: floats with 15 significant digits). Picture
// cells are left empty.
//
// Chunks: foreign content (RTF or HTML) that the caller adds with AddObjectToDocument travels
// as alternative-format parts, placed after the data and the footer lines, in the order added.
// Only the caller places chunks; no cell value can refer to one or insert markup.
//
// Streaming: the package is written onto the output as the run goes; the document part is
// compressed while rows are added (on CompressionThreads threads), so memory stays flat in the row
// count. Only OnBeforeWriteStream, which hands the whole document part to the caller, makes
// the writer keep it, in a temporary file.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "writers/Dvl2cell.h"

namespace dvl {

class TZipWriter;

enum TDOCObjectKind : std::uint8_t {
  dokUnknown, dokHyperlink, dokNote, dokPicture, dokImage, dokGraphic, dokRTF, dokHTML, dokBookmark
};
DVL_ENUM_INFO(TDOCObjectKind, dokUnknown, dokHyperlink, dokNote, dokPicture, dokImage, dokGraphic, dokRTF, dokHTML,
              dokBookmark)

class TDOCObject {
 public:
  TDOCObject() = default;
  TDOCObject(const TDOCObject&) = delete;
  TDOCObject& operator=(const TDOCObject&) = delete;
  virtual ~TDOCObject() = default;
  // The relationship id of the object at index AIndex of the document's list.
  virtual std::string GetID(int AIndex) const { return "rId" + std::to_string(AIndex + 1); }

  TDOCObjectKind ObjectKind = dokUnknown;
  std::uint16_t FromCol = 0, FromRow = 0, ToCol = 0, ToRow = 0;
};

// A piece of foreign content: Data holds its bytes (from its position to its end).
class TDOCChunk : public TDOCObject {
 public:
  TMemoryStream& Data() { return FData; }
  // The member's file name ("rtf1.rtf", "html1.html") for index AIndex.
  virtual std::string FileName(int AIndex) const = 0;

 private:
  TMemoryStream FData;
};

class TDOCRTF : public TDOCChunk {
 public:
  TDOCRTF() { ObjectKind = dokRTF; }
  std::string GetID(int AIndex) const override { return "rRTFId" + std::to_string(AIndex + 1); }
  std::string FileName(int AIndex) const override { return "rtf" + std::to_string(AIndex + 1) + ".rtf"; }
};

class TDOCHTML : public TDOCChunk {
 public:
  TDOCHTML() { ObjectKind = dokHTML; }
  std::string GetID(int AIndex) const override { return "rHTMLId" + std::to_string(AIndex + 1); }
  std::string FileName(int AIndex) const override { return "html" + std::to_string(AIndex + 1) + ".html"; }
};

// (Sender, var AStream): the handler may replace the document part's stream; the writer then
// reads the replacement from its position and frees it.
using TDVLBeforeWriteStreamEvent = std::function<void(TObject* Sender, std::unique_ptr<TStream>& AStream)>;

class TDravolinToWordX : public TDravolinToCellFile {
  DVL_PUBLISHED_CLASS(TDravolinToWordX, TDravolinToCellFile)

 public:
  explicit TDravolinToWordX(TComponent* AOwner = nullptr);
  ~TDravolinToWordX() override;

  std::string Extension() override;
  // Binary fields (BLOB, bytes) as base64 text; pictures as no text (they are not written).
  std::string GetFieldStr(TField* Field, TDVLColumn* Column) override;
  // The inherited behaviour, then with ReadOwner "Calibri" at 11 points.
  void ApplyDefaultFont(TFont& AFont, bool ReadOwner) override;

  // Appends a chunk (the caller keeps it and must keep it alive during the run); returns its index.
  int AddObjectToDocument(TDOCObject* obj);
  void ClearObjects() { lstObjects.clear(); }

  // Compression of the package: a level 0 (stored) to 9, and the threads that compress the
  // document part (0: as many as the machine has).
  int CompressionLevel() const { return FCompressionLevel; }
  void SetCompressionLevel(int value) { FCompressionLevel = value; }
  // Threads that compress the document part: 0 (the default) as many as the machine has.
  int CompressionThreads() const { return FCompressionThreads; }
  void SetCompressionThreads(int value) { FCompressionThreads = value < 0 ? 0 : value; }

  TDVLBeforeWriteStreamEvent OnBeforeWriteStream;

  // --- the pipeline's callbacks
  void InternalBeforeProcess() override;
  void InternalAfterProcess() override;
  void InternalFileCreate(const std::string& AFileName) override;
  void InternalFileClose() override;
  void WriteFileBegin() override;
  void WriteDimensions(int intRowCount, int intColCount) override;
  void WriteColWidth(int intCurColumn, int intColWidth) override;
  void WriteDataBegin() override;
  void WriteDataEnd() override;
  void WriteRowStart() override;
  void WriteRowEnd() override;
  void WriteData(TField* Field, TCellType& CellType, int ARow, int ACol, std::string& AString, TAlignment& al,
                 TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) override;
  void WriteMergeData(TCellType& CellType, int ARow, int ACol, int AMergeCols, std::string& AString,
                      TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) override;

  // --- own operations
  // "" for fewer than 2 columns, else the grid span element.
  static std::string GetColSpan(int n);
  // Six lower-case hexadecimal digits red, green, blue of a colour (system colours resolved).
  static std::string GetXMLColor(TColor Color);
  // The run properties of a font (without the rPr element), "" without soColorsFonts or font.
  std::string GetXMLFont(const TFont* Font) const;
  // The revision attributes of a paragraph inside or outside the data.
  static std::string GetRPrTag(bool InData);

 protected:
  // Cell texts stay UTF-8: the document part is UTF-8 whatever the character set.
  void ConvertForCharacterSet(std::string& AString) const override;

 private:
  struct TTable {
    int Columns = 0;
    std::string Grid;       // the gridCol elements
    std::string Name;
    bool Open = false;      // its start has been written (tables open at their first row)
    bool RowOpen = false;
  };

  void WriteStringToDocument(std::string_view Text);
  void FlushDocument();
  void AddPart(const std::string& Name, std::string_view Xml);
  void BeginTable(int Columns, std::string Grid, std::string Name);
  void OpenTable();
  void CloseRow();
  void FinishTable();
  void WriteCell(TField* Field, TCellType CellType, const std::string& Text, TFont* Font, TColor Color, int Span);
  void AppendParagraph(std::string& Out, const std::string& Text, const std::string& RunProperties, bool InData);
  std::string GridOf(const TDVLColumns& Columns) const;
  int ExportedCount(const TDVLColumns& Columns) const;
  void WriteClosingParts();
  void WriteFontTable();

  std::unique_ptr<TZipWriter> fsDOCX;
  std::vector<std::unique_ptr<TFont>> lstFonts;
  std::vector<TDOCObject*> lstObjects;
  std::vector<int> arrColWidths;
  std::vector<TTable> FTables;  // the tables of the open data blocks, outermost first
  TStream* FDocument = nullptr;  // the document part's stream (a ZIP member or a temporary file)
  std::unique_ptr<TStream> FDocumentFile;
  std::string FDocBuffer;
  std::string FCell;
  int FMergeSpan = 1;  // the columns the next cell spans (a merged band cell)
  int FCompressionLevel = 6;
  int FCompressionThreads = 0;
};

}  // namespace dvl
