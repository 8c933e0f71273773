// Every test program starts as the programs that create writers by format do: with the
// writers of this build registered.
#include <gtest/gtest.h>

#include "writers/Dvlwriters.h"

namespace {

class TStandardFormats : public ::testing::Environment {
 public:
  void SetUp() override { dvl::RegisterStandardFormats(); }
};

[[maybe_unused]] ::testing::Environment* const kStandardFormats =
    ::testing::AddGlobalTestEnvironment(new TStandardFormats);

}  // namespace
