// The progress window of the command: one line on stderr with the status text,
// a bar, count/maximum, the rate and an estimate of the time left, redrawn in place.
// Ctrl-C presses the window's button, so a running export ends as cancelled.
//
// The line shows the count once: the " (position/maximum)" that the export component
// appends to its status for windows without a count of their own is left out of the
// status. While the export runs the status is cut to the terminal's width so that the
// line can be redrawn in place; the final line (the closing message, which names the
// output file) is drawn whole.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/ui/UIServices.h"

namespace dvl {

struct TTerminalProgressOptions {
  int Fd = 2;              // where the line is drawn
  bool Force = false;      // draw even when Fd is not a terminal
  std::chrono::milliseconds MinInterval{100};  // throttle between two redraws
  int Width = 0;           // line width; 0 = the terminal's width (80 when unknown)
};

class TTerminalProgressWindow : public TProgressWindow {
 public:
  explicit TTerminalProgressWindow(TTerminalProgressOptions options = {});
  ~TTerminalProgressWindow() override;

  // True once the button was pressed or Ctrl-C was typed while the window existed.
  bool CancelPressed() const override;
  // A terminal has nothing to acknowledge: draws the final line and returns.
  void WaitForButton() override;

  // Whether lines are drawn at all (Fd is a terminal, or Force).
  bool Drawing() const { return FDrawing; }
  // The line as it would be drawn now, without control characters; Final: the last line
  // of the run, whose status is never cut and which estimates no time left.
  std::string Line(bool Final = false) const;

 protected:
  void Changed(TProgressChange change) override;

 private:
  void Draw(bool force, bool final = false);
  void Finish();

  TTerminalProgressOptions FOptions;
  bool FDrawing;
  bool FLineOpen = false;  // a line was drawn and not yet ended
  std::chrono::steady_clock::time_point FShownAt;
  std::chrono::steady_clock::time_point FLastDraw;
  bool FDrawnOnce = false;
  bool FShownOnce = false;
  struct TSignalGuard;
  std::unique_ptr<TSignalGuard> FSignal;
};

// Headless services whose progress window is the terminal line.
class TTerminalUIServices : public THeadlessUIServices {
 public:
  explicit TTerminalUIServices(TTerminalProgressOptions options = {}) : FOptions(options) {}
  std::unique_ptr<TProgressWindow> CreateProgressWindow() override;

 private:
  TTerminalProgressOptions FOptions;
};

}  // namespace dvl
