/*
 * Tests the engines for other grid classes, which read the grid by property name, and the engines
 * that supply no columns or rows yet. SetDBGrid checks the kind of grid before accepting it.
 * FillColumns then takes columns from the grid's own list or column items and completes them from
 * the dataset's fields. If that list or collection is empty, the fields alone decide the columns.
 * The walk uses the dataset found through the grid's data source.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Dvlengdv.h"
#include "engine/Dvlengeh.h"
#include "engine/Dvlengvg.h"
#include "engine/Dvlengww.h"
#include "tests/engine/engine_fixtures.h"

namespace dvl {
namespace {

using test::ColumnNames;
using test::MakeTable;

TEST(VendorGridEngines, RefuseAGridOfAnotherKind) {
  test::TEditControl edit;
  edit.SetName("Edit1");
  test::TSelectedListGrid ww;
  test::TFieldsGrid tms;
  TDVLwwDBGridDataEngine wwEngine;
  TDVLDBAdvStringGridDataEngine tmsEngine;
  wwEngine.SetDBGrid(&ww);
  tmsEngine.SetDBGrid(&tms);

  // A try block is used here because the message is checked too, and it must contain the name of
  // the refused component.
  try {
    wwEngine.SetDBGrid(&edit);
    FAIL() << "no exception";
  } catch (const EDVLNotSupportedClassException& e) {
    EXPECT_STREQ(e.what(), "Property Edit1 is not specified.");
  }
  // The check comes before the assignment, so a refused grid leaves the previous one attached.
  EXPECT_EQ(wwEngine.DBGrid(), &ww);  // unchanged
  EXPECT_THROW(wwEngine.SetDBGrid(&tms), EDVLNotSupportedClassException);
  EXPECT_THROW(tmsEngine.SetDBGrid(&ww), EDVLNotSupportedClassException);
  // Set by name, as a .dvl specification file or the command does, the check still applies.
  EXPECT_THROW(SetComponentProp(tmsEngine, "DBGrid", &edit), EDVLNotSupportedClassException);
  EXPECT_EQ(tmsEngine.DBGrid(), &tms);
  // Null passes the check and simply detaches the grid.
  wwEngine.SetDBGrid(nullptr);
  EXPECT_EQ(wwEngine.DBGrid(), nullptr);
}

// Gives the cells and the titles different fonts so that the tests can tell which one a column
// received. The engine is declared after the grid and the data, so it is destroyed before them.
struct SelectedGridFixture {
  std::unique_ptr<TMemDataSet> ds = MakeTable({{1, "Ann", 1}, {2, "Bob", 2}});
  TDataSource src;
  test::TSelectedListGrid grid;
  TDVLwwDBGridDataEngine engine;
  TDVLColumns cols;
  TDVLColumnBands bands;

  SelectedGridFixture() {
    src.SetDataSet(ds.get());
    grid.SetDataSource(&src);
    grid.SetColor(clInfoBk);
    grid.Font().SetName("Courier");
    grid.TitleFont().SetName("Verdana");
    engine.SetDBGrid(&grid);
  }
};

TEST(WWDBGridEngine, AnEmptySelectedListIsFilledFromTheVisibleFields) {
  SelectedGridFixture f;
  for (const char* n : {"Notes", "Photo", "Data"}) f.ds->FieldByName(n).SetVisible(false);
  f.ds->FieldByName("Name").SetDisplayLabel("Customer");
  f.engine.FillColumns(f.cols, f.bands, false);

  // FillColumns writes into the grid's own list here, one line per visible field holding name,
  // width and title split by tabs. Later calls then find a filled list and follow it.
  EXPECT_EQ(f.grid.Selected().Text(), "ID\t10\tID\r\nName\t20\tCustomer\r\nPrice\t10\tPrice\r\n");
  ASSERT_EQ(ColumnNames(f.cols), (std::vector<std::string>{"ID", "Name", "Price"}));
  const TDVLColumn& name = f.cols[1];
  EXPECT_EQ(name.Width(), 20);
  EXPECT_EQ(name.Title().Caption(), "Customer");
  EXPECT_EQ(name.Color(), clInfoBk);
  EXPECT_EQ(name.Font().Name(), "Courier");
  EXPECT_EQ(name.Title().Font().Name(), "Verdana");
  EXPECT_EQ(name.Title().Color(), clSilver);
  EXPECT_EQ(name.DataType(), ctString);
  EXPECT_EQ(f.cols[0].DataType(), ctString);  // not derived from the field
  EXPECT_EQ(f.cols[0].Alignment(), taRightJustify);
}

TEST(WWDBGridEngine, SelectedLinesOverrideWidthAndTitle) {
  SelectedGridFixture f;
  f.ds->FieldByName("Price").SetVisible(false);
  // The 12 replaces the field's width of 10 and "Amount" its title; the fourth part is ignored.
  f.grid.Selected().Add("Price\t12\tAmount\textra");
  f.grid.Selected().Add("Name\twide");  // a width that is not a number is ignored
  f.grid.Selected().Add("Ghost");       // not a field of the dataset
  f.engine.FillColumns(f.cols, f.bands, true);

  ASSERT_EQ(ColumnNames(f.cols), (std::vector<std::string>{"Ghost", "Name", "Price"}));
  EXPECT_EQ(f.cols[0].Title().Caption(), "");
  // With neither a field nor a width in its line, "Ghost" ends up with width 0 and no title.
  EXPECT_EQ(f.cols[0].Width(), 0);
  EXPECT_EQ(f.cols[1].Width(), 20);
  EXPECT_EQ(f.cols[1].Title().Caption(), "Name");
  EXPECT_EQ(f.cols[2].Width(), 12);
  EXPECT_EQ(f.cols[2].Title().Caption(), "Amount");
  // Being listed is enough to get a column even for a hidden field, but the column takes over the
  // field's hidden state.
  EXPECT_FALSE(f.cols[2].Visible());
  EXPECT_EQ(f.grid.Selected().Count(), 3);  // a non-empty list is left as it is
}

TEST(WWDBGridEngine, WalksTheDatasetAndTreatsTheLastRowAsFooter) {
  SelectedGridFixture f;
  EXPECT_EQ(f.engine.Dataset(), f.ds.get());
  std::vector<int> rows;
  for (f.engine.First(); !f.engine.Eof(); f.engine.Next()) rows.push_back(f.engine.CurrentRow());
  EXPECT_EQ(rows, (std::vector<int>{0, 1}));
  EXPECT_TRUE(f.engine.IsDataRow(1));
  // With two records the last row index is 2 - 1 = 1, so turning footers on makes row 1 a footer
  // and leaves row 0 as data.
  f.engine.SetExportFooters(true);
  EXPECT_TRUE(f.engine.IsDataRow(0));
  EXPECT_FALSE(f.engine.IsDataRow(1));
}

TEST(AdvStringGridEngine, ReadsTheColumnItemsByPropertyName) {
  auto ds = MakeTable({});
  // The column items set no width, so this field width is where the 33 checked below comes from.
  ds->FieldByName("Name").SetDisplayWidth(33);
  TDataSource src;
  src.SetDataSet(ds.get());
  test::TFieldsGrid grid;
  grid.SetDataSource(&src);
  auto& name = grid.AddField<test::TFieldsGridColumn>();
  name.FieldName = "Name";
  name.Alignment = taCenter;
  name.Color = clLime;
  name.Visible = false;
  name.Font.SetName("Courier");
  name.Title.Caption = "Customer";
  name.Title.Alignment = taRightJustify;
  name.Title.Color = clNavy;
  name.Title.Font.SetName("Verdana");
  grid.AddField<test::TFieldsGridColumn>().FieldName = "Comment";  // no such field

  TDVLDBAdvStringGridDataEngine e;
  e.SetDBGrid(&grid);
  EXPECT_EQ(e.Dataset(), ds.get());
  TDVLColumns cols;
  TDVLColumnBands bands;
  e.FillColumns(cols, bands, false);
  ASSERT_EQ(ColumnNames(cols), (std::vector<std::string>{"Name", "Comment"}));
  const TDVLColumn& c = cols[0];
  EXPECT_EQ(c.Alignment(), taCenter);
  EXPECT_EQ(c.Width(), 33);
  EXPECT_EQ(c.Color(), clLime);
  EXPECT_FALSE(c.Visible());
  EXPECT_EQ(c.Font().Name(), "Courier");
  EXPECT_EQ(c.Title().Caption(), "Customer");
  EXPECT_EQ(c.Title().Alignment(), taRightJustify);
  EXPECT_EQ(c.Title().Color(), clNavy);
  EXPECT_EQ(c.Title().Font().Name(), "Verdana");
  // "Comment" matches no field, so it gets the default width of 10.
  EXPECT_EQ(cols[1].Width(), 10);

  e.FillColumns(cols, bands, true);
  EXPECT_EQ(ColumnNames(cols), (std::vector<std::string>{"Comment", "Name"}));
}

TEST(AdvStringGridEngine, TextTitlesAndGridsWithoutColumnItems) {
  auto ds = MakeTable({});
  TDataSource src;
  src.SetDataSet(ds.get());
  // Uses an item class whose Title is plain text instead of an object with its own caption, font
  // and colour; the engine has to accept both forms.
  test::TFieldsGrid grid(TCollectionItemClass::Of<test::TTextTitleGridColumn>());
  grid.SetDataSource(&src);
  TDVLDBAdvStringGridDataEngine e;
  e.SetDBGrid(&grid);
  TDVLColumns cols;
  TDVLColumnBands bands;

  // No items: the columns come from the dataset's fields.
  e.FillColumns(cols, bands, false);
  EXPECT_EQ(cols.Count(), 6);
  EXPECT_EQ(cols[0].Title().Caption(), "ID");

  // A single item is enough to switch from the six dataset fields to the grid's own columns.
  auto& item = grid.AddField<test::TTextTitleGridColumn>();
  item.FieldName = "Price";
  item.Title = "Amount";
  e.FillColumns(cols, bands, false);
  ASSERT_EQ(cols.Count(), 1);
  EXPECT_EQ(cols[0].Title().Caption(), "Amount");
  EXPECT_EQ(cols[0].Width(), 10);  // the float field's display width
}

TEST(PlaceholderEngines, HaveNoDatasetAndFillNoColumns) {
  TDVLVolgaDBGridDataEngine volga;
  TDVLDBGridEHDataEngine eh;
  // The list type is spelled out because the two pointers have different types, and the compiler
  // could not deduce a common one from the braces.
  for (TDVLCustomDBDataEngine* e : std::initializer_list<TDVLCustomDBDataEngine*>{&volga, &eh}) {
    TDVLColumns cols;
    TDVLColumnBands bands;
    cols.Add();
    bands.Add();
    bool raised = false;
    e->OnFillColumns = [&](TObject*) { raised = true; };
    e->FillColumns(cols, bands, false);
    // The planted column and band are gone, so these engines clear both collections even though
    // they add nothing and raise no event.
    EXPECT_EQ(cols.Count(), 0);
    EXPECT_EQ(bands.Count(), 0);
    EXPECT_FALSE(raised);
    EXPECT_EQ(e->Dataset(), nullptr);
    EXPECT_TRUE(e->SelectedRecordIsSupported());
    e->First();
    EXPECT_TRUE(e->Eof());
  }
}

TEST(PlaceholderEngines, OwnGridEngineCountsRowsAndKnowsFooters) {
  TDVLdvDBGridDataEngine e;
  e.First();
  e.Next();
  EXPECT_EQ(e.CurrentRow(), 1);
  EXPECT_EQ(e.RecordCount(), 0);
  e.SetExportFooters(true);
  // With no records the limit is 0 - 1 = -1, so index 0 already counts as a footer. With footers
  // off the count is not consulted and the same row is data.
  EXPECT_FALSE(e.IsDataRow(0));  // Index >= RecordCount - 1
  e.SetExportFooters(false);
  EXPECT_TRUE(e.IsDataRow(0));
}

}  // namespace
}  // namespace dvl
