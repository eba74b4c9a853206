// The signals that end a run or interrupt it (Ctrl-C, Ctrl-\, hang-up,
// termination): one set, held back wherever a handler running at the wrong
// moment would cut a control sequence in half or race a change of the
// terminal's settings.
#pragma once

#include <csignal>

namespace lsq::platform {

sigset_t interrupting_signals();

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
    sigset_t previous_{};
};

} // namespace lsq::platform
