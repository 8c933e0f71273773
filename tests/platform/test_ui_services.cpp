// The UI services: the headless implementation and the desktop hand-overs,
// which run stand-in xdg-open / xdg-email programs that record their arguments.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/Spawn.h"
#include "platform/ui/UIServices.h"

namespace fs = std::filesystem;
using namespace dvl;

namespace {

// A folder on PATH holding stand-ins for the desktop programs. Each stand-in
// writes its arguments, NUL-terminated, to <dir>/<program>.args and exits with
// the status in <dir>/status (0 when absent).
class DesktopStandIns : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/dvl-ui-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    FDir = pattern;
    for (const char* program : {"xdg-open", "xdg-email"}) {
      fs::path script = FDir / program;
      // The stream is a temporary and closes at the end of this statement, so the script is
      // complete on disk before it is made executable and run.
      std::ofstream(script) << "#!/bin/sh\n"
                               "printf '%s\\0' \"$@\" > \"" << (FDir / program).string() << ".args\"\n"
                               "[ -f \"" << (FDir / "status").string() << "\" ] && exit $(cat \""
                            << (FDir / "status").string() << "\")\n"
                               "exit 0\n";
      fs::permissions(script, fs::perms::owner_all);
    }
    // Copied into a string at once, because the setenv below may invalidate the pointer that
    // getenv returned.
    FOldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (FDir.string() + ":" + FOldPath).c_str(), 1);
  }
  // Also undoes a PATH that a test has changed itself.
  void TearDown() override {
    setenv("PATH", FOldPath.c_str(), 1);
    fs::remove_all(FDir);
  }

  std::vector<std::string> RecordedArgs(const char* program) const {
    std::ifstream in(FDir / (std::string(program) + ".args"), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string all = ss.str();
    std::vector<std::string> args;
    std::size_t start = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i] == '\0') {
        args.push_back(all.substr(start, i - start));
        start = i + 1;
      }
    }
    return args;
  }
  void SetExitStatus(int status) const { std::ofstream(FDir / "status") << status; }

  fs::path FDir;
  std::string FOldPath;
  THeadlessUIServices FUI{[](const TMessageRecord&) {}};
};

}  // namespace

TEST_F(DesktopStandIns, OpenDocumentPassesAnyFileNameAsOneArgument) {
  struct Case {
    std::string Path, Expected;
  } cases[] = {
      {"/data/my report.txt", "/data/my report.txt"},
      {"/data/it's \"quoted\".txt", "/data/it's \"quoted\".txt"},
      {"/data/a;touch pwned;.txt", "/data/a;touch pwned;.txt"},
      {"/data/$(touch pwned) `x`.txt", "/data/$(touch pwned) `x`.txt"},
      {"-rf.txt", "./-rf.txt"},  // never read as an option
  };
  TUIServicesScope scope(FUI);
  for (const Case& c : cases) {
    EXPECT_EQ(UIServices().OpenDocument(c.Path), 0) << c.Path;
    // Comparing with a one-element vector checks the number of arguments too: a name split at its
    // space would give two.
    EXPECT_EQ(RecordedArgs("xdg-open"), std::vector<std::string>{c.Expected}) << c.Path;
  }
  // Had a shell interpreted the names, "touch pwned" would have left this file in the working
  // directory.
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(DesktopStandIns, SendMailPassesTheFilesAndOneMailtoUri) {
  TMailMessage m;
  m.Subject = "Report";
  m.Body = "Line one";
  // The mcTo addresses are joined with commas in the path of the URI, even with an mcCC entry
  // between them, and the copy address moves to the query. Blanks in the body become %20.
  m.Recipients = {{mcTo, "a@x.org"}, {mcCC, "c@x.org"}, {mcTo, "-e@x.org"}};
  // The second name stays as it is, without the "./" that OpenDocument puts before a leading dash,
  // because it follows --attach as that option's value.
  m.Attachments = {"/tmp/my file;1.txt", "-second.txt"};
  EXPECT_EQ(FUI.SendMail(m), 0);
  EXPECT_EQ(RecordedArgs("xdg-email"),
            (std::vector<std::string>{"--utf8", "--attach", "/tmp/my file;1.txt", "--attach", "-second.txt",
                                      "mailto:a@x.org,-e@x.org?cc=c@x.org&subject=Report&body=Line%20one"}));
}

TEST_F(DesktopStandIns, HandOverReturnsTheExitStatusOrMinusOne) {
  SetExitStatus(3);
  EXPECT_EQ(FUI.SendMail({}), 3);
  EXPECT_EQ(FUI.OpenDocument("/x"), 3);
  setenv("PATH", "/nonexistent", 1);
  EXPECT_EQ(FUI.SendMail({}), -1);
  EXPECT_EQ(FUI.OpenDocument("/x"), -1);
}

TEST(Spawn, RunProgramReportsExitStatusSignalAndStartFailure) {
  EXPECT_EQ(RunProgram({"sh", "-c", "exit 7"}), 7);
  // $$ is the shell's own process id, so the shell ends itself by signal 15 and the result is 143.
  // Adding 128 follows the shell convention for deaths by signal.
  EXPECT_EQ(RunProgram({"sh", "-c", "kill -TERM $$"}), 128 + 15);
  EXPECT_EQ(RunProgram({"no-such-program-dvl"}), -1);
  EXPECT_EQ(RunProgram({}), -1);
}

TEST(HeadlessUI, MessageBoxesGiveDefaultOrPresetButtonsAndReachTheSink) {
  std::vector<TMessageRecord> seen;
  THeadlessUIServices ui([&](const TMessageRecord& m) { seen.push_back(m); });
  EXPECT_EQ(ui.MessageDlg("a", mtInformation, {mbOK}), mrOk);
  EXPECT_EQ(ui.MessageDlg("b", mtConfirmation, {mbYes, mbNo}), mrYes);
  EXPECT_EQ(ui.MessageDlg("c", mtWarning, {mbRetry, mbCancel}), mrCancel);  // first in button order
  // A preset answer is used up by one box: "d" takes mrNo, and "e" falls back to the default
  // mrYes.
  ui.MessageAnswers = {mrNo};
  EXPECT_EQ(ui.MessageDlg("d", mtConfirmation, {mbYes, mbNo}), mrNo);
  EXPECT_EQ(ui.MessageDlg("e", mtConfirmation, {mbYes, mbNo}), mrYes);
  // Stops the test on a wrong count, since the next lines read element 3.
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[3].Text, "d");
  EXPECT_EQ(seen[3].Kind, mtConfirmation);
  EXPECT_EQ(seen[3].Result, mrNo);
}

TEST(HeadlessUI, InstallingRestoresThePreviousServices) {
  TUIServices* before = &UIServices();
  {
    THeadlessUIServices ui;
    // Declared after ui and therefore destroyed before it, so the previous services are back
    // before ui goes away.
    TUIServicesScope scope(ui);
    EXPECT_EQ(&UIServices(), &ui);
    {
      // Takes no argument and acts on the installed services, which is why the cursor change shows
      // up in ui. It lasts as long as this object.
      TWaitCursor wait;
      EXPECT_EQ(ui.ScreenCursor(), crHourGlass);
    }
    EXPECT_EQ(ui.ScreenCursor(), crDefault);
  }
  EXPECT_EQ(&UIServices(), before);
  {
    auto ui = std::make_unique<THeadlessUIServices>();
    // No scope undoes this call, so the destructor of the services has to take them out; otherwise
    // a dangling pointer would stay installed.
    SetUIServices(ui.get());
  }  // freed while installed: the default comes back
  EXPECT_EQ(&UIServices(), before);
}

TEST(HeadlessUI, ClipboardDialogsAndFormsUsePresets) {
  THeadlessUIServices ui;
  ui.SetClipboardText("héllo");
  ui.SetClipboardData("Biff8", {1, 2, 3});
  EXPECT_EQ(ui.ClipboardText(), "héllo");
  EXPECT_EQ(ui.ClipboardData("Biff8"), (TBytes{1, 2, 3}));
  EXPECT_FALSE(ui.ClipboardData("text/html"));
  // Clears every format, not only the text.
  ui.ClearClipboard();
  EXPECT_EQ(ui.ClipboardText(), "");
  EXPECT_FALSE(ui.ClipboardData("Biff8"));

  TFileDialogParams p;
  p.FileName = "proposed.txt";
  // Answers are used in order, one per dialog, and nullopt stands for cancelling. A cancelled
  // dialog leaves the file name alone, so the first choice survives both later calls.
  ui.FileDialogAnswers = {"/out/chosen.txt", std::nullopt};
  EXPECT_TRUE(ui.ExecuteFileDialog(fdSave, p));
  EXPECT_EQ(p.FileName, "/out/chosen.txt");
  EXPECT_FALSE(ui.ExecuteFileDialog(fdSave, p));
  EXPECT_FALSE(ui.ExecuteFileDialog(fdOpen, p));  // no answer left: cancelled
  EXPECT_EQ(p.FileName, "/out/chosen.txt");

  TFormValues v{{"Name", "old"}, {"Keep", "k"}};
  // Presets for a form queue up. The mrOk one merges its values, so "Name" changes and "Keep"
  // stays, while the values of the mrCancel one are not applied. With the queue empty, a third
  // showing is cancelled.
  ui.PresetForm("SpecList", mrOk, {{"Name", "new"}});
  ui.PresetForm("SpecList", mrCancel, {{"Name", "ignored"}});
  EXPECT_EQ(ui.ShowForm("SpecList", v), mrOk);
  EXPECT_EQ(ui.ShowForm("SpecList", v), mrCancel);
  EXPECT_EQ(ui.ShowForm("SpecList", v), mrCancel);
  EXPECT_EQ(v, (TFormValues{{"Name", "new"}, {"Keep", "k"}}));
}

TEST(HeadlessUI, ProgressWindowStateOutlivesTheWindowAndCancelIsSettable) {
  THeadlessUIServices ui;
  std::vector<std::string> trace;
  ui.Trace = [&](const std::string& s) { trace.push_back(s); };
  auto w = ui.CreateProgressWindow();
  w->SetCaption("Gen");
  w->SetStatus("Exporting...");
  w->SetMax(10);
  w->SetPosition(4);
  w->Show();
  ASSERT_EQ(ui.ProgressWindows().size(), 1u);
  // Holding the record separately lets the test read it after the window is destroyed. Its State
  // is shared with the window, so a change made through either is seen by both.
  auto record = ui.ProgressWindows()[0];
  EXPECT_FALSE(w->CancelPressed());
  record->State->CancelPressed = true;  // what a test's "user" does mid-run
  EXPECT_TRUE(w->CancelPressed());
  w->SetCancelPressed(false);
  w->SetCancelCaption("&OK");
  // Returns at once, as if the button had been pressed: the flag cleared two lines earlier is set
  // again.
  w->WaitForButton();
  EXPECT_TRUE(w->CancelPressed());
  w.reset();
  EXPECT_TRUE(record->Destroyed);
  EXPECT_EQ(record->Waits, 1);
  EXPECT_EQ(record->ButtonCaptionAtWait, "&OK");
  EXPECT_EQ(record->Statuses, std::vector<std::string>{"Exporting..."});
  EXPECT_EQ(record->State->Position, 4);
  EXPECT_EQ(trace.front(), "progress create");
  EXPECT_EQ(trace.back(), "progress destroy");
}
