/*
 * Installs a SIGINT handler for the life of a guard and puts the previous one back at its end.
 */
#include "apps/dravolin/Interrupt.h"

namespace dvl::cmd {

namespace {
volatile std::sig_atomic_t gInterrupted = 0;
void OnInterrupt(int) { gInterrupted = 1; }
}  // namespace

TInterruptGuard::TInterruptGuard() {
  // Cleared before the handler is installed, so that an earlier run's Ctrl-C does not cancel this
  // one.
  gInterrupted = 0;
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, &FPrevious);
}

TInterruptGuard::~TInterruptGuard() { sigaction(SIGINT, &FPrevious, nullptr); }

bool TInterruptGuard::Interrupted() const { return gInterrupted != 0; }

}  // namespace dvl::cmd
