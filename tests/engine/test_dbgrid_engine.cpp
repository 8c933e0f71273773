/*
 * Tests exporting through a database grid, and the probes that recognise grids of different kinds
 * by their properties. The engine reaches its records by following the grid to its data source and
 * on to the dataset, so breaking a link leaves it without data. Columns are copied from the grid,
 * while widths and data types come from the matching fields. In selected mode the grid's selected
 * rows take the place of the full record walk. The probe tests then run the same questions over
 * several component classes and over a tree of nested owners.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Dvlengdb.h"
#include "engine/Dvlengww.h"
#include "platform/controls/DBGrids.h"
#include "tests/engine/engine_fixtures.h"

namespace dvl {
namespace {

using test::ColumnNames;
using test::MakeTable;

// Wires table, data source, grid and engine into one chain of non-owning pointers. Members are
// destroyed in reverse order of declaration, so the engine goes before the grid, and the grid
// before the source and table it points to; keep that order when adding members.
struct GridFixture {
  std::unique_ptr<TMemDataSet> ds = MakeTable({{1, "Ann", 1}, {2, "Bob", 2}, {3, "Cid", 3}});
  TDataSource src;
  TDBGrid grid;
  TDVLDBGridDataEngine engine;

  GridFixture() {
    src.SetDataSet(ds.get());
    grid.SetDataSource(&src);
    engine.SetDBGrid(&grid);
  }
  std::vector<int> Walk() {
    std::vector<int> ids;
    for (engine.First(); !engine.Eof(); engine.Next())
      ids.push_back(ds->FieldByName("ID").AsInteger());
    return ids;
  }
  // Takes a record number starting at 1: Select(3) goes to the first record and moves by 2.
  // Selections add up over several calls, and the dataset is left on the chosen record.
  void Select(int recNo) {
    ds->First();
    ds->MoveBy(recNo - 1);
    grid.SelectCurrentRow();
  }
};

TEST(DBGridEngine, FillColumnsCopiesTheGridColumns) {
  GridFixture f;
  f.ds->FieldByName("Name").SetDisplayWidth(25);
  TColumn& name = *f.grid.Columns().Add();
  name.SetFieldName("Name");
  name.SetAlignment(taCenter);
  name.SetColor(clYellow);
  name.Font().SetName("Courier");
  name.SetVisible(false);
  name.Title().SetCaption("Customer");
  name.Title().SetAlignment(taRightJustify);
  name.Title().Font().SetSize(15);
  name.Title().SetColor(clAqua);
  f.grid.Columns().Add()->SetFieldName("Price");
  f.grid.Columns().Add()->SetFieldName("Calculated");  // no such field

  TDVLColumns cols;
  TDVLColumnBands bands;
  bool eventRaised = false;
  f.engine.OnFillColumns = [&](TObject*) { eventRaised = true; };
  bands.Add();
  f.engine.FillColumns(cols, bands, false);
  // Unlike the plain dataset engine, this one fills its columns without raising OnFillColumns.
  EXPECT_FALSE(eventRaised);
  EXPECT_EQ(bands.Count(), 0);
  ASSERT_EQ(ColumnNames(cols), (std::vector<std::string>{"Name", "Price", "Calculated"}));
  const TDVLColumn& c = cols[0];
  EXPECT_EQ(c.Width(), 25);
  EXPECT_EQ(c.Alignment(), taCenter);
  EXPECT_EQ(c.Color(), clYellow);
  EXPECT_EQ(c.Font().Name(), "Courier");
  EXPECT_FALSE(c.Visible());
  EXPECT_EQ(c.Title().Caption(), "Customer");
  EXPECT_EQ(c.Title().Alignment(), taRightJustify);
  EXPECT_EQ(c.Title().Font().Size(), 15);
  EXPECT_EQ(c.Title().Color(), clAqua);
  EXPECT_EQ(cols[1].DataType(), ctDouble);
  EXPECT_EQ(cols[1].Precision(), 0);
  // "Calculated" has no field to take a width or type from, so it falls back to 10 characters and
  // text.
  EXPECT_EQ(cols[2].Width(), 10);
  EXPECT_EQ(cols[2].DataType(), ctString);

  f.engine.FillColumns(cols, bands, true);
  EXPECT_EQ(ColumnNames(cols), (std::vector<std::string>{"Calculated", "Price", "Name"}));

  // With no grid columns the result is empty; the engine does not fall back on the dataset's six
  // fields.
  f.grid.Columns().Clear();
  f.engine.FillColumns(cols, bands, false);
  EXPECT_EQ(cols.Count(), 0);
}

TEST(DBGridEngine, WalksAllRecordsOrOnlyTheSelectedRows) {
  GridFixture f;
  EXPECT_TRUE(f.engine.SelectedRecordIsSupported());
  EXPECT_EQ(f.engine.Dataset(), f.ds.get());
  EXPECT_EQ(f.Walk(), (std::vector<int>{1, 2, 3}));

  f.engine.SetSelectedRecords(true);
  f.engine.First();
  // An empty selection gives no rows, whereas the plain dataset engine yields one record in this
  // mode.
  EXPECT_TRUE(f.engine.Eof());  // nothing selected
  EXPECT_EQ(f.engine.RecordCount(), 0);

  f.Select(3);
  f.Select(1);
  EXPECT_EQ(f.engine.RecordCount(), 2);
  // Rows come back in the order they were selected, 3 before 1, and not in record order. The count
  // of 2 also shows that the earlier 0 was not kept.
  EXPECT_EQ(f.Walk(), (std::vector<int>{3, 1}));
}

TEST(DBGridEngine, WithoutGridOrDataSourceThereIsNoDataset) {
  GridFixture f;
  f.src.SetDataSet(nullptr);
  EXPECT_EQ(f.engine.Dataset(), nullptr);
  EXPECT_TRUE(f.engine.Eof());
  f.grid.SetDataSource(nullptr);
  EXPECT_EQ(f.engine.Dataset(), nullptr);

  auto grid = std::make_unique<TDBGrid>();
  f.engine.SetDBGrid(grid.get());
  // The grid is destroyed while attached, so the engine must clear its own pointer; the
  // selected-row count after that has to cope with having no grid.
  grid.reset();
  EXPECT_EQ(f.engine.DBGrid(), nullptr);
  f.engine.SetSelectedRecords(true);
  EXPECT_EQ(f.engine.RecordCount(), 0);
}

TEST(GridProbes, RecogniseGridKindsByTheirPublishedProperties) {
  auto ds = MakeTable({});
  TDataSource src;
  src.SetDataSet(ds.get());
  TDBGrid grid;
  grid.SetDataSource(&src);
  test::TSelectedListGrid ww;
  ww.SetDataSource(&src);
  test::TFieldsGrid tms;
  tms.SetDataSource(&src);
  test::TNamelessColumnsGrid nameless;
  test::TEditControl edit;
  TDataSource notAControl;

  struct Case {
    TComponent* component;
    bool isGrid, isWW, isTMS;
  };
  const Case cases[] = {
      {&grid, true, false, false},      {&ww, true, true, false},
      {&tms, true, false, true},        {&nameless, false, false, false},
      {&edit, false, false, false},     {&notAControl, false, false, false},
      {nullptr, false, false, false},
  };
  for (const Case& c : cases) {
    // Both flags start as true so that the probe has to write false itself, including for a null
    // component or one that is not a grid.
    bool isWW = true, isTMS = true;
    EXPECT_EQ(PropIsDBGrid(c.component, isWW, isTMS), c.isGrid)
        << (c.component ? c.component->ClassName() : "nil");
    EXPECT_EQ(isWW, c.isWW);
    EXPECT_EQ(isTMS, c.isTMS);
  }

  EXPECT_EQ(GetPropAsDataSet(&grid), ds.get());
  EXPECT_EQ(GetPropAsDataSet(&tms), ds.get());
  EXPECT_EQ(GetPropAsDataSet(&nameless), nullptr);
  EXPECT_EQ(GetPropAsDataSet(&edit), nullptr);

  // The probes hand back the grid's own objects, as the address comparisons show, so a change made
  // through the result changes the grid.
  EXPECT_EQ(GetPropAsSelected(&ww), &ww.Selected());
  EXPECT_EQ(GetPropAsSelected(&grid), nullptr);

  EXPECT_EQ(GetPropAsColumns(&grid), &grid.Columns());
  EXPECT_EQ(GetPropAsColumns(&tms), &tms.Fields());
  EXPECT_EQ(GetPropAsColumns(&edit), nullptr);

  EXPECT_EQ(GetPropAsSelectedList(&grid), &grid.SelectedRows());
  EXPECT_EQ(GetPropAsSelectedList(&ww), nullptr);
}

TEST(GridProbes, FillGridListFindsGridsInContainersAndFrames) {
  // The constructor argument sets the owner, and the search follows ownership: Orders belongs to
  // the frame and Deep to the panel.
  TComponent form;
  form.SetName("Form1");
  auto* grid = new TDBGrid(&form);
  grid->SetName("Grid1");
  auto* edit = new test::TEditControl(&form);
  edit->SetName("Edit1");
  auto* frame = new TFrame(&form);
  frame->SetName("Frame1");
  auto* inner = new test::TSelectedListGrid(frame);
  inner->SetName("Orders");
  auto* panel = new TWinControl(&form);
  panel->SetName("Panel1");
  auto* deep = new test::TFieldsGrid(TCollectionItemClass::Of<test::TFieldsGridColumn>(), panel);
  deep->SetName("Deep");

  TStringList names;
  FillGridList(&form, names);
  // A grid inside a frame is listed with the frame's name in front, while one inside a plain panel
  // keeps its bare name. The edit control is left out, and the names come in creation order.
  EXPECT_EQ(names.Text(), "Grid1\r\nFrame1.Orders\r\nDeep\r\n");
}

}  // namespace
}  // namespace dvl
