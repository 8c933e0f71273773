// `dravolin export --csv`: standard input, other delimiters and encodings, and the column
// types it infers, read back from the JSON output by Python's json module.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "command_runner.h"
#include "platform/Codepage.h"

using namespace dvl::test;

namespace {

class CommandCsvSource : public ::testing::Test {
 protected:
  TScratchDir dir;

  // The records of a JSON export as Python's json module reads them, written back by
  // json.dumps with sorted keys (so types show: 1, "1", 1.5, null, true).
  std::string ReadJson(const std::string& file) {
    WriteBytes(dir / "read.py",
               "import json,sys\n"
               "rows=json.load(open(sys.argv[1],encoding='utf-8-sig'))\n"
               "print(json.dumps(rows,ensure_ascii=False,sort_keys=True))\n");
    const std::string cmd =
        "/usr/bin/python3 " + dir / "read.py" + " " + dir / file + " > " + dir / "py.out 2> " + dir / "py.err";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << ReadBytes(dir / "py.err");
    std::string out = ReadBytes(dir / "py.out");
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
};

TEST_F(CommandCsvSource, StandardInputWithSemicolons) {
  const std::string input =
      "id;name;zip;amount\r\n"
      "1;\"Smith; John\";01234;1.50\r\n"
      "2;\"\";;-3\r\n"
      "3;\"two\r\nlines\";00077;1e3\r\n";
  const TCommandResult r =
      RunCommandWithInput({"export", "--csv", "-", "--csv-delimiter", ";", "-f", "json", "--charset", "utf8"},
                          dir.Path(), input);
  ASSERT_EQ(r.Status, 0) << r.Err;
  // Named after standard input; "" is an empty text and an empty field NULL.
  EXPECT_EQ(ReadJson("stdin.json"),
            "[{\"amount\": 1.5, \"id\": 1, \"name\": \"Smith; John\", \"zip\": \"01234\"}, "
            "{\"amount\": -3, \"id\": 2, \"name\": \"\", \"zip\": null}, "
            "{\"amount\": 1000, \"id\": 3, \"name\": \"two\\r\\nlines\", \"zip\": \"00077\"}]");
}

// UTF-16 in both byte orders, with and without a byte-order mark, from standard input and
// from files, and a single-byte code page.
TEST_F(CommandCsvSource, Utf16AndCodePageSources) {
  const std::string text = "Name,City\r\nZo\xC3\xAB,Krak\xC3\xB3w\r\n\"Smith, J\",\xF0\x9F\x98\x80\r\n";
  const std::string expected =
      "[{\"City\": \"Krak\xC3\xB3w\", \"Name\": \"Zo\xC3\xAB\"}, {\"City\": \"\xF0\x9F\x98\x80\", \"Name\": \"Smith, J\"}]";
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> args;  // "-" reads the bytes from standard input
  };
  const Case cases[] = {
      {"UTF-16LE with its mark on standard input", "\xFF\xFE" + dvl::Utf8ToUtf16LE(text), {"--csv", "-"}},
      {"UTF-16BE with its mark on standard input", "\xFE\xFF" + dvl::Utf8ToCodePage(text, dvl::CP_UTF16BE),
       {"--csv", "-"}},
      {"UTF-16BE without a mark on standard input", dvl::Utf8ToCodePage(text, dvl::CP_UTF16BE),
       {"--csv", "-", "--csv-encoding", "utf-16be"}},
      {"UTF-16LE without a mark in a file", dvl::Utf8ToUtf16LE(text), {"--csv", "in.csv", "--csv-encoding", "UTF-16"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"export"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-f", "json", "--charset", "utf8", "-o", "out.json"});
    WriteBytes(dir / "in.csv", c.bytes);
    const TCommandResult r = RunCommandWithInput(args, dir.Path(), c.bytes);
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(ReadJson("out.json"), expected);
  }

  WriteBytes(dir / "in.csv", dvl::Utf8ToCodePage("Name;Price\r\nCaf\xC3\xA9;\xE2\x82\xAC 5\r\n", 1252));
  const TCommandResult r = RunCommand(
      {"export", "--csv", "in.csv", "--csv-encoding", "latin1", "--csv-delimiter", ";", "-f", "json", "--charset",
       "utf8", "-o", "out.json"},
      dir.Path());
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(ReadJson("out.json"), "[{\"Name\": \"Caf\xC3\xA9\", \"Price\": \"\xE2\x82\xAC 5\"}]");
}

// What the inference types and what it leaves as the text it is; --no-infer leaves all.
TEST_F(CommandCsvSource, InferredTypesKeepTheTextOfCodesAndNumbersWithSigns) {
  WriteBytes(dir / "in.csv",
             "id,code,plus,thousands,amount,big,flag,day\n"
             "1,01234,+5,\"1,234\",1.50,12345678901234567890,true,2023-05-12\n"
             "2,00001,+6,\"2,000\",20,1,false,2023-05-13\n");
  struct Case {
    std::vector<std::string> extra;
    std::string first;  // the first record as Python reads it, without "day"
  };
  const Case cases[] = {
      {{},
       "{\"amount\": 1.5, \"big\": \"12345678901234567890\", \"code\": \"01234\", \"flag\": true, \"id\": 1, "
       "\"plus\": \"+5\", \"thousands\": \"1,234\"}"},
      {{"--no-infer"},
       "{\"amount\": \"1.50\", \"big\": \"12345678901234567890\", \"code\": \"01234\", \"flag\": \"true\", "
       "\"id\": \"1\", \"plus\": \"+5\", \"thousands\": \"1,234\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra.empty() ? "inferred" : "--no-infer");
    std::vector<std::string> args{"export", "--csv", "in.csv", "-f", "json", "--charset", "utf8", "-o", "out.json"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const TCommandResult r = RunCommand(args, dir.Path());
    ASSERT_EQ(r.Status, 0) << r.Err;
    WriteBytes(dir / "first.py",
               "import json,sys\n"
               "row=json.load(open(sys.argv[1],encoding='utf-8-sig'))[0]\n"
               "day=row.pop('day')\n"
               "print(json.dumps(row,sort_keys=True)); print(type(day).__name__, day[:10])\n");
    const std::string cmd = "/usr/bin/python3 " + dir / "first.py" + " " + dir / "out.json" + " > " + dir / "py.out";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(Lines(ReadBytes(dir / "py.out")), (std::vector<std::string>{c.first, "str 2023-05-12"}));
  }
  // Without inference an ISO date is the text it is.
  EXPECT_NE(ReadBytes(dir / "out.json").find("\"day\": \"2023-05-12\""), std::string::npos);
}

}  // namespace
