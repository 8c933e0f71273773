// Engine over a list view: columns "Field0" (the item caption), "Field1", ... (its
// sub-items), one record per item or per selected item.
#pragma once

#include "engine/Dvlengine.h"
#include "platform/controls/ComCtrls.h"

namespace dvl {

class TDVLListViewDataEngine : public TDVLCustomDataEngine {
  DVL_PUBLISHED_CLASS(TDVLListViewDataEngine, TDVLCustomDataEngine)

 public:
  explicit TDVLListViewDataEngine(TComponent* AOwner = nullptr) : TDVLCustomDataEngine(AOwner) {}
  bool HasCellColors() const override { return NoCellColorsIn<TDVLListViewDataEngine>(); }

  TCustomListView* ListView() const { return FListView.Get(); }
  void SetListView(TCustomListView* value) { FListView = value; }

  bool SelectedRecordIsSupported() override;
  // The base behaviour, then one column per list-view column.
  void FillColumns(TDVLColumns& Columns, TDVLColumnBands& Bands, bool RightToLeft) override;
  // The first item (or first selected item), whatever the list is scrolled to.
  void First() override;
  void Next() override;
  bool Eof() override;
  int RecordCount() override;
  Variant GetFieldValue(TDVLColumn* Column) override;

  // The index of the current item, -1 when there is none.
  int CurrentItem() const { return FCurrentItem; }

 private:
  // The first item at or after start (selected only with SelectedRecords), or -1.
  int FindItem(int start);
  int FCurrentItem = -1;
  TComponentRef<TCustomListView> FListView{this};
};

}  // namespace dvl
