// Specification files: the lines written, a save/load round trip of every stored setting,
// the file entry points with their events and dialogs, and the extension point of subclasses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>

#include "core/Dvlsave.h"
#include "platform/Codepage.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/FormatSettings.h"
#include "platform/Streams.h"
#include "platform/ui/UIServices.h"
#include "tests/common/TestFiles.h"
#include "writers/Dvl2txt.h"

using namespace dvl;
using dvltest::ReadFile;

namespace {

// Checks how a writer's settings become the key=value lines of a specification and how they are
// read back. Most tests set up one component, save it to a string list, a stream or a file, and
// then look up single keys in the lines or load them into a second component and compare the two.
// File tests work in a folder of their own, and dialogs are answered by UI services put in place
// inside the test. The last test shows how a subclass adds settings by extending the two virtual
// methods that write and read the lines.
TDVLColumn& AddColumn(TDravolinBaseComponent& c, const std::string& field, const std::string& caption, int width) {
  TDVLColumn& column = *c.Columns().Add();
  column.SetFieldName(field);
  column.Title().SetCaption(caption);
  column.SetWidth(width);
  return column;
}

// The specification's lines as the component writes them.
std::unique_ptr<TStringList> Lines(TDravolinBaseComponent& c, const std::string& name = "spec") {
  auto lines = std::make_unique<TStringList>();
  c.SaveSpecificationToStringList(*lines, name);
  return lines;
}

// Gives each test its own folder, named after the process id and the test, so that test processes
// running side by side do not touch each other's files.
class SpecFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("dvl_spec_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Anything left from an aborted run under the same name goes first; a stale file would break
    // the checks that a file was not written.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string Path(const std::string& name) const { return (dir / name).string(); }

  std::filesystem::path dir;
};

// Records the form the component shows and answers it.
class TFormRecorder : public THeadlessUIServices {
 public:
  TModalResult ShowForm(const std::string& formName, TFormValues& values) override {
    // Copied before the base class answers the form, so Shown holds what the component proposed
    // and not what the answer put into values.
    Shown = values;
    ShownName = formName;
    return THeadlessUIServices::ShowForm(formName, values);
  }
  TFormValues Shown;
  std::string ShownName;
};

}  // namespace

TEST_F(SpecFiles, LinesKeepTheirOrderAndEncodings) {
  TDravolinToText c;
  c.SetFileName("/data/out.csv");
  c.ExportStyle().SetOddColor(clWindow);
  c.Header().Add("top");
  c.SetAddTitle(true);
  c.SetOptions(c.Options() + TDVOptions{soBlankRowAfterCaptions});
  AddColumn(c, "Id", "Number", 5).SetAlignment(taRightJustify);
  // The unique_ptr has to stay in a variable of its own, because the reference on the next line
  // points into the list it owns.
  const auto owned = Lines(c, "Mine");
  const TStringList& lines = *owned;

  EXPECT_EQ(lines[0], "[Common]");
  EXPECT_EQ(lines[2], "Description=Dravolin: specification");
  EXPECT_EQ(lines[3], "Specification=Mine");
  EXPECT_EQ(lines[4], "TableType=Text");
  // The file name is written twice, as older readers expect.
  EXPECT_EQ(lines[7], "SourceFileName=/data/out.csv");
  EXPECT_EQ(lines[11], "SourceFileName=/data/out.csv");
  const TDVLSpecValues v(lines);
  // The value is the 32-bit pattern FF000005 read as a signed number: 0x00FFFFFB, which is
  // 16777211, below zero.
  EXPECT_EQ(v.Value("OddColor"), "-16777211");  // colours as signed decimals
  EXPECT_EQ(v.Value("FieldDelimiter"), "09");    // separators as hexadecimal
  EXPECT_EQ(v.Value("RecordSeparator"), "0D0A");
  EXPECT_EQ(v.Value("RowFirst"), "3");
  // The largest signed 32-bit number.
  EXPECT_EQ(v.Value("RowLast"), "2147483647");
  EXPECT_EQ(v.Value("Options"), IntToStr(static_cast<std::int64_t>(c.Options().ToBits())));
  EXPECT_EQ(v.Value("Map0"), "Id = Field0");
  EXPECT_EQ(v.Value("Col0").substr(0, 2), "1,");
  // Every section after the first follows an empty line; [COLUMNS] comes after [Mappings].
  for (int i = 1; i < lines.Count(); ++i) {
    // The loop starts at 1 because [Common] is the first line and has nothing before it, so
    // lines[i - 1] is always a real line.
    if (!lines[i].empty() && lines[i][0] == '[') {
      EXPECT_EQ(lines[i - 1], "") << lines[i];
    }
  }
  EXPECT_LT(lines.IndexOf("[Mappings]"), lines.IndexOf("[COLUMNS]"));
  // Thirteen from the end means the heading and exactly twelve lines after it: [DataFormat] is the
  // last section, with one line for each of its twelve settings. A setting added there, or a line
  // after the section, changes this number.
  EXPECT_EQ(lines[lines.Count() - 13], "[DataFormat]");
}

TEST_F(SpecFiles, MappingCaptionsFollowTheMappingVersion) {
  TDravolinToText c;
  AddColumn(c, "A", "Alpha", 7);
  AddColumn(c, "B", "Beta", 3).SetVisible(false);
  AddColumn(c, "C", "Gamma", 12);
  {
    // The list that Lines returns is destroyed at the end of this statement, so the lookups below
    // need a TDVLSpecValues that does not refer back to it.
    const TDVLSpecValues v(*Lines(c));
    EXPECT_EQ(v.Value("Map0"), "A = Field0");
    EXPECT_EQ(v.Value("Map1"), "B = ");  // not exported: no caption
    // The number counts exported columns, not positions: B is hidden and takes none, so C, the
    // third column, becomes Field1 and not Field2.
    EXPECT_EQ(v.Value("Map2"), "C = Field1");
  }
  c.SetFixed(true);
  {
    const TDVLSpecValues v(*Lines(c));
    // With fixed widths the caption also carries the column width: column A, 7 wide, gives
    // Text0-7. The numbering still passes over the hidden B, so C, 12 wide, gives Text1-12.
    EXPECT_EQ(v.Value("Map0"), "A = Text0-7");
    EXPECT_EQ(v.Value("Map2"), "C = Text1-12");
  }
  // A component without its own mapping writes the titles.
  TDravolinBaseComponent plain;
  // The base class falls back to the column title, so the same column that the text writer maps to
  // Field0 is written here as Alpha.
  AddColumn(plain, "A", "Alpha", 7);
  EXPECT_EQ(TDVLSpecValues(*Lines(plain)).Value("Map0"), "A = Alpha");
}

// Sets values on one component, sends them through a stream and compares a fresh component with
// them. A newly stored setting needs a line in both halves, or its loss goes unnoticed.
TEST_F(SpecFiles, RoundTripRestoresEverySetting) {
  TDravolinToText a;
  a.SetFileName("/x/report.csv");
  a.SetTableName("T1");
  a.SetOptions(TDVOptions{soFieldMask, soMergeData, soExportBands, soEscapeFormulas});  // the last in bit 15
  a.SetExportIfEmpty(false);
  a.SetAddTitle(true);
  a.SetBlankIfZero(true);
  a.SetSelectedRecord(true);
  a.SetRowsPerFile(100);
  // The character set also decides the encoding of the stream. UTF-8 can hold the Cyrillic letter
  // in the header below; under csANSI_WINDOWS it would come back as "?".
  a.SetCharacterSet(csUTF8);
  a.SetActionAfterExport(aeEMail);
  a.ExportStyle().SetStyle(esBrick);
  a.ExportStyle().SetOddColor(clWindow);
  a.ExportStyle().SetEvenColor(0x123456);
  a.SetLayout(elTabularForm);
  a.PageSetup().SetMeasure(emCentimeters);
  // Switched on together with margins of its own, so loading must restore the flag without letting
  // it replace the margins.
  a.PageSetup().SetUseDefault(true);
  a.PageSetup().SetTopMargin(1.25f);
  a.PageSetup().SetBottomMargin(0.3f);
  a.PageSetup().SetLeftMargin(2);
  a.PageSetup().SetRightMargin(3.5f);
  a.PageSetup().SetTableWidth(80);
  a.PageSetup().SetOrientation(emLandscape);
  a.SendTo().EMailRecipient = "a@b.c;d@e.f";
  a.SendTo().EMailSubject = "Report é";
  a.SendTo().EMailOpenBeforeSend = false;
  TDVLColumn& id = AddColumn(a, "Id", "Number", 5);
  id.SetAlignment(taRightJustify);
  id.SetColor(clYellow);
  id.Font().SetName("DejaVu Sans");
  id.Font().SetSize(11);
  id.Font().SetColor(clRed);
  id.Font().SetCharset(204);
  id.Font().SetStyle(TFontStyles{fsBold, fsUnderline});
  id.Title().SetAlignment(taCenter);
  id.Title().SetColor(clWindow);
  id.Title().Font().SetStyle(TFontStyles{fsItalic});
  AddColumn(a, "Secret", "Hidden", 9).SetVisible(false);
  a.Header().Add("Header é Ж");
  a.Header().Add("second");
  a.Footer().Add("bye");
  a.SetSeparator(";");
  a.SetTextQualifier("\"");
  a.SetRecordSeparator("\n");
  a.SetFixed(false);
  a.SetAutoFitColumns(true);
  TDVLDataFormats& f = a.DataFormats();
  f.DateOrder = doDMY;
  f.DateSeparator = '.';
  // A NUL character has to come back as NUL, not as a printable character or a default separator.
  f.TimeSeparator = '\0';
  f.ThousandSeparator = ' ';
  f.DecimalSeparator = ',';
  f.CurrencyString = "€";
  f.FourDigitYear = true;
  f.LeadingZerosInDate = true;
  f.CustomDateTimeFormat = "yyyy-mm-dd";
  f.BooleanTrue = "ja";
  f.BooleanFalse = "nein";
  f.UseRegionalSettings = true;

  TMemoryStream stream;
  a.SaveSpecificationToStream(stream, "all");
  // Writing leaves the position behind the last byte, so the stream is rewound before it is read.
  stream.SetPosition(0);
  TDravolinToText b;
  b.LoadSpecificationFromStream(stream);

  EXPECT_EQ(b.FileName(), "/x/report.csv");  // the type was already Text: the name is kept
  EXPECT_EQ(b.TableName(), "T1");
  EXPECT_EQ(b.Options(), a.Options());
  EXPECT_FALSE(b.ExportIfEmpty());
  EXPECT_TRUE(b.AddTitle());
  EXPECT_TRUE(b.BlankIfZero());
  EXPECT_TRUE(b.SelectedRecord());
  EXPECT_EQ(b.RowsPerFile(), 100);
  EXPECT_EQ(b.CharacterSet(), csUTF8);
  EXPECT_EQ(b.ActionAfterExport(), aeEMail);
  EXPECT_EQ(b.ExportStyle().Style(), esBrick);
  EXPECT_EQ(b.ExportStyle().OddColor(), clWindow);
  EXPECT_EQ(b.ExportStyle().EvenColor(), 0x123456);
  EXPECT_EQ(b.Layout(), elTabularForm);
  EXPECT_EQ(b.PageSetup().Measure(), emCentimeters);
  EXPECT_TRUE(b.PageSetup().UseDefault());
  EXPECT_EQ(b.PageSetup().TopMargin(), 1.25f);
  // 0.3 has no exact binary form, so this exact comparison holds only if the text carries enough
  // digits to give the same float again.
  EXPECT_EQ(b.PageSetup().BottomMargin(), 0.3f);
  EXPECT_EQ(b.PageSetup().LeftMargin(), 2.0f);
  EXPECT_EQ(b.PageSetup().RightMargin(), 3.5f);
  EXPECT_EQ(b.PageSetup().TableWidth(), 80.0f);
  EXPECT_EQ(b.PageSetup().Orientation(), emLandscape);
  EXPECT_EQ(b.SendTo().EMailRecipient, "a@b.c;d@e.f");
  EXPECT_EQ(b.SendTo().EMailSubject, "Report é");
  EXPECT_FALSE(b.SendTo().EMailOpenBeforeSend);

  ASSERT_EQ(b.Columns().Count(), 2);
  const TDVLColumn& bid = b.Columns()[0];
  EXPECT_EQ(bid.FieldName(), "Id");
  EXPECT_EQ(bid.Title().Caption(), "Field0");  // the mapping caption of a delimited file
  EXPECT_TRUE(bid.Visible());
  EXPECT_EQ(bid.Width(), 5);
  EXPECT_EQ(bid.Alignment(), taRightJustify);
  EXPECT_EQ(bid.Color(), clYellow);
  EXPECT_EQ(bid.Font().Name(), "DejaVu Sans");
  EXPECT_EQ(bid.Font().Size(), 11);
  EXPECT_EQ(bid.Font().Color(), clRed);
  EXPECT_EQ(bid.Font().Charset(), 204);
  EXPECT_EQ(bid.Font().Style(), (TFontStyles{fsBold, fsUnderline}));
  EXPECT_EQ(bid.Title().Alignment(), taCenter);
  EXPECT_EQ(bid.Title().Color(), clWindow);
  EXPECT_EQ(bid.Title().Font().Style(), TFontStyles{fsItalic});
  // The invisible column comes back invisible, captioned with its field name.
  const TDVLColumn& secret = b.Columns()[1];
  // Its mapping line has nothing to the right of the equals sign. That empty caption marks the
  // column as not exported, which is why the original title "Hidden" cannot return.
  EXPECT_EQ(secret.FieldName(), "Secret");
  EXPECT_EQ(secret.Title().Caption(), "Secret");
  EXPECT_FALSE(secret.Visible());
  EXPECT_EQ(secret.Width(), 9);

  EXPECT_TRUE(b.Header().Equals(a.Header()));
  EXPECT_TRUE(b.Footer().Equals(a.Footer()));
  EXPECT_EQ(b.Separator(), ";");
  EXPECT_EQ(b.TextQualifier(), "\"");
  EXPECT_EQ(b.RecordSeparator(), "\n");
  EXPECT_FALSE(b.Fixed());
  EXPECT_TRUE(b.AutoFitColumns());
  const TDVLDataFormats& g = b.DataFormats();
  EXPECT_EQ(g.DateOrder, doDMY);
  EXPECT_EQ(g.DateSeparator, '.');
  EXPECT_EQ(g.TimeSeparator, '\0');
  EXPECT_EQ(g.ThousandSeparator, ' ');
  EXPECT_EQ(g.DecimalSeparator, ',');
  EXPECT_EQ(g.CurrencyString, "€");
  EXPECT_TRUE(g.FourDigitYear);
  EXPECT_TRUE(g.LeadingZerosInDate);
  EXPECT_EQ(g.CustomDateTimeFormat, "yyyy-mm-dd");
  EXPECT_EQ(g.BooleanTrue, "ja");
  EXPECT_EQ(g.BooleanFalse, "nein");
  EXPECT_TRUE(g.UseRegionalSettings);
}

// Saves the same two-letter header in three character sets and checks both the first bytes and
// what is left of the text after loading.
TEST_F(SpecFiles, StreamEncodingFollowsTheCharacterSet) {
  TDravolinToText c;
  c.Header().Add("Жé");
  struct Case {
    TCharacterSet charset;
    std::string start;  // the first bytes of the stream
    bool holdsCyrillic;
  };
  const Case cases[] = {
      {csUnicode, Utf8ToUtf16LE("[Common]"), true},
      {csUTF8, "\xEF\xBB\xBF[Common]", true},
      {csANSI_WINDOWS, "[Common]", false},  // what cp1252 cannot hold becomes "?"
  };
  for (const Case& k : cases) {
    // Names the character set in a failure message, since all cases share the same checks.
    SCOPED_TRACE(EnumName(k.charset));
    c.SetCharacterSet(k.charset);
    TMemoryStream stream;
    c.SaveSpecificationToStream(stream, "s");
    EXPECT_EQ(std::string(stream.View().substr(0, k.start.size())), k.start);
    // Unmarked UTF-16 is not what files hold: a file gets FF FE in front.
    TMemoryStream marked;
    // Added for UTF-16 alone: the UTF-8 stream already begins with its own mark, and the cp1252
    // stream has none.
    if (k.charset == csUnicode) marked.WriteString("\xFF\xFE");
    marked.WriteString(stream.View());
    marked.SetPosition(0);
    TDravolinToText back;
    back.LoadSpecificationFromStream(marked);
    // Stops the test when the header is missing, because the next line indexes its first entry.
    ASSERT_EQ(back.Header().Count(), 1);
    EXPECT_EQ(back.Header()[0], k.holdsCyrillic ? "Жé" : "?é");
  }
}

TEST_F(SpecFiles, LoadingReadsKeysByNameAndSkipsGaps) {
  TStringList lines;
  // The heading is not one the writer uses, yet the keys under it are found. map0 and MAP0 count
  // as the same key and the first one wins, so the caption is "First" and not "second".
  lines.SetText(
      "[Whatever]\r\nmap0=A = First\r\nMAP0=ignored = second\r\nMap2=B\r\nMap3= = \r\n"
      "Header0=one\r\nHeader1=\r\nHeader2=three\r\nTableType=XLS\r\nSourceFileName=/o/out.csv\r\n"
      "CharacterSet=99\r\nOptions=abc\r\nTopMargin=oops\r\n");
  TDravolinToText c;
  // Set before loading so that the check after the bad value 99 has a known value to compare with.
  c.SetCharacterSet(csEBCDIC);
  const TDVOptions options = c.Options();
  const float margin = c.PageSetup().TopMargin();
  c.LoadSpecificationFromStrings(lines);
  ASSERT_EQ(c.Columns().Count(), 2);  // Map1 missing, Map3 empty
  EXPECT_EQ(c.Columns()[0].FieldName(), "A");
  // The text after Map0= is split at its inner equals sign: "A = First" gives field A with caption
  // First. Map2 has no such sign, so B gets no caption and is loaded as invisible.
  EXPECT_EQ(c.Columns()[0].Title().Caption(), "First");
  EXPECT_EQ(c.Columns()[1].FieldName(), "B");
  EXPECT_FALSE(c.Columns()[1].Visible());
  // A header with an empty middle line loads up to that line.
  ASSERT_EQ(c.Header().Count(), 1);
  // Columns continue past the missing Map1, but header lines end at the empty Header1, so "three"
  // is not loaded.
  EXPECT_EQ(c.Header()[0], "one");
  // Another format's type: the type and the file name's extension change.
  EXPECT_EQ(c.TableType(), teXLS);
  // The component started as Text, so the type XLS is a change and .csv is replaced. In the round
  // trip above the type stays the same and the name keeps its extension.
  EXPECT_EQ(c.FileName(), "/o/out.XLS");
  // Bad numbers leave the values as they were.
  EXPECT_EQ(c.CharacterSet(), csEBCDIC);
  EXPECT_EQ(c.Options(), options);
  EXPECT_EQ(c.PageSetup().TopMargin(), margin);
}

TEST_F(SpecFiles, FloatsUseTheCurrentDecimalSeparator) {
  // FormatSettings() hands out shared settings by reference, so a copy is taken to undo the change
  // made on the next line.
  TFormatSettings saved = FormatSettings();
  FormatSettings().DecimalSeparator = ',';
  TDravolinToText a;
  a.PageSetup().SetLeftMargin(1.5f);
  auto lines = Lines(a);
  EXPECT_EQ(TDVLSpecValues(*lines).Value("LeftMargin"), "1,5");
  TDravolinToText b;
  b.LoadSpecificationFromStrings(*lines);
  // Put back only after the load, which must read "1,5" with the same comma it was written with.
  // Left changed, the comma would reach later tests in this process.
  FormatSettings() = saved;
  EXPECT_EQ(b.PageSetup().LeftMargin(), 1.5f);
}

TEST_F(SpecFiles, SaveAndLoadFilesWithEvents) {
  TDravolinToText a;
  a.Header().Add("x");
  std::vector<std::string> events;
  a.OnBeforeSaveSpecification = [&](TObject*, std::string& name) {
    events.push_back("before " + ExtractFileName(name));
    // The handler receives the name by reference, and the save goes to the name it leaves there.
    // The folder "sub" does not exist yet, so saving has to create it too.
    name = Path("sub/renamed.dvl");
  };
  a.OnAfterSaveSpecification = [&](TObject*, std::string& name) { events.push_back("after " + ExtractFileName(name)); };
  // The last argument, false, saves without showing the form.
  a.SaveSpecification("S", Path("first.dvl"), false);
  EXPECT_EQ(events, (std::vector<std::string>{"before first.dvl", "after renamed.dvl"}));
  EXPECT_FALSE(FileExists(Path("first.dvl")));
  const std::string bytes = ReadFile(Path("sub/renamed.dvl"));
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  // The two mark bytes are cut off before decoding; ten characters cover the eight of [Common] and
  // its line end.
  EXPECT_EQ(Utf16LEToUtf8(bytes.substr(2)).substr(0, 10), "[Common]\r\n");

  // Nothing is saved without a name.
  a.SaveSpecification("", Path("noname.dvl"), false);
  EXPECT_FALSE(FileExists(Path("noname.dvl")));

  TDravolinToText b;
  b.OnBeforeLoadSpecification = [&](TObject*, std::string& name) { events.push_back("load " + ExtractFileName(name)); };
  b.OnAfterLoadSpecification = [&](TObject*, std::string& name) { events.push_back("loaded " + ExtractFileName(name)); };
  b.LoadSpecification(Path("sub/renamed.dvl"));
  ASSERT_EQ(b.Header().Count(), 1);
  EXPECT_EQ(b.Header()[0], "x");
  // Looks at the last entry only: the event after loading must come once everything else is done.
  EXPECT_EQ(events.back(), "loaded renamed.dvl");

  // A missing file changes nothing and raises no event.
  events.clear();
  b.Header().Clear();
  // Gives the component a name that a load would overwrite, so an attempt on the missing file
  // would show.
  b.SetFileName("keep.txt");
  EXPECT_NO_THROW(b.LoadSpecification(Path("missing.dvl")));
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(b.FileName(), "keep.txt");
  EXPECT_EQ(b.Header().Count(), 0);
}

TEST_F(SpecFiles, SaveDialogIsPrefilledAndItsAnswerUsed) {
  TFormRecorder ui;
  // Declared after ui, so it is destroyed first and the services are still alive when the scope
  // ends.
  TUIServicesScope scope(ui);
  TDravolinToText c;
  c.SetSpecificationDir(dir.string());

  // Cancelled: nothing is saved, even with names given.
  c.SaveSpecification("", "", true);
  // No answer has been preset, and the headless services then cancel the form; the recorder still
  // has the values it was shown with.
  EXPECT_EQ(ui.ShownName, TfrmDVLSaveSpec::FormName);
  EXPECT_EQ(ui.Shown["Caption"], "Export specification");
  EXPECT_EQ(ui.Shown["edSpecName"], "Export specification");
  EXPECT_EQ(ui.Shown["lblFileName"], "Export to a File:");
  // Without a file name the proposal is the specification folder followed by the bare extension,
  // just as the empty specification name is filled with the dialog's title.
  EXPECT_EQ(ui.Shown["edFileName"], dir.string() + "/.dvl");
  EXPECT_EQ(ui.Shown["btnOk"], "&OK");
  EXPECT_EQ(ui.Shown["Filter"], "Export specification|*.DVL|All files (*.*)|*.*");
  c.SaveSpecification("Given", Path("given.dvl"), true);
  EXPECT_EQ(ui.Shown["edSpecName"], "Given");
  EXPECT_FALSE(FileExists(Path("given.dvl")));

  // The form is accepted with both fields changed, so the name and the path must come from the
  // form and not from the arguments of the call.
  ui.PresetForm(TfrmDVLSaveSpec::FormName, mrOk, {{"edSpecName", "Chosen"}, {"edFileName", Path("chosen.dvl")}});
  c.SaveSpecification("Given", Path("given.dvl"), true);
  EXPECT_FALSE(FileExists(Path("given.dvl")));
  ASSERT_TRUE(FileExists(Path("chosen.dvl")));
  TMemoryStream saved;
  saved.LoadFromFile(Path("chosen.dvl"));
  TStringList lines;
  lines.LoadFromStream(saved);
  EXPECT_EQ(TDVLSpecValues(lines).Value("Specification"), "Chosen");
}

TEST_F(SpecFiles, OpenDialogPicksTheFileToLoad) {
  TDravolinToText a;
  a.Footer().Add("picked");
  a.SaveSpecification("S", Path("pick.dvl"), false);

  THeadlessUIServices ui;
  TUIServicesScope scope(ui);
  TDravolinToText b;
  // An empty name makes LoadSpecification ask for a file. Each call takes one queued answer, and
  // an empty optional stands for Cancel.
  ui.FileDialogAnswers.push_back(std::nullopt);  // cancelled: nothing happens
  b.LoadSpecification("");
  EXPECT_EQ(b.Footer().Count(), 0);
  ui.FileDialogAnswers.push_back(Path("pick.dvl"));
  b.LoadSpecification("");
  ASSERT_EQ(b.Footer().Count(), 1);
  EXPECT_EQ(b.Footer()[0], "picked");
}

TEST_F(SpecFiles, FileDialogProposesADefaultNameInAFolder) {
  struct TCapture : THeadlessUIServices {
    bool ExecuteFileDialog(TFileDialogKind kind, TFileDialogParams& params) override {
      Kind = kind;
      // Copied before FileName is overwritten with the answer, so that Params keeps the name that
      // was proposed.
      Params = params;
      params.FileName = "/chosen.dvl";
      return true;
    }
    // Starts as fdOpen, so finding fdSave later proves that the call passed it.
    TFileDialogKind Kind = fdOpen;
    TFileDialogParams Params;
  } ui;
  TUIServicesScope scope(ui);
  // A name that ends in a separator is taken as a folder, and "default" is appended to it. The
  // variable is also the output: it holds the chosen file afterwards.
  std::string name = "/specs/";
  EXPECT_TRUE(DVLOpenSaveFileDialog(nullptr, "dvl", "F|*.x", "/init", "T", name, false));
  EXPECT_EQ(ui.Kind, fdSave);
  EXPECT_EQ(ui.Params.FileName, "/specs/default");
  EXPECT_EQ(ui.Params.InitialDir, "/init");
  EXPECT_EQ(ui.Params.Title, "T");
  EXPECT_EQ(ui.Params.Filter, "F|*.x");
  EXPECT_EQ(name, "/chosen.dvl");

  TfrmDVLSaveSpec form;
  // A colon at the end counts as the end of a folder as well, so "default" follows it directly,
  // without a slash.
  form.edFileName = "C:";
  form.btnFileNameClick();
  EXPECT_EQ(ui.Params.FileName, "C:default");
  EXPECT_EQ(form.edFileName, "/chosen.dvl");
}

namespace {

// A writer with its own settings section, as the SQL writer has.
class TSectionWriter : public TDravolinToText {
 public:
  std::string Terminator = ";";
  void SaveSpecificationToStringList(TStrings& List, const std::string& SpecName) override {
    // The base class writes first, which puts the new section behind [DataFormat]. The empty line
    // added next keeps the rule that each section follows one.
    TDravolinToText::SaveSpecificationToStringList(List, SpecName);
    List.Add("");
    List.Add("[SQL]");
    List.Add("SQLTerm=" + Terminator);
  }
  void LoadSpecificationFromStrings(TStrings& lstSpec) override {
    TDravolinToText::LoadSpecificationFromStrings(lstSpec);
    // Read from the same lines by key, so the place of the section does not matter when loading.
    Terminator = TDVLSpecValues(lstSpec).Value("SQLTerm");
  }
};

}  // namespace

// Calls the file entry points, not the overridden methods, to show that saving and loading a file
// go through the overrides. The second writer starts with ";", so "GO" can only come from the
// file.
TEST_F(SpecFiles, SubclassesAddTheirOwnSectionAfterDataFormat) {
  TSectionWriter a;
  a.Terminator = "GO";
  a.SaveSpecification("S", Path("sql.dvl"), false);
  TStringList lines;
  lines.LoadFromFile(Path("sql.dvl"));
  const int dataFormat = lines.IndexOf("[DataFormat]");
  const int sql = lines.IndexOf("[SQL]");
  // IndexOf gives -1 for a missing line, and any position of [SQL] would then pass the next
  // comparison.
  ASSERT_GE(dataFormat, 0);
  EXPECT_GT(sql, dataFormat);
  TSectionWriter b;
  b.LoadSpecification(Path("sql.dvl"));
  EXPECT_EQ(b.Terminator, "GO");
}
