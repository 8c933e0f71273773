/*
 * Checks what an export engine does with no data source behind it and which events it raises, then
 * does the same for an engine whose rows come purely from handlers. The tests act as the exporter:
 * they call FillColumns to describe the columns, then loop with First, Eof and Next and read
 * values with GetFieldValue. Handlers are lambdas that write into captured locals, and the
 * assertions read those locals once the calls return.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Dvlengine.h"

namespace dvl {
namespace {

TEST(CustomEngine, BaseOperationsAreHarmlessAndRaiseTheirEvents) {
  TDVLCustomDataEngine e;
  std::vector<std::string> log;
  e.OnFirst = [&](TObject* s) { log.push_back(s == &e ? "first" : "?"); };
  e.OnNext = [&](TObject*, bool& abort) {
    log.push_back("next");
    abort = true;
  };
  e.OnBeforeExecute = [&](TObject*) { log.push_back("before"); };
  e.OnAfterExecute = [&](TObject*) { log.push_back("after"); };

  EXPECT_FALSE(e.SelectedRecordIsSupported());
  EXPECT_TRUE(e.Eof());
  // RecordCount is 0 here and row 5 still counts as data, so the default answer does not depend on
  // the count.
  EXPECT_TRUE(e.IsDataRow(5));
  EXPECT_EQ(e.RecordCount(), 0);
  // SavePosition raises OnBeforeExecute and RestorePosition raises OnAfterExecute, which is why
  // the log below opens with "before" and closes with "after".
  e.SavePosition();
  e.First();
  e.Next();
  e.Next();  // Abort set in OnNext changes nothing for the caller
  e.RestorePosition();
  EXPECT_EQ(log, (std::vector<std::string>{"before", "first", "next", "next", "after"}));

  TDVLColumns cols;
  TDVLColumn& c = *cols.Add();
  c.SetDataType(ctCurrency);
  // With no data source the answer is Null; the virtual engine further down gives an unassigned
  // value instead, and the two are tested with different predicates.
  EXPECT_TRUE(e.GetFieldValue(&c).IsNull());
  EXPECT_EQ(e.DataTypeByColumn(&c), ftCurrency);
  EXPECT_FALSE(e.RequiredByColumn(&c));
  EXPECT_FALSE(e.ReadOnlyByColumn(&c));
  EXPECT_EQ(e.FindFieldByColumn(&c), nullptr);

  TAlignment al = taCenter;
  TFont font;
  TFont* fnt = &font;
  TColor color = clRed;
  // The alignment, font pointer and colour are compared afterwards because this call must leave
  // the caller's settings as they were.
  e.ApplyCellColors(0, 0, al, fnt, color);
  EXPECT_EQ(al, taCenter);
  EXPECT_EQ(fnt, &font);
  EXPECT_EQ(color, clRed);
}

TEST(CustomEngine, RecordCountComesFromOnCount) {
  TDVLCustomDataEngine e;
  // Starting at -1 tells a handler that was not called apart from one that received 0.
  int seen = -1;
  e.OnCount = [&](TObject*, int& count) {
    seen = count;
    count = 42;
  };
  EXPECT_EQ(e.RecordCount(), 42);
  EXPECT_EQ(seen, 0);  // the argument starts at 0
}

TEST(CustomEngine, FillColumnsClearsThenLetsTheHandlerAddColumns) {
  TDVLCustomDataEngine e;
  TDVLColumns cols;
  TDVLColumnBands bands;
  cols.Add()->SetFieldName("old");
  bands.Add();
  int countSeen = -1;
  e.OnFillColumns = [&](TObject* sender) {
    auto* target = dynamic_cast<TDVLColumns*>(sender);
    // A failed ASSERT_EQ returns from the lambda alone, so the test body goes on; countSeen then
    // stays -1 and the check after FillColumns fails as well.
    ASSERT_EQ(target, &cols);
    countSeen = target->Count();
    target->Add()->SetFieldName("new");
  };
  e.FillColumns(cols, bands, false);
  EXPECT_EQ(countSeen, 0);
  EXPECT_EQ(bands.Count(), 0);
  ASSERT_EQ(cols.Count(), 1);
  EXPECT_EQ(cols[0].FieldName(), "new");
}

TEST(VirtualEngine, WithoutOnCountItIsAtEofAtOnce) {
  TDVLVirtualDataEngine e;
  e.First();
  EXPECT_TRUE(e.Eof());
  EXPECT_EQ(e.RecordCount(), 0);
  TDVLColumns cols;
  // Without OnGetValue the value stays unassigned (written as empty text).
  EXPECT_TRUE(e.GetFieldValue(cols.Add()).IsEmpty());
}

TEST(VirtualEngine, WalksTheRowsItsHandlersDescribe) {
  TDVLVirtualDataEngine e;
  const std::vector<std::string> names = {"Ann", "Bob", "Cid"};
  int countCalls = 0;
  e.OnCount = [&](TObject*, int& count) {
    ++countCalls;
    count = static_cast<int>(names.size());
  };
  e.OnFillColumns = [](TObject* sender) {
    TDVLColumn& c = *static_cast<TDVLColumns*>(sender)->Add();
    c.SetFieldName("Name");
    c.Title().SetCaption("Customer");
  };
  e.OnGetValue = [&](TObject* sender, TDVLColumn* column, Variant& value) {
    EXPECT_TRUE(value.IsEmpty());
    auto& self = *static_cast<TDVLVirtualDataEngine*>(sender);
    // CurrentRow serves as the index into names, so it has to be 0 after First and grow by one
    // with Next.
    value = column->FieldName() + ":" + names[static_cast<std::size_t>(self.CurrentRow())];
  };
  int firsts = 0;
  e.OnFirst = [&](TObject*) { ++firsts; };

  TDVLColumns cols;
  TDVLColumnBands bands;
  e.FillColumns(cols, bands, false);
  std::vector<std::string> got;
  for (e.First(); !e.Eof(); e.Next()) got.push_back(VarToStr(e.GetFieldValue(&cols[0])));
  EXPECT_EQ(got, (std::vector<std::string>{"Name:Ann", "Name:Bob", "Name:Cid"}));
  EXPECT_EQ(firsts, 1);
  // Three rows answer false and the fourth call answers true, giving 3 + 1 = 4; a count query from
  // FillColumns, Next or GetFieldValue would raise this number.
  EXPECT_EQ(countCalls, 4);  // Eof asks on every call
}

}  // namespace
}  // namespace dvl
