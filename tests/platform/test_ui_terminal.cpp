// The terminal progress line of the command.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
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
    TTerminalProgressWindow w({p.fds[1], true, std::chrono::milliseconds(0), 60});
    w.SetStatus("Exporting...");
    w.SetMax(100);
    w.Show();
    w.SetPosition(50);
    EXPECT_EQ(w.Line().substr(0, 43), "Exporting... [##########..........] 50/100 ");
    EXPECT_NE(w.Line().find("/s"), std::string::npos);  // the rate
    w.SetBarVisible(false);
    EXPECT_EQ(w.Line().substr(0, 15), "Exporting... 50");
  }
  std::string out = p.Drain();
  EXPECT_EQ(out.front(), '\r');
  EXPECT_NE(out.find("\x1b[K"), std::string::npos);
  EXPECT_EQ(out.back(), '\n');
  EXPECT_EQ(Count(out, '\n'), 1);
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
