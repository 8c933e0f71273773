// The cell pipeline: the base of almost every format writer.
//
// TDravolinToCellFile turns one export run into a fixed sequence of virtual callbacks: file
// begin, dimensions, column widths, header lines, band row, title row, one row per record with
// one cell per exported column, nested detail blocks, footer lines, file end. A writer overrides
// the callbacks it needs and writes its bytes through WriteString. The base class owns the
// output stream (creating, appending to or splitting files), the per-row and per-cell events,
// the colour styles, the three layouts and the groupings that switch sheets.
// TDravolinToCellBufferedFile adds an output byte buffer.
//
// Text model: cell texts are UTF-8. WriteData converts a cell text for the character sets that
// are written byte by byte (csASCII_MSDOS to the OEM code page, csEBCDIC to EBCDIC; csUTF8 text
// is already its bytes); WriteString then writes csUnicode as UTF-16LE, csANSI_WINDOWS in the
// ANSI code page and every other set as the bytes it is given.
//
// Only the current record is held: rows are streamed to the output as they are produced.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Dvldates.h"
#include "core/Exportds.h"

namespace dvl {

class TDVLDataLevels;

// How writers that can embed BLOB data write it.
enum TDVLBLOBEncoding : std::uint8_t { beNone, beEncode64 };
DVL_ENUM_INFO(TDVLBLOBEncoding, beNone, beEncode64)

// The buffer size of new buffered writers.
extern int dvlDefaultBufferSize;

class TDravolinToCellFile : public TDravolinBaseComponent {
  DVL_PUBLISHED_CLASS(TDravolinToCellFile, TDravolinBaseComponent)

 public:
  explicit TDravolinToCellFile(TComponent* AOwner = nullptr);
  ~TDravolinToCellFile() override;

  // Runs a whole export into Stream, or, with nullptr, into the file(s) named by FileName.
  void SaveToStream(TStream* Stream);

  // Where WriteString writes; nullptr when no file is open.
  TStream* OutputStream = nullptr;

  TNotifyEvent OnDataLevelBegin;
  TNotifyEvent OnDataLevelEnd;

  // Runs SaveToStream(nullptr) with the output owned by the component.
  void Prepare() override;
  // Also create and release the engines of all detail levels.
  void CreateSourceDataEngine() override;
  void DestroySourceDataEngine() override;
  // With ISO 8601 data formats (IsISO8601) and without soFieldMask, a date, time or date-time
  // field is written by DataFormats (DateFieldText), since the field's own text follows the
  // process's date and time formats; with any other data formats the field's text in the
  // run's separators, as before.
  std::string GetFieldStr(TField* Field, TDVLColumn* Column) override;

  // --- callbacks, in slot order
  virtual void WriteDetailLevels(TDVLCustomDataEngine* Engine, TDVLDataLevels* Levels, int& Row);
  virtual bool MergeIsSupported();
  virtual bool TitleIsSupported();
  virtual void InternalFileCreate(const std::string& AFileName);
  virtual void InternalFileClose();
  virtual void InternalSheetOpen(const std::string& AName);
  virtual void InternalSheetClose();
  virtual void WriteHeader();
  virtual void WriteFooter();
  virtual void WriteString(std::string_view S);
  virtual void WriteFileBegin();
  virtual void WriteFileEnd();
  virtual void WriteDimensions(int intRowCount, int intColCount);
  virtual void WriteColWidth(int intCurColumn, int intColWidth);
  virtual void WriteDataBegin();
  virtual void WriteDataEnd();
  virtual void WriteRowStart();
  virtual void WriteRowEnd();
  virtual void WriteDataLevelStart();
  virtual void WriteDataLevelEnd();
  virtual void WriteData(TField* Field, TCellType& CellType, int ARow, int ACol, std::string& AString,
                         TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color);
  virtual void WriteMergeData(TCellType& CellType, int ARow, int ACol, int AMergeCols,
                              std::string& AString, TAlignment& al, TDVLVerticalAlignment& alv,
                              TFont* Font, TColor& Color);
  virtual void CreateFileStream(const std::string& AFileName, int intCurFileNum);
  virtual void CloseFileStream();

 protected:
  // The columns that a level exports (visible ones, or all with soExportInvisibleFields).
  bool IsExportedColumn(const TDVLColumn& Column) const;
  // The layout of the level being written (the detail level's own unless it follows its parent).
  TDVLLayout LevelLayout(const TDVLDataLevel* Level) const;
  // Titles are wanted: AddTitle at master level, dloAddTitle inside a detail level.
  bool TitlesWanted(const TDVLDataLevel* Level) const;
  // The name of split file number N: orders.txt -> orders001.txt.
  static std::string SplitFileName(const std::string& AFileName, int N);
  // Converts a cell text for the character sets written byte by byte. Writers that must
  // process the UTF-8 text after the base WriteData (escaping) and convert the whole output
  // themselves override it to do nothing.
  virtual void ConvertForCharacterSet(std::string& AString) const;
  // Writes bytes to OutputStream exactly as given.
  void WriteRawBytes(std::string_view Bytes);
  // The byte-order mark of CharacterSet (WriteBOMToStream), straight to OutputStream; none
  // for csUTF8 when AddUTF8BOM is off.
  void WriteByteOrderMark();
  // The text of a date, time, date-time or time-stamp field by DataFormats, for the writers
  // that write dates as text (a date-time without a time part is its date alone); false for
  // a Null and for every other field.
  bool DateFieldText(TField* Field, std::string& Text) {
    // Asked for every cell: the type rules out most of them here, without a call.
    return Field != nullptr && IsDateTimeFieldType(Field->DataType()) && DateTimeFieldText(Field, Text);
  }
  // The types whose fields DateFieldText writes: date, time, date-time and time stamp.
  static bool IsDateTimeFieldType(TFieldType Type) {
    return Type == ftDate || Type == ftTime || Type == ftDateTime || Type == ftTimeStamp;
  }
  // The columns of the block being written: the current detail level's, else the master's.
  TDVLColumns& BlockColumns();
  // The exported column at output position Index of the block being written; nullptr when
  // there is none.
  TDVLColumn* ExportedColumnAt(int Index);

  int FFileRecordCount = 0;  // the master engine's RecordCount at the start of SaveToStream
  int FRowsSinceFlush = 0;
  TAlignment al = taLeftJustify;
  TCellType ct = ctString;
  std::unique_ptr<TFont> fontUser;
  TColor colorUser = clWhite;
  bool IsMyFileStream = false;
  int AdditionalHeaderCount = 0;
  bool IsDataArea = false;
  bool FIsMergedFile = false;
  TDVLDateTexts FDateTexts;  // compiled again for each file

 private:
  // WriteData's rare part: OnGetCellParams and the apostrophe of soEscapeFormulas.
  [[gnu::noinline]] void PrepareCellText(TField* Field, TCellType& CellType, std::string& AString, TAlignment& al,
                                         TFont* Font, TColor& Color);
  // DateFieldText of a field of a date or time type.
  bool DateTimeFieldText(TField* Field, std::string& Text);
  void WriteDataSourceHeaders(TDVLCustomDataEngine* Engine, TDVLColumns& Columns,
                              TDVLDataLevel* Level, bool IsReprint);
  void WriteBandRow(TDVLColumns& Columns, TDVLLayout Layout);
  void WriteTitleRow(TDVLColumns& Columns, TDVLLayout Layout);
  void WriteOneRow(TDVLCustomDataEngine* Engine, TDVLColumns& Columns, TDVLGroupings& Groupings,
                   TDVLDataLevels* Levels, TDVLDataLevel* Level, int RecordNo, int& Row);
  std::string TitleCaption(const TDVLColumn& Column) const;

  std::unique_ptr<TStream> FOwnedStream;  // the file opened by InternalFileCreate
  mutable int FUnreportedUnmappable = 0;   // conversions of ConvertForCharacterSet that replaced characters
  std::vector<TDVLColumn*> FExported;     // scratch list of a level's exported columns
};

class TDravolinToCellBufferedFile : public TDravolinToCellFile {
  DVL_PUBLISHED_CLASS(TDravolinToCellBufferedFile, TDravolinToCellFile)

 public:
  explicit TDravolinToCellBufferedFile(TComponent* AOwner = nullptr);

  int BufferSize() const { return FBufferSize; }
  void SetBufferSize(int value) { FBufferSize = value; }

  void InternalFileCreate(const std::string& AFileName) override;
  void InternalFileClose() override;
  void WriteString(std::string_view S) override;

 protected:
  // Hands the buffered bytes to OutputStream.
  void FlushBuffer();

  int FBufferSize;
  int FBufferCount = 0;
  std::vector<char> FBuffer;

 private:
  // Bytes into the buffer; the usual case (they fit) inline, the rest out of line.
  void BufferBytes(std::string_view Bytes) {
    const int length = static_cast<int>(Bytes.size());
    if (length + FBufferCount < FBufferSize && static_cast<int>(FBuffer.size()) >= FBufferSize) {
      std::memcpy(FBuffer.data() + FBufferCount, Bytes.data(), Bytes.size());
      FBufferCount += length;
      return;
    }
    BufferBytesSlow(Bytes);
  }
  void BufferBytesSlow(std::string_view Bytes);
  std::string FScratch;  // conversion space of WriteString
};

}  // namespace dvl
