// A run started with too few file descriptors: with none left for the pipe
// through which a signal wakes the waits, it ends before it takes the
// terminal. The address sanitizer's checks make pipes of their own, which
// the limit refuses, so its build leaves this file out.
#include "support/exit_status.hpp"
#include "support/program_run.hpp"
#include "support/pty_session.hpp"
#include "support/shown_text.hpp"
#include "support/test_locale.hpp"
#include "support/tools.hpp"

#include <gtest/gtest.h>

#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace lsq::testing {
namespace {

// With no descriptor left for the pipe through which a signal wakes the
// waits, a Ctrl-C could come unseen by the first wait: the run ends before
// it takes the terminal, as one whose terminal cannot be read.
TEST(ProgramWithoutDescriptors, EndsBeforeTakingTheTerminalWith100)
{
    const LocaleLookup locale = locale_for_program("C.UTF-8");
    LSQ_REQUIRE(locale.reason);
    const SessionSetup setup = at_terminal(locale.environment);
    std::vector<char*> environment;
    for (const std::string& entry : setup.environment) {
        environment.push_back(const_cast<char*>(entry.c_str()));
    }
    environment.push_back(nullptr);
    PtySession session(setup, [&environment] {
        // The standard streams, the terminal the program opens itself, and
        // one more: the pipe needs two.
        const rlimit five { 5, 5 };
        char* arguments[] = { const_cast<char*>(LSQPLOT_BINARY), nullptr };
        if (::setrlimit(RLIMIT_NOFILE, &five) == 0) {
            ::execve(LSQPLOT_BINARY, arguments, environment.data());
        }
        return 127;
    });
    EXPECT_TRUE(exited_with(session.wait_for_exit(), 100)) << visible(session.screen());
    // The terminal still turns each line end into two, as it was found.
    EXPECT_EQ(visible(shown_text(session.screen())), visible("Runtime error 100 at 0001:0000.\r\r\n"));
    EXPECT_EQ(describe_mode_difference(session.initial_mode(), session.terminal_mode()), "");
}

} // namespace
} // namespace lsq::testing
