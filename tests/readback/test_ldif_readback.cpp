// LDIF files of the sample database read back by python-ldap's LDIF parser: every attribute
// equals the source value (non-ASCII text, line breaks, markup and pictures included), each
// plain value obeys RFC 2849's SAFE-STRING rule (which the parser itself does not check), and
// header and footer lines come back as comments. Distinguished names made by a template are
// read by the parser, split by libldap's DN parser (python-ldap's str2dn) into the source
// values, and taken by ldapadd -n.
#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/FormatSettings.h"
#include "platform/MemDataSet.h"
#include "platform/db/SQLiteDataSet.h"
#include "platform/db/SampleDatabase.h"
#include "platform/ui/Spawn.h"
#include "tests/common/TestFiles.h"
#include "writers/Dvl2ldif.h"
#include "tests/common/Readers.h"

using namespace dvl;
using dvltest::ReadFile;
using dvltest::Unhex;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// Checks that every line but the comments (UTF-8) is ASCII and every plain value a SAFE-STRING, parses it and
// writes one line per comment ("C hex") and per entry ("E hex(dn)" and "hex(name)=hex(value)"
// per value in file order).
constexpr const char* kReader = R"(import ldif, sys
path, out = sys.argv[1:3]
raw = open(path, 'rb').read()
lines = []
for line in raw.split(b'\r\n'):
    if line.startswith(b'#'):
        lines.append('C ' + (line[1:].decode('utf-8').encode('utf-8').hex() or '-'))
        continue
    line.decode('ascii')
    if not line or line.startswith(b'version:'):
        continue
    name, value = line.split(b':', 1)
    if value.startswith(b':'):
        continue  # base64
    # After the optional FILL of blanks a plain value may not start with "<" (a URL) and
    # holds no NUL, CR, LF or byte above 127.
    if value.lstrip(b' ').startswith(b'<') or any(c in (0, 10, 13) or c > 127 for c in value):
        raise ValueError('not a SAFE-STRING: %r' % line)
parser = ldif.LDIFRecordList(open(path, 'rb'))
parser.parse()
for dn, entry in parser.all_records:
    tokens = ['E', dn.encode().hex() or '-']
    for name, values in entry.items():
        for v in values:
            tokens.append(name.encode().hex() + '=' + (v.hex() or '-'))
    lines.append(' '.join(tokens))
with open(out, 'w', encoding='ascii') as o:
    o.write('\n'.join(lines) + '\n')
)";

// Parses the file with python-ldap and writes per entry "hex(dn)" and, per attribute and value of
// its first RDN as libldap's DN parser splits it, "hex(name)=hex(value)"; then lets ldapadd -n
// read the file and writes "A hex(dn)" per entry it would add.
constexpr const char* kDNReader = R"(import ldif, ldap.dn, subprocess, sys
path, out = sys.argv[1:3]
parser = ldif.LDIFRecordList(open(path, 'rb'))
parser.parse()
lines = []
for dn, entry in parser.all_records:
    tokens = [dn.encode().hex()]
    for name, value, kind in ldap.dn.str2dn(dn)[0]:
        tokens.append(name.encode().hex() + '=' + (value.encode().hex() or '-'))
    lines.append(' '.join(tokens))
added = subprocess.run(['ldapadd', '-n', '-f', path], capture_output=True, check=True).stdout
for line in added.split(b'\n'):
    if line.startswith(b'!adding new entry "'):
        lines.append('A ' + line[19:-1].hex())
with open(out, 'w', encoding='ascii') as o:
    o.write('\n'.join(lines) + '\n')
)";

// Parses the file with python-ldap and writes per entry its attributes as "name=token" in file
// order: for "f" D + the eight bytes (big-endian) in hex of the double Python's float() reads,
// for every other attribute hex of the value's bytes ("-" when empty).
constexpr const char* kExactReader = R"(import ldif, struct, sys
path, out = sys.argv[1:3]
parser = ldif.LDIFRecordList(open(path, 'rb'))
parser.parse()
lines = []
for dn, entry in parser.all_records:
    tokens = []
    for name, values in entry.items():
        if name == 'objectclass':
            continue
        for v in values:
            t = 'D' + struct.pack('>d', float(v.decode('ascii'))).hex() if name == 'f' else (v.hex() or '-')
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

using TAttributes = std::vector<std::pair<std::string, std::string>>;

}  // namespace

TEST(LdifReadback, EveryCustomerAttributeEqualsTheSource) {
  DVL_REQUIRE_READERS(dvltest::Program(kPython, "python3"), dvltest::PythonModule("ldif", "python3-ldap"));
  const TFormatSettings saved = FormatSettings();
  FormatSettings() = DefaultUSFormatSettings();
  const auto dir = std::filesystem::temp_directory_path() / ("dvl_ldif_readback_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);

  TSQLiteDataSet customers;
  customers.SetDatabaseName(SampleDatabasePath());
  customers.SetTableName(SampleDefaultTable);
  customers.Open();
  TDravolinToLDIF writer;
  writer.SetOptions(writer.Options() - TDVOptions{soShowMessage});
  writer.SetAnimatedStatus(false);
  writer.SetColumnSource(csDataSet);
  writer.SetDataSet(&customers);
  writer.SetCharacterSet(csUnicode);  // LDIF stays UTF-8 whatever the character set
  writer.Header().Add("Customers: all of them");
  writer.Footer().Add("Ende der Liste — 100");
  const std::string file = (dir / "customers.ldif").string();
  writer.SetFileName(file);
  writer.Execute();
  ASSERT_EQ(writer.ExportResult(), erCompleted);

  const std::string script = (dir / "read_ldif.py").string();
  { std::ofstream(script) << kReader; }
  const std::string out = (dir / "entries.txt").string();
  ASSERT_EQ(RunProgram({kPython, script, file, out}), 0) << ReadFile(file).substr(0, 1500);

  std::vector<std::string> comments;
  std::vector<TAttributes> entries;
  std::stringstream in(ReadFile(out));
  for (std::string line; std::getline(in, line);) {
    std::stringstream tokens(line);
    std::string kind, token;
    tokens >> kind >> token;
    if (kind == "C") {
      comments.push_back(Unhex(token));
      continue;
    }
    EXPECT_EQ(Unhex(token), "");  // the empty distinguished name
    TAttributes attributes;
    while (tokens >> token) {
      const std::size_t eq = token.find('=');
      attributes.emplace_back(Unhex(token.substr(0, eq)), Unhex(token.substr(eq + 1)));
    }
    entries.push_back(attributes);
  }
  ASSERT_EQ(comments.size(), 3u);
  EXPECT_EQ(comments[1], "Customers: all of them");
  EXPECT_EQ(comments[2], "Ende der Liste \xE2\x80\x94 100");

  ASSERT_EQ(entries.size(), static_cast<std::size_t>(customers.RecordCount()));
  std::size_t e = 0;
  bool sawBase64Text = false, sawBreak = false;
  for (customers.First(); !customers.Eof(); customers.Next(), ++e) {
    TAttributes expected = {{"objectclass", "top"}, {"objectclass", "organization"}};
    for (int i = 0; i < customers.Fields().Count(); ++i) {
      TField& field = *customers.Fields()[i];
      if (field.IsNull()) continue;  // an empty text is an empty value
      const std::string value = field.AsString();
      expected.emplace_back(LdifAttributeName(field.FieldName()), value);
      sawBase64Text |= !LdifValueIsSafe(value) && field.DataType() == ftString;
      sawBreak |= value.find('\n') != std::string::npos;
    }
    // python-ldap groups the values by attribute; the objectclass values come first here too.
    EXPECT_EQ(entries[e], expected) << "entry " << e;
  }
  EXPECT_TRUE(sawBase64Text && sawBreak);
  FormatSettings() = saved;
  std::filesystem::remove_all(dir);
}

TEST(LdifReadback, TemplateNamesAreTheEscapedValuesOfEachRecord) {
  DVL_REQUIRE_READERS(dvltest::Program(kPython, "python3"), dvltest::PythonModule("ldap.dn", "python3-ldap"),
                      dvltest::Program("ldapadd", "ldap-utils"));
  const auto dir = std::filesystem::temp_directory_path() / ("dvl_ldif_dn_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const struct {
    std::string Name;
    std::string DN;  // as the file must name the entry
  } cases[] = {
      {"Smith, John", "cn=Smith\\, John+uid=1,ou=people,dc=example,dc=org"},
      {"a+b", "cn=a\\+b+uid=2,ou=people,dc=example,dc=org"},
      {" lead", "cn=\\ lead+uid=3,ou=people,dc=example,dc=org"},
      {"#hash", "cn=\\#hash+uid=4,ou=people,dc=example,dc=org"},
      {"trail ", "cn=trail\\ +uid=5,ou=people,dc=example,dc=org"},
      {"q\"u<o>t;e=s\\", "cn=q\\\"u\\<o\\>t\\;e\\=s\\\\+uid=6,ou=people,dc=example,dc=org"},
      {"M\xC3\xBCller \xE5\x8C\x97\xE4\xBA\xAC", "cn=M\xC3\xBCller \xE5\x8C\x97\xE4\xBA\xAC+uid=7,ou=people,dc=example,dc=org"},
      {"", "cn=+uid=8,ou=people,dc=example,dc=org"},
  };
  TMemDataSet people;
  people.FieldDefs().Add("cn", ftString, 30);
  people.FieldDefs().Add("uid", ftInteger);
  people.CreateDataSet();
  int id = 0;
  for (const auto& c : cases) people.AppendRecord({Variant(c.Name), Variant(std::int64_t{++id})});
  TDravolinToLDIF writer;
  writer.SetOptions(writer.Options() - TDVOptions{soShowMessage});
  writer.SetAnimatedStatus(false);
  writer.SetColumnSource(csDataSet);
  writer.SetDataSet(&people);
  writer.SetObjectClass("person");
  writer.SetDNTemplate("cn={cn}+uid={uid},ou=people,dc=example,dc=org");
  const std::string file = (dir / "people.ldif").string();
  writer.SetFileName(file);
  writer.Execute();
  ASSERT_EQ(writer.ExportResult(), erCompleted);

  const std::string script = (dir / "read_dn.py").string();
  { std::ofstream(script) << kDNReader; }
  const std::string out = (dir / "names.txt").string();
  ASSERT_EQ(RunProgram({kPython, script, file, out}), 0) << ReadFile(file);
  std::vector<std::string> parsed, added;
  std::vector<TAttributes> rdns;
  std::stringstream in(ReadFile(out));
  for (std::string line; std::getline(in, line);) {
    std::stringstream tokens(line);
    std::string token;
    tokens >> token;
    if (token == "A") {
      tokens >> token;
      added.push_back(Unhex(token));
      continue;
    }
    parsed.push_back(Unhex(token));
    TAttributes rdn;
    while (tokens >> token) {
      const std::size_t eq = token.find('=');
      rdn.emplace_back(Unhex(token.substr(0, eq)), Unhex(token.substr(eq + 1)));
    }
    rdns.push_back(rdn);
  }
  ASSERT_EQ(parsed.size(), std::size(cases));
  ASSERT_EQ(added.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].Name);
    EXPECT_EQ(parsed[i], cases[i].DN);
    EXPECT_EQ(added[i], cases[i].DN);
    EXPECT_EQ(rdns[i], (TAttributes{{"cn", cases[i].Name}, {"uid", std::to_string(i + 1)}}));
  }
  std::filesystem::remove_all(dir);
}

// The float table reads back bit for bit (negative zero included) through Python's float(); a
// NULL has no attribute while an empty text or BLOB has an empty value; BLOB bytes (NUL, 0xFF,
// broken UTF-8, CR LF) and text with line breaks come back as their bytes.
TEST(LdifReadback, FloatsNullsEmptyTextsAndBytesReadBackExactly) {
  if (::access(kPython, X_OK) != 0) GTEST_SKIP() << kPython << " is not installed";
  const TFormatSettings saved = FormatSettings();
  FormatSettings() = DefaultUSFormatSettings();
  const auto dir = std::filesystem::temp_directory_path() / ("dvl_ldif_exact_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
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
    const Variant text = turn == 0 ? Variant::Null() : turn == 1 ? Variant("") : Variant("x\xC3\xA9\r\n:");
    const Variant blob = turn == 0 ? Variant::Null() : turn == 1 ? Variant(TBytes{}) : Variant(TBytes(bytes.begin(), bytes.end()));
    table.AppendRecord({Variant(f), text, text, blob});
    const auto bits = std::bit_cast<std::uint64_t>(f);
    std::string d;
    for (int shift = 56; shift >= 0; shift -= 8) d += static_cast<char>((bits >> shift) & 0xFF);
    std::string line = "f=D" + Hex(d);
    if (turn != 0) line += " s=" + Hex(VarToStr(text)) + " m=" + Hex(VarToStr(text)) + " b=" + Hex(turn == 1 ? "" : bytes);
    expected.push_back(line);
  }
  table.AppendRecord({Variant::Null(), Variant::Null(), Variant(""), Variant::Null()});
  expected.push_back("m=-");

  TDravolinToLDIF writer;
  writer.SetOptions(writer.Options() - TDVOptions{soShowMessage});
  writer.SetAnimatedStatus(false);
  writer.SetColumnSource(csDataSet);
  writer.SetDataSet(&table);
  const std::string file = (dir / "exact.ldif").string();
  writer.SetFileName(file);
  writer.Execute();
  ASSERT_EQ(writer.ExportResult(), erCompleted);
  EXPECT_EQ(writer.Statistic().TotalChanges(), 0);

  const std::string script = (dir / "read_exact.py").string();
  { std::ofstream(script) << kExactReader; }
  const std::string out = (dir / "values.txt").string();
  ASSERT_EQ(RunProgram({kPython, script, file, out}), 0) << ReadFile(file);
  std::vector<std::string> got;
  std::stringstream in(ReadFile(out));
  for (std::string line; std::getline(in, line);) got.push_back(line);
  ASSERT_EQ(got.size(), expected.size()) << ReadFile(file);
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "entry " << i;
  FormatSettings() = saved;
  std::filesystem::remove_all(dir);
}
