/*
 * Walks a data source record by record and turns it into rows of cells, whose format descendants
 * supply by overriding the callbacks. SaveToStream writes into a caller's stream, or into files
 * when Prepare starts it: CreateFileStream begins an output with header and titles, WriteOneRow
 * writes a record and its detail levels, and CloseFileStream adds the footer. The position is
 * shared through Statistic(), where CurrentRow moves on in WriteRowEnd, so each row needs its
 * start and end. fontUser, colorUser, al and ct carry the current cell's style, which events may
 * change. The buffered class gathers bytes and must flush them before the stream goes.
 */
#include "writers/Dvl2cell.h"

#include <algorithm>
#include <exception>

#include "core/Dvldatalevel.h"
#include "core/Dvlmime.h"
#include "core/Dvlutils.h"
#include "platform/Codepage.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Streams.h"

namespace dvl {

// Read when a TDravolinToCellBufferedFile is constructed, so a change reaches only the writers
// made after it.
int dvlDefaultBufferSize = 4096;

namespace {

// Rows written to a file stream between two hand-overs of its buffered bytes to the system.
constexpr int kRowsPerFlush = 1024;

constexpr TColor kWhite = 0x00FFFFFF;

}  // namespace

// ============================================================================ TDravolinToCellFile

TDravolinToCellFile::TDravolinToCellFile(TComponent* AOwner) : TDravolinBaseComponent(AOwner) {}

TDravolinToCellFile::~TDravolinToCellFile() = default;

// Decides whether a column takes an output position. Widths, bands, titles, records and
// ExportedColumnAt all count with this test; a different test in one of them would shift its cells
// against the others.
bool TDravolinToCellFile::IsExportedColumn(const TDVLColumn& Column) const {
  return Column.Visible() || Options().Contains(soExportInvisibleFields);
}

// A null Level stands for the master records. A level set to ParentLayout takes the component's
// Layout however deep it is nested, not that of the level around it.
TDVLLayout TDravolinToCellFile::LevelLayout(const TDVLDataLevel* Level) const {
  if (Level == nullptr || Level->ParentLayout()) return Layout();
  return Level->Layout();
}

bool TDravolinToCellFile::TitlesWanted(const TDVLDataLevel* Level) const {
  if (Level == nullptr) return AddTitle();
  return Level->Options().Contains(dloAddTitle);
}

std::string TDravolinToCellFile::TitleCaption(const TDVLColumn& Column) const {
  return Options().Contains(soUseFieldNameAsCaption) ? Column.FieldName() : Column.Title().Caption();
}

// The number goes in front of the extension with at least three digits: "data.csv" and 7 give
// "data007.csv", 1234 gives "data1234.csv".
std::string TDravolinToCellFile::SplitFileName(const std::string& AFileName, int N) {
  std::string number = IntToStr(N);
  if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
  const std::string ext = ExtractFileExt(AFileName);
  return AFileName.substr(0, AFileName.size() - ext.size()) + number + ext;
}

// Exports into files of its own: the null stream tells SaveToStream so, and IsMyFileStream lets
// InternalFileCreate open them. The flag is cleared on failure too; left set, it would make a
// later run into a caller's stream open a file and write there instead.
void TDravolinToCellFile::Prepare() {
  IsMyFileStream = true;
  try {
    SaveToStream(nullptr);
  } catch (...) {
    IsMyFileStream = false;
    throw;
  }
  IsMyFileStream = false;
}

// ---------------------------------------------------------------------------- engines of a run

void TDravolinToCellFile::CreateSourceDataEngine() {
  // The master's engine is made before those of the levels; DestroySourceDataEngine goes the other
  // way round.
  TDravolinBaseComponent::CreateSourceDataEngine();
  DetailSources().CreateSourceDataEngines(RightToLeft());
}

void TDravolinToCellFile::DestroySourceDataEngine() {
  // The master engine is released even when a level fails to release its own.
  try {
    DetailSources().DestroySourceDataEngines();
  } catch (...) {
    TDravolinBaseComponent::DestroySourceDataEngine();
    throw;
  }
  TDravolinBaseComponent::DestroySourceDataEngine();
}

// ---------------------------------------------------------------------------- the run

void TDravolinToCellFile::SaveToStream(TStream* Stream) {
  // Only a run into a caller's stream is framed here by InternalBeforeProcess and
  // InternalAfterProcess; for a null Stream neither is called, whether the run succeeds or fails.
  if (Stream != nullptr) InternalBeforeProcess();
  try {
    TDVLCustomDataEngine* engine = SourceDataEngine;
    if (engine == nullptr)
      throw EDVLInvalidPropertyException(Format(GetLanguageString(0), {"DataEngine"}));
    OutputStream = Stream;
    // One scratch font serves the whole run. WriteFooter still passes it on, so it is freed only
    // after CloseFileStream.
    fontUser = std::make_unique<TFont>();
    try {
      engine->SavePosition();
      engine->First();
      FFileRecordCount = engine->RecordCount();
      if (FFileRecordCount != 0 || ExportIfEmpty()) {
        // Counts the rows between the header and the first record: titles with a blank row and
        // bands give 3. The dimensions and the style numbers build on it, and the tabular layout
        // uses it as the column of its values.
        AdditionalHeaderCount = 0;
        if (AddTitle() && TitleIsSupported()) {
          AdditionalHeaderCount = 1;
          if (Options().Contains(soBlankRowAfterCaptions)) ++AdditionalHeaderCount;
          if (Options().Contains(soExportBands) && Bands().Count() > 0) ++AdditionalHeaderCount;
        }
        Statistic().TotalCount =
            Header().Count() + AdditionalHeaderCount + FFileRecordCount + Footer().Count();
        CreateFileStream(FileName(), 0);

        Statistic().CurrentSection = esData;
        // Row number for the cells of the tabular layout. WriteOneRow advances it there for each
        // value, which is why the loop adds one per record only in the other layouts.
        int row = Statistic().CurrentRow;
        int recordNo = 0;
        int fileNumber = 0;
        const bool tabular = Layout() == elTabularForm;
        while (!ProgressCanceled() && !engine->Eof()) {
          if (AnimatedStatus()) UpdateProgressDlg(TitleStatus(), recordNo);
          bool accept = true;
          if (OnBeforeRecord) OnBeforeRecord(this, accept);
          if (accept) {
            if (OnProgress) {
              bool abort = false;
              OnProgress(this, recordNo, engine->RecordCount(), abort);
              // Leaves the loop before the current record is written, so OnAfterRecord is not
              // raised for it.
              if (abort) {
                SetProgressCanceled(true);
                break;
              }
            }
            // recordNo counts accepted records only. With 100 rows per file the first 100 go into
            // file 0, and the next one finds recordNo at 100 and opens file 1. A caller's stream
            // is not split, because CloseFileStream would let go of it with no file to take its
            // place.
            if (RowsPerFile() > 0 && recordNo > 0 && recordNo % RowsPerFile() == 0) {
              ++fileNumber;
              if (Stream == nullptr) CreateFileStream(FileName(), fileNumber);
            }
            ++recordNo;
            WriteOneRow(engine, Columns(), Groupings(), &DetailSources(), nullptr, recordNo, row);
            Statistic().RecordsWritten = recordNo;
            Statistic().CurrentSection = esData;
          }
          // Raised also for a record that OnBeforeRecord turned down. An abort takes effect at the
          // loop's next test, after Next.
          bool abort = false;
          if (OnAfterRecord) OnAfterRecord(this, abort);
          if (abort) SetProgressCanceled(true);
          engine->Next();
          if (!tabular) ++row;
        }
      }
      engine->RestorePosition();
    } catch (...) {
      // The file is still finished; a second failure while closing must not hide the first.
      try {
        CloseFileStream();
      } catch (const std::exception&) {
      }
      fontUser.reset();
      throw;
    }
    CloseFileStream();
    fontUser.reset();
  } catch (...) {
    if (Stream != nullptr) {
      // A run into a caller's stream that failed must not end as completed.
      Statistic().Result = erFailed;
      try {
        InternalAfterProcess();
      } catch (const std::exception&) {
      }
    }
    throw;
  }
  if (Stream != nullptr) InternalAfterProcess();
}

// Begins one output, number 0 being the first. The order matters: the previous file is finished
// before OutputStream changes, OnGetFileName may replace the name before it is used, and
// WriteFileBegin sets CurrentRow to 0 before the header and title rows are counted from it.
void TDravolinToCellFile::CreateFileStream(const std::string& AFileName, int intCurFileNum) {
  if (intCurFileNum > 0) CloseFileStream();
  std::string name = intCurFileNum <= 0 ? AFileName : SplitFileName(AFileName, intCurFileNum);
  if (OnGetFileName) OnGetFileName(this, intCurFileNum, name);
  InternalFileCreate(name);
  WriteFileBegin();

  // Dimensions: the rows of this file (for split files the records that go into it).
  int records = FFileRecordCount;
  // With 250 records and 100 rows per file, file 2 has 200 records before it and is left with 50.
  if (RowsPerFile() > 0) {
    const int before = intCurFileNum * RowsPerFile();
    records = std::clamp(FFileRecordCount - before, 0, RowsPerFile());
  }
  const int rows = AdditionalHeaderCount + records;
  const int columnCount = LastExportColumnIndex();
  // In the reversed and tabular layouts one output column holds values of several fields, so all
  // their columns get the widest exported width.
  int widest = 0;
  for (int i = 0; i < Columns().Count(); ++i) {
    const TDVLColumn& column = Columns()[i];
    if (IsExportedColumn(column)) widest = std::max(widest, column.Width());
  }
  switch (Layout()) {
    case elColumnar: {
      WriteDimensions(rows, columnCount + 1);
      // k passes over hidden columns, so that each width lands at the position where WriteOneRow
      // puts that column.
      int k = 0;
      for (int i = 0; i < Columns().Count(); ++i) {
        const TDVLColumn& column = Columns()[i];
        if (IsExportedColumn(column)) WriteColWidth(k++, column.Width());
      }
      break;
    }
    case elReversedColumnar:
      WriteDimensions(columnCount, rows + 1);
      for (int k = 0; k <= rows; ++k) WriteColWidth(k, widest);
      break;
    case elTabularForm:
      WriteDimensions(rows * columnCount, AdditionalHeaderCount + 2);
      for (int k = 0; k <= AdditionalHeaderCount; ++k) WriteColWidth(k, widest);
      break;
  }
  WriteHeader();
  WriteDataSourceHeaders(SourceDataEngine, Columns(), nullptr, false);
}

// Ends an output after success and failure alike. The footer and InternalFileClose may still write
// (the buffered class flushes there), so OutputStream has to stay set until both are done.
void TDravolinToCellFile::CloseFileStream() {
  WriteDataEnd();
  WriteFooter();
  InternalFileClose();
  // Ownership moves to a local first: if Close throws, the members are already cleared and the
  // stream is still freed.
  std::unique_ptr<TStream> owned = std::move(FOwnedStream);
  OutputStream = nullptr;
  if (owned) {
    // Closing reports a write that failed, so that a full disk fails the run.
    if (auto* file = dynamic_cast<TFileStream*>(owned.get())) file->Close();
  }
}

// ---------------------------------------------------------------------------- header, titles

void TDravolinToCellFile::WriteHeader() {
  // The header comes right after WriteFileBegin, so the line index j is also the row number. Text,
  // alignment and color are made anew for each line because WriteData takes them by reference and
  // may change them.
  Statistic().CurrentSection = esHeader;
  for (int j = 0; j < Header().Count(); ++j) {
    WriteRowStart();
    TCellType cellType = ctString;
    std::string text = Header()[j];
    TAlignment align = taLeftJustify;
    TDVLVerticalAlignment valign = vaTop;
    TColor color = kWhite;
    AssignStyle(j, color);
    WriteData(nullptr, cellType, j, 1, text, align, valign, fontUser.get(), color);
    WriteRowEnd();
  }
}

void TDravolinToCellFile::WriteFooter() {
  // Footer rows take their number from CurrentRow, since rejected records, details and reprinted
  // titles all move the end of the data. WriteFileEnd follows even when there are no footer lines.
  Statistic().CurrentSection = esFooter;
  for (int j = 0; j < Footer().Count(); ++j) {
    WriteRowStart();
    TCellType cellType = ctString;
    std::string text = Footer()[j];
    TAlignment align = taLeftJustify;
    TDVLVerticalAlignment valign = vaTop;
    TColor color = kWhite;
    WriteData(nullptr, cellType, Statistic().CurrentRow, 1, text, align, valign, fontUser.get(), color);
    WriteRowEnd();
  }
  WriteFileEnd();
}

void TDravolinToCellFile::WriteDataSourceHeaders(TDVLCustomDataEngine* Engine, TDVLColumns& Columns,
                                                 TDVLDataLevel* Level, bool IsReprint) {
  // A reprint belongs to a block that is already open; another WriteDataBegin would raise
  // OnDataLevelBegin twice for a single WriteDataEnd.
  if (!IsReprint) WriteDataBegin();
  const TDVLLayout layout = LevelLayout(Level);
  // The tabular layout gets no title row, as WriteOneRow puts each caption beside its value.
  if (!TitlesWanted(Level) || !TitleIsSupported() || layout == elTabularForm) return;
  if (Engine != nullptr && Engine->Level() == 0 && Options().Contains(soExportBands) &&
      Bands().Count() > 0)
    WriteBandRow(Columns, layout);
  WriteTitleRow(Columns, layout);
}

void TDravolinToCellFile::WriteBandRow(TDVLColumns& Columns, TDVLLayout Layout) {
  Statistic().CurrentSection = esBand;
  WriteRowStart();
  const int row = Statistic().CurrentRow;
  const bool reversed = Layout == elReversedColumnar;
  int k = 0;        // output column of the next exported column
  int cells = 0;    // cells of this band row written so far
  int covered = 0;  // exported columns still inside the last merged band
  for (int i = 0; i < Columns.Count(); ++i) {
    TDVLColumn& column = Columns[i];
    if (!IsExportedColumn(column)) continue;
    if (covered > 0) {
      --covered;
      ++k;
      continue;
    }
    const int bandIndex = column.BandIndex();
    std::string text;
    TDVLVerticalAlignment valign = vaTop;
    // A column without a visible band gets a blank cell in its own style, so that the band row has
    // no hole there.
    if (bandIndex >= 0 && bandIndex < Bands().Count() && Bands()[bandIndex].Visible()) {
      const TDVLColumnBand& band = Bands()[bandIndex];
      colorUser = band.Color();
      fontUser->Assign(band.Font());
      al = band.Alignment();
      text = band.Caption();
      const int merged = Columns.MergedColCount(bandIndex, i);
      AssignStyle(row + 1, colorUser);
      ct = ctString;
      if (reversed) {
        WriteData(nullptr, ct, cells, row, text, al, valign, fontUser.get(), colorUser);
      } else {
        WriteMergeData(ct, row, k, merged, text, al, valign, fontUser.get(), colorUser);
      }
      // A band over 3 columns writes one cell and leaves 2 columns to pass over; a count of 0 or 1
      // leaves none.
      covered = std::max(merged, 1) - 1;
    } else {
      ct = ctBlank;
      al = column.Alignment();
      valign = column.VerticalAlignment();
      fontUser->Assign(column.Font());
      colorUser = column.Color();
      if (reversed)
        WriteData(nullptr, ct, cells, row, text, al, valign, fontUser.get(), colorUser);
      else
        WriteData(nullptr, ct, row, k, text, al, valign, fontUser.get(), colorUser);
    }
    ++cells;
    ++k;
  }
  WriteRowEnd();
}

void TDravolinToCellFile::WriteTitleRow(TDVLColumns& Columns, TDVLLayout Layout) {
  const bool reversed = Layout == elReversedColumnar;
  FExported.clear();
  for (int i = 0; i < Columns.Count(); ++i)
    if (IsExportedColumn(Columns[i])) FExported.push_back(&Columns[i]);
  // WriteOneRow walks the columns backwards in this layout, so the titles must too: of A, B and C,
  // C gets position 0 and A position 2 in both.
  if (reversed) std::reverse(FExported.begin(), FExported.end());
  // The list is copied: writers may run nested exports from their callbacks.
  const std::vector<TDVLColumn*> exported = FExported;

  Statistic().CurrentSection = esTitle;
  WriteRowStart();
  int row = Statistic().CurrentRow;
  for (int t = 0; t < static_cast<int>(exported.size()); ++t) {
    const TDVLColumn& column = *exported[t];
    colorUser = column.Title().Color();
    fontUser->Assign(column.Title().Font());
    al = column.Title().Alignment();
    TDVLVerticalAlignment valign = column.VerticalAlignment();
    std::string text = TitleCaption(column);
    AssignStyle(row + 1, colorUser);
    ct = ctString;
    if (reversed)
      WriteData(nullptr, ct, t, row, text, al, valign, fontUser.get(), colorUser);
    else
      WriteData(nullptr, ct, row, t, text, al, valign, fontUser.get(), colorUser);
  }
  WriteRowEnd();

  if (!Options().Contains(soBlankRowAfterCaptions)) return;
  WriteRowStart();
  // Read again because WriteRowEnd has moved CurrentRow on. colorUser still holds the color of the
  // last title.
  row = Statistic().CurrentRow;
  AssignStyle(row + 1, colorUser);
  for (int t = 0; t < static_cast<int>(exported.size()); ++t) {
    // These cells go out with a null font, which keeps WriteData from raising OnGetCellParams for
    // them.
    TCellType blank = ctBlank;
    std::string text;
    TAlignment align = taCenter;
    TDVLVerticalAlignment valign = vaTop;
    if (reversed)
      WriteData(nullptr, blank, t, row, text, align, valign, nullptr, colorUser);
    else
      WriteData(nullptr, blank, row, t, text, align, valign, nullptr, colorUser);
  }
  WriteRowEnd();
}

// ---------------------------------------------------------------------------- records

void TDravolinToCellFile::WriteOneRow(TDVLCustomDataEngine* Engine, TDVLColumns& Columns,
                                      TDVLGroupings& Groupings, TDVLDataLevels* Levels,
                                      TDVLDataLevel* Level, int RecordNo, int& Row) {
  // RecordNo counts from 1 and the engine's rows from 0. A row that is not a data row skips the
  // groupings and leaves field null below, so field columns get their value from GetFieldValue.
  const bool isDataRow = Engine->IsDataRow(RecordNo - 1);

  // Groupings: a changed value starts a new sheet.
  if (Groupings.Count() > 0 && isDataRow) {
    for (int g = Groupings.Count() - 1; g >= 0; --g) {
      TDVLGrouping& grouping = Groupings[g];
      if (grouping.Expression().empty()) continue;
      Variant value = Variant::Null();
      const int index = Columns.ColumnByFieldName(grouping.Expression());
      if (index >= 0) {
        value = Engine->GetFieldValue(Columns.Items(index));
      } else if (OnExpression) {
        OnExpression(this, &grouping, value);
      }
      // An empty CurrValue counts as changed, so a grouping that has no value yet opens a sheet as
      // well. Groupings are checked from the last to the first, and each changed one closes the
      // sheet and opens its own.
      if (VarIsEmpty(grouping.CurrValue) || grouping.CurrValue != value) {
        grouping.CurrValue = value;
        InternalSheetClose();
        InternalSheetOpen(VarToStr(value));
      }
    }
  }

  const TDVLLayout layout = LevelLayout(Level);
  const bool tabular = layout == elTabularForm;
  const bool reversed = layout == elReversedColumnar;
  if (!tabular) WriteRowStart();

  const bool cellColors = Engine->HasCellColors();
  const int count = Columns.Count();
  int k = 0;
  for (int n = 0; n < count; ++n) {
    // n runs over all columns, k only over the exported ones: with the second of three columns
    // hidden, the third is written at k = 1.
    TDVLColumn& column = Columns[reversed ? count - 1 - n : n];
    if (!IsExportedColumn(column)) continue;
    colorUser = column.Color();
    // Events and engines may change the cell font, so each cell starts from a fresh copy of
    // the column's; comparing first saves the copy in the usual case of an unchanged font.
    if (!(*fontUser == column.Font())) fontUser->Assign(column.Font());
    al = column.Alignment();
    TDVLVerticalAlignment valign = column.VerticalAlignment();

    TField* field = nullptr;
    const TDVLColumnKind kind = column.ColumnKind();
    if (kind == ckField && isDataRow) {
      // The field found is kept in the column, so later records need no search. If none is found,
      // the value comes from GetFieldValue below.
      if (column.Field() == nullptr) column.SetField(Engine->FindFieldByColumn(&column));
      field = column.Field();
    }

    // The value is looked up once for both checks.
    const TFieldValue* held = field != nullptr ? &field->Data() : nullptr;
    const bool textOrBytes =
        held != nullptr && (held->Kind == TFieldValue::vkText || held->Kind == TFieldValue::vkBytes);
    const bool ofAnotherType = textOrBytes && !TField::HoldsTextOrBytes(field->DataType());
    // The text of a field's value is made in place, not assigned.
    std::string text = field != nullptr && !ofAnotherType ? GetFieldStr(field, &column) : std::string();
    if (ofAnotherType) {
      // Sources with dynamic typing (SQLite, CSV) may hold any value in any column. One that
      // is not of the column's type goes into a plain text cell as its text (its bytes in
      // base64), counted in the change report, and the export goes on.
      text = held->Kind == TFieldValue::vkBytes ? Encode64(held->S) : held->S;
      ct = ctString;
      // Set ahead of the report, because WriteData sets it only later and until then it holds the
      // column of the previous cell.
      Statistic().CurrentCol = k;
      Statistic().ReportChange(chWrittenAsText, text);
      // WriteData and its event now get the text and ctString alone, without a field whose type
      // contradicts them.
      field = nullptr;
    } else if (field != nullptr) {
      const bool repaired = held->Repaired;
      ct = GetFieldType(field, BlankIfZero());
      if (repaired) {
        Statistic().CurrentCol = k;
        Statistic().ReportChange(chRepairedUTF8);
      }
    } else if (kind == ckConstant) {
      text = column.FieldName();
      ct = column.DataType();
    } else if (kind == ckSysVar) {
      text = VarToStr(GetSysValue(column.FieldName()));
      ct = column.DataType();
    } else {
      const Variant value = Engine->GetFieldValue(&column);
      text = VarToStr(value);
      ct = GetValueType(Engine->DataTypeByColumn(&column), Variant(text), BlankIfZero());
      // The value itself is tested besides the text, since a boolean need not turn into "1" as
      // text. An empty text stays empty and does not become BooleanFalse.
      if (ct == ctBoolean && !text.empty()) {
        const bool isTrue = (value.VarType() == varBoolean && value.AsBool()) || text == "1";
        text = isTrue ? DataFormats().BooleanTrue : DataFormats().BooleanFalse;
      }
    }
    // With 2 header lines and 1 title row, record 1 gets number 4, one more than WriteTitleRow
    // passed for the title. Detail rows between records do not shift the sequence, and each detail
    // block starts again at record 1.
    AssignStyle(Header().Count() + AdditionalHeaderCount + RecordNo, colorUser);

    const int row = Statistic().CurrentRow;
    if (layout == elColumnar) {
      TFont* font = fontUser.get();
      if (cellColors) Engine->ApplyCellColors(row - GetTitleRowCount() + 1, k, al, font, colorUser);
      WriteData(field, ct, row, k, text, al, valign, font, colorUser);
    } else if (reversed) {
      WriteData(field, ct, k, row, text, al, valign, fontUser.get(), colorUser);
    } else {
      // Each exported column becomes an output row of its own, with the caption in column 0 and
      // the value in column AdditionalHeaderCount: 1 with captions alone, 2 when the blank cell
      // stands between them.
      WriteRowStart();
      if (TitlesWanted(Level)) {
        TCellType titleType = ctString;
        std::string caption = TitleCaption(column);
        TAlignment titleAlign = column.Title().Alignment();
        TColor titleColor = column.Title().Color();
        TFont& titleFont = column.Title().Font();
        WriteData(nullptr, titleType, Row, 0, caption, titleAlign, valign, &titleFont, titleColor);
        if (Options().Contains(soBlankRowAfterCaptions)) {
          TCellType blank = ctBlank;
          std::string empty;
          WriteData(nullptr, blank, Row, 1, empty, titleAlign, valign, &titleFont, titleColor);
        }
      }
      WriteData(field, ct, Row, AdditionalHeaderCount, text, al, valign, fontUser.get(), colorUser);
      WriteRowEnd();
      ++Row;
    }
    ++k;
  }

  // In the other two layouts this runs between the master's WriteRowStart and WriteRowEnd, so the
  // detail blocks are written while its row is still open.
  if (Levels != nullptr && Levels->Count() > 0) WriteDetailLevels(Engine, Levels, Row);

  if (!tabular) {
    WriteRowEnd();
  } else if (Options().Contains(soBlankRowAfterCaptions) &&
             (TableType() == teText || TableType() == teClipboard)) {
    // Each value has already ended its own row, so this empty row only sets one record apart from
    // the next. Row moves along with CurrentRow.
    WriteRowStart();
    WriteRowEnd();
    ++Row;
  }
}

void TDravolinToCellFile::WriteDetailLevels(TDVLCustomDataEngine* Engine, TDVLDataLevels* Levels,
                                            int& Row) {
  if (Levels == nullptr || Levels->Count() == 0) return;
  TDVLStatistic& statistic = Statistic();
  // The parent's level and depth are kept for the way back: BlockColumns reads CurrentDetailLevel
  // and WriteDataEnd reads CurrentDataLevel, and this method calls itself for levels within
  // levels.
  TDVLDataLevel* const parentLevel = statistic.CurrentDetailLevel;
  const int parentDepth = statistic.CurrentDataLevel;
  statistic.CurrentDataLevel = parentDepth + 1;
  statistic.CurrentSection = esDetail;
  WriteDataLevelStart();
  for (int i = 0; i < Levels->Count(); ++i) {
    TDVLDataLevel& level = (*Levels)[i];
    statistic.CurrentDetailLevel = &level;
    TDVLCustomDataEngine* engine = level.SourceDataEngine;
    if (engine == nullptr) continue;
    engine->First();
    // A level without records writes neither titles nor WriteDataEnd, so block begins and ends
    // stay paired.
    if (engine->Eof()) continue;
    WriteDataSourceHeaders(engine, level.Columns(), &level, false);
    for (int j = 1; !engine->Eof(); ++j) {
      // The level's title rows (and reprinted titles) leave esTitle behind: the records of
      // the block are detail rows again.
      statistic.CurrentSection = esDetail;
      // Levels is null here because the levels below are written by the recursive call that
      // follows, after this record's row has ended.
      WriteOneRow(engine, level.Columns(), level.Groupings(), nullptr, &level, j, Row);
      WriteDetailLevels(engine, &level.DetailSources(), Row);
      engine->Next();
      ++Row;
    }
    WriteDataEnd();
  }
  WriteDataLevelEnd();
  statistic.CurrentDataLevel = parentDepth;
  statistic.CurrentDetailLevel = parentLevel;

  if (Engine == nullptr || Engine->Eof()) return;
  // The titles of the block that the parent records belong to are repeated after their details; a
  // null parentLevel means the master's.
  if (parentLevel != nullptr) {
    if (parentLevel->Options().Contains(dloReprintTitles))
      WriteDataSourceHeaders(Engine, parentLevel->Columns(), parentLevel, true);
  } else if (Options().Contains(soReprintTitleForEveryRow)) {
    WriteDataSourceHeaders(Engine, Columns(), nullptr, true);
  }
}

// ---------------------------------------------------------------------------- callbacks: base behaviour

bool TDravolinToCellFile::MergeIsSupported() { return false; }
// A writer that returns false gets no title or band rows, and AdditionalHeaderCount stays 0.
bool TDravolinToCellFile::TitleIsSupported() { return true; }

void TDravolinToCellFile::InternalFileCreate(const std::string& AFileName) {
  FIsMergedFile = false;  // a caller's stream is never one being appended to
  // Without a file of its own to open, OutputStream stays as SaveToStream set it.
  if (!IsMyFileStream || AFileName.empty()) return;
  FOwnedStream.reset();
  OutputStream = nullptr;
  // Appending needs the option, an existing file and a writer that supports it; otherwise the file
  // is created.
  if (Options().Contains(soMergeData) && FileExists(AFileName) && MergeIsSupported()) {
    FOwnedStream = AppendOutputFile(AFileName);
    FIsMergedFile = true;
  } else {
    FOwnedStream = CreateOutputFile(AFileName);
    FIsMergedFile = false;
  }
  OutputStream = FOwnedStream.get();
}

void TDravolinToCellFile::InternalFileClose() {}
void TDravolinToCellFile::InternalSheetOpen(const std::string&) {}
void TDravolinToCellFile::InternalSheetClose() {}

void TDravolinToCellFile::WriteRawBytes(std::string_view Bytes) {
  if (OutputStream == nullptr || Bytes.empty()) return;
  OutputStream->WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
}

TDVLColumns& TDravolinToCellFile::BlockColumns() {
  TDVLDataLevel* level = Statistic().CurrentDetailLevel;
  return level != nullptr ? level->Columns() : Columns();
}

// Index counts exported columns from 0 in the order of the current block's columns and gives null
// beyond the last. The reversed layout numbers its cells from the other end.
TDVLColumn* TDravolinToCellFile::ExportedColumnAt(int Index) {
  TDVLColumns& columns = BlockColumns();
  int k = 0;
  for (int i = 0; i < columns.Count(); ++i) {
    if (!IsExportedColumn(columns[i])) continue;
    if (k++ == Index) return &columns[i];
  }
  return nullptr;
}

void TDravolinToCellFile::WriteString(std::string_view S) {
  if (OutputStream == nullptr || S.empty()) return;
  switch (CharacterSet()) {
    case csUnicode:
      WriteRawBytes(Utf8ToUtf16LE(S));
      break;
    case csANSI_WINDOWS: {
      int unmappable = 0;
      WriteRawBytes(Utf8ToCodePage(S, AnsiCodePage(), &unmappable));
      // One change is reported per string, however many characters could not be mapped.
      if (unmappable > 0) Statistic().ReportChange(chNotInCharacterSet);
      break;
    }
    default:
      // UTF-8 goes out as it is. Cell text for csASCII_MSDOS and csEBCDIC was already converted in
      // WriteData, and a second conversion would spoil it.
      WriteRawBytes(S);
      break;
  }
}

void TDravolinToCellFile::WriteByteOrderMark() {
  // AddUTF8BOM can hold back the mark of UTF-8 only; the other character sets go on to
  // WriteBOMToStream regardless.
  if (CharacterSet() == csUTF8 && !AddUTF8BOM()) return;
  WriteBOMToStream(OutputStream, CharacterSet());
}

bool TDravolinToCellFile::DateTimeFieldText(TField* Field, std::string& Text) {
  // A null value or another field type returns false and leaves Text untouched.
  if (Field->IsNull()) return false;
  switch (Field->DataType()) {
    case ftDate: Text = FDateTexts.Date(DataFormats(), Field->AsDateTime()); return true;
    case ftTime: Text = FDateTexts.Time(DataFormats(), Field->AsDateTime()); return true;
    case ftDateTime:
    case ftTimeStamp: Text = FDateTexts.DateTime(DataFormats(), Field->AsDateTime(), true); return true;
    default: return false;
  }
}

std::string TDravolinToCellFile::GetFieldStr(TField* Field, TDVLColumn* Column) {
  std::string text;
  // The short way for ISO 8601 dates applies only without field masks; all other values are
  // formatted by the base class. A zero date becomes empty under BlankIfZero.
  if (!Options().Contains(soFieldMask) && DataFormats().IsISO8601() && DateFieldText(Field, text))
    return BlankIfZero() && Field->AsDateTime() == 0 ? std::string() : text;
  return TDravolinBaseComponent::GetFieldStr(Field, Column);
}

void TDravolinToCellFile::WriteFileBegin() {
  FDateTexts.Reset();  // the run's separators are in the process settings by now
  FRowsSinceFlush = 0;
  Statistic().CurrentRow = 0;
  Statistic().CurrentRowHeight = 0;
}

void TDravolinToCellFile::WriteFileEnd() {}
void TDravolinToCellFile::WriteDimensions(int, int) {}
void TDravolinToCellFile::WriteColWidth(int, int) {}

void TDravolinToCellFile::WriteDataBegin() {
  IsDataArea = true;
  if (OnDataLevelBegin) OnDataLevelBegin(this);
}

void TDravolinToCellFile::WriteDataEnd() {
  // Detail blocks end at a depth above 0 and leave IsDataArea set, as the master's data is still
  // open.
  if (Statistic().CurrentDataLevel == 0) IsDataArea = false;
  if (OnDataLevelEnd) OnDataLevelEnd(this);
}

// Begins the row that CurrentRow already names. The height starts at 20 for each row, so a change
// made by OnGetRowHeight does not carry over to the next.
void TDravolinToCellFile::WriteRowStart() {
  Statistic().CurrentCol = 0;
  int height = 20;
  if (OnGetRowHeight) OnGetRowHeight(this, Statistic().CurrentRow, height);
  Statistic().CurrentRowHeight = height;
}

void TDravolinToCellFile::WriteRowEnd() {
  if (++FRowsSinceFlush > kRowsPerFlush) {
    // Hand the rows written so far to the system regularly, so that a process that dies
    // loses little, without waiting for them. A per-block fsync would make large exports many
    // times slower.
    if (auto* file = dynamic_cast<TFileStream*>(OutputStream)) file->HandOver();
    // The count restarts even when OutputStream is null or no TFileStream, where the cast gives
    // null and nothing is handed over.
    FRowsSinceFlush = 0;
  }
  ++Statistic().CurrentRow;
}

void TDravolinToCellFile::WriteDataLevelStart() {}
void TDravolinToCellFile::WriteDataLevelEnd() {}

void TDravolinToCellFile::ConvertForCharacterSet(std::string& AString) const {
  int unmappable = 0;
  switch (CharacterSet()) {
    case csASCII_MSDOS:
      AString = UECode(true, AString, &unmappable);
      break;
    case csEBCDIC:
      AString = EBCDICCode(AString, &unmappable);
      break;
    default:
      break;  // ANSI and UTF-16 are converted by WriteString; UTF-8 text is its own bytes
  }
  // Reported by the next cell written (the conversion itself cannot change the statistic).
  if (unmappable > 0) ++FUnreportedUnmappable;
}

// Readies a cell but writes no bytes. Conversion comes last, so that the event and the apostrophe
// work on unconverted text and whatever they put in is converted too. Changes reach the caller
// through the references.
void TDravolinToCellFile::WriteData(TField* Field, TCellType& CellType, int, int ACol,
                                    std::string& AString, TAlignment& al, TDVLVerticalAlignment&,
                                    TFont* Font, TColor& Color) {
  Statistic().CurrentCol = ACol;
  // The event and the formula guard are set apart: the usual cell has neither.
  if ((OnGetCellParams && Font != nullptr) || Options().Contains(soEscapeFormulas))
    PrepareCellText(Field, CellType, AString, al, Font, Color);
  ConvertForCharacterSet(AString);
  if (FUnreportedUnmappable > 0) {
    FUnreportedUnmappable = 0;
    Statistic().ReportChange(chNotInCharacterSet);
  }
}

void TDravolinToCellFile::PrepareCellText(TField* Field, TCellType& CellType, std::string& AString, TAlignment& al,
                                          TFont* Font, TColor& Color) {
  // The event runs first, so the formula guard judges the text and the cell type that it left
  // behind.
  if (OnGetCellParams && Font != nullptr) OnGetCellParams(this, Field, AString, Font, al, Color, CellType);
  // Text that a spreadsheet would evaluate stays text behind an apostrophe; numbers (a
  // negative one begins with "-") and the cells an event made formulas are left alone.
  if (Options().Contains(soEscapeFormulas) && (CellType == ctString || CellType == ctMEMO) &&
      StartsLikeFormula(AString) && EscapesFormulas())
    AString.insert(0, 1, '\'');
}

// Without merging, the caption stands in the band's first column alone, since WriteBandRow passes
// over the rest.
void TDravolinToCellFile::WriteMergeData(TCellType& CellType, int ARow, int ACol, int,
                                         std::string& AString, TAlignment& al,
                                         TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) {
  WriteData(nullptr, CellType, ARow, ACol, AString, al, alv, Font, Color);
}

// ============================================================================ buffered output

TDravolinToCellBufferedFile::TDravolinToCellBufferedFile(TComponent* AOwner)
    : TDravolinToCellFile(AOwner), FBufferSize(dvlDefaultBufferSize) {}

void TDravolinToCellBufferedFile::InternalFileCreate(const std::string& AFileName) {
  // A negative size counts as 0, and the buffer then takes nothing: all bytes go straight to the
  // stream.
  FBuffer.assign(static_cast<std::size_t>(std::max(FBufferSize, 0)), 0);
  FBufferCount = 0;
  TDravolinToCellFile::InternalFileCreate(AFileName);
}

void TDravolinToCellBufferedFile::FlushBuffer() {
  if (FBufferCount > 0 && OutputStream != nullptr)
    OutputStream->WriteBuffer(FBuffer.data(), FBufferCount);
  FBufferCount = 0;
}

void TDravolinToCellBufferedFile::InternalFileClose() {
  // Must come first, while OutputStream is still set; FlushBuffer without a stream drops the
  // waiting bytes.
  FlushBuffer();
  FBuffer.clear();
  FBuffer.shrink_to_fit();
  TDravolinToCellFile::InternalFileClose();
}

void TDravolinToCellBufferedFile::BufferBytesSlow(std::string_view Bytes) {
  const int length = static_cast<int>(Bytes.size());
  // With a size of 4096 and 4000 bytes waiting, 96 more reach the limit: the 4000 are flushed and
  // the 96 start the buffer anew. Flushing first also keeps the order when the new bytes go
  // directly to the stream.
  if (FBufferCount > 0 && length + FBufferCount >= FBufferSize) FlushBuffer();
  if (length + FBufferCount < FBufferSize && static_cast<int>(FBuffer.size()) >= FBufferSize) {
    std::copy(Bytes.begin(), Bytes.end(), FBuffer.begin() + FBufferCount);
    FBufferCount += length;
  } else {
    // Taken by a piece as long as the buffer or longer, and when no buffer has been made yet.
    WriteRawBytes(Bytes);
  }
}

// Converts as the base class does, but into the buffer. The base's WriteByteOrderMark writes past
// that buffer, so it has to run before any text is waiting here.
void TDravolinToCellBufferedFile::WriteString(std::string_view S) {
  if (OutputStream == nullptr || S.empty()) return;
  switch (CharacterSet()) {
    case csUnicode:
      FScratch = Utf8ToUtf16LE(S);
      BufferBytes(FScratch);
      break;
    case csANSI_WINDOWS: {
      int unmappable = 0;
      FScratch = Utf8ToCodePage(S, AnsiCodePage(), &unmappable);
      BufferBytes(FScratch);
      if (unmappable > 0) Statistic().ReportChange(chNotInCharacterSet);
      break;
    }
    default:
      BufferBytes(S);
      break;
  }
}

DVL_PUBLISHED(TDravolinToCellFile) {
  p.Enum("ActionAfterExport", &TDravolinToCellFile::ActionAfterExport,
         &TDravolinToCellFile::SetActionAfterExport, aeNone);
  p.Str("FileName", &TDravolinToCellFile::FileName, &TDravolinToCellFile::SetFileName);
  p.Bool("AddTitle", &TDravolinToCellFile::AddTitle, &TDravolinToCellFile::SetAddTitle, false);
  p.Enum("CharacterSet", &TDravolinToCellFile::CharacterSet, &TDravolinToCellFile::SetCharacterSet);
  p.Int("RowsPerFile", &TDravolinToCellFile::RowsPerFile, &TDravolinToCellFile::SetRowsPerFile, 0);
  p.Enum("Layout", &TDravolinToCellFile::Layout, &TDravolinToCellFile::SetLayout, elColumnar);
}

DVL_PUBLISHED(TDravolinToCellBufferedFile) {
  p.Int("BufferSize", &TDravolinToCellBufferedFile::BufferSize,
        &TDravolinToCellBufferedFile::SetBufferSize).NotStored();
}

}  // namespace dvl
