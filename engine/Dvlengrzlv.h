// Placeholder engine kept so that set-ups naming it still load: it counts lines but
// has no source, so it is always at its end.
#pragma once

#include "engine/Dvlengine.h"

namespace dvl {

class TDVLRZListViewDataEngine : public TDVLCustomDataEngine {
  DVL_PUBLISHED_CLASS(TDVLRZListViewDataEngine, TDVLCustomDataEngine)

 public:
  explicit TDVLRZListViewDataEngine(TComponent* AOwner = nullptr)
      : TDVLCustomDataEngine(AOwner) {}
  bool HasCellColors() const override { return NoCellColorsIn<TDVLRZListViewDataEngine>(); }

  void First() override;
  void Next() override;
  // Always True: there is no source.
  bool Eof() override;
  // Unassigned.
  Variant GetFieldValue(TDVLColumn* Column) override;

  int CurrentLine() const { return FCurrentLine; }

 private:
  int FCurrentLine = 0;
};

}  // namespace dvl
