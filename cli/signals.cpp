#include "signals.h"

#include <csignal>

namespace vemor::cli {
namespace {

// The signal that asked the program to end, 0 while none has.
volatile std::sig_atomic_t gSignal = 0;

extern "C" void OnSignal(int signal) { gSignal = signal; }

}  // namespace

void CatchSignals() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a read waiting on a pipe is interrupted
    ::sigaction(signal, &action, nullptr);
  }
}

bool Interrupted() { return gSignal != 0; }

InterruptFlag InterruptSignal() { return &gSignal; }

void EndBySignal() {
  const int signal = gSignal;
  (void)::signal(signal, SIG_DFL);
  (void)::raise(signal);
}

}  // namespace vemor::cli
