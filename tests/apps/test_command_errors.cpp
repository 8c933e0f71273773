// Every failure of `dravolin export` is one line on stderr naming what is wrong, with the
// exit status that tells usage errors (2) from failed exports (1).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_runner.h"

using namespace dvl::test;

namespace {

// Table-driven checks of how the command refuses bad input: a row holds the arguments, the
// expected exit status and fragments of the message, and a loop runs the command on each row
// inside a scratch directory. The export table gets "export" put in front of its arguments and is
// also held to a single prefixed line and an empty standard output. The table for the other
// commands passes its arguments as they stand and checks only the status and the fragments.
struct TErrorCase {
  const char* Name;
  std::vector<std::string> Args;
  int Status;
  // Fragments may appear in any order; an empty list leaves only the status to be checked, as in
  // the "no command" row.
  std::vector<std::string> Message;  // parts the error line must contain
};

TEST(CommandErrors, EachFailureHasItsStatusAndOneClearLine) {
  TScratchDir dir;
  // A regular file stands where blocker/sub/out.csv needs a directory, so the output cannot be
  // created whatever the permissions of the user running the tests.
  WriteBytes(dir / "blocker", "a file where a folder is needed");
  // A readable source, so that the rows about delimiter, encoding and quote fail through their
  // option and not through a missing file.
  WriteBytes(dir / "in.csv", "a,b\n1,2\n");
  // The length of 8 keeps the zero bytes; built from the literal alone, the string would end after
  // "a". The result is four UTF-16LE characters with no byte order mark in front.
  WriteBytes(dir / "utf16.csv", std::string("a\0,\0b\0\n\0", 8));
  // The status does not follow from the wording: an unknown name in --columns gives 2, but an
  // unknown field in the --dn template gives 1. The last row passes the password "hush" and
  // expects the message to show it as asterisks.
  const std::vector<TErrorCase> cases = {
      {"missing database", {"--db", "missing.db", "--table", "t"}, 1, {"missing.db", "No such file"}},
      {"missing CSV file", {"--csv", "missing.csv"}, 1, {"missing.csv", "No such file"}},
      {"missing specification", {"--spec", "missing.dvl"}, 1, {"missing.dvl", "No such file"}},
      {"bad SQL", {"--sql", "SELEC * FROM customers"}, 1, {"near \"SELEC\": syntax error"}},
      {"unknown table", {"--table", "nosuch"}, 1, {"sample database has no table \"nosuch\"", "--db FILE"}},
      {"bad detail SQL", {"--detail", "SELECT * FROM nowhere WHERE x = :CustomerID"}, 1, {"no such table: nowhere"}},
      {"unwritable output", {"-o", "blocker/sub/out.csv"}, 1, {"blocker"}},
      {"unknown format", {"-f", "nosuch"}, 2, {"unknown format \"nosuch\""}},
      {"format not built", {"-f", "paradox"}, 2, {"paradox", "not built"}},
      {"unknown extension", {"-o", "out.nosuch"}, 2, {".nosuch", "-f"}},
      {"unknown property", {"--set", "NoSuchThing=1"}, 2, {"Unknown property", "NoSuchThing"}},
      {"unknown owned property", {"--set", "DataFormats.Nope=1"}, 2, {"DataFormats.Nope"}},
      {"bad enumeration", {"--set", "Layout=elSideways"}, 2, {"elSideways", "Layout"}},
      {"bad Boolean", {"--set", "AddTitle=perhaps"}, 2, {"perhaps", "AddTitle"}},
      {"bad colour", {"--set", "ExportStyle.OddColor=clNoColour"}, 2, {"clNoColour", "OddColor"}},
      {"bad charset", {"--charset", "klingon"}, 2, {"klingon", "--charset"}},
      {"bad layout", {"--layout", "diagonal"}, 2, {"diagonal", "--layout"}},
      {"bad row count", {"--rows-per-file", "many"}, 2, {"--rows-per-file many"}},
      {"unknown option member", {"--option", "Sparkle=on"}, 2, {"Sparkle", "FieldMask"}},
      {"bad option switch", {"--option", "FieldMask=maybe"}, 2, {"on or off"}},
      {"unknown column", {"--columns", "Company,Shoe"}, 2, {"Shoe", "Company"}},
      {"DN template for another format", {"-f", "html", "--dn", "cn={Company}"}, 2, {"--dn", "only the ldif format"}},
      {"unknown DN template field", {"-f", "ldif", "--dn", "cn={Shoe}", "-o", "x.ldif"}, 1,
       {"\"Shoe\"", "not an exported column"}},
      {"unknown command-line option", {"--colour"}, 2, {"unknown option --colour"}},
      {"missing value", {"--table"}, 2, {"--table needs a value"}},
      {"stray argument", {"--title", "Customers"}, 2, {"\"Customers\"", "--title=TEXT"}},
      {"two sources", {"--table", "orders", "--sql", "SELECT 1"}, 2, {"--table", "--sql"}},
      {"database without a query", {"--db", "x.db"}, 2, {"--db needs --table"}},
      {"PostgreSQL without a query", {"--pg", "host=localhost"}, 2, {"--pg needs --table"}},
      {"PostgreSQL and SQLite", {"--pg", "host=localhost", "--db", "x.db", "--table", "t"}, 2, {"one source"}},
      {"CSV reading without a CSV source", {"--no-infer"}, 2, {"--no-infer", "--csv"}},
      {"bad CSV delimiter", {"--csv", "in.csv", "--csv-delimiter", ";;"}, 2, {"--csv-delimiter", "one ASCII character"}},
      {"unknown CSV encoding", {"--csv", "in.csv", "--csv-encoding", "klingon"}, 2, {"klingon", "utf-16"}},
      {"multi-byte CSV encoding", {"--csv", "in.csv", "--csv-encoding", "cp932"}, 2, {"single-byte code page"}},
      {"CSV quote and delimiter alike", {"--csv", "in.csv", "--csv-quote", ","}, 2, {"--csv-quote", "same"}},
      {"nothing on standard input", {"--csv", "-"}, 1, {"standard input", "empty"}},
      {"UTF-16 without its mark", {"--csv", "utf16.csv"}, 1, {"utf16.csv", "UTF-16"}},
      {"PostgreSQL server not there", {"--pg", "host=/nonexistent port=1 password=hush", "--table", "t"}, 1,
       {"Cannot connect to PostgreSQL", "password=***"}},
  };
  for (const TErrorCase& c : cases) {
    // Names the row in a failure report, since the assertions of all rows share the same source
    // lines.
    SCOPED_TRACE(c.Name);
    std::vector<std::string> args{"export"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const TCommandResult r = RunCommand(args, dir.Path());
    EXPECT_EQ(r.Status, c.Status) << r.Err;
    // A run that got as far as starting has named its output first.
    std::vector<std::string> lines = Lines(r.Err);
    // rfind with position 0 can match only at the very start, so this is a prefix test. The
    // announcement is dropped so that a run failing before it and one failing after it both leave
    // one line.
    if (!lines.empty() && lines[0].rfind("dravolin: exporting to ", 0) == 0) lines.erase(lines.begin());
    // Must be an ASSERT, because lines[0] is read next and would not exist if stderr were empty.
    // It ends the whole test, so later rows are not run.
    ASSERT_EQ(lines.size(), 1u) << r.Err;
    EXPECT_EQ(lines[0].rfind("dravolin: ", 0), 0u) << r.Err;
    for (const std::string& part : c.Message) EXPECT_NE(r.Err.find(part), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out, "");  // nothing presented as done
  }
}

// Arguments go to the command without "export" in front, so the empty list runs it with no command
// word at all.
TEST(CommandErrors, OtherCommands) {
  TScratchDir dir;
  const std::vector<TErrorCase> cases = {
      {"no command", {}, 2, {}},
      {"unknown command", {"frobnicate"}, 2, {"unknown command \"frobnicate\""}},
      {"spec without a file", {"spec", "show"}, 2, {"exactly one"}},
      {"spec of a missing file", {"spec", "show", "missing.dvl"}, 1, {"missing.dvl"}},
      {"formats with an argument", {"formats", "all"}, 2, {"no arguments"}},
  };
  for (const TErrorCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TCommandResult r = RunCommand(c.Args, dir.Path());
    EXPECT_EQ(r.Status, c.Status) << r.Err;
    for (const std::string& part : c.Message) EXPECT_NE(r.Err.find(part), std::string::npos) << r.Err;
  }
}

}  // namespace
