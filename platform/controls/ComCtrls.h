// The list view in report style: columns (caption, width in pixels, alignment) and
// items (caption, sub-items, selection). TCustomListView is what engines read;
// TListView is the headless implementation.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/StringList.h"
#include "platform/controls/Controls.h"

namespace dvl {

class TListColumn : public TCollectionItem {
  DVL_PUBLISHED_CLASS(TListColumn, TCollectionItem)

 public:
  TListColumn() = default;

  const std::string& Caption() const { return FCaption; }
  void SetCaption(std::string_view value) { FCaption = value; }
  int Width() const { return FWidth; }
  void SetWidth(int value) { FWidth = value; }
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment value) { FAlignment = value; }

  void Assign(const TPersistent& src) override;
  std::string DisplayName() const override;

 private:
  std::string FCaption;
  int FWidth = 50;
  TAlignment FAlignment = taLeftJustify;
};

class TListColumns : public TCollection {
 public:
  explicit TListColumns(TPersistent* owner = nullptr)
      : TCollection(TCollectionItemClass::Of<TListColumn>(), owner) {}

  TListColumn* Add() { return static_cast<TListColumn*>(TCollection::Add()); }
  TListColumn* Items(int index) const {
    return static_cast<TListColumn*>(TCollection::Items(index));
  }
  TListColumn& operator[](int index) const { return *Items(index); }
};

class TListItem {
 public:
  TListItem() = default;
  TListItem(const TListItem&) = delete;
  TListItem& operator=(const TListItem&) = delete;

  const std::string& Caption() const { return FCaption; }
  void SetCaption(std::string_view value) { FCaption = value; }
  // The texts of the columns after the first.
  TStringList& SubItems() { return FSubItems; }
  const TStringList& SubItems() const { return FSubItems; }
  bool Selected() const { return FSelected; }
  void SetSelected(bool value) { FSelected = value; }

 private:
  std::string FCaption;
  TStringList FSubItems;
  bool FSelected = false;
};

// The items of a list view, owned, in display order.
class TListItems {
 public:
  TListItems() = default;
  TListItems(const TListItems&) = delete;
  TListItems& operator=(const TListItems&) = delete;

  int Count() const { return static_cast<int>(FItems.size()); }
  // Raises EListError for a bad index.
  TListItem& Items(int index) const;
  TListItem& operator[](int index) const { return Items(index); }
  TListItem& Add();
  void Delete(int index);
  void Clear() { FItems.clear(); }
  int SelCount() const;

 private:
  std::vector<std::unique_ptr<TListItem>> FItems;
};

class TCustomListView : public TWinControl {
  DVL_PUBLISHED_CLASS(TCustomListView, TWinControl)

 public:
  explicit TCustomListView(TComponent* AOwner = nullptr) : TWinControl(AOwner) {}

  virtual TListColumns& Columns() = 0;
  virtual TListItems& Items() = 0;
  // The index of the first item shown (the list is scrolled down when it is above 0).
  virtual int TopIndex() const = 0;
};

class TListView : public TCustomListView {
  DVL_PUBLISHED_CLASS(TListView, TCustomListView)

 public:
  explicit TListView(TComponent* AOwner = nullptr) : TCustomListView(AOwner) {}

  TListColumns& Columns() override { return FColumns; }
  TListItems& Items() override { return FItems; }
  int TopIndex() const override { return FTopIndex; }
  // Scrolls so that the item at index is the first shown.
  void SetTopIndex(int index) { FTopIndex = index; }

 private:
  TListColumns FColumns{this};
  TListItems FItems;
  int FTopIndex = 0;
};

}  // namespace dvl
