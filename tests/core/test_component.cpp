// The export component model: defaults, table types and extensions, styles, Assign, the
// source properties with their checks and free notification, published properties.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/Dvldatalevel.h"
#include "core/Exportds.h"
#include "engine/Dvlengww.h"
#include "platform/DB.h"
#include "platform/Files.h"
#include "platform/MemDataSet.h"
#include "platform/Rtti.h"
#include "platform/controls/DBGrids.h"
#include "platform/controls/StdCtrls.h"

namespace dvl {
namespace {

// A format class as the writers are: it sets its own table type after construction.
class TTestExport : public TDravolinBaseComponent {
 public:
  explicit TTestExport(TComponent* owner = nullptr, TTableTypeExport type = teText)
      : TDravolinBaseComponent(owner) {
    // Goes through the setter because a change of type also adapts the extension of the file name,
    // as the TableTypes tests below show.
    SetTableType(type);
  }
};

TEST(ComponentDefaults, NewTextComponent) {
  TTestExport c;
  EXPECT_EQ(c.FileName(), ProgramDir() + "Dravolin.TXT");
  EXPECT_EQ(c.TableType(), teText);
  EXPECT_EQ(c.Separator(), "\t");
  EXPECT_EQ(c.RecordSeparator(), "\r\n");
  EXPECT_EQ(c.TextQualifier(), "");
  EXPECT_EQ(c.CharacterSet(), csUnicode);
  // Compares the whole default set in one number, 8626 or 0x21B2, which has six bits set. An
  // option added to or dropped from the defaults changes it, as does renumbering one of the six.
  EXPECT_EQ(c.Options().ToBits(), 8626u);
  EXPECT_FALSE(c.Options().Contains(soBlankRowAfterCaptions));
  EXPECT_TRUE(c.Options().Contains(soAutoCloseStatistic));
  EXPECT_EQ(c.TitleStatus(), "Exporting...");
  EXPECT_EQ(c.KeyGenerator(), "Dravolin 5.0 (b75)");
  EXPECT_TRUE(c.AnimatedStatus());
  EXPECT_TRUE(c.ExportIfEmpty());
  EXPECT_FALSE(c.AddTitle());
  EXPECT_FALSE(c.Fixed());
  EXPECT_EQ(c.RowsPerFile(), 0);
  EXPECT_EQ(c.DataFormats().BooleanTrue, "True");
  EXPECT_EQ(c.DataFormats().BooleanFalse, "False");
  EXPECT_TRUE(c.SendTo().EMailOpenBeforeSend);
  EXPECT_EQ(c.Statistic().UpdateStep, 1);
  EXPECT_EQ(c.ExportedRecordCount(), 0);
  EXPECT_EQ(c.ExportStyle().Style(), esNormal);
  EXPECT_TRUE(c.PageSetup().UseDefault());
  EXPECT_EQ(c.PageSetup().Measure(), emPoint);
  EXPECT_EQ(c.ActionAfterExport(), aeNone);
  EXPECT_EQ(c.ColumnSource(), csDBGrid);
  EXPECT_EQ(c.Layout(), elColumnar);
  EXPECT_EQ(c.DefaultFont().Name(), "Arial");
  EXPECT_EQ(c.DefaultFont().Size(), 8);
  EXPECT_FALSE(c.DetailExists());
  EXPECT_EQ(c.MappingVersion(), 0);
  // Extension() is separate from the table type's extension: it is .EXP here although the file
  // name above ends in .TXT.
  EXPECT_EQ(c.Extension(), ".EXP");
}

TEST(ComponentDefaults, GlobalTables) {
  // Bits 1 to 24 are set and bit 0 is clear, so the set holds 24 formats and leaves out the one
  // numbered 0, teParadox.
  EXPECT_EQ(AllFormats.ToBits(), 0x01FFFFFEu);
  EXPECT_FALSE(AllFormats.Contains(teParadox));
  EXPECT_TRUE(AllFormats.Contains(teExcelXML));
  EXPECT_STREQ(arrCharacterSet[csEBCDIC], "EBCDIC (IBM mainframe)");
  EXPECT_STREQ(arrCharacterSet[csUnicode], "Unicode");
  EXPECT_EQ(GeneratorVer, "Dravolin 5.0 (b75)");
}

// The owner is a control with a font of its own, and the component takes name and size from it on
// construction. Without an owner it starts with Arial 8, as NewTextComponent checks.
TEST(ComponentDefaults, FontsComeFromTheOwningControlOrDefaultFont) {
  TMemo form;
  form.Font().SetName("Courier New");
  form.Font().SetSize(11);
  auto* c = new TTestExport(&form);  // freed by its owner
  EXPECT_EQ(c->DefaultFont().Name(), "Courier New");
  EXPECT_EQ(c->DefaultFont().Size(), 11);

  c->DefaultFont().SetName("Verdana");
  // Added after the font change on purpose: a new column and its title start from the DefaultFont
  // of that moment, no longer from the owner's Courier New.
  TDVLColumn* column = c->Columns().Add();
  EXPECT_EQ(column->Font().Name(), "Verdana");
  EXPECT_EQ(column->Title().Font().Name(), "Verdana");
  TFont font;
  c->ApplyDefaultFont(font, false);
  EXPECT_EQ(font, c->DefaultFont());
}

TEST(TableTypes, DefaultExtensions) {
  // Indexed by the number of the table type. A new type needs its entry at the same position,
  // because the loop below runs to TableTypeCount and not to the length of this array.
  const char* expected[] = {".DB",  ".DBF", ".TXT", ".HTM", ".XLS",  ".XLS",  ".DOC", ".SLK", ".DIF",
                            ".WK1", ".WQ1", ".SQL", ".XML", ".MDB",  "",      ".RTF", ".SAV", ".PDF",
                            ".LDIF", "",    ".ODT", ".XLSX", ".JSON", ".DOCX", ""};
  for (int t = 0; t < TableTypeCount; ++t) EXPECT_EQ(TDVLCustomBaseComponent::GetDefExt(t), expected[t]) << t;
  // One step outside the range on either side gives an empty extension instead of a read beyond
  // the table.
  EXPECT_EQ(TDVLCustomBaseComponent::GetDefExt(-1), "");
  EXPECT_EQ(TDVLCustomBaseComponent::GetDefExt(TableTypeCount), "");
}

TEST(TableTypes, SettingATypeReplacesTheFileExtension) {
  TTestExport c;
  c.SetFileName("/out/orders.txt");
  c.SetTableType(teADO);
  // teADO leaves the name alone, old extension included, whereas teClipboard further down cuts the
  // extension off. Both cases need their own check, since neither puts a new extension in place.
  EXPECT_EQ(c.FileName(), "/out/orders.txt");
  EXPECT_EQ(c.TableType(), teADO);
  c.SetTableType(teExcel2007);
  EXPECT_EQ(c.FileName(), "/out/orders.XLSX");
  c.SetTableType(teClipboard);
  EXPECT_EQ(c.FileName(), "/out/orders");
  c.SetFileName("");
  c.SetTableType(teHTML);
  // An empty name stays empty; it must not turn into a bare ".HTM".
  EXPECT_EQ(c.FileName(), "");
}

TEST(Styles, SettingAStyleTakesItsColoursOnce) {
  TDravolinStyle style;
  EXPECT_EQ(style.OddColor(), 0);
  EXPECT_EQ(style.EvenColor(), 0);
  style.SetStyle(esMaple);
  EXPECT_EQ(style.OddColor(), 0x00A8D8EB);
  EXPECT_EQ(style.EvenColor(), 0x0048A8C8);
  style.SetOddColor(0x00123456);
  // Setting the style it already has must not reload the colours, or the odd colour changed by
  // hand one line earlier would be lost. A different style, as next, does replace it.
  style.SetStyle(esMaple);
  EXPECT_EQ(style.OddColor(), 0x00123456);
  style.SetStyle(esPriceList);
  EXPECT_EQ(style.OddColor(), cl3DLight);
  EXPECT_EQ(style.EvenColor(), clWindow);

  TDravolinStyle copy;
  copy.SetStyle(esBrick);
  // Changed by hand so that the copy can show where its colours come from: if Assign took over
  // just the style, copy would end with clWindow, the even colour of esPriceList, instead of
  // 0x00ABCDEF.
  style.SetEvenColor(0x00ABCDEF);
  copy.Assign(style);
  EXPECT_EQ(copy.Style(), esPriceList);
  EXPECT_EQ(copy.OddColor(), cl3DLight);
  EXPECT_EQ(copy.EvenColor(), 0x00ABCDEF);
}

TEST(Styles, AssignStyleColoursOddAndEvenRows) {
  TTestExport c;
  TColor color = 0x00112233;
  // The colour goes in and out by reference: the caller passes the cell's own colour, and the
  // style may overwrite it.
  c.AssignStyle(1, color);
  c.AssignStyle(2, color);
  EXPECT_EQ(color, 0x00112233);  // esNormal keeps the cell's own colour

  c.ExportStyle().SetStyle(esWheat);
  // Row 0 counts as even. The expected colours alternate because all four calls share the variable
  // color: a call that left it untouched would still hold the previous row's colour and fail.
  const std::pair<int, TColor> rows[] = {{1, 0x00A0E0E0}, {2, 0x0040BCC0}, {3, 0x00A0E0E0}, {0, 0x0040BCC0}};
  for (const auto& [row, expected] : rows) {
    c.AssignStyle(row, color);
    EXPECT_EQ(color, expected) << row;
  }
}

TEST(TitleRows, CountDependsOnHeaderTitleAndBlankRow) {
  struct Case {
    int headerLines;
    bool addTitle;
    bool blankRow;
    int expected;
  };
  // The count is the header lines plus one, plus one for the title, plus one for the blank row.
  // The blank row counts only together with the title: 2 lines with a blank row but no title give
  // 3, while 2 lines with both give 2 + 1 + 1 + 1 = 5.
  const Case cases[] = {{0, false, false, 1}, {2, false, true, 3}, {2, true, false, 4}, {2, true, true, 5}};
  for (const Case& k : cases) {
    // A fresh component for each case, since header lines would otherwise pile up from one case to
    // the next.
    TTestExport c;
    for (int i = 0; i < k.headerLines; ++i) c.Header().Add("line");
    c.SetAddTitle(k.addTitle);
    TDVOptions options = c.Options();
    if (k.blankRow) options.Include(soBlankRowAfterCaptions);
    c.SetOptions(options);
    EXPECT_EQ(c.GetTitleRowCount(), k.expected) << k.headerLines << k.addTitle << k.blankRow;
  }
}

TEST(SystemVariables, NamesInAnyCase) {
  TTestExport c;
  c.Header().Add("h1");
  c.Header().Add("h2");
  c.SetAddTitle(true);
  // Adds to the default options; assigning the one-element set alone would switch the others off.
  c.SetOptions(c.Options() + TDVOptions{soBlankRowAfterCaptions});
  c.Statistic().CurrentRow = 10;
  c.Statistic().CurrentCol = 3;
  c.Statistic().TotalCount = 42;
  c.Statistic().TotalErrors = 2;
  c.SetKeyGenerator("Sheet A");
  // ROWNO is not the raw CurrentRow: with two header lines, a title and a blank row set above, row
  // 10 is reported as 7. The sum is spelled out here, and the next check repeats the result for
  // the lower-case name.
  EXPECT_EQ(c.GetSysValue("ROWNO").AsInteger(), 10 - 2 + 1 - 2);
  EXPECT_EQ(c.GetSysValue("rowno").AsInteger(), 7);
  EXPECT_EQ(c.GetSysValue("ColNo").AsInteger(), 3);
  EXPECT_EQ(c.GetSysValue("count").AsInteger(), 42);
  EXPECT_EQ(c.GetSysValue("ERRCOUNT").AsInteger(), 2);
  EXPECT_EQ(c.GetSysValue("generator").AsString(), "Sheet A");
  // A name for which this component has no value gives Null rather than an exception.
  EXPECT_TRUE(VarIsNull(c.GetSysValue("PAGENO")));
}

TEST(Assign, CopiesTheListedSettings) {
  TTestExport src;
  // Starts as teHTML so that finding teText after Assign proves the type was copied. With the
  // default type on both sides that check could not fail.
  TTestExport dst(nullptr, teHTML);
  // The dataset, grid and engine are declared after the two components and so are destroyed before
  // them, while dst still refers to all three. That relies on the free notification which
  // DestroyedSourcesAreForgotten tests.
  TMemDataSet ds;
  TDBGrid grid;
  TDVLVirtualDataEngine engine;
  int calls = 0;

  src.Header().Add("head");
  src.Footer().Add("foot");
  src.SetRowsPerFile(100);
  src.SetAnimatedStatus(false);
  src.DataFormats().CurrencyString = "EUR";
  src.SetKeyGenerator("gen");
  src.SetSelectedRecord(true);
  src.SetBlankIfZero(true);
  src.SetOptions(TDVOptions{soFieldMask});
  src.SetRightToLeft(true);
  src.SendTo().EMailSubject = "subject";
  src.Statistic().TotalCount = 9;
  src.SetTitleStatus("busy");
  src.OnProgress = [&calls](TObject*, int, int, bool&) { ++calls; };
  src.SetAddTitle(true);
  src.SetCharacterSet(csUTF8);
  src.ExportStyle().SetStyle(esRose);
  src.SetTableName("t1");
  src.SetTextQualifier("\"");
  src.SetSeparator(";");
  src.SetRecordSeparator("\n");
  src.SetFixed(true);
  src.SetAutoFitColumns(true);
  src.PageSetup().SetZoom(50);
  src.SetActionAfterExport(aeOpenView);
  src.SetFileName("/tmp/x.txt");
  src.Columns().Add()->SetFieldName("A");
  src.Bands().Add()->SetCaption("band");
  src.SetDBGrid(&grid);
  src.SetDataSet(&ds);
  src.SetDataEngine(&engine);
  src.SetColumnSource(csDataEngine);
  src.SetLayout(elTabularForm);
  src.SetExportIfEmpty(false);
  // Not copied:
  src.Groupings().Add()->SetExpression("A");
  src.DetailSources().Add();
  src.DefaultFont().SetName("Impact");
  src.SetSpecificationDir("/specs");
  src.OnExpression = [](TObject*, TDVLGrouping*, Variant&) {};

  dst.Assign(src);

  EXPECT_EQ(dst.Header().Text(), "head\r\n");
  EXPECT_EQ(dst.Footer().Text(), "foot\r\n");
  EXPECT_EQ(dst.RowsPerFile(), 100);
  EXPECT_EQ(dst.TableType(), teText);
  EXPECT_FALSE(dst.AnimatedStatus());
  EXPECT_EQ(dst.DataFormats().CurrencyString, "EUR");
  EXPECT_EQ(dst.KeyGenerator(), "gen");
  EXPECT_TRUE(dst.SelectedRecord());
  EXPECT_TRUE(dst.BlankIfZero());
  EXPECT_EQ(dst.Options(), TDVOptions{soFieldMask});
  EXPECT_TRUE(dst.RightToLeft());
  EXPECT_EQ(dst.SendTo().EMailSubject, "subject");
  EXPECT_EQ(dst.Statistic().TotalCount, 9);
  EXPECT_EQ(dst.TitleStatus(), "busy");
  // Stops the test if no handler arrived, because the call two lines down needs one.
  ASSERT_TRUE(dst.OnProgress);
  bool abort = false;
  dst.OnProgress(&dst, 0, 0, abort);
  // The handler assigned to src counts in this test's variable, so one call through dst shows that
  // dst received that same handler.
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(dst.AddTitle());
  EXPECT_EQ(dst.CharacterSet(), csUTF8);
  EXPECT_EQ(dst.ExportStyle().Style(), esRose);
  EXPECT_EQ(dst.TableName(), "t1");
  EXPECT_EQ(dst.TextQualifier(), "\"");
  EXPECT_EQ(dst.Separator(), ";");
  EXPECT_EQ(dst.RecordSeparator(), "\n");
  EXPECT_TRUE(dst.Fixed());
  EXPECT_TRUE(dst.AutoFitColumns());
  EXPECT_EQ(dst.PageSetup().Zoom(), 50);
  EXPECT_EQ(dst.ActionAfterExport(), aeOpenView);
  // The lower-case extension has to arrive unchanged although the type of dst goes from teHTML to
  // teText in the same Assign, and a change of type can rewrite the extension.
  EXPECT_EQ(dst.FileName(), "/tmp/x.txt");
  ASSERT_EQ(dst.Columns().Count(), 1);
  EXPECT_EQ(dst.Columns()[0].FieldName(), "A");
  EXPECT_EQ(dst.Bands().Count(), 1);
  EXPECT_EQ(dst.DBGrid(), &grid);
  EXPECT_EQ(dst.DataSet(), &ds);
  EXPECT_EQ(dst.DataEngine(), &engine);
  EXPECT_EQ(dst.ColumnSource(), csDataEngine);
  EXPECT_EQ(dst.Layout(), elTabularForm);
  EXPECT_FALSE(dst.ExportIfEmpty());

  EXPECT_EQ(dst.Groupings().Count(), 0);
  EXPECT_FALSE(dst.DetailExists());
  EXPECT_EQ(dst.DefaultFont().Name(), "Arial");
  EXPECT_EQ(dst.SpecificationDir(), "");
  EXPECT_FALSE(dst.OnExpression);

  // The copied references are watched by the copy too.
  src.SetDataSet(nullptr);
  // Clearing the reference in src does not reach dst, which holds its own.
  EXPECT_EQ(dst.DataSet(), &ds);
}

TEST(Assign, OtherSourcesAreRefused) {
  TTestExport c;
  TFont font;
  // An unrelated object raises an error; it is not ignored with the settings left as they were.
  EXPECT_THROW(c.Assign(font), EConvertError);
}

// A control that passes the grid probe (a data source and a column collection whose items
// have FieldName) but is no DB grid: it would export nothing.
class TLookAlikeGrid : public TWinControl {
  DVL_PUBLISHED_CLASS(TLookAlikeGrid, TWinControl)

 public:
  // The name is needed because the refusal message quotes it.
  TLookAlikeGrid() { SetName("LookAlike1"); }
  // Null is enough for the probe, which accepts this control in the test below: it needs the
  // property to exist, not to be set.
  TDataSource* DataSource() const { return nullptr; }
  TCollection& Columns() { return FColumns; }

 private:
  // Stays empty throughout, so the probe has to judge by the item class, TColumn, and not by an
  // actual item.
  TCollection FColumns{TCollectionItemClass::Of<TColumn>(), this};
};

DVL_PUBLISHED(TLookAlikeGrid) {
  p.Component("DataSource", &TLookAlikeGrid::DataSource);
  p.Collection("Columns", &TLookAlikeGrid::Columns);
}

// The component and its detail levels refuse a look-alike where it is assigned, with the
// message a run would give, and keep the grid they had.
TEST(SourceProperties, AGridLookAlikeIsRefusedWhereItIsAssigned) {
  TTestExport c;
  TDBGrid grid;
  TLookAlikeGrid lookAlike;
  bool ww = true, tms = true;
  // Makes sure the refusals below come from the stricter check in the setters. If the probe itself
  // turned the control down, the test would no longer cover the look-alike case.
  ASSERT_TRUE(PropIsDBGrid(&lookAlike, ww, tms));  // the probe alone takes it
  TDVLDataLevel* level = c.DetailSources().Add();
  const std::function<void(TControl*)> setters[] = {[&](TControl* g) { c.SetDBGrid(g); },
                                                    [&](TControl* g) { level->SetDBGrid(g); }};
  for (const auto& set : setters) {
    set(&grid);
    // A real grid is set first, so there is something to keep when the second assignment throws.
    try {
      set(&lookAlike);
      // Not FAIL(), which would return from the test before the detail level's setter had its
      // turn.
      ADD_FAILURE() << "the look-alike was accepted";
    } catch (const EDVLNotSupportedClassException& e) {
      EXPECT_STREQ(e.what(), "Assigned DBGrid (LookAlike1) is not a supported type");
    }
  }
  EXPECT_EQ(c.DBGrid(), &grid);
  EXPECT_EQ(level->DBGrid(), &grid);
}

TEST(SourceProperties, AnUnsupportedGridIsRefusedAndTheOldOneKept) {
  TTestExport c;
  TDBGrid grid;
  TMemo memo;
  memo.SetName("Memo1");
  c.SetDBGrid(&grid);
  // The two flags mark the special grid kinds; a plain TDBGrid sets neither.
  EXPECT_FALSE(c.IsWWDBGrid());
  EXPECT_FALSE(c.IsTMSDBGrid());
  try {
    c.SetDBGrid(&memo);
    FAIL() << "accepted a memo as grid";
  } catch (const EDVLNotSupportedClassException& e) {
    EXPECT_STREQ(e.what(), "Assigned DBGrid (Memo1) is not a supported type");
  }
  EXPECT_EQ(c.DBGrid(), &grid);

  // The message is the component's language text.
  c.OnGetLanguageString = [](TObject*, int id, TDVLString& text) {
    // Text 1 is the message for an unsupported grid, and %s in it is replaced by the control's
    // name. Other ids are left as they come.
    if (id == 1) text = "%s: no grid";
  };
  // Two checks in one: the inner catch compares the message, then rethrows so that EXPECT_THROW
  // still sees the exception. Without the rethrow the outer check would fail; without the outer
  // check a setter that threw nothing would pass.
  EXPECT_THROW(
      {
        try {
          c.SetDBGrid(&memo);
        } catch (const EDVLNotSupportedClassException& e) {
          EXPECT_STREQ(e.what(), "Memo1: no grid");
          throw;
        }
      },
      EDVLNotSupportedClassException);
  // Null is no unsupported grid: it clears the source without an exception.
  c.SetDBGrid(nullptr);
  EXPECT_EQ(c.DBGrid(), nullptr);
}

TEST(SourceProperties, DestroyedSourcesAreForgotten) {
  TTestExport c;
  // Held by unique_ptr so that each source can be destroyed while the component is still alive.
  auto ds = std::make_unique<TMemDataSet>();
  auto grid = std::make_unique<TDBGrid>();
  auto engine = std::make_unique<TDVLVirtualDataEngine>();
  c.SetDataSet(ds.get());
  c.SetDBGrid(grid.get());
  c.SetDataEngine(engine.get());
  ds.reset();
  grid.reset();
  engine.reset();
  // The component does not own its sources. It has to drop each pointer when the object goes, or
  // these getters would return dangling addresses.
  EXPECT_EQ(c.DataSet(), nullptr);
  EXPECT_EQ(c.DBGrid(), nullptr);
  EXPECT_EQ(c.DataEngine(), nullptr);
}

TEST(SourceProperties, DatasetOfTheSource) {
  TTestExport c;
  TMemDataSet direct, behindGrid;
  TDataSource source;
  source.SetDataSet(&behindGrid);
  TDBGrid grid;
  grid.SetDataSource(&source);
  c.SetDataSet(&direct);
  c.SetDBGrid(&grid);
  // Both sources are set, and ColumnSource, still at its default csDBGrid, decides. The dataset is
  // then reached from the grid through its data source, and the directly assigned one is ignored
  // until ColumnSource changes.
  EXPECT_EQ(c.GetDS(), &behindGrid);
  c.SetColumnSource(csDataSet);
  EXPECT_EQ(c.GetDS(), &direct);
}

TEST(SourceProperties, SelectedRowsOfAStandardGridOrTheEvents) {
  TTestExport c;
  // With neither a grid nor handlers the count is 0.
  EXPECT_EQ(c.GetSelectedCount(), 0);
  TDBGrid grid;
  grid.SelectedRows().Add(TBookmark{1});
  grid.SelectedRows().Add(TBookmark{2, 2});
  c.SetDBGrid(&grid);
  EXPECT_EQ(c.GetSelectedCount(), 2);
  TBookmark mark{9};
  // The index counts from 0, so 1 is the second bookmark.
  c.GetNextSelected(1, mark);
  EXPECT_EQ(mark, (TBookmark{2, 2}));
  c.GetNextSelected(5, mark);
  // An index past the end empties the bookmark; it must not leave the {2, 2} of the previous call
  // in it.
  EXPECT_TRUE(mark.empty());

  // The grid with its two rows stays assigned, so a count of 7 shows that the event takes
  // precedence over the grid.
  c.OnGetSelectedCount = [](TObject*, int& count) { count = 7; };
  c.OnGetNextSelected = [](TObject*, int index, TBookmark& selected) {
    selected = TBookmark{static_cast<std::uint8_t>(index)};
  };
  EXPECT_EQ(c.GetSelectedCount(), 7);
  c.GetNextSelected(4, mark);
  EXPECT_EQ(mark, TBookmark{4});
}

TEST(SourceProperties, MemoColumnsCountWhenExported) {
  TTestExport c;
  EXPECT_FALSE(c.IsMemoColumnExist());
  TDVLColumn* memo = c.Columns().Add();
  memo->SetDataType(ctMEMO);
  // A hidden memo column does not count as long as hidden fields are not exported. The visible
  // string column added next shows that visibility alone does not count either.
  memo->SetVisible(false);
  c.Columns().Add()->SetDataType(ctString);
  EXPECT_FALSE(c.IsMemoColumnExist());
  c.SetOptions(c.Options() + TDVOptions{soExportInvisibleFields});
  EXPECT_TRUE(c.IsMemoColumnExist());
}

TEST(SourceProperties, SpecificationDirGetsATrailingSeparator) {
  TTestExport c;
  // Blanks around the path are trimmed and a separator is added when there is none; an existing
  // one, slash or backslash, is kept and not doubled. A blank path stays empty, as a separator
  // added to it would make it the root folder.
  const std::pair<const char*, const char*> cases[] = {
      {"  /var/specs ", "/var/specs/"}, {"/var/specs/", "/var/specs/"}, {"C:\\specs\\", "C:\\specs\\"}, {"   ", ""}};
  for (const auto& [in, out] : cases) {
    c.SetSpecificationDir(in);
    EXPECT_EQ(c.SpecificationDir(), out) << in;
  }
}

TEST(PublishedProperties, SettingsAreReachableByName) {
  TTestExport c;
  // Looked up in lower case although the other calls write "Options": names match in any case.
  const TPropInfo* options = GetPropInfo(c, "options");
  ASSERT_NE(options, nullptr);
  // The published default has to agree with what the constructor sets, so an untouched component
  // counts as default here and a changed one does not.
  EXPECT_TRUE(IsDefaultValue(c, *options));
  SetPropText(c, "Options", "[soFieldMask,soShowMessage]");
  // The text replaces the whole set: exactly the two named options remain and the former defaults
  // are gone.
  EXPECT_EQ(c.Options(), (TDVOptions{soFieldMask, soShowMessage}));
  EXPECT_FALSE(IsDefaultValue(c, *options));

  // A dotted name leads through the inner object to its own property.
  SetPropText(c, "DataFormats.DateSeparator", "-");
  EXPECT_EQ(c.DataFormats().DateSeparator, '-');
  SetPropText(c, "ExportStyle.Style", "esMaple");  // through the setter: the colours follow
  EXPECT_EQ(c.ExportStyle().OddColor(), 0x00A8D8EB);
  SetPropText(c, "CharacterSet", "csUTF8");
  EXPECT_EQ(c.CharacterSet(), csUTF8);
  SetPropText(c, "SendTo.EMailRecipient", "a@b.c");
  EXPECT_EQ(c.SendTo().EMailRecipient, "a@b.c");
  SetPropText(c, "Statistic.UpdateStep", "10");
  EXPECT_EQ(c.Statistic().UpdateStep, 10);
  SetPropText(c, "Layout", "elReversedColumnar");
  EXPECT_EQ(c.Layout(), elReversedColumnar);
  EXPECT_EQ(GetPropText(c, "KeyGenerator"), "Dravolin 5.0 (b75)");
  EXPECT_EQ(GetPropText(c, "AnimatedStatus"), "True");

  for (const char* name : {"TitleStatus", "RightToLeft", "SelectedRecord", "BlankIfZero", "ExportIfEmpty",
                           "DataSet", "DBGrid", "DataEngine", "ColumnSource", "Columns", "Bands", "DefaultFont",
                           "SpecificationDir", "FileName", "Separator", "RecordSeparator", "DetailSources"})
    EXPECT_NE(GetPropInfo(c, name), nullptr) << name;

  // Text that is no boolean raises an error instead of being read as False.
  EXPECT_THROW(SetPropText(c, "RightToLeft", "maybe"), EPropertyError);
}

}  // namespace
}  // namespace dvl
