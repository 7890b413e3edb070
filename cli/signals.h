// How the command line ends on SIGINT, SIGTERM and SIGHUP: the signal is caught into a flag
// that the streams (core/files/streams.h) and the passes look at, so that a blocking read or
// write returns and the file in hand ends cleanly (its target dropped, the bar erased);
// then the program ends by the signal as it would have.
//
// Threads: CatchSignals and EndBySignal on the main thread only, before the workers start
// and after they are joined; Interrupted and InterruptSignal from any thread (the flag is a
// sig_atomic_t that only the handler writes).
#pragma once

#include "core/files/streams.h"

namespace vemor::cli {

// Catches the three signals, except one ignored from the start (nohup, a background job).
void CatchSignals();

// Whether a signal has asked the program to end.
bool Interrupted();

// The flag the streams look at.
InterruptFlag InterruptSignal();

// Ends the program by the signal caught, as it would have ended without the handler.
void EndBySignal();

}  // namespace vemor::cli
