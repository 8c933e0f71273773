// The command's dates, times and date-times in every format that writes them as text: ISO 8601
// (yyyy-mm-dd, hh:nn:ss, yyyy-mm-dd hh:nn:ss; "T" in JSON and XML), with milliseconds when a
// value has them, whatever the process's own date and time formats; a loaded specification's
// data formats still decide.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <regex>
#include <string>
#include <vector>

#include "command_runner.h"

using namespace dvl::test;

namespace {

struct TFormatCase {
  const char* Format;
  bool DateAsText;  // false: dBASE keeps dates in its own date fields
  char Between;     // between the date and the time of a date-time
};

const TFormatCase kFormats[] = {
    {"sylk", true, ' '}, {"dif", true, ' '},  {"wks", true, ' '},  {"quattro", true, ' '}, {"dbase", false, ' '},
    {"rtf", true, ' '},  {"html", true, ' '}, {"ldif", true, ' '}, {"sql", true, ' '},     {"xml", true, 'T'},
    {"json", true, 'T'}, {"text", true, ' '}, {"csv", true, ' '},  {"tsv", true, ' '},
};

class CommandDates : public ::testing::Test {
 protected:
  TScratchDir dir;

  std::string Export(const TFormatCase& c, std::vector<std::string> args) {
    args.insert(args.begin(), "export");
    args.insert(args.end(), {"-f", c.Format, "-o", "-"});
    const TCommandResult r = RunCommand(args, dir.Path());
    EXPECT_EQ(r.Status, 0) << r.Err;
    return r.Out;
  }
  static void ExpectHas(const std::string& out, const std::string& text) {
    EXPECT_NE(out.find(text), std::string::npos) << "no " << text << " in " << out.substr(0, 600);
  }
};

TEST_F(CommandDates, EveryTextDatingFormatWritesISODatesOfTheOrders) {
  for (const TFormatCase& c : kFormats) {
    SCOPED_TRACE(c.Format);
    // Order 2: ordered 2015-03-19 at 19:42:56, shipped 2015-03-29 18:02:26.
    const std::string out = Export(c, {"--table", "orders"});
    ExpectHas(out, c.DateAsText ? "2015-03-19" : "20150319");
    ExpectHas(out, "19:42:56");
    ExpectHas(out, std::string("2015-03-29") + c.Between + "18:02:26");
    EXPECT_EQ(out.find("3-19-2015"), std::string::npos);
    EXPECT_EQ(out.find("7:42:56 PM"), std::string::npos);
  }
}

TEST_F(CommandDates, FractionsOfASecondAreKept) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "ms.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE t (d DATE, t TIME, dt DATETIME);"
                         "INSERT INTO t VALUES ('2015-03-19', '19:42:56.250', '2015-03-29 18:02:26.005');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  for (const TFormatCase& c : kFormats) {
    SCOPED_TRACE(c.Format);
    const std::string out = Export(c, {"--db", "ms.db", "--table", "t"});
    ExpectHas(out, "19:42:56.250");
    ExpectHas(out, std::string("2015-03-29") + c.Between + "18:02:26.005");
  }
}

TEST_F(CommandDates, ASpecificationsDataFormatsWin) {
  const TCommandResult saved =
      RunCommand({"export", "--table", "orders", "--set", "DataFormats.DateOrder=doDMY", "--set",
                  "DataFormats.DateSeparator=.", "-o", "orders.txt", "--save-spec", "dates.dvl"},
                 dir.Path());
  ASSERT_EQ(saved.Status, 0) << saved.Err;
  // Day and month in either order (the field's own text keeps the process's order), with the
  // specification's separator.
  const std::regex dotted(R"((^|[^0-9])[0-9]{1,2}\.[0-9]{1,2}\.2015)");
  for (const TFormatCase& c : kFormats) {
    if (!c.DateAsText) continue;
    SCOPED_TRACE(c.Format);
    const std::string out = Export(c, {"--spec", "dates.dvl", "--sql", "SELECT * FROM orders WHERE OrderID = 2"});
    EXPECT_TRUE(std::regex_search(out, dotted)) << out;
    EXPECT_EQ(out.find("2015-03-19"), std::string::npos) << out;
  }
}

}  // namespace
