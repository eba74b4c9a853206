// The error report and the exit status of a fault, seen from outside the
// process: its standard output bytes and how it ended.
#include "runtime/fault.hpp"
#include "runtime/real.hpp"
#include "support/child_process.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace lsq {
namespace {

using testing::run_in_child;

void write_marker(const char* text)
{
    const std::string_view marker(text);
    ASSERT_EQ(::write(STDOUT_FILENO, marker.data(), marker.size()), static_cast<ssize_t>(marker.size()));
}

TEST(FatalError, ReportsCodeStepAndOperationInUppercaseHex)
{
    const auto outcome = run_in_child([] {
        location::enter_step(0xAB);
        Real sum(0);
        for (int term = 0; term < 27; ++term) {
            sum = sum + Real(1);
        }
        (void)(sum / Real(0)); // the 28th operation of the step
    });
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exit_code, 200);
    EXPECT_EQ(outcome.standard_output, "Runtime error 200 at 00AB:001C.\r\n");
}

TEST(FatalError, CalledDirectlyReportsThePlaceReached)
{
    const auto outcome = run_in_child([] {
        location::enter_step(0x0C);
        location::count_operation();
        location::count_operation();
        fatal_error(fault_console_write);
    });
    EXPECT_EQ(outcome.exit_code, 101);
    EXPECT_EQ(outcome.standard_output, "Runtime error 101 at 000C:0002.\r\n");
}

// The cleanup puts the terminal back before the report is written, so its
// output comes first; it runs once even when called before.
TEST(FatalError, RunsTheExitCleanupFirstAndOnce)
{
    const auto outcome = run_in_child([] {
        set_exit_cleanup([] { write_marker("[restored]"); });
        location::enter_step(3);
        (void)(Real::from_exact(0x1p126) * Real(4));
    });
    EXPECT_EQ(outcome.exit_code, 205);
    EXPECT_EQ(outcome.standard_output, "[restored]Runtime error 205 at 0003:0001.\r\n");

    const auto twice = run_in_child([] {
        set_exit_cleanup([] { write_marker("[restored]"); });
        run_exit_cleanup();
        run_exit_cleanup();
        location::enter_step(1);
        fatal_error(fault_integer_range);
    });
    EXPECT_EQ(twice.exit_code, 207);
    EXPECT_EQ(twice.standard_output, "[restored]Runtime error 207 at 0001:0000.\r\n");
}

// A cleanup that fails in its turn ends the run with its own code, without
// running itself again.
TEST(FatalError, CleanupThatFailsDoesNotRecurse)
{
    const auto outcome = run_in_child([] {
        set_exit_cleanup([] { fatal_error(fault_console_write); });
        location::enter_step(2);
        (void)(Real(1) / Real(0));
    });
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exit_code, 101);
    EXPECT_EQ(outcome.standard_output, "Runtime error 101 at 0002:0001.\r\n");
}

// With nobody reading the standard output the report cannot be written, but
// the exit status still tells the fault.
TEST(FatalError, ExitStatusSurvivesAClosedOutput)
{
    const auto outcome = run_in_child(
        [] {
            std::signal(SIGPIPE, SIG_DFL);
            (void)(Real(1) / Real(0));
        },
        true);
    EXPECT_TRUE(outcome.exited) << "ended by signal " << outcome.signal;
    EXPECT_EQ(outcome.exit_code, 200);
}

} // namespace
} // namespace lsq
