// The SYLK and DIF writers: the records and lines of a file, text escaping (a ";" that would
// start a field, quotes, line breaks, control characters), NULL against empty text, binary
// values, character sets, and the changes each of them counts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Dvlmime.h"
#include "core/Dvlutils.h"
#include "platform/FormatSettings.h"
#include "platform/MemDataSet.h"
#include "platform/Streams.h"
#include "writers/DifEncoder.h"
#include "writers/Dvl2dif.h"
#include "writers/Dvl2sylk.h"
#include "writers/SylkEncoder.h"

using namespace dvl;

namespace {

constexpr const char* kID = "ID;PDravolin 5.0 (b75);N;E\r\n";
constexpr const char* kDifHead =
    "TABLE\r\n0,1\r\n\"Dravolin 5.0 (b75)\"\r\n";

template <class TWriter>
class Writer : public ::testing::Test {
 protected:
  void SetUp() override {
    writer.SetOptions(writer.Options() - TDVOptions{soShowMessage});
    writer.SetAnimatedStatus(false);
    writer.SetColumnSource(csDataSet);
    writer.SetDataSet(&ds);
    writer.SetCharacterSet(csUTF8);
  }
  std::string Run() {
    TMemoryStream out;
    writer.SaveToStream(&out);
    return std::string(out.View());
  }
  // A dataset of one text field with the given values.
  void Texts(const std::vector<Variant>& Values, int Size = 40) {
    ds.FieldDefs().Add("T", ftString, Size);
    ds.CreateDataSet();
    for (const Variant& v : Values) ds.AppendRecord({v});
  }
  TMemDataSet ds;
  TWriter writer;
};

using SylkWriter = Writer<TDravolinToSYLK>;
using DifWriter = Writer<TDravolinToDIF>;

}  // namespace

// ---------------------------------------------------------------------------- SYLK

TEST(SylkEncoder, TextStaysOneFieldOfOneRecord) {
  const struct {
    std::string In, Out;
    int Changed;  // the first character that could not be written, -1 for none
  } cases[] = {
      {"abc", "\"abc\"", -1},
      {"x\";EWEBSERVICE(\"h\")", "\"x\";;EWEBSERVICE(\"h\")\"", -1},
      {"a;;b;", "\"a;;;;b;;\"", -1},
      {"say \"hi\"", "\"say \"hi\"\"", -1},
      {"l1\nl2", "\"l1\x1B :l2\"", -1},
      {"l1\r\nl2\r\n", "\"l1\x1B :l2\x1B :\"", '\r'},
      {"l1\rl2", "\"l1\x1B :l2\"", '\r'},
      {"tab\there", "\"tab\there\"", -1},
      {std::string("nul\0x", 5), "\"nul?x\"", 0},
      {"esc\x1B[0m\x7F", "\"esc?[0m\x7F\"", 0x1B},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\"", -1},
      {"", "\"\"", -1},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(AppendSylkString(out, c.In), c.Changed) << c.In;
    EXPECT_EQ(out, c.Out) << c.In;
  }
  EXPECT_EQ(SylkIDRecord("A;B\nC"), "ID;PA;;B\x1B :C;N;E");
}

TEST_F(SylkWriter, RecordsOfAFile) {
  ds.FieldDefs().Add("N", ftInteger);
  ds.FieldDefs().Add("T", ftString, 12);
  ds.CreateDataSet();
  ds.AppendRecord({Variant(7), Variant("abc")});
  writer.SetAddTitle(true);
  writer.Header().Add("head;line");
  writer.Footer().Add("foot");
  // Cell events may change the alignment: the format record follows it.
  writer.OnGetCellParams = [](TObject*, TField*, TDVLString& Text, TFont*, TAlignment& al, TColor&, TCellType&) {
    if (Text == "abc") al = taCenter;
  };
  EXPECT_EQ(Run(), std::string(kID) +
                       "B;Y3;X4\r\n"  // the pipeline's rows and columns, each plus 1
                       "F;W1 1 10\r\nF;W2 2 12\r\n"
                       "C;Y1;X2;K\"head;;line\"\r\nF;FG0L\r\n"  // header and footer lines stand in column 2
                       "C;Y2;X1;K\"N\"\r\nF;FG0R\r\nC;Y2;X2;K\"T\"\r\nF;FG0L\r\n"
                       "C;Y3;X1;K\"7\"\r\nF;FG0R\r\nC;Y3;X2;K\"abc\"\r\nF;FG0C\r\n"
                       "C;Y4;X2;K\"foot\"\r\nF;FG0L\r\n"
                       "E\r\n");

  // Without records (ExportIfEmpty) the file still has its head and its end.
  ds.EmptyDataSet();
  writer.SetAddTitle(false);
  writer.Header().Clear();
  writer.Footer().Clear();
  EXPECT_EQ(Run(), std::string(kID) + "B;Y1;X4\r\nF;W1 1 10\r\nF;W2 2 12\r\nE\r\n");
}

TEST_F(SylkWriter, NullIsNoValueAndEmptyTextAnEmptyString) {
  Texts({Variant::Null(), Variant(""), Variant("x;y\r\nz"), Variant("ok")});
  const std::string file = Run();
  EXPECT_NE(file.find("C;Y1;X1\r\nF;FG0L\r\n"), std::string::npos) << file;
  EXPECT_NE(file.find("C;Y2;X1;K\"\"\r\n"), std::string::npos) << file;
  EXPECT_NE(file.find("C;Y3;X1;K\"x;;y\x1B :z\"\r\n"), std::string::npos) << file;
  // The CR of the line break could not be written: one change, where it was.
  const TDVLStatistic& s = writer.Statistic();
  EXPECT_EQ(s.TotalChanges(), 1);
  ASSERT_EQ(s.FirstChanges.size(), 1u);
  EXPECT_EQ(s.FirstChanges[0].Kind, chControlCharacter);
  EXPECT_EQ(s.FirstChanges[0].Detail, "U+000D");
  EXPECT_EQ(s.FirstChanges[0].Row, 2);
  EXPECT_EQ(s.FirstChanges[0].Col, 0);
}

// ---------------------------------------------------------------------------- DIF

TEST(DifEncoder, StringsStayOneLine) {
  const struct {
    std::string In, Out;
    int Changed;
  } cases[] = {
      {"abc", "\"abc\"\r\n", -1},
      {"say \"hi\"", "\"say \"\"hi\"\"\"\r\n", -1},
      {"\"", "\"\"\"\"\r\n", -1},
      {"x\";EWEBSERVICE(\"h\")", "\"x\"\";EWEBSERVICE(\"\"h\"\")\"\r\n", -1},
      {"x\"\r\n1,0\r\n\"y", "\"x\"\" 1,0 \"\"y\"\r\n", '\r'},
      {"l1\nl2\rl3", "\"l1 l2 l3\"\r\n", '\n'},
      {"tab\there", "\"tab\there\"\r\n", -1},
      {std::string("nul\0x\x1B", 6), "\"nul?x?\"\r\n", 0},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\"\r\n", -1},
      {"", "\"\"\r\n", -1},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(AppendDifString(out, c.In), c.Changed) << c.In;
    EXPECT_EQ(out, c.Out) << c.In;
  }
}

TEST_F(DifWriter, HeaderTuplesAndEnd) {
  ds.FieldDefs().Add("A", ftString, 5);
  ds.FieldDefs().Add("B", ftString, 5);
  ds.CreateDataSet();
  ds.AppendRecord({Variant("a"), Variant("b")});
  ds.AppendRecord({Variant::Null(), Variant("q\"\nr")});
  writer.SetKeyGenerator("My \"Tool\"");
  EXPECT_EQ(Run(),
            "TABLE\r\n0,1\r\n\"My \"\"Tool\"\"\"\r\n"
            "VECTORS\r\n0,4\r\n\"\"\r\nTUPLES\r\n0,3\r\n\"\"\r\nDATA\r\n0,0\r\n\"\"\r\n"
            "-1,0\r\nBOT\r\n1,0\r\n\"a\"\r\n1,0\r\n\"b\"\r\n"
            "-1,0\r\nBOT\r\n1,0\r\n\"\"\r\n1,0\r\n\"q\"\" r\"\r\n"
            "-1,0\r\nEOD\r\n");
  EXPECT_EQ(writer.Statistic().Changes[chControlCharacter], 1);

  // Without records the header and the end marker are complete.
  ds.EmptyDataSet();
  writer.SetKeyGenerator("Dravolin 5.0 (b75)");
  EXPECT_EQ(Run(), std::string(kDifHead) +
                       "VECTORS\r\n0,4\r\n\"\"\r\nTUPLES\r\n0,1\r\n\"\"\r\nDATA\r\n0,0\r\n\"\"\r\n-1,0\r\nEOD\r\n");
}

// ---------------------------------------------------------------------------- both

// The whole file is in the chosen character set; neither format has a UTF-16 form, so
// Unicode is UTF-8. Characters the code page lacks become "?", counted once per value.
TEST(SylkDifCharacterSets, TheWholeFileInTheChosenSet) {
  const std::string text = "caf\xC3\xA9 \xD0\x96";  // é is in code pages 1252 and 437, Ж in neither
  const struct {
    TCharacterSet Set;
    std::string Cell;  // the text in the file's bytes
    int Unmappable;
  } cases[] = {
      {csUTF8, text, 0},
      {csUnicode, text, 0},
      {csANSI_WINDOWS, "caf\xE9 ?", 1},
      {csASCII_MSDOS, "caf\x82 ?", 1},
      {csEBCDIC, EBCDICCode("caf\xC3\xA9 ?"), 1},
  };
  for (const auto& c : cases) {
    TMemDataSet ds;
    ds.FieldDefs().Add("T", ftString, 20);
    ds.CreateDataSet();
    ds.AppendRecord({Variant(text)});
    for (const bool sylk : {true, false}) {
      std::unique_ptr<TDravolinToCellFile> writer;
      if (sylk) writer = std::make_unique<TDravolinToSYLK>();
      else writer = std::make_unique<TDravolinToDIF>();
      writer->SetOptions(writer->Options() - TDVOptions{soShowMessage});
      writer->SetAnimatedStatus(false);
      writer->SetColumnSource(csDataSet);
      writer->SetDataSet(&ds);
      writer->SetCharacterSet(c.Set);
      TMemoryStream out;
      writer->SaveToStream(&out);
      const std::string file(out.View());
      const std::string what = std::string(sylk ? "SYLK " : "DIF ") + arrCharacterSet[c.Set];
      // The records around the text are in the same set as the text.
      const auto structure = [&](const std::string& ascii) { return c.Set == csEBCDIC ? EBCDICCode(ascii) : ascii; };
      const std::string record = sylk ? structure("C;Y1;X1;K\"") + c.Cell + structure("\"\r\n")
                                      : structure("1,0\r\n\"") + c.Cell + structure("\"\r\n");
      const std::string first = structure(sylk ? "ID;P" : "TABLE\r\n");
      EXPECT_EQ(file.substr(0, first.size()), first) << what;
      EXPECT_NE(file.find(record), std::string::npos) << what;
      EXPECT_EQ(writer->Statistic().Changes[chNotInCharacterSet], c.Unmappable) << what;
    }
  }
}

// Binary values are base64 text; bytes that a text field holds and that are not UTF-8 are
// repaired and counted.
TEST(SylkDifValues, BytesAsBase64AndBrokenTextRepaired) {
  TMemDataSet ds;
  ds.FieldDefs().Add("B", ftBlob);
  ds.FieldDefs().Add("M", ftMemo);
  ds.CreateDataSet();
  ds.AppendRecord({Variant(std::string("\x00\xFF\r\n", 4)), Variant(TBytes{'a', 0xFF, 'b'})});
  for (const bool sylk : {true, false}) {
    std::unique_ptr<TDravolinToCellFile> writer;
    if (sylk) writer = std::make_unique<TDravolinToSYLK>();
    else writer = std::make_unique<TDravolinToDIF>();
    writer->SetOptions(writer->Options() - TDVOptions{soShowMessage});
    writer->SetAnimatedStatus(false);
    writer->SetColumnSource(csDataSet);
    writer->SetDataSet(&ds);
    writer->SetCharacterSet(csUTF8);
    TMemoryStream out;
    writer->SaveToStream(&out);
    const std::string file(out.View());
    EXPECT_NE(file.find("\"AP8NCg==\"\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\"a\xEF\xBF\xBD" "b\"\r\n"), std::string::npos) << file;
    EXPECT_EQ(writer->Statistic().Changes[chRepairedUTF8], 1);
    EXPECT_EQ(writer->Statistic().TotalChanges(), 1);
  }
}
