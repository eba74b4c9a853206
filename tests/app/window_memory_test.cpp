// The built program with a window system to show its plot on, and its
// address space limited at the first wait: with too little room for the
// window's libraries the run says that memory is what it lacked, not that
// graphics did not start; with room, the same run shows the window.
#include "graphics/window/sdl/sdl_available.hpp"
#include "support/exit_status.hpp"
#include "support/program_run.hpp"
#include "support/pty_session.hpp"
#include "support/test_locale.hpp"
#include "support/tools.hpp"
#include "support/xvfb.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <sys/resource.h>

namespace lsq::testing {
namespace {

// The process's address space now, in bytes; 0 when it cannot be read.
std::size_t address_space(int process)
{
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmSize:")) {
            return std::stoul(line.substr(7)) * 1024;
        }
    }
    return 0;
}

TEST(WindowUnderAMemoryLimit, SaysMemoryIsWhatTheWindowLacked)
{
    LSQ_REQUIRE(missing_programs({ "Xvfb" }));
    LSQ_REQUIRE(test::sdl_unavailable());
    struct Case {
        const char* name;
        // Room the address space has above what the program uses at the
        // first wait.
        std::size_t headroom;
        std::string_view ending; // after the echo of Enter
        int status;
    };
    const Case cases[] = {
        { "no room for the window's libraries", 4U << 20U,
            "There is not enough memory for the plot's image.\r\n", 1 },
        { "room for the window", 1U << 30U, legend_texts, 0 },
    };
    const LocaleLookup locale = locale_for_program("C.UTF-8");
    LSQ_REQUIRE(locale.reason);
    const Xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The terminal answers no query, so no image in it can stand in
        // for the window.
        SessionSetup setup = at_terminal(locale.environment);
        setup.environment.push_back("DISPLAY=" + server.display());
        PtySession program(setup);
        const std::optional<std::size_t> wait = reach_first_wait(program);
        ASSERT_TRUE(wait) << visible(program.screen());
        const std::size_t used = address_space(program.pid());
        ASSERT_GT(used, 0U);
        const rlimit limit { used + c.headroom, used + c.headroom };
        ASSERT_EQ(::prlimit(program.pid(), RLIMIT_AS, &limit, nullptr), 0);
        program.type("\r");
        EXPECT_TRUE(program.read_through(c.ending, *wait, window_patience))
            << visible(program.screen().substr(*wait));
        if (c.status == 0) {
            program.type("\r");
        }
        EXPECT_TRUE(exited_with(program.wait_for_exit(window_patience), c.status))
            << visible(program.screen().substr(*wait));
        EXPECT_EQ(program.screen().find(graphics_failure, *wait), std::string::npos)
            << visible(program.screen().substr(*wait));
        EXPECT_EQ(describe_mode_difference(program.initial_mode(), program.terminal_mode()), "");
    }
}

} // namespace
} // namespace lsq::testing
