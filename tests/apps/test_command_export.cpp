// `dravolin export` on the bundled sample database: the default job, each setting reaching
// its property (seen in the output, or in the saved set-up where a text file cannot show it),
// detail levels, and specifications saved and loaded again.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "command_runner.h"

using namespace dvl::test;

namespace {

// Runs the export command end to end: a test hands its options to the fixture, which runs them in
// a scratch directory and expects status 0, then the test inspects the files or messages left
// behind. Two helpers build on that with this three-row query, one returning the lines of the
// output, the other the set-up after it has been saved and printed by a second command. Where
// fixed expectations are not enough, results are compared with the database read through SQLite,
// or read back by Python scripts.
const std::string kThree = "SELECT CustomerID, Company, City FROM customers WHERE CustomerID <= 3";

class CommandExport : public ::testing::Test {
 protected:
  // The commands of one test all run in this directory, so a set-up saved by one run is found by a
  // later one under its relative name. GoogleTest builds a new fixture object for each test.
  TScratchDir dir;

  // Runs an export that must succeed.
  TCommandResult Export(std::vector<std::string> args) {
    // The vector is taken by value, so a caller can reuse its own list after the call without
    // finding "export" in it.
    args.insert(args.begin(), "export");
    TCommandResult r = RunCommand(args, dir.Path());
    // An ASSERT would not compile in a function that returns a value, so a failed run is reported
    // here and the test carries on with whatever was produced.
    EXPECT_EQ(r.Status, 0) << r.Err;
    return r;
  }
  // The lines of a UTF-8 export of the three first customers with extra settings.
  std::vector<std::string> ExportThree(std::vector<std::string> settings) {
    std::vector<std::string> args{"--sql", kThree, "--charset", "utf8", "-o", "three.csv"};
    // The settings follow the fixed arguments, so a case can override one of them: of two options
    // for the same property the later wins.
    args.insert(args.end(), settings.begin(), settings.end());
    Export(args);
    return Lines(ReadUtf8(dir / "three.csv"));
  }
  // The set-up after the settings, as `spec show` prints it.
  std::string SavedSetup(std::vector<std::string> settings) {
    settings.insert(settings.end(), {"--sql", kThree, "-o", "x.csv", "--save-spec", "x.dvl"});
    Export(settings);
    // Printing takes a second run of the command, so the text returned has been through the saved
    // file and does not merely echo the options.
    TCommandResult shown = RunCommand({"spec", "show", "x.dvl"}, dir.Path());
    EXPECT_EQ(shown.Status, 0) << shown.Err;
    return shown.Out;
  }
};

TEST_F(CommandExport, DefaultJobWritesTheCustomersTableIntoTheCurrentFolder) {
  const TCommandResult r = Export({});
  const std::string bytes = ReadBytes(dir / "customers.csv");
  ASSERT_GE(bytes.size(), 2u);
  // The literal is split because "\xFE1" would be read as one longer hex escape. The explicit
  // length of 4 keeps the zero byte: FF FE is the byte order mark, then 31 00 is the "1" of the
  // first customer, which also shows that no title row is written by default.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFE" "1\0", 4));  // UTF-16LE, the text format's default
  // Six characters of two bytes each, a tab and "River", which shows that the default separator is
  // a tab.
  EXPECT_NE(bytes.find(std::string("\t\0R\0i\0v\0e\0r\0", 12)), std::string::npos);
  EXPECT_NE(r.Out.find("Exported 100 records to " + dir / "customers.csv"), std::string::npos) << r.Out;
}

TEST_F(CommandExport, EachSettingReachesItsProperty) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Settings;
    std::vector<std::string> Expected;  // the file's lines from the first on
  };
  // With a qualifier, texts are enclosed and numbers are not, and a quote inside a text is
  // doubled: Café "Le Rêve" ends in three quotes, two for its own and one closing. In the fixed
  // case the number is right-aligned, nine blanks before the 1, and texts are padded on the right.
  // Layout takes the name elTabularForm or its ordinal 2 with the same result.
  const std::vector<TCase> cases = {
      {"title", {"--title"}, {"CustomerID\tCompany\tCity", "1\tRiverside Hardware & Co.\tLyon"}},
      {"title text", {"--title=Customers"}, {"Customers", "CustomerID\tCompany\tCity"}},
      {"header lines", {"--header", "A", "--header", "B"}, {"A", "B", "1\tRiverside Hardware & Co.\tLyon"}},
      {"columns", {"--columns", "City,Company=Firm", "--title"}, {"City\tFirm", "Lyon\tRiverside Hardware & Co."}},
      {"separator", {"--separator", ";"}, {"1;Riverside Hardware & Co.;Lyon"}},
      {"separator escape", {"--separator", "\\t"}, {"1\tRiverside Hardware & Co.\tLyon"}},
      {"qualifier", {"--qualifier", "\""},
       {"1\t\"Riverside Hardware & Co.\"\t\"Lyon\"", "2\t\"Harbor Imports S.A.\"\t\"Madrid\"",
        "3\t\"Caf\xC3\xA9 \"\"Le R\xC3\xAAve\"\"\"\t\"\xE5\x8C\x97\xE4\xBA\xAC\""}},
      {"fixed", {"--fixed", "--separator", ""},
       {"         1Riverside Hardware & Co.                Lyon                          "}},
      {"layout", {"--layout", "tabular", "--title"}, {"CustomerID\t1", "Company\tRiverside Hardware & Co.", "City\tLyon"}},
      {"set enumeration by name", {"--set", "Layout=elTabularForm", "--title"}, {"CustomerID\t1"}},
      {"set enumeration by ordinal", {"--set", "Layout=2", "--title"}, {"CustomerID\t1"}},
      {"set Boolean", {"--set", "AddTitle=on"}, {"CustomerID\tCompany\tCity"}},
      {"set Boolean off", {"--title", "--set", "AddTitle=0"}, {"1\tRiverside Hardware & Co.\tLyon"}},
      {"later options win", {"--separator", ";", "--set", "Separator=|"}, {"1|Riverside Hardware & Co.|Lyon"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<std::string> lines = ExportThree(c.Settings);
    // Stops before lines[i] could run past the end. Only the leading lines are compared, so a case
    // lists no more than it needs.
    ASSERT_GE(lines.size(), c.Expected.size());
    // A trailing separator is the writer's business (tabular rows end with one), not the setting's.
    for (std::size_t i = 0; i < c.Expected.size(); ++i) {
      std::string line = lines[i];
      // Takes off one tab at most: "CustomerID\t1\t" becomes "CustomerID\t1". Other separators
      // stay, so a stray ";" or "|" at the end would still fail.
      if (!line.empty() && line.back() == '\t') line.pop_back();
      EXPECT_EQ(line, c.Expected[i]) << "line " << i;
    }
  }
}

TEST_F(CommandExport, FooterAndMaskedValues) {
  std::vector<std::string> lines = ExportThree({"--footer", "end of list"});
  EXPECT_EQ(lines.back(), "end of list");

  const std::vector<std::string> query{"--sql", "SELECT Active, CustomerSince FROM customers WHERE CustomerID = 1",
                                       "--charset", "utf8", "-o", "m.csv"};
  // The copy keeps the plain query for the second run, so the two runs differ only in the options
  // added here.
  std::vector<std::string> masked = query;
  masked.insert(masked.end(), {"--option", "FieldMask=on", "--set", "DataFormats.BooleanTrue=Yes",
                               "--set", "DataFormats.DateSeparator=-"});
  Export(masked);
  // at(0) throws on an empty file, which fails the test, where operator[] would be undefined
  // behaviour.
  EXPECT_EQ(Lines(ReadUtf8(dir / "m.csv")).at(0), "Yes\t5-12-2023");
  Export(query);
  EXPECT_EQ(Lines(ReadUtf8(dir / "m.csv")).at(0), "True\t5/12/2023");
}

TEST_F(CommandExport, CharacterSetsByTheirWords) {
  struct TCase {
    const char* Word;
    // The ansi and oem files carry no mark, so they are expected to begin directly with the first
    // row, "1" and a tab.
    std::string Start;  // the first bytes of the file
    std::string Cafe;   // "Café" in the file's bytes
  };
  // The letter é tells the encodings apart: C3 A9 in UTF-8, E9 00 in UTF-16LE, E9 in the ansi page
  // and 82 in the oem page. The UTF-16 string needs its length of 8 because of the zero bytes.
  const std::vector<TCase> cases = {
      {"utf8", "\xEF\xBB\xBF", "Caf\xC3\xA9"},
      {"unicode", "\xFF\xFE", std::string("C\0a\0f\0\xE9\0", 8)},
      {"ansi", "1\t", "Caf\xE9"},
      {"oem", "1\t", "Caf\x82"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Word);
    Export({"--sql", kThree, "--charset", c.Word, "-o", "cs.csv"});
    const std::string bytes = ReadBytes(dir / "cs.csv");
    EXPECT_EQ(bytes.substr(0, c.Start.size()), c.Start);
    EXPECT_NE(bytes.find(c.Cafe), std::string::npos);
  }
}

// Three records at two per file give two files: customers 1 and 2 go into part.csv, which keeps
// the plain name, and customer 3 into part001.csv, numbered from 001 before the extension.
TEST_F(CommandExport, SplitFilesAreNamedAfterTheOutput) {
  const TCommandResult r = Export({"--sql", kThree, "--charset", "utf8", "--rows-per-file", "2", "-o", "part.csv"});
  EXPECT_EQ(Lines(ReadUtf8(dir / "part.csv")).size(), 2u);
  EXPECT_EQ(Lines(ReadUtf8(dir / "part001.csv")), std::vector<std::string>{"3\tCaf\xC3\xA9 \"Le R\xC3\xAAve\"\t\xE5\x8C\x97\xE4\xBA\xAC"});
  EXPECT_NE(r.Out.find("into 2 files"), std::string::npos) << r.Out;
}

TEST_F(CommandExport, SettingsATextFileCannotShowReachTheSavedSetup) {
  struct TCase {
    std::vector<std::string> Settings;
    const char* Line;  // as spec show prints it
  };
  // The printed form need not be the one typed: "brick" comes back as esBrick, and $0000FF as
  // clRed, since the lowest byte of a colour value holds red.
  const std::vector<TCase> cases = {
      {{"--style", "brick"}, "ExportStyle.Style = esBrick"},
      {{"--set", "ExportStyle.OddColor=clRed"}, "ExportStyle.OddColor = clRed"},
      {{"--set", "ExportStyle.EvenColor=$0000FF"}, "ExportStyle.EvenColor = clRed"},
      {{"--set", "SendTo.EMailSubject=Report"}, "SendTo.EMailSubject = \"Report\""},
      {{"--set", "PageSetup.Orientation=emLandscape"}, "PageSetup.Orientation = emLandscape"},
      {{"--set", "CharacterSet=csUTF8"}, "CharacterSet = csUTF8"},
      {{"--option", "ExportBlankValues=on"}, "Options = ["},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Line);
    const std::string shown = SavedSetup(c.Settings);
    EXPECT_NE(shown.find(c.Line), std::string::npos) << shown;
  }
  // Looks for the member itself, because the matching row of the table covers only the opening of
  // the set.
  EXPECT_NE(SavedSetup({"--option", "ExportBlankValues=on"}).find("soExportBlankValues"), std::string::npos);
}

TEST_F(CommandExport, ASavedSetupLoadedAgainGivesTheSameFile) {
  // The query is given again with each run, so what is tested here is the settings coming back
  // from the file and not the data source.
  const std::vector<std::string> source{"--sql", "SELECT CustomerID, Company, CustomerSince FROM customers"};
  std::vector<std::string> first = source;
  // Title, header, footer, character set, fixed widths, separator and date format are set
  // together, so that a setting lost on the way through the file would show up as a difference in
  // the bytes.
  first.insert(first.end(), {"--title", "--header", "Customers", "--footer", "end", "--charset", "utf8", "--fixed",
                             "--separator", "|", "--set", "DataFormats.DateSeparator=-", "-o", "first.txt",
                             "--save-spec", "setup.dvl", "--spec-name", "Customer list"});
  Export(first);
  std::vector<std::string> second = source;
  second.insert(second.end(), {"--spec", "setup.dvl", "-o", "second.txt"});
  Export(second);
  const std::string a = ReadBytes(dir / "first.txt");
  // Guards the comparison that follows: if the date setting had no effect in either run, the two
  // files would still be equal.
  EXPECT_NE(a.find("|5-12-2023"), std::string::npos);
  EXPECT_EQ(a, ReadBytes(dir / "second.txt"));

  const TCommandResult shown = RunCommand({"spec", "show", "setup.dvl"}, dir.Path());
  EXPECT_NE(shown.Out.find("Specification: Customer list"), std::string::npos) << shown.Out;
  EXPECT_NE(shown.Out.find("Format:        text"), std::string::npos) << shown.Out;
  EXPECT_NE(shown.Out.find("Fixed = True"), std::string::npos) << shown.Out;
  EXPECT_NE(shown.Out.find("Header:\n  Customers"), std::string::npos) << shown.Out;

  // Without -o the set-up's own file is written (replacing it takes --overwrite); later
  // options override the file.
  Export({"--spec", "setup.dvl", "--sql", source[1], "--set", "Fixed=off", "--overwrite"});
  const std::string third = ReadUtf8(dir / "first.txt");
  // The names stand directly beside the separators only when Fixed is off; with the loaded Fixed =
  // True, Company would be padded with blanks before the next "|". The match therefore shows that
  // --set overrode the file.
  EXPECT_NE(third.find("CustomerID|Company|CustomerSince"), std::string::npos) << third.substr(0, 200);
}

// The orders of each customer and the items of each order, as the database holds them.
std::map<std::string, std::vector<std::string>> Children(const std::string& sql) {
  // Column 0 of the query is the parent's key and column 1 the child. Children of one parent keep
  // the order of the rows, so the ORDER BY in the SQL decides whether the lists compare equal; the
  // order of the parents does not matter in a map.
  std::map<std::string, std::vector<std::string>> result;
  sqlite3* db = nullptr;
  // Opened read-only, so that the check cannot change the sample the command exports from.
  EXPECT_EQ(sqlite3_open_v2((std::string(DVL_BINARY_DIR) + "/sample.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK);
  // Both columns must be non-NULL, because SQLite returns a null pointer for NULL and a
  // std::string cannot be built from one. The texts are copied at once, as the pointers last only
  // until the next step. Integers arrive as text, ready to compare with lines of the export.
  while (sqlite3_step(st) == SQLITE_ROW)
    result[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))].push_back(
        reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
  // The statement has to go first: sqlite3_close refuses to close a connection that still has
  // unfinalized statements.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return result;
}

// Parses the nested text back into two maps, customer to orders and order to items, and compares
// them with the same relations read from the database. A detail row put under the wrong parent,
// lost, repeated or out of order makes a map differ.
TEST_F(CommandExport, DetailQueriesNestInOrderAndFollowTheRecordAbove) {
  Export({"--sql", "SELECT CustomerID FROM customers WHERE CustomerID <= 3", "--charset", "utf8",
          "--detail", "SELECT OrderID FROM orders WHERE CustomerID = :CustomerID ORDER BY OrderID",
          "--detail", "SELECT ItemID FROM order_items WHERE OrderID = :OrderID ORDER BY ItemID", "-o", "md.csv"});
  // Master lines stand at the left; detail lines are indented; a detail block starts with
  // its title line. Which level a line belongs to follows from the title above it.
  std::map<std::string, std::vector<std::string>> orders, items;
  // Carried from line to line: the latest customer, the latest order and the kind of detail block
  // being read. For example, the lines "1", "  OrderID", "  7", "  ItemID", "  20" would give
  // orders["1"] = {"7"} and items["7"] = {"20"}.
  std::string customer, order, level;
  for (const std::string& line : Lines(ReadUtf8(dir / "md.csv"))) {
    if (line.empty()) continue;
    if (line[0] != ' ') {
      customer = line;
    } else if (line == "  OrderID" || line == "  ItemID") {
      // Both detail levels are indented by the same two blanks here, so indentation cannot tell an
      // order from an item. The title, with its blanks cut off, sets the level until the next
      // title.
      level = line.substr(2);
    } else if (level == "OrderID") {
      // Remembered as well as stored, because the item lines that follow are filed under this
      // order.
      order = line.substr(2);
      orders[customer].push_back(order);
    } else {
      items[order].push_back(line.substr(2));
    }
  }
  // Sorted by order within each customer, as the first detail query sorts its rows; otherwise
  // equal sets could compare as different lists.
  const auto wantedOrders = Children("SELECT CustomerID, OrderID FROM orders WHERE CustomerID <= 3 ORDER BY 1, 2");
  EXPECT_EQ(orders, wantedOrders);
  EXPECT_EQ(items, Children("SELECT i.OrderID, i.ItemID FROM order_items i JOIN orders o ON o.OrderID = i.OrderID "
                            "WHERE o.CustomerID <= 3 ORDER BY o.CustomerID, i.OrderID, i.ItemID"));
  // Keeps the comparisons above from passing on nothing: two empty maps would be equal too.
  EXPECT_EQ(orders.size(), 3u);
}

TEST_F(CommandExport, ACsvFromAQueryReadsBackWithPythonsCsvModule) {
  // The comma and the double quote are what Python's csv reader expects by default, so the script
  // needs no dialect settings.
  Export({"--sql", kThree, "--charset", "utf8", "--separator", ",", "--qualifier", "\"", "--set",
          "TextQualifying=tqAny", "--title", "-o", "q.csv"});
  // utf-8-sig drops the byte order mark, which would otherwise stick to the first column name, and
  // newline='' leaves line ends to the csv module. Row 0 is the title, so rows[3][1] is the
  // Company of customer 3.
  const std::string script =
      "import csv,sys\n"
      "rows=list(csv.reader(open(sys.argv[1],encoding='utf-8-sig',newline='')))\n"
      "print(len(rows)); print(rows[0]); print(rows[3][1])\n";
  WriteBytes(dir / "read.py", script);
  // "/" binds tighter than "+", so each dir / name becomes a full path before the pieces are
  // joined. The shell is needed for the redirection into py.out.
  const std::string cmd = "/usr/bin/python3 " + dir / "read.py" + " " + dir / "q.csv" + " > " + dir / "py.out";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // Four rows are the title and three customers. The company name comes back with single quotation
  // marks around Le Rêve, so the doubling done by the writer is undone by the reader.
  EXPECT_EQ(Lines(ReadBytes(dir / "py.out")),
            (std::vector<std::string>{"4", "['CustomerID', 'Company', 'City']", "Caf\xC3\xA9 \"Le R\xC3\xAAve\""}));
}

TEST_F(CommandExport, LdifEntriesAreNamedByTheDNTemplate) {
  // Customer 11 is chosen for the comma and semicolon in its name. Inside a value both must be
  // escaped with a backslash, while the commas and the plus sign of the template itself stay as
  // separators.
  Export({"--sql", "SELECT CustomerID, Company FROM customers WHERE CustomerID IN (1, 11)", "-f", "ldif", "--dn",
          "uid={CustomerID}+o={Company},dc=example,dc=org", "-o", "c.ldif"});
  std::vector<std::string> names;
  // Keeps the lines that begin with "dn:", one per entry, in the order of the records.
  for (const std::string& line : Lines(ReadBytes(dir / "c.ldif")))
    if (line.rfind("dn:", 0) == 0) names.push_back(line);
  EXPECT_EQ(names, (std::vector<std::string>{"dn:uid=1+o=Riverside Hardware & Co.,dc=example,dc=org",
                                             "dn:uid=11+o=O'Brien\\, Smith\\; and Partners,dc=example,dc=org"}));
}

TEST_F(CommandExport, CsvFileSourceAndOutputIntoAFolder) {
  // The quoted name contains a comma, so it comes through as one field only if the reader honours
  // the quotes; the output separates with tabs and needs none.
  WriteBytes(dir / "people.csv", "Name,Age\nAda,36\n\"Grace, Rear Admiral\",85\n");
  // The folder has to exist before the run, so that "-o out" names a folder and the file inside
  // takes its name from the source, people.csv.
  std::filesystem::create_directory(dir / "out");
  const TCommandResult r = Export({"--csv", "people.csv", "--charset", "utf8", "--title", "-o", "out"});
  EXPECT_EQ(Lines(ReadUtf8(dir / "out/people.csv")),
            (std::vector<std::string>{"Name\tAge", "Ada\t36", "Grace, Rear Admiral\t85"}));
  EXPECT_NE(r.Out.find(dir / "out/people.csv"), std::string::npos) << r.Out;
}

// The sample's customers as a DBF table with its memo file beside it (default name and
// extension), read back by dbfread; settings reach the writer's own properties.
TEST_F(CommandExport, DbaseTableWithItsMemoFile) {
  const TCommandResult r = Export({"-f", "dbase"});
  EXPECT_NE(r.Out.find("Exported 100 records to " + dir / "customers.dbf"), std::string::npos) << r.Out;
  EXPECT_NE(r.Err.find("outside the character set"), std::string::npos) << r.Err;  // Москва, 北京
  // Same table in the other version, chosen through the writer's own property; the memo file's
  // extension changes with it, from .dbt to .fpt.
  Export({"-f", "dbase", "--set", "DBFVersion=FoxPro", "-o", "fox.dbf"});
  // surrogateescape lets the reader go on past bytes it cannot decode instead of raising an error.
  // Fields are looked up in upper case, and the first four characters of NOTES come from the memo
  // file, so a broken link to it would show.
  const std::string script =
      "import dbfread,sys\n"
      "for name in sys.argv[1:]:\n"
      "    t=dbfread.DBF(name, char_decode_errors='surrogateescape')\n"
      "    rows=list(t)\n"
      "    print(t.dbversion, len(rows), len(t.field_names), t.field_names[8], rows[2]['COMPANY'], rows[2]['NOTES'][:4])\n";
  WriteBytes(dir / "read.py", script);
  const std::string cmd = "/usr/bin/python3 " + dir / "read.py" + " " + dir / "customers.dbf" + " " + dir / "fox.dbf" +
                          " > " + dir / "py.out";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "customers.dbt"));
  EXPECT_TRUE(std::filesystem::exists(dir / "fox.fpt"));
  // One line per file, in the order given to the script: version, 100 records, 16 fields, then
  // values of the third customer. CUSTOMERSI is CustomerSince in upper case cut to ten characters,
  // the longest field name a DBF table holds.
  EXPECT_EQ(Lines(ReadBytes(dir / "py.out")),
            (std::vector<std::string>{"FoxBASE+/dBASE III PLUS, with memo 100 16 CUSTOMERSI Caf\xC3\xA9 \"Le R\xC3\xAAve\" Pays",
                                      "FoxPro 2.x (or earlier) with memo 100 16 CUSTOMERSI Caf\xC3\xA9 \"Le R\xC3\xAAve\" Pays"}));
}

}  // namespace
