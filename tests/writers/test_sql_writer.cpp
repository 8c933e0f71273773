// The SQL script writer: statements, quoting of values and names, batches and commit lines,
// multi-row inserts closed at any end, CREATE TABLE types, comments and the [SQL] section of
// specification files.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/Dvldatalevel.h"
#include "platform/Codepage.h"
#include "platform/DateTime.h"
#include "platform/FormatSettings.h"
#include "platform/MemDataSet.h"
#include "platform/Streams.h"
#include "writers/Dvl2sql.h"
#include "writers/SqlEncoder.h"

using namespace dvl;

namespace {

// Each test describes its fields and records in ds, sets properties of writer and calls Run, which
// exports the whole dataset into a string to compare. Many tests run the one writer several times,
// so a property set for an earlier run still holds in the later ones unless it is set again;
// moving a block within a test can change what its expectations see.
class SqlWriter : public ::testing::Test {
 protected:
  // This runs before the dataset has any field. The tests add their field definitions afterwards,
  // and with csDataSet as the column source the columns come from those fields. The name T is
  // plain, so it appears without quotes in the expected scripts.
  void SetUp() override {
    writer.SetOptions(writer.Options() - TDVOptions{soShowMessage});
    writer.SetAnimatedStatus(false);
    writer.SetCharacterSet(csUTF8);
    writer.SetColumnSource(csDataSet);
    writer.SetDataSet(&ds);
    writer.SetTableName("T");
  }
  // The text A and the integer B, one record per value of A.
  void FillAB(std::initializer_list<const char*> texts) {
    // The numbers in B count up from 1 in the order of the texts: {"a", "b", "c"} gives (a, 1),
    // (b, 2), (c, 3). The detail tests link their orders to these numbers, so the start value
    // matters there too.
    ds.FieldDefs().Add("A", ftString, 30);
    ds.FieldDefs().Add("B", ftInteger);
    ds.CreateDataSet();
    std::int64_t n = 1;
    for (const char* t : texts) ds.AppendRecord({Variant(t), Variant(n++)});
  }
  std::string Run() {
    TStringStream out;
    writer.SaveToStream(&out);
    std::string s = out.DataString();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test. A
    // UTF-8 byte order mark is cut off there, which lets the expected texts begin with the first
    // statement; output in another encoding passes through unchanged.
    return s.rfind("\xEF\xBB\xBF", 0) == 0 ? s.substr(3) : s;
  }

  // The dataset is declared before the writer that is given its address. Members are destroyed in
  // reverse order, so the writer goes first and its pointer does not outlive the dataset.
  TMemDataSet ds;
  TDravolinToSQL writer;
};

}  // namespace

TEST_F(SqlWriter, OneRowWithDefaults) {
  FillAB({"x"});
  // The defaults seen here are the double quote around texts, one INSERT per row, CR LF line ends,
  // and a blank line before the closing COMMIT and after it.
  EXPECT_EQ(Run(), "INSERT INTO T\r\n  (A, B)\r\nVALUES\r\n  (\"x\", 1);\r\n\r\nCOMMIT;\r\n\r\n");
}

TEST_F(SqlWriter, QuotesAreDoubledAndNamesQuotedWhenNotPlain) {
  // Each of the three names needs quotes for its own reason: a blank, a reserved word, and a quote
  // character inside the name, which must also be doubled.
  ds.FieldDefs().Add("Unit price", ftString, 30);
  ds.FieldDefs().Add("order", ftString, 30);
  ds.FieldDefs().Add("a\"b", ftString, 30);
  ds.CreateDataSet();
  ds.AppendRecord({Variant("say \"hi\""), Variant("it's"), Variant("")});
  writer.SetTableName("my table");
  // The letter case is applied to field names before they are quoted. The table name is left as it
  // was set, so "my table" stays in small letters beside "UNIT PRICE".
  writer.SetFieldNameCharCase(ecUpperCase);
  const std::string out = Run();
  EXPECT_NE(out.find("INSERT INTO \"my table\"\r\n  (\"UNIT PRICE\", \"ORDER\", \"A\"\"B\")"), std::string::npos) << out;
  EXPECT_NE(out.find("(\"say \"\"hi\"\"\", \"it's\", \"\");"), std::string::npos) << out;
  // Names are never quoted with the apostrophe, which makes a text of them.
  writer.SetSQLQuote('\'');
  // ecProper raises the first letter of the whole name, not of each word: order becomes Order, a"b
  // becomes A"b, and the second word of Unit price keeps its small p.
  writer.SetFieldNameCharCase(ecProper);
  // With the apostrophe as the text quote, the double quotes in say "hi" are ordinary characters
  // and stay single, while the apostrophe of it's is now the one to double. The names keep their
  // double quotes.
  EXPECT_NE(Run().find("INSERT INTO \"my table\"\r\n  (\"Unit price\", \"Order\", \"A\"\"b\")\r\nVALUES\r\n"
                       "  ('say \"hi\"', 'it''s', '');"),
            std::string::npos);
}

TEST_F(SqlWriter, BatchesCommitAndMultiRowInserts) {
  FillAB({"a", "b", "c"});
  writer.SetBatchRecCount(2);
  // Three rows in batches of two give a full batch and a rest. The full batch is committed
  // directly after its last INSERT, while the rest is committed when the data ends, which puts a
  // blank line before that COMMIT. The two forms differ by just this line.
  EXPECT_EQ(Run(),
            "INSERT INTO T\r\n  (A, B)\r\nVALUES\r\n  (\"a\", 1);\r\n"
            "INSERT INTO T\r\n  (A, B)\r\nVALUES\r\n  (\"b\", 2);\r\nCOMMIT;\r\n\r\n"
            "INSERT INTO T\r\n  (A, B)\r\nVALUES\r\n  (\"c\", 3);\r\n\r\nCOMMIT;\r\n\r\n");
  // The last batch of a multi-row insert is terminated when the data ends.
  writer.SetMultiRowInsert(true);
  // BeginTerm is written once for each batch, before its first INSERT, so every COMMIT in the
  // output below has its own BEGIN.
  writer.SetBeginTerm("BEGIN;");
  EXPECT_EQ(Run(),
            "BEGIN;\r\nINSERT INTO T\r\n  (A, B)\r\nVALUES\r\n  (\"a\", 1), \r\n  (\"b\", 2);\r\nCOMMIT;\r\n\r\n"
            "BEGIN;\r\nINSERT INTO T\r\n  (A, B)\r\nVALUES\r\n  (\"c\", 3);\r\n\r\nCOMMIT;\r\n\r\n");
  // A full last batch is not committed twice.
  writer.SetBatchRecCount(3);
  // The third row fills the batch, which closes with its own COMMIT. The end of the data then
  // finds no open batch and adds neither the blank line nor another COMMIT.
  EXPECT_EQ(Run(),
            "BEGIN;\r\nINSERT INTO T\r\n  (A, B)\r\nVALUES\r\n  (\"a\", 1), \r\n  (\"b\", 2), \r\n  (\"c\", 3);\r\n"
            "COMMIT;\r\n\r\n");
}

TEST_F(SqlWriter, CancelledRunStillTerminatesTheOpenInsert) {
  FillAB({"a", "b", "c"});
  writer.SetMultiRowInsert(true);
  // The footer shows where the open statement is closed: the semicolon must come before the
  // comment, and the COMMIT after it, even though the run is cut short.
  writer.Footer().Add("end");
  int seen = 0;
  // The counter is raised first and then compared, so abort is false after the first record and
  // true after the second. The second row is already in the script by then; the third is not
  // written.
  writer.OnAfterRecord = [&](TObject*, bool& abort) { abort = ++seen == 2; };
  EXPECT_EQ(Run(),
            "INSERT INTO T\r\n  (A, B)\r\nVALUES\r\n  (\"a\", 1), \r\n  (\"b\", 2);\r\n/* end */\r\n\r\nCOMMIT;\r\n\r\n");
}

TEST_F(SqlWriter, ValuesThatAreNotPlainLiteralsAreQuoted) {
  ds.FieldDefs().Add("N", ftFloat);
  ds.FieldDefs().Add("F", ftBoolean);
  ds.FieldDefs().Add("S", ftString, 10);
  ds.FieldDefs().Add("D", ftDate);
  ds.CreateDataSet();
  ds.AppendRecord({Variant(1.5), Variant(true), Variant("NULL"), Variant(EncodeDate(2024, 3, 5))});
  ds.AppendRecord({Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()});
  writer.SetSQLQuote('\'');
  writer.DataFormats().BooleanTrue = "TRUE";
  // No record here holds False: the first is True and the second is missing. This text could reach
  // the script only if a missing Boolean were taken for False, which the search for DROP below
  // rules out.
  writer.DataFormats().BooleanFalse = "1; DROP TABLE T";
  // The generic dialect writes dates in the form of DataFormats. Year first, a hyphen, four digits
  // and leading zeros turn 5 March 2024 into 2024-03-05.
  writer.DataFormats().DateOrder = doYMD;
  writer.DataFormats().DateSeparator = '-';
  writer.DataFormats().FourDigitYear = true;
  writer.DataFormats().LeadingZerosInDate = true;
  std::string out = Run();
  // A text that reads "NULL" stays a text; a missing value is NULL.
  EXPECT_NE(out.find("(1.5, TRUE, 'NULL', '2024-03-05');"), std::string::npos) << out;
  EXPECT_NE(out.find("(NULL, NULL, NULL, NULL);"), std::string::npos) << out;
  EXPECT_EQ(out.find("DROP"), std::string::npos) << out;
  writer.SetBlankIfZero(true);
  // A decimal comma (or any other text in a number) is quoted.
  TFormatSettings saved = FormatSettings();
  writer.DataFormats().DecimalSeparator = ',';
  out = Run();
  // FormatSettings() hands out shared settings that outlive this test. The copy taken before the
  // decimal comma was set is put back right after the run, so later tests start from the settings
  // they expect.
  FormatSettings() = saved;
  // Left bare, 1,5 would read as two values in the VALUES list and shift the columns after it.
  // Quoted, it remains one value.
  EXPECT_NE(out.find("('1,5', TRUE, 'NULL', '2024-03-05');"), std::string::npos) << out;
}

// NULL is NULL in every kind, with BlankIfZero or without: never 0, False or ''. An empty text
// is '', an empty BLOB an empty binary literal.
TEST_F(SqlWriter, MissingValuesAreNullAndEmptyTextIsEmpty) {
  ds.FieldDefs().Add("S", ftString, 10);
  ds.FieldDefs().Add("I", ftInteger);
  ds.FieldDefs().Add("F", ftFloat);
  ds.FieldDefs().Add("B", ftBoolean);
  ds.FieldDefs().Add("D", ftDateTime);
  ds.FieldDefs().Add("M", ftMemo);
  ds.FieldDefs().Add("X", ftBlob);
  ds.FieldDefs().Add("N", ftFMTBcd);
  ds.CreateDataSet();
  ds.AppendRecord({Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(),
                   Variant::Null(), Variant::Null(), Variant::Null()});
  // This record holds the empty or zero value of each kind, as opposed to the missing values of
  // the record before. Only the date column is missing here as well, so its place in the expected
  // row shows the NULL text again.
  ds.AppendRecord({Variant(""), Variant(std::int64_t{0}), Variant(0.0), Variant(false), Variant::Null(), Variant(""),
                   Variant(TBytes{}), Variant("0")});
  writer.SetSQLQuote('\'');
  // Both rows are checked under each setting. BlankIfZero must leave 0 as 0 and must not touch the
  // NULLs; a text of the user's own replaces NULL everywhere in the row; an empty one falls back
  // to NULL, since writing nothing would leave a gap between two commas.
  const struct {
    const char* name;
    bool blankIfZero;
    const char* sqlNull;
    const char* nullRow;
    const char* emptyRow;
  } cases[] = {
      {"plain", false, "NULL", "(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);",
       "('', 0, 0, False, NULL, '', X'', 0);"},
      {"BlankIfZero", true, "NULL", "(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);",
       "('', 0, 0, False, NULL, '', X'', 0);"},
      {"own NULL text", false, "null", "(null, null, null, null, null, null, null, null);",
       "('', 0, 0, False, null, '', X'', 0);"},
      {"empty SQLNULL", false, "", "(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);",
       "('', 0, 0, False, NULL, '', X'', 0);"},
  };
  for (const auto& c : cases) {
    // Both properties are set for every case because the writer is shared. Without that, the null
    // text or BlankIfZero of one case would leak into the next.
    writer.SetBlankIfZero(c.blankIfZero);
    writer.SetSQLNULL(c.sqlNull);
    const std::string out = Run();
    EXPECT_NE(out.find(c.nullRow), std::string::npos) << c.name << "\n" << out;
    EXPECT_NE(out.find(c.emptyRow), std::string::npos) << c.name << "\n" << out;
  }
}

// Floats are their shortest exact text; decimals keep every digit; both bare. PostgreSQL reads
// a bare -0.0 as a NUMERIC without sign: its dialect quotes negative zero.
TEST_F(SqlWriter, NumbersKeepEveryDigit) {
  ds.FieldDefs().Add("F", ftFloat);
  ds.FieldDefs().Add("N", ftFMTBcd);
  ds.CreateDataSet();
  // Some values are chosen for their spelling. 9007199254740994 is 2^53 + 2, where doubles hold
  // only even integers. 9.999999999999999e22 and 1e23 round to the same double, so the shortest
  // text that reads back exactly is 1E23. The smallest positive double needs one digit, 5E-324.
  const double floats[] = {0.1, 1.0 / 3, 9007199254740994.0, 1e-7, 9.999999999999999e22,
                           std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(), -0.0};
  // The decimals are handed over as texts, not as doubles. The first has 29 digits, far more than
  // the roughly 17 a double can carry, so a detour through floating point would show in the
  // result.
  const char* decimals[] = {"12345678901234567890.123456789", "-0.000000000000000000001", "1.5", "0", "-7.25", "1",
                            "2", "3"};
  for (int i = 0; i < 8; ++i) ds.AppendRecord({Variant(floats[i]), Variant(decimals[i])});
  const std::string rows[] = {"(0.1, 12345678901234567890.123456789)", "(0.3333333333333333, -0.000000000000000000001)",
                              "(9007199254740994, 1.5)",          "(1E-7, 0)",
                              "(1E23, -7.25)",                    "(1.7976931348623157E308, 1)",
                              "(5E-324, 2)",                      "(-0.0, 3)"};
  std::string out = Run();
  // The two blanks before the row and the semicolon after it anchor the match to a complete row.
  // Without them, a number with extra digits at either end could still contain the expected text.
  for (const std::string& row : rows) EXPECT_NE(out.find("  " + row + ";"), std::string::npos) << row << "\n" << out;
  writer.SetSQLDialect(sdPostgreSQL);
  out = Run();
  // The text quote is still the default double quote in this test, yet the PostgreSQL script uses
  // apostrophes. SQLQuote shapes the generic script, as the last expectation of this test shows;
  // this dialect brings its own quote.
  EXPECT_NE(out.find("  ('-0.0', 3);"), std::string::npos) << out;
  EXPECT_NE(out.find("  (0.1, 12345678901234567890.123456789);"), std::string::npos) << out;
  // A decimal comma makes the text no number literal: it is quoted, digits and all.
  const TFormatSettings saved = FormatSettings();
  writer.DataFormats().DecimalSeparator = ',';
  writer.SetSQLDialect(sdGeneric);
  out = Run();
  FormatSettings() = saved;
  EXPECT_NE(out.find("  (\"0,1\", \"12345678901234567890,123456789\");"), std::string::npos) << out;
}

// Bytes are the dialect's binary literal, never raw; control characters in texts as the dialect
// can carry them, NULs that it cannot replaced and counted once per value.
TEST_F(SqlWriter, BytesAndControlCharactersByDialect) {
  ds.FieldDefs().Add("T", ftString, 20);
  ds.FieldDefs().Add("X", ftBlob);
  ds.FieldDefs().Add("P", ftGraphic);
  ds.CreateDataSet();
  // The length is given because the first byte is NUL, where a plain C string would end at once.
  // The seven bytes include a quote and a line break, which must come out as 27 and 0D0A in the
  // hex digits.
  const std::string bytes("\0\xFF\xC3(\r\n'", 7);
  // Eleven bytes with a NUL in the middle and another at the end. The last one checks that
  // trailing NULs are not lost to C string handling on the way to the script.
  ds.AppendRecord({Variant(std::string("a\0b\r\nc\x01\x1F\td\0", 11)), Variant(TBytes(bytes.begin(), bytes.end())),
                   Variant(TBytes{0x89, 'P', 'N', 'G'})});
  ds.AppendRecord({Variant(std::string("\0", 1)), Variant::Null(), Variant(TBytes{})});
  writer.SetSQLQuote('\'');
  writer.SetOptions(writer.Options() + TDVOptions{soFieldMask});  // no "(BLOB)" display texts
  // In the generic and PostgreSQL scripts each NUL becomes U+FFFD. The first text has two NULs and
  // counts once, the second has one, hence 2. SQLite can build the characters with char(), so
  // nothing is replaced: neighbouring control characters share one call, as in char(1, 31), while
  // line feed and tab stay in the literal. A text that is a lone NUL becomes a call without any
  // quoted piece.
  const struct {
    TSQLDialect dialect;
    std::string first, second;
    int replaced;
  } cases[] = {
      {sdGeneric, "('a\xEF\xBF\xBD" "b\r\nc\x01\x1F\td\xEF\xBF\xBD', X'00FFC3280D0A27', X'89504E47')",
       "('\xEF\xBF\xBD', NULL, X'')", 2},
      {sdSQLite, "('a' || char(0) || 'b' || char(13) || '\nc' || char(1, 31) || '\td' || char(0), X'00FFC3280D0A27', "
                 "X'89504E47')",
       "(char(0), NULL, X'')", 0},
      {sdPostgreSQL,
       "('a\xEF\xBF\xBD" "b\r\nc\x01\x1F\td\xEF\xBF\xBD', decode('00ffc3280d0a27', 'hex'), decode('89504e47', 'hex'))",
       "('\xEF\xBF\xBD', NULL, decode('', 'hex'))", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(EnumName(c.dialect));
    writer.SetSQLDialect(c.dialect);
    const std::string out = Run();
    EXPECT_NE(out.find("  " + c.first + ";"), std::string::npos) << out;
    EXPECT_NE(out.find("  " + c.second + ";"), std::string::npos) << out;
    EXPECT_EQ(writer.Statistic().Changes[chControlCharacter], c.replaced);
    // The list of first changes is read only when something was replaced, since element 0 would
    // not exist otherwise. Row and column count from zero, so 0 and 0 mean the first record and
    // its field T.
    if (c.replaced > 0) {
      EXPECT_EQ(writer.Statistic().FirstChanges[0].Row, 0);
      EXPECT_EQ(writer.Statistic().FirstChanges[0].Col, 0);
    }
  }
}

// Outside UTF-8 and Unicode every value with a character the code page lacks is counted once;
// a name the code page lacks would name another column: refused before anything is written.
TEST_F(SqlWriter, CharacterSetsCountEachValueAndRefuseNames) {
  FillAB({"\xD0\x96 and \xD0\x96", "plain"});
  // The third record is added through the dataset's own editing calls, because FillAB has already
  // created the dataset. It must be posted before the first run.
  ds.Append();
  ds.FieldByName("A").SetAsString("caf\xC3\xA9 \xE2\x82\xAC");
  ds.Post();
  const struct {
    TCharacterSet set;
    int counted;  // Ж twice in one value (no code page here has it), é and € in another (437 lacks €)
  } cases[] = {{csANSI_WINDOWS, 1}, {csASCII_MSDOS, 2}, {csEBCDIC, 1}, {csUTF8, 0}, {csUnicode, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(arrCharacterSet[c.set]);
    writer.SetCharacterSet(c.set);
    Run();
    // The expected counts rise and fall from one case to the next, so the statistic has to start
    // afresh with each run; a sum over the runs would already fail at the second case.
    // Windows-1252 has both é and €, so only the value with Ж counts there.
    EXPECT_EQ(writer.Statistic().Changes[chNotInCharacterSet], c.counted);
  }
  writer.SetCharacterSet(csASCII_MSDOS);
  // This is the Cyrillic letter that looks like a Latin T. A value with such a letter is merely
  // counted above, but a table name with it stops the export.
  writer.SetTableName("\xD0\xA2");
  TStringStream out;
  try {
    writer.SaveToStream(&out);
    ADD_FAILURE() << "no error";
  } catch (const EDVLSQLException& e) {
    EXPECT_NE(std::string(e.what()).find("table name \"\xD0\xA2\" in the ASCII (MS DOS) character set"), std::string::npos)
        << e.what();
  }
  // The empty stream proves that the names are checked before the first byte goes out, so a
  // refused export leaves no partial script behind.
  EXPECT_EQ(out.DataString(), "");
}

TEST_F(SqlWriter, CreateTableWithTypesAndPrimaryKey) {
  // The last argument marks the field as required. That is what gives Id its NOT NULL, while the
  // other columns get NULL.
  ds.FieldDefs().Add("Id", ftInteger, 0, true);
  ds.FieldDefs().Add("Name", ftString, 30);
  ds.FieldDefs().Add("Amount", ftFloat);
  ds.FieldDefs().Add("Odd", ftWideString, 5);
  ds.CreateDataSet();
  writer.SetAddCreateTable(true);
  writer.SQLTypes().AddPrimaryKey = true;
  // The type text is a template whose two places are filled with numbers, here 10 and 15 for the
  // float field. The other types keep their defaults, and the generic script has none for a wide
  // string, which shows as #UNKNOWN#.
  writer.SQLTypes().ftFloat = "NUMERIC(%d,%d)";
  writer.Header().Add("made by */ a test /* with comments");
  std::string seenSQL;
  // The handler receives the definitions that will stand between the parentheses and can set a
  // text to go before the statement and one to go after its semicolon. The definitions are kept
  // here to build the expected script from them.
  writer.OnGetCreateTable = [&](TObject*, std::string& sql, std::string& prefix, std::string& suffix) {
    seenSQL = sql;
    prefix = "-- p\r\n";
    suffix = " -- s";
  };
  const std::string out = Run();
  EXPECT_EQ(seenSQL, "\r\n   Id INTEGER NOT NULL, \r\n   Name CHAR(30) NULL, \r\n   Amount NUMERIC(10,15) NULL, "
                     "\r\n   Odd #UNKNOWN# NULL, \r\n   PRIMARY KEY (Id)");
  // The dataset has no records, so neither an INSERT nor a COMMIT follows. The table definition
  // comes first and the header comment after it.
  EXPECT_EQ(out, "-- p\r\nCREATE TABLE T (" + seenSQL + "); -- s\r\n\r\n/* made by * / a test / * with comments */\r\n");
}

TEST_F(SqlWriter, SpecificationSectionRoundTrip) {
  writer.SetSQLTerm(" GO");
  writer.SetSQLQuote('\'');
  writer.SetSQLNULL("null");
  writer.SetCommitTerm("");
  writer.SetBeginTerm("BEGIN;");
  writer.SetBatchRecCount(50);
  writer.SetAddCreateTable(true);
  writer.SetMultiRowInsert(true);
  writer.SetFieldNameCharCase(ecLowerCase);
  writer.SetSQLDialect(sdOracle);
  TStringList lines;
  writer.SaveSpecificationToStringList(lines, "spec");
  // The lines are checked by their distance from the section heading, so inserting or reordering
  // an entry breaks this test. The quote is stored as the hexadecimal code of its character, 27
  // for the apostrophe, and the letter case and dialect as numbers.
  const int at = lines.IndexOf("[SQL]");
  ASSERT_GT(at, 0);
  EXPECT_EQ(lines[at - 1], "");
  EXPECT_EQ(lines[at + 2], "SQLQuote=27");
  EXPECT_EQ(lines[at + 8], "FieldNameCharCase=2");
  EXPECT_EQ(lines[at + 10], "SQLDialect=5");

  TDravolinToSQL loaded;
  loaded.LoadSpecificationFromStrings(lines);
  EXPECT_EQ(loaded.SQLTerm(), " GO");
  EXPECT_EQ(loaded.SQLQuote(), '\'');
  EXPECT_EQ(loaded.SQLNULL(), "null");
  // The empty commit line has to survive the round trip. If an empty entry were skipped on
  // loading, the default COMMIT; would come back.
  EXPECT_EQ(loaded.CommitTerm(), "");
  EXPECT_EQ(loaded.BeginTerm(), "BEGIN;");
  EXPECT_EQ(loaded.BatchRecCount(), 50);
  EXPECT_TRUE(loaded.AddCreateTable());
  EXPECT_TRUE(loaded.MultiRowInsert());
  EXPECT_EQ(loaded.FieldNameCharCase(), ecLowerCase);
  EXPECT_EQ(loaded.SQLDialect(), sdOracle);
  // A section saved before dialects existed was written for the generic script.
  lines.Delete(at + 10);
  // The loaded writer still has the Oracle dialect from the first load. A section without the
  // dialect entry must therefore set the generic one actively; leaving the property alone would
  // keep Oracle.
  loaded.LoadSpecificationFromStrings(lines);
  EXPECT_EQ(loaded.SQLDialect(), sdGeneric);

  // The options' own stream form is UTF-16 text.
  TStringStream stream;
  writer.SQLOptions().SaveToStream(stream);
  // The 22 characters are the heading with its line end (7), the SQLTerm line with its leading
  // blank kept (13) and the first two letters of the next entry.
  EXPECT_EQ(Utf16LEToUtf8(stream.DataString()).substr(0, 22), "[SQL]\r\nSQLTerm= GO\r\nSQ");
}

TEST_F(SqlWriter, RefusesWhatItCannotWrite) {
  FillAB({"a"});
  writer.SetTableName("");
  // The error is expected with both the table name and the component's own name empty, so that
  // neither can supply a table.
  writer.SetName("");
  EXPECT_THROW(Run(), EDVLSQLException);
}

namespace {

// "INSERT INTO table\r\n  (columns)\r\nVALUES\r\n  (values" of one row, without its end.
std::string Insert(const std::string& table, const std::string& columns, const std::string& values) {
  // The row is left open so that callers can decide how it goes on: ");" and a line end close the
  // statement, while "), " and a new line with "(" continue a multi-row INSERT.
  return "INSERT INTO " + table + "\r\n  (" + columns + ")\r\nVALUES\r\n  (" + values;
}

// T (A, B) with three records; orders (P, Item) under it, linked P = B (record 2 has none);
// parts (Item, Part) under the orders, linked by Item.
class SqlDetails : public SqlWriter {
 protected:
  // The base set-up has to run first, since it connects the writer to ds. The data gives nine rows
  // in this order: a, apple, core, pear, b, c, fig, seed, skin. Record b has no orders and pear
  // has no parts, so the tests also cover masters without details.
  void SetUp() override {
    SqlWriter::SetUp();
    FillAB({"a", "b", "c"});
    orders.FieldDefs().Add("P", ftInteger);
    orders.FieldDefs().Add("Item", ftString, 10);
    orders.CreateDataSet();
    orders.AppendRecord({Variant(std::int64_t{1}), Variant("apple")});
    orders.AppendRecord({Variant(std::int64_t{1}), Variant("pear")});
    orders.AppendRecord({Variant(std::int64_t{3}), Variant("fig")});
    toT.SetDataSet(&ds);
    // The detail's field stands left of the equals sign and the master's right of it: an order
    // belongs to the record whose B equals its P.
    orders.SetMasterFields("P=B");
    orders.SetMasterSource(&toT);
    parts.FieldDefs().Add("Item", ftString, 10);
    parts.FieldDefs().Add("Part", ftString, 10);
    parts.CreateDataSet();
    parts.AppendRecord({Variant("apple"), Variant("core")});
    parts.AppendRecord({Variant("fig"), Variant("seed")});
    parts.AppendRecord({Variant("fig"), Variant("skin")});
    toOrders.SetDataSet(&orders);
    parts.SetMasterFields("Item=Item");
    parts.SetMasterSource(&toOrders);
    orderLevel = writer.DetailSources().Add();
    orderLevel->SetColumnSource(csDataSet);
    orderLevel->SetDataSet(&orders);
    // These captions become the table names of the levels in the script.
    orderLevel->SetCaption("orders");
    partLevel = orderLevel->DetailSources().Add();
    partLevel->SetColumnSource(csDataSet);
    partLevel->SetDataSet(&parts);
    partLevel->SetCaption("parts");
  }

  // Each data source is declared before the dataset linked to it and is therefore destroyed after
  // it, so the chain comes apart from the parts upwards. The writer and ds belong to the base
  // class and outlive all of these.
  TDataSource toT;
  TMemDataSet orders;
  TDataSource toOrders;
  TMemDataSet parts;
  // The level pointers come from the Add calls in SetUp. They are kept so that tests can change a
  // level, and are not deleted here.
  TDVLDataLevel* orderLevel = nullptr;
  TDVLDataLevel* partLevel = nullptr;
};

}  // namespace

// Every level inserts into its own table, in the order of the pipeline: each master row, then
// its orders, each order followed by its parts.
TEST_F(SqlDetails, LevelsInsertIntoTablesOfTheirOwn) {
  const std::string a = Insert("T", "A, B", "\"a\", 1"), b = Insert("T", "A, B", "\"b\", 2"),
                    c = Insert("T", "A, B", "\"c\", 3");
  const std::string apple = Insert("orders", "P, Item", "1, \"apple\""), pear = Insert("orders", "P, Item", "1, \"pear\""),
                    fig = Insert("orders", "P, Item", "3, \"fig\"");
  const std::string core = Insert("parts", "Item, Part", "\"apple\", \"core\"");
  const std::string seed = Insert("parts", "Item, Part", "\"fig\", \"seed\"");
  const std::string end = ");\r\n";
  const std::string commit = "COMMIT;\r\n\r\n";
  // The batch size 2147483647 is the largest 32-bit integer and is not reached by nine rows. With
  // 4, the rows fall into batches of 4, 4 and 1. In multi-row mode b and c share an INSERT because
  // no order comes between them, while apple and pear do not, as core lies between. The batch
  // limit also separates seed from skin, which are gathered when batches are unlimited.
  const struct {
    const char* name;
    bool multiRow;
    int batch;
    std::string expected;
  } cases[] = {
      {"one INSERT per row", false, 2147483647,
       a + end + apple + end + core + end + pear + end + b + end + c + end + fig + end + seed + end +
           Insert("parts", "Item, Part", "\"fig\", \"skin\"") + end + "\r\n" + commit},
      {"a multi-row INSERT gathers the rows of one table until another table's row", true, 2147483647,
       a + end + apple + end + core + end + pear + end + b + "), \r\n  (\"c\", 3" + end + fig + end + seed +
           "), \r\n  (\"fig\", \"skin\"" + end + "\r\n" + commit},
      {"batches count the rows of all tables", false, 4,
       "BEGIN;\r\n" + a + end + apple + end + core + end + pear + end + commit + "BEGIN;\r\n" + b + end + c + end +
           fig + end + seed + end + commit + "BEGIN;\r\n" + Insert("parts", "Item, Part", "\"fig\", \"skin\"") + end +
           "\r\n" + commit},
      {"a full batch ends a multi-row INSERT, a master row before its details", true, 4,
       "BEGIN;\r\n" + a + end + apple + end + core + end + pear + end + commit + "BEGIN;\r\n" + b +
           "), \r\n  (\"c\", 3" + end + fig + end + seed + end + commit + "BEGIN;\r\n" +
           Insert("parts", "Item, Part", "\"fig\", \"skin\"") + end + "\r\n" + commit},
  };
  for (const auto& t : cases) {
    writer.SetMultiRowInsert(t.multiRow);
    writer.SetBatchRecCount(t.batch);
    // BeginTerm is set or cleared for each case, so the cases without a practical batch limit do
    // not depend on their place in the table.
    writer.SetBeginTerm(t.batch < 100 ? "BEGIN;" : "");
    EXPECT_EQ(Run(), t.expected) << t.name;
  }
  // A level's table is its dataset's, else its Caption; without either there is none.
  partLevel->SetCaption("");
  try {
    Run();
    ADD_FAILURE() << "no error";
  } catch (const EDVLSQLException& e) {
    EXPECT_NE(std::string(e.what()).find("table name for the detail level"), std::string::npos) << e.what();
  }
}

TEST_F(SqlDetails, CreateTableForEveryLevelInTreeOrder) {
  writer.SetAddCreateTable(true);
  std::vector<std::string> seen;
  writer.OnGetCreateTable = [&](TObject*, std::string&, std::string& prefix, std::string&) {
    // While a table is being defined, the statistic points at the level it belongs to, and at null
    // for the master. This is how a handler can tell the tables apart; the prefix makes the same
    // order visible in the script.
    const TDVLDataLevel* level = writer.Statistic().CurrentDetailLevel;
    seen.push_back(level != nullptr ? level->Caption() : "master");
    prefix = "-- " + seen.back() + "\r\n";
  };
  std::string out = Run();
  EXPECT_EQ(out.substr(0, out.find("INSERT")),
            "-- master\r\nCREATE TABLE T (\r\n   A CHAR(30) NULL, \r\n   B INTEGER NULL);\r\n\r\n"
            "-- orders\r\nCREATE TABLE orders (\r\n   P INTEGER NULL, \r\n   Item CHAR(10) NULL);\r\n\r\n"
            "-- parts\r\nCREATE TABLE parts (\r\n   Item CHAR(10) NULL, \r\n   Part CHAR(10) NULL);\r\n\r\n");
  EXPECT_EQ(seen, (std::vector<std::string>{"master", "orders", "parts"}));
  // The pointer must be null again after the run, since the last table defined belonged to a
  // detail level.
  EXPECT_EQ(writer.Statistic().CurrentDetailLevel, nullptr);

  // Two levels that define one table alike (names compared as SQL does, case aside) create it
  // once and both insert into it.
  orderLevel->Columns().Add()->SetFieldName("Item");
  partLevel->Columns().Add()->SetFieldName("Item");
  partLevel->SetCaption("ORDERS");
  seen.clear();
  out = Run();
  // The handler is called for two tables, not three: the second definition of the same table is
  // dropped before the handler sees it.
  EXPECT_EQ(seen, (std::vector<std::string>{"master", "orders"}));
  // Each level keeps its own spelling of the shared name, orders or ORDERS. Rows are not merged
  // either: apple comes once from each level, and fig once from the orders and twice from the
  // parts, for seed and for skin.
  EXPECT_EQ(out.substr(out.find("INSERT")),
            Insert("T", "A, B", "\"a\", 1") + ");\r\n" + Insert("orders", "Item", "\"apple\"") + ");\r\n" +
                Insert("ORDERS", "Item", "\"apple\"") + ");\r\n" + Insert("orders", "Item", "\"pear\"") + ");\r\n" +
                Insert("T", "A, B", "\"b\", 2") + ");\r\n" + Insert("T", "A, B", "\"c\", 3") + ");\r\n" +
                Insert("orders", "Item", "\"fig\"") + ");\r\n" + Insert("ORDERS", "Item", "\"fig\"") + ");\r\n" +
                Insert("ORDERS", "Item", "\"fig\"") + ");\r\n\r\nCOMMIT;\r\n\r\n");
  // Defined otherwise, the second CREATE TABLE would fail where the script runs: refused.
  partLevel->Columns().Add()->SetFieldName("Part");
  try {
    Run();
    ADD_FAILURE() << "no error";
  } catch (const EDVLSQLException& e) {
    EXPECT_NE(std::string(e.what()).find("table ORDERS twice"), std::string::npos) << e.what();
  }
  // Without CREATE TABLE the script inserts into tables that exist: sharing one is allowed.
  writer.SetAddCreateTable(false);
  EXPECT_NE(Run().find(Insert("ORDERS", "Item, Part", "\"fig\", \"skin\"")), std::string::npos);
}

// The reversed layout hands each record's fields last first: the column lists follow, and the
// loaded rows are the columnar ones. The tabular layout hands one field per row and is
// refused, at any level, naming the layout and the format, before anything is written.
TEST_F(SqlDetails, ReversedLayoutsWriteAndTabularIsRefused) {
  // The script of the fixture with the column lists of the reversed levels turned round.
  const auto script = [](bool masterReversed, bool ordersReversed, bool partsReversed) {
    // Names and values are swapped together, so each value stays under its own column. Swapping
    // one pair alone would still give a valid script, but with the data in the wrong columns.
    const auto row = [](const std::string& table, std::string c1, std::string c2, std::string v1, std::string v2,
                        bool reversed) {
      if (reversed) std::swap(c1, c2), std::swap(v1, v2);
      return Insert(table, c1 + ", " + c2, v1 + ", " + v2) + ");\r\n";
    };
    const auto t = [&](const char* a, const char* b) { return row("T", "A", "B", a, b, masterReversed); };
    const auto o = [&](const char* p, const char* item) { return row("orders", "P", "Item", p, item, ordersReversed); };
    const auto q = [&](const char* item, const char* part) {
      return row("parts", "Item", "Part", item, part, partsReversed);
    };
    return t("\"a\"", "1") + o("1", "\"apple\"") + q("\"apple\"", "\"core\"") + o("1", "\"pear\"") + t("\"b\"", "2") +
           t("\"c\"", "3") + o("3", "\"fig\"") + q("\"fig\"", "\"seed\"") + q("\"fig\"", "\"skin\"") +
           "\r\nCOMMIT;\r\n\r\n";
  };
  writer.SetLayout(elReversedColumnar);
  // Only the component's layout was set, yet all three levels come out reversed: a level follows
  // its parent's layout until told otherwise.
  EXPECT_EQ(Run(), script(true, true, true));
  // A level keeps its own layout when it does not follow the component's.
  writer.SetLayout(elColumnar);
  orderLevel->SetParentLayout(false);
  orderLevel->SetLayout(elReversedColumnar);
  // The orders turn round alone. The parts below them stay columnar, so a level's own layout does
  // not spread to its children here.
  EXPECT_EQ(Run(), script(false, true, false));

  const struct {
    const char* name;
    TDVLLayout master, level;
    std::vector<std::string> words;
  } refused[] = {
      {"the master", elTabularForm, elColumnar, {"SQL export", "tabular layout", "columnar", "reversed"}},
      {"a detail level", elColumnar, elTabularForm, {"SQL export", "tabular layout", "detail level \"orders\""}},
      {"a level that follows the master", elTabularForm, elColumnar, {"SQL export", "tabular layout"}},
  };
  for (const auto& r : refused) {
    writer.SetLayout(r.master);
    orderLevel->SetLayout(r.level);
    // The name of a case is also its switch: only the one with exactly this text makes the level
    // follow the master. Rewording it in the table above without changing it here would silently
    // test something else.
    orderLevel->SetParentLayout(std::string(r.name) == "a level that follows the master");
    TStringStream out;
    try {
      writer.SaveToStream(&out);
      ADD_FAILURE() << r.name << ": no error";
    } catch (const EDVLSQLException& e) {
      const std::string message = e.what();
      for (const std::string& w : r.words) EXPECT_NE(message.find(w), std::string::npos) << r.name << ": " << message;
      // The message is meant for users, so it has to describe the layout in words and not show the
      // name of the constant.
      EXPECT_EQ(message.find("elTabularForm"), std::string::npos) << message;
    }
    EXPECT_EQ(out.DataString(), "") << r.name;
  }
}
TEST(SqlEncoder, LiteralsIdentifiersAndComments) {
  // The accepted forms cover a sign, a missing digit before the point, and exponents in either
  // letter case with or without a sign. Texts that fail this test are the ones to be quoted in a
  // script.
  for (const char* plain : {"1", "-12", "3.5", ".5", "1E-7", "+2e10"}) EXPECT_TRUE(IsSQLNumericLiteral(plain)) << plain;
  for (const char* other : {"", "-", "1,5", "1 000", "$3", "1e", "0x10", "1.2.3", "NaN"})
    EXPECT_FALSE(IsSQLNumericLiteral(other)) << other;
  // Names in each dialect's identifier quotes, never in the string quote.
  const struct {
    const char* name;
    TSQLDialect dialect;
    char quote;
    const char* written;
  } names[] = {
      {"Name_1", sdGeneric, '"', "Name_1"},
      {"select", sdGeneric, '"', "\"select\""},
      {"1st", sdGeneric, '\'', "\"1st\""},
      {"a\"b", sdGeneric, '\'', "\"a\"\"b\""},
      {"x y", sdGeneric, '\0', "\"x y\""},
      {"x y", sdGeneric, '`', "`x y`"},
      {"Gr\xC3\xB6\xC3\x9F" "e", sdGeneric, '"', "\"Gr\xC3\xB6\xC3\x9F" "e\""},
      {"Level", sdSQLite, '\'', "\"Level\""},
      {"a\"b", sdPostgreSQL, '\'', "\"a\"\"b\""},
      {"a`b c", sdMySQL, '"', "`a``b c`"},
      {"a]b [c]", sdSQLServer, '"', "[a]]b [c]]]"},
      {"date", sdOracle, '"', "\"date\""},
      {"Name_1", sdSQLServer, '"', "Name_1"},
  };
  // The quote argument matters to the generic dialect only in part: the backtick is used, but the
  // apostrophe and NUL give way to the double quote. The other dialects ignore it. Inside a name
  // only the closing quote is doubled, so a]b [c] becomes [a]]b [c]]], where the last bracket is
  // the delimiter.
  for (const auto& n : names) {
    EXPECT_EQ(SQLIdentifier(n.name, n.dialect, n.quote), n.written) << n.name << " " << EnumName(n.dialect);
    // Null means that the dialect can write the name; otherwise the result is a text that says why
    // not.
    EXPECT_EQ(SQLIdentifierProblem(n.name, n.dialect), nullptr) << n.name;
  }
  // The length is needed to carry the NUL into the name; from a plain C string, only the letter a
  // would arrive and no problem would be found.
  EXPECT_NE(SQLIdentifierProblem(std::string("a\0b", 3), sdSQLite), nullptr);
  EXPECT_NE(SQLIdentifierProblem("a\"b", sdOracle), nullptr);
  EXPECT_NE(SQLIdentifierProblem("smile \xF0\x9F\x98\x80", sdMySQL), nullptr);
  EXPECT_NE(SQLIdentifierProblem("trailing ", sdMySQL), nullptr);
  EXPECT_EQ(SQLIdentifierProblem("smile \xF0\x9F\x98\x80", sdPostgreSQL), nullptr);
  EXPECT_EQ(SQLCommentText("a*/b/*c**/"), "a* /b/ *c** /");
  // A negative zero needs the minus and only zeros before the exponent, whatever the exponent
  // says: -0E5 is one, -1E0 is not. A text that already has quotes does not count.
  for (const char* zero : {"-0.0", "-0", "-0E5", "-00.000e-3"}) EXPECT_TRUE(IsSQLNegativeZero(zero)) << zero;
  for (const char* other : {"0.0", "-0.01", "-1E0", "-", "-0x", "'-0'"}) EXPECT_FALSE(IsSQLNegativeZero(other)) << other;
}

TEST(SqlWriterProperties, PublishedByNameWithDefaults) {
  TDravolinToSQL writer;
  SetPropText(writer, "SQLQuote", "'");
  // A property is reachable directly on the writer or through the object that groups it, and both
  // paths lead to the same value. Enumerations are accepted with their prefix and without it, as
  // MySQL and sdSQLServer show.
  SetPropText(writer, "SQLOptions.BatchRecCount", "5");
  SetPropText(writer, "SQLTypes.ftString", "VARCHAR(%d)");
  SetPropText(writer, "SQLDialect", "MySQL");
  EXPECT_EQ(writer.SQLDialect(), sdMySQL);
  SetPropText(writer, "SQLOptions.SQLDialect", "sdSQLServer");
  EXPECT_EQ(writer.SQLDialect(), sdSQLServer);
  EXPECT_EQ(writer.SQLQuote(), '\'');
  EXPECT_EQ(writer.BatchRecCount(), 5);
  EXPECT_EQ(writer.SQLTypes().ftString, "VARCHAR(%d)");
  TDravolinToSQL fresh;
  // A grouped object counts as default as long as none of its own properties was changed. In the
  // other writer several were, so the same question gets the opposite answer.
  EXPECT_TRUE(IsDefaultValue(fresh, *GetPropInfo(fresh, "SQLOptions")));
  EXPECT_FALSE(IsDefaultValue(writer, *GetPropInfo(writer, "SQLOptions")));
  EXPECT_EQ(fresh.Extension(), ".SQL");
  EXPECT_EQ(fresh.TableType(), teSQL);
}

namespace {

// The script of every dialect for the same two records: a name that is a reserved word and one
// with a blank, texts with an apostrophe, a backslash, CR LF, NUL, '&' and Ctrl-Z, a
// Boolean, a date, a time, a date-time with milliseconds and bytes; then NULLs, empty texts
// and empty bytes.
class SqlDialects : public SqlWriter {
 protected:
  void SetUp() override {
    SqlWriter::SetUp();
    ds.FieldDefs().Add("id", ftInteger, 0, true);
    ds.FieldDefs().Add("order", ftString, 20);
    ds.FieldDefs().Add("Unit price", ftCurrency);
    ds.FieldDefs().Add("T", ftMemo);
    ds.FieldDefs().Add("B", ftBoolean);
    ds.FieldDefs().Add("D", ftDate);
    ds.FieldDefs().Add("H", ftTime);
    ds.FieldDefs().Add("S", ftDateTime);
    ds.FieldDefs().Add("X", ftBlob);
    ds.CreateDataSet();
    // The memo text has 13 bytes, given as a length because of the NUL inside. The time has no
    // milliseconds and is written without a fraction. The date-time is the sum of a day and a part
    // of a day, and its 250 milliseconds must appear as .250.
    ds.AppendRecord({Variant(std::int64_t{1}), Variant("it's"), Variant(12.5),
                     Variant(std::string("a\\b\r\nc\0d&e\x1A\tf", 13)), Variant(true), Variant(EncodeDate(2024, 3, 5)),
                     Variant(EncodeTime(14, 5, 9, 0)), Variant(EncodeDate(2024, 3, 5) + EncodeTime(14, 5, 9, 250)),
                     Variant(TBytes{0x00, 0xFF})});
    ds.AppendRecord({Variant(std::int64_t{2}), Variant(""), Variant::Null(), Variant(""), Variant(false),
                     Variant::Null(), Variant::Null(), Variant::Null(), Variant(TBytes{})});
    writer.SetAddCreateTable(true);
  }
};

}  // namespace

TEST_F(SqlDialects, EachWritesItsOwnLiteralsNamesTypesAndTransactions) {
  // Every case states the complete script apart from the parts common to all. Generic output
  // follows the text quote and date formats of the writer, hence 3/5/2024; the other dialects use
  // forms of their own whatever those settings are. How a special character is written also
  // differs: raw, as an escape, or as a function call joined to the pieces of text.
  const struct {
    TSQLDialect dialect;
    std::vector<std::string> names;  // as the column list writes them
    std::vector<std::string> types;
    std::string head, options;  // before everything; after the column definitions
    std::string begin, first, second;
    int replaced;  // NULs replaced by U+FFFD
  } cases[] = {
      {sdGeneric, {"id", "\"order\"", "\"Unit price\"", "T", "B", "D", "H", "S", "X"},
       {"INTEGER NOT NULL", "CHAR(20) NULL", "MONEY NULL", "BLOB NULL", "INTEGER NULL", "DATETIME NULL", "DATETIME NULL",
        "DATETIME NULL", "BLOB NULL"},
       "", "",
       "",
       "1, \"it's\", 12.5, \"a\\b\r\nc\xEF\xBF\xBD" "d&e\x1A\tf\", True, \"3/5/2024\", \"14:05:09\", "
       "\"3/5/2024 14:05:09.250\", X'00FF'",
       "2, \"\", NULL, \"\", False, NULL, NULL, NULL, X''", 1},
      {sdSQLite, {"id", "\"order\"", "\"Unit price\"", "T", "B", "D", "H", "S", "X"},
       {"INTEGER NOT NULL", "VARCHAR(20) NULL", "MONEY NULL", "CLOB NULL", "BOOLEAN NULL", "DATE NULL", "TIME NULL",
        "DATETIME NULL", "BLOB NULL"},
       "", "",
       "BEGIN;\r\n",
       "1, 'it''s', 12.5, 'a\\b' || char(13) || '\nc' || char(0) || 'd&e' || char(26) || '\tf', 1, '2024-03-05', "
       "'14:05:09', '2024-03-05 14:05:09.250', X'00FF'",
       "2, '', NULL, '', 0, NULL, NULL, NULL, X''", 0},
      {sdPostgreSQL, {"id", "\"order\"", "\"Unit price\"", "T", "B", "D", "H", "S", "X"},
       {"INTEGER NOT NULL", "TEXT NULL", "NUMERIC(19,4) NULL", "TEXT NULL", "BOOLEAN NULL", "DATE NULL", "TIME NULL",
        "TIMESTAMP NULL", "BYTEA NULL"},
       "SET client_encoding = 'UTF8';\r\n\r\n", "",
       "BEGIN;\r\n",
       "1, 'it''s', 12.5, E'a\\\\b\r\nc\xEF\xBF\xBD" "d&e\x1A\tf', TRUE, DATE '2024-03-05', TIME '14:05:09', "
       "TIMESTAMP '2024-03-05 14:05:09.250', decode('00ff', 'hex')",
       "2, '', NULL, '', FALSE, NULL, NULL, NULL, decode('', 'hex')", 1},
      {sdMySQL, {"id", "`order`", "`Unit price`", "T", "B", "D", "H", "S", "X"},
       {"INT NOT NULL", "VARCHAR(20) NULL", "DECIMAL(19,4) NULL", "LONGTEXT NULL", "BOOLEAN NULL", "DATE NULL",
        "TIME(3) NULL", "DATETIME(3) NULL", "LONGBLOB NULL"},
       "SET NAMES utf8mb4;\r\n\r\n", " DEFAULT CHARSET=utf8mb4",
       "START TRANSACTION;\r\n",
       "1, 'it''s', 12.5, 'a\\\\b\\r\\nc\\0d&e\\Z\tf', TRUE, DATE '2024-03-05', TIME '14:05:09', "
       "TIMESTAMP '2024-03-05 14:05:09.250', X'00FF'",
       "2, '', NULL, '', FALSE, NULL, NULL, NULL, X''", 0},
      {sdSQLServer, {"id", "[order]", "[Unit price]", "T", "B", "D", "H", "S", "X"},
       {"INT NOT NULL", "NVARCHAR(20) NULL", "MONEY NULL", "NVARCHAR(MAX) NULL", "BIT NULL", "DATE NULL", "TIME(3) NULL",
        "DATETIME2(3) NULL", "VARBINARY(MAX) NULL"},
       "", "",
       "BEGIN TRANSACTION;\r\n",
       "1, N'it''s', 12.5, N'a\\b' + NCHAR(13) + N'\nc' + NCHAR(0) + N'd&e' + NCHAR(26) + N'\tf', 1, "
       "CAST('2024-03-05' AS DATE), CAST('14:05:09' AS TIME), CAST('2024-03-05T14:05:09.250' AS DATETIME2), 0x00FF",
       "2, N'', NULL, N'', 0, NULL, NULL, NULL, 0x", 0},
      {sdOracle, {"id", "\"order\"", "\"Unit price\"", "T", "B", "D", "H", "S", "X"},
       {"NUMBER(10) NOT NULL", "VARCHAR2(20 CHAR) NULL", "NUMBER(19,4) NULL", "CLOB NULL", "NUMBER(1) NULL", "DATE NULL",
        "INTERVAL DAY(0) TO SECOND(3) NULL", "TIMESTAMP(3) NULL", "BLOB NULL"},
       "", "",
       "",
       "1, 'it''s', 12.5, 'a\\b' || CHR(13) || CHR(10) || 'c' || CHR(0) || 'd' || CHR(38) || 'e' || CHR(26) || "
       "'\tf', 1, DATE '2024-03-05', INTERVAL '14:05:09' HOUR TO SECOND, TIMESTAMP '2024-03-05 14:05:09.250', "
       "HEXTORAW('00FF')",
       "2, '', NULL, '', 0, NULL, NULL, NULL, EMPTY_BLOB()", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(EnumName(c.dialect));
    writer.SetSQLDialect(c.dialect);
    std::string definitions, columns;
    // This stops the test when the lists differ in length, since the loop below uses one index for
    // both.
    ASSERT_EQ(c.names.size(), c.types.size());
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      // The separator goes before each entry except the first, so no comma is left hanging at the
      // end of either list.
      definitions += (i > 0 ? ", \r\n   " : "\r\n   ") + c.names[i] + " " + c.types[i];
      columns += (i > 0 ? ", " : "") + c.names[i];
    }
    // The whole script is compared, which also fixes the order: session settings, table
    // definition, start of the transaction, rows, commit.
    EXPECT_EQ(Run(), c.head + "CREATE TABLE T (" + definitions + ")" + c.options + ";\r\n\r\n" + c.begin + Insert("T", columns, c.first) +
                         ");\r\n" + Insert("T", columns, c.second) + ");\r\n\r\nCOMMIT;\r\n\r\n");
    EXPECT_EQ(writer.Statistic().Changes[chControlCharacter], c.replaced);
  }
}

// What a dialect cannot take in one literal or statement is split where it still loads, and
// what it cannot hold at all is refused before or while the file is written, naming it.
TEST_F(SqlWriter, DialectLimitsShapeStatements) {
  ds.FieldDefs().Add("N", ftInteger);
  ds.FieldDefs().Add("T", ftMemo);
  ds.FieldDefs().Add("X", ftBlob);
  ds.CreateDataSet();
  // With 1001 rows there is exactly one more than SQL Server allows in one VALUES list. The values
  // are short, so the row count alone decides where a statement is split.
  for (int i = 0; i < 1001; ++i) ds.AppendRecord({Variant(std::int64_t{i}), Variant("v"), Variant::Null()});
  writer.SetMultiRowInsert(true);
  writer.SetSQLQuote('\'');
  const auto count = [](const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  // The statements add up as follows: SQLite has BEGIN, INSERT and COMMIT; PostgreSQL has a SET in
  // front as well; SQL Server has two INSERTs between its begin and commit; Oracle has one INSERT
  // per row and a COMMIT, without a statement to begin.
  const struct {
    TSQLDialect dialect;
    int inserts, statements;  // for 1001 rows of one batch: with BEGIN, COMMIT, SET
  } rows[] = {{sdSQLite, 1, 3}, {sdPostgreSQL, 1, 4}, {sdSQLServer, 2, 4}, {sdOracle, 1001, 1002}};
  for (const auto& r : rows) {
    writer.SetSQLDialect(r.dialect);
    const std::string out = Run();
    EXPECT_EQ(count(out, "INSERT INTO"), r.inserts) << EnumName(r.dialect);
    EXPECT_EQ(count(out, ";\r\n"), r.statements) << EnumName(r.dialect);
  }
  // SQL Server's second INSERT starts at the 1001st row.
  writer.SetSQLDialect(sdSQLServer);
  std::string out = Run();
  // N counts from 0, so 999 is the thousandth row and the last one in the first INSERT.
  EXPECT_NE(out.find("  (999, N'v', NULL);\r\nINSERT INTO T\r\n  (N, T, X)\r\nVALUES\r\n  (1000, N'v', NULL);\r\n"),
            std::string::npos);

  // MySQL ends a multi-row INSERT once it is a megabyte long.
  ds.First();
  ds.Edit();
  // The two long texts make 1,100,000 bytes, more than the 1,048,576 of a megabyte, though neither
  // reaches it alone. The row that crosses the limit is still part of the first INSERT, and the
  // statement ends behind it. The 999 short rows left fit into one more.
  ds.FieldByName("T").SetAsString(std::string(700000, 'a'));
  ds.Post();
  ds.Next();
  ds.Edit();
  ds.FieldByName("T").SetAsString(std::string(400000, 'b'));
  ds.Post();
  writer.SetSQLDialect(sdMySQL);
  out = Run();
  EXPECT_EQ(count(out, "INSERT INTO"), 2);
  EXPECT_NE(out.find("b', NULL);\r\nINSERT INTO T\r\n  (N, T, X)\r\nVALUES\r\n  (2, 'v', NULL), \r\n  (3, 'v', NULL)"),
            std::string::npos);
}

// Oracle's literals hold at most 4000 bytes of text and 2000 of bytes; SQL Server joins pieces
// in 4000 characters unless the first is NVARCHAR(MAX).
TEST_F(SqlWriter, LongValuesInOracleAndSQLServer) {
  ds.FieldDefs().Add("T", ftMemo);
  ds.FieldDefs().Add("X", ftBlob);
  ds.CreateDataSet();
  // 3999 ASCII bytes and a three-byte character: the first piece ends before the character.
  const std::string euro = "\xE2\x82\xAC";
  // The euro sign would fill bytes 4000 to 4002 and must not be torn apart, so the first piece
  // stops at 3999. The 2000 bytes beside it are exactly the most that one binary literal may hold.
  ds.AppendRecord({Variant(std::string(3999, 'a') + euro + "b"), Variant(TBytes(2000, 0xAB))});
  ds.AppendRecord({Variant(std::string(4001, 'c') + "\r\n"), Variant::Null()});
  writer.SetSQLDialect(sdOracle);
  std::string out = Run();
  std::string hex;
  for (int i = 0; i < 2000; ++i) hex += "AB";
  // Wrapping the first piece in TO_CLOB makes the whole concatenation a CLOB; joined as plain
  // texts, the result would be held to the limit of a VARCHAR2.
  EXPECT_NE(out.find("  (TO_CLOB('" + std::string(3999, 'a') + "') || '" + euro + "b', HEXTORAW('" + hex + "'));"),
            std::string::npos);
  EXPECT_NE(out.find("  (TO_CLOB('" + std::string(4000, 'c') + "') || 'c' || CHR(13) || CHR(10), NULL);"),
            std::string::npos);
  // A short text with pieces stays a VARCHAR2.
  EXPECT_EQ(out.find("TO_CLOB('" + std::string(4000, 'c') + "c"), std::string::npos);

  writer.SetSQLDialect(sdSQLServer);
  out = Run();
  // This text also has 4001 characters, but without a control character it is one literal. Nothing
  // is joined, so no cast is needed; the text with CR LF in the next check does need one.
  EXPECT_NE(out.find("  (N'" + std::string(3999, 'a') + euro + "b', 0x"), std::string::npos);
  EXPECT_NE(out.find("  (CAST(N'" + std::string(4001, 'c') + "' AS NVARCHAR(MAX)) + NCHAR(13) + N'\n', NULL);"),
            std::string::npos);

  ds.First();
  ds.Edit();
  // One byte over the limit. Unlike a text, the bytes are not split into pieces but refused, and
  // the message has to name the size, the field, the dialect and the limit.
  ds.FieldByName("X").SetAsBytes(TBytes(2001, 0));
  ds.Post();
  writer.SetSQLDialect(sdOracle);
  try {
    Run();
    ADD_FAILURE() << "no error";
  } catch (const EDVLSQLException& e) {
    const std::string message = e.what();
    for (const char* w : {"2001 bytes", "field X", "Oracle", "at most 2000"})
      EXPECT_NE(message.find(w), std::string::npos) << w << ": " << message;
  }
}

// A name that the dialect cannot quote is refused before anything is written; the transaction
// statement is BeginTerm when set, the dialect's otherwise, and none without a commit line.
TEST_F(SqlWriter, NamesTheDialectCannotQuoteAndTransactionStatements) {
  FillAB({"x"});
  const struct {
    TSQLDialect dialect;
    const char* table;
    const char* words;
  } refused[] = {
      {sdOracle, "say \"hi\"", "an Oracle name cannot"},
      {sdMySQL, "trailing ", "ends in a blank"},
      {sdMySQL, "smile \xF0\x9F\x98\x80", "Basic Multilingual Plane"},
  };
  for (const auto& r : refused) {
    writer.SetSQLDialect(r.dialect);
    writer.SetTableName(r.table);
    TStringStream out;
    try {
      writer.SaveToStream(&out);
      ADD_FAILURE() << r.table << ": no error";
    } catch (const EDVLSQLException& e) {
      EXPECT_NE(std::string(e.what()).find(r.words), std::string::npos) << e.what();
      // The message must quote the offending name as well as the reason, so that the user can find
      // it among many.
      EXPECT_NE(std::string(e.what()).find(r.table), std::string::npos) << e.what();
    }
    EXPECT_EQ(out.DataString(), "") << r.table;
  }
  writer.SetTableName("T");
  writer.SetSQLDialect(sdMySQL);
  // The search at position 0 checks only how the script starts. BeginTerm has not been set yet, so
  // the transaction statement is the dialect's own.
  EXPECT_EQ(Run().rfind("SET NAMES utf8mb4;\r\n\r\nSTART TRANSACTION;\r\nINSERT INTO T\r\n", 0), 0u);
  writer.SetBeginTerm("BEGIN WORK;");
  EXPECT_EQ(Run().rfind("SET NAMES utf8mb4;\r\n\r\nBEGIN WORK;\r\nINSERT INTO T\r\n", 0), 0u);
  writer.SetBeginTerm("");
  writer.SetCommitTerm("");
  // With the commit line empty, the dialect's START TRANSACTION disappears too, since nothing
  // would end it. The line breaks around the commit line are still written, which gives the three
  // empty lines at the end.
  EXPECT_EQ(Run(), "SET NAMES utf8mb4;\r\n\r\nINSERT INTO T\r\n  (A, B)\r\nVALUES\r\n  ('x', 1);\r\n\r\n\r\n\r\n");
  // The client learns the script's character set where the dialect has a name for it.
  writer.SetCharacterSet(csANSI_WINDOWS);
  EXPECT_EQ(Run().rfind("SET NAMES latin1;\r\n\r\nINSERT", 0), 0u);
  writer.SetSQLDialect(sdPostgreSQL);
  EXPECT_EQ(Run().rfind("SET client_encoding = 'WIN1252';\r\n\r\nINSERT", 0), 0u);
  writer.SetCharacterSet(csASCII_MSDOS);
  // PostgreSQL gets no SET line for the DOS character set, so the script begins directly with the
  // INSERT.
  EXPECT_EQ(Run().rfind("INSERT", 0), 0u);
}

// Column types by dialect where sizes matter, and a type text the user set wins over the
// dialect's.
TEST_F(SqlWriter, ColumnTypesFollowSizesAndUserTexts) {
  ds.FieldDefs().Add("Long", ftString, 300);
  ds.FieldDefs().Add("Wide", ftWideString, 10);
  ds.FieldDefs().Add("Money", ftFMTBcd, 2);
  ds.FieldDefs().Add("Free", ftFMTBcd, 0);
  ds.CreateDataSet();
  // The field objects are there once the dataset is created, so the precision is set afterwards.
  // The cast to a reference throws if the field has another class. The scale 2 came with the field
  // definition, and together they give DECIMAL(12,2); Free has no precision and gets the dialect's
  // own default.
  dynamic_cast<TBCDField&>(ds.FieldByName("Money")).SetPrecision(12);
  const struct {
    TSQLDialect dialect;
    const char* types[4];
  } cases[] = {
      {sdGeneric, {"CHAR(300)", "#UNKNOWN#", "DECIMAL", "DECIMAL"}},
      {sdSQLite, {"VARCHAR(300)", "VARCHAR(10)", "NUMERIC", "NUMERIC"}},
      {sdPostgreSQL, {"TEXT", "TEXT", "NUMERIC", "NUMERIC"}},
      {sdMySQL, {"LONGTEXT", "VARCHAR(10)", "DECIMAL(12,2)", "DECIMAL(65,30)"}},
      {sdSQLServer, {"NVARCHAR(300)", "NVARCHAR(10)", "DECIMAL(12,2)", "DECIMAL(38,18)"}},
      {sdOracle, {"VARCHAR2(300 CHAR)", "VARCHAR2(10 CHAR)", "NUMBER", "NUMBER"}},
  };
  TDVLSQLTypes types;
  // Without this check the result is the bare type. It is switched on again at the end, where NULL
  // follows the type because the field is not required.
  types.CheckRequired = false;
  for (const auto& c : cases)
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(types.ColumnType(*ds.Fields()[i], c.dialect), c.types[i]) << EnumName(c.dialect) << " " << i;
  EXPECT_EQ(types.ColumnType(ftString, 2000, true, sdOracle), "CLOB");
  // NVARCHAR with a number ends at 4000 characters, so 4001 needs the MAX form.
  EXPECT_EQ(types.ColumnType(ftString, 4001, false, sdSQLServer), "NVARCHAR(MAX)");
  // The user's text is a template too: the field's size of 300 fills its place, although the
  // dialect itself would have chosen LONGTEXT for this field.
  types.ftString = "NCHAR(%d)";
  types.CheckRequired = true;
  EXPECT_EQ(types.ColumnType(*ds.Fields()[0], sdMySQL), "NCHAR(300) NULL");
}
