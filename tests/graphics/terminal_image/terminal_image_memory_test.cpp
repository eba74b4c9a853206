// The program in a kitty terminal large enough for the plot enlarged four
// times, with its address space limited at the first wait so that the
// image's buffers do not fit: the plot comes smaller where a smaller image
// fits, and otherwise the graphics screen does not start, as for any
// display that cannot show it. The run never aborts.
#include "support/exit_status.hpp"
#include "support/image_terminal.hpp"
#include "support/program_run.hpp"
#include "support/pty_session.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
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

// The width of each kitty image transmitted in the text.
std::vector<int> kitty_image_widths(const std::string& text)
{
    static const std::regex transmission("\x1b_Ga=T,f=24,s=([0-9]+),");
    std::vector<int> widths;
    for (auto match = std::sregex_iterator(text.begin(), text.end(), transmission);
         match != std::sregex_iterator(); ++match) {
        widths.push_back(std::stoi((*match)[1].str()));
    }
    return widths;
}

TEST(TerminalImageUnderAMemoryLimit, ShowsASmallerImageOrNone)
{
#if defined(LSQ_SANITIZE)
    GTEST_SKIP() << "the sanitizers' allocator needs an address space without a limit";
#endif
    struct Case {
        const char* name;
        // Room the address space has above what the program uses at the
        // first wait.
        std::size_t headroom;
        bool image;
    };
    const Case cases[] = {
        { "room for a smaller image", 12U << 20U, true },
        { "no room for any image", 1U << 20U, false },
    };
    // 2600 x 2500 pixels in 25 rows: 2400 above the last row, room for the
    // screen four times over.
    const ImageTerminal kitty { .kitty = true, .sixel = false, .pixel_width = 2600, .pixel_height = 2500 };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionSetup setup = at_terminal();
        setup.environment.emplace_back("TERM=xterm-kitty");
        PtySession program(setup);
        const std::optional<std::size_t> wait = reach_first_wait(program);
        ASSERT_TRUE(wait) << visible(program.screen());
        const std::size_t used = address_space(program.pid());
        ASSERT_GT(used, 0U);
        const rlimit limit { used + c.headroom, used + c.headroom };
        ASSERT_EQ(::prlimit(program.pid(), RLIMIT_AS, &limit, nullptr), 0);
        program.type("\r");
        if (c.image) {
            const std::optional<std::size_t> legend
                = answer_until(program, kitty, *wait, legend_texts, patience);
            ASSERT_TRUE(legend) << visible(program.screen().substr(*wait));
            // The image comes as the second wait begins: its last chunk.
            EXPECT_TRUE(program.read_through("m=0;", *legend)) << visible(program.screen().substr(*wait));
            const std::vector<int> widths = kitty_image_widths(program.screen().substr(*wait));
            ASSERT_EQ(widths.size(), 1U) << visible(program.screen().substr(*wait));
            EXPECT_LT(widths.front(), 2560);
            EXPECT_GE(widths.front(), 640);
            program.type("\r");
            EXPECT_TRUE(exited_with(program.wait_for_exit(), 0)) << visible(program.screen().substr(*wait));
        } else {
            const std::optional<std::size_t> failure
                = answer_until(program, kitty, *wait, graphics_failure, patience);
            EXPECT_TRUE(failure) << visible(program.screen().substr(*wait));
            EXPECT_TRUE(exited_with(program.wait_for_exit(), 1)) << visible(program.screen().substr(*wait));
            EXPECT_TRUE(kitty_image_widths(program.screen().substr(*wait)).empty());
        }
        EXPECT_EQ(describe_mode_difference(program.initial_mode(), program.terminal_mode()), "");
    }
}

} // namespace
} // namespace lsq::testing
