// `dravolin export` next to the tools around it: CSV read by Python's csv module from a pipe,
// TSV loaded by PostgreSQL's COPY, JSON read by jq and by Python's json module, ISO dates in
// every format, standard output and standard input, `head -1` ending a large export, and the
// names the output gets.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "command_runner.h"
#include "tests/common/TempPostgres.h"

using namespace dvl::test;

namespace {

namespace fs = std::filesystem;

const std::string kThree = "SELECT CustomerID, Company, City FROM customers WHERE CustomerID <= 3";

// Values that break naive CSV and TSV: separators, quotes, line breaks, outer blanks,
// backslashes, tabs, NULL beside empty text, text that is not ASCII.
const char* const kTrickySql =
    "CREATE TABLE t (id INTEGER, txt TEXT, note TEXT);"
    "INSERT INTO t VALUES (1, 'plain', 'Zo\xC3\xAB \xC5\x81ukasz \xE5\x8C\x97\xE4\xBA\xAC');"
    "INSERT INTO t VALUES (2, 'a,b', 'say \"hi\"');"
    "INSERT INTO t VALUES (3, 'line1' || char(13, 10) || 'line2', 'lf' || char(10) || 'only');"
    "INSERT INTO t VALUES (4, ' lead', 'trail ');"
    "INSERT INTO t VALUES (5, 'back\\slash', 'tab' || char(9) || 'here');"
    "INSERT INTO t VALUES (6, '', NULL);"
    "INSERT INTO t VALUES (7, NULL, '\"quoted start');"
    "INSERT INTO t VALUES (8, 'x;y', 'cr' || char(13) || 'alone');"
    // Dates, times and date-times, with and without milliseconds.
    "CREATE TABLE d (id INTEGER, d DATE, t TIME, dt DATETIME);"
    "INSERT INTO d VALUES (1, '2023-05-12', '14:50:00', '2024-09-14 05:38:00');"
    "INSERT INTO d VALUES (2, '1999-12-31', '00:00:01.250', '2001-02-03 04:05:06.789');"
    "INSERT INTO d VALUES (3, NULL, NULL, NULL);";

class CommandPipes : public ::testing::Test {
 protected:
  void SetUp() override {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "tricky.db").c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, kTrickySql, nullptr, nullptr, &error);
    const std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
  }

  // Runs a shell script in the scratch folder, $DRAVOLIN naming the program, at most two
  // minutes (a guard against a hang, not a measurement). Returns its exit status.
  int Shell(const std::string& script) {
    WriteBytes(dir / "run.sh", "set -e\ncd '" + dir.Path() + "'\nDRAVOLIN='" + CommandPath() + "'\n" + script + "\n");
    const int status = std::system(("timeout 120 /bin/sh " + dir / "run.sh").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  TCommandResult Export(std::vector<std::string> args, int status = 0) {
    args.insert(args.begin(), "export");
    TCommandResult r = RunCommand(args, dir.Path());
    EXPECT_EQ(r.Status, status) << r.Err;
    return r;
  }
  // The rows of a query on tricky.db, each as its columns joined by "|".
  std::string SqliteRows(const std::string& sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2((dir / "tricky.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK);
    std::string rows;
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(st); ++i)
        rows += (i > 0 ? "|" : "") + std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
      rows += "\n";
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
  }

  TScratchDir dir;
};

// The rows Python's csv module reads from the pipe equal the table (a NULL reads as an empty
// field); header row, no byte-order mark (it would stick to the first name).
TEST_F(CommandPipes, CsvOnStandardOutputReadsBackWithPythonsCsvModule) {
  WriteBytes(dir / "check.py",
             "import csv, io, sqlite3, sys\n"
             "rows = list(csv.reader(io.TextIOWrapper(sys.stdin.buffer, encoding='utf-8', newline='')))\n"
             "db = sqlite3.connect(sys.argv[1])\n"
             "want = [['id', 'txt', 'note']] + [[str(i), t or '', n or ''] for i, t, n in\n"
             "        db.execute('SELECT id, txt, note FROM t ORDER BY id')]\n"
             "if rows != want:\n"
             "    print(rows, want, sep='\\n')\n"
             "    sys.exit(1)\n");
  EXPECT_EQ(Shell("\"$DRAVOLIN\" export --db tricky.db --table t -f csv -o - 2>err.txt | /usr/bin/python3 check.py tricky.db"), 0)
      << ReadBytes(dir / "err.txt");
  // Only the data went to standard output: the report is on stderr.
  EXPECT_NE(ReadBytes(dir / "err.txt").find("Exported 8 records to standard output"), std::string::npos);
  // RFC 4180 record ends, and qualifiers only where a value needs them.
  EXPECT_EQ(Shell("\"$DRAVOLIN\" export --db tricky.db --table t -o - 2>/dev/null > t.csv"), 0);
  const std::string csv = ReadBytes(dir / "t.csv");
  const std::string start = "id,txt,note\r\n1,plain,Zo\xC3\xAB \xC5\x81ukasz \xE5\x8C\x97\xE4\xBA\xAC\r\n2,\"a,b\",";
  EXPECT_EQ(csv.substr(0, start.size()), start);
  EXPECT_NE(csv.find("\r\n6,\"\",\r\n7,,\"\"\"quoted start\"\r\n8,x;y,\"cr\ralone\"\r\n"), std::string::npos) << csv;
}

// PostgreSQL's COPY in its text format (the convention of tab-separated files) loads the
// TSV with every value exact: NULL apart from empty text, tabs, line breaks and backslashes.
TEST_F(CommandPipes, TsvLoadsIntoPostgresWithCopy) {
  if (!TTempPostgres::ServerInstalled())
    GTEST_SKIP() << "PostgreSQL server binaries are not installed in " << TTempPostgres::kPgBin;
  const TCommandResult r = Export({"--db", "tricky.db", "--table", "t", "-o", "t.tsv"});
  const std::string tsv = ReadBytes(dir / "t.tsv");
  EXPECT_EQ(tsv.substr(0, 12), "id\ttxt\tnote\n");
  EXPECT_NE(tsv.find("\n3\tline1\\r\\nline2\tlf\\nonly\n"), std::string::npos) << tsv;
  // Beside the scratch folder, which only its owner may enter (the server may run as nobody).
  TTempPostgres pg(fs::temp_directory_path() / ("dvl_tsv_pg_" + std::to_string(::getpid())));
  ASSERT_EQ(pg.Psql({"-c", "CREATE TABLE t (id INTEGER, txt TEXT, note TEXT)", "-c",
                     "\\copy t FROM '" + dir / "t.tsv" + "' WITH (FORMAT text, HEADER true, ENCODING 'UTF8')"},
                    pg.Path("load.out")),
            0)
      << tsv;
  ASSERT_EQ(pg.Psql({"-A", "-t", "-F", "|", "-c",
                     "SELECT id, coalesce(encode(convert_to(txt, 'UTF8'), 'hex'), 'NULL'), "
                     "coalesce(encode(convert_to(note, 'UTF8'), 'hex'), 'NULL') FROM t ORDER BY id"},
                    pg.Path("rows.out")),
            0);
  EXPECT_EQ(ReadBytes(pg.Path("rows.out")),
            SqliteRows("SELECT id, CASE WHEN txt IS NULL THEN 'NULL' ELSE lower(hex(txt)) END, "
                       "CASE WHEN note IS NULL THEN 'NULL' ELSE lower(hex(note)) END FROM t ORDER BY id"));
}

// jq reads the JSON from the pipe; Python's json module reads the file as plain UTF-8 (a
// byte-order mark would make it refuse the file) and finds NULL as None.
TEST_F(CommandPipes, JsonReadsBackWithJqAndPythonsJsonModule) {
  EXPECT_EQ(Shell("\"$DRAVOLIN\" export --db tricky.db --table t -f json -o - 2>/dev/null | "
                  "jq -r '.[] | [.id, (.txt // \"NULL\"), (.note // \"NULL\")] | @json' > jq.out"),
            0);
  WriteBytes(dir / "check.py",
             "import json, sqlite3, sys\n"
             "want = [list(r) for r in sqlite3.connect(sys.argv[1]).execute('SELECT id, txt, note FROM t ORDER BY id')]\n"
             "got = [[o['id'], o['txt'], o['note']] for o in json.load(open(sys.argv[2], encoding='utf-8'))]\n"
             "jq = [json.loads(line) for line in open(sys.argv[3], encoding='utf-8')]\n"
             "nulls = [[v if v is not None else 'NULL' for v in r] for r in want]\n"
             "if got != want or jq != nulls:\n"
             "    print(got, jq, want, sep='\\n')\n"
             "    sys.exit(1)\n");
  Export({"--db", "tricky.db", "--table", "t", "-o", "t.json"});
  EXPECT_EQ(Shell("/usr/bin/python3 check.py tricky.db t.json jq.out"), 0) << ReadBytes(dir / "jq.out");
}

// ISO 8601 in every format: dates, times (not days of 1899) and date-times, milliseconds
// where there are some; JSON and XML with "T". DataFormats set on the command line win.
TEST_F(CommandPipes, DatesAndTimesAreIsoInEveryFormat) {
  struct TCase {
    const char* Format;
    std::vector<std::string> Wanted;
  };
  const std::vector<TCase> cases = {
      {"csv", {"\r\n1,2023-05-12,14:50:00,2024-09-14 05:38:00\r\n", "\r\n2,1999-12-31,00:00:01.250,2001-02-03 04:05:06.789\r\n", "\r\n3,,,\r\n"}},
      {"tsv", {"\n1\t2023-05-12\t14:50:00\t2024-09-14 05:38:00\n", "\n3\t\\N\t\\N\t\\N\n"}},
      {"text", {"1\t2023-05-12\t14:50:00\t2024-09-14 05:38:00\r\n"}},
      {"json", {"\"d\": \"2023-05-12\", \"t\": \"14:50:00\", \"dt\": \"2024-09-14T05:38:00\"",
                "\"t\": \"00:00:01.250\", \"dt\": \"2001-02-03T04:05:06.789\""}},
      {"xml", {"d=\"2023-05-12\"", "t=\"14:50:00\"", "dt=\"2024-09-14T05:38:00\"", "dt=\"2001-02-03T04:05:06.789\""}},
      {"html", {">2023-05-12<", ">14:50:00<", ">2024-09-14 05:38:00<", ">00:00:01.250<"}},
      {"ldif", {"\r\nd:2023-05-12\r\n", "\r\nt:14:50:00\r\n", "\r\ndt:2024-09-14 05:38:00\r\n"}},
      {"sql", {"2023-05-12", "14:50:00", "2024-09-14 05:38:00", "00:00:01.250", "2001-02-03 04:05:06.789"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Format);
    Export({"--db", "tricky.db", "--table", "d", "-f", c.Format, "-o", "d.out"});
    const std::string bytes = ReadBytes(dir / "d.out");
    for (const std::string& wanted : c.Wanted) EXPECT_NE(bytes.find(wanted), std::string::npos) << wanted << "\n" << bytes;
    EXPECT_EQ(bytes.find("1899"), std::string::npos) << bytes;
  }
  // The XML is well-formed for a reader; xs:dateTime has its "T".
  Export({"--db", "tricky.db", "--table", "d", "-o", "d.xml"});
  WriteBytes(dir / "check.py",
             "import sys, xml.etree.ElementTree as ET\n"
             "rows = [r.attrib for r in ET.parse(sys.argv[1]).iter('ROW')]\n"
             "sys.exit(0 if rows[1]['dt'] == '2001-02-03T04:05:06.789' and rows[0]['t'] == '14:50:00' else 1)\n");
  EXPECT_EQ(Shell("/usr/bin/python3 check.py d.xml"), 0);
  Export({"--db", "tricky.db", "--table", "d", "--set", "DataFormats.DateOrder=doDMY", "--set",
          "DataFormats.DateSeparator=.", "-o", "dmy.csv"});
  EXPECT_NE(ReadBytes(dir / "dmy.csv").find("\r\n1,12.05.2023,14:50:00,14.09.2024 05:38:00\r\n"), std::string::npos);
}

// -o - puts the data alone on standard output; --csv - reads standard input; a reader that
// stops early (head -1) ends a large export at once.
TEST_F(CommandPipes, StandardOutputAndStandardInput) {
  const TCommandResult r = Export({"--sql", kThree, "-o", "-"});
  EXPECT_EQ(r.Out,
            "CustomerID,Company,City\r\n1,Riverside Hardware & Co.,Lyon\r\n2,Harbor Imports S.A.,Madrid\r\n"
            "3,\"Caf\xC3\xA9 \"\"Le R\xC3\xAAve\"\"\",\xE5\x8C\x97\xE4\xBA\xAC\r\n");
  EXPECT_NE(r.Err.find("Exported 3 records to standard output"), std::string::npos) << r.Err;
  EXPECT_FALSE(fs::exists(dir / "-"));
  EXPECT_NE(Export({"--sql", kThree, "--rows-per-file", "2", "-o", "-"}, 2).Err.find("--rows-per-file"), std::string::npos);

  EXPECT_EQ(Shell("printf 'name,qty\\nAda,3\\n\"Lovelace, A\",4\\n' | \"$DRAVOLIN\" export --csv - -f tsv -o - > in.tsv 2>err.txt"), 0)
      << ReadBytes(dir / "err.txt");
  EXPECT_EQ(ReadBytes(dir / "in.tsv"), "name\tqty\nAda\t3\nLovelace, A\t4\n");
  // Named after standard input when no -o is given.
  EXPECT_EQ(Shell("printf 'a\\n1\\n' | \"$DRAVOLIN\" export --csv - 2>/dev/null"), 0);
  EXPECT_EQ(ReadBytes(dir / "stdin.csv"), "a\r\n1\r\n");

  const std::string many =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000000) SELECT i FROM n";
  EXPECT_EQ(Shell("\"$DRAVOLIN\" export --sql '" + many + "' -o - 2>err.txt | head -1 > first.txt"), 0);
  EXPECT_EQ(ReadBytes(dir / "first.txt"), "i\r\n");
  EXPECT_NE(ReadBytes(dir / "err.txt").find("output closed"), std::string::npos) << ReadBytes(dir / "err.txt");
}

// -o NAME is written exactly so; default names carry the format's extension in lower case.
TEST_F(CommandPipes, OutputNames) {
  struct TCase {
    std::vector<std::string> Args;
    const char* File;
  };
  const std::vector<TCase> cases = {
      {{}, "customers.csv"},         {{"-o", "data"}, "data"},         {{"-f", "json", "-o", "data"}, "data"},
      {{"-f", "json"}, "customers.json"}, {{"-f", "tsv"}, "customers.tsv"}, {{"-f", "text"}, "customers.txt"},
      {{"-f", "html"}, "customers.htm"},  {{"-f", "sql"}, "customers.sql"}, {{"-o", "x.TSV"}, "x.TSV"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    TScratchDir out;
    // Without the picture column, whose pictures would be files of their own in HTML.
    std::vector<std::string> args{"export", "--columns", "CustomerID,Company"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const TCommandResult r = RunCommand(args, out.Path());
    EXPECT_EQ(r.Status, 0) << r.Err;
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(out.Path())) files.insert(entry.path().filename().string());
    EXPECT_EQ(files, std::set<std::string>{c.File});
  }
  // .tsv chose the tsv format.
  TScratchDir out;
  ASSERT_EQ(RunCommand({"export", "--sql", kThree, "-o", "x.TSV"}, out.Path()).Status, 0);
  EXPECT_EQ(ReadBytes(out / "x.TSV").substr(0, 24), "CustomerID\tCompany\tCity\n");
}

// A saved specification keeps the output as it was given: relative to the folder the export
// runs in.
TEST_F(CommandPipes, SpecificationsStoreTheOutputAsGiven) {
  Export({"--sql", kThree, "-o", "out/x.tsv", "--save-spec", "s.dvl"});
  EXPECT_NE(ReadBytes(dir / "s.dvl").find("\r\nSourceFileName=out/x.tsv\r\n"), std::string::npos);
  TScratchDir elsewhere;
  WriteBytes(elsewhere / "s.dvl", ReadBytes(dir / "s.dvl"));
  const TCommandResult r = RunCommand({"export", "--sql", kThree, "--spec", "s.dvl"}, elsewhere.Path());
  EXPECT_EQ(r.Status, 0) << r.Err;
  // The same file again, from the set-up alone: the tsv format of its name, its settings.
  EXPECT_EQ(ReadBytes(elsewhere / "out/x.tsv"), ReadBytes(dir / "out/x.tsv"));
}

}  // namespace
