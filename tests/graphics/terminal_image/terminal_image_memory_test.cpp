// A kitty terminal large enough for the plot enlarged four times, with the
// address space limited so that the image's buffers do not fit: the plot
// comes smaller where a smaller image fits, and otherwise the graphics
// screen does not start, as for any display that cannot show it. The limit
// comes at the program's first wait, or, for the driver alone, between its
// start and its first image. Nothing aborts.
#include "graphics/terminal_image/terminal_image_driver.hpp"
#include "graphics/terminal_image/terminal_image_test_screen.hpp"
#include "support/exit_status.hpp"
#include "support/image_terminal.hpp"
#include "support/program_run.hpp"
#include "support/pty_session.hpp"

#include "terminal/posix/posix_terminal.hpp"
#include "terminal/terminal.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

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

// The child's side: the driver on the terminal, the limit set between its
// start and its first image; 0 once Enter ends the wait.
int run_driver_under_limit(std::size_t headroom)
{
    platform::Terminal console;
    console.start(platform::posix_terminal_on(STDIN_FILENO, STDOUT_FILENO));
    const auto screen = platform::testing_screen::make();
    auto driver = platform::make_terminal_image_driver(console);
    const std::size_t before = address_space(::getpid());
    if (!driver->open(*screen)) {
        return 10;
    }
    console.write_text("legend");
    const rlimit limit { before + headroom, before + headroom };
    if (::setrlimit(RLIMIT_AS, &limit) != 0) {
        return 11;
    }
    // The image is drawn as the wait begins, with what its start held for
    // it given up.
    console.read_line();
    return 0;
}

// The driver in a child on a pseudo-terminal: its start lays the image out
// at four times with nothing in its way, and the limit comes before the
// image is drawn. The image that fits after all is smaller, with the text
// row moved up to it; where none fits, the screen is left and the run ends
// with its own message.
TEST(TerminalImageUnderAMemoryLimit, DrawsSmallerOnceLaidOutOrEndsTheRun)
{
    struct Case {
        const char* name;
        std::size_t headroom; // above what the child used before the driver started
        int status;
        std::string_view expected; // in what the terminal received
    };
    const Case cases[] = {
        // Scale 2: 1280 x 960, ten rows of 100 pixels, the text on the 11th.
        { "room for a smaller image", 12U << 20U, 0, "\x1b[2J\x1b_Ga=T,f=24,s=1280,v=960," },
        { "no room for any image", 256U << 10U, 1,
            "\x1b[?1049lThere is not enough memory for the plot's image.\r\n" },
    };
    // A kitty terminal large enough for the plot at four times.
    ImageTerminal kitty;
    kitty.pixel_width = 2600;
    kitty.pixel_height = 2500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtySession program(SessionSetup {}, [headroom = c.headroom] {
            // Nothing of the test's own may go on in the child: an exception
            // out of the driver ends it here, as an abort would end the run.
            try {
                return run_driver_under_limit(headroom);
            } catch (...) {
                return 12;
            }
        });
        const std::string_view until = c.status == 0 ? "m=0;" : "There is not enough memory";
        EXPECT_TRUE(answer_until(program, kitty, 0, until, std::chrono::seconds(20)))
            << visible(program.screen().substr(0, 2000));
        if (c.status == 0) {
            program.type("\r");
        }
        EXPECT_TRUE(exited_with(program.wait_for_exit(), c.status));
        const std::string& output = program.screen();
        // Laid out at four times, the text on the 21st row.
        EXPECT_NE(output.find("\x1b[?1049h\x1b[H\x1b[2J\x1b[21;1H"), std::string::npos) << visible(output);
        EXPECT_NE(output.find(c.expected), std::string::npos) << visible(output.substr(0, 2000));
        if (c.status == 0) {
            EXPECT_NE(output.find("\x1b[11;1Hlegend"), std::string::npos) << visible(output.substr(0, 2000));
            EXPECT_EQ(kitty_image_widths(output), std::vector<int> { 1280 });
        }
    }
}

} // namespace
} // namespace lsq::testing
