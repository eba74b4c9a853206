// The window's wait for something it cannot hurry (its start on another
// thread, a child trying the Wayland start), with the run's signals free
// meanwhile. Descriptors, signal masks and ppoll are the POSIX home's way to
// wait; another home waits for its window start in its own way.
#pragma once

#include <chrono>

namespace lsq::platform {

class Terminal;

// True once the descriptor is readable or closed, false when the deadline
// passes first. The interrupting signals reach this thread inside the wait
// only, as they reach a wait of the terminal: Ctrl-C ends the run with "^C",
// the ending signals end it with the terminal put back.
bool wait_readable(Terminal& console, int descriptor, std::chrono::steady_clock::time_point deadline);

} // namespace lsq::platform
