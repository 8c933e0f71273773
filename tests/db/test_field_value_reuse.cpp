// A field keeps the value it last looked up until its dataset moves, changes state or
// changes data: every read after such a change must see the new value, never the kept one.
#include <gtest/gtest.h>

#include <string>

#include "platform/DB.h"
#include "platform/MemDataSet.h"

namespace dvl {
namespace {

class FieldValueReuse : public ::testing::Test {
 protected:
  void SetUp() override {
    ds.FieldDefs().Add("Name", ftString, 10);
    ds.CreateDataSet();
    for (const char* n : {"a", "b", "c"}) ds.AppendRecord({Variant(n)});
    ds.First();
  }
  // Reads the field twice, the second time from the kept value.
  std::string Name() {
    TField& f = ds.FieldByName("Name");
    const std::string first = f.AsString();
    EXPECT_EQ(f.AsString(), first);
    return f.IsNull() ? "<null>" : first;
  }
  TMemDataSet ds;
};

TEST_F(FieldValueReuse, EveryMoveShowsTheNewRecord) {
  EXPECT_EQ(Name(), "a");
  ds.Next();
  EXPECT_EQ(Name(), "b");
  const TBookmark b = ds.GetBookmark();
  ds.Last();
  EXPECT_EQ(Name(), "c");
  ds.Next();  // no move at the end: still the last record
  EXPECT_EQ(Name(), "c");
  ds.Prior();
  ds.Prior();
  EXPECT_EQ(Name(), "a");
  ds.GotoBookmark(b);
  EXPECT_EQ(Name(), "b");
  EXPECT_EQ(ds.MoveBy(1), 1);
  EXPECT_EQ(Name(), "c");
}

TEST_F(FieldValueReuse, EditingInsertingAndDeletingShowTheCurrentValue) {
  TField& f = ds.FieldByName("Name");
  EXPECT_EQ(Name(), "a");
  ds.Edit();
  EXPECT_EQ(Name(), "a");  // the edit buffer, copied from the record
  f.SetAsString("x");
  EXPECT_EQ(Name(), "x");
  ds.Cancel();
  EXPECT_EQ(Name(), "a");
  ds.Edit();
  f.SetAsString("y");
  ds.Post();
  EXPECT_EQ(Name(), "y");
  ds.Append();
  EXPECT_EQ(Name(), "<null>");
  f.SetAsString("d");
  ds.Post();
  EXPECT_EQ(Name(), "d");
  ds.First();
  ds.Delete();
  EXPECT_EQ(Name(), "b");
  ds.EmptyDataSet();
  EXPECT_EQ(Name(), "<null>");
}

// Two datasets that went through the same changes have the same record stamp: a field moved
// from one to the other must not take the first one's value along.
TEST(FieldValueReuseAcrossDataSets, AMovedFieldReadsItsNewDataSet) {
  TMemDataSet one, two;
  auto* field = new TStringField(nullptr);  // freed by the dataset that holds it last
  field->SetFieldName("Name");
  field->SetSize(10);
  field->SetDataSet(&one);
  one.FieldDefs().Add("Name", ftString, 10);
  one.Open();
  one.AppendRecord({Variant("from one")});
  EXPECT_EQ(field->AsString(), "from one");
  one.Close();

  field->SetDataSet(&two);
  two.FieldDefs().Add("Name", ftString, 10);
  two.Open();
  two.AppendRecord({Variant("from two")});
  EXPECT_EQ(field->AsString(), "from two");
}

}  // namespace
}  // namespace dvl
