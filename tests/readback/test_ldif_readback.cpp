// LDIF files of the sample database read back by python-ldap's LDIF parser: every attribute
// equals the source value (non-ASCII text, line breaks, markup and pictures included), each
// plain value obeys RFC 2849's SAFE-STRING rule (which the parser itself does not check), and
// header and footer lines come back as comments.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/FormatSettings.h"
#include "platform/db/SQLiteDataSet.h"
#include "platform/db/SampleDatabase.h"
#include "platform/ui/Spawn.h"
#include "tests/common/TestFiles.h"
#include "writers/Dvl2ldif.h"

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

using TAttributes = std::vector<std::pair<std::string, std::string>>;

}  // namespace

TEST(LdifReadback, EveryCustomerAttributeEqualsTheSource) {
  if (::access(kPython, X_OK) != 0) GTEST_SKIP() << kPython << " is not installed";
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
      const std::string value = field.AsString();
      if (value.empty()) continue;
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
