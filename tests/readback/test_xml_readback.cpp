// XML documents of the sample database in every dialect, checked by xmllint --noout and read
// back with Python's xml.etree: with and without metadata, in several encodings, master/detail,
// continued (merged) files and the reversed and tabular layouts. The persisted rowset with
// "z:row" rows is read by lxml through the rowset's namespaces. The values read back equal the source as each dialect writes
// them: dates as the dialect's patterns, memo and picture bytes as base64, element values in
// their quote characters.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/Dvldatalevel.h"
#include "platform/DateTime.h"
#include "platform/FormatSettings.h"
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
      if (field.IsNull() && type != ftBoolean) continue;
      std::string value;
      const bool binary = IsBlobFieldType(type);
      if (type == ftGraphic || type == ftBlob) {
        const TBytes bytes = field.AsBytes();
        value.assign(bytes.begin(), bytes.end());
      } else if (binary) {
        value = field.AsString();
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
      if (value.empty()) continue;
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
  static std::vector<std::string> BinaryColumns(TDataSet& ds) {
    std::vector<std::string> names;
    for (int i = 0; i < ds.Fields().Count(); ++i)
      if (IsBlobFieldType(ds.Fields()[i]->DataType())) names.push_back(ds.Fields()[i]->FieldName());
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
