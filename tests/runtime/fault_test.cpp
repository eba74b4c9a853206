// The error report and the exit status of a fault, seen from outside the
// process: its standard output bytes and how it ended.
#include "runtime/fault.hpp"
#include "runtime/real.hpp"
#include "support/child_process.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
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

// The way out a layer above installs is given the report and the code, and
// ends the run itself: the terminal goes back before the report is written.
void leave_with_marker(std::string_view report, int code)
{
    write_marker("[restored]");
    ASSERT_EQ(::write(STDOUT_FILENO, report.data(), report.size()), static_cast<ssize_t>(report.size()));
    std::_Exit(code + 1);
}

TEST(FatalError, LeavesThroughTheWayOutInstalled)
{
    const auto outcome = run_in_child([] {
        set_way_out(leave_with_marker);
        location::enter_step(3);
        (void)(Real::from_exact(0x1p126) * Real(4));
    });
    EXPECT_EQ(outcome.exit_code, 206);
    EXPECT_EQ(outcome.standard_output, "[restored]Runtime error 205 at 0003:0001.\r\n");
}

// A way out that returns (one with nothing to give back) leaves the report
// and the status to the run-time.
TEST(FatalError, AWayOutThatReturnsLeavesTheEndToTheRunTime)
{
    const auto outcome = run_in_child([] {
        set_way_out(
            [](std::string_view /*report*/, int /*code*/) { write_marker("[nothing to give back]"); });
        location::enter_step(1);
        fatal_error(fault_integer_range);
    });
    EXPECT_EQ(outcome.exit_code, 207);
    EXPECT_EQ(outcome.standard_output, "[nothing to give back]Runtime error 207 at 0001:0000.\r\n");
}

// A way out that faults in its turn ends the run with its own code, without
// taking itself again.
TEST(FatalError, AWayOutThatFailsDoesNotRecurse)
{
    const auto outcome = run_in_child([] {
        set_way_out([](std::string_view /*report*/, int /*code*/) { fatal_error(fault_console_write); });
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
