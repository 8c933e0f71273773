// The nearest name to a misspelt one, for "did you mean ...?".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Spelling.h"

using namespace dvl;

namespace {

TEST(Spelling, ClosestNameTakesNearNamesOnly) {
  const std::vector<std::string> options = {"--table", "--title", "--sql", "--db", "--dn", "--rows-per-file",
                                            "--separator", "--set", "--spec", "--save-spec"};
  struct TCase {
    const char* Text;
    const char* Expected;
  };
  const TCase cases[] = {
      {"--tabel", "--table"},        // two neighbours swapped
      {"--sqll", "--sql"},           // a letter too many
      {"--seperator", "--separator"},  // a letter changed
      {"--RowsPerFile", "--rows-per-file"},  // case and dashes do not count
      {"--tab", "--table"},          // the only name that starts so
      {"--sp", ""},                  // too short to be the start of one name
      {"--sav", "--save-spec"},
      {"--d", ""},                   // one letter is too little to go on
      {"--colour", ""},              // nothing near
      {"", ""},
      {"--spek", "--spec"},
  };
  for (const TCase& c : cases) EXPECT_EQ(ClosestName(c.Text, options), c.Expected) << c.Text;

  // Between equally near names the first one; longer words allow more edits.
  EXPECT_EQ(ClosestName("cat", {"bat", "hat"}), "bat");
  EXPECT_EQ(ClosestName("CustomerIdent", {"CustomerID", "Company"}), "CustomerID");
  EXPECT_EQ(ClosestName("jsn", {"json", "sql"}), "json");
  EXPECT_EQ(ClosestName("x", {"xls"}), "");
}

TEST(Spelling, DidYouMeanIsEmptyWithoutASuggestion) {
  EXPECT_EQ(DidYouMean("htm", {"text", "html"}), " (did you mean html?)");
  EXPECT_EQ(DidYouMean("pdfx", {"text"}), "");
}

}  // namespace
