// The registry of formats once the standard formats are registered (as every test program
// does at start): each format this build has creates its writer, every other one is refused
// by name, with the registration call named.
#include <gtest/gtest.h>

#include <string>

#include "core/Dvlformats.h"
#include "writers/Dvlwriters.h"

namespace dvl {
namespace {

TEST(FormatRegistry, EachFormatCreatesItsWriterOrIsRefusedByName) {
  RegisterStandardFormats();  // again: changes nothing
  for (int t = 0; t < TableTypeCount; ++t) {
    const auto type = static_cast<TTableTypeExport>(t);
    const std::string name = FormatCommandName(type);
    if (FindExportFormat(type) != nullptr) {
      EXPECT_EQ(CreateExporter(type)->TableType(), type) << name;
      continue;
    }
    try {
      CreateExporter(type);
      ADD_FAILURE() << name << ": a writer without a registration";
    } catch (const EDVLNotSupportedFormatException& e) {
      EXPECT_NE(e.Message().find("format " + name + " "), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find("dvl::RegisterStandardFormats()"), std::string::npos) << e.Message();
    }
  }
  // The formats built so far are all there.
  for (TTableTypeExport type : {teText, teHTML, teSQL, teXML, teLDIF, teJSON})
    EXPECT_NE(FindExportFormat(type), nullptr) << FormatCommandName(type);
}

}  // namespace
}  // namespace dvl
