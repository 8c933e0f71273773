// The headless controls the engines read.
#include <gtest/gtest.h>

#include <memory>

#include "platform/Rtti.h"
#include "platform/controls/ComCtrls.h"
#include "platform/controls/DBGrids.h"
#include "platform/controls/Grids.h"
#include "platform/controls/StdCtrls.h"
#include "tests/engine/engine_fixtures.h"

namespace dvl {
namespace {

TEST(Controls, ParentsKnowTheirChildrenUntilEitherGoes) {
  TWinControl panel;
  auto a = std::make_unique<TControl>();
  auto b = std::make_unique<TControl>();
  a->SetParent(&panel);
  b->SetParent(&panel);
  ASSERT_EQ(panel.ControlCount(), 2);
  EXPECT_EQ(panel.Controls(1), b.get());
  // Destroying a child takes it out of the parent's list and closes the gap, so b moves from index
  // 1 to 0.
  a.reset();
  ASSERT_EQ(panel.ControlCount(), 1);
  EXPECT_EQ(panel.Controls(0), b.get());
  EXPECT_THROW(panel.Controls(1), EListError);

  auto box = std::make_unique<TWinControl>();
  // Setting a new parent also removes the control from the old one.
  b->SetParent(box.get());
  EXPECT_EQ(panel.ControlCount(), 0);
  // A dying parent only detaches its children. The child still belongs to its own unique_ptr, and
  // its Parent becomes null.
  box.reset();
  EXPECT_EQ(b->Parent(), nullptr);
}

TEST(Controls, StringGridResizeKeepsTheRemainingCells) {
  TStringGrid grid;
  EXPECT_EQ(grid.ColCount(), 5);
  EXPECT_EQ(grid.RowCount(), 5);
  grid.SetCells(1, 2, "b");
  grid.SetCells(4, 4, "corner");
  grid.SetColWidths(1, 99);
  // Shrinking to 2 columns and 3 rows keeps cell (1, 2), the last one inside, and loses (4, 4) for
  // good.
  grid.SetColCount(2);
  grid.SetRowCount(3);
  EXPECT_EQ(grid.Cells(1, 2), "b");
  EXPECT_EQ(grid.ColWidths(1), 99);
  grid.SetColCount(5);
  grid.SetRowCount(5);
  EXPECT_EQ(grid.Cells(4, 4), "");  // dropped with the shrink
  EXPECT_EQ(grid.ColWidths(4), grid.DefaultColWidth());
  // Reading outside the grid gives an empty text, while writing there throws.
  EXPECT_EQ(grid.Cells(9, 9), "");
  EXPECT_THROW(grid.SetCells(5, 0, "x"), EListError);
  EXPECT_THROW(grid.SetColCount(-1), EListError);
}

TEST(Controls, DBGridColumnsFindTheirFieldThroughTheGrid) {
  auto ds = test::MakeTable({{1, "Ann", 1}});
  TDataSource src;
  TDBGrid grid;
  TColumn& c = *grid.Columns().Add();
  c.SetFieldName("name");
  EXPECT_EQ(c.Field(), nullptr);
  grid.SetDataSource(&src);
  src.SetDataSet(ds.get());
  // The field is looked up through grid, source and dataset once all are linked, ignoring case:
  // "name" finds "Name".
  EXPECT_EQ(c.Field(), ds->FindField("Name"));
  EXPECT_EQ(c.Grid(), &grid);

  // The published names the probes rely on, reachable by path.
  SetPropText(grid, "Columns[0].Title.Caption", "Customer");
  EXPECT_EQ(c.Title().Caption(), "Customer");
  EXPECT_EQ(GetComponentProp(grid, "DataSource"), &src);

  grid.SelectCurrentRow();
  grid.SelectCurrentRow();  // selecting twice keeps one entry
  EXPECT_EQ(grid.SelectedRows().Count(), 1);
  EXPECT_THROW(grid.SelectedRows()[1], EListError);
}

TEST(Controls, StringHoldingControlsPublishTheirLists) {
  TMemo memo;
  TListBox box;
  TComboBox combo;
  // A line break in the text separates entries, so "a\nb" becomes two lines.
  SetPropText(memo, "Lines", "a\nb");
  SetPropText(box, "Items", "x");
  SetPropText(combo, "Items", "p\nq\nr");
  EXPECT_EQ(memo.Lines().Count(), 2);
  EXPECT_EQ(box.Items()[0], "x");
  EXPECT_EQ(combo.Items().Count(), 3);
}

}  // namespace
}  // namespace dvl
