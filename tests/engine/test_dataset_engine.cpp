/*
 * Exercises the engine that exports a dataset, using small in-memory tables. It covers three
 * things: turning fields into columns, walking records by moving the dataset's own cursor, and
 * putting that cursor back afterwards. Selected-record mode is the exception, since it yields the
 * current record once without moving. The engine does not own the dataset, so the last test
 * destroys the two in either order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Dvlengdb.h"
#include "tests/engine/engine_fixtures.h"

namespace dvl {
namespace {

using test::ColumnNames;
using test::MakeTable;

// Reads ID from the dataset rather than through the engine, so the result shows where the engine
// has really put the cursor. The dataset passed in must be the one attached to the engine; outside
// selected-record mode it is left at its end.
std::vector<int> WalkIds(TDVLCustomDataEngine& e, TDataSet& ds) {
  std::vector<int> ids;
  for (e.First(); !e.Eof(); e.Next()) ids.push_back(ds.FieldByName("ID").AsInteger());
  return ids;
}

TEST(DatasetEngine, FillColumnsDescribesEveryField) {
  auto ds = MakeTable({{1, "Ann", 2.5}});
  auto& price = dynamic_cast<TFloatField&>(ds->FieldByName("Price"));
  ds->FieldByName("Name").SetDisplayLabel("Customer");
  ds->FieldByName("Name").SetDisplayWidth(30);
  // Hiding a field does not drop its column: Data is still listed below, with Visible false.
  ds->FieldByName("Data").SetVisible(false);

  TDVLDatasetDataEngine e;
  e.SetDataset(ds.get());
  TDVLColumns cols;
  TDVLColumnBands bands;
  // The band and the stale column are planted to show that FillColumns empties both collections
  // before adding its own columns.
  bands.Add();
  cols.Add()->SetFieldName("stale");
  e.FillColumns(cols, bands, false);

  EXPECT_EQ(bands.Count(), 0);
  ASSERT_EQ(ColumnNames(cols),
            (std::vector<std::string>{"ID", "Name", "Price", "Notes", "Photo", "Data"}));
  const TDVLColumn& id = cols[0];
  EXPECT_EQ(id.Alignment(), taRightJustify);
  EXPECT_EQ(id.Title().Alignment(), taRightJustify);
  EXPECT_EQ(id.DataType(), ctInteger);
  EXPECT_EQ(id.Color(), clWhite);
  EXPECT_EQ(id.Title().Color(), clSilver);
  EXPECT_TRUE(id.Title().Font().Style().Contains(fsBold));
  const TDVLColumn& name = cols[1];
  EXPECT_EQ(name.Title().Caption(), "Customer");
  EXPECT_EQ(name.Width(), 30);
  EXPECT_EQ(name.DataType(), ctString);
  EXPECT_EQ(cols[2].DataType(), ctDouble);
  EXPECT_EQ(cols[2].Precision(), 0);  // the platform's 15 means "not set"
  EXPECT_EQ(cols[3].DataType(), ctMEMO);
  EXPECT_EQ(cols[4].DataType(), ctGraphic);
  EXPECT_EQ(cols[5].DataType(), ctBLOB);
  EXPECT_FALSE(cols[5].Visible());

  // An explicit 7 is copied to the column, unlike the default checked above. The next call passes
  // true to reverse the order, which moves Price from index 2 to index 3.
  price.SetPrecision(7);
  e.FillColumns(cols, bands, true);
  ASSERT_EQ(ColumnNames(cols),
            (std::vector<std::string>{"Data", "Photo", "Notes", "Price", "Name", "ID"}));
  EXPECT_EQ(cols[3].Precision(), 7);
}

TEST(DatasetEngine, FieldColumnsFollowTheHandlersColumns) {
  auto ds = MakeTable({});
  TDVLDatasetDataEngine e;
  e.SetDataset(ds.get());
  e.OnFillColumns = [](TObject* sender) {
    TDVLColumn& c = *static_cast<TDVLColumns*>(sender)->Add();
    c.SetFieldName("Printed");
    c.SetColumnKind(ckSysVar);
  };
  TDVLColumns cols;
  TDVLColumnBands bands;
  e.FillColumns(cols, bands, false);
  // One column from the handler plus six from the fields makes 7, with the handler's column first.
  ASSERT_EQ(cols.Count(), 7);
  EXPECT_EQ(cols[0].FieldName(), "Printed");
  EXPECT_EQ(cols[1].FieldName(), "ID");

  // Without a dataset only the handler's columns remain.
  e.SetDataset(nullptr);
  // The collection is cleared again before the handler runs, so the count is 1 and not 7 + 1.
  e.FillColumns(cols, bands, false);
  EXPECT_EQ(cols.Count(), 1);
}

TEST(DatasetEngine, WalksEveryRecordAndFindsFieldsByName) {
  auto ds = MakeTable({{1, "Ann", 2.5}, {2, "Bob", 3.5}, {3, "Cid", 0}});
  TDVLDatasetDataEngine e;
  e.SetDataset(ds.get());
  EXPECT_TRUE(e.SelectedRecordIsSupported());
  EXPECT_EQ(e.RecordCount(), 3);
  EXPECT_EQ(WalkIds(e, *ds), (std::vector<int>{1, 2, 3}));

  TDVLColumns cols;
  TDVLColumn& name = *cols.Add();
  name.SetFieldName("NAME");  // field lookup ignores case
  TDVLColumn& missing = *cols.Add();
  missing.SetFieldName("Country");
  // The walk above left the dataset at its end, so it must go back to the first record before a
  // value can be read as "Ann".
  ds->First();
  // Comparing pointers shows that the lookup returns the dataset's own field object and not a
  // copy.
  EXPECT_EQ(e.FindFieldByColumn(&name), ds->FindField("Name"));
  EXPECT_EQ(VarToStr(e.GetFieldValue(&name)), "Ann");
  EXPECT_EQ(e.FindFieldByColumn(&missing), nullptr);
  EXPECT_TRUE(e.GetFieldValue(&missing).IsNull());
  EXPECT_EQ(e.FindFieldByColumn(nullptr), nullptr);

  ds->FieldByName("Name").SetRequired(true);
  ds->FieldByName("ID").SetReadOnly(true);
  // This becomes index 2, after name and missing. Both references are used again below, so adding
  // a column must not relocate the existing ones.
  cols.Add()->SetFieldName("ID");
  EXPECT_TRUE(e.RequiredByColumn(&name));
  EXPECT_FALSE(e.ReadOnlyByColumn(&name));
  EXPECT_TRUE(e.ReadOnlyByColumn(&cols[2]));
  EXPECT_FALSE(e.RequiredByColumn(&missing));
}

TEST(DatasetEngine, RecordCountIsCachedForTheLifeOfTheEngine) {
  auto ds = MakeTable({{1, "Ann", 1}, {2, "Bob", 2}});
  TDVLDatasetDataEngine e;
  e.SetDataset(ds.get());
  EXPECT_EQ(e.RecordCount(), 2);
  // The first engine has already stored 2 and keeps it after this append, while a new engine
  // counts 3. Code that adds records between two exports therefore needs a new engine to get the
  // new total.
  ds->AppendRecord({3, "Cid", 3.0, Null(), Null(), Null()});
  EXPECT_EQ(e.RecordCount(), 2);
  TDVLDatasetDataEngine fresh;
  fresh.SetDataset(ds.get());
  EXPECT_EQ(fresh.RecordCount(), 3);
}

TEST(DatasetEngine, SelectedRecordModeYieldsTheCurrentRecordOnce) {
  auto ds = MakeTable({{1, "Ann", 1}, {2, "Bob", 2}, {3, "Cid", 3}});
  // Moves to record 2, so that a walk that wrongly began at the first record would show up as 1.
  ds->Next();
  TDVLDatasetDataEngine e;
  e.SetDataset(ds.get());
  e.SetSelectedRecords(true);
  int firsts = 0;
  e.OnFirst = [&](TObject*) { ++firsts; };
  // The answer is 1 although the table holds three records, because this mode exports just the
  // current one.
  EXPECT_EQ(e.RecordCount(), 1);
  EXPECT_EQ(WalkIds(e, *ds), (std::vector<int>{2}));
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 2);  // not moved
  // First raises no OnFirst in this mode, in keeping with the dataset not being moved.
  EXPECT_EQ(firsts, 0);
  EXPECT_EQ(WalkIds(e, *ds), (std::vector<int>{2}));  // First starts over

  // An empty dataset still gives one record, whose fields read as empty.
  auto empty = MakeTable({});
  TDVLDatasetDataEngine e2;
  e2.SetDataset(empty.get());
  e2.SetSelectedRecords(true);
  TDVLColumns cols;
  cols.Add()->SetFieldName("Name");
  int rows = 0;
  for (e2.First(); !e2.Eof(); e2.Next()) {
    ++rows;
    EXPECT_EQ(VarToStr(e2.GetFieldValue(&cols[0])), "");
  }
  EXPECT_EQ(rows, 1);
}

TEST(DatasetEngine, RestorePositionReturnsToTheSavedRecordWhileItExists) {
  auto ds = MakeTable({{1, "Ann", 1}, {2, "Bob", 2}, {3, "Cid", 3}});
  TDVLDatasetDataEngine e;
  e.SetDataset(ds.get());
  std::vector<std::string> log;
  e.OnBeforeExecute = [&](TObject*) { log.push_back("before"); };
  e.OnAfterExecute = [&](TObject*) { log.push_back("after"); };

  ds->Next();  // on 2
  e.SavePosition();
  // Runs the cursor off to the end so that RestorePosition has a real move to undo.
  WalkIds(e, *ds);
  e.RestorePosition();
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 2);
  EXPECT_EQ(log, (std::vector<std::string>{"before", "after"}));

  // The saved record is deleted during the export: the dataset stays put.
  e.SavePosition();  // on 2
  ds->Delete();      // now on 3
  // Puts the cursor on record 1, which is neither the deleted record nor its neighbour, so an
  // unwanted move by RestorePosition would be visible.
  ds->First();
  e.RestorePosition();
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 1);
  // The bookmark is freed: a second restore does not move the dataset either.
  ds->Last();
  e.RestorePosition();
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 3);
}

TEST(DatasetEngine, ControlsAreDisabledAndEnabledOnTheDataset) {
  auto ds = MakeTable({});
  TDVLDatasetDataEngine e;
  e.SetDataset(ds.get());
  // The two calls must stay paired: after one disable and one enable, the dataset reports its
  // controls as enabled again.
  e.DisableControls();
  EXPECT_TRUE(ds->ControlsDisabled());
  e.EnableControls();
  EXPECT_FALSE(ds->ControlsDisabled());
}

TEST(DatasetEngine, ForgetsADestroyedDataset) {
  TDVLDatasetDataEngine e;
  {
    // This table dies at the end of the block while still attached. The engine has to drop its
    // pointer at that moment, or the calls after the block would reach a destroyed object.
    auto ds = MakeTable({{1, "Ann", 1}});
    e.SetDataset(ds.get());
    EXPECT_EQ(GetComponentProp(e, "Dataset"), ds.get());
  }
  EXPECT_EQ(e.Dataset(), nullptr);
  EXPECT_TRUE(e.Eof());
  EXPECT_EQ(e.RecordCount(), 0);
  e.First();  // harmless without a dataset
  TDVLColumns cols;
  TDVLColumnBands bands;
  e.FillColumns(cols, bands, false);
  EXPECT_EQ(cols.Count(), 0);

  // The engine may die first as well.
  auto ds = MakeTable({});
  {
    // Here the order is reversed: the engine goes first, so destroying the dataset afterwards must
    // not try to notify it.
    TDVLDatasetDataEngine shortLived;
    shortLived.SetDataset(ds.get());
  }
  ds.reset();
}

}  // namespace
}  // namespace dvl
