// Placeholder engine kept so that set-ups naming it still load: it has no dataset and
// fills no columns.
#pragma once

#include "engine/Dvlengdb.h"

namespace dvl {

class TDVLVolgaDBGridDataEngine : public TDVLCustomDBDataEngine {
  DVL_PUBLISHED_CLASS(TDVLVolgaDBGridDataEngine, TDVLCustomDBDataEngine)

 public:
  explicit TDVLVolgaDBGridDataEngine(TComponent* AOwner = nullptr)
      : TDVLCustomDBDataEngine(AOwner) {}
  bool HasCellColors() const override { return NoCellColorsIn<TDVLVolgaDBGridDataEngine>(); }

  bool SelectedRecordIsSupported() override;
  // Clears both collections only.
  void FillColumns(TDVLColumns& Columns, TDVLColumnBands& Bands, bool RightToLeft) override;
};

}  // namespace dvl
