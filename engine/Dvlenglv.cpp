/*
 * Walks a list view item by item and hands out the caption and sub-items as field values.
 * FillColumns writes the list-view column index into each field name, and GetFieldValue parses it
 * back, so the two must agree on the format. First and Next both move through FindItem, which
 * applies the selection filter and gives -1 when nothing is left; Eof then reports the end.
 */
#include "engine/Dvlenglv.h"

#include <string>

#include "platform/Format.h"
#include "platform/Text.h"

namespace dvl {

DVL_PUBLISHED(TDVLListViewDataEngine) {
  p.Component("ListView", &TDVLListViewDataEngine::ListView, &TDVLListViewDataEngine::SetListView);
}

bool TDVLListViewDataEngine::SelectedRecordIsSupported() { return true; }

void TDVLListViewDataEngine::FillColumns(TDVLColumns& Columns, TDVLColumnBands& Bands,
                                         bool RightToLeft) {
  TDVLCustomDataEngine::FillColumns(Columns, Bands, RightToLeft);
  TCustomListView* view = FListView.Get();
  if (view == nullptr) return;
  TListColumns& listColumns = view->Columns();
  const int n = listColumns.Count();
  for (int k = 0; k < n; ++k) {
    // With three columns and RightToLeft, i runs 2, 1, 0. The name keeps the source index, so
    // Field2 reads the same sub-item in either order.
    const int i = RightToLeft ? n - 1 - k : k;
    const TListColumn& source = listColumns[i];
    TDVLColumn& column = *Columns.Add();
    column.SetFieldName("Field" + IntToStr(i));
    column.SetAlignment(source.Alignment());
    const int width = source.Width() / 4;
    // A source width of 120 gives 30; one below 4 divides to zero or less and becomes 5.
    column.SetWidth(width < 1 ? 5 : width);
    column.SetColor(view->Color());
    column.SetFont(view->Font());
    column.SetVisible(true);
    TDVLColumnTitle& title = column.Title();
    title.SetCaption(source.Caption());
    title.SetAlignment(source.Alignment());
    title.SetFont(view->Font());
    title.SetColor(clSilver);
  }
}

int TDVLListViewDataEngine::FindItem(int start) {
  TCustomListView* view = FListView.Get();
  if (view == nullptr) return -1;
  TListItems& items = view->Items();
  for (int i = start < 0 ? 0 : start; i < items.Count(); ++i)
    if (!SelectedRecords() || items[i].Selected()) return i;
  return -1;
}

void TDVLListViewDataEngine::First() { FCurrentItem = FindItem(0); }

void TDVLListViewDataEngine::Next() {
  // Once the index is -1 it has to stay there, since adding 1 would start the search again from
  // item 0.
  if (FCurrentItem >= 0) FCurrentItem = FindItem(FCurrentItem + 1);
}

bool TDVLListViewDataEngine::Eof() {
  TCustomListView* view = FListView.Get();
  return view == nullptr || FCurrentItem < 0 || FCurrentItem >= view->Items().Count();
}

int TDVLListViewDataEngine::RecordCount() {
  TCustomListView* view = FListView.Get();
  if (view == nullptr) return 0;
  return SelectedRecords() ? view->Items().SelCount() : view->Items().Count();
}

Variant TDVLListViewDataEngine::GetFieldValue(TDVLColumn* Column) {
  if (Column == nullptr) return Variant();
  const std::string& name = Column->FieldName();
  if (!StartsStr("Field", name)) return Variant(name);
  if (Eof()) return Variant();
  const TListItem& item = FListView->Items()[FCurrentItem];
  int n = 0;
  // Field3 reads SubItems()[2]; Field0, or a suffix that is not a number, gives the caption.
  if (!TryStrToInt(std::string_view(name).substr(5), n) || n < 1) return Variant(item.Caption());
  if (n - 1 >= item.SubItems().Count()) return Variant(std::string());
  return Variant(item.SubItems()[n - 1]);
}

}  // namespace dvl
