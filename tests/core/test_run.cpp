// The export run around a writer's Prepare: order of steps, failure, cancel, the
// progress window, columns, engines, file names and regional settings.
#include <gtest/gtest.h>

#include <thread>

#include "core/Exportds.h"
#include "engine/Dvlengine.h"
#include "tests/core/test_run_support.h"

using namespace dvl;
using namespace dvl::testing;

namespace {

// Runs a TRecordingExport over a small customer table. The UI trace, the component's events and
// the writer's own steps all go into one Log, so tests can compare their order across these
// sources, while the Seen members of Export keep what was in force inside Prepare. Log and
// Messages are declared before FUI, and FUI before FScope, because members are built in that order
// and the later ones refer to the earlier.
class RunTest : public ::testing::Test {
 protected:
  RunTest() : FUI([this](const TMessageRecord& m) { Messages.push_back(m); }), FScope(FUI), Export(Log) {
    FUI.Trace = [this](const std::string& s) { Log.push_back(s); };
    FillCustomers(Table);
    Export.SetColumnSource(csDataSet);
    Export.SetDataSet(&Table);
    // Given without an extension on purpose: the run adds ".TXT", which gives the path returned by
    // OutFile().
    Export.SetFileName((Desktop.Dir / "out").string());
    // Settings no locale produces, to see them swapped in and out.
    Export.DataFormats().DecimalSeparator = '#';
    Export.DataFormats().ThousandSeparator = '_';
    Export.DataFormats().DateSeparator = '!';
    Export.DataFormats().TimeSeparator = '=';
    Export.DataFormats().CurrencyString = "EUR";
    Export.OnBeforeExecute = [this](TObject*) { Log.push_back("OnBeforeExecute"); };
    Export.OnAfterExecute = [this](TObject*) { Log.push_back("OnAfterExecute"); };
    Export.OnProgress = [this](TObject*, int cur, int max, bool&) {
      Log.push_back("OnProgress " + std::to_string(cur) + "/" + std::to_string(max));
    };
    // The thread's own settings, read before any run. Setting DataFormats() above changed only the
    // component's copy, which a run swaps in for its duration.
    Before = FormatSettings();
  }

  // Compares the five values the constructor gave the component, since these are the ones a run
  // would leave behind if it did not swap them back.
  void ExpectRegionalSettingsRestored() const {
    const TFormatSettings& now = FormatSettings();
    EXPECT_EQ(now.DecimalSeparator, Before.DecimalSeparator);
    EXPECT_EQ(now.ThousandSeparator, Before.ThousandSeparator);
    EXPECT_EQ(now.DateSeparator, Before.DateSeparator);
    EXPECT_EQ(now.TimeSeparator, Before.TimeSeparator);
    EXPECT_EQ(now.CurrencyString, Before.CurrencyString);
  }
  // The log without the per-change details of the progress window.
  std::vector<std::string> Steps() const {
    std::vector<std::string> out;
    for (const std::string& s : Log) {
      // rfind(text, 0) == 0 tests for a leading text. Entries starting with "progress " are
      // dropped unless they are create, destroy, wait or status, so "progress status: Working"
      // stays.
      bool detail = s.rfind("progress ", 0) == 0 && s != "progress create" && s != "progress destroy" &&
                    s.rfind("progress wait", 0) != 0 && s.rfind("progress status", 0) != 0;
      if (!detail) out.push_back(s);
    }
    return out;
  }
  std::string OutFile() const { return (Desktop.Dir / "out.TXT").string(); }

  DesktopStandIns Desktop;
  std::vector<std::string> Log;
  std::vector<TMessageRecord> Messages;
  THeadlessUIServices FUI;
  TUIServicesScope FScope;
  TMemDataSet Table;
  TRecordingExport Export;
  TFormatSettings Before;
};

}  // namespace

TEST_F(RunTest, SuccessfulRunTakesItsStepsInOrder) {
  Export.SetActionAfterExport(aeOpenView);
  Export.Execute();

  // The cursor values are crHourGlass (-11) and crDefault (0). The closing message goes to the
  // window before it is destroyed, the file is opened only once the window is gone, and
  // OnAfterExecute comes last, after the action. OnProgress fires after Prepare with the final
  // count.
  EXPECT_EQ(Steps(), (std::vector<std::string>{
                         "OnBeforeExecute",
                         "cursor -11",
                         "progress create",
                         "progress status: Exporting...",
                         "Prepare",
                         "OnProgress 3/3",
                         "cursor 0",
                         "progress status: The " + OutFile() + " file was successfully generated. (3/3)",
                         "progress destroy",
                         "open " + OutFile(),
                         "OnAfterExecute",
                     }));
  EXPECT_EQ(Export.ExportResult(), erCompleted);
  EXPECT_EQ(Export.Records, 3);
  EXPECT_TRUE(Messages.empty());  // the progress window showed the closing message
  EXPECT_EQ(Desktop.Args("xdg-open"), std::vector<std::string>{OutFile()});

  // Inside the run: the file name has the format's extension, the columns come from the
  // dataset, the regional values are the component's, the controls are disabled.
  EXPECT_EQ(Export.SeenFileName, OutFile());
  // Counted during the run; the columns were filled from the dataset because the user had defined
  // none, and they are gone again at line's end of the run, as Count() below shows.
  EXPECT_EQ(Export.SeenColumns, 2);
  EXPECT_EQ(Export.SeenSettings.DecimalSeparator, '#');
  EXPECT_EQ(Export.SeenSettings.ThousandSeparator, '_');
  EXPECT_EQ(Export.SeenSettings.DateSeparator, '!');
  EXPECT_EQ(Export.SeenSettings.TimeSeparator, '=');
  EXPECT_EQ(Export.SeenSettings.CurrencyString, "EUR");
  EXPECT_TRUE(Export.SeenControlsDisabled);
  EXPECT_EQ(Export.SeenCursor, crHourGlass);
  // Afterwards everything is back.
  ExpectRegionalSettingsRestored();
  EXPECT_FALSE(Table.ControlsDisabled());
  EXPECT_EQ(FUI.ScreenCursor(), crDefault);
  EXPECT_EQ(Export.Columns().Count(), 0);
  EXPECT_EQ(Export.MasterEngine(), nullptr);
  EXPECT_EQ(Export.ComponentCount(), 0);  // the run's dataset engine is freed
  // Unlike the columns, this value outlives the run, so it can still be read after they are
  // cleared.
  EXPECT_EQ(Export.LastExportColumnIndex(), 2);
}

TEST_F(RunTest, ProgressWindowIsSetUpFromTheComponent) {
  Export.SetKeyGenerator("Gen");
  Export.SetTitleStatus("Working");
  Export.Execute();
  // Stops the test when no window was made, since the next line takes element 0.
  ASSERT_EQ(FUI.ProgressWindows().size(), 1u);
  // The record outlives the window, so its captions and statuses can be checked after the run
  // destroyed it.
  const THeadlessProgressRecord& w = *FUI.ProgressWindows()[0];
  EXPECT_TRUE(w.Destroyed);
  EXPECT_EQ(w.State->Caption, "Gen");
  EXPECT_EQ(w.State->CancelCaption, "&Cancel");
  EXPECT_EQ(w.State->Max, 3);
  EXPECT_TRUE(w.State->BarVisible);
  EXPECT_FALSE(w.State->Animating);
  EXPECT_EQ(w.Statuses.front(), "Working");
  EXPECT_EQ(w.Waits, 0);  // soAutoCloseStatistic is on by default
}

TEST_F(RunTest, WithoutAutoCloseTheRunWaitsForTheOkButton) {
  Export.SetOptions(Export.Options() - TDVOptions{soAutoCloseStatistic});
  Export.SetActionAfterExport(aeOpenView);
  Export.Execute();
  const THeadlessProgressRecord& w = *FUI.ProgressWindows()[0];
  EXPECT_EQ(w.Waits, 1);
  // The same button that read "&Cancel" during the run reads "&OK" while the run waits.
  EXPECT_EQ(w.ButtonCaptionAtWait, "&OK");
  std::vector<std::string> steps = Steps();
  // Gives the position of the first matching step, or steps.size() when there is none.
  auto at = [&](const std::string& s) { return std::find(steps.begin(), steps.end(), s) - steps.begin(); };
  EXPECT_LT(at("progress wait: &OK"), at("progress destroy"));
  EXPECT_LT(at("progress destroy"), at("open " + OutFile()));
  EXPECT_EQ(Export.ExportResult(), erCompleted);  // the button does not turn it into a cancel
}

TEST_F(RunTest, MissingSourceFailsWithTheMessageAndCleansUp) {
  // No grid is assigned, so the run fails while setting up its source, before any record is
  // written.
  Export.SetColumnSource(csDBGrid);
  Export.SetActionAfterExport(aeOpenView);
  Export.Execute();
  EXPECT_EQ(Export.ExportResult(), erFailed);
  ASSERT_EQ(Messages.size(), 1u);
  // The general error text, then ": ", then the message of the exception.
  EXPECT_EQ(Messages[0].Text, "Error in data export.: Property DBGrid is not specified.");
  EXPECT_EQ(Messages[0].Kind, mtInformation);
  EXPECT_FALSE(Desktop.Called("xdg-open"));
  ExpectRegionalSettingsRestored();
  EXPECT_EQ(FUI.ScreenCursor(), crDefault);
  EXPECT_EQ(Log.back(), "OnAfterExecute");
  // The closing progress event is raised on failure too; with no source there is neither a
  // position nor a count, hence 0/0.
  EXPECT_NE(std::find(Log.begin(), Log.end(), "OnProgress 0/0"), Log.end());
}

TEST_F(RunTest, WithoutShowMessageTheFailureReachesTheCallerAfterCleanUp) {
  // Without this option a failure is not turned into a message: the exception leaves Execute with
  // its own text, without the "Error in data export.: " prefix.
  Export.SetOptions(Export.Options() - TDVOptions{soShowMessage});
  Export.SetColumnSource(csDataEngine);
  try {
    Export.Execute();
    FAIL() << "no exception";
  } catch (const EDVLInvalidPropertyException& e) {
    EXPECT_STREQ(e.what(), "Property DataEngine is not specified.");
  }
  EXPECT_EQ(Export.ExportResult(), erFailed);
  EXPECT_TRUE(Messages.empty());
  // The exception is passed on only after the clean-up, so OnAfterExecute is already in the log
  // when the caller gets it.
  EXPECT_EQ(Log.back(), "OnAfterExecute");
  ExpectRegionalSettingsRestored();
}

TEST_F(RunTest, WriterFailureRestoresSettingsControlsCursorAndColumns) {
  // One column of the user's own: the run must not fill further ones, nor clear this one when it
  // fails.
  TDVLColumn* custom = Export.Columns().Add();
  custom->SetFieldName("Name");
  Export.SetActionAfterExport(aeEMail);
  // Throws at the second record, when the settings are swapped, the controls disabled and the
  // window open, so all of them have to be undone.
  Export.OnRecord = [](int i) {
    if (i == 2) throw EFCreateError("Cannot create file \"/x/out.TXT\": Permission denied");
  };
  Export.Execute();
  EXPECT_EQ(Export.ExportResult(), erFailed);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0].Text, "Error in data export.: Cannot create file \"/x/out.TXT\": Permission denied");
  // The mail action was requested, but a failed run starts no action.
  EXPECT_FALSE(Desktop.Called("xdg-email"));
  ExpectRegionalSettingsRestored();
  EXPECT_FALSE(Table.ControlsDisabled());
  EXPECT_EQ(FUI.ScreenCursor(), crDefault);
  EXPECT_TRUE(FUI.ProgressWindows()[0]->Destroyed);
  EXPECT_EQ(Export.Columns().Count(), 1);  // the user's column stays
  EXPECT_EQ(Export.ComponentCount(), 0);
}

TEST_F(RunTest, ForeignExceptionPassesThroughButTheRunStillFails) {
  Export.SetActionAfterExport(aeOpenView);
  // std::runtime_error is not one of the library's exceptions. It is not turned into a message
  // even with soShowMessage on, yet the run counts as failed and cleans up as usual.
  Export.OnRecord = [](int) { throw std::runtime_error("boom"); };
  EXPECT_THROW(Export.Execute(), std::runtime_error);
  EXPECT_EQ(Export.ExportResult(), erFailed);
  EXPECT_TRUE(Messages.empty());
  EXPECT_FALSE(Desktop.Called("xdg-open"));
  ExpectRegionalSettingsRestored();
  EXPECT_FALSE(Table.ControlsDisabled());
}

TEST_F(RunTest, FailingHandlerDuringCleanUpStillLetsEverythingBeRestored) {
  // OnProgress is raised after Prepare, so this throws when the records are done and the run is
  // already closing. The remaining clean-up steps must not depend on the handler returning.
  Export.OnProgress = [](TObject*, int, int, bool&) { throw Exception("handler failed"); };
  // The handler's exception reaches the caller although soShowMessage is on.
  EXPECT_THROW(Export.Execute(), Exception);
  ExpectRegionalSettingsRestored();
  EXPECT_FALSE(Table.ControlsDisabled());
  EXPECT_EQ(FUI.ScreenCursor(), crDefault);
  EXPECT_TRUE(FUI.ProgressWindows()[0]->Destroyed);
  EXPECT_EQ(Export.ComponentCount(), 0);
  EXPECT_EQ(Log.back(), "OnAfterExecute");
}

TEST_F(RunTest, CancelledRunIsStillOpened) {
  Export.SetActionAfterExport(aeOpenView);
  Export.OnRecord = [this](int i) {
    // Sets the flag in the window's state, which the run reads to learn of a cancel.
    if (i == 2) FUI.ProgressWindows().back()->State->CancelPressed = true;  // the user's click
  };
  Export.Execute();
  EXPECT_EQ(Export.ExportResult(), erCanceled);
  // The record during which the flag was set is still counted; the third is not started.
  EXPECT_EQ(Export.Records, 2);
  // The window ends on the records written, not the source's count.
  EXPECT_EQ(FUI.ProgressWindows()[0]->Statuses.back(), "Data export was canceled by user. (2/3)");
  // Cancelling is not a failure, so the requested action still runs on what was written.
  EXPECT_TRUE(Desktop.Called("xdg-open"));
}

TEST_F(RunTest, WithoutProgressWindowMessagesTellTheResult) {
  struct Case {
    bool Cancel;
    TDVLResult Result;
    std::string Message;
  };
  for (const Case& c : {Case{false, erCompleted, "The %s file was successfully generated."},
                        Case{true, erCanceled, "Data export was canceled by user."}}) {
    Messages.clear();
    // The previous round stored the name with its extension, so both rounds start again from the
    // bare name.
    Export.SetFileName((Desktop.Dir / "out").string());
    // Turns the progress window off, so the closing text arrives as a message instead.
    Export.SetAnimatedStatus(false);
    Export.OnRecord = [&](int) {
      // With no window to click in, the cancel goes through the component's own flag.
      if (c.Cancel) Export.SetProgressCanceled(true);
    };
    Export.Execute();
    EXPECT_EQ(Export.ExportResult(), c.Result);
    EXPECT_TRUE(FUI.ProgressWindows().empty());
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Text, c.Cancel ? c.Message : "The " + OutFile() + " file was successfully generated.");
  }
}

TEST_F(RunTest, ColumnsOfTheUserAreKeptFilledColumnsCleared) {
  Export.Execute();
  EXPECT_EQ(Export.SeenColumns, 2);
  EXPECT_EQ(Export.Columns().Count(), 0);

  TDVLColumn* c = Export.Columns().Add();
  c->SetFieldName("Name");
  c->SetVisible(false);
  Export.Columns().Add()->SetFieldName("Id");
  Export.Execute();
  // Prepare sees both columns, the invisible one included; visibility only affects which ones are
  // exported.
  EXPECT_EQ(Export.SeenColumns, 2);
  ASSERT_EQ(Export.Columns().Count(), 2);
  EXPECT_EQ(Export.Columns()[0].FieldName(), "Name");
  EXPECT_EQ(Export.LastExportColumnIndex(), 1);  // the invisible column is not exported
  Export.SetOptions(Export.Options() + TDVOptions{soExportInvisibleFields});
  Export.Execute();
  // With invisible fields exported as well, both columns count, so the index rises from 1 to 2.
  EXPECT_EQ(Export.LastExportColumnIndex(), 2);
}

TEST_F(RunTest, UsersDataEngineIsBorrowedNeverFreed) {
  // Sets a flag in its destructor, which lets the test see whether the run freed an engine it does
  // not own. This one lives on the stack, so freeing it would be an error.
  struct TWatchedEngine : TDVLVirtualDataEngine {
    bool* Freed;
    explicit TWatchedEngine(bool* freed) : Freed(freed) {}
    ~TWatchedEngine() override { *Freed = true; }
  };
  bool freed = false;
  {
    TWatchedEngine engine(&freed);
    // A virtual engine has no dataset behind it: the record count and the columns come from these
    // two handlers.
    engine.OnCount = [](TObject*, int& n) { n = 2; };
    engine.OnFillColumns = [](TObject* sender) {
      // The sender of OnFillColumns is the column list to be filled, not the engine.
      static_cast<TDVLColumns*>(sender)->Add()->SetFieldName("X");
    };
    Export.SetColumnSource(csDataEngine);
    Export.SetDataEngine(&engine);
    Export.SetSelectedRecord(true);
    Export.Execute();
    EXPECT_FALSE(freed);
    EXPECT_EQ(Export.Records, 2);
    EXPECT_EQ(Export.SeenColumns, 1);
    // The component's setting was handed on to the borrowed engine.
    EXPECT_TRUE(engine.SelectedRecords());
    EXPECT_EQ(engine.Level(), 0);
    // A second run with the same engine shows that the first left it usable.
    Export.Execute();  // and again
    EXPECT_FALSE(freed);
  }
  EXPECT_TRUE(freed);
  EXPECT_EQ(Export.DataEngine(), nullptr);  // its destruction cleared the reference
}

TEST_F(RunTest, FileNameWithoutExtensionGetsTheFormatsOne) {
  // Only the last part of the path is searched for an extension: the dot in the folder "a.b" does
  // not count, so that name still gets ".TXT", while "report.csv" keeps its own.
  struct Case {
    std::string Name, Expected;
  } cases[] = {
      {"report", "report.TXT"},
      {"report.csv", "report.csv"},
      {"/tmp/a.b/report", "/tmp/a.b/report.TXT"},
  };
  for (const Case& c : cases) {
    Export.SetFileName(c.Name);
    Export.Execute();
    EXPECT_EQ(Export.SeenFileName, c.Expected);
    // The completed name is stored in the component, not just used for the run.
    EXPECT_EQ(Export.FileName(), c.Expected);
  }
}

TEST_F(RunTest, RegionalSettingsChangeInTheRunningThreadOnly) {
  char other = 0;
  Export.OnRecord = [&](int i) {
    // Reads the settings from a second thread while the run is at its first record. Joining at
    // once makes sure that the value is written before it is checked and that the run's settings
    // are still in force.
    if (i == 1) std::thread([&] { other = FormatSettings().DecimalSeparator; }).join();
  };
  Export.Execute();
  EXPECT_EQ(Export.SeenSettings.DecimalSeparator, '#');
  EXPECT_NE(other, '#');
}

TEST_F(RunTest, MissingDetailDatasetFailsTheRun) {
  // A detail level that asks for a dataset but gets none. The master source is fine, so the
  // failure comes after the master engine has been made.
  TDVLDataLevel* level = Export.DetailSources().Add();
  level->SetColumnSource(csDataSet);
  Export.Execute();
  EXPECT_EQ(Export.ExportResult(), erFailed);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0].Text, "Error in data export.: Property Dataset is not specified.");
  EXPECT_EQ(Export.ComponentCount(), 0);  // the master engine made before is freed
}

TEST_F(RunTest, BuildDefaultColumnsFillsAndFreesTheEngine) {
  // Outside a run the filled columns stay for the caller, whereas a run clears those it filled;
  // the engine made for the purpose is freed in both cases.
  Export.BuildDefaultColumns();
  ASSERT_EQ(Export.Columns().Count(), 2);
  EXPECT_EQ(Export.Columns()[1].FieldName(), "Name");
  EXPECT_EQ(Export.MasterEngine(), nullptr);
  EXPECT_EQ(Export.ComponentCount(), 0);
  Export.SetColumnSource(csDBGrid);
  // Called directly, a missing source is thrown to the caller even though soShowMessage is on.
  EXPECT_THROW(Export.BuildDefaultColumns(), EDVLInvalidPropertyException);
}

// ---------------------------------------------------------------- progress operations

TEST_F(RunTest, UpdateProgressFollowsTheUpdateRule) {
  // While the result is erInProgress, an update shows only if the value is a multiple of
  // UpdateStep (0 sets no such limit) and lies far enough from the current position. With Max 1000
  // a hundredth is 10, so from position 0 the value 11 is shown and 10 is not. With step 2 the
  // value 3 is skipped and 4 is shown. Any other result, as in the last case, lets the update
  // through regardless of the step.
  struct Case {
    TDVLResult Result;
    int UpdateStep, Max, Position, Value;
    bool Shown;
  } cases[] = {
      {erInProgress, 1, 1000, 0, 11, true},    // farther than a hundredth of the bar
      {erInProgress, 1, 1000, 0, 10, false},   // not farther
      {erInProgress, 1, 1000, 0, 999, true},   // the last record
      {erInProgress, 2, 10, 0, 3, false},      // not a multiple of UpdateStep
      {erInProgress, 2, 10, 0, 4, true},
      {erInProgress, 0, 10, 0, 3, true},       // no step
      {erCompleted, 2, 10, 0, 3, true},        // the closing update
  };
  for (const Case& c : cases) {
    Export.Statistic().Result = c.Result;
    Export.Statistic().UpdateStep = c.UpdateStep;
    // Makes a new window for each case, so a skipped update is recognised by the status "S" and
    // the starting position still being there.
    ASSERT_TRUE(Export.CreateProgressDlg("C", "S", "X", 0, c.Max, c.Position));
    // A skipped update returns true as well; false is kept for a missing window.
    EXPECT_TRUE(Export.UpdateProgressDlg("Rows", c.Value));
    const TProgressState& s = *FUI.ProgressWindows().back()->State;
    EXPECT_EQ(s.Status, c.Shown ? "Rows (" + std::to_string(c.Value) + "/" + std::to_string(c.Max) + ")" : "S")
        << c.Value << " step " << c.UpdateStep;
    EXPECT_EQ(s.Position, c.Shown ? c.Value : c.Position);
  }
  EXPECT_TRUE(Export.DestroyProgressDlg());
  // The second call finds nothing to destroy and says so by returning false.
  EXPECT_FALSE(Export.DestroyProgressDlg());
  // The result is still erCompleted from the last case, so the update is not skipped and gets as
  // far as the missing window.
  EXPECT_FALSE(Export.UpdateProgressDlg("Rows", 4));  // no window
  Export.Statistic().UpdateStep = 2;
  Export.Statistic().Result = erInProgress;
  EXPECT_TRUE(Export.UpdateProgressDlg("Rows", 3));  // skipped before the window is looked for
}

TEST_F(RunTest, ProgressWindowBarAndCancelFlag) {
  // A range from 0 to 0 gives the bar nothing to measure, so the window appears without it.
  ASSERT_TRUE(Export.CreateProgressDlg("C", "S", "X", 0, 0, 0));
  EXPECT_FALSE(FUI.ProgressWindows().back()->State->BarVisible);
  EXPECT_TRUE(FUI.ProgressWindows().back()->State->Visible);
  EXPECT_TRUE(FUI.ProgressWindows().back()->State->Animating);
  // While a window exists the flag is kept in its state, and ProgressCanceled reads it from there.
  Export.SetProgressCanceled(true);
  EXPECT_TRUE(FUI.ProgressWindows().back()->State->CancelPressed);
  EXPECT_TRUE(Export.ProgressCanceled());
  ASSERT_TRUE(Export.CreateProgressDlg("C", "S", "X", 0, 5, 0));  // replaces the first
  EXPECT_TRUE(FUI.ProgressWindows()[0]->Destroyed);
  // The new window starts with its own unpressed flag; the cancel set before went away with the
  // old one.
  EXPECT_FALSE(Export.ProgressCanceled());
  Export.DestroyProgressDlg();
  EXPECT_FALSE(Export.ProgressCanceled());  // without a window: the component's own flag
  Export.SetProgressCanceled(true);
  EXPECT_TRUE(Export.ProgressCanceled());
}

TEST_F(RunTest, ProgressWindowThatCannotBeCreatedIsReported) {
  struct TBrokenUI : THeadlessUIServices {
    using THeadlessUIServices::THeadlessUIServices;
    // The exception is caught by CreateProgressDlg, which returns false and shows its own text;
    // "no display" does not appear in the message.
    std::unique_ptr<TProgressWindow> CreateProgressWindow() override { throw Exception("no display"); }
  } broken([this](const TMessageRecord& m) { Messages.push_back(m); });
  // Puts the failing UI in place of the fixture's for this test; its messages go into the same
  // list.
  TUIServicesScope scope(broken);
  EXPECT_FALSE(Export.CreateProgressDlg("C", "S", "X", 0, 5, 0));
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0].Text, "Can't create a process dialog");
  EXPECT_EQ(Messages[0].Kind, mtError);
  EXPECT_FALSE(Export.ProgressCanceled());
  Export.Execute();  // the run goes on without a window
  EXPECT_EQ(Export.ExportResult(), erCompleted);
}

TEST(CreateDirIfNotExists, CreatesMissingParents) {
  // An array and not a pointer to a literal, because mkdtemp overwrites the X characters with the
  // name it chose.
  char pattern[] = "/tmp/dvl-dir-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string base = pattern;
  // The last part of the path is taken as the file name: only the folders before it are created,
  // here a and a/b.
  EXPECT_TRUE(TDravolinBaseComponent::CreateDirIfNotExists(base + "/a/b/out.txt"));
  EXPECT_TRUE(std::filesystem::is_directory(base + "/a/b"));
  EXPECT_TRUE(TDravolinBaseComponent::CreateDirIfNotExists(base + "/a/b/out.txt"));  // exists
  EXPECT_TRUE(TDravolinBaseComponent::CreateDirIfNotExists("out.txt"));                // no folder
  // The temporary stream is closed at the end of the statement, so the file is on disk before the
  // next call.
  std::ofstream(base + "/file") << "x";
  // A plain file stands where a folder would be needed, so the parents cannot be created; the
  // function reports this by returning false and does not throw.
  EXPECT_FALSE(TDravolinBaseComponent::CreateDirIfNotExists(base + "/file/sub/out.txt"));
  std::filesystem::remove_all(base);
}
