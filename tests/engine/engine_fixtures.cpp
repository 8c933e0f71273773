/*
 * Registers property names for the look-alike grids, so that code working only with names can
 * reach their members. The blocks tie a text name to a getter, with a setter where the property is
 * assignable, or to a data member. Objects and collections are handed out by reference, so a path
 * can run from a grid to an item and on to its title or font.
 */
#include "tests/engine/engine_fixtures.h"

namespace dvl::test {

DVL_PUBLISHED(TSelectedListGrid) {
  p.Component("DataSource", &TSelectedListGrid::DataSource, &TSelectedListGrid::SetDataSource);
  p.Strings("Selected", &TSelectedListGrid::Selected);
  p.Object("TitleFont", &TSelectedListGrid::TitleFont);
}

DVL_PUBLISHED(TFieldsGridTitle) {
  p.Str("Caption", &TFieldsGridTitle::Caption);
  p.Enum("Alignment", &TFieldsGridTitle::Alignment);
  p.Color("Color", &TFieldsGridTitle::Color);
  p.Object("Font", [](TFieldsGridTitle& t) -> TFont& { return t.Font; });
}

DVL_PUBLISHED(TFieldsGridColumn) {
  p.Str("FieldName", &TFieldsGridColumn::FieldName);
  p.Enum("Alignment", &TFieldsGridColumn::Alignment);
  p.Color("Color", &TFieldsGridColumn::Color);
  p.Bool("Visible", &TFieldsGridColumn::Visible);
  p.Object("Font", [](TFieldsGridColumn& c) -> TFont& { return c.Font; });
  p.Object("Title", [](TFieldsGridColumn& c) -> TFieldsGridTitle& { return c.Title; });
}

// Title is text here but an object in TFieldsGridColumn, so readers must check the property's kind
// as well as its name.
DVL_PUBLISHED(TTextTitleGridColumn) {
  p.Str("FieldName", &TTextTitleGridColumn::FieldName);
  p.Str("Title", &TTextTitleGridColumn::Title);
}

DVL_PUBLISHED(TFieldsGrid) {
  p.Component("DataSource", &TFieldsGrid::DataSource, &TFieldsGrid::SetDataSource);
  p.Collection("Fields", &TFieldsGrid::Fields);
}

DVL_PUBLISHED(TCaptionItem) { p.Str("Caption", &TCaptionItem::Caption); }

DVL_PUBLISHED(TNamelessColumnsGrid) {
  p.Component("DataSource", &TNamelessColumnsGrid::DataSource);
  p.Collection("Columns", &TNamelessColumnsGrid::Columns);
}

DVL_PUBLISHED(TEditControl) {}

}  // namespace dvl::test
