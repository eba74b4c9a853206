// Each console operation is one run-time operation of the fault location,
// counted before it does its work, so a failing one is counted with those
// before it.
#include "console/console.hpp"
#include "runtime/fault.hpp"
#include "support/child_process.hpp"
#include "terminal/posix/posix_terminal.hpp"
#include "terminal/terminal.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace lsq {
namespace {

TEST(ConsoleLocation, CountsEachOperationOnceAndTheFailingOneWithThem)
{
    const auto outcome = testing::run_in_child([] {
        // The input is open for writing only, so the wait's read fails.
        platform::terminal().start(
            platform::posix_terminal_on(::open("/dev/null", O_WRONLY | O_CLOEXEC), STDOUT_FILENO));
        const Real one(1);
        location::enter_step(0x0C);
        clear_screen();
        write_text("a");
        write_real(one, 4, 1);
        write_integer(-7);
        end_line();
        read_line();
    });
    EXPECT_EQ(outcome.exit_code, fault_console_read);
    EXPECT_EQ(outcome.standard_output, "a 1.0-7\r\nRuntime error 100 at 000C:0006.\r\n");
}

} // namespace
} // namespace lsq
