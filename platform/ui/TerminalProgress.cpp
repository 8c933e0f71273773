#include "platform/ui/TerminalProgress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace dvl {

namespace {

volatile std::sig_atomic_t gInterrupted = 0;

extern "C" void OnInterrupt(int) { gInterrupted = 1; }

int TerminalWidth(int fd) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

// The first `count` code points of a UTF-8 text.
std::string Utf8Prefix(const std::string& s, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; i < s.size() && n < count; ++n) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return s.substr(0, i);
}

std::size_t Utf8Count(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The status without the " (position/maximum)" that the component appends to it.
std::string WithoutCount(const std::string& status, int max) {
  const std::string suffix = "/" + std::to_string(max) + ")";
  if (status.size() < suffix.size() || status.compare(status.size() - suffix.size(), suffix.size(), suffix) != 0)
    return status;
  std::size_t open = status.size() - suffix.size();
  std::size_t digits = open;
  while (digits > 0 && status[digits - 1] >= '0' && status[digits - 1] <= '9') --digits;
  if (digits > 0 && status[digits - 1] == '-') --digits;
  if (digits == open || digits < 2 || status.compare(digits - 2, 2, " (") != 0) return status;
  return status.substr(0, digits - 2);
}

// "m:ss", or "h:mm:ss" from an hour on.
std::string Duration(double seconds) {
  const long long total = static_cast<long long>(seconds + 0.5);
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
  return text;
}

void WriteAll(int fd, const std::string& s) {
  const char* p = s.data();
  std::size_t left = s.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n <= 0) return;  // a progress line is not worth failing a run for
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace

// Ctrl-C presses the button while the window exists; the previous handler
// comes back afterwards.
struct TTerminalProgressWindow::TSignalGuard {
  struct sigaction Previous {};
  TSignalGuard() {
    gInterrupted = 0;
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &Previous);
  }
  ~TSignalGuard() { sigaction(SIGINT, &Previous, nullptr); }
};

TTerminalProgressWindow::TTerminalProgressWindow(TTerminalProgressOptions options)
    : FOptions(options),
      FDrawing(options.Force || ::isatty(options.Fd) == 1),
      FShownAt(std::chrono::steady_clock::now()),
      FSignal(std::make_unique<TSignalGuard>()) {}

TTerminalProgressWindow::~TTerminalProgressWindow() {
  // The last update may have been throttled away: show the final state. Drawing builds
  // the line in memory; when that fails the line just ends.
  try {
    if (FLineOpen) Draw(true, true);
  } catch (...) {
  }
  Finish();  // a short text that needs no allocation
}

bool TTerminalProgressWindow::CancelPressed() const {
  return TProgressWindow::CancelPressed() || gInterrupted != 0;
}

void TTerminalProgressWindow::WaitForButton() {
  Draw(true, true);
  Finish();
  SetCancelPressed(true);
}

std::string TTerminalProgressWindow::Line(bool Final) const {
  const TProgressState& s = State();
  const bool bar = s.BarVisible && s.Max > s.Min;
  std::string tail;
  if (bar) {
    constexpr int kBar = 20;
    double done = static_cast<double>(s.Position - s.Min) / (s.Max - s.Min);
    if (done < 0) done = 0;
    if (done > 1) done = 1;
    int filled = static_cast<int>(done * kBar);
    tail += " [" + std::string(filled, '#') + std::string(kBar - filled, '.') + "] ";
    tail += std::to_string(s.Position) + "/" + std::to_string(s.Max);
  } else {
    tail += " " + std::to_string(s.Position);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - FShownAt).count();
  if (seconds > 0 && s.Position > s.Min) {
    const double rate = (s.Position - s.Min) / seconds;
    char text[32];
    std::snprintf(text, sizeof text, " %.0f/s", rate);
    tail += text;
    // At the rate so far; nothing is left to estimate at the end.
    if (bar && !Final && s.Position < s.Max) tail += " " + Duration((s.Max - s.Position) / rate) + " left";
  }
  const std::string status = WithoutCount(s.Status, s.Max);
  if (Final) return status + tail;
  int width = FOptions.Width > 0 ? FOptions.Width : TerminalWidth(FOptions.Fd);
  std::size_t room = width > static_cast<int>(tail.size()) + 1 ? width - tail.size() - 1 : 0;
  return (Utf8Count(status) > room ? Utf8Prefix(status, room) : status) + tail;
}

void TTerminalProgressWindow::Changed(TProgressChange change) {
  // The rate counts from the first showing; showing the window again does not restart it.
  if (change == pcVisible && State().Visible && !FShownOnce) {
    FShownOnce = true;
    FShownAt = std::chrono::steady_clock::now();
  }
  if (!State().Visible) return;
  // Showing the window and the final button caption draw at once; the updates
  // of a running export are throttled.
  Draw(change == pcVisible || change == pcCancelCaption);
}

void TTerminalProgressWindow::Draw(bool force, bool final) {
  if (!FDrawing || !State().Visible) return;
  auto now = std::chrono::steady_clock::now();
  if (!force && FDrawnOnce && now - FLastDraw < FOptions.MinInterval) return;
  FLastDraw = now;
  FDrawnOnce = true;
  // Carriage return, the line, erase to the end of the line.
  WriteAll(FOptions.Fd, "\r" + Line(final) + "\x1b[K");
  FLineOpen = true;
}

void TTerminalProgressWindow::Finish() {
  if (FLineOpen) WriteAll(FOptions.Fd, "\n");
  FLineOpen = false;
}

std::unique_ptr<TProgressWindow> TTerminalUIServices::CreateProgressWindow() {
  return std::make_unique<TTerminalProgressWindow>(FOptions);
}

}  // namespace dvl
