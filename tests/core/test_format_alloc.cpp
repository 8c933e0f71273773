// Allocations under a replaced global operator new that only counts while a test asks it to:
// the per-cell routines allocate no more than their result, and an export whose N-th
// allocation fails ends with an exception, never with std::terminate (an allocation that
// throws inside a destructor or a free notification would end the whole test program).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/Dvldatalevel.h"
#include "core/Dvlformats.h"
#include "core/Exportds.h"
#include "platform/MemDataSet.h"
#include "platform/Streams.h"
#include "platform/ui/UIServices.h"
#include "tests/common/TestFiles.h"
#include "writers/Dvl2cell.h"
#include "writers/Dvlzipfile.h"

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
// customers, each with its orders as a detail level, in the format given, into a memory stream
// or, with a target, into that file. The orders come first, so they are freed last and hear
// their master link go away. Gives the stream's bytes (nothing for a file: the caller reads it
// once the faults are off).
std::string ExportCustomersWithOrders(TTableTypeExport type = teText, const std::string& target = {}) {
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

  std::unique_ptr<TDravolinBaseComponent> made = CreateExporter(type);
  auto* writer = dynamic_cast<TDravolinToCellFile*>(made.get());
  if (writer == nullptr) throw Exception("not a cell writer");
  owner.InsertComponent(made.release());
  writer->SetOptions(writer->Options() - TDVOptions{soShowMessage});
  writer->SetAnimatedStatus(false);
  writer->SetCharacterSet(csUTF8);
  writer->SetTableName("customers");
  writer->SetColumnSource(csDataSet);
  if (type == teDBase) {
    // A DBF table holds the records of one level: the orders alone.
    orders->SetMasterSource(nullptr);
    writer->SetDataSet(orders);
  } else {
    writer->SetDataSet(customers);
    TDVLDataLevel* level = writer->DetailSources().Add();
    level->SetColumnSource(csDataSet);
    level->SetDataSet(orders);
    level->SetCaption("orders");
  }
  if (!target.empty()) {
    writer->SetFileName(target);
    writer->Execute();
    return {};
  }
  TMemoryStream out;
  writer->SaveToStream(&out);
  return std::string(out.View());
}

// The text of an export: a package's parts inflated, any other output as it is.
std::string PackageText(const std::string& bytes) {
  if (bytes.rfind("PK\x03\x04", 0) != 0) return bytes;
  TStringStream in(bytes);
  TZipArchive package;
  package.LoadFromStream(in);
  std::string text;
  for (int i = 0; i < package.Count(); ++i) text += package.GetUncompressed(i);
  return text;
}

// Every registered writer.
std::vector<TTableTypeExport> Formats() {
  std::vector<TTableTypeExport> types;
  for (int t = 0; t < TableTypeCount; ++t)
    if (FindExportFormat(static_cast<TTableTypeExport>(t)) != nullptr) types.push_back(static_cast<TTableTypeExport>(t));
  return types;
}

// For every writer, into a memory stream and into a file that replaces an old one: each run
// whose N-th allocation fails ends in an exception (or, when a destructor absorbed the fault,
// in the complete output), never in std::terminate; a failed file run leaves the old file
// byte-identical (or, when the fault came after the new file took its name, the whole new
// file) and no temporary file beside it.
TEST(AllocationFailure, EveryFailedAllocationOfAnExportEndsInAnException) {
  // Formats that stamp the time they were written give the same bytes in every run only with
  // a fixed clock.
  struct TFixedClock {
    std::string Saved = std::getenv("SOURCE_DATE_EPOCH") ? std::getenv("SOURCE_DATE_EPOCH") : "";
    TFixedClock() { ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1); }
    ~TFixedClock() { Saved.empty() ? ::unsetenv("SOURCE_DATE_EPOCH") : ::setenv("SOURCE_DATE_EPOCH", Saved.c_str(), 1); }
  } clock;
  THeadlessUIServices ui([](const TMessageRecord&) {});  // a progress window that fails says so
  TUIServicesScope scope(ui);
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("dvl_alloc_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (TTableTypeExport type : Formats()) {
    for (bool toFile : {false, true}) {
      const std::string what = FormatCommandName(type) + (toFile ? " file" : " stream");
      const std::string target = toFile ? (dir / "out.dat").string() : std::string();
      std::string expected = ExportCustomersWithOrders(type, target);
      if (toFile) expected = dvltest::ReadFile(target);
      ASSERT_NE(PackageText(expected).find("pear"), std::string::npos) << what;
      long failAt = 1;
      for (;; ++failAt) {
        if (toFile) std::ofstream(target, std::ios::binary) << "the old file";
        g_allocations = 0;
        g_failAt = failAt;
        g_counting = true;
        std::string result;
        bool failed = false;
        try {
          result = ExportCustomersWithOrders(type, target);
        } catch (const std::exception&) {
          failed = true;
        }
        g_counting = false;
        g_failAt = 0;
        if (toFile) result = dvltest::ReadFile(target);
        if (g_allocations < failAt) {  // the run is over before the fault
          EXPECT_FALSE(failed) << what;
          EXPECT_EQ(result, expected) << what;
          break;
        }
        // A fault that the run survives (one a destructor swallows) leaves the output whole.
        if (!failed) {
          EXPECT_EQ(result, expected) << what << ", allocation " << failAt;
        } else if (toFile) {
          // Failed before the files took their names: the old file; after (a later clean-up
          // step failed): the whole new one. Never anything in between.
          if (result != expected) {
            EXPECT_EQ(result, "the old file") << what << ", allocation " << failAt;
          }
          EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << what << ", allocation " << failAt;
        }
      }
      EXPECT_GT(failAt, type == teDBase ? 50 : 100) << what;  // the run did reach its failures (one level for DBF)
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace dvl
