/*
 * Feeds an export with rows and columns from a TDataSet. The common base turns fields into
 * columns, moves the dataset's cursor and reads values by column name, reaching the dataset
 * through the virtual GetDataset; without one it is simply at Eof and its values are Null.
 * SavePosition and RestorePosition bracket a run and share one bookmark. In selected-records mode
 * the two descendants replace cursor movement, end test and count together, one yielding a single
 * row, the other jumping between a grid's bookmarks.
 */
#include "engine/Dvlengdb.h"

namespace dvl {

DVL_PUBLISHED(TDVLCustomDBDataEngine) {}

DVL_PUBLISHED(TDVLDatasetDataEngine) {
  p.Component("Dataset", [](const TDVLDatasetDataEngine& e) { return e.Dataset(); },
              &TDVLDatasetDataEngine::SetDataset);
}

DVL_PUBLISHED(TDVLDBGridDataEngine) {
  p.Component("DBGrid", &TDVLDBGridDataEngine::DBGrid, &TDVLDBGridDataEngine::SetDBGrid);
}

// ---- TDVLCustomDBDataEngine -------------------------------------------------------------

TDataSet* TDVLCustomDBDataEngine::GetDataset() { return nullptr; }

void TDVLCustomDBDataEngine::EnableControls() {
  TDVLCustomDataEngine::EnableControls();
  if (TDataSet* ds = GetDataset()) ds->EnableControls();
}

void TDVLCustomDBDataEngine::DisableControls() {
  TDVLCustomDataEngine::DisableControls();
  if (TDataSet* ds = GetDataset()) ds->DisableControls();
}

void TDVLCustomDBDataEngine::SavePosition() {
  // The base call comes first, so the bookmark reflects whatever an OnBeforeExecute handler did to
  // the dataset.
  TDVLCustomDataEngine::SavePosition();
  TDataSet* ds = GetDataset();
  // A closed dataset has no record to mark; the empty bookmark tells RestorePosition to stay put.
  FSavedPosition = ds != nullptr && ds->Active() ? ds->GetBookmark() : TBookmark();
}

void TDVLCustomDBDataEngine::RestorePosition() {
  TDVLCustomDataEngine::RestorePosition();
  TDataSet* ds = GetDataset();
  // A bookmark whose record was deleted meanwhile is dropped: the dataset stays where
  // the export left it.
  if (ds != nullptr && ds->Active() && !FSavedPosition.empty() && ds->BookmarkValid(FSavedPosition))
    ds->GotoBookmark(FSavedPosition);
  // Cleared even when no jump was made, so a second restore cannot return to an old record.
  FSavedPosition.clear();
}

void TDVLCustomDBDataEngine::FillColumns(TDVLColumns& Columns, TDVLColumnBands& Bands,
                                         bool RightToLeft) {
  // The base empties both collections and raises OnFillColumns, so columns added by a handler stay
  // in front of the field columns.
  TDVLCustomDataEngine::FillColumns(Columns, Bands, RightToLeft);
  if (TDataSet* ds = GetDataset()) AddFieldColumns(Columns, *ds, RightToLeft);
}

void TDVLCustomDBDataEngine::AddFieldColumns(TDVLColumns& Columns, TDataSet& dataset,
                                             bool RightToLeft) {
  const int n = dataset.FieldCount();
  for (int k = 0; k < n; ++k) {
    // With three fields, right-to-left order reads indexes 2, 1, 0.
    TField& field = *dataset.Fields()[RightToLeft ? n - 1 - k : k];
    ColumnFromField(*Columns.Add(), field);
  }
}

int TDVLCustomDBDataEngine::PrecisionOfField(const TField& field) {
  const auto* f = dynamic_cast<const TFloatField*>(&field);
  // A float field of precision 4 gives 4; one of 15 gives 0, the same as a field that is not a
  // TFloatField.
  if (f == nullptr || f->Precision() == 15) return 0;
  return f->Precision();
}

TCellType TDVLCustomDBDataEngine::CellTypeOfField(TField& field) {
  // Without blanking the value does not matter, only the field type.
  return GetValueType(field.DataType(), Unassigned(), false);
}

void TDVLCustomDBDataEngine::ColumnFromField(TDVLColumn& column, TField& field) {
  column.SetAlignment(field.Alignment());
  column.SetFieldName(field.FieldName());
  column.SetColor(clWhite);
  column.SetWidth(field.DisplayWidth());
  column.SetVisible(field.Visible());
  column.SetPrecision(PrecisionOfField(field));
  column.SetDataType(CellTypeOfField(field));
  TDVLColumnTitle& title = column.Title();
  title.SetCaption(field.DisplayLabel());
  title.SetAlignment(field.Alignment());
  // The union keeps any style the title font already has.
  title.Font().SetStyle(title.Font().Style() + TFontStyles{fsBold});
  title.SetColor(clSilver);
}

bool TDVLCustomDBDataEngine::Eof() {
  TDataSet* ds = GetDataset();
  // A missing dataset counts as finished, so a loop that tests Eof ends at once.
  return ds == nullptr || ds->Eof();
}

void TDVLCustomDBDataEngine::First() {
  TDVLCustomDataEngine::First();
  if (TDataSet* ds = GetDataset()) ds->First();
}

void TDVLCustomDBDataEngine::Next() {
  // OnNext is raised before the cursor moves, so its handler still sees the record being left.
  TDVLCustomDataEngine::Next();
  if (TDataSet* ds = GetDataset()) ds->Next();
}

Variant TDVLCustomDBDataEngine::GetFieldValue(TDVLColumn* Column) {
  // The field is looked up by name, not position, so reversed or reordered columns still read
  // their own field.
  TField* field = FindFieldByColumn(Column);
  return field != nullptr ? field->AsVariant() : Null();
}

int TDVLCustomDBDataEngine::RecordCount() {
  if (FRecordCount != 0) return FRecordCount;
  TDataSet* ds = GetDataset();
  // A result of 0 is not held, so a dataset opened later is counted on the next call.
  FRecordCount = ds != nullptr && ds->Active() ? ds->RecordCount() : 0;
  return FRecordCount;
}

bool TDVLCustomDBDataEngine::RequiredByColumn(TDVLColumn* Column) {
  TField* field = FindFieldByColumn(Column);
  return field != nullptr && field->Required();
}

bool TDVLCustomDBDataEngine::ReadOnlyByColumn(TDVLColumn* Column) {
  TField* field = FindFieldByColumn(Column);
  return field != nullptr && field->ReadOnly();
}

TField* TDVLCustomDBDataEngine::FindFieldByColumn(TDVLColumn* Column) {
  TDataSet* ds = GetDataset();
  if (Column == nullptr || ds == nullptr) return nullptr;
  return ds->FindField(Column->FieldName());
}

// ---- TDVLDatasetDataEngine --------------------------------------------------------------

TDVLDatasetDataEngine::~TDVLDatasetDataEngine() { FDataset = nullptr; }

bool TDVLDatasetDataEngine::SelectedRecordIsSupported() { return true; }

// In selected mode FCurrentProcessed acts as a one-shot: First lowers it, Next raises it and Eof
// returns it, which gives exactly one pass. The inherited First and Next are skipped, so OnFirst
// and OnNext are not raised.
void TDVLDatasetDataEngine::First() {
  if (SelectedRecords())
    FCurrentProcessed = false;
  else
    TDVLCustomDBDataEngine::First();
}

void TDVLDatasetDataEngine::Next() {
  if (SelectedRecords())
    FCurrentProcessed = true;
  else
    TDVLCustomDBDataEngine::Next();
}

bool TDVLDatasetDataEngine::Eof() {
  return SelectedRecords() ? FCurrentProcessed : TDVLCustomDBDataEngine::Eof();
}

int TDVLDatasetDataEngine::RecordCount() {
  return SelectedRecords() ? 1 : TDVLCustomDBDataEngine::RecordCount();
}

// ---- TDVLDBGridDataEngine ---------------------------------------------------------------

TDataSet* TDVLDBGridDataEngine::GetDataset() {
  return FDBGrid ? FDBGrid->DataSet() : nullptr;
}

bool TDVLDBGridDataEngine::SelectedRecordIsSupported() { return true; }

// Needs FSelectedIndex below the number of selected rows, which First and Next ensure by testing
// Eof. A non-null dataset also proves that FDBGrid is set, since GetDataset gives nullptr without
// a grid.
void TDVLDBGridDataEngine::GotoSelected() {
  TDataSet* ds = GetDataset();
  if (ds != nullptr) ds->GotoBookmark(FDBGrid->SelectedRows()[FSelectedIndex]);
}

void TDVLDBGridDataEngine::First() {
  if (!SelectedRecords()) {
    TDVLCustomDBDataEngine::First();
    return;
  }
  // Reset before Eof, which compares the index with the row count. With no rows selected Eof is
  // true and the dataset does not move.
  FSelectedIndex = 0;
  if (!Eof()) GotoSelected();
}

void TDVLDBGridDataEngine::Next() {
  if (!SelectedRecords()) {
    TDVLCustomDBDataEngine::Next();
    return;
  }
  ++FSelectedIndex;
  // After the last of three rows the index is 3, so there is no jump and the cursor stays on the
  // last selected row.
  if (!Eof()) GotoSelected();
}

bool TDVLDBGridDataEngine::Eof() {
  if (!SelectedRecords()) return TDVLCustomDBDataEngine::Eof();
  return FSelectedIndex >= RecordCount();
}

int TDVLDBGridDataEngine::RecordCount() {
  if (!SelectedRecords()) return TDVLCustomDBDataEngine::RecordCount();
  // The selection is counted afresh on each call and kept out of the base's cached total.
  return FDBGrid ? FDBGrid->SelectedRows().Count() : 0;
}

void TDVLDBGridDataEngine::FillColumns(TDVLColumns& Columns, TDVLColumnBands& Bands,
                                       bool RightToLeft) {
  // The base FillColumns is not called, so OnFillColumns is not raised and fields the grid does
  // not show add no columns.
  Columns.Clear();
  Bands.Clear();
  if (!FDBGrid) return;
  TDBGridColumns& gridColumns = FDBGrid->Columns();
  const int n = gridColumns.Count();
  for (int k = 0; k < n; ++k) {
    const TColumn& source = gridColumns[RightToLeft ? n - 1 - k : k];
    TDVLColumn& column = *Columns.Add();
    column.SetFieldName(source.FieldName());
    column.SetAlignment(source.Alignment());
    if (TField* field = source.Field()) {
      column.SetWidth(field->DisplayWidth());
      column.SetPrecision(PrecisionOfField(*field));
      column.SetDataType(CellTypeOfField(*field));
    } else {
      // A grid column without a field has no display width to copy; its precision and data type
      // stay as the new column has them.
      column.SetWidth(10);
    }
    column.SetColor(source.Color());
    column.SetFont(source.Font());
    // Hidden grid columns are copied with their flag rather than dropped, so positions still match
    // the grid's, mirrored when right-to-left.
    column.SetVisible(source.Visible());
    TDVLColumnTitle& title = column.Title();
    title.SetCaption(source.Title().Caption());
    title.SetAlignment(source.Title().Alignment());
    title.SetFont(source.Title().Font());
    title.SetColor(source.Title().Color());
  }
}

}  // namespace dvl
