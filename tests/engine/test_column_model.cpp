/*
 * Checks the engine's columns, bands, groupings and page setup on their own, with no dataset or
 * grid behind them. The tests build the collections directly, change items through setters or
 * property paths, and read the results back. TFontOwner takes the export component's place as
 * owner, and new items obtain their starting font from it. Later tests cover lookup, band runs,
 * assignment, change detection and unit conversion, and no test relies on state left by another.
 */
#include <gtest/gtest.h>

#include "engine/Dvlengine.h"
#include "platform/Rtti.h"

namespace dvl {
namespace {

// An owner that hands out its default font, as the export component does.
class TFontOwner : public TComponent, public IDVLDefaultFontSource {
 public:
  TFont DefaultFont;
  // Writes into the font passed by the caller. The check on ReadOwner fails the running test if an
  // item being created asks with true.
  void ApplyDefaultFont(TFont& AFont, bool ReadOwner) override {
    EXPECT_FALSE(ReadOwner);
    AFont.Assign(DefaultFont);
  }
};

TEST(ColumnModel, NewItemsCarryTheirDeclaredDefaults) {
  TDVLColumns cols;
  TDVLColumn& c = *cols.Add();
  EXPECT_EQ(c.Color(), clWhite);
  EXPECT_EQ(c.Alignment(), taLeftJustify);
  EXPECT_EQ(c.Title().Alignment(), taLeftJustify);
  EXPECT_EQ(c.Title().Color(), clSilver);
  EXPECT_EQ(c.DataType(), ctString);
  EXPECT_EQ(c.ColumnKind(), ckField);
  // Bands are numbered from 0, so -1 leaves a new column outside all of them.
  EXPECT_EQ(c.BandIndex(), -1);
  EXPECT_TRUE(c.Visible());

  TDVLColumnBands bands;
  EXPECT_EQ(bands.Add()->Alignment(), taCenter);
  TDVLGroupings groups;
  EXPECT_EQ(groups.Add()->Color(), clSilver);

  TDVLPageSetup ps;
  EXPECT_EQ(ps.Zoom(), 100);
  EXPECT_EQ(ps.FitToPagesWide(), 1);
  EXPECT_TRUE(ps.UseDefault());
}

TEST(ColumnModel, PublishedPropertiesAreReachableByPathAndKnowTheirDefaults) {
  TDVLColumns cols;
  TDVLColumn& c = *cols.Add();
  // The path steps through the Title object to its Caption, and enum values are given as their
  // identifiers, so the text "ctCurrency" ends up as the value ctCurrency.
  SetPropText(c, "Title.Caption", "Amount");
  SetPropText(c, "DataType", "ctCurrency");
  SetPropText(c, "Font.Name", "Courier");
  EXPECT_EQ(c.Title().Caption(), "Amount");
  EXPECT_EQ(c.DataType(), ctCurrency);
  EXPECT_EQ(c.Font().Name(), "Courier");

  const TPropInfo* bandIndex = GetPropInfo(c, "BandIndex");
  ASSERT_NE(bandIndex, nullptr);
  // The column is untouched and still holds -1, which therefore has to be the declared default.
  EXPECT_TRUE(IsDefaultValue(c, *bandIndex));
  // Visible and PaperSize are always stored: no declared default.
  EXPECT_FALSE(IsDefaultValue(c, *GetPropInfo(c, "Visible")));
  TDVLPageSetup ps;
  EXPECT_FALSE(IsDefaultValue(ps, *GetPropInfo(ps, "PaperSize")));
  EXPECT_TRUE(IsDefaultValue(ps, *GetPropInfo(ps, "Zoom")));
}

TEST(ColumnModel, NewItemFontsComeFromTheExportComponent) {
  TFontOwner owner;
  owner.DefaultFont.SetName("Arial");
  owner.DefaultFont.SetSize(12);
  TDVLColumns cols(&owner);
  TDVLColumnBands bands(&owner);
  TDVLGroupings groups(&owner);
  EXPECT_EQ(cols.DVLControl(), &owner);

  TDVLColumn& c = *cols.Add();
  EXPECT_TRUE(c.Font() == owner.DefaultFont);
  EXPECT_TRUE(c.Title().Font() == owner.DefaultFont);
  EXPECT_TRUE(bands.Add()->Font() == owner.DefaultFont);
  EXPECT_TRUE(groups.Add()->Font() == owner.DefaultFont);
  // A column constructed onto the collection is initialised as well.
  auto* direct = new TDVLColumn(&cols);
  // Passing the collection to the constructor must give the same font as Add. Nothing here deletes
  // the item, because the collection owns it.
  EXPECT_EQ(direct->Font().Name(), "Arial");

  // Any other control leaves the platform default.
  TComponent plain;
  // A plain TComponent does not implement IDVLDefaultFontSource, so there is no font to ask for.
  TDVLColumns other(&plain);
  EXPECT_TRUE(other.Add()->Font() == TFont());
}

TEST(ColumnModel, GetItemCaption) {
  struct Case {
    std::string field, caption;
    TDVLFieldDisplayFormat fmt;
    std::string expected;
  };
  // dfFull collapses to one text only if field name and caption are identical, case included:
  // "Name" with "name" still yields both parts, joined by a colon with two spaces on either side.
  const Case cases[] = {
      {"Name", "Name", dfFull, "Name"},
      {"Name", "Customer", dfFull, "Name  :  Customer"},
      {"Name", "name", dfFull, "Name  :  name"},
      {"Name", "Customer", dfFieldName, "Name"},
      {"Name", "Customer", dfFieldCaption, "Customer"},
  };
  TDVLColumns cols;
  TDVLColumn& c = *cols.Add();
  for (const Case& k : cases) {
    c.SetFieldName(k.field);
    c.Title().SetCaption(k.caption);
    EXPECT_EQ(c.GetItemCaption(k.fmt), k.expected) << k.field << "/" << k.caption;
  }
}

TEST(ColumnModel, ColumnByFieldNameIsCaseSensitiveAndFindsTheFirst) {
  TDVLColumns cols;
  for (const char* n : {"ID", "Name", "Name"}) cols.Add()->SetFieldName(n);
  // Indexes 1 and 2 both carry "Name" and the lower one wins. A failed search returns -1, and an
  // empty name is simply one that no column here has.
  EXPECT_EQ(cols.ColumnByFieldName("Name"), 1);
  EXPECT_EQ(cols.ColumnByFieldName("NAME"), -1);
  EXPECT_EQ(cols.ColumnByFieldName(""), -1);
}

TEST(ColumnModel, MergedColumnsRunOverConsecutiveVisibleColumnsOfTheBand) {
  // Bands: 0 0 (0 invisible) 0 1 ; the invisible column ends the run.
  TDVLColumns cols;
  struct Layout { int band; bool visible; };
  for (Layout s : {Layout{-1, true}, Layout{0, true}, Layout{0, true}, Layout{0, false}, Layout{0, true},
                   Layout{1, true}}) {
    TDVLColumn& c = *cols.Add();
    c.SetBandIndex(s.band);
    c.SetVisible(s.visible);
  }
  // MergedColStart gives the first visible column of a band. Index 0 has band -1, so band 0 starts
  // at 1.
  EXPECT_EQ(cols.MergedColStart(0), 1);
  // Counting begins at the given column and stops at the first one that is hidden or in another
  // band. From 1 it takes 1 and 2 and stops at hidden 3; from 3 it gets nothing; from 4 it takes
  // one, as 5 belongs to band 1. A start past the end gives 0 rather than an error.
  EXPECT_EQ(cols.MergedColCount(0, 1), 2);
  EXPECT_EQ(cols.MergedColCount(0, 3), 0);
  EXPECT_EQ(cols.MergedColCount(0, 4), 1);
  EXPECT_EQ(cols.MergedColCount(1, 5), 1);
  EXPECT_EQ(cols.MergedColCount(0, 6), 0);
  EXPECT_EQ(cols.MergedColCount(0, 100), 0);
  EXPECT_EQ(cols.MergedColStart(7), -1);

  // With column 1 hidden, the start of band 0 moves on to column 2.
  cols[1].SetVisible(false);
  EXPECT_EQ(cols.MergedColStart(0), 2);
}

TEST(ColumnModel, ClearFieldsForgetsTheCachedFields) {
  TDVLColumns cols;
  TField f(nullptr, ftInteger);
  // Two columns share one field, so the clear has to reach every item and not just the first.
  cols.Add()->SetField(&f);
  cols.Add()->SetField(&f);
  cols.ClearFields();
  EXPECT_EQ(cols[0].Field(), nullptr);
  EXPECT_EQ(cols[1].Field(), nullptr);
}

TEST(ColumnModel, ColumnAssignCopiesSettingsButNotTheField) {
  TDVLColumns cols;
  TDVLColumn& src = *cols.Add();
  TField f(nullptr, ftInteger);
  // Yellow, right-justified, hidden and band 2 all differ from a new column's defaults, so a
  // setting missed by the copy shows up below.
  src.SetFieldName("Total");
  src.SetFormat("#,##0.00");
  src.Font().SetName("Courier");
  src.SetColor(clYellow);
  src.SetWidth(12);
  src.SetPrecision(4);
  src.SetAlignment(taRightJustify);
  src.SetVisible(false);
  src.SetDataType(ctDouble);
  src.SetColumnKind(ckSysVar);
  src.SetBandIndex(2);
  src.SetVerticalAlignment(vaBottom);
  src.Title().SetCaption("Sum");
  src.Title().SetAlignment(taCenter);
  src.Title().Font().SetSize(14);
  src.Title().SetColor(clRed);
  src.SetField(&f);

  TDVLColumn& dst = *cols.Add();
  int updates = cols.UpdateCount();
  cols.SetItems(1, src);
  // The update count must return to its earlier value; a higher one would mean an update was begun
  // and never ended.
  EXPECT_EQ(cols.UpdateCount(), updates);
  EXPECT_EQ(dst.FieldName(), "Total");
  EXPECT_EQ(dst.Format(), "#,##0.00");
  EXPECT_EQ(dst.Font().Name(), "Courier");
  EXPECT_EQ(dst.Color(), clYellow);
  EXPECT_EQ(dst.Width(), 12);
  EXPECT_EQ(dst.Precision(), 4);
  EXPECT_EQ(dst.Alignment(), taRightJustify);
  EXPECT_FALSE(dst.Visible());
  EXPECT_EQ(dst.DataType(), ctDouble);
  EXPECT_EQ(dst.ColumnKind(), ckSysVar);
  EXPECT_EQ(dst.BandIndex(), 2);
  EXPECT_EQ(dst.VerticalAlignment(), vaBottom);
  EXPECT_EQ(dst.Title().Caption(), "Sum");
  EXPECT_EQ(dst.Title().Alignment(), taCenter);
  EXPECT_EQ(dst.Title().Font().Size(), 14);
  EXPECT_EQ(dst.Title().Color(), clRed);
  EXPECT_EQ(dst.Field(), nullptr);

  // A whole collection copies item by item.
  TDVLColumns copy;
  // The target starts empty, so Assign has to create the two items before it can fill them.
  copy.Assign(cols);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy[0].Title().Caption(), "Sum");
}

TEST(ColumnModel, AssignFromAnotherKindIsRefused) {
  TDVLColumns cols;
  TDVLColumnBands bands;
  TDVLGroupings groups;
  TDVLPageSetup ps;
  TFont font;
  // Both sides are collection items, yet a shared base class is not enough: a column refuses a
  // band.
  EXPECT_THROW(cols.Add()->Assign(*bands.Add()), EConvertError);
  EXPECT_THROW(bands[0].Assign(font), EConvertError);
  EXPECT_THROW(groups.Add()->Assign(font), EConvertError);
  EXPECT_THROW(cols[0].Title().Assign(font), EConvertError);
  // The exception is caught by hand because its text matters too: it names the source class first,
  // then the target. FAIL covers the case where nothing is thrown.
  try {
    ps.Assign(font);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a TFont to a TDVLPageSetup");
  }
}

TEST(ColumnModel, BandAndGroupingAssign) {
  TDVLColumnBands bands;
  TDVLColumnBand& b = *bands.Add();
  b.SetAlignment(taRightJustify);
  b.SetCaption("Totals");
  b.SetVisible(false);
  b.SetColor(clAqua);
  b.Font().SetName("Courier");
  TDVLColumnBand& b2 = *bands.Add();
  b2.Assign(b);
  EXPECT_EQ(b2.Alignment(), taRightJustify);
  EXPECT_EQ(b2.Caption(), "Totals");
  EXPECT_FALSE(b2.Visible());
  EXPECT_EQ(b2.Color(), clAqua);
  EXPECT_EQ(b2.Font().Name(), "Courier");

  TDVLGroupings groups;
  TDVLGrouping& g = *groups.Add();
  g.SetCaption("By country");
  g.SetExpression("Country");
  g.SetColor(clLime);
  g.Font().SetSize(20);
  g.CurrValue = Variant("France");
  TDVLGrouping& g2 = *groups.Add();
  g2.Assign(g);
  EXPECT_EQ(g2.Caption(), "By country");
  EXPECT_EQ(g2.Expression(), "Country");
  EXPECT_EQ(g2.Color(), clLime);
  EXPECT_EQ(g2.Font().Size(), 20);
  EXPECT_TRUE(g2.CurrValue.IsEmpty());  // run-time state is not copied
}

TEST(ColumnModel, GroupIsChanged) {
  TDVLGroupings groups;
  TDVLGrouping& g = *groups.Add();
  g.CurrValue = 1;
  EXPECT_FALSE(g.GroupIsChanged());  // no expression: never

  g.SetExpression("Country");
  TDVLGrouping fresh;
  fresh.SetExpression("Country");
  EXPECT_TRUE(fresh.GroupIsChanged());  // first call: both unassigned

  // Sets the previous value to Null, which differs from unassigned, so the first real value of a
  // run counts as a change.
  groups.InitPrevDataValues();
  EXPECT_TRUE(g.PrevValue().IsNull());
  g.CurrValue = Variant("A");
  EXPECT_TRUE(g.GroupIsChanged());  // Null against a value
  g.SetPrevValue(Variant("A"));
  EXPECT_FALSE(g.GroupIsChanged());
  g.CurrValue = Variant("B");
  EXPECT_TRUE(g.GroupIsChanged());
  g.CurrValue = 3;
  g.SetPrevValue(3.0);
  EXPECT_FALSE(g.GroupIsChanged());  // compared by value, not by kind
  // The previous value is still 3.0. A pair that cannot be compared is reported as changed instead
  // of raising an error.
  g.CurrValue = Variant("x");
  EXPECT_TRUE(g.GroupIsChanged());  // a text against a number cannot match
}

TEST(PageSetup, GetTwipsScalesBeforeRounding) {
  struct Case {
    TDVLMeasure measure;
    float value;
    int twips;
  };
  // An inch is 1440 twips, a point 20 and a pica 240. The fractions expose early rounding: 36.6
  // points give 36.6 * 20 = 732, whereas rounding to 37 first would give 740.
  const Case cases[] = {
      {emInch, 0.5f, 720},          {emInch, 1.5f, 2160},         {emInch, 2.5f, 3600},
      {emInch, 1.4f, 2016},         {emInch, -1.5f, -2160},       {emInch, 0.0f, 0},
      {emCentimeters, 2.0f, 1134},  {emCentimeters, 0.6f, 340},   {emCentimeters, 2.54f, 1440},
      {emPoint, 36.0f, 720},        {emPoint, 36.6f, 732},        {emPoint, 0.75f, 15},
      {emPicas, 2.0f, 480},         {emPicas, 0.5f, 120},
  };
  TDVLPageSetup ps;
  for (const Case& c : cases) {
    // One object serves all cases, so GetTwips must use the measure in force at the time of the
    // call.
    ps.SetMeasure(c.measure);
    EXPECT_EQ(ps.GetTwips(c.value), c.twips) << c.value << " in measure " << int(c.measure);
  }
}

TEST(PageSetup, AssignCopiesAllSettings) {
  TDVLPageSetup a, b;
  a.SetMeasure(emCentimeters);
  a.SetUseDefault(false);
  a.SetTopMargin(1.5f);
  a.SetBottomMargin(2.5f);
  a.SetLeftMargin(3.5f);
  a.SetRightMargin(4.5f);
  a.SetZoom(80);
  a.SetPaperSize(9);
  a.SetFitToPagesWide(2);
  a.SetFitToPagesTall(3);
  a.SetTableWidth(17.0f);
  a.SetOrientation(emLandscape);
  b.Assign(a);
  for (const TPropInfo* p : GetPropList(a))
    EXPECT_EQ(GetPropText(b, p->Name), GetPropText(a, p->Name)) << p->Name;
  EXPECT_EQ(b.Orientation(), emLandscape);
  // Twelve setters run above for twelve published properties. A further property left unset would
  // compare default with default and pass the loop, so this count forces the test to be extended.
  EXPECT_EQ(GetPropList(a).size(), 12u);
}

}  // namespace
}  // namespace dvl
