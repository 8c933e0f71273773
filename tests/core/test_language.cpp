// Language texts: numbered variables, the per-component replacement event.
#include <gtest/gtest.h>

#include <string>

#include "core/Excnst.h"
#include "core/Exportds.h"

namespace dvl {
namespace {

// Adds nothing to the base component; it gives the tests an object whose texts and title can be
// read without a writer or a run.
class TPlainExport : public TDravolinBaseComponent {};

TEST(LanguageTexts, NumberedDefaults) {
  const std::pair<int, const char*> cases[] = {
      {0, "Property %s is not specified."},
      {1, "Assigned DBGrid (%s) is not a supported type"},
      {3, "Error in data export."},
      {12, "&Cancel"},
      {28, " Table type "},
      {29, "Paradox file (*.db)"},
      {53, "Excel XML (*.xml)"},
      {61, "File Origin:"},
      {81, "All files (*.*)|*.*"},
      {83, " Title "},
      {152, "row number"},
      {172, "Proper"},
  };
  TPlainExport c;
  for (const auto& [id, text] : cases) EXPECT_EQ(c.GetLanguageString(id), text) << id;
  // Ids without a text give an empty string, not an exception; 54, 57 and 60 lie between ids that
  // have one.
  for (int id : {-1, 54, 57, 60, 173}) EXPECT_EQ(c.GetLanguageString(id), "") << id;
  EXPECT_EQ(strFileNameNotValid, "File name %s is not valid.");
  EXPECT_EQ(strSheetRowCountLimit, "MS Excel spreadsheet can not contain more than %d rows");
}

TEST(LanguageTexts, FormatNamesFollowTheTableTypes) {
  // Ids 29 to 53 name the formats in the order of TTableTypeExport.
  TPlainExport c;
  EXPECT_EQ(c.GetLanguageString(29 + teText), "Text file (*.txt)");
  EXPECT_EQ(c.GetLanguageString(29 + teClipboard), "MS Windows clipboard");
  EXPECT_EQ(c.GetLanguageString(29 + teWord2007), "MS Word 2007/2010 file (*.docx)");
}

TEST(LanguageTexts, TheEventReplacesATextForItsComponentOnly) {
  TPlainExport translated, plain;
  translated.OnGetLanguageString = [](TObject* sender, int id, TDVLString& text) {
    EXPECT_NE(sender, nullptr);
    if (id == 12) text = "Abbrechen";
    // Id 57 has no text of its own, so this shows that the event is raised for such ids too.
    if (id == 57) text = "filled in";
  };
  EXPECT_EQ(translated.GetLanguageString(12), "Abbrechen");
  EXPECT_EQ(translated.GetLanguageString(57), "filled in");
  // The handler leaves id 11 alone, so the default text comes back.
  EXPECT_EQ(translated.GetLanguageString(11), "&OK");
  EXPECT_EQ(plain.GetLanguageString(12), "&Cancel");
  // TitleStatus was taken from the variable when the component was made.
  EXPECT_EQ(translated.TitleStatus(), "Exporting...");
}

TEST(LanguageTexts, ChangedVariablesReachEveryComponent) {
  const std::string saved = strBtnCancel;
  strBtnCancel = "Stop";
  TPlainExport c;
  EXPECT_EQ(c.GetLanguageString(12), "Stop");
  // The variables are shared by the whole process, so the old text must go back or later tests
  // would read "Stop".
  strBtnCancel = saved;

  const std::string savedExporting = strExporting;
  strExporting = "Working...";
  TPlainExport later;
  // Restored before the check, so "Working..." can only come from the copy the component took when
  // it was made.
  strExporting = savedExporting;
  EXPECT_EQ(later.TitleStatus(), "Working...");
}

}  // namespace
}  // namespace dvl
