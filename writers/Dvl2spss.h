// The SPSS system file writer (".sav"): a file header, the dictionary of variables (one per
// exported column) and the cases, plain or in the format's bytecode compression (Compressed).
// The byte-level records are in writers/SpssEncoder.
//
// Variables. Text, memo, BLOB and picture columns are string variables, every other column a
// numeric one. A string variable is exactly as wide as the longest value of its column in
// bytes (at least 1, at most the format's 32767; a longer value is cut at a character
// boundary and counted): values longer than 255 bytes are written as very long strings.
// Numeric variables hold doubles: integers, floats, currency and Booleans (0 and 1) as
// themselves, dates, date-times and times as seconds (since 14 October 1582, times since
// midnight) to the millisecond, displayed as F, DATE11, DATETIME20 (DATETIME23.3 when
// milliseconds occur) and TIME8 (TIME12.3). NULL is the system-missing value (so is a cell
// that BlankIfZero blanks); a string variable has no NULL: NULL and empty text are both
// blanks, as are a value's trailing blanks. BLOB and picture values are their base64 text.
// A value that a double cannot hold exactly (NaN, the infinities, the system-missing value
// itself, an integer or decimal with more digits than a double keeps) or a text that is not
// of its column's type (such as a SQLite column holding a value of another type) is written
// as its text, and its variable becomes a string variable holding the text of all its
// values: numbers as their shortest exact text, dates as "yyyy-mm-dd", date-times as
// "yyyy-mm-dd hh:nn:ss[.zzz]", times as "hh:nn:ss[.zzz]", Booleans as True and False. Each
// such value is counted in the change report as written as text. With soFieldMask every
// variable is a string holding the formatted text of its cells.
//
// Names. The short name (8 bytes) is the column's field name with ASCII letters upper-cased
// and digits and "_" kept, every other character "_", a "V" before a first character that is
// no letter, made unique with a counter ("CODE", "CODE1") that also steers clear of the words
// SPSS reserves (ALL, AND, BY, EQ, GE, GT, LE, LT, NE, NOT, OR, TO, WITH). The long name (64
// bytes, in the long-name record) is the whole field name made a valid name the same way
// but keeping its case and letters of any script the encoding holds ("Customer Since" ->
// "Customer_Since"); the variable label is the column's full caption (Title.Caption, or the
// field name with soUseFieldNameAsCaption), cut at 255 bytes (counted). Titles are not
// written as a case (TitleIsSupported is False): the captions are the labels.
//
// Encoding. The file's texts are UTF-8 with csUTF8 and csUnicode (a system file cannot hold
// UTF-16), the ANSI code page with csANSI_WINDOWS and the OEM code page with csASCII_MSDOS;
// the encoding record and the machine record name the one used. A character the code page
// cannot hold becomes "?" and is counted. EBCDIC, which no reader of system files takes, is
// refused. Header and footer lines go into the file's documents (80 bytes a line).
//
// Detail levels: a system file holds one table, so the variables are the master's columns
// followed by those of each detail level (in the order of the levels, nested ones after their
// parent); a record is a case of its own that fills the variables of its level, the others
// are missing (blank strings), and the cases of a record's details follow its case. The
// reversed and tabular layouts, which turn records into columns, are refused before the file
// is created.
//
// Streaming: the dictionary comes first in the file but depends on the values (the widths of
// the strings, which variables became strings), so the cases are held in a spool (in memory
// up to a few MiB, then in a temporary file) and written after the dictionary when the file
// ends: the cases written in the final layout are copied as they are, those written before a
// value widened a variable are laid out anew. Memory stays flat in the row count; the case count in the header is the number of
// cases written, also when a run was cancelled.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "writers/Dvl2cell.h"
#include "writers/SpssEncoder.h"

namespace dvl {

// A set-up that an SPSS system file cannot hold.
DVL_DECLARE_EXCEPTION(EDVLSPSSException, Exception);

class TDravolinToSPSS : public TDravolinToCellFile {
  DVL_PUBLISHED_CLASS(TDravolinToSPSS, TDravolinToCellFile)

 public:
  explicit TDravolinToSPSS(TComponent* AOwner = nullptr);
  ~TDravolinToSPSS() override;

  // The cases in bytecode compression (True) or plain.
  bool Compressed() const { return FCompressed; }
  void SetCompressed(bool value) { FCompressed = value; }

  std::string Extension() override;
  bool TitleIsSupported() override;
  bool WritesExactNumbers() const override { return true; }
  // Binary values as base64; numbers and dates, which are taken from their fields, give no
  // text unless a cell event may look at it.
  std::string GetFieldStr(TField* Field, TDVLColumn* Column) override;
  void CreateFileStream(const std::string& AFileName, int intCurFileNum) override;
  void WriteFileBegin() override;
  void WriteFileEnd() override;
  void WriteDataBegin() override;
  void WriteRowStart() override;
  void WriteRowEnd() override;
  void WriteData(TField* Field, TCellType& CellType, int ARow, int ACol, std::string& AString,
                 TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) override;

  void Assign(const TPersistent& source) override;

 private:
  struct TColumnPlan;
  class TSpool;

  void ConvertForCharacterSet(std::string& AString) const override;
  int FileCodePage() const;
  // Spools one cell of the current case into column Col.
  void SpoolCell(int Col, TField* Field, TCellType CellType, const std::string& Text, bool TextChanged);
  void SpoolText(TColumnPlan& Plan, std::string_view Utf8, int Col);
  void SpoolMissing(int Col);
  // The variables of a level's exported columns, planned after those of the levels before.
  void PlanColumns(TDVLColumns& Columns, TDVLCustomDataEngine* Engine, const TDVLDataLevel* Level);
  void PlanLevels(TDVLDataLevels& Levels);
  // Completes the open case with missing values and writes it.
  void EndOpenCase();
  // The units per variable of the cases now written (0 for a number).
  std::vector<int> CaseLayout() const;
  // Gives column Col's variable (a string from now on) Units units: the open case starts again
  // in the new layout, a generation of its own unless it is the first of the present one.
  void Widen(int Col, int Units);
  // Writes the dictionary and the spooled cases to the output.
  void WriteSystemFile();

  bool FCompressed = true;
  // The variables of a level's columns: the master's (Level nullptr), then each detail level's.
  struct TLevelColumns {
    const TDVLDataLevel* Level = nullptr;
    int First = 0;
    int Count = 0;
  };
  std::vector<TColumnPlan> FPlans;     // the exported columns of every level, in order
  std::vector<TLevelColumns> FLevels;
  TLevelColumns FCaseColumns;          // the level of the open case
  std::unique_ptr<TSpool> FSpool;
  std::vector<std::string> FDocuments; // header and footer lines (UTF-8)
  int FCases = 0;
  int FNextCol = 0;                    // the next column of the open case
  TSpssCaseEncoder::TMark FCaseMark;   // where the open case starts in the spool
  TCellType FTypeBefore = ctString;    // a watched cell's type before the cell event
  bool FInCase = false;
  bool FPlanned = false;               // the columns of this file are planned
  bool FBroken = false;                // a failure left a callback half done
  bool FBusy = false;                  // a callback is changing the cases (still so after a failure)

  // Runs a callback's work; a failure that leaves it half done is found by the next callback
  // (and the file end), which then marks the cases broken: such a file is not written.
  template <class TWork>
  void Guarded(TWork&& Work) {
    if (FBusy) FBroken = true;
    FBusy = true;
    Work();
    FBusy = false;
  }
  std::string FBytes;                  // conversion space; a watched cell's text before the event
};

}  // namespace dvl
