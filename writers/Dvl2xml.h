// XML export in six dialects: generic nested records (xmlIE), the same on one line
// (xmlIECompact), the client-dataset data packet, one element per value, a data set with an
// inline schema (root "VFPData") and the persisted rowset. Optionally a field list
// (metadata, with AddTitle) before the rows and a small XSL stylesheet beside the file.
//
// Names. The cells of a column with a field are named after the field's display label, the
// other cells after the column's title caption (soUseFieldNameAsCaption) or field name, header
// and footer cells "LINE" + their row; the metadata names the columns by caption or field
// name. These names go through XmlCleanName (writers/XmlEncoder.h) and are made unique per
// level. Names from the settings (XMLTags, TableName as records tag) are written as given
// when they are qualified names: a prefix must be one the document declares (the persisted
// rowset declares s, dt, rs and z, so RowTag "z:row" writes the rowset's own rows), else the
// run is refused; a setting that is no name at all is cleaned like a caption.
//
// Layouts. Columnar in every dialect. Reversed: each record stays one row, its values come
// last column first; refused for xmlMSSQL with metadata, whose inline schema fixes their
// order. Tabular: one row per field, in xmlIE, xmlIECompact and xmlElement, at levels
// without detail levels (the detail rows could not nest in a record that is spread over
// several rows); the caption cells of the tabular rows are not written, as in the other
// layouts titles appear only as the metadata. The data set dialects (xmlClientDataset,
// xmlMSSQL, xmlADO) refuse it: their readers would take every field for a record.
//
// Every document is well-formed for any value and any column or caption: attribute values
// are always quoted (a QuoteTerm other than '"' or "'" quotes them with '"'), text and
// attribute values are escaped (Tab, LF and CR as references where a parser would change
// them), the generator comment can hold no "--", characters that the output code page lacks
// become numeric references (in names '_'). The OEM character set declares its own code
// page; EBCDIC is refused. A master row with detail rows always closes its start tag before
// them, in every dialect.
//
// Values. A missing value (a NULL field, Booleans included) is left out in every dialect: no
// attribute in the attribute dialects (the data packet and the rowset read an absent
// attribute as NULL), no element in the element dialects (the data set reads an absent
// element as NULL), also with soExportBlankValues and BlankIfZero. An empty text of a text or
// BLOB field is a value and is always written: A="" in the attribute dialects, <A>""</A>
// (or <A></A> without a QuoteTerm) in the element dialects. Other empty cells (header and
// footer lines, numbers that BlankIfZero blanked, cells of sources without fields) are
// written only with soExportBlankValues. Floats without a display format are written as
// their shortest exact text. BLOB and picture bytes are base64 (BLOBEncoding beEncode64, the
// default), wrapped as "[CDATA[...]]" in the generic dialects; the data set and the rowset
// schemas declare them binary (xsd:base64Binary, bin.base64). Memos are text; they are
// base64 like BLOBs only when BLOBEncoding was set to beEncode64 explicitly (in code, by
// --set or a stored property). With beNone the bytes of a BLOB are written as text; bytes
// that are not UTF-8 are repaired and counted (chRepairedUTF8). A value with characters that
// XML cannot hold (control characters but Tab, LF and CR, U+FFFE, U+FFFF) is written with
// them replaced (XmlEncoder.h) and counted once (chControlCharacter, the first character as
// the detail); characters the output code page lacks are references and change nothing.
//
// Streaming: the writer holds the names of the levels being written and nothing of the rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "writers/Dvl2cell.h"
#include "writers/XmlEncoder.h"

namespace dvl {

enum TDVLXMLFormat : std::uint8_t { xmlIE, xmlIECompact, xmlClientDataset, xmlElement, xmlMSSQL, xmlADO };
DVL_ENUM_INFO(TDVLXMLFormat, xmlIE, xmlIECompact, xmlClientDataset, xmlElement, xmlMSSQL, xmlADO)

// The document cannot be written: a character set or layout it cannot carry, a name setting
// with a prefix the document does not declare, a file to continue that does not end like an
// XML export.
DVL_DECLARE_EXCEPTION(EDVLXMLException, Exception);

// Process-wide defaults read by the constructor.
extern TDVLXMLFormat DefaultXMLFormat;  // xmlIE
// "DEFAULT_ORDER=\"1\" PRIMARY_KEY=\"1\" LCID=\"1033\""
extern std::string DefXMLParams;
// "yyyymmddThh:nn:ss:zzz"
extern std::string DefDTFormatForMIDAS;

// The element names of the generic dialects.
class TDVLXMLTags : public TPersistent {
  DVL_PUBLISHED_CLASS(TDVLXMLTags, TPersistent)

 public:
  TDVLXMLTags() = default;
  TDVLXMLTags(const TDVLXMLTags&) = delete;
  TDVLXMLTags& operator=(const TDVLXMLTags&) = delete;

  const std::string& RecordsTag() const { return FRecordsTag; }
  void SetRecordsTag(const std::string& value) { FRecordsTag = value; }
  const std::string& RecordTag() const { return FRecordTag; }
  void SetRecordTag(const std::string& value) { FRecordTag = value; }
  const std::string& RowTag() const { return FRowTag; }
  void SetRowTag(const std::string& value) { FRowTag = value; }
  const std::string& ParamsTag() const { return FParamsTag; }
  void SetParamsTag(const std::string& value) { FParamsTag = value; }
  // The component's TableName (when set) names the records element.
  bool TableNameAsRecordsTag() const { return FTableNameAsRecordsTag; }
  void SetTableNameAsRecordsTag(bool value) { FTableNameAsRecordsTag = value; }

  void Assign(const TPersistent& source) override;  // all five

 private:
  std::string FRecordsTag = "RECORDS";
  std::string FRecordTag = "RECORD";
  std::string FRowTag = "ROW";
  std::string FParamsTag = "PARAMS";
  bool FTableNameAsRecordsTag = false;
};

class TDravolinToXML : public TDravolinToCellFile {
  DVL_PUBLISHED_CLASS(TDravolinToXML, TDravolinToCellFile)

 public:
  // Table type teXML; DataFormats for year-month-day dates with four-digit years, leading
  // zeros and the custom date-time format DefDTFormatForMIDAS.
  explicit TDravolinToXML(TComponent* AOwner = nullptr);

  TDVLXMLFormat Format() const { return FFormat; }
  void SetFormat(TDVLXMLFormat value) { FFormat = value; }
  TDVLXMLTags& XMLTags() { return FXMLTags; }
  const TDVLXMLTags& XMLTags() const { return FXMLTags; }
  void SetXMLTags(const TDVLXMLTags& value) { FXMLTags.Assign(value); }
  // The attribute text of the parameters element of the metadata.
  const std::string& XMLParams() const { return FXMLParams; }
  void SetXMLParams(const std::string& value) { FXMLParams = value; }
  // Put around every value; '\0' for none (attribute values are quoted all the same).
  char QuoteTerm() const { return FQuoteTerm; }
  void SetQuoteTerm(char value) { FQuoteTerm = value; }
  // beEncode64: BLOB and picture values as base64; memos too once it was set to beEncode64.
  TDVLBLOBEncoding BLOBEncoding() const { return FBLOBEncoding; }
  void SetBLOBEncoding(TDVLBLOBEncoding value) {
    FBLOBEncoding = value;
    FEncodeMemos = value == beEncode64;
  }
  bool Standalone() const { return FStandalone; }
  void SetStandalone(bool value) { FStandalone = value; }
  // Entity declarations (a DOCTYPE) for the generic and element dialects.
  bool AddDocType() const { return FAddDocType; }
  void SetAddDocType(bool value) { FAddDocType = value; }
  // An XSL stylesheet (UTF-8) beside the file, named like it with ".xsl".
  bool GenerateXSL() const { return FGenerateXSL; }
  void SetGenerateXSL(bool value) { FGenerateXSL = value; }
  // Header and footer lines are raw XML, written as they stand.
  bool HeaderFooterWithXML() const { return FHeaderFooterWithXML; }
  void SetHeaderFooterWithXML(bool value) { FHeaderFooterWithXML = value; }

  // TableName with TableNameAsRecordsTag, else inside a detail level its Caption, else
  // RecordsTag; the caption cleaned, the settings as SettingName gives them.
  std::string GetRecordsTag();
  // XMLParams differs from DefXMLParams (it is then stored).
  bool IsParamStored() const;
  // The text of the stylesheet for the current settings.
  std::string XSLText();

  std::string Extension() override;  // ".XML"
  bool MergeIsSupported() override;  // True
  bool TitleIsSupported() override;  // False
  std::string GetFieldStr(TField* Field, TDVLColumn* Column) override;
  bool WritesExactNumbers() const override { return true; }
  void InternalFileCreate(const std::string& AFileName) override;
  void WriteString(std::string_view S) override;
  void WriteFileBegin() override;
  void WriteFileEnd() override;
  void WriteHeader() override;
  void WriteDataBegin() override;
  void WriteRowStart() override;
  void WriteRowEnd() override;
  void WriteDataLevelStart() override;
  void WriteData(TField* Field, TCellType& CellType, int ARow, int ACol, std::string& AString,
                 TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) override;

  void Assign(const TPersistent& source) override;

 protected:
  // The opening of the data: the root element, the metadata (with AddTitle), the rows'
  // container.
  void OpenDataXMLTag();
  // The closing of the data.
  void CloseDataXMLTag();
  // Cell texts stay UTF-8: the writer escapes them and converts the whole document.
  void ConvertForCharacterSet(std::string& AString) const override;

 private:
  struct TLevelNames {
    std::vector<std::string> Names;      // of the metadata, by exported column
    std::vector<std::string> CellNames;  // of the cells, by exported column
  };
  bool AttributeDialect() const;
  char AttributeQuote() const;
  const std::string& RowTag() const;  // the tag of the current row, empty for none
  // A name from a setting: kept when it is a qualified name whose prefix the document
  // declares, refused with a prefix it does not declare, cleaned when it is no name.
  std::string SettingName(const std::string& Value, const char* Setting);
  // Refuses the layouts of a level and its detail levels that the dialect cannot carry.
  void CheckLayouts(const TDVLDataLevel* Level, const TDVLDataLevels& Details);
  void BuildLevelNames(TDVLColumns& Columns, TDVLCustomDataEngine* Engine, TLevelNames& Level);
  TLevelNames& CurrentLevelNames();
  // The exported column of a data cell, -1 for a cell that is not written (the caption
  // cells of the tabular layout).
  int CellColumn(int ARow, int ACol);
  void WriteMetadata();
  void WriteStylesheet();
  std::string ClosingText();  // the end of the document that CloseDataXMLTag writes
  void LocateMergeEnd();
  // The date and time patterns of the values, made once for the current data formats.
  struct TDatePatterns {
    bool Valid = false;
    bool Packet = false;
    std::string Custom;
    char DateSeparator = 0, TimeSeparator = 0;
    TDVLDateOrder Order{};
    bool LeadingZeros = false, FourDigitYear = false;
    std::string Date, Time;
    TKeptDateTimeFormat DateFormat, TimeFormat;  // Date and Time compiled
  };
  TDatePatterns& DatePatterns();
  // The values of this kind (ctBLOB, ctGraphic, ctMEMO, ...) are written as base64.
  bool IsBase64Kind(TCellType Kind) const;
  // Appends the escaped (or encoded) text of a cell value; counts what it had to change.
  void AppendValueText(std::string& Out, TField* Field, TCellType CellType, const std::string& AString);
  static std::string Pad(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

  TDVLXMLFormat FFormat;
  bool FGenerateXSL = false;
  TDVLBLOBEncoding FBLOBEncoding = beEncode64;
  bool FEncodeMemos = false;  // BLOBEncoding was set to beEncode64: memos are base64 too
  std::string FXMLParams;
  bool FAddDocType = false;
  bool FStandalone = true;
  TDVLXMLTags FXMLTags;
  char FQuoteTerm = '"';
  bool FHeaderFooterWithXML = false;
  std::string FLastMergedTag;  // merged mode: the closing text found at the end of the file

  std::string FRecordName;          // RecordTag and RowTag as clean names, fixed per file
  std::string FRowName;
  std::string FOutputName;          // the file being written, empty for a caller's stream
  std::string FStylesheetName;      // the stylesheet written for it, empty for none
  std::vector<TLevelNames> FLevels;  // names by data level depth
  std::vector<bool> FRowClosed;      // by depth: the row's start tag was closed for details
  std::vector<int> FTabularRows;     // by depth: the rows of the level's block (tabular layout)
  int FCellsInRow = 0;               // the cells of the current row so far
  TXmlCharsetFilter FCharset;
  std::string FScratch;
  std::string FEscaped;  // escaped text before the charset filter
  std::string FCell;     // the text of the cell or row mark being written
  TDatePatterns FDatePatterns;
};

}  // namespace dvl
