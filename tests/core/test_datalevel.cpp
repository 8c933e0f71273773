// Detail levels: defaults, captions, the tree's component, copying, references, and
// the level engines of a run.
#include <gtest/gtest.h>

#include "core/Dvldatalevel.h"
#include "engine/Dvlengdb.h"
#include "platform/Rtti.h"
#include "platform/controls/DBGrids.h"
#include "platform/controls/StdCtrls.h"
#include "tests/core/test_run_support.h"

using namespace dvl;
using namespace dvl::testing;

namespace {

// Checks how detail levels behave, singly and as a tree, and what a run does to them. Levels are
// added through the exporter's DetailSources(), and a level has a DetailSources() of its own, so
// trees grow by repeating that call. The run tests keep one order: set the column source and its
// dataset, grid or engine, call CreateSourceDataEngines on the top collection, inspect
// SourceDataEngine and the columns, then call DestroySourceDataEngines, even after a failed
// create. Levels only point at datasets, grids and user engines; the tests own those.
class DataLevelTest : public ::testing::Test {
 protected:
  DataLevelTest() : Export(Log) { FillCustomers(Table); }

  // Declaration order matters: Log must exist before Export is built from it, and Export is
  // destroyed first, while the Table its levels may point at is still alive.
  std::vector<std::string> Log;
  TMemDataSet Table;
  TRecordingExport Export;
};

}  // namespace

TEST_F(DataLevelTest, NewLevelsHaveTheirDefaultsAndNumberedCaptions) {
  TDVLDataLevels& levels = Export.DetailSources();
  TDVLDataLevel* first = levels.Add();
  TDVLDataLevel* second = levels.Add();
  EXPECT_EQ(first->Caption(), "Detail0");
  EXPECT_EQ(second->Caption(), "Detail1");
  // 54 is 32 + 16 + 4 + 2, four set bits, which agrees with the four options found in the set
  // below and with dloShowCaption being absent.
  EXPECT_EQ(first->Options().ToBits(), 54u);
  EXPECT_TRUE(first->Options().Contains(dloEmbededInParentLevel));
  EXPECT_TRUE(first->Options().Contains(dloOutlineLevel));
  EXPECT_TRUE(first->Options().Contains(dloReprintTitles));
  EXPECT_TRUE(first->Options().Contains(dloAddTitle));
  EXPECT_FALSE(first->Options().Contains(dloShowCaption));
  EXPECT_EQ(first->ShiftCount(), 1);
  EXPECT_EQ(first->ColumnSource(), csDBGrid);
  EXPECT_EQ(first->Layout(), elColumnar);
  EXPECT_TRUE(first->ParentLayout());

  // Nested levels count within their own collection and belong to the same component.
  TDVLDataLevel* nested = second->DetailSources().Add();
  // This is the third level made but the first in its collection, so its number starts again at 0.
  EXPECT_EQ(nested->Caption(), "Detail0");
  EXPECT_EQ(nested->DVLControl(), &Export);
  EXPECT_EQ(nested->Columns().DVLControl(), &Export);
  EXPECT_EQ(second->DetailSources().DVLControl(), &Export);

  // A deleted level does not renumber the others; the next one counts what is there.
  levels.Delete(0);
  EXPECT_EQ(levels[0].Caption(), "Detail1");
  // One level is left after the deletion, so the new one is numbered 1 and shares its caption with
  // the survivor. Captions are therefore not unique and cannot serve as keys.
  EXPECT_EQ(levels.Add()->Caption(), "Detail1");
}

TEST_F(DataLevelTest, LevelColumnsTakeTheComponentsDefaultFont) {
  TFont font;
  font.SetName("DejaVu Sans");
  font.SetSize(13);
  // The default font is set before any level or column exists, so the columns added below must
  // pick it up from the component when they are made, the nested level's column included.
  Export.SetDefaultFont(font);
  TDVLDataLevel* level = Export.DetailSources().Add();
  TDVLColumn* column = level->Columns().Add();
  EXPECT_EQ(column->Font().Name(), "DejaVu Sans");
  EXPECT_EQ(column->Title().Font().Size(), 13);
  TDVLDataLevel* nested = level->DetailSources().Add();
  EXPECT_EQ(nested->Columns().Add()->Font().Name(), "DejaVu Sans");
}

TEST_F(DataLevelTest, AssignCopiesEverythingIntoSeparateDetailCollections) {
  TDVLDataLevel* src = Export.DetailSources().Add();
  src->SetCaption("Orders");
  src->SetShiftCount(3);
  src->SetColumnSource(csDataSet);
  src->SetDataSet(&Table);
  src->SetLayout(elTabularForm);
  src->SetParentLayout(false);
  // This replaces the whole default set, so a copy that merged options instead of overwriting them
  // would fail the comparison below.
  src->SetOptions({dloShowCaption});
  src->Columns().Add()->SetFieldName("Id");
  src->Bands().Add();
  TDVLDataLevel* items = src->DetailSources().Add();
  items->SetCaption("Items");
  // A third generation shows that the copy goes all the way down and does not stop at the direct
  // children.
  items->DetailSources().Add()->SetCaption("Parts");

  TDVLDataLevel* dst = Export.DetailSources().Add();
  dst->Assign(*src);
  EXPECT_EQ(dst->Caption(), "Orders");
  EXPECT_EQ(dst->ShiftCount(), 3);
  EXPECT_EQ(dst->ColumnSource(), csDataSet);
  // The dataset is shared: the copy holds the same pointer, unlike the detail levels, which are
  // duplicated.
  EXPECT_EQ(dst->DataSet(), &Table);
  EXPECT_EQ(dst->Layout(), elTabularForm);
  EXPECT_FALSE(dst->ParentLayout());
  EXPECT_EQ(dst->Options(), TDVLDataLevelOptions{dloShowCaption});
  ASSERT_EQ(dst->Columns().Count(), 1);
  EXPECT_EQ(dst->Columns()[0].FieldName(), "Id");
  EXPECT_EQ(dst->Bands().Count(), 1);
  ASSERT_EQ(dst->DetailSources().Count(), 1);
  EXPECT_EQ(dst->DetailSources()[0].Caption(), "Items");
  EXPECT_EQ(dst->DetailSources()[0].DetailSources()[0].Caption(), "Parts");
  EXPECT_NE(&dst->DetailSources()[0], items);
  EXPECT_EQ(dst->DetailSources()[0].DVLControl(), &Export);

  // Changing the source after the copy, once in a nested caption and once in a collection's size,
  // would show through in dst if the two still shared anything there.
  items->SetCaption("Changed");
  src->DetailSources().Add();
  EXPECT_EQ(dst->DetailSources()[0].Caption(), "Items");
  EXPECT_EQ(dst->DetailSources().Count(), 1);

  // The collection setter copies the same way.
  Export.DetailSources().SetItems(0, *dst);
  // src had two details by now, and dst has one. A count of 1 means the setter replaced the old
  // details instead of appending to them. It assigned into the existing level, so src is still a
  // valid pointer.
  EXPECT_EQ(src->DetailSources().Count(), 1);
}

TEST_F(DataLevelTest, ReferencesAreDroppedWhenTheirComponentsDie) {
  TDVLDataLevel* level = Export.DetailSources().Add();
  // Held by pointer so that both can be destroyed while the levels that refer to them live on.
  auto table = std::make_unique<TMemDataSet>();
  auto engine = std::make_unique<TDVLVirtualDataEngine>();
  level->SetDataSet(table.get());
  level->SetDataEngine(engine.get());
  TDVLDataLevel* nested = level->DetailSources().Add();
  // Two levels at different depths refer to the same table, so its single destruction has to clear
  // both references.
  nested->SetDataSet(table.get());
  table.reset();
  engine.reset();
  EXPECT_EQ(level->DataSet(), nullptr);
  EXPECT_EQ(level->DataEngine(), nullptr);
  EXPECT_EQ(nested->DataSet(), nullptr);
}

TEST_F(DataLevelTest, OnlyGridsAreAcceptedAsDBGrid) {
  TDVLDataLevel* level = Export.DetailSources().Add();
  TDataSource source;
  source.SetDataSet(&Table);
  TDBGrid grid;
  grid.SetDataSource(&source);
  level->SetDBGrid(&grid);
  EXPECT_EQ(level->DBGrid(), &grid);
  EXPECT_FALSE(level->IsWWDBGrid());

  TMemo memo;
  memo.SetName("Memo1");
  // Caught by hand because the message is checked too: it must carry the name of the refused
  // control.
  try {
    level->SetDBGrid(&memo);
    FAIL() << "a memo was accepted";
  } catch (const EDVLNotSupportedClassException& e) {
    EXPECT_STREQ(e.what(), "Assigned DBGrid (Memo1) is not a supported type");
  }
  EXPECT_EQ(level->DBGrid(), &grid);  // the old value stays
  // Null passes the type check and clears the reference.
  level->SetDBGrid(nullptr);
  EXPECT_EQ(level->DBGrid(), nullptr);
}

TEST_F(DataLevelTest, LevelEnginesAreMadeAndReleasedForARun) {
  TMemDataSet orders;
  orders.FieldDefs().Add("OrderNo", ftInteger);
  orders.FieldDefs().Add("Total", ftFloat);
  orders.FieldDefs().Add("Note", ftString, 10);
  orders.CreateDataSet();
  TDataSource source;
  source.SetDataSet(&orders);
  TDBGrid grid;
  grid.SetDataSource(&source);
  TDVLVirtualDataEngine mine;

  TDVLDataLevels& levels = Export.DetailSources();
  TDVLDataLevel* byDataset = levels.Add();
  byDataset->SetColumnSource(csDataSet);
  byDataset->SetDataSet(&orders);
  // No column source is set here because csDBGrid is the default. The level is nested so that the
  // single create call on the top collection has to descend to reach it.
  TDVLDataLevel* byGrid = byDataset->DetailSources().Add();
  byGrid->SetDBGrid(&grid);
  TDVLDataLevel* byEngine = levels.Add();
  byEngine->SetColumnSource(csDataEngine);
  byEngine->SetDataEngine(&mine);
  // A column of the user's own is what makes this level count as having custom columns; byDataset
  // gets none, so its columns come from the dataset.
  byEngine->Columns().Add()->SetFieldName("Mine");

  levels.CreateSourceDataEngines(false);
  ASSERT_NE(byDataset->SourceDataEngine, nullptr);
  EXPECT_NE(dynamic_cast<TDVLDatasetDataEngine*>(byDataset->SourceDataEngine), nullptr);
  EXPECT_NE(dynamic_cast<TDVLDBGridDataEngine*>(byGrid->SourceDataEngine), nullptr);
  EXPECT_EQ(byEngine->SourceDataEngine, &mine);
  // The nested byGrid reports 1 like the two top levels, so this number is not the nesting depth.
  for (TDVLDataLevel* l : {byDataset, byGrid, byEngine}) EXPECT_EQ(l->SourceDataEngine->Level(), 1);
  EXPECT_EQ(byDataset->SourceDataEngine->Owner(), &Export);
  EXPECT_FALSE(byDataset->IsCustomColumns);
  // One column for each of the three fields defined in orders.
  EXPECT_EQ(byDataset->Columns().Count(), 3);
  EXPECT_TRUE(byEngine->IsCustomColumns);
  // The exporter owns the two engines made for the run, for byDataset and byGrid; the engine
  // supplied by the user is not added to it.
  EXPECT_EQ(Export.ComponentCount(), 2);

  levels.DestroySourceDataEngines();
  for (TDVLDataLevel* l : {byDataset, byGrid, byEngine}) EXPECT_EQ(l->SourceDataEngine, nullptr);
  EXPECT_EQ(byDataset->Columns().Count(), 0);  // filled for the run only
  EXPECT_EQ(byEngine->Columns().Count(), 1);   // the user's
  EXPECT_EQ(Export.ComponentCount(), 0);       // grid and dataset engines freed...
  EXPECT_EQ(mine.Level(), 1);                  // ...the user's engine is alive
}

TEST_F(DataLevelTest, MissingSourcesAreNamed) {
  struct Case {
    TColumnSource Source;
    const char* Message;
  } cases[] = {
      {csDBGrid, "Property DBGrid is not specified."},
      {csDataSet, "Property Dataset is not specified."},
      {csDataEngine, "Property DataEngine is not specified."},
  };
  for (const Case& c : cases) {
    // Each case starts from a single level; this also frees the previous case's level, so the
    // pointer is fetched again below.
    Export.DetailSources().Clear();
    TDVLDataLevel* level = Export.DetailSources().Add();
    level->SetColumnSource(c.Source);
    level->Columns().Add();
    try {
      Export.DetailSources().CreateSourceDataEngines(false);
      // A non-fatal failure, so that the clean-up below and the remaining cases still run.
      ADD_FAILURE() << "no exception";
    } catch (const EDVLInvalidPropertyException& e) {
      EXPECT_STREQ(e.what(), c.Message);
    }
    Export.DetailSources().DestroySourceDataEngines();
    EXPECT_EQ(level->Columns().Count(), 1);  // a failed level keeps the user's columns
  }
}

// One failing level in a tree: the user's columns of every level survive the clean-up,
// wherever the failing level stands (first, middle, last, nested).
TEST_F(DataLevelTest, AFailedLevelLeavesTheColumnsOfEveryLevel) {
  // The index follows the order in all: 0 is a, 1 its child, 2 is b, 3 its child. With failing at
  // 2, for example, a and aChild have valid sources while b has none.
  for (int failing = 0; failing < 4; ++failing) {
    Export.DetailSources().Clear();
    TDVLDataLevels& levels = Export.DetailSources();
    TDVLDataLevel* a = levels.Add();
    TDVLDataLevel* aChild = a->DetailSources().Add();
    TDVLDataLevel* b = levels.Add();
    TDVLDataLevel* bChild = b->DetailSources().Add();
    const std::vector<TDVLDataLevel*> all = {a, aChild, b, bChild};
    for (size_t i = 0; i < all.size(); ++i) {
      all[i]->SetColumnSource(csDataSet);
      all[i]->SetDataSet(static_cast<int>(i) == failing ? nullptr : &Table);
      all[i]->Columns().Add()->SetFieldName("Name");
    }
    // The throw leaves the tree partly prepared, which is the state the clean-up on the next line
    // has to cope with.
    EXPECT_THROW(levels.CreateSourceDataEngines(false), EDVLInvalidPropertyException) << failing;
    levels.DestroySourceDataEngines();
    for (size_t i = 0; i < all.size(); ++i) {
      // Fatal on purpose, since the next line reads column 0 and needs it to exist.
      ASSERT_EQ(all[i]->Columns().Count(), 1) << "level " << i << ", failing " << failing;
      EXPECT_EQ(all[i]->Columns()[0].Field(), nullptr);
    }
  }
}

// A column points at its dataset's field during a run only.
TEST_F(DataLevelTest, ColumnsPointAtNoFieldAfterARun) {
  TDVLDataLevel* level = Export.DetailSources().Add();
  level->SetColumnSource(csDataSet);
  level->SetDataSet(&Table);
  level->Columns().Add()->SetFieldName("Name");
  Export.DetailSources().CreateSourceDataEngines(false);
  // The reference stays usable after the clean-up because this is the user's column; one filled in
  // for the run would be gone by then.
  TDVLColumn& column = level->Columns()[0];
  // The test links the column itself, through the engine's lookup, so that the clean-up has a
  // field pointer to reset.
  column.SetField(level->SourceDataEngine->FindFieldByColumn(&column));
  EXPECT_NE(column.Field(), nullptr);
  Export.DetailSources().DestroySourceDataEngines();
  EXPECT_EQ(column.Field(), nullptr);
}

TEST_F(DataLevelTest, PublishedPropertiesAreReachableByName) {
  TDVLDataLevel* level = Export.DetailSources().Add();
  SetPropText(*level, "ShiftCount", "4");
  // Sets are written as option names in brackets, separated by commas, and the text replaces the
  // whole set.
  SetPropText(*level, "Options", "[dloShowCaption,dloAddTitle]");
  SetPropText(*level, "ColumnSource", "csDataSet");
  EXPECT_EQ(level->ShiftCount(), 4);
  EXPECT_EQ(level->Options(), (TDVLDataLevelOptions{dloShowCaption, dloAddTitle}));
  EXPECT_EQ(level->ColumnSource(), csDataSet);
  EXPECT_EQ(GetPropText(*level, "Caption"), "Detail0");
}
