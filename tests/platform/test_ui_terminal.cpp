// The terminal progress line of the command.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <regex>
#include <string>

#include "platform/ui/TerminalProgress.h"

using namespace dvl;

namespace {

// A pipe standing in for stderr; Drain() returns what was written so far.
struct Pipe {
  int fds[2]{-1, -1};
  Pipe() {
    EXPECT_EQ(pipe(fds), 0);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
  }
  ~Pipe() {
    close(fds[0]);
    close(fds[1]);
  }
  std::string Drain() {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }
};

int Count(const std::string& s, char c) { return static_cast<int>(std::count(s.begin(), s.end(), c)); }

}  // namespace

TEST(TerminalProgress, DrawsOnlyOnATerminalOrWhenForced) {
  Pipe p;
  {
    TTerminalProgressWindow w({p.fds[1], false, std::chrono::milliseconds(0), 60});
    EXPECT_FALSE(w.Drawing());
    w.Show();
    w.SetStatus("Exporting...");
  }
  EXPECT_EQ(p.Drain(), "");
}

TEST(TerminalProgress, LineShowsStatusBarCountAndEndsWithANewLine) {
  Pipe p;
  {
    TTerminalProgressWindow w({p.fds[1], true, std::chrono::milliseconds(0), 80});
    w.SetStatus("Exporting...");
    w.SetMax(100);
    w.Show();
    w.SetPosition(50);
    EXPECT_EQ(w.Line().substr(0, 43), "Exporting... [##########..........] 50/100 ");
    EXPECT_NE(w.Line().find("/s "), std::string::npos);  // the rate
    // At the rate so far: as long again as it took to get here (0:00, or more on a busy machine).
    EXPECT_TRUE(std::regex_search(w.Line(), std::regex(" [0-9]+:[0-5][0-9] left$"))) << w.Line();
    w.SetBarVisible(false);
    EXPECT_EQ(w.Line().substr(0, 16), "Exporting... 50 ");
    EXPECT_EQ(w.Line().find("left"), std::string::npos);  // nothing to estimate without a total
  }
  std::string out = p.Drain();
  EXPECT_EQ(out.front(), '\r');
  EXPECT_NE(out.find("\x1b[K"), std::string::npos);
  EXPECT_EQ(out.back(), '\n');
  EXPECT_EQ(Count(out, '\n'), 1);
}

// The export component appends " (position/maximum)" to its status; the line shows the
// count once, with the bar.
TEST(TerminalProgress, TheCountIsShownOnce) {
  TTerminalProgressWindow w({2, true, std::chrono::milliseconds(0), 80});
  w.SetMax(100);
  w.Show();
  w.SetStatus("Exporting... (49/100)");  // the status comes before the position
  w.SetPosition(50);
  EXPECT_EQ(w.Line().substr(0, 43), "Exporting... [##########..........] 50/100 ");
  w.SetStatus("A (b) (50/7)");  // not the window's count: kept
  EXPECT_EQ(w.Line().substr(0, 16), "A (b) (50/7) [##");
  w.SetStatus("(50/100)");
  EXPECT_EQ(w.Line().substr(0, 10), "(50/100) [");
}

// While the run goes on the status is cut to the width; the final line (the closing message,
// which names the output file) is drawn whole and estimates no time left.
TEST(TerminalProgress, TheFinalLineIsNotCut) {
  const std::string closing = "The /a/rather/long/folder/name/of/the/output/file.csv file was successfully generated.";
  Pipe p;
  {
    TTerminalProgressWindow w({p.fds[1], true, std::chrono::milliseconds(0), 60});
    w.SetMax(10);
    w.Show();
    w.SetPosition(4);
    w.SetStatus(closing + " (4/10)");
    EXPECT_EQ(w.Line().size(), 59u);
    const std::string whole = closing + " [########............] 4/10 ";
    EXPECT_EQ(w.Line(true).substr(0, whole.size()), whole);
    EXPECT_EQ(w.Line(true).find("left"), std::string::npos);
    p.Drain();
  }
  const std::string last = p.Drain();
  EXPECT_NE(last.find("\r" + closing + " [########............] 4/10 "), std::string::npos) << last;
  EXPECT_EQ(last.find("left"), std::string::npos);
  EXPECT_EQ(last.back(), '\n');
}

TEST(TerminalProgress, LongStatusIsCutToTheWidthInCharacters) {
  TTerminalProgressWindow w({2, true, std::chrono::milliseconds(0), 30});
  w.SetMax(0);  // no bar: the line is the status and " 0"; 27 characters are left for the status
  w.SetStatus(std::string(26, 'x') + "\u00e9\u00e9 tail");
  EXPECT_EQ(w.Line(), std::string(26, 'x') + "\u00e9 0");
  w.SetStatus("short");
  EXPECT_EQ(w.Line(), "short 0");
}

TEST(TerminalProgress, PositionUpdatesAreThrottled) {
  Pipe p;
  {
    TTerminalProgressWindow w({p.fds[1], true, std::chrono::hours(1), 60});
    w.SetMax(1000);
    w.Show();  // drawn at once
    for (int i = 1; i <= 500; ++i) w.SetPosition(i);
    EXPECT_EQ(Count(p.Drain(), '\r'), 1);
    w.SetCancelCaption("&OK");  // the end of the run draws at once
    EXPECT_EQ(Count(p.Drain(), '\r'), 1);
  }
  std::string last = p.Drain();  // the final state, then the line ends
  EXPECT_NE(last.find("500/1000"), std::string::npos);
  EXPECT_EQ(last.back(), '\n');
}

TEST(TerminalProgress, CtrlCPressesTheButtonAndTheOldHandlerReturns) {
  struct sigaction before {};
  sigaction(SIGINT, nullptr, &before);
  {
    TTerminalProgressWindow w({2, false, std::chrono::milliseconds(0), 60});
    EXPECT_FALSE(w.CancelPressed());
    raise(SIGINT);
    EXPECT_TRUE(w.CancelPressed());
    w.WaitForButton();
    EXPECT_TRUE(w.CancelPressed());
  }
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  TTerminalProgressWindow next({2, false, std::chrono::milliseconds(0), 60});
  EXPECT_FALSE(next.CancelPressed());  // a new run starts uncancelled
}

TEST(TerminalProgress, TerminalServicesCreateTheTerminalWindow) {
  TTerminalUIServices ui({2, false, std::chrono::milliseconds(0), 60});
  auto w = ui.CreateProgressWindow();
  EXPECT_NE(dynamic_cast<TTerminalProgressWindow*>(w.get()), nullptr);
}
