// XML documents of the sample database in every dialect, checked by xmllint --noout and read
// back with Python's xml.etree: with and without metadata, in several encodings, master/detail,
// continued (merged) files and the reversed and tabular layouts. The persisted rowset with
// "z:row" rows is read by lxml through the rowset's namespaces. The values read back equal the source as each dialect writes
// them: dates as the dialect's patterns, BLOB and picture bytes as base64, memos as text,
// element values in their quote characters; a NULL is missing, an empty text is empty. A
// table of edge values (the float table, NULL and empty text, BLOB bytes) is read by lxml
// in every dialect, floats through Python's float() bit for bit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cfloat>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/Dvldatalevel.h"
#include "core/Dvlutils.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/FormatSettings.h"
#include "platform/MemDataSet.h"
#include "platform/Text.h"
#include "platform/db/SQLiteDataSet.h"
#include "platform/db/SampleDatabase.h"
#include "platform/ui/Spawn.h"
#include "tests/common/TestFiles.h"
#include "writers/Dvl2xml.h"
#include "tests/common/Readers.h"

using namespace dvl;
using dvltest::ReadFile;

namespace {

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kXmllint = "/usr/bin/xmllint";

// Writes one line per field of the metadata ("F" and the hex of its name) and one line per
// row in document order ("R", the depth of nesting, and name=value pairs in hex). Rows are the
// row elements of the attribute dialects, or the record elements of the element dialects with
// their child elements as values. Values of the binary columns (argv[4], comma-separated)
// are base64-decoded strictly after their quotes and "[CDATA[...]]" wrapper are removed.
constexpr const char* kReader = R"(import sys, base64
import xml.etree.ElementTree as ET
path, out, mode, rowtag = sys.argv[1:5]
binary = set(filter(None, sys.argv[5].split(','))) if len(sys.argv) > 5 else set()
root = ET.parse(path).getroot()
lines = []
XSD = '{http://www.w3.org/2001/XMLSchema}element'
ADO = '{uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882}AttributeType'
for el in root.iter():
    if el.tag == 'FIELD':
        lines.append('F ' + el.get('attrname').encode().hex())
    elif el.tag == ADO:
        lines.append('F ' + el.get('name').encode().hex())
    elif el.tag == XSD and el.get('name') not in ('VFPData', rowtag):
        lines.append('F ' + el.get('name').encode().hex())
def value(name, v):
    if name in binary:
        v = v.strip('"')
        if v.startswith('[CDATA[') and v.endswith(']]'):
            v = v[7:-2]
        return base64.b64decode(v, validate=True).hex() or '-'
    return v.encode('utf-8').hex() or '-'
def walk(el, depth):
    if el.tag == rowtag:
        if mode == 'attr':
            pairs = list(el.attrib.items())
        else:
            pairs = [(c.tag, c.text or '') for c in el if c.tag != rowtag]
        lines.append('R %d %s' % (depth, ' '.join(n.encode().hex() + '=' + value(n, v) for n, v in pairs)))
        depth += 1
    for child in el:
        walk(child, depth)
walk(root, 0)
with open(out, 'w', encoding='ascii') as o:
    o.write('\n'.join(lines) + '\n')
)";

// The persisted rowset as a rowset reader sees it: the columns of the schema
// (s:Schema/s:ElementType/s:AttributeType) and the rows at rs:data/z:row, in the lines of the
// reader above; every z:row of the document must be one of them.
constexpr const char* kRowsetReader = R"(import sys, base64
from lxml import etree
path, out = sys.argv[1:3]
binary = set(filter(None, sys.argv[3].split(','))) if len(sys.argv) > 3 else set()
NS = {'s': 'uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882', 'dt': 'uuid:C2F41010-65B3-11d1-A29F-00AA00C14882',
      'rs': 'urn:schemas-microsoft-com:rowset', 'z': '#RowsetSchema'}
root = etree.parse(path).getroot()
assert root.tag == 'xml', root.tag
lines = ['F ' + a.get('name').encode().hex() for a in root.findall('s:Schema/s:ElementType/s:AttributeType', NS)]
rows = root.findall('rs:data/z:row', NS)
assert rows, 'no rows at rs:data/z:row'
assert len(rows) == len(root.findall('.//z:row', NS)), 'rows outside rs:data'
def value(name, v):
    if name in binary:
        v = v[7:-2] if v.startswith('[CDATA[') and v.endswith(']]') else v
        return base64.b64decode(v, validate=True).hex() or '-'
    return v.encode('utf-8').hex() or '-'
for row in rows:
    lines.append(' '.join(['R 0'] + [n.encode().hex() + '=' + value(n, v) for n, v in row.attrib.items()]))
with open(out, 'w', encoding='ascii') as o:
    o.write('\n'.join(lines) + '\n')
)";

// The values of named columns as a reader of each dialect sees them, one line per row:
// "name:missing" for a value that is not there, else "name=" and the hex of its bytes (an
// empty value leaves the hex empty). The rows are the ROW elements of the attribute dialects,
// the RECORD elements of the element dialects (values are child elements, their quote
// characters removed) and rs:data/z:row of the rowset. Binary columns are base64-decoded,
// float columns parsed by float() and written as the 16 hex digits of the double's bits.
// Then, for each binary column, "T name" and the type that the schema declares for it.
constexpr const char* kValueReader = R"(import sys, base64, struct
from lxml import etree
path, out, dialect = sys.argv[1:4]
columns, binary, floats = (list(filter(None, a.split(','))) for a in sys.argv[4:7])
NS = {'s': 'uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882', 'dt': 'uuid:C2F41010-65B3-11d1-A29F-00AA00C14882',
      'rs': 'urn:schemas-microsoft-com:rowset', 'z': '#RowsetSchema', 'xsd': 'http://www.w3.org/2001/XMLSchema'}
root = etree.parse(path).getroot()
if dialect == 'rowset':
    rows = root.findall('rs:data/z:row', NS)
else:
    rows = list(root.iter('RECORD' if dialect == 'element' else 'ROW'))
def raw(row, name):
    if dialect != 'element':
        return row.get(name)
    child = row.find(name)
    if child is None:
        return None
    v = child.text or ''
    assert len(v) >= 2 and v[0] == '"' and v[-1] == '"', repr(v)
    return v[1:-1]
lines = []
for row in rows:
    items = []
    for name in columns:
        v = raw(row, name)
        if v is None:
            items.append(name + ':missing')
            continue
        if name in binary:
            if v.startswith('[CDATA[') and v.endswith(']]'):
                v = v[7:-2]
            data = base64.b64decode(v, validate=True)
        elif name in floats:
            data = struct.pack('>d', float(v))
        else:
            data = v.encode('utf-8')
        items.append(name + '=' + data.hex())
    lines.append(' '.join(items))
for name in binary:
    if dialect == 'rowset':
        for t in root.findall("s:Schema/s:ElementType/s:AttributeType[@name='%s']/s:datatype" % name, NS):
            lines.append('T %s %s' % (name, t.get('{%s}type' % NS['dt'])))
    for t in root.iter('{%s}element' % NS['xsd']):
        if t.get('name') == name:
            lines.append('T %s %s' % (name, t.get('type')))
with open(out, 'w', encoding='ascii') as o:
    o.write('\n'.join(lines) + '\n')
)";

std::string Hex(const std::string& s) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out.empty() ? "-" : out;
}

bool IsElementDialect(TDVLXMLFormat f) { return f == xmlElement || f == xmlMSSQL; }

class XmlReadback : public ::testing::Test {
 protected:
  void SetUp() override {
    DVL_REQUIRE_READERS(dvltest::Program(kPython, "python3"), dvltest::Program(kXmllint, "libxml2-utils"),
                        dvltest::PythonModule("lxml", "python3-lxml"));
    saved = FormatSettings();
    FormatSettings() = DefaultUSFormatSettings();
    dir = std::filesystem::temp_directory_path() /
          ("dvl_xml_readback_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    { std::ofstream(Path("read_xml.py")) << kReader; }
    { std::ofstream(Path("read_rowset.py")) << kRowsetReader; }
    { std::ofstream(Path("read_values.py")) << kValueReader; }
    customers.SetDatabaseName(SampleDatabasePath());
    customers.SetTableName(SampleDefaultTable);
    customers.Open();
  }
  void TearDown() override {
    FormatSettings() = saved;
    std::filesystem::remove_all(dir);
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }

  std::unique_ptr<TDravolinToXML> NewWriter(TDVLXMLFormat format, TDataSet& source) {
    auto xml = std::make_unique<TDravolinToXML>();
    xml->SetOptions(xml->Options() - TDVOptions{soShowMessage});
    xml->SetAnimatedStatus(false);
    xml->SetCharacterSet(csUTF8);
    xml->SetColumnSource(csDataSet);
    xml->SetDataSet(&source);
    xml->SetFormat(format);
    xml->SetKeyGenerator("test -- generator-");
    xml->DataFormats().TimeSeparator = ':';
    xml->SetFileName(Path("out.xml"));
    return xml;
  }

  // xmllint accepts the file and the reader's lines.
  std::vector<std::string> LintAndRead(TDravolinToXML& xml, const std::vector<std::string>& binary) {
    EXPECT_EQ(RunProgram({kXmllint, "--noout", xml.FileName()}), 0) << ReadFile(xml.FileName());
    std::string columns;
    for (const auto& b : binary) columns += b + ",";
    const std::string out = Path("rows.txt");
    std::filesystem::remove(out);
    EXPECT_EQ(RunProgram({kPython, Path("read_xml.py"), xml.FileName(), out,
                          IsElementDialect(xml.Format()) ? "element" : "attr",
                          IsElementDialect(xml.Format()) ? "RECORD" : "ROW", columns}),
              0);
    std::vector<std::string> lines;
    std::stringstream in(ReadFile(out));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The name=value pairs of the current record as the dialect writes them, in column order;
  // an empty text for a value that is left out.
  static std::vector<std::string> ExpectedPairs(TDataSet& ds, const TDravolinToXML& xml) {
    const TDVLXMLFormat format = xml.Format();
    std::vector<std::string> pairs;
    for (int i = 0; i < ds.Fields().Count(); ++i) {
      TField& field = *ds.Fields()[i];
      const TFieldType type = field.DataType();
      pairs.emplace_back();
      if (field.IsNull()) continue;
      std::string value;
      const bool binary = IsBinary(type);
      if (binary) {
        const TBytes bytes = field.AsBytes();
        value.assign(bytes.begin(), bytes.end());
      } else if (type == ftFloat || type == ftCurrency) {
        value = FloatToStrShortest(field.AsFloat());
      } else if (type == ftBoolean) {
        value = field.AsBoolean() ? xml.DataFormats().BooleanTrue : xml.DataFormats().BooleanFalse;
      } else if (type == ftDate) {
        value = FormatDateTime("yyyymmdd", field.AsDateTime());
      } else if (type == ftTime) {
        value = FormatDateTime("hh:nn:ss:zzz", field.AsDateTime());
      } else if (type == ftDateTime) {
        const TDateTime v = field.AsDateTime();
        value = FormatDateTime("yyyymmdd", v);
        if (v != static_cast<double>(static_cast<long long>(v)))
          value += (format == xmlClientDataset || format == xmlADO ? "T" : "") + FormatDateTime("hh:nn:ss:zzz", v);
      } else {
        value = field.AsString();
      }
      // An empty text of a text field is a value; other empty cells are not written.
      if (value.empty() && !IsStringField(&field)) continue;
      if (!binary && IsElementDialect(format)) value = "\"" + value + "\"";
      pairs.back() = Hex(field.FieldName()) + "=" + Hex(value);
    }
    return pairs;
  }
  // The row line of the current record; missing values are left out.
  static std::string ExpectedRow(TDataSet& ds, int depth, const TDravolinToXML& xml) {
    std::string line = "R " + std::to_string(depth);
    for (const std::string& pair : ExpectedPairs(ds, xml))
      if (!pair.empty()) line += " " + pair;
    return line;
  }
  // BLOB and picture bytes are base64; memos are text.
  static bool IsBinary(TFieldType type) { return type == ftBlob || type == ftGraphic; }
  static std::vector<std::string> BinaryColumns(TDataSet& ds) {
    std::vector<std::string> names;
    for (int i = 0; i < ds.Fields().Count(); ++i)
      if (IsBinary(ds.Fields()[i]->DataType())) names.push_back(ds.Fields()[i]->FieldName());
    return names;
  }
  static std::vector<std::string> FieldLines(TDataSet& ds) {
    std::vector<std::string> lines;
    for (int i = 0; i < ds.Fields().Count(); ++i) lines.push_back("F " + Hex(ds.Fields()[i]->FieldName()));
    return lines;
  }

  // Exports the customers and compares what the reader finds; `runs` exports continue the file.
  void CheckCustomers(TDravolinToXML& xml, int runs, const std::string& where) {
    for (int r = 0; r < runs; ++r) {
      if (r == 1) xml.SetOptions(xml.Options() + TDVOptions{soMergeData});
      xml.Execute();
      ASSERT_EQ(xml.ExportResult(), erCompleted) << where;
    }
    const auto lines = LintAndRead(xml, BinaryColumns(customers));
    std::vector<std::string> expected;
    if (xml.AddTitle()) expected = FieldLines(customers);
    for (int r = 0; r < runs; ++r)
      for (customers.First(); !customers.Eof(); customers.Next()) expected.push_back(ExpectedRow(customers, 0, xml));
    ASSERT_EQ(lines.size(), expected.size()) << where;
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << where << " line " << i;
  }

  static constexpr TDVLXMLFormat kFormats[] = {xmlIE, xmlIECompact, xmlClientDataset, xmlElement, xmlMSSQL, xmlADO};

  TFormatSettings saved;
  std::filesystem::path dir;
  TSQLiteDataSet customers;
};

}  // namespace

TEST_F(XmlReadback, EveryDialectWithAndWithoutMetadata) {
  for (TDVLXMLFormat format : kFormats) {
    for (bool metadata : {false, true}) {
      auto xml = NewWriter(format, customers);
      xml->SetAddTitle(metadata);
      xml->SetAddDocType(true);
      xml->SetGenerateXSL(true);
      CheckCustomers(*xml, 1, EnumName(format) + (metadata ? " with metadata" : ""));
      if (format <= xmlElement) {
        EXPECT_EQ(RunProgram({kXmllint, "--noout", Path("out.xsl")}), 0) << EnumName(format);
      }
    }
  }
}

TEST_F(XmlReadback, EncodingsOtherThanUtf8) {
  const struct {
    TDVLXMLFormat format;
    TCharacterSet set;
  } cases[] = {{xmlIE, csUnicode}, {xmlIECompact, csANSI_WINDOWS}, {xmlADO, csANSI_WINDOWS},
               {xmlElement, csASCII_MSDOS}, {xmlClientDataset, csUnicode}};
  for (const auto& c : cases) {
    auto xml = NewWriter(c.format, customers);
    xml->SetCharacterSet(c.set);
    xml->SetAddTitle(true);
    CheckCustomers(*xml, 1, EnumName(c.format) + " in " + EnumName(c.set));
  }
}

TEST_F(XmlReadback, MergedFilesHoldBothRuns) {
  for (TDVLXMLFormat format : kFormats) {
    auto xml = NewWriter(format, customers);
    xml->SetAddTitle(true);
    CheckCustomers(*xml, 2, EnumName(format) + " merged");
  }
}

TEST_F(XmlReadback, MasterDetailNestsTheOrdersOfEachCustomer) {
  const char* kOrders = "SELECT OrderID, OrderDate, OrderTime, ShippedAt, Total, Paid, Comment FROM orders "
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
  TSQLiteDataSet check;
  check.SetDatabaseName(SampleDatabasePath());
  check.SetSQLText(kOrders);

  for (TDVLXMLFormat format : kFormats) {
    auto xml = NewWriter(format, master);
    TDVLDataLevel* level = xml->DetailSources().Add();
    level->SetColumnSource(csDataSet);
    level->SetDataSet(&orders);
    xml->Execute();
    ASSERT_EQ(xml->ExportResult(), erCompleted) << EnumName(format);
    const auto lines = LintAndRead(*xml, {});
    std::vector<std::string> expected;
    for (master.First(); !master.Eof(); master.Next()) {
      expected.push_back(ExpectedRow(master, 0, *xml));
      check.Close();
      check.SetParam("CustomerID", master.FieldByName("CustomerID").AsVariant());
      check.Open();
      for (; !check.Eof(); check.Next()) expected.push_back(ExpectedRow(check, 1, *xml));
    }
    ASSERT_EQ(lines.size(), expected.size()) << EnumName(format);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << EnumName(format) << " line " << i;
  }
}

TEST_F(XmlReadback, ReversedAndTabularLayouts) {
  const struct {
    TDVLXMLFormat format;
    TDVLLayout layout;
    bool metadata;
  } cases[] = {
      {xmlIE, elReversedColumnar, true},      {xmlIECompact, elReversedColumnar, true},
      {xmlClientDataset, elReversedColumnar, true}, {xmlElement, elReversedColumnar, true},
      {xmlMSSQL, elReversedColumnar, false},  {xmlADO, elReversedColumnar, true},
      {xmlIE, elTabularForm, true},           {xmlIECompact, elTabularForm, false},
      {xmlElement, elTabularForm, true},
  };
  for (const auto& c : cases) {
    const std::string where = EnumName(c.format) + " " + EnumName(c.layout);
    auto xml = NewWriter(c.format, customers);
    xml->SetLayout(c.layout);
    xml->SetAddTitle(c.metadata);
    xml->Execute();
    ASSERT_EQ(xml->ExportResult(), erCompleted) << where;
    const auto lines = LintAndRead(*xml, BinaryColumns(customers));
    // Reversed: a row per record with its values last column first; tabular: a row per field.
    std::vector<std::string> expected;
    if (c.metadata) expected = FieldLines(customers);
    for (customers.First(); !customers.Eof(); customers.Next()) {
      std::vector<std::string> pairs = ExpectedPairs(customers, *xml);
      if (c.layout == elTabularForm) {
        for (const std::string& pair : pairs) expected.push_back("R 0 " + pair);
        continue;
      }
      std::string line = "R 0";
      for (auto pair = pairs.rbegin(); pair != pairs.rend(); ++pair)
        if (!pair->empty()) line += " " + *pair;
      expected.push_back(line);
    }
    ASSERT_EQ(lines.size(), expected.size()) << where;
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << where << " line " << i;
  }
}

TEST_F(XmlReadback, RowsetRowsAreFoundUnderTheirNamespaces) {
  const struct {
    TCharacterSet set;
    bool schema;
  } cases[] = {{csUTF8, false}, {csUTF8, true}, {csUnicode, true}, {csANSI_WINDOWS, true}};
  for (const auto& c : cases) {
    const std::string where = EnumName(c.set) + (c.schema ? " with the schema" : "");
    auto xml = NewWriter(xmlADO, customers);
    xml->XMLTags().SetRowTag("z:row");
    xml->SetCharacterSet(c.set);
    xml->SetAddTitle(c.schema);
    xml->Execute();
    ASSERT_EQ(xml->ExportResult(), erCompleted) << where;
    EXPECT_EQ(RunProgram({kXmllint, "--noout", xml->FileName()}), 0) << where;
    std::string binary;
    for (const auto& b : BinaryColumns(customers)) binary += b + ",";
    const std::string out = Path("rowset.txt");
    std::filesystem::remove(out);
    ASSERT_EQ(RunProgram({kPython, Path("read_rowset.py"), xml->FileName(), out, binary}), 0) << where;
    std::vector<std::string> expected;
    if (c.schema) expected = FieldLines(customers);
    for (customers.First(); !customers.Eof(); customers.Next()) expected.push_back(ExpectedRow(customers, 0, *xml));
    std::vector<std::string> lines;
    std::stringstream in(ReadFile(out));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), expected.size()) << where;
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << where << " line " << i;
  }
}

TEST_F(XmlReadback, FloatsNullsAndBytesReadBackExactly) {
  const double floats[] = {0.1,    1.0 / 3,      9007199254740994.0, 1e-7, 9.999999999999999e22,
                           DBL_MAX, 5e-324, -0.0};
  const std::string bytes[] = {std::string("\x00\xFF\xC3\x28\r\n", 6), std::string("GIF89a\x00\x80", 8)};
  TMemDataSet table;
  table.FieldDefs().Add("F", ftFloat);
  table.FieldDefs().Add("S", ftString, 30);
  table.FieldDefs().Add("B", ftBoolean);
  table.FieldDefs().Add("M", ftMemo);
  table.FieldDefs().Add("P", ftBlob);
  table.FieldDefs().Add("G", ftGraphic);
  table.CreateDataSet();
  // Row i holds floats[i]; the other columns go through NULL, empty and awkward values.
  const Variant texts[] = {Variant(), Variant(""), Variant("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"),
                           Variant("<&>\"' %41"), Variant("tab\tcr\r\nlf\n"), Variant(" "), Variant("x"), Variant("y")};
  const Variant booleans[] = {Variant(), Variant(true), Variant(false), Variant()};
  const Variant memos[] = {Variant(), Variant(""), Variant("line 1\r\nline 2 <b>&amp;</b>")};
  const Variant blobs[] = {Variant(), Variant(std::string()), Variant(bytes[0]), Variant(bytes[1])};
  for (std::size_t i = 0; i < std::size(floats); ++i)
    table.AppendRecord({Variant(floats[i]), texts[i], booleans[i % 4], memos[i % 3], blobs[i % 4], blobs[(i + 1) % 4]});
  table.AppendRecord({Variant(), Variant("last"), Variant(true), Variant(), Variant(), Variant()});

  // What each reader must find: the float's bits, the texts' and bytes' hex, missing for NULL.
  std::vector<std::string> expected;
  for (table.First(); !table.Eof(); table.Next()) {
    std::string line;
    const auto add = [&](const char* name, const std::string& hex) {
      line += (line.empty() ? "" : " ") + std::string(name) + hex;
    };
    TField& f = table.FieldByName("F");
    add("F", f.IsNull() ? ":missing" : "=" + LowerCase(IntToHex64(std::bit_cast<std::uint64_t>(f.AsFloat()), 16)));
    for (const char* name : {"S", "B", "M", "P", "G"}) {
      TField& field = table.FieldByName(name);
      std::string value;
      if (field.DataType() == ftBoolean) {
        value = field.AsBoolean() ? "True" : "False";
      } else if (IsBinary(field.DataType())) {
        const TBytes b = field.AsBytes();
        value.assign(b.begin(), b.end());
      } else {
        value = field.AsString();
      }
      const std::string hex = Hex(value);
      add(name, field.IsNull() ? ":missing" : "=" + (hex == "-" ? std::string() : hex));
    }
    expected.push_back(line);
  }

  const struct {
    TDVLXMLFormat format;
    TCharacterSet set;
  } cases[] = {{xmlIE, csUTF8},      {xmlIECompact, csUTF8}, {xmlClientDataset, csUTF8},
               {xmlElement, csUTF8}, {xmlMSSQL, csUTF8},     {xmlADO, csUTF8},
               {xmlADO, csUnicode},  {xmlIECompact, csANSI_WINDOWS}};
  for (const auto& c : cases) {
    const std::string where = EnumName(c.format) + " in " + EnumName(c.set);
    auto xml = NewWriter(c.format, table);
    xml->SetCharacterSet(c.set);
    xml->SetAddTitle(true);
    xml->DataFormats().BooleanTrue = "True";
    xml->DataFormats().BooleanFalse = "False";
    if (c.format == xmlADO) xml->XMLTags().SetRowTag("z:row");
    xml->Execute();
    ASSERT_EQ(xml->ExportResult(), erCompleted) << where;
    EXPECT_EQ(xml->Statistic().TotalChanges(), 0) << where << ": " << xml->Statistic().ChangeSummary();
    EXPECT_EQ(RunProgram({kXmllint, "--noout", xml->FileName()}), 0) << where;
    const std::string out = Path("values.txt");
    std::filesystem::remove(out);
    const char* dialect = c.format == xmlADO ? "rowset" : IsElementDialect(c.format) ? "element" : "attr";
    ASSERT_EQ(RunProgram({kPython, Path("read_values.py"), xml->FileName(), out, dialect, "F,S,B,M,P,G", "P,G", "F"}),
              0)
        << where << "\n" << ReadFile(xml->FileName());
    std::vector<std::string> lines;
    std::stringstream in(ReadFile(out));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::vector<std::string> want = expected;
    // The schemas of the data set and the rowset declare the BLOB columns binary.
    if (c.format == xmlMSSQL) want.insert(want.end(), {"T P xsd:base64Binary", "T G xsd:base64Binary"});
    if (c.format == xmlADO) want.insert(want.end(), {"T P bin.base64", "T G bin.base64"});
    ASSERT_EQ(lines.size(), want.size()) << where << "\n" << ReadFile(out);
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(lines[i], want[i]) << where << " line " << i;
  }
}
