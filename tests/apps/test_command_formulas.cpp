// `dravolin export --escape-formulas`: text values that a spreadsheet application would run as
// formulas are written behind an apostrophe, read back by Python's csv module; numbers stay
// numbers, the option is kept by a saved set-up, and formats that are not opened as text
// refuse it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "command_runner.h"

using namespace dvl::test;

namespace {

const std::string kValues =
    "SELECT '=HYPERLINK(\"http://x\")' AS Formula, -5 AS Number, -2.5 AS Real, '@SUM(A1)' AS At, "
    "'+33 1 23' AS Phone, '-x' AS Dash, 'a=b' AS Plain";

class CommandFormulas : public ::testing::Test {
 protected:
  TScratchDir dir;

  // The rows of a delimited file as Python's csv module reads them, one JSON array per line.
  std::vector<std::string> ReadWithPython(const std::string& file, const std::string& dialect) {
    WriteBytes(dir / "read.py",
               "import csv, json, sys\n"
               "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
               "    for row in csv.reader(f, " + dialect + "):\n"
               "        print(json.dumps(row))\n");
    const std::string cmd = "/usr/bin/python3 " + dir / "read.py" + " " + dir / file + " > " + dir / "py.out";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return Lines(ReadBytes(dir / "py.out"));
  }
};

}  // namespace

TEST_F(CommandFormulas, TextValuesGetAnApostropheAndNumbersStayAsTheyAre) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Format;
    std::string Dialect;
  };
  const std::vector<TCase> cases = {
      {"comma-separated", {"--separator", ",", "--qualifier", "\"", "-o", "v.csv"}, "delimiter=','"},
      {"tab-separated", {"-o", "v.csv"}, "delimiter='\\t', quoting=csv.QUOTE_NONE"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const bool escape : {false, true}) {
      std::vector<std::string> args{"export", "--sql", kValues, "-f", "text", "--title", "--charset", "utf8"};
      args.insert(args.end(), c.Format.begin(), c.Format.end());
      if (escape) args.push_back("--escape-formulas");
      const TCommandResult r = RunCommand(args, dir.Path());
      ASSERT_EQ(r.Status, 0) << r.Err;
      const std::string formula = "=HYPERLINK(\\\"http://x\\\")";  // as JSON writes it
      const std::string mark = escape ? "'" : "";
      EXPECT_EQ(ReadWithPython("v.csv", c.Dialect),
                (std::vector<std::string>{
                    "[\"Formula\", \"Number\", \"Real\", \"At\", \"Phone\", \"Dash\", \"Plain\"]",
                    "[\"" + mark + formula + "\", \"-5\", \"-2.5\", \"" + mark + "@SUM(A1)\", \"" + mark +
                        "+33 1 23\", \"" + mark + "-x\", \"a=b\"]"}))
          << (escape ? "with --escape-formulas" : "without");
    }
  }
}

TEST_F(CommandFormulas, ASavedSetUpKeepsTheOptionAndOtherFormatsRefuseIt) {
  TCommandResult saved = RunCommand({"export", "--sql", kValues, "-f", "text", "--charset", "utf8",
                                     "--escape-formulas", "-o", "a.txt", "--save-spec", "f.dvl"},
                                    dir.Path());
  ASSERT_EQ(saved.Status, 0) << saved.Err;
  TCommandResult again = RunCommand({"export", "--sql", kValues, "--spec", "f.dvl", "-o", "b.txt"}, dir.Path());
  ASSERT_EQ(again.Status, 0) << again.Err;
  EXPECT_EQ(ReadUtf8(dir / "b.txt").substr(0, 3), "'=H");
  // The member of Options can be switched like every other.
  TCommandResult off =
      RunCommand({"export", "--sql", kValues, "--spec", "f.dvl", "--option", "EscapeFormulas=off", "-o", "c.txt"},
                 dir.Path());
  ASSERT_EQ(off.Status, 0) << off.Err;
  EXPECT_EQ(ReadUtf8(dir / "c.txt").substr(0, 2), "=H");

  for (const char* format : {"json", "html", "sql"}) {
    SCOPED_TRACE(format);
    const TCommandResult r = RunCommand({"export", "-f", format, "--escape-formulas", "-o", "x"}, dir.Path());
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find("--escape-formulas: "), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find(std::string(format) + " "), std::string::npos) << r.Err;
  }
}
