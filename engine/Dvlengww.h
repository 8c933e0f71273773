// Grids reached through their published properties by name: the probes with which the
// export component recognises a DB grid and its kind, and the engines over the two
// kinds of vendor grid it recognises by itself (one with a "Selected" list of column
// descriptions, one with a "Fields" collection of columns).
#pragma once

#include "engine/Dvlengdb.h"
#include "platform/StringList.h"
#include "platform/controls/Controls.h"
#include "platform/controls/DBGrids.h"

namespace dvl {

// The dataset of a control's "DataSource" property; nullptr when Component is not a
// control with such a property holding a data source.
TDataSet* GetPropAsDataSet(TComponent* Component);
// Whether Component is a DB grid: a control with a "DataSource" property and either a
// "Columns" collection whose items have "FieldName" (a standard grid), a "Selected"
// property (IsWWDBGrid) or a "Fields" property (IsTMSDBGrid).
bool PropIsDBGrid(TComponent* Component, bool& IsWWDBGrid, bool& IsTMSDBGrid);
// Whether a source can export as a grid: one of the two grid kinds the probe recognises
// by their properties, or else a real DB grid (a look-alike that only passes the probe
// would export nothing). The export components ask this where a grid is assigned.
bool IsSupportedDBGrid(TComponent* Component, bool& IsWWDBGrid, bool& IsTMSDBGrid);
// The "Selected" string list of a control with "DataSource" and "Selected"; else nullptr.
TStrings* GetPropAsSelected(TComponent* Component);
// The "Columns" collection, else the "Fields" collection, of a control with a
// "DataSource" property; else nullptr.
TCollection* GetPropAsColumns(TComponent* Component);
// Adds the names of the DB grids among Component's owned components, descending into
// containers; names inside a frame are prefixed with the frame's name and ".".
void FillGridList(TComponent* Component, TStrings& List);
// The "SelectedRows" bookmark list of a control; else nullptr.
TBookmarkList* GetPropAsSelectedList(TComponent* Component);

// Refuses a grid of the wrong kind: "Property <name> is not specified.".
[[noreturn]] void RaiseGridNotSupported(const TComponent& grid);

// Engine over a grid whose "Selected" list describes its columns (field name, Tab,
// width, Tab, title).
class TDVLwwDBGridDataEngine : public TDVLCustomDBDataEngine {
  DVL_PUBLISHED_CLASS(TDVLwwDBGridDataEngine, TDVLCustomDBDataEngine)

 public:
  explicit TDVLwwDBGridDataEngine(TComponent* AOwner = nullptr)
      : TDVLCustomDBDataEngine(AOwner) {}
  bool HasCellColors() const override { return NoCellColorsIn<TDVLwwDBGridDataEngine>(); }

  TControl* DBGrid() const { return FDBGrid.Get(); }
  // Raises EDVLNotSupportedClassException unless value is nullptr or such a grid.
  void SetDBGrid(TControl* value);
  // The last row is a footer row, not data.
  bool ExportFooters() const { return FExportFooters; }
  void SetExportFooters(bool value) { FExportFooters = value; }

  TDataSet* GetDataset() override;
  bool SelectedRecordIsSupported() override;
  void First() override;
  void Next() override;
  bool IsDataRow(int Index) override;
  // One column per line of "Selected"; an empty list is first filled from the
  // dataset's visible fields.
  void FillColumns(TDVLColumns& Columns, TDVLColumnBands& Bands, bool RightToLeft) override;

  int CurrentRow() const { return FCurrentRow; }

 private:
  int FCurrentRow = 0;
  TComponentRef<TControl> FDBGrid{this};
  bool FExportFooters = false;
};

// Engine over a grid whose "Columns" (or "Fields") collection items are read by
// property name.
class TDVLDBAdvStringGridDataEngine : public TDVLCustomDBDataEngine {
  DVL_PUBLISHED_CLASS(TDVLDBAdvStringGridDataEngine, TDVLCustomDBDataEngine)

 public:
  explicit TDVLDBAdvStringGridDataEngine(TComponent* AOwner = nullptr)
      : TDVLCustomDBDataEngine(AOwner) {}
  bool HasCellColors() const override { return NoCellColorsIn<TDVLDBAdvStringGridDataEngine>(); }

  TControl* DBGrid() const { return FDBGrid.Get(); }
  // Raises EDVLNotSupportedClassException unless value is nullptr or such a grid.
  void SetDBGrid(TControl* value);

  TDataSet* GetDataset() override;
  // One column per grid column item; without items, as the dataset engine.
  void FillColumns(TDVLColumns& Columns, TDVLColumnBands& Bands, bool RightToLeft) override;

 private:
  TComponentRef<TControl> FDBGrid{this};
};

}  // namespace dvl
