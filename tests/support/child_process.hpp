// Runs code that ends the process in a forked child and reports what it
// wrote to standard output and how it ended.
#pragma once

#include <functional>
#include <string>

namespace lsq::testing {

struct ChildOutcome {
    std::string standard_output;
    bool exited = false; // ended by _exit/exit rather than a signal
    int exit_code = -1;
    int signal = 0;
};

// The child's standard output goes into a pipe; when close_output is set the
// pipe's reading end is closed before the child starts, so that its writes
// fail. Its standard input and error output are the test's. A body that
// returns ends the child with code returned_code.
inline constexpr int returned_code = 99;
ChildOutcome run_in_child(const std::function<void()>& body, bool close_output = false);

} // namespace lsq::testing
