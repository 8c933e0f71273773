// Allocations under a replaced global operator new that only counts while a test asks it to:
// the per-cell routines allocate no more than their result, and an export whose N-th
// allocation fails ends with an exception, never with std::terminate (an allocation that
// throws inside a destructor or a free notification would end the whole test program).
#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include "core/Dvldatalevel.h"
#include "core/Exportds.h"
#include "platform/MemDataSet.h"
#include "platform/Streams.h"
#include "platform/ui/UIServices.h"
#include "writers/Dvl2txt.h"

namespace {
thread_local bool g_counting = false;
thread_local long g_allocations = 0;
thread_local long g_failAt = 0;  // while counting, this allocation (1-based) throws; 0: none
}  // namespace

void* operator new(std::size_t size) {
  if (g_counting && ++g_allocations == g_failAt) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Not inlined: the compiler would otherwise see free() of a pointer from operator new.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace dvl {
namespace {

class TPlainExport : public TDravolinBaseComponent {};

template <typename F>
long AllocationsOf(F&& f) {
  g_allocations = 0;
  g_counting = true;
  f();
  g_counting = false;
  return g_allocations;
}

TEST(HotPath, CellTextAndTypeAllocateOnlyTheResult) {
  TMemDataSet ds;
  ds.FieldDefs().Add("Text", ftString, 100);
  ds.FieldDefs().Add("Qty", ftInteger);
  ds.FieldDefs().Add("Price", ftFloat);
  ds.CreateDataSet();
  ds.AppendRecord({std::string(60, 'x'), 0, 2.5});
  TPlainExport c;
  c.SetBlankIfZero(true);
  TDVLColumn* column = c.Columns().Add();
  TField* text = &ds.FieldByName("Text");
  TField* qty = &ds.FieldByName("Qty");
  TField* price = &ds.FieldByName("Price");

  std::string result;
  EXPECT_LE(AllocationsOf([&] { result = c.GetFieldStr(text, column); }), 1);
  EXPECT_EQ(result.size(), 60u);
  for (TField* f : {text, qty, price})
    for (bool blank : {false, true})
      EXPECT_EQ(AllocationsOf([&] { (void)TDVLCustomBaseComponent::GetFieldType(f, blank); }), 0)
          << f->FieldName() << blank;
}

// A whole export under one owner, from making the components to freeing them: three
// customers, each with its orders as a detail level, as text into a memory stream. The
// orders come first, so they are freed last and hear their master link go away.
std::string ExportCustomersWithOrders() {
  TComponent owner;
  auto* orders = new TMemDataSet(&owner);
  orders->FieldDefs().Add("Customer", ftInteger);
  orders->FieldDefs().Add("Item", ftString, 10);
  orders->CreateDataSet();
  orders->AppendRecord({1, "apple"});
  orders->AppendRecord({3, "pear"});
  auto* customers = new TMemDataSet(&owner);
  customers->FieldDefs().Add("Id", ftInteger);
  customers->FieldDefs().Add("Name", ftString, 20);
  customers->CreateDataSet();
  customers->AppendRecord({1, "Ann"});
  customers->AppendRecord({2, "Bob"});
  customers->AppendRecord({3, "Cy"});
  auto* link = new TDataSource(&owner);
  link->SetDataSet(customers);
  orders->SetMasterFields("Customer=Id");
  orders->SetMasterSource(link);

  auto* writer = new TDravolinToText(&owner);
  writer->SetOptions(writer->Options() - TDVOptions{soShowMessage});
  writer->SetCharacterSet(csUTF8);
  writer->SetColumnSource(csDataSet);
  writer->SetDataSet(customers);
  TDVLDataLevel* level = writer->DetailSources().Add();
  level->SetColumnSource(csDataSet);
  level->SetDataSet(orders);
  TMemoryStream out;
  writer->SaveToStream(&out);
  return std::string(out.View());
}

TEST(AllocationFailure, EveryFailedAllocationOfAnExportEndsInAnException) {
  THeadlessUIServices ui([](const TMessageRecord&) {});  // a progress window that fails says so
  TUIServicesScope scope(ui);
  const std::string expected = ExportCustomersWithOrders();
  ASSERT_NE(expected.find("pear"), std::string::npos);
  long failAt = 1;
  for (;; ++failAt) {
    g_allocations = 0;
    g_failAt = failAt;
    g_counting = true;
    std::string result;
    bool failed = false;
    try {
      result = ExportCustomersWithOrders();
    } catch (const std::exception&) {
      failed = true;
    }
    g_counting = false;
    g_failAt = 0;
    if (g_allocations < failAt) {  // the run is over before the fault
      EXPECT_FALSE(failed);
      EXPECT_EQ(result, expected);
      break;
    }
    // A fault that the run survives (one a destructor swallows) leaves the output whole.
    if (!failed) {
      EXPECT_EQ(result, expected) << "allocation " << failAt;
    }
  }
  EXPECT_GT(failAt, 100);  // the run did reach its failures
}

}  // namespace
}  // namespace dvl
