// A forked child for code that ends the process: its standard output read
// through a pipe until it closes, then its wait status decoded.
#include "support/child_process.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace lsq::testing {

ChildOutcome run_in_child(const std::function<void()>& body, bool close_output)
{
    ChildOutcome outcome;
    std::array<int, 2> ends {};
    if (::pipe(ends.data()) != 0) {
        ADD_FAILURE() << "cannot create a pipe, errno " << errno;
        return outcome;
    }
    // What the test runner has buffered must not come out of the child too.
    std::fflush(stdout);
    std::fflush(stderr);
    if (close_output) {
        ::close(ends[0]);
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << "cannot fork, errno " << errno;
        return outcome;
    }
    if (child == 0) {
        ::dup2(ends[1], STDOUT_FILENO);
        ::close(ends[1]);
        if (!close_output) {
            ::close(ends[0]);
        }
        body();
        ::_exit(returned_code);
    }
    ::close(ends[1]);
    if (!close_output) {
        std::array<char, 256> buffer {};
        for (;;) {
            const ssize_t count = ::read(ends[0], buffer.data(), buffer.size());
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                break;
            }
            outcome.standard_output.append(buffer.data(), static_cast<std::size_t>(count));
        }
        ::close(ends[0]);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            ADD_FAILURE() << "cannot wait for the child, errno " << errno;
            return outcome;
        }
    }
    outcome.exited = WIFEXITED(status);
    outcome.exit_code = outcome.exited ? WEXITSTATUS(status) : -1;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return outcome;
}

} // namespace lsq::testing
