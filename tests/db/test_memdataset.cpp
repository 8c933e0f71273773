// The dataset contract over the in-memory table: navigation, editing, bookmarks, data
// links, DisableControls and master/detail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_test_support.h"
#include "platform/DB.h"
#include "platform/MemDataSet.h"
#include "platform/Rtti.h"

namespace dvl {
namespace {

// Id and Name, with the given ids.
void Fill(TMemDataSet& ds, std::initializer_list<int> ids) {
  ds.FieldDefs().Add("Id", ftInteger);
  ds.FieldDefs().Add("Name", ftString, 10);
  ds.CreateDataSet();
  for (int id : ids) ds.AppendRecord({id, "n" + std::to_string(id)});
  ds.First();
}

std::vector<int> Walk(TDataSet& ds) {
  std::vector<int> ids;
  for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(ds.FieldByName("Id").AsInteger());
  return ids;
}

// Records what a data link hears.
class RecordingLink : public TDataLink {
 public:
  std::vector<std::string> Events;

 protected:
  void ActiveChanged() override { Events.push_back(Active() ? "active" : "inactive"); }
  void DataSetChanged() override { Events.push_back("changed"); }
  void DataSetScrolled() override { Events.push_back("scrolled"); }
  void EditingChanged() override { Events.push_back("editing"); }
};

TEST(MemDataSet, NavigationKeepsBofAndEofAsTheHostDoes) {
  TMemDataSet ds;
  Fill(ds, {1, 2, 3});
  EXPECT_TRUE(ds.Bof());
  EXPECT_FALSE(ds.Eof());
  EXPECT_EQ(ds.RecordCount(), 3);
  ds.Last();
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(ds.FieldByName("Id").AsInteger(), 3);
  ds.Next();  // past the end: stays on the last record
  EXPECT_EQ(ds.FieldByName("Id").AsInteger(), 3);
  ds.Prior();
  EXPECT_FALSE(ds.Eof());
  EXPECT_EQ(ds.RecNo(), 2);
  EXPECT_EQ(ds.MoveBy(-5), -1);
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(ds.FieldByName("Id").AsInteger(), 1);

  TMemDataSet empty;
  Fill(empty, {});
  EXPECT_TRUE(empty.Bof() && empty.Eof() && empty.IsEmpty());
  EXPECT_TRUE(empty.FieldByName("Name").IsNull());
  EXPECT_EQ(empty.FieldByName("Name").AsString(), "");
}

TEST(MemDataSet, EditingInsertsEditsAndDeletes) {
  TMemDataSet ds;
  Fill(ds, {1, 3});
  ds.Next();  // on 3
  ds.Insert();
  EXPECT_EQ(ds.State(), dsInsert);
  ds.FieldByName("Id").SetAsInteger(2);
  ds.Post();
  EXPECT_EQ(ds.FieldByName("Id").AsInteger(), 2);
  EXPECT_EQ(Walk(ds), (std::vector<int>{1, 2, 3}));

  ds.First();
  ds.Edit();
  ds.FieldByName("Name").SetAsString("changed");
  ds.Cancel();
  EXPECT_EQ(ds.FieldByName("Name").AsString(), "n1");
  ds.Edit();
  ds.FieldByName("Name").SetAsString("first");
  ds.Next();  // moving posts the edit
  ds.First();
  EXPECT_EQ(ds.FieldByName("Name").AsString(), "first");

  ds.Next();
  ds.Delete();  // deleting 2 lands on 3
  EXPECT_EQ(ds.FieldByName("Id").AsInteger(), 3);
  ds.Delete();  // deleting the last lands on the new last
  EXPECT_EQ(ds.FieldByName("Id").AsInteger(), 1);
  ds.Delete();
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_THROW(ds.Delete(), EDatabaseError);
}

TEST(MemDataSet, RequiredReadOnlyAndStateErrors) {
  TMemDataSet ds;
  ds.FieldDefs().Add("Id", ftInteger, 0, true);
  ds.CreateDataSet();
  EXPECT_THROW(ds.Post(), EDatabaseError);  // not editing
  ds.Append();
  try {
    ds.Post();
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'Id' must have a value");
  }
  ds.Cancel();
  EXPECT_THROW(ds.AppendRecord({1, 2}), EDatabaseError);  // more values than fields
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_TRUE(ds.IsEmpty());

  ds.SetReadOnly(true);
  EXPECT_THROW(ds.Append(), EDatabaseError);
  ds.Close();
  EXPECT_THROW(ds.First(), EDatabaseError);
  EXPECT_THROW(ds.RecordCount(), EDatabaseError);
}

TEST(MemDataSet, BookmarksSurviveAWalkAndDieWithTheirRecord) {
  TMemDataSet ds;
  Fill(ds, {1, 2, 3, 4});
  ds.Next();
  const TBookmark saved = ds.GetBookmark();  // on 2
  // An export-like walk: disable controls, walk everything, go back.
  ds.DisableControls();
  EXPECT_EQ(Walk(ds), (std::vector<int>{1, 2, 3, 4}));
  ASSERT_TRUE(ds.BookmarkValid(saved));
  ds.GotoBookmark(saved);
  ds.EnableControls();
  EXPECT_EQ(ds.FieldByName("Id").AsInteger(), 2);

  // Inserting before it moves the record but not the bookmark's meaning.
  ds.First();
  ds.Insert();
  ds.FieldByName("Id").SetAsInteger(0);
  ds.Post();
  ds.GotoBookmark(saved);
  EXPECT_EQ(ds.FieldByName("Id").AsInteger(), 2);

  ds.Delete();
  EXPECT_FALSE(ds.BookmarkValid(saved));
  EXPECT_THROW(ds.GotoBookmark(saved), EDatabaseError);
  EXPECT_FALSE(ds.BookmarkValid(TBookmark{1, 2, 3}));
  TBookmark b = ds.GetBookmark();
  ds.FreeBookmark(b);
  EXPECT_TRUE(b.empty());
}

TEST(MemDataSet, DataLinksHearChangesUnlessControlsAreDisabled) {
  TMemDataSet ds;
  Fill(ds, {1, 2});
  TDataSource src;
  RecordingLink link;
  link.SetDataSource(&src);
  src.SetDataSet(&ds);
  int dataChanges = 0;
  src.OnDataChange = [&](TDataSource&, TField*) { ++dataChanges; };
  EXPECT_EQ(link.Events, (std::vector<std::string>{"inactive", "active"}));

  link.Events.clear();
  ds.Next();
  ds.Edit();
  EXPECT_EQ(link.Events, (std::vector<std::string>{"scrolled", "editing"}));
  ds.Cancel();

  link.Events.clear();
  ds.DisableControls();
  ds.DisableControls();
  ds.First();
  ds.Next();
  ds.EnableControls();
  EXPECT_TRUE(link.Events.empty());
  ds.EnableControls();  // the outermost one reports a single change
  EXPECT_EQ(link.Events, (std::vector<std::string>{"changed"}));
  EXPECT_GT(dataChanges, 0);

  // A dataset freed under its source leaves the source empty.
  auto* temp = new TMemDataSet;
  Fill(*temp, {9});
  src.SetDataSet(temp);
  delete temp;
  EXPECT_EQ(src.DataSet(), nullptr);
  EXPECT_FALSE(link.Active());
}

class MasterDetail : public ::testing::Test {
 protected:
  void SetUp() override {
    master.FieldDefs().Add("CustId", ftInteger);
    master.CreateDataSet();
    for (int id : {10, 20, 30}) master.AppendRecord({id});
    source.SetDataSet(&master);
    detail.FieldDefs().Add("OrderId", ftInteger);
    detail.FieldDefs().Add("Cust", ftInteger);
    detail.CreateDataSet();
    for (auto [order, cust] : {std::pair{1, 10}, {2, 20}, {3, 10}, {4, 20}, {5, 20}}) detail.AppendRecord({order, cust});
    detail.SetMasterFields("Cust=CustId");
    detail.SetMasterSource(&source);
    master.First();
  }
  std::vector<int> Orders() {
    std::vector<int> ids;
    for (detail.First(); !detail.Eof(); detail.Next()) ids.push_back(detail.FieldByName("OrderId").AsInteger());
    return ids;
  }
  TMemDataSet master, detail;
  TDataSource source;
};

TEST_F(MasterDetail, DetailFollowsTheMaster) {
  EXPECT_EQ(Orders(), (std::vector<int>{1, 3}));
  master.Next();
  EXPECT_EQ(detail.FieldByName("OrderId").AsInteger(), 2);  // repositioned on its first row
  EXPECT_EQ(Orders(), (std::vector<int>{2, 4, 5}));
  EXPECT_EQ(detail.RecordCount(), 3);
  master.Next();
  EXPECT_TRUE(detail.IsEmpty());
  // Still following while the master's controls are disabled (a nested export).
  master.DisableControls();
  master.First();
  EXPECT_EQ(Orders(), (std::vector<int>{1, 3}));
  master.EnableControls();
}

TEST_F(MasterDetail, NewDetailRecordsBelongToTheMasterRecord) {
  master.Last();
  detail.AppendRecord({6});
  EXPECT_EQ(detail.FieldByName("Cust").AsInteger(), 30);
  EXPECT_EQ(Orders(), (std::vector<int>{6}));
  // Moving a record to another master takes it out of view.
  detail.Edit();
  detail.FieldByName("Cust").SetAsInteger(10);
  detail.Post();
  EXPECT_TRUE(detail.IsEmpty());
  master.First();
  EXPECT_EQ(Orders(), (std::vector<int>{1, 3, 6}));
}

TEST_F(MasterDetail, LinksAreCheckedAndPublished) {
  EXPECT_THROW(detail.SetMasterFields("Nope=CustId"), EDatabaseError);
  detail.SetMasterFields("Cust=CustId");
  TDataSource own;
  own.SetDataSet(&detail);
  EXPECT_THROW(detail.SetMasterSource(&own), EDatabaseError);  // circular
  EXPECT_EQ(GetComponentProp(detail, "MasterSource"), &source);
  EXPECT_EQ(GetStrProp(detail, "MasterFields"), "Cust=CustId");
  EXPECT_EQ(GetComponentProp(source, "DataSet"), &master);
  // The master source going away ends the link.
  {
    TDataSource temp;
    temp.SetDataSet(&master);
    detail.SetMasterSource(&temp);
  }
  EXPECT_EQ(detail.MasterSource(), nullptr);
}

TEST(MemDataSet, CopyFromTakesDefinitionsAndRecords) {
  TMemDataSet src;
  Fill(src, {5, 6});
  src.Next();
  TMemDataSet copy;
  copy.CopyFrom(src);
  EXPECT_EQ(src.FieldByName("Id").AsInteger(), 6);  // position restored
  EXPECT_EQ(Walk(copy), (std::vector<int>{5, 6}));
  EXPECT_EQ(copy.FieldByName("Name").Size(), 10);
}

TEST(MemDataSet, PersistentFieldsKeepTheirSettingsAcrossOpenAndClose) {
  TMemDataSet ds;
  ds.FieldDefs().Add("Id", ftInteger);
  ds.FieldDefs().Add("Name", ftString, 10);
  auto* name = new TStringField(&ds);
  name->SetFieldName("Name");
  name->SetDisplayLabel("Customer");
  name->SetDataSet(&ds);
  ds.Open();
  EXPECT_EQ(ds.FieldCount(), 1);  // only the persistent field
  ds.AppendRecord({"abc"});
  EXPECT_EQ(ds.FieldByName("name").AsString(), "abc");
  EXPECT_THROW(name->SetFieldName("Other"), EDatabaseError);  // not while open
  ds.Close();
  EXPECT_EQ(ds.FieldByName("Name").DisplayLabel(), "Customer");
  ds.Open();
  EXPECT_TRUE(ds.IsEmpty());

  ds.Close();
  auto* missing = new TIntegerField(&ds);
  missing->SetFieldName("Missing");
  missing->SetDataSet(&ds);
  EXPECT_THROW(ds.Open(), EDatabaseError);
  EXPECT_FALSE(ds.Active());
}

}  // namespace
}  // namespace dvl
