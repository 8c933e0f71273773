// The export component model: the enumerations, option sets and small settings classes that
// the whole suite names, and the two base classes of every export component.
//
// TDVLCustomBaseComponent holds what every target understands (options, character set,
// header and footer, style, data formats, e-mail settings, page setup, run statistic, events);
// TDravolinBaseComponent adds the source (grid, dataset or data engine), the column model,
// the detail levels, specification files and the export run.
//
// The run itself (Execute, the engines of a run, the progress window) is implemented in
// core/Exportds_run.cpp; the specification-file operations in core/Dvlsave.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Excnst.h"
#include "engine/Dvlengine.h"
#include "platform/Classes.h"
#include "platform/DB.h"
#include "platform/Graphics.h"
#include "platform/OutputFiles.h"
#include "platform/Rtti.h"
#include "platform/StringList.h"
#include "platform/Streams.h"
#include "platform/Variant.h"

namespace dvl {

class TControl;  // platform/controls
class TDVLDataLevel;
class TDVLDataLevels;  // core/Dvldatalevel.h
class TProgressWindow;  // platform/ui/UIServices.h

// ----------------------------------------------------------------------------- enumerations
// Ordinals are stored in form and specification files and are fixed.

enum TTableTypeExport : std::uint8_t {
  teParadox, teDBase, teText, teHTML, teXLS, teExcel, teWord, teSYLK, teDIF, teWKS, teQuattro,
  teSQL, teXML, teAccess, teClipboard, teRTF, teSPSS, tePDF, teLDIF, teADO, teOpenOffice,
  teExcel2007, teJSON, teWord2007, teExcelXML
};
DVL_ENUM_INFO(TTableTypeExport, teParadox, teDBase, teText, teHTML, teXLS, teExcel, teWord, teSYLK,
              teDIF, teWKS, teQuattro, teSQL, teXML, teAccess, teClipboard, teRTF, teSPSS, tePDF,
              teLDIF, teADO, teOpenOffice, teExcel2007, teJSON, teWord2007, teExcelXML)
inline constexpr int TableTypeCount = teExcelXML + 1;

using TExportFormatTypes = TSet<TTableTypeExport>;
// Every format except teParadox (bit value $01FFFFFE).
extern const TExportFormatTypes AllFormats;

enum TCharacterSet : std::uint8_t { csANSI_WINDOWS, csASCII_MSDOS, csEBCDIC, csUTF8, csUnicode };
DVL_ENUM_INFO(TCharacterSet, csANSI_WINDOWS, csASCII_MSDOS, csEBCDIC, csUTF8, csUnicode)
// Display names of the character sets, in order.
extern const char* const arrCharacterSet[csUnicode + 1];

enum TColumnSource : std::uint8_t { csDBGrid, csDataSet, csDataEngine };
DVL_ENUM_INFO(TColumnSource, csDBGrid, csDataSet, csDataEngine)
enum TDVLLayout : std::uint8_t { elColumnar, elReversedColumnar, elTabularForm };
DVL_ENUM_INFO(TDVLLayout, elColumnar, elReversedColumnar, elTabularForm)
enum TActionAfterExport : std::uint8_t { aeNone, aeOpenView, aeEMail };
DVL_ENUM_INFO(TActionAfterExport, aeNone, aeOpenView, aeEMail)
enum TDVLStyle : std::uint8_t {
  esNormal, esPriceList, esMSMoney, esBrick, esDesert, esEggplant, esLilac, esMaple, esMarine,
  esRose, esSpruce, esWheat
};
DVL_ENUM_INFO(TDVLStyle, esNormal, esPriceList, esMSMoney, esBrick, esDesert, esEggplant, esLilac,
              esMaple, esMarine, esRose, esSpruce, esWheat)
enum TDVLDateOrder : std::uint8_t { doMDY, doDMY, doYMD, doYDM, doDYM, doMYD };
DVL_ENUM_INFO(TDVLDateOrder, doMDY, doDMY, doYMD, doYDM, doDYM, doMYD)
enum TDVLResult : std::uint8_t { erInProgress, erCompleted, erCanceled, erFailed };
DVL_ENUM_INFO(TDVLResult, erInProgress, erCompleted, erCanceled, erFailed)
enum TDVLSection : std::uint8_t { esHeader, esBand, esTitle, esData, esFooter, esDetail };
DVL_ENUM_INFO(TDVLSection, esHeader, esBand, esTitle, esData, esFooter, esDetail)

enum TDVOption : std::uint8_t {
  soFieldMask,                // values formatted for display (column Format, display text, Boolean texts)
  soShowMessage,              // message boxes at the end of a run and on errors
  soBlankRowAfterCaptions,    // an empty row follows the title row
  soMergeData,                // append to an existing output file where the writer can
  soWaitCursor,               // hourglass during the run
  soDisableControls,          // the source's controls are disabled during the run
  soUseFieldNameAsCaption,    // titles show FieldName instead of Title.Caption
  soColLines,                 // vertical grid lines
  soRowLines,                 // horizontal grid lines
  soColorsFonts,              // colours and fonts of cells
  soExportBlankValues,        // cells with empty text are emitted too
  soExportBands,              // a band row above the master titles
  soExportInvisibleFields,    // columns with Visible False are exported too
  soAutoCloseStatistic,       // the progress window closes by itself at the end
  soReprintTitleForEveryRow,  // master titles again after the detail rows of each record
  soEscapeFormulas,           // text cells that a spreadsheet would take for a formula get a leading '
};
DVL_ENUM_INFO(TDVOption, soFieldMask, soShowMessage, soBlankRowAfterCaptions, soMergeData, soWaitCursor,
              soDisableControls, soUseFieldNameAsCaption, soColLines, soRowLines, soColorsFonts,
              soExportBlankValues, soExportBands, soExportInvisibleFields, soAutoCloseStatistic,
              soReprintTitleForEveryRow, soEscapeFormulas)
using TDVOptions = TSet<TDVOption>;
// soShowMessage, soWaitCursor, soDisableControls, soColLines, soRowLines, soAutoCloseStatistic.
inline constexpr std::uint16_t DefaultDVOptionsBits = 8626;
inline constexpr TDVOptions DefaultDVOptions = TDVOptions::FromBits(DefaultDVOptionsBits);

// Odd and even row colours of each style.
struct TDVLStyleColors {
  TColor OddColor;
  TColor EvenColor;
};
extern const TDVLStyleColors arrStyleColor[esWheat + 1];

// The generator text, the default of KeyGenerator.
extern std::string GeneratorVer;

// The text type of event arguments.
using TDVLString = std::string;

// ----------------------------------------------------------------------------- exceptions

// A required source property is missing.
DVL_DECLARE_EXCEPTION(EDVLInvalidPropertyException, Exception);
// A file name rejected by the wizard ("File name %s is not valid.").
DVL_DECLARE_EXCEPTION(EDVLInvalidFileNameException, Exception);
// A value could not be written exactly and the run was asked to be strict (StrictValues).
DVL_DECLARE_EXCEPTION(EDVLChangedValueException, Exception);
// A row beyond the last one the output format can address.
DVL_DECLARE_EXCEPTION(EDVLMaxRowCountException, Exception);
// EDVLNotSupportedClassException (a refused DBGrid) comes from engine/Dvlengine.h.

// ----------------------------------------------------------------------------- settings objects

// The colour style of data rows: setting Style to a different value takes both colours from
// arrStyleColor; setting it to the current value keeps hand-set colours.
class TDravolinStyle : public TPersistent {
  DVL_PUBLISHED_CLASS(TDravolinStyle, TPersistent)

 public:
  TDravolinStyle() = default;
  TDravolinStyle(const TDravolinStyle&) = delete;
  TDravolinStyle& operator=(const TDravolinStyle&) = delete;

  TDVLStyle Style() const { return FStyle; }
  void SetStyle(TDVLStyle value);
  TColor OddColor() const { return FOddColor; }
  void SetOddColor(TColor value) { FOddColor = value; }
  TColor EvenColor() const { return FEvenColor; }
  void SetEvenColor(TColor value) { FEvenColor = value; }

  void Assign(const TPersistent& source) override;

 private:
  TDVLStyle FStyle = esNormal;
  TColor FOddColor = 0;
  TColor FEvenColor = 0;
};

// The statistic of a run; the export pipeline writes its position fields per cell.
// The ways a value can reach a file other than exactly as the source held it. Each one is
// counted in the run's change report, never done in silence.
enum TDVLChangeKind : std::uint8_t {
  chRepairedUTF8,       // text from the source that was not valid UTF-8: each broken sequence became U+FFFD
  chNotInCharacterSet,  // a character the output's character set cannot hold was replaced
  chControlCharacter,   // a control character the format cannot hold was replaced
  chCutToLimit,         // a text or number was cut to a limit of the format
  chWrittenAsText       // a value that does not convert to its column's type was written as its text
};
DVL_ENUM_INFO(TDVLChangeKind, chRepairedUTF8, chNotInCharacterSet, chControlCharacter, chCutToLimit, chWrittenAsText)
inline constexpr int DVLChangeKindCount = chWrittenAsText + 1;

// One value of the change report: where it was written and what happened to it.
struct TDVLChange {
  TDVLChangeKind Kind = chRepairedUTF8;
  int Row = 0;        // output row (Statistic.CurrentRow)
  int Col = 0;        // output column (Statistic.CurrentCol)
  int DataLevel = 0;  // 0 at master level
  std::string Detail; // what was changed, when the writer can say (the cut text, the character)
};

class TDVLStatistic : public TPersistent {
  DVL_PUBLISHED_CLASS(TDVLStatistic, TPersistent)

 public:
  TDVLStatistic() = default;
  TDVLStatistic(const TDVLStatistic&) = delete;
  TDVLStatistic& operator=(const TDVLStatistic&) = delete;

  int TotalCount = 0;    // planned rows of the file; ExportedRecordCount
  int TotalErrors = 0;   // errors counted by database targets
  int RecordsWritten = 0;  // master records the run has written so far (what a cancelled run shows)
  int UpdateStep = 1;    // the progress window is refreshed every UpdateStep records
  TDVLResult Result = erInProgress;
  int CurrentRow = 0;    // output row of the cell being written
  int CurrentCol = 0;    // output column of the cell being written
  TDVLSection CurrentSection = esHeader;
  int CurrentDataLevel = 0;    // 0 at master level, n inside detail depth n
  int CurrentRowHeight = 20;   // height of the current row (OnGetRowHeight)
  TDVLDataLevel* CurrentDetailLevel = nullptr;  // nullptr at master level

  // The change report of the last run: values written otherwise than the source held
  // them, counted by kind, with the first few cases in detail.
  static constexpr int MaxReportedChanges = 10;
  std::array<int, DVLChangeKindCount> Changes{};
  std::vector<TDVLChange> FirstChanges;
  // Set from StrictValues for a run: the first change fails the run.
  bool FailOnChange = false;
  // Counts a change of the cell being written (CurrentRow, CurrentCol, CurrentDataLevel);
  // raises EDVLChangedValueException naming it when FailOnChange is set.
  void ReportChange(TDVLChangeKind Kind, std::string_view Detail = {});
  int TotalChanges() const;
  void ClearChanges();
  // One line for people: "3 values were changed: 2 with invalid UTF-8 repaired, 1 written
  // as text (not of the column's type) (first at row 4, column 2)"; empty when nothing changed.
  std::string ChangeSummary() const;

  // Copies TotalCount, TotalErrors, RecordsWritten, UpdateStep, Result and the change report.
  void Assign(const TPersistent& source) override;
};

// What a change kind means, as the change summary names it ("with invalid UTF-8 repaired").
std::string ChangeKindText(TDVLChangeKind Kind);

// E-mail settings of the action aeEMail; the first three hold addresses separated by ";".
class TDVLSendTo : public TPersistent {
  DVL_PUBLISHED_CLASS(TDVLSendTo, TPersistent)

 public:
  TDVLSendTo() = default;
  TDVLSendTo(const TDVLSendTo&) = delete;
  TDVLSendTo& operator=(const TDVLSendTo&) = delete;

  std::string EMailRecipient;
  std::string EMailCC;
  std::string EMailBCC;
  std::string EMailSubject;
  std::string EMailBody;
  bool EMailOpenBeforeSend = true;  // the mail client shows the message before sending

  void Assign(const TPersistent& source) override;
};

// The formatting settings of one component. A separator '\0' means "no separator".
class TDVLDataFormats : public TPersistent {
  DVL_PUBLISHED_CLASS(TDVLDataFormats, TPersistent)

 public:
  TDVLDataFormats() = default;
  TDVLDataFormats(const TDVLDataFormats&) = delete;
  TDVLDataFormats& operator=(const TDVLDataFormats&) = delete;

  TDVLDateOrder DateOrder = doMDY;
  char DateSeparator = '\0';
  char TimeSeparator = '\0';
  bool FourDigitYear = false;
  bool LeadingZerosInDate = false;
  char ThousandSeparator = '\0';
  char DecimalSeparator = '\0';
  std::string CurrencyString;
  std::string CustomDateTimeFormat;
  std::string BooleanTrue;
  std::string BooleanFalse;
  bool UseRegionalSettings = false;  // load the regional settings at the start of each run

  // Separators, currency string, date order, four-digit years and leading zeros from the
  // current thread's FormatSettings(); CustomDateTimeFormat becomes empty.
  void LoadRegionalSettings();
  // The character as a one-character text, empty for '\0'.
  static std::string GetDTSeparator(char value);
  // FormatDateTime patterns: the custom format upper-cased when set, else built from the
  // order, separators and flags ("DD.MM.YYYY", "M/D/Y", "HH:NN:SS").
  std::string GetDateFormat() const;
  std::string GetTimeFormat() const;
  std::string GetDateTimeFormat() const;
  // The patterns are those of ISO 8601: year-month-day with "-", four-digit years, two-digit
  // months and days, ":" between hours, minutes and seconds, no custom format. Formats with
  // a combined form of their own write "T" between date and time then.
  bool IsISO8601() const;

  void Assign(const TPersistent& source) override;  // all twelve fields
};

// ----------------------------------------------------------------------------- events

using TDVLBeforeRecordEvent = std::function<void(TObject* Sender, bool& Accept)>;
using TDVLAfterRecordEvent = std::function<void(TObject* Sender, bool& Abort)>;
using TGetRowHeightEvent = std::function<void(TObject* Sender, int ARow, int& ARowHeight)>;
using TGetCellParamsEvent =
    std::function<void(TObject* Sender, TField* Field, TDVLString& Text, TFont* AFont,
                       TAlignment& Alignment, TColor& Background, TCellType& CellType)>;
using TDVLGetLanguageStringEvent = std::function<void(TObject* Sender, int id, TDVLString& Text)>;
using TDVLGetNextSelected = std::function<void(TObject* Sender, int Index, TBookmark& Selected)>;
using TDVLGetSelectedCount = std::function<void(TObject* Sender, int& Count)>;
using TDVLSpecificationEvent = std::function<void(TObject* Sender, TDVLString& AFileName)>;
using TDVLGetFileName = std::function<void(TObject* Sender, int CurFileNumber, TDVLString& AFileName)>;
using TDVLProgress = std::function<void(TObject* Sender, int CurValue, int MaxValue, bool& Abort)>;
using TDVLGetParsedExpression = std::function<void(TObject* Sender, TDVLGrouping* AGrouping, Variant& Value)>;

// ----------------------------------------------------------------------------- base classes

class TDVLCustomBaseComponent : public TComponent {
  DVL_PUBLISHED_CLASS(TDVLCustomBaseComponent, TComponent)

 public:
  explicit TDVLCustomBaseComponent(TComponent* AOwner = nullptr);
  ~TDVLCustomBaseComponent() override;
  TDVLCustomBaseComponent(const TDVLCustomBaseComponent&) = delete;
  TDVLCustomBaseComponent& operator=(const TDVLCustomBaseComponent&) = delete;


  // --- virtual operations, in slot order
  // Stores the table type.
  virtual void SetTableType(TTableTypeExport value);
  // The version of the specification-file mapping; 0 here.
  virtual int MappingVersion();
  // The format's work; nothing here.
  virtual void Prepare();
  // The text of a field value; writers override it for their own date or number rules.
  // With soFieldMask: the column's Format applied to the value (empty for Null), the
  // DataFormats' Boolean texts, else the field's DisplayText; without it the raw AsString.
  // With BlankIfZero a zero number, a zero date or any Null gives empty text.
  // A float that no display format shapes is written as its shortest exact text
  // (FloatToStrShortest) by the formats that answer WritesExactNumbers.
  virtual std::string GetFieldStr(TField* Field, TDVLColumn* Column);
  // Data formats (text, JSON, XML, SQL, LDIF, ...) answer true: their numbers are read by
  // programs and keep every digit. Document formats keep the 15 significant digits that
  // spreadsheet applications show.
  virtual bool WritesExactNumbers() const { return false; }
  // Formats that spreadsheet applications open as text, where a cell beginning with "=",
  // "+", "-", "@", Tab or CR is taken for a formula, answer true: with soEscapeFormulas the
  // cell pipeline prefixes such text cells (StartsLikeFormula) with an apostrophe.
  virtual bool EscapesFormulas() const { return false; }
  // The default extension of the component's format; ".EXP" here.
  virtual std::string Extension();

  // --- settings
  TDVOptions Options() const { return FOptions; }
  void SetOptions(TDVOptions value) { FOptions = value; }
  const std::string& TitleStatus() const { return FTitleStatus; }
  void SetTitleStatus(const std::string& value) { FTitleStatus = value; }
  TCharacterSet CharacterSet() const { return FCharacterSet; }
  void SetCharacterSet(TCharacterSet value) { FCharacterSet = value; }
  // csUTF8 output starts with the byte-order mark EF BB BF (UTF-16 output always has its
  // mark FF FE; the other character sets have none). Formats whose rules forbid a mark
  // (JSON) never write one.
  bool AddUTF8BOM() const { return FAddUTF8BOM; }
  void SetAddUTF8BOM(bool value) { FAddUTF8BOM = value; }
  int RowsPerFile() const { return FRowsPerFile; }
  void SetRowsPerFile(int value) { FRowsPerFile = value; }
  bool RightToLeft() const { return FRightToLeft; }
  void SetRightToLeft(bool value) { FRightToLeft = value; }
  bool SelectedRecord() const { return FSelectedRecord; }
  void SetSelectedRecord(bool value) { FSelectedRecord = value; }
  bool AddTitle() const { return FAddTitle; }
  void SetAddTitle(bool value) { FAddTitle = value; }
  const std::string& KeyGenerator() const { return FKeyGenerator; }
  void SetKeyGenerator(const std::string& value) { FKeyGenerator = value; }
  bool AnimatedStatus() const { return FAnimatedStatus; }
  void SetAnimatedStatus(bool value) { FAnimatedStatus = value; }
  bool BlankIfZero() const { return FBlankIfZero; }
  void SetBlankIfZero(bool value) { FBlankIfZero = value; }
  TStrings& Header() { return FHeader; }
  const TStrings& Header() const { return FHeader; }
  void SetHeader(const TStrings& value) { FHeader.Assign(value); }
  TStrings& Footer() { return FFooter; }
  const TStrings& Footer() const { return FFooter; }
  void SetFooter(const TStrings& value) { FFooter.Assign(value); }
  TDravolinStyle& ExportStyle() { return FExportStyle; }
  const TDravolinStyle& ExportStyle() const { return FExportStyle; }
  void SetExportStyle(const TDravolinStyle& value) { FExportStyle.Assign(value); }
  TDVLDataFormats& DataFormats() { return FDataFormats; }
  const TDVLDataFormats& DataFormats() const { return FDataFormats; }
  void SetDataFormats(const TDVLDataFormats& value) { FDataFormats.Assign(value); }
  TDVLSendTo& SendTo() { return FSendTo; }
  const TDVLSendTo& SendTo() const { return FSendTo; }
  void SetSendTo(const TDVLSendTo& value) { FSendTo.Assign(value); }
  bool ExportIfEmpty() const { return FExportIfEmpty; }
  void SetExportIfEmpty(bool value) { FExportIfEmpty = value; }
  TDVLPageSetup& PageSetup() { return FPageSetup; }
  const TDVLPageSetup& PageSetup() const { return FPageSetup; }
  void SetPageSetup(const TDVLPageSetup& value) { FPageSetup.Assign(value); }
  const std::string& Separator() const { return FSeparator; }
  void SetSeparator(const std::string& value) { FSeparator = value; }
  const std::string& TextQualifier() const { return FTextQualifier; }
  void SetTextQualifier(const std::string& value) { FTextQualifier = value; }
  const std::string& RecordSeparator() const { return FRecordSeparator; }
  void SetRecordSeparator(const std::string& value) { FRecordSeparator = value; }
  bool Fixed() const { return FFixed; }
  void SetFixed(bool value) { FFixed = value; }
  bool AutoFitColumns() const { return FAutoFitColumns; }
  void SetAutoFitColumns(bool value) { FAutoFitColumns = value; }
  const std::string& TableName() const { return FTableName; }
  void SetTableName(const std::string& value) { FTableName = value; }
  TTableTypeExport TableType() const { return FTableType; }
  TDVLStatistic& Statistic() { return FStatistic; }
  const TDVLStatistic& Statistic() const { return FStatistic; }
  void SetStatistic(const TDVLStatistic& value) { FStatistic.Assign(value); }

  int ExportedRecordCount() const { return FStatistic.TotalCount; }
  TDVLResult ExportResult() const { return FStatistic.Result; }

  // --- events
  TDVLBeforeRecordEvent OnBeforeRecord;
  TDVLAfterRecordEvent OnAfterRecord;
  TGetRowHeightEvent OnGetRowHeight;
  TGetCellParamsEvent OnGetCellParams;
  TDVLGetLanguageStringEvent OnGetLanguageString;
  TNotifyEvent OnBeforeExecute;
  TNotifyEvent OnAfterExecute;
  TDVLGetFileName OnGetFileName;
  TDVLProgress OnProgress;

  // --- operations
  // The text of a numbered language string, after OnGetLanguageString had its say.
  std::string GetLanguageString(int id);
  // The default extension of a table type by its ordinal; empty where the format has none
  // and for values out of range.
  static std::string GetDefExt(int intIndex);
  // The cell type of a field's value (ctString without a field).
  static TCellType GetFieldType(TField* Field, bool BlankIfZero);
  // A system variable by name (ROWNO, COLNO, COUNT, ERRCOUNT, GENERATOR; any case); Null for
  // any other name.
  Variant GetSysValue(std::string_view Name) const;
  // The number of rows before the first data row, plus one.
  int GetTitleRowCount() const;
  // Gives AColor the style's colour of row ARow (odd / even); esNormal leaves it unchanged.
  void AssignStyle(int ARow, TColor& AColor) const;
  // Hands AFileName (attached unless Body is given) to the desktop mail client, addressed
  // from SendTo; returns the client's result, 0 on success (core/Dvlmail.cpp). A recipient
  // that is not an address, or a subject of more than one line, raises EMailError naming
  // it, and nothing is handed over (see MailtoUri).
  int SendMail(const std::string& AFileName, const std::string& Body);

  // Copies the settings of another export component (see the implementation for the list);
  // any other source goes to the default assignment.
  void Assign(const TPersistent& source) override;

 protected:
  TDVOptions FOptions = DefaultDVOptions;
  std::string FTitleStatus;
  TCharacterSet FCharacterSet = csUnicode;
  bool FAddUTF8BOM = true;
  int FRowsPerFile = 0;
  bool FRightToLeft = false;
  bool FSelectedRecord = false;
  bool FAddTitle = false;
  std::string FKeyGenerator;
  bool FAnimatedStatus = true;
  bool FBlankIfZero = false;
  TStringList FHeader;
  TStringList FFooter;
  TDravolinStyle FExportStyle;
  TDVLDataFormats FDataFormats;
  TDVLSendTo FSendTo;
  bool FExportIfEmpty = true;
  TDVLPageSetup FPageSetup;
  std::string FSeparator = "\t";
  std::string FTextQualifier;
  std::string FRecordSeparator = "\r\n";
  bool FFixed = false;
  bool FAutoFitColumns = false;
  std::string FTableName;
  TTableTypeExport FTableType = teParadox;
  TDVLStatistic FStatistic;
};

class TDravolinBaseComponent : public TDVLCustomBaseComponent, public IDVLDefaultFontSource {
  DVL_PUBLISHED_CLASS(TDravolinBaseComponent, TDVLCustomBaseComponent)

 public:
  explicit TDravolinBaseComponent(TComponent* AOwner = nullptr);
  ~TDravolinBaseComponent() override;


  // Changes the extension of a non-empty FileName to the type's (not for teADO), then stores it.
  void SetTableType(TTableTypeExport value) override;

  // --- virtual operations, in slot order (after those of TDVLCustomBaseComponent)
  virtual void CreateSourceDataEngine();
  virtual void DestroySourceDataEngine();
  virtual void InternalBeforeProcess();
  virtual void InternalAfterProcess();
  virtual void AfterExport();
  // ReadOwner False: copies DefaultFont into AFont. ReadOwner True: the owner's font when the
  // owner is a control, else "Arial" size 8.
  virtual void ApplyDefaultFont(TFont& AFont, bool ReadOwner) override;
  virtual void LoadSpecificationFromStrings(TStrings& lstSpec);
  virtual void LoadSpecificationFromStream(TStream& Stream);
  virtual void SaveSpecificationToStream(TStream& Stream, const std::string& SpecName);
  virtual void SaveSpecificationToStringList(TStrings& List, const std::string& SpecName);

  // --- the run (core/Exportds_run.cpp)
  void Execute();
  void BuildDefaultColumns();
  bool CreateProgressDlg(const std::string& Caption, const std::string& Status,
                         const std::string& CancelCaption, int MinValue, int MaxValue, int Position);
  bool UpdateProgressDlg(const std::string& Status, int Value);
  bool DestroyProgressDlg();
  bool ProgressCanceled() const;
  void SetProgressCanceled(bool value);
  // Creates the folder of FileName with its missing parents; true when it exists afterwards.
  static bool CreateDirIfNotExists(const std::string& FileName);

  // --- specification files (core/Dvlsave.cpp)
  // Loads a ".dvl" file; an empty name asks with an open dialog; a missing file is ignored.
  void LoadSpecification(const std::string& strFileName);
  // Saves the set-up under SpecName into FileName, after the save dialog with ShowDialog.
  void SaveSpecification(const std::string& SpecName, const std::string& FileName, bool ShowDialog);

  // --- settings
  TActionAfterExport ActionAfterExport() const { return FActionAfterExport; }
  void SetActionAfterExport(TActionAfterExport value) { FActionAfterExport = value; }
  TControl* DBGrid() const { return FDBGrid.Get(); }
  // Refuses a control that is not a supported grid (EDVLNotSupportedClassException with the
  // language text 1) and keeps the old value; nullptr is always accepted.
  void SetDBGrid(TControl* value);
  TDataSet* DataSet() const { return FDataSet.Get(); }
  void SetDataSet(TDataSet* value);
  TDVLCustomDataEngine* DataEngine() const { return FDataEngine.Get(); }
  void SetDataEngine(TDVLCustomDataEngine* value);
  TColumnSource ColumnSource() const { return FColumnSource; }
  void SetColumnSource(TColumnSource value) { FColumnSource = value; }
  TDVLDataLevels& DetailSources() { return *FDetailSources; }
  const TDVLDataLevels& DetailSources() const { return *FDetailSources; }
  void SetDetailSources(const TDVLDataLevels& value);
  TFont& DefaultFont() { return FDefaultFont; }
  const TFont& DefaultFont() const { return FDefaultFont; }
  void SetDefaultFont(const TFont& value) { FDefaultFont.Assign(value); }
  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& value) { FFileName = value; }
  const std::string& SpecificationDir() const { return FSpecificationDir; }
  // Stores the trimmed value with a trailing '/' when it is not empty.
  void SetSpecificationDir(const std::string& value);
  TDVLColumns& Columns() { return FColumns; }
  const TDVLColumns& Columns() const { return FColumns; }
  void SetColumns(const TDVLColumns& value) { FColumns.Assign(value); }
  TDVLGroupings& Groupings() { return FGroupings; }
  const TDVLGroupings& Groupings() const { return FGroupings; }
  void SetGroupings(const TDVLGroupings& value) { FGroupings.Assign(value); }
  TDVLColumnBands& Bands() { return FBands; }
  const TDVLColumnBands& Bands() const { return FBands; }
  void SetBands(const TDVLColumnBands& value) { FBands.Assign(value); }
  TDVLLayout Layout() const { return FLayout; }
  void SetLayout(TDVLLayout value) { FLayout = value; }
  int LastExportColumnIndex() const { return FLastExportColumnIndex; }
  // A failed or cancelled run keeps what it wrote as NAME.partial instead of removing it
  // (the old file under NAME stays as it was either way).
  bool KeepPartialOutput() const { return FKeepPartialOutput; }
  void SetKeepPartialOutput(bool value) { FKeepPartialOutput = value; }
  // The first value that cannot be written exactly (see TDVLStatistic's change report) fails
  // the run, which then leaves the old file as it was.
  bool StrictValues() const { return FStrictValues; }
  void SetStrictValues(bool value) { FStrictValues = value; }
  // FileName is written exactly as given: a name without an extension gets none (by
  // default a run gives it the format's default extension).
  bool KeepFileName() const { return FKeepFileName; }
  void SetKeepFileName(bool value) { FKeepFileName = value; }
  bool IsWWDBGrid() const { return FIsWWDBGrid; }
  bool IsTMSDBGrid() const { return FIsTMSDBGrid; }

  // --- events
  TDVLGetNextSelected OnGetNextSelected;
  TDVLGetSelectedCount OnGetSelectedCount;
  TDVLSpecificationEvent OnBeforeLoadSpecification;
  TDVLSpecificationEvent OnAfterLoadSpecification;
  TDVLSpecificationEvent OnBeforeSaveSpecification;
  TDVLSpecificationEvent OnAfterSaveSpecification;
  TDVLGetParsedExpression OnExpression;

  // --- operations
  // During a run the dataset of the master engine when it is a dataset engine; otherwise
  // DataSet with csDataSet, else the dataset behind DBGrid.
  TDataSet* GetDS() const;
  bool DetailExists() const;
  // Some exported column holds memo text.
  bool IsMemoColumnExist() const;
  int GetSelectedCount();
  void GetNextSelected(int Index, TBookmark& Selected);

  void Assign(const TPersistent& source) override;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

  // The files of a run (the target, its parts and side files): written under temporary
  // names and given their own when the run completed (see TOutputFiles). A writer makes
  // every file it writes through these two.
  std::unique_ptr<TFileStream> CreateOutputFile(const std::string& AFileName);
  // The existing file AFileName, to append to; cut back to its old length if the run fails.
  std::unique_ptr<TFileStream> AppendOutputFile(const std::string& AFileName);

  TActionAfterExport FActionAfterExport = aeNone;
  TComponentRef<TControl> FDBGrid;
  TComponentRef<TDataSet> FDataSet;
  TComponentRef<TDVLCustomDataEngine> FDataEngine;
  TColumnSource FColumnSource = csDBGrid;
  std::unique_ptr<TDVLDataLevels> FDetailSources;
  TFont FDefaultFont;
  std::string FFileName;
  std::string FSpecificationDir;
  TDVLColumns FColumns;
  TDVLGroupings FGroupings;
  TDVLColumnBands FBands;
  TDVLLayout FLayout = elColumnar;
  int FLastExportColumnIndex = 0;
  bool FKeepPartialOutput = false;
  bool FStrictValues = false;
  bool FKeepFileName = false;

  // Run state (core/Exportds_run.cpp).
  TOutputFiles FOutputFiles;
  int FRecordCount = 0;
  bool FIsCustomColumns = false;
  bool FIsAborted = false;
  char FSavedDecimalSeparator = '\0';
  char FSavedDateSeparator = '\0';
  char FSavedTimeSeparator = '\0';
  char FSavedThousandSeparator = '\0';
  std::string FSavedCurrencyString;
  bool FRegionalSaved = false;     // the five values above hold the settings to restore
  bool FControlsDisabled = false;  // the run disabled the source's controls
  bool boolAborted = false;                        // cancel flag without a progress window
  std::unique_ptr<TProgressWindow> frmDVLProcess;  // the progress window while it exists
  bool FIsWWDBGrid = false;
  bool FIsTMSDBGrid = false;
  TDVLCustomDataEngine* SourceDataEngine = nullptr;  // the master engine during a run
};

}  // namespace dvl
