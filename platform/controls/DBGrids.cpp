/*
 * Connects grid columns and selected rows to the dataset behind a DB grid. A column reaches its
 * field by walking from its collection to the grid, from there to the data source and dataset, and
 * ends with nullptr if a link is absent. Selection is kept as bookmarks taken from the dataset's
 * current record. The Assign methods copy settings between objects of the same kind and leave
 * other sources to the base class.
 */
#include "platform/controls/DBGrids.h"

#include <algorithm>
#include <string>

namespace dvl {

DVL_PUBLISHED(TColumnTitle) {
  p.Str("Caption", &TColumnTitle::Caption, &TColumnTitle::SetCaption, "");
  p.Enum("Alignment", &TColumnTitle::Alignment, &TColumnTitle::SetAlignment, taLeftJustify);
  p.Object("Font", [](TColumnTitle& t) -> TFont& { return t.Font(); });
  p.Color("Color", &TColumnTitle::Color, &TColumnTitle::SetColor, clBtnFace);
}

DVL_PUBLISHED(TColumn) {
  p.Str("FieldName", &TColumn::FieldName, &TColumn::SetFieldName, "");
  p.Int("Width", &TColumn::Width, &TColumn::SetWidth, 64);
  p.Enum("Alignment", &TColumn::Alignment, &TColumn::SetAlignment, taLeftJustify);
  p.Color("Color", &TColumn::Color, &TColumn::SetColor, clWindow);
  p.Object("Font", [](TColumn& c) -> TFont& { return c.Font(); });
  p.Bool("Visible", &TColumn::Visible, &TColumn::SetVisible, true);
  p.Object("Title", [](TColumn& c) -> TColumnTitle& { return c.Title(); });
}

DVL_PUBLISHED(TCustomDBGrid) {
  p.Component("DataSource", &TCustomDBGrid::DataSource, &TCustomDBGrid::SetDataSource);
  p.Collection("Columns", [](TCustomDBGrid& g) -> TDBGridColumns& { return g.Columns(); });
  p.Object("SelectedRows", [](TCustomDBGrid& g) -> TBookmarkList& { return g.SelectedRows(); })
      .NotStored();
  p.Object("TitleFont", [](TCustomDBGrid& g) -> TFont& { return g.TitleFont(); });
}

DVL_PUBLISHED(TDBGrid) {}

TPersistent* TColumnTitle::GetOwner() const { return FColumn; }

void TColumnTitle::Assign(const TPersistent& src) {
  const auto* t = dynamic_cast<const TColumnTitle*>(&src);
  if (t == nullptr) {
    TPersistent::Assign(src);
    return;
  }
  // FColumn is left alone: it names the column that holds this title, so copying it would make
  // GetOwner report the source's column.
  FCaption = t->FCaption;
  FAlignment = t->FAlignment;
  FFont.Assign(t->FFont);
  FColor = t->FColor;
}

TCustomDBGrid* TColumn::Grid() const {
  // The cast is unchecked, so a TColumn must live only in a TDBGridColumns; a column without a
  // collection gives nullptr here.
  auto* columns = static_cast<TDBGridColumns*>(Collection());
  return columns != nullptr ? columns->Grid() : nullptr;
}

TField* TColumn::Field() const {
  TCustomDBGrid* grid = Grid();
  TDataSet* ds = grid != nullptr ? grid->DataSet() : nullptr;
  // Looked up by name on each call and not cached, so a changed data source or field name takes
  // effect at once.
  return ds != nullptr && !FFieldName.empty() ? ds->FindField(FFieldName) : nullptr;
}

void TColumn::Assign(const TPersistent& src) {
  const auto* c = dynamic_cast<const TColumn*>(&src);
  if (c == nullptr) {
    TCollectionItem::Assign(src);
    return;
  }
  FFieldName = c->FFieldName;
  FWidth = c->FWidth;
  FAlignment = c->FAlignment;
  FColor = c->FColor;
  FFont.Assign(c->FFont);
  FVisible = c->FVisible;
  // Goes through the title's own Assign, which keeps this title tied to this column.
  FTitle.Assign(c->FTitle);
}

std::string TColumn::DisplayName() const {
  return FFieldName.empty() ? TCollectionItem::DisplayName() : FFieldName;
}

// The grid is passed twice: to the base as the owner, and to FGrid as the typed pointer that
// TColumn::Grid returns.
TDBGridColumns::TDBGridColumns(TCustomDBGrid* grid)
    : TCollection(TCollectionItemClass::Of<TColumn>(), grid), FGrid(grid) {}

const TBookmark& TBookmarkList::Items(int index) const {
  if (index < 0 || index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return FItems[static_cast<std::size_t>(index)];
}

int TBookmarkList::IndexOf(const TBookmark& bookmark) const {
  auto it = std::find(FItems.begin(), FItems.end(), bookmark);
  return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

void TBookmarkList::Assign(const TPersistent& src) {
  const auto* list = dynamic_cast<const TBookmarkList*>(&src);
  if (list == nullptr) {
    TPersistent::Assign(src);
    return;
  }
  FItems = list->FItems;
}

TDataSet* TCustomDBGrid::DataSet() const {
  TDataSource* src = DataSource();
  return src != nullptr ? src->DataSet() : nullptr;
}

void TCustomDBGrid::SelectCurrentRow() {
  TDataSet* ds = DataSet();
  if (ds == nullptr) return;
  TBookmark b = ds->GetBookmark();
  // Add does not look for duplicates, so the test is made here: selecting the same record twice
  // leaves one entry. An empty bookmark is not added.
  if (!b.empty() && SelectedRows().IndexOf(b) < 0) SelectedRows().Add(b);
}

TDBGrid::TDBGrid(TComponent* AOwner) : TCustomDBGrid(AOwner) {}

}  // namespace dvl
