// Engines over datasets: the common base (position, record count, fields by column
// name, columns from the dataset's fields), the engine over a dataset and the engine
// over a DB grid.
#pragma once

#include "engine/Dvlengine.h"
#include "platform/DB.h"
#include "platform/controls/DBGrids.h"

namespace dvl {

class TDVLCustomDBDataEngine : public TDVLCustomDataEngine {
  DVL_PUBLISHED_CLASS(TDVLCustomDBDataEngine, TDVLCustomDataEngine)

 public:
  explicit TDVLCustomDBDataEngine(TComponent* AOwner = nullptr) : TDVLCustomDataEngine(AOwner) {}

  // The dataset the engine reads (base: none).
  virtual TDataSet* GetDataset();
  TDataSet* Dataset() { return GetDataset(); }

  void EnableControls() override;
  void DisableControls() override;
  // Raises OnBeforeExecute, then keeps the dataset's bookmark.
  void SavePosition() override;
  // Raises OnAfterExecute, then returns to the kept bookmark when it is still valid.
  void RestorePosition() override;
  // The base behaviour, then one column per dataset field.
  void FillColumns(TDVLColumns& Columns, TDVLColumnBands& Bands, bool RightToLeft) override;
  bool Eof() override;
  void First() override;
  void Next() override;
  // The AsVariant value of the column's field, Null without one.
  Variant GetFieldValue(TDVLColumn* Column) override;
  // The dataset's count, cached for the life of the engine (0 means not yet known).
  int RecordCount() override;
  bool RequiredByColumn(TDVLColumn* Column) override;
  bool ReadOnlyByColumn(TDVLColumn* Column) override;
  // The dataset's field named as the column (ignoring case), nullptr when absent.
  TField* FindFieldByColumn(TDVLColumn* Column) override;

  // Sets a column up from a dataset field: alignment, name, width, visibility,
  // precision, data type and the title (caption, alignment, bold font, silver).
  static void ColumnFromField(TDVLColumn& column, TField& field);
  // The data type of a column filled from a field.
  static TCellType CellTypeOfField(TField& field);
  // The column precision of a field: a float field's Precision, 15 becoming 0.
  static int PrecisionOfField(const TField& field);

 protected:
  // One new column per field of dataset, in field order (or reversed).
  void AddFieldColumns(TDVLColumns& Columns, TDataSet& dataset, bool RightToLeft);

 private:
  TBookmark FSavedPosition;
  int FRecordCount = 0;
};

class TDVLDatasetDataEngine : public TDVLCustomDBDataEngine {
  DVL_PUBLISHED_CLASS(TDVLDatasetDataEngine, TDVLCustomDBDataEngine)

 public:
  explicit TDVLDatasetDataEngine(TComponent* AOwner = nullptr)
      : TDVLCustomDBDataEngine(AOwner) {}
  bool HasCellColors() const override { return NoCellColorsIn<TDVLDatasetDataEngine>(); }
  ~TDVLDatasetDataEngine() override;

  TDataSet* GetDataset() override { return FDataset.Get(); }
  TDataSet* Dataset() const { return FDataset.Get(); }
  void SetDataset(TDataSet* value) { FDataset = value; }

  bool SelectedRecordIsSupported() override;
  // With SelectedRecords, the engine yields the dataset's current record once, without
  // moving it; otherwise as the base.
  void First() override;
  void Next() override;
  bool Eof() override;
  int RecordCount() override;

 private:
  bool FCurrentProcessed = false;
  TComponentRef<TDataSet> FDataset{this};
};

class TDVLDBGridDataEngine : public TDVLCustomDBDataEngine {
  DVL_PUBLISHED_CLASS(TDVLDBGridDataEngine, TDVLCustomDBDataEngine)

 public:
  explicit TDVLDBGridDataEngine(TComponent* AOwner = nullptr) : TDVLCustomDBDataEngine(AOwner) {}
  bool HasCellColors() const override { return NoCellColorsIn<TDVLDBGridDataEngine>(); }

  TCustomDBGrid* DBGrid() const { return FDBGrid.Get(); }
  void SetDBGrid(TCustomDBGrid* value) { FDBGrid = value; }

  // The grid's DataSource.DataSet, or nullptr.
  TDataSet* GetDataset() override;
  bool SelectedRecordIsSupported() override;
  // With SelectedRecords, the engine walks the grid's selected rows; otherwise as the
  // base.
  void First() override;
  void Next() override;
  bool Eof() override;
  int RecordCount() override;
  // One column per grid column, from the column's settings and its field.
  void FillColumns(TDVLColumns& Columns, TDVLColumnBands& Bands, bool RightToLeft) override;

 private:
  void GotoSelected();
  int FSelectedIndex = 0;
  TComponentRef<TCustomDBGrid> FDBGrid{this};
};

}  // namespace dvl
