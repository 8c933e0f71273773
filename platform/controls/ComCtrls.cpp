/*
 * Publishes list view properties by name and implements the item list. The published blocks tie
 * each property name to its accessors and a default; for a column, 50 pixels and left alignment
 * match what a new TListColumn starts with. Items sit behind unique pointers, so a reference
 * returned by Add survives later insertions and lasts until that item is deleted.
 */
#include "platform/controls/ComCtrls.h"

#include <algorithm>
#include <string>

namespace dvl {

DVL_PUBLISHED(TListColumn) {
  p.Str("Caption", &TListColumn::Caption, &TListColumn::SetCaption, "");
  p.Int("Width", &TListColumn::Width, &TListColumn::SetWidth, 50);
  p.Enum("Alignment", &TListColumn::Alignment, &TListColumn::SetAlignment, taLeftJustify);
}

DVL_PUBLISHED(TCustomListView) {
  p.Collection("Columns", [](TCustomListView& v) -> TListColumns& { return v.Columns(); });
}

DVL_PUBLISHED(TListView) {}

void TListColumn::Assign(const TPersistent& src) {
  const auto* c = dynamic_cast<const TListColumn*>(&src);
  if (c == nullptr) {
    TCollectionItem::Assign(src);
    return;
  }
  FCaption = c->FCaption;
  FWidth = c->FWidth;
  FAlignment = c->FAlignment;
}

std::string TListColumn::DisplayName() const {
  return FCaption.empty() ? TCollectionItem::DisplayName() : FCaption;
}

TListItem& TListItems::Items(int index) const {
  if (index < 0 || index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return *FItems[static_cast<std::size_t>(index)];
}

TListItem& TListItems::Add() {
  FItems.push_back(std::make_unique<TListItem>());
  return *FItems.back();
}

void TListItems::Delete(int index) {
  // Throws before erase can run on a bad index: with 3 items, Delete(3) raises EListError.
  Items(index);  // range check
  FItems.erase(FItems.begin() + index);
}

int TListItems::SelCount() const {
  return static_cast<int>(std::count_if(FItems.begin(), FItems.end(),
                                        [](const auto& item) { return item->Selected(); }));
}

}  // namespace dvl
