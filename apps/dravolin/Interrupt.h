// Ctrl-C during an export: while a guard exists, SIGINT only raises a flag that the run
// polls after each record, so the run ends as cancelled instead of the process dying with
// the output in an unknown state. (While the terminal progress bar is shown it catches
// Ctrl-C itself and presses its cancel button; the effect is the same.)
#pragma once

#include <csignal>

namespace dvl::cmd {

class TInterruptGuard {
 public:
  TInterruptGuard();
  ~TInterruptGuard();
  TInterruptGuard(const TInterruptGuard&) = delete;
  TInterruptGuard& operator=(const TInterruptGuard&) = delete;

  // Ctrl-C was pressed since the guard was made.
  bool Interrupted() const;

 private:
  struct sigaction FPrevious {};
};

}  // namespace dvl::cmd
