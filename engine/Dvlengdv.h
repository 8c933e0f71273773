// Engine for the component family's own DB grid: the dataset-engine behaviour without a
// dataset of its own, plus a row number and the footer-row rule.
#pragma once

#include "engine/Dvlengdb.h"

namespace dvl {

class TDVLdvDBGridDataEngine : public TDVLCustomDBDataEngine {
  DVL_PUBLISHED_CLASS(TDVLdvDBGridDataEngine, TDVLCustomDBDataEngine)

 public:
  explicit TDVLdvDBGridDataEngine(TComponent* AOwner = nullptr)
      : TDVLCustomDBDataEngine(AOwner) {}
  bool HasCellColors() const override { return NoCellColorsIn<TDVLdvDBGridDataEngine>(); }

  // The last row is a footer row, not data.
  bool ExportFooters() const { return FExportFooters; }
  void SetExportFooters(bool value) { FExportFooters = value; }

  bool SelectedRecordIsSupported() override;
  void First() override;
  void Next() override;
  // False for the footer row (Index >= RecordCount - 1) when ExportFooters is set.
  bool IsDataRow(int Index) override;

  int CurrentRow() const { return FCurrentRow; }

 private:
  int FCurrentRow = 0;
  bool FExportFooters = false;
};

}  // namespace dvl
