// JSON files of the sample database read back by jq and by Python's json module (strict: no
// duplicate names, no NaN or infinities, strict UTF-8): every value of the standard and the
// space-formatted layouts equals the source value, detail levels come back nested in their
// record, and the RJSON layout parses with one value per column and detail level.
#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/Dvldatalevel.h"
#include "core/Dvlmime.h"
#include "core/Dvlutils.h"
#include "platform/FormatSettings.h"
#include "platform/MemDataSet.h"
#include "platform/db/SQLiteDataSet.h"
#include "platform/db/SampleDatabase.h"
#include "platform/ui/Spawn.h"
#include "tests/common/TestFiles.h"
#include "writers/Dvl2json.h"
#include "tests/common/Readers.h"

using namespace dvl;
using dvltest::ReadFile;
using dvltest::Unhex;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// Checks the file with jq, parses it strictly and writes the document tree in order, one line
// per node: "A<depth> <length>" for an array, "O<depth> name:token ..." for an object (its
// array members follow it one level deeper), "V<depth> token" for a value in an array.
// Tokens: n (null), b1/b0, I/F + hex of the number's text, S + hex of the UTF-8 text, L
// (an array, written below), hex of a name.
constexpr const char* kReader = R"(import json, subprocess, sys
path, out = sys.argv[1:3]
subprocess.run(['jq', '-e', 'type == "array"', path], check=True, stdout=subprocess.DEVNULL)
class Obj(list):
    pass
def pairs(items):
    names = [k for k, _ in items]
    if len(names) != len(set(names)):
        raise ValueError('duplicate names %r' % names)
    return Obj(items)
def constant(name):
    raise ValueError('not JSON: ' + name)
with open(path, 'rb') as f:
    data = f.read()
doc = json.loads(data.decode('utf-8-sig', errors='strict'), object_pairs_hook=pairs, parse_constant=constant)
lines = []
def tok(v):
    if v is None: return 'n'
    if isinstance(v, bool): return 'b1' if v else 'b0'
    if isinstance(v, int): return 'I' + str(v).encode().hex()
    if isinstance(v, float): return 'F' + repr(v).encode().hex()
    if isinstance(v, str): return 'S' + (v.encode('utf-8').hex() or '-')
    if isinstance(v, Obj): return 'O'
    if isinstance(v, list): return 'L'
    raise ValueError('unexpected value %r' % (v,))
def emit(v, depth):
    if isinstance(v, Obj):
        lines.append('O%d ' % depth + ' '.join(k.encode('utf-8').hex() + ':' + tok(x) for k, x in v))
        for _, x in v:
            if isinstance(x, list): emit(x, depth + 1)
    elif isinstance(v, list):
        lines.append('A%d %d' % (depth, len(v)))
        for e in v: emit(e, depth + 1)
    else:
        lines.append('V%d %s' % (depth, tok(v)))
emit(doc, 0)
with open(out, 'w', encoding='ascii') as o:
    o.write('\n'.join(lines) + '\n')
)";

// Every number through Python's float(), per member "name=token": n (null), B1/B0, D + the
// double's eight bytes (big-endian) in hex, X + hex of the bytes that member "b" holds in
// base64 (strictly decoded), S + hex of the UTF-8 text.
constexpr const char* kExactReader = R"(import base64, json, struct, subprocess, sys
path, out = sys.argv[1:3]
subprocess.run(['jq', '-e', 'type == "array"', path], check=True, stdout=subprocess.DEVNULL)
def constant(name):
    raise ValueError('not JSON: ' + name)
with open(path, 'rb') as f:
    doc = json.loads(f.read().decode('utf-8-sig', errors='strict'), parse_int=float, parse_constant=constant)
lines = []
for row in doc:
    tokens = []
    for name, v in row.items():
        if v is None: t = 'n'
        elif isinstance(v, bool): t = 'B%d' % v
        elif isinstance(v, float): t = 'D' + struct.pack('>d', v).hex()
        elif name == 'b': t = 'X' + (base64.b64decode(v, validate=True).hex() or '-')
        else: t = 'S' + (v.encode('utf-8').hex() or '-')
        tokens.append(name + '=' + t)
    lines.append(' '.join(tokens))
with open(out, 'w', encoding='ascii') as o:
    o.write('\n'.join(lines) + '\n')
)";

std::string Hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out.empty() ? std::string("-") : out;
}

struct TNode {
  char Kind;   // A, O, V
  int Depth;
  std::vector<std::pair<std::string, std::string>> Members;  // O: name and token; V: one token
  int Length = 0;                                           // A
};

std::vector<TNode> ParseNodes(const std::string& text) {
  std::vector<TNode> nodes;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::stringstream tokens(line);
    std::string head;
    tokens >> head;
    TNode node{head[0], std::stoi(head.substr(1)), {}, 0};
    for (std::string token; tokens >> token;) {
      if (node.Kind == 'A') node.Length = std::stoi(token);
      else if (node.Kind == 'V') node.Members.emplace_back("", token);
      else node.Members.emplace_back(Unhex(token.substr(0, token.find(':'))), token.substr(token.find(':') + 1));
    }
    nodes.push_back(node);
  }
  return nodes;
}

class JsonReadback : public ::testing::Test {
 protected:
  void SetUp() override {
    DVL_REQUIRE_READERS(dvltest::Program(kPython, "python3"), dvltest::Program("jq", "jq"));
    saved = FormatSettings();
    FormatSettings() = DefaultUSFormatSettings();
    dir = std::filesystem::temp_directory_path() /
          ("dvl_json_readback_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    customers.SetDatabaseName(SampleDatabasePath());
    customers.SetTableName(SampleDefaultTable);
    customers.Open();
    json = std::make_unique<TDravolinToJSON>();
    json->SetOptions(json->Options() - TDVOptions{soShowMessage});
    json->SetAnimatedStatus(false);
    json->SetCharacterSet(csUTF8);
    json->SetColumnSource(csDataSet);
    json->SetDataSet(&customers);
    json->SetFileName((dir / "out.json").string());
  }
  void TearDown() override {
    FormatSettings() = saved;
    std::filesystem::remove_all(dir);
  }

  std::vector<TNode> ExportAndRead() {
    json->Execute();
    EXPECT_EQ(json->ExportResult(), erCompleted);
    const std::string script = (dir / "read_json.py").string();
    { std::ofstream(script) << kReader; }
    const std::string out = (dir / "nodes.txt").string();
    EXPECT_EQ(RunProgram({kPython, script, json->FileName(), out}), 0) << ReadFile(json->FileName()).substr(0, 2000);
    return ParseNodes(ReadFile(out));
  }

  // The members of the current record as they must read back: NULL as null, memos as text,
  // pictures in base64.
  static std::vector<std::pair<std::string, std::string>> Expected(TDataSet& ds) {
    std::vector<std::pair<std::string, std::string>> members;
    auto hex = [](const std::string& s) {
      static constexpr char digits[] = "0123456789abcdef";
      std::string out;
      for (const unsigned char c : s) { out += digits[c >> 4]; out += digits[c & 15]; }
      return out.empty() ? std::string("-") : out;
    };
    for (int i = 0; i < ds.Fields().Count(); ++i) {
      TField& field = *ds.Fields()[i];
      std::string token;
      if (field.IsNull()) {
        token = "n";
      } else {
        switch (field.DataType()) {
          case ftInteger: case ftSmallint: case ftLargeint: case ftAutoInc: case ftFloat: case ftCurrency: case ftBCD:
            token = "#" + std::to_string(field.AsFloat());  // compared as a number
            break;
          case ftBoolean: token = field.AsBoolean() ? "b1" : "b0"; break;
          case ftDate: token = "S" + hex(GetXMLDateTime(std::floor(field.AsDateTime()))); break;
          case ftTime: {
            const TDateTime t = field.AsDateTime() - std::floor(field.AsDateTime());
            token = "S" + hex(t == 0 ? "1899-12-30T00:00:00Z" : GetXMLDateTime(t));
            break;
          }
          case ftDateTime: token = "S" + hex(GetXMLDateTime(field.AsDateTime())); break;
          case ftGraphic: case ftBlob: token = "S" + hex(Encode64(field.AsString())); break;
          default: token = "S" + hex(field.AsString()); break;
        }
      }
      members.emplace_back(field.DisplayLabel(), token);
    }
    return members;
  }
  static void ExpectMembers(const TNode& node, const std::vector<std::pair<std::string, std::string>>& expected,
                            const std::string& where) {
    ASSERT_EQ(node.Kind, 'O') << where;
    ASSERT_EQ(node.Members.size(), expected.size()) << where;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const auto& [name, token] = node.Members[i];
      EXPECT_EQ(name, expected[i].first) << where;
      if (expected[i].second[0] == '#') {
        ASSERT_TRUE(token[0] == 'I' || token[0] == 'F') << where << " " << name << " is not a number";
        const double got = std::stod(Unhex(token.substr(1)));
        const double want = std::stod(expected[i].second.substr(1));
        EXPECT_NEAR(got, want, std::abs(want) * 1e-6 + 1e-9) << where << " " << name;
      } else {
        EXPECT_EQ(token, expected[i].second) << where << " " << name;
      }
    }
  }

  TFormatSettings saved;
  std::filesystem::path dir;
  TSQLiteDataSet customers;
  std::unique_ptr<TDravolinToJSON> json;
};

}  // namespace

TEST_F(JsonReadback, StandardAndSpaceFormattedValuesEqualTheSource) {
  for (const TDVLJSONForm form : {ejfStandard, ejfSpaceFormatted}) {
    json->SetJSONForm(form);
    const auto nodes = ExportAndRead();
    ASSERT_FALSE(nodes.empty());
    ASSERT_EQ(nodes[0].Kind, 'A');
    ASSERT_EQ(nodes[0].Length, customers.RecordCount());
    ASSERT_EQ(nodes.size(), static_cast<std::size_t>(customers.RecordCount()) + 1);
    std::size_t i = 1;
    for (customers.First(); !customers.Eof(); customers.Next(), ++i)
      ExpectMembers(nodes[i], Expected(customers), EnumName(form) + " record " + std::to_string(i));
  }
}

TEST_F(JsonReadback, DetailLevelsNestInEveryLayout) {
  const char* kOrders = "SELECT OrderID, OrderDate, Total, Paid, Comment FROM orders "
                        "WHERE CustomerID = :CustomerID ORDER BY OrderID";
  TSQLiteDataSet master;
  master.SetDatabaseName(SampleDatabasePath());
  master.SetSQLText("SELECT CustomerID, Company, City FROM customers ORDER BY CustomerID");
  master.Open();
  TDataSource link;
  link.SetDataSet(&master);
  TSQLiteDataSet orders;
  orders.SetDatabaseName(SampleDatabasePath());
  orders.SetSQLText(kOrders);
  orders.SetMasterSource(&link);
  orders.Open();
  json->SetDataSet(&master);
  TDVLDataLevel* level = json->DetailSources().Add();
  level->SetColumnSource(csDataSet);
  level->SetDataSet(&orders);
  level->SetCaption("orders");

  TSQLiteDataSet check;
  check.SetDatabaseName(SampleDatabasePath());
  check.SetSQLText(kOrders);
  auto openOrders = [&] {
    check.Close();
    check.SetParam("CustomerID", master.FieldByName("CustomerID").AsVariant());
    check.Open();
  };

  for (const TDVLJSONForm form : {ejfStandard, ejfSpaceFormatted}) {
    json->SetJSONForm(form);
    const auto nodes = ExportAndRead();
    ASSERT_EQ(nodes[0].Length, master.RecordCount());
    std::size_t i = 1;
    for (master.First(); !master.Eof(); master.Next()) {
      ASSERT_LT(i, nodes.size());
      auto expected = Expected(master);
      openOrders();
      int count = 0;
      for (check.First(); !check.Eof(); check.Next()) ++count;
      if (count > 0) expected.emplace_back("orders", "L");
      const std::string where = EnumName(form) + " customer " + master.FieldByName("CustomerID").AsString();
      ExpectMembers(nodes[i++], expected, where);
      if (count == 0) continue;
      ASSERT_EQ(nodes[i].Kind, 'A') << where;
      ASSERT_EQ(nodes[i++].Length, count) << where;
      for (check.First(); !check.Eof(); check.Next()) ExpectMembers(nodes[i++], Expected(check), where);
    }
    EXPECT_EQ(i, nodes.size());
  }

  // RJSON: the first record with names, then one array: the count (3 columns + 1 level) and
  // per later record its three values and its orders (an array) or null.
  json->SetJSONForm(ejfRJSON);
  const auto nodes = ExportAndRead();
  ASSERT_EQ(nodes[0].Length, 2);
  ASSERT_EQ(nodes[1].Kind, 'O');
  std::size_t i = 2;
  while (i < nodes.size() && nodes[i].Depth > 1) ++i;  // the first record's orders
  ASSERT_LT(i, nodes.size());
  ASSERT_EQ(nodes[i].Kind, 'A');
  EXPECT_EQ(nodes[i].Length, 1 + (master.RecordCount() - 1) * 4);
  EXPECT_EQ(nodes[i + 1].Members[0].second, "I" + std::string("34"));  // the count 4
  int nulls = 0, arrays = 0;
  for (std::size_t j = i + 1; j < nodes.size(); ++j) {
    if (nodes[j].Depth != 2) continue;
    if (nodes[j].Kind == 'A') ++arrays;
    else if (nodes[j].Members[0].second == "n") ++nulls;
  }
  EXPECT_EQ(arrays + nulls, master.RecordCount() - 1);
  EXPECT_GT(nulls, 0);
}

// The float table reads back bit for bit (negative zero included) through Python's float(),
// NaN and the infinities as strings, NULL as null apart from empty text in text, memo and
// BLOB columns, and BLOB bytes (NUL, 0xFF, broken UTF-8, CR LF) from their base64.
TEST_F(JsonReadback, FloatsNullsEmptyTextsAndBytesReadBackExactly) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const double floats[] = {0.1, 1.0 / 3, 9007199254740994.0, 1e-7, 9.999999999999999e22,
                           std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(), -0.0};
  const std::string bytes("\0\xFF\xC3(\r\nA", 7);
  TMemDataSet table;
  table.FieldDefs().Add("f", ftFloat);
  table.FieldDefs().Add("s", ftString, 20);
  table.FieldDefs().Add("m", ftMemo);
  table.FieldDefs().Add("b", ftBlob);
  table.CreateDataSet();
  std::vector<std::string> expected;
  int row = 0;
  for (const double f : floats) {
    // Text, memo and BLOB columns take turns at NULL, empty and a value.
    const int turn = row++ % 3;
    const Variant text = turn == 0 ? Variant::Null() : turn == 1 ? Variant("") : Variant("x\xC3\xA9\r\n\"");
    const Variant blob = turn == 0 ? Variant::Null() : turn == 1 ? Variant(TBytes{}) : Variant(TBytes(bytes.begin(), bytes.end()));
    table.AppendRecord({Variant(f), text, text, blob});
    const std::string t = turn == 0 ? "n" : "S" + Hex(VarToStr(text));
    const auto bits = std::bit_cast<std::uint64_t>(f);
    std::string d;
    for (int shift = 56; shift >= 0; shift -= 8) d += static_cast<char>((bits >> shift) & 0xFF);
    expected.push_back("f=D" + Hex(d) + " s=" + t + " m=" + t + " b=" + (turn == 0 ? "n" : "X" + Hex(turn == 1 ? "" : bytes)));
  }
  for (const auto& [value, text] : {std::pair{std::numeric_limits<double>::quiet_NaN(), "NaN"},
                                    std::pair{inf, "Infinity"}, std::pair{-inf, "-Infinity"}}) {
    table.AppendRecord({Variant(value), Variant(""), Variant::Null(), Variant::Null()});
    expected.push_back("f=S" + Hex(text) + " s=S- m=n b=n");
  }
  table.AppendRecord({Variant::Null(), Variant::Null(), Variant(""), Variant(TBytes{})});
  expected.push_back("f=n s=n m=S- b=X-");

  json->SetDataSet(&table);
  json->Execute();
  ASSERT_EQ(json->ExportResult(), erCompleted);
  EXPECT_EQ(json->Statistic().Changes[chWrittenAsText], 3);  // NaN and the infinities
  EXPECT_EQ(json->Statistic().TotalChanges(), 3);
  const std::string script = (dir / "read_exact.py").string();
  { std::ofstream(script) << kExactReader; }
  const std::string out = (dir / "values.txt").string();
  ASSERT_EQ(RunProgram({kPython, script, json->FileName(), out}), 0) << ReadFile(json->FileName());
  std::vector<std::string> got;
  std::stringstream in(ReadFile(out));
  for (std::string line; std::getline(in, line);) got.push_back(line);
  ASSERT_EQ(got.size(), expected.size()) << ReadFile(json->FileName());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "row " << i;
}
