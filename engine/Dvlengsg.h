// Engine over a string grid: columns "Field0", "Field1", ... and one record per grid
// row, fixed rows included.
#pragma once

#include "engine/Dvlengine.h"
#include "platform/controls/Grids.h"

namespace dvl {

class TDVLStringGridDataEngine : public TDVLCustomDataEngine {
  DVL_PUBLISHED_CLASS(TDVLStringGridDataEngine, TDVLCustomDataEngine)

 public:
  explicit TDVLStringGridDataEngine(TComponent* AOwner = nullptr)
      : TDVLCustomDataEngine(AOwner) {}
  bool HasCellColors() const override { return NoCellColorsIn<TDVLStringGridDataEngine>(); }

  TCustomStringGrid* StringGrid() const { return FStringGrid.Get(); }
  void SetStringGrid(TCustomStringGrid* value) { FStringGrid = value; }

  // The base behaviour, then one column per grid column.
  void FillColumns(TDVLColumns& Columns, TDVLColumnBands& Bands, bool RightToLeft) override;
  void First() override;
  void Next() override;
  bool Eof() override;
  int RecordCount() override;
  // "Field" + i: the cell of column i in the current row (unassigned for a bad i);
  // any other name: the name itself.
  Variant GetFieldValue(TDVLColumn* Column) override;

 private:
  int FCurrentLine = 0;
  TComponentRef<TCustomStringGrid> FStringGrid{this};
};

}  // namespace dvl
