// The sub-commands that describe: formats, spec show, --help, --version.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_runner.h"

using namespace dvl::test;

namespace {

// Runs the sub-commands that print descriptions in scratch folders and searches their standard
// output for expected text. The list of formats is also put to the test: each format whose line
// says it is not built is then asked for in a real export, which has to fail. Showing a
// specification needs an earlier export that saves it, while the help and version cases are
// independent runs driven by a table.
TEST(CommandInfo, FormatsListsEveryTableTypeInOrder) {
  TScratchDir dir;
  const TCommandResult r = RunCommand({"formats"}, dir.Path());
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::vector<std::string> lines = Lines(r.Out);
  // A mismatch has to end the test here, because the code below reads up to lines[27]: names holds
  // 27 entries and the heading shifts each of them by one.
  ASSERT_EQ(lines.size(), 28u) << r.Out;  // a heading, 25 formats, csv and tsv
  const std::vector<std::string> names = {
      "paradox", "dbase", "text", "csv", "tsv", "html", "xls",  "excel",     "word",   "sylk", "dif",
      "wks",     "quattro", "sql", "xml", "access", "clipboard", "rtf", "spss", "pdf",
      "ldif",    "ado",   "openoffice", "xlsx", "json", "docx", "excelxml"};
  // The blank after the name is compared too, so "excel" cannot pass on the line of "excelxml",
  // nor "xls" on that of "xlsx".
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(lines[i + 1].substr(0, names[i].size() + 1), names[i] + " ") << lines[i + 1];
  // The text format is names[2], so its line is lines[3]; csv and tsv follow in lines[4] and
  // lines[5].
  EXPECT_NE(lines[3].find(".txt"), std::string::npos);
  EXPECT_NE(lines[3].find("Text file (*.txt)"), std::string::npos);
  EXPECT_NE(lines[3].find("ready"), std::string::npos);
  EXPECT_NE(lines[4].find(".csv"), std::string::npos);
  EXPECT_NE(lines[5].find(".tsv"), std::string::npos);

  // Every format not built refuses an export with status 2, naming the format.
  int notBuilt = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (lines[i + 1].find("not built") == std::string::npos) continue;
    ++notBuilt;
    const TCommandResult e = RunCommand({"export", "-f", names[i]}, dir.Path());
    EXPECT_EQ(e.Status, 2) << names[i] << ": " << e.Err;
    EXPECT_NE(e.Err.find("format " + names[i]), std::string::npos) << e.Err;
  }
  // Without this count the loop would also pass if no line said "not built" and no export had been
  // tried.
  EXPECT_GT(notBuilt, 0);  // paradox has no writer
}

TEST(CommandInfo, SpecShowPrintsTheSetupReadably) {
  TScratchDir dir;
  // This export is only the means to write c.dvl, which the next command reads; if it fails, there
  // is nothing to show.
  ASSERT_EQ(RunCommand({"export", "-f", "text", "--columns", "Company=Firm,City", "--separator", "\\t",
                        "--rows-per-file", "10", "--footer", "F", "-o", "c.csv", "--save-spec", "c.dvl", "--spec-name",
                        "Firms"},
                       dir.Path())
                .Status,
            0);
  const TCommandResult r = RunCommand({"spec", "show", "c.dvl"}, dir.Path());
  ASSERT_EQ(r.Status, 0) << r.Err;
  for (const std::string& part : std::vector<std::string>{"Specification: Firms", "Output:        " + dir / "c.csv", "RowsPerFile = 10",
                                  "Columns:\n  Company", "  City", "Footer:\n  F\n"})
    EXPECT_NE(r.Out.find(part), std::string::npos) << part << "\n" << r.Out;
  // The line break and the two blanks tie the search to the start of a settings line. The
  // separator given above reaches the command as a backslash and a t.
  EXPECT_EQ(r.Out.find("\n  Separator ="), std::string::npos) << "a default value is not listed\n" << r.Out;
  // The output is stored as it was given.
  EXPECT_NE(ReadBytes(dir / "c.dvl").find("SourceFileName=c.csv\r\n"), std::string::npos);
}

TEST(CommandInfo, HelpAndVersion) {
  TScratchDir dir;
  struct TCase {
    std::vector<std::string> Args;
    const char* Contains;
  };
  const std::vector<TCase> cases = {
      {{"--help"}, "usage: dravolin COMMAND"},
      {{"export", "--help"}, "--rows-per-file N"},
      {{"help", "export"}, "--detail QUERY"},
      {{"export", "--help"}, "--dn TEMPLATE"},
      {{"export", "--help"}, "--overwrite"},
      {{"export", "--help"}, "--keep-partial"},
      {{"export", "--help"}, "--strict"},
      {{"formats", "--help"}, "usage: dravolin formats"},
      {{"properties", "--help"}, "usage: dravolin properties [-f FORMAT]"},
      {{"help", "properties"}, "dravolin export --set PROPERTY=VALUE"},
      {{"spec", "--help"}, "usage: dravolin spec show"},
      {{"wizard", "--help"}, "usage: dravolin wizard"},
      {{"--version"}, "Dravolin 5.0 (b75)"},
  };
  for (const TCase& c : cases) {
    // Requested help has to arrive on standard output with status 0; the same text on stderr would
    // fail the search below.
    const TCommandResult r = RunCommand(c.Args, dir.Path());
    EXPECT_EQ(r.Status, 0) << c.Args[0];
    EXPECT_NE(r.Out.find(c.Contains), std::string::npos) << r.Out;
  }
}

}  // namespace
