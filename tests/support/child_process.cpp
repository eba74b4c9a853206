// Code that ends the process, run by the pseudo-terminal harness with only
// its standard output redirected, into a pipe: what it wrote, then its wait
// status decoded.
#include "support/child_process.hpp"

#include "support/pty_session.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

namespace lsq::testing {

ChildOutcome run_in_child(const std::function<void()>& body, bool close_output)
{
    SessionSetup setup;
    setup.controlling_terminal = false;
    setup.input = Stream::inherited;
    setup.output = close_output ? Stream::broken : Stream::pipe;
    setup.error_output = Stream::inherited;
    PtySession child(setup, [&body] {
        body();
        return returned_code;
    });
    ChildOutcome outcome;
    const std::optional<int> status = child.wait_for_exit();
    if (!status) {
        ADD_FAILURE() << "the child did not end";
        return outcome;
    }
    outcome.standard_output = child.output();
    outcome.exited = WIFEXITED(*status);
    outcome.exit_code = outcome.exited ? WEXITSTATUS(*status) : -1;
    outcome.signal = WIFSIGNALED(*status) ? WTERMSIG(*status) : 0;
    return outcome;
}

} // namespace lsq::testing
