// The DB grid: a control that shows a dataset through a data source, with a collection
// of columns (field name, width, alignment, colour, font, visibility and a title) and
// a list of selected rows (bookmarks). TCustomDBGrid is what engines read; TDBGrid is
// the headless implementation.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/DB.h"
#include "platform/controls/Controls.h"

namespace dvl {

class TColumn;
class TCustomDBGrid;

class TColumnTitle : public TPersistent {
  DVL_PUBLISHED_CLASS(TColumnTitle, TPersistent)

 public:
  explicit TColumnTitle(TColumn* column = nullptr) : FColumn(column) {}

  const std::string& Caption() const { return FCaption; }
  void SetCaption(std::string_view value) { FCaption = value; }
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment value) { FAlignment = value; }
  TFont& Font() { return FFont; }
  const TFont& Font() const { return FFont; }
  void SetFont(const TFont& value) { FFont.Assign(value); }
  TColor Color() const { return FColor; }
  void SetColor(TColor value) { FColor = value; }

  TPersistent* GetOwner() const override;
  void Assign(const TPersistent& src) override;

 private:
  TColumn* FColumn;
  std::string FCaption;
  TAlignment FAlignment = taLeftJustify;
  TFont FFont;
  TColor FColor = clBtnFace;
};

// A grid column. Width is in pixels.
class TColumn : public TCollectionItem {
  DVL_PUBLISHED_CLASS(TColumn, TCollectionItem)

 public:
  TColumn() = default;

  const std::string& FieldName() const { return FFieldName; }
  void SetFieldName(std::string_view value) { FFieldName = value; }
  int Width() const { return FWidth; }
  void SetWidth(int value) { FWidth = value; }
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment value) { FAlignment = value; }
  TColor Color() const { return FColor; }
  void SetColor(TColor value) { FColor = value; }
  TFont& Font() { return FFont; }
  const TFont& Font() const { return FFont; }
  void SetFont(const TFont& value) { FFont.Assign(value); }
  bool Visible() const { return FVisible; }
  void SetVisible(bool value) { FVisible = value; }
  TColumnTitle& Title() { return FTitle; }
  const TColumnTitle& Title() const { return FTitle; }
  void SetTitle(const TColumnTitle& value) { FTitle.Assign(value); }

  // The grid that holds the column (through its collection), or nullptr.
  TCustomDBGrid* Grid() const;
  // The field of the grid's dataset named FieldName, or nullptr (no grid, no data
  // source, no dataset, or no such field).
  TField* Field() const;

  void Assign(const TPersistent& src) override;
  std::string DisplayName() const override;

 private:
  std::string FFieldName;
  int FWidth = 64;
  TAlignment FAlignment = taLeftJustify;
  TColor FColor = clWindow;
  TFont FFont;
  bool FVisible = true;
  TColumnTitle FTitle{this};
};

class TDBGridColumns : public TCollection {
 public:
  explicit TDBGridColumns(TCustomDBGrid* grid = nullptr);

  TCustomDBGrid* Grid() const { return FGrid; }
  TColumn* Add() { return static_cast<TColumn*>(TCollection::Add()); }
  TColumn* Items(int index) const { return static_cast<TColumn*>(TCollection::Items(index)); }
  TColumn& operator[](int index) const { return *Items(index); }

 private:
  TCustomDBGrid* FGrid;
};

// The bookmarks of the selected rows of a grid, in selection order.
class TBookmarkList : public TPersistent {
 public:
  TBookmarkList() = default;

  int Count() const { return static_cast<int>(FItems.size()); }
  // Raises EListError for a bad index.
  const TBookmark& Items(int index) const;
  const TBookmark& operator[](int index) const { return Items(index); }
  void Add(const TBookmark& bookmark) { FItems.push_back(bookmark); }
  void Clear() { FItems.clear(); }
  // The position of the bookmark in the list, -1 when absent.
  int IndexOf(const TBookmark& bookmark) const;

  void Assign(const TPersistent& src) override;

 private:
  std::vector<TBookmark> FItems;
};

// What engines read from a DB grid. The published properties "DataSource", "Columns",
// "SelectedRows", "TitleFont", "Color" and "Font" let code that only has a component
// recognise the grid by name.
class TCustomDBGrid : public TWinControl {
  DVL_PUBLISHED_CLASS(TCustomDBGrid, TWinControl)

 public:
  explicit TCustomDBGrid(TComponent* AOwner = nullptr) : TWinControl(AOwner) {}

  virtual TDataSource* DataSource() const = 0;
  virtual void SetDataSource(TDataSource* value) = 0;
  virtual TDBGridColumns& Columns() = 0;
  virtual TBookmarkList& SelectedRows() = 0;
  virtual TFont& TitleFont() = 0;

  // The data source's dataset, or nullptr.
  TDataSet* DataSet() const;
  // Selects the dataset's current record (adds its bookmark to SelectedRows).
  void SelectCurrentRow();
};

class TDBGrid : public TCustomDBGrid {
  DVL_PUBLISHED_CLASS(TDBGrid, TCustomDBGrid)

 public:
  explicit TDBGrid(TComponent* AOwner = nullptr);

  TDataSource* DataSource() const override { return FDataSource.Get(); }
  void SetDataSource(TDataSource* value) override { FDataSource = value; }
  TDBGridColumns& Columns() override { return FColumns; }
  TBookmarkList& SelectedRows() override { return FSelectedRows; }
  TFont& TitleFont() override { return FTitleFont; }

 private:
  TComponentRef<TDataSource> FDataSource{this};
  TDBGridColumns FColumns{this};
  TBookmarkList FSelectedRows;
  TFont FTitleFont;
};

}  // namespace dvl
