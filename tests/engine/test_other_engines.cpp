/*
 * Covers the engines that export from a string list, a string grid and a list view, plus one whose
 * walk ends at once. Rows are compared as joined text, produced by the same First, Eof and Next
 * loop that an export uses. The grid and list view engines name their columns "Field" plus an
 * index, and GetFieldValue later parses that name to find the cell. The column name is therefore
 * the link between FillColumns and reading, and the name tables here fix what happens when it does
 * not parse.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Dvlenglv.h"
#include "engine/Dvlengrzlv.h"
#include "engine/Dvlengsg.h"
#include "engine/Dvlengstrings.h"
#include "tests/engine/engine_fixtures.h"

namespace dvl {
namespace {

using test::ColumnNames;

// Every row of the engine as the texts of the given columns joined by "|".
std::vector<std::string> Rows(TDVLCustomDataEngine& e, TDVLColumns& cols) {
  // Leaves the engine at its end, so a caller that reads single values afterwards has to call
  // First again. Null and unassigned values both turn into empty text, as in "Rome|Italy|".
  std::vector<std::string> rows;
  for (e.First(); !e.Eof(); e.Next()) {
    std::string row;
    for (int i = 0; i < cols.Count(); ++i)
      row += (i ? "|" : "") + VarToStr(e.GetFieldValue(&cols[i]));
    rows.push_back(row);
  }
  return rows;
}

TEST(StringsEngine, ExportsOneRowPerLineInOneColumnTitledWithTheEngineName) {
  TDVLStringsDataEngine e;
  e.SetName("CityList");
  TStringList lines;
  // The last line has no line break after it and still counts as a row.
  lines.SetText("Paris\r\nRome\r\nOslo");
  e.SetStrings(lines);
  lines.Clear();  // the engine holds its own copy

  TDVLColumns cols;
  TDVLColumnBands bands;
  e.FillColumns(cols, bands, false);
  ASSERT_EQ(cols.Count(), 1);
  const TDVLColumn& c = cols[0];
  EXPECT_EQ(c.FieldName(), "Text");
  EXPECT_EQ(c.Width(), 10);
  EXPECT_EQ(c.Color(), clWhite);
  EXPECT_EQ(c.Title().Caption(), "CityList");
  EXPECT_EQ(c.Title().Alignment(), taCenter);
  EXPECT_TRUE(c.Title().Font().Style().Contains(fsBold));

  EXPECT_EQ(e.RecordCount(), 3);
  EXPECT_EQ(Rows(e, cols), (std::vector<std::string>{"Paris", "Rome", "Oslo"}));
  // The engine answers for its "Text" column; a column with another name reads as Null.
  cols.Add()->SetFieldName("Other");
  e.First();
  EXPECT_TRUE(e.GetFieldValue(&cols[1]).IsNull());

  e.DisableControls();
  // Disabling controls opens an update on the engine's own list, so a missing EnableControls would
  // leave the count at 1.
  EXPECT_EQ(e.Strings().UpdateCount(), 1);
  e.EnableControls();
  EXPECT_EQ(e.Strings().UpdateCount(), 0);
}

TEST(StringGridEngine, ExportsEveryRowFixedRowsIncluded) {
  TStringGrid grid;
  grid.SetColCount(2);
  grid.SetRowCount(4);  // one fixed row and three data rows
  grid.SetColWidths(0, 80);
  grid.SetColWidths(1, 30);
  grid.SetColor(clCream);
  grid.SetFixedColor(clGray);
  grid.Font().SetName("Courier");
  const char* cells[4][2] = {{"City", "Pop"}, {"Paris", "2.1"}, {"Rome", "2.8"}, {"Oslo", "0.7"}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 2; ++c) grid.SetCells(c, r, cells[r][c]);

  TDVLStringGridDataEngine e;
  e.SetStringGrid(&grid);
  TDVLColumns cols;
  TDVLColumnBands bands;
  e.FillColumns(cols, bands, false);
  // Names are built from the column index and not from the header cells; "City" and "Pop" are
  // exported as an ordinary first row.
  ASSERT_EQ(ColumnNames(cols), (std::vector<std::string>{"Field0", "Field1"}));
  EXPECT_EQ(cols[0].Title().Caption(), "Field0");
  // The set widths of 80 and 30 become 20 and 7: four pixels count as one character and the
  // remainder of 30 / 4 is dropped.
  EXPECT_EQ(cols[0].Width(), 20);
  EXPECT_EQ(cols[1].Width(), 7);
  EXPECT_EQ(cols[0].Color(), clCream);
  EXPECT_EQ(cols[0].Font().Name(), "Courier");
  EXPECT_EQ(cols[0].Title().Font().Name(), "Courier");
  EXPECT_EQ(cols[0].Title().Color(), clGray);
  EXPECT_EQ(cols[0].Title().Alignment(), taCenter);

  EXPECT_EQ(e.RecordCount(), 4);
  EXPECT_EQ(Rows(e, cols),
            (std::vector<std::string>{"City|Pop", "Paris|2.1", "Rome|2.8", "Oslo|0.7"}));

  e.FillColumns(cols, bands, true);
  // A reversed column keeps its original index in its name, so "Field1" still reads grid column 1
  // although it now stands first.
  EXPECT_EQ(ColumnNames(cols), (std::vector<std::string>{"Field1", "Field0"}));
}

TEST(StringGridEngine, ColumnNamesThatAreNotGridColumns) {
  TStringGrid grid;
  grid.SetColCount(1);
  grid.SetRowCount(1);
  grid.SetCells(0, 0, "x");
  TDVLStringGridDataEngine e;
  e.SetStringGrid(&grid);
  TDVLColumns cols;
  struct Case {
    const char* name;
    bool unassigned;
    const char* text;
  };
  // With a single grid column, "Field0" reads the cell. An index out of range or not a number
  // leaves the value unassigned. A name without the exact prefix "Field" is returned as the text
  // itself, and the match is case-sensitive, as "field0" shows.
  const Case cases[] = {
      {"Field0", false, "x"}, {"Field1", true, ""},  {"Field-1", true, ""},
      {"FieldX", true, ""},   {"Total", false, "Total"}, {"field0", false, "field0"},
  };
  e.First();
  for (const Case& c : cases) {
    TDVLColumn& col = *cols.Add();
    col.SetFieldName(c.name);
    Variant v = e.GetFieldValue(&col);
    EXPECT_EQ(v.IsEmpty(), c.unassigned) << c.name;
    EXPECT_EQ(VarToStr(v), c.text) << c.name;
  }
}

// Builds a view with three columns and three items and fills the engine's columns at once. The
// view is declared before the engine, so the engine is destroyed first.
struct ListViewFixture {
  TListView view;
  TDVLListViewDataEngine engine;
  TDVLColumns cols;
  TDVLColumnBands bands;

  ListViewFixture() {
    TListColumn& a = *view.Columns().Add();
    a.SetCaption("City");
    a.SetWidth(100);
    TListColumn& b = *view.Columns().Add();
    b.SetCaption("Country");
    // Two pixels make less than one character (2 / 4 = 0), which brings in the fallback width of
    // 5, while the 100 above gives 25.
    b.SetWidth(2);
    b.SetAlignment(taRightJustify);
    view.Columns().Add()->SetCaption("Region");
    view.SetColor(clInfoBk);
    view.Font().SetName("Courier");
    struct Item { const char* caption; std::vector<std::string> subs; bool selected; };
    // Rome gets one sub-item for two sub-item columns, so its last cell must read as empty text
    // instead of failing.
    for (const Item& it : {Item{"Paris", {"France", "IDF"}, false}, Item{"Rome", {"Italy"}, true},
                           Item{"Oslo", {"Norway", "Ost"}, true}}) {
      TListItem& li = view.Items().Add();
      li.SetCaption(it.caption);
      for (const auto& s : it.subs) li.SubItems().Add(s);
      li.SetSelected(it.selected);
    }
    engine.SetListView(&view);
    engine.FillColumns(cols, bands, false);
  }
};

TEST(ListViewEngine, FillColumnsFromTheListColumns) {
  ListViewFixture f;
  ASSERT_EQ(ColumnNames(f.cols), (std::vector<std::string>{"Field0", "Field1", "Field2"}));
  EXPECT_EQ(f.cols[0].Width(), 25);
  EXPECT_EQ(f.cols[1].Width(), 5);  // below 1 character
  EXPECT_EQ(f.cols[1].Alignment(), taRightJustify);
  EXPECT_EQ(f.cols[1].Title().Alignment(), taRightJustify);
  EXPECT_EQ(f.cols[1].Title().Caption(), "Country");
  EXPECT_EQ(f.cols[0].Color(), clInfoBk);
  EXPECT_EQ(f.cols[0].Font().Name(), "Courier");
  EXPECT_EQ(f.cols[0].Title().Font().Name(), "Courier");
  EXPECT_EQ(f.cols[0].Title().Color(), clSilver);
  EXPECT_TRUE(f.engine.SelectedRecordIsSupported());

  f.engine.FillColumns(f.cols, f.bands, true);
  EXPECT_EQ(ColumnNames(f.cols), (std::vector<std::string>{"Field2", "Field1", "Field0"}));
}

TEST(ListViewEngine, ExportsFromTheFirstItemEvenWhenScrolled) {
  ListViewFixture f;
  // Scrolls Oslo to the top of the view; a walk that began at the top visible item would miss
  // Paris and Rome.
  f.view.SetTopIndex(2);
  EXPECT_EQ(f.engine.RecordCount(), 3);
  EXPECT_EQ(Rows(f.engine, f.cols),
            (std::vector<std::string>{"Paris|France|IDF", "Rome|Italy|", "Oslo|Norway|Ost"}));
}

TEST(ListViewEngine, SelectedModeWalksTheSelectedItems) {
  ListViewFixture f;
  f.engine.SetSelectedRecords(true);
  EXPECT_EQ(f.engine.RecordCount(), 2);
  EXPECT_EQ(Rows(f.engine, f.cols), (std::vector<std::string>{"Rome|Italy|", "Oslo|Norway|Ost"}));
  // The selection is cleared after a full walk, so the First below has to look at the current
  // state and not at what it found before.
  for (int i = 0; i < f.view.Items().Count(); ++i) f.view.Items()[i].SetSelected(false);
  f.engine.First();
  EXPECT_TRUE(f.engine.Eof());
}

TEST(ListViewEngine, ColumnNamesMapToCaptionAndSubItems) {
  ListViewFixture f;
  f.engine.First();
  struct Case {
    const char* name;
    const char* text;
  };
  // Index 0 is the caption and index n is sub-item n - 1, so "Field2" reads sub-item 1, "IDF". A
  // suffix that is not a number counts as 0 here, unlike in the string grid engine, and an index
  // past the sub-items gives empty text.
  const Case cases[] = {{"Field0", "Paris"}, {"FieldAbc", "Paris"}, {"Field2", "IDF"},
                        {"Field9", ""},      {"Note", "Note"}};
  for (const Case& c : cases) {
    TDVLColumn& col = *f.cols.Add();
    col.SetFieldName(c.name);
    EXPECT_EQ(VarToStr(f.engine.GetFieldValue(&col)), c.text) << c.name;
  }
}

TEST(ListViewEngine, ForgetsADestroyedListView) {
  TDVLListViewDataEngine e;
  {
    TListView view;
    view.Items().Add();
    e.SetListView(&view);
    e.First();
    // Proves that a row was current before the view is destroyed, so the Eof check after the block
    // tests the loss of the view and not an empty list.
    EXPECT_FALSE(e.Eof());
  }
  EXPECT_EQ(e.ListView(), nullptr);
  EXPECT_TRUE(e.Eof());
  EXPECT_EQ(e.RecordCount(), 0);
}

TEST(PlaceholderEngines, RaizeListViewIsAlwaysAtItsEnd) {
  TDVLRZListViewDataEngine e;
  e.OnCount = [](TObject*, int& n) { n = 4; };
  e.First();
  e.Next();
  EXPECT_EQ(e.CurrentLine(), 1);
  // Eof stays true although OnCount reports 4 rows and Next has moved the line to 1, so an export
  // loop over this engine has no passes.
  EXPECT_TRUE(e.Eof());
  EXPECT_EQ(e.RecordCount(), 4);
  TDVLColumns cols;
  EXPECT_TRUE(e.GetFieldValue(cols.Add()).IsEmpty());
}

}  // namespace
}  // namespace dvl
