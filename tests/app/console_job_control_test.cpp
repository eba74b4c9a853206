// The program as a job of a shell with job control: started in the
// background, it stops when it would take the terminal, and the shell's
// kill %1 (SIGTERM, then SIGCONT) still ends it. Where it is not stopped
// (SIGTTOU ignored) it waits for the foreground without touching the
// terminal.
#include "support/exit_status.hpp"
#include "support/program_run.hpp"
#include "support/terminal_job.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace lsq::testing {
namespace {

using namespace std::chrono_literals;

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

// With SIGTTOU ignored the system would let a background job change the
// terminal's settings under the shell's feet, and the report would come
// through the shell's prompt.
class BackgroundJobNotStopped : public ::testing::TestWithParam<int> { };

TEST_P(BackgroundJobNotStopped, TouchesNothingAndEndsOnASignal)
{
    const ProgramBody program(environment_without_display({ "LC_ALL=C" }));
    TerminalJob job(
        [program] {
            ::signal(SIGTTOU, SIG_IGN);
            program();
        },
        false);
    // Long enough for the program to have started and taken the terminal.
    const std::optional<int> change = job.next_state(500ms);
    EXPECT_FALSE(change) << describe_state(change);
    EXPECT_EQ(describe_mode_difference(job.initial_mode(), job.terminal_mode()), "");
    EXPECT_EQ(visible(job.screen()), "");

    job.signal(GetParam());
    const std::optional<int> end = job.wait_for_end();
    EXPECT_TRUE(killed_by(end, GetParam())) << describe_state(end);
    EXPECT_EQ(describe_mode_difference(job.initial_mode(), job.terminal_mode()), "");
    EXPECT_EQ(visible(job.screen()), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, BackgroundJobNotStopped, ::testing::Values(SIGTERM, SIGHUP),
    [](const ::testing::TestParamInfo<int>& parameter) {
        return std::string(parameter.param == SIGTERM ? "Terminate" : "Hangup");
    });

// Brought to the foreground later, as fg does (the terminal handed over,
// then a continue) or as a shell that sends no continue: the run goes on
// from there as any other.
class BackgroundJobBroughtForward : public ::testing::TestWithParam<bool> { };

TEST_P(BackgroundJobBroughtForward, TakesTheTerminalOnceInTheForeground)
{
    const ProgramBody program(environment_without_display({ "LC_ALL=C" }));
    const bool with_continue = GetParam();
    TerminalJob job(
        [program, with_continue] {
            ::signal(SIGTTOU, SIG_IGN);
            const pid_t group = ::getpgrp();
            // The stand-in for fg: a process of the job, which with SIGTTOU
            // ignored may hand the terminal over from the background.
            if (::fork() == 0) {
                // Not stopped with the job should the job read too early.
                ::signal(SIGTTIN, SIG_IGN);
                ::poll(nullptr, 0, 700);
                ::tcsetpgrp(STDIN_FILENO, group);
                if (with_continue) {
                    ::kill(-group, SIGCONT);
                }
                ::_exit(0);
            }
            program();
        },
        false);
    const std::optional<std::string> report = job.read_through(residual_line());
    ASSERT_TRUE(report) << visible(job.screen());
    EXPECT_TRUE(is_program_mode(job.terminal_mode()));
    job.type("\r");
    const std::optional<int> end = job.wait_for_end();
    EXPECT_TRUE(exited_with(end, 1)) << describe_state(end);
    EXPECT_EQ(describe_mode_difference(job.initial_mode(), job.terminal_mode()), "");
}

INSTANTIATE_TEST_SUITE_P(Shells, BackgroundJobBroughtForward, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& parameter) {
        return std::string(parameter.param ? "WithContinue" : "WithoutContinue");
    });

} // namespace
} // namespace lsq::testing
