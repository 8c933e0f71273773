// The per-cell routines allocate no more than their result: counted with a replaced global
// operator new that only counts while a test asks it to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "core/Exportds.h"
#include "platform/MemDataSet.h"

namespace {
thread_local bool g_counting = false;
thread_local long g_allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  if (g_counting) ++g_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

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

}  // namespace
}  // namespace dvl
