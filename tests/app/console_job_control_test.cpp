// The program as a job of a shell with job control: started in the
// background, it stops when it would take the terminal, and the shell's
// kill %1 (SIGTERM, then SIGCONT) still ends it.
#include "support/exit_status.hpp"
#include "support/program_run.hpp"
#include "support/terminal_job.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

namespace lsq::testing {
namespace {

TEST(BackgroundJob, StopsForTheTerminalAndEndsOnKill)
{
    TerminalJob job(ProgramBody(environment_without_display({ "LC_ALL=C" })), false);
    const std::optional<int> stop = job.next_state();
    ASSERT_TRUE(stop && WIFSTOPPED(*stop) && WSTOPSIG(*stop) == SIGTTOU) << describe_state(stop);

    job.signal(SIGTERM);
    job.signal(SIGCONT);
    const std::optional<int> end = job.wait_for_end();
    EXPECT_TRUE(killed_by(end, SIGTERM)) << describe_state(end);
    // The shell's terminal as it was, and nothing of the report on it.
    EXPECT_EQ(describe_mode_difference(job.initial_mode(), job.terminal_mode()), "");
    EXPECT_EQ(job.screen(), "");
}

} // namespace
} // namespace lsq::testing
