// Shared fixtures of the engine tests: a small in-memory table and look-alikes of the
// vendor grids, which are recognised only through their published property names.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/Dvlengine.h"
#include "platform/MemDataSet.h"
#include "platform/StringList.h"
#include "platform/controls/Controls.h"

namespace dvl::test {

// ID (integer), Name (string 20), Price (float), Notes (memo), Photo (graphic),
// Data (blob) with the rows given as (id, name, price).
struct TRow {
  int id;
  std::string name;
  double price;
};

inline std::unique_ptr<TMemDataSet> MakeTable(const std::vector<TRow>& rows,
                                              TComponent* owner = nullptr) {
  auto ds = std::make_unique<TMemDataSet>(owner);
  ds->FieldDefs().Add("ID", ftInteger);
  ds->FieldDefs().Add("Name", ftString, 20);
  ds->FieldDefs().Add("Price", ftFloat);
  ds->FieldDefs().Add("Notes", ftMemo);
  ds->FieldDefs().Add("Photo", ftGraphic);
  ds->FieldDefs().Add("Data", ftBlob);
  ds->CreateDataSet();
  for (const TRow& r : rows) ds->AppendRecord({r.id, r.name, r.price, "note", Null(), Null()});
  ds->First();
  return ds;
}

inline std::vector<std::string> ColumnNames(const TDVLColumns& cols) {
  std::vector<std::string> names;
  for (int i = 0; i < cols.Count(); ++i) names.push_back(cols[i].FieldName());
  return names;
}

// A grid that describes its columns in a "Selected" string list.
class TSelectedListGrid : public TWinControl {
  DVL_PUBLISHED_CLASS(TSelectedListGrid, TWinControl)

 public:
  explicit TSelectedListGrid(TComponent* owner = nullptr) : TWinControl(owner) {}
  TDataSource* DataSource() const { return FDataSource.Get(); }
  void SetDataSource(TDataSource* s) { FDataSource = s; }
  TStringList& Selected() { return FSelected; }
  TFont& TitleFont() { return FTitleFont; }

 private:
  TComponentRef<TDataSource> FDataSource{this};
  TStringList FSelected;
  TFont FTitleFont;
};

// A column item of a grid with a "Fields" collection; its title is an object.
class TFieldsGridTitle : public TPersistent {
  DVL_PUBLISHED_CLASS(TFieldsGridTitle, TPersistent)

 public:
  std::string Caption;
  TAlignment Alignment = taLeftJustify;
  TColor Color = clYellow;
  TFont Font;
};

class TFieldsGridColumn : public TCollectionItem {
  DVL_PUBLISHED_CLASS(TFieldsGridColumn, TCollectionItem)

 public:
  std::string FieldName;
  TAlignment Alignment = taLeftJustify;
  TColor Color = clWindow;
  bool Visible = true;
  TFont Font;
  TFieldsGridTitle Title;
};

// A column item whose title is plain text.
class TTextTitleGridColumn : public TCollectionItem {
  DVL_PUBLISHED_CLASS(TTextTitleGridColumn, TCollectionItem)

 public:
  std::string FieldName;
  std::string Title;
};

// A grid whose columns are the items of a "Fields" collection of the given item class.
class TFieldsGrid : public TWinControl {
  DVL_PUBLISHED_CLASS(TFieldsGrid, TWinControl)

 public:
  explicit TFieldsGrid(TCollectionItemClass itemClass = TCollectionItemClass::Of<TFieldsGridColumn>(),
                       TComponent* owner = nullptr)
      : TWinControl(owner), FFields(std::move(itemClass), this) {}
  TDataSource* DataSource() const { return FDataSource.Get(); }
  void SetDataSource(TDataSource* s) { FDataSource = s; }
  TCollection& Fields() { return FFields; }
  template <typename ItemT>
  ItemT& AddField() { return *static_cast<ItemT*>(FFields.Add()); }

 private:
  TComponentRef<TDataSource> FDataSource{this};
  TCollection FFields;
};

// An item with a caption only.
class TCaptionItem : public TCollectionItem {
  DVL_PUBLISHED_CLASS(TCaptionItem, TCollectionItem)

 public:
  std::string Caption;
};

// A grid with "DataSource" and "Columns" whose items have no "FieldName".
class TNamelessColumnsGrid : public TWinControl {
  DVL_PUBLISHED_CLASS(TNamelessColumnsGrid, TWinControl)

 public:
  explicit TNamelessColumnsGrid(TComponent* owner = nullptr) : TWinControl(owner) {}
  TDataSource* DataSource() const { return nullptr; }
  TCollection& Columns() { return FColumns; }

 private:
  TCollection FColumns{TCollectionItemClass::Of<TCaptionItem>(), this};
};

// A plain edit control: no data source.
class TEditControl : public TWinControl {
  DVL_PUBLISHED_CLASS(TEditControl, TWinControl)

 public:
  explicit TEditControl(TComponent* owner = nullptr) : TWinControl(owner) {}
};

}  // namespace dvl::test
