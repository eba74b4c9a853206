// The signals that end a run or interrupt it (Ctrl-C, Ctrl-\, hang-up,
// termination, and every other whose default action ends the process but
// for the crashes), and the stop of a background job that changes the
// terminal: one set, held back wherever a handler running at the wrong moment
// would race a change of the terminal's settings or the way out, and never
// across a write that may wait for the terminal.
#pragma once

#include <csignal>
#include <vector>

namespace lsq::platform {

sigset_t interrupting_signals();

// The signals sent from outside whose default action ends the process, but
// for Ctrl-C: hang-up, quit, termination, the user's, the timers', the
// limits', the real-time ones.
std::vector<int> ending_signals();
// The signals of a crash, raised by the faulting instruction itself.
std::vector<int> crash_signals();

// Holds the interrupting signals back for its lifetime, in this thread only;
// what arrives meanwhile is delivered when it ends. Threads started inside
// inherit the mask, which keeps the signals for the main thread.
class SignalsHeld {
public:
    SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
    ~SignalsHeld();

private:
    sigset_t previous_ {};
};

} // namespace lsq::platform
