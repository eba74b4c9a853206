// The built program in a pseudo-terminal that is its controlling terminal,
// with its plot in a window on a private X server: every way the second wait
// ends, what the window shows, and a wait that leaves the processor alone.
#include "graphics/framebuffer.hpp"
#include "graphics/golden_plot.hpp"
#include "graphics/rgb_image.hpp"
#include "graphics/window/sdl_available.hpp"
#include "graphics/window/window_image.hpp"
#include "support/exit_status.hpp"
#include "support/program_run.hpp"
#include "support/pty_session.hpp"
#include "support/test_locale.hpp"
#include "support/tools.hpp"
#include "support/xvfb.hpp"
#include "graphics/x_screenshot.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

// Last: the X headers define short macros.
#include "support/x11_input.hpp"

namespace lsq::testing {
namespace {

using Clock = std::chrono::steady_clock;
using platform::Framebuffer;

// The window comes up in a sanitizer build several times slower; no wait
// here is a measure of speed, only a bound on how long a broken run may hang
// the test.
constexpr std::chrono::milliseconds window_patience = 30s;

// The two legend texts the plot writes to the terminal, in UTF-8.
constexpr std::string_view legend_texts = "     - аппроксимирующая ф-я"
                                          "       -  заданные точки";

// Presses keys (xdotool's names) in the window; true on success. The program
// may end on the press and take the window with it, so they are released
// apart, once it has gone.
bool press_in(unsigned long window, const char* keys)
{
    const std::string command
        = "xdotool keydown --window " + std::to_string(window) + " " + keys + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Releases keys on the server itself; true on success. xdotool presses keys
// in the focused window through the server's test extension, where they stay
// down until released and would reach the next window as pressed.
bool release(const char* keys)
{
    return std::system(("xdotool keyup " + std::string(keys) + " >/dev/null 2>&1").c_str()) == 0;
}

bool window_exists(unsigned long window)
{
    return std::system(("xwininfo -id " + std::to_string(window) + " >/dev/null 2>&1").c_str()) == 0;
}

// Processor time the process has used so far, in clock ticks.
long processor_ticks(pid_t process)
{
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name in parentheses may hold spaces; the fields after it
    // are plain: state is field 3, user time 14 and system time 15.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number >= 14) {
            ticks += std::stol(field);
        }
    }
    return ticks;
}

class ProgramWithWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string missing
            = first_missing_program({ "Xvfb", "xdotool", "xwininfo", "import", "timeout" });
        if (!missing.empty()) {
            GTEST_SKIP() << missing << " is not installed";
        }
        if (const std::string reason = test::sdl_unavailable(); !reason.empty()) {
            GTEST_SKIP() << reason << ", so the program cannot open a window";
        }
        const LocaleLookup locale = locale_for_program("C.UTF-8");
        if (!locale.available) {
            GTEST_SKIP() << locale.reason;
        }
        server_ = std::make_unique<Xvfb>();
        if (server_->display().empty()) {
            GTEST_SKIP() << "Xvfb did not start";
        }
        // For the tools that find, type into and photograph the window.
        display_ = std::make_unique<ScopedEnvironment>("DISPLAY", server_->display().c_str());

        setup_.environment = environment_without_display(locale.environment);
        setup_.environment.push_back("DISPLAY=" + server_->display());
        // The sanitizer build's leak check would blame the program for what
        // D-Bus keeps once SDL has loaded it, and say so on the terminal;
        // the release build ignores this.
        std::erase_if(setup_.environment,
            [](const std::string& setting) { return setting.starts_with("LSAN_OPTIONS="); });
        setup_.environment.push_back(
            "LSAN_OPTIONS=suppressions=" LSQ_TEST_DATA "/program.lsan-suppressions:print_suppressions=0");
    }

    // Starts the program, ends the first wait and waits until the plot is
    // in its window and the second wait has begun.
    std::unique_ptr<PtySession> start_to_second_wait()
    {
        auto program = std::make_unique<PtySession>(setup_);
        const std::optional<std::size_t> wait = reach_first_wait(*program);
        EXPECT_TRUE(wait) << visible(program->screen());
        report_length_ = wait.value_or(program->screen().size());
        program->type("\r");
        EXPECT_TRUE(program->read_through(legend_texts, report_length_, window_patience))
            << visible(program->screen());
        window_ = find_plot_window(program->pid());
        EXPECT_NE(window_, 0UL) << "no window of process " << program->pid();
        return program;
    }

    // What the terminal got after the first Enter.
    [[nodiscard]] std::string after_first_enter(const PtySession& program) const
    {
        return program.screen().substr(report_length_);
    }

    // Whether the program has ended already, without waiting.
    static bool ended(PtySession& program) { return program.wait_for_exit(0ms).has_value(); }

    std::unique_ptr<Xvfb> server_;
    std::unique_ptr<ScopedEnvironment> display_;
    SessionSetup setup_;
    std::size_t report_length_ = 0;
    unsigned long window_ = 0;
};

// Every way out of the second wait, each with what the terminal must show
// after the legend texts and the status it ends with. Nothing any library
// writes may reach the terminal, and its settings come back as found.
TEST_F(ProgramWithWindow, EndsTheSecondWaitEveryWay)
{
    enum class Action {
        enter_in_window,
        enter_on_terminal,
        close_window,
        break_in_window,
        break_on_terminal
    };
    struct Case {
        const char* name;
        Action action;
        std::string_view ending;
        int status;
    };
    const Case cases[] = {
        { "Enter in the window", Action::enter_in_window, "\r\n", 0 },
        { "Enter on the terminal", Action::enter_on_terminal, "\r\n", 0 },
        { "the window closed", Action::close_window, "\r\n", 0 },
        { "Ctrl-C in the window", Action::break_in_window, "^C\r\n", 255 },
        { "Ctrl-C on the terminal", Action::break_on_terminal, "^C\r\n", 255 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto program = start_to_second_wait();
        if (HasFailure()) {
            return;
        }
        EXPECT_FALSE(ended(*program)) << "the second wait did not hold";
        switch (c.action) {
        case Action::enter_in_window:
            ASSERT_TRUE(press_in(window_, "Return"));
            break;
        case Action::enter_on_terminal:
            program->type("\r");
            break;
        case Action::close_window:
            ASSERT_TRUE(close_plot_window(program->pid()));
            break;
        case Action::break_in_window:
            ASSERT_TRUE(press_in(window_, "ctrl+c"));
            break;
        case Action::break_on_terminal:
            program->type("\x03");
            break;
        }
        const std::optional<int> status = program->wait_for_exit(window_patience);
        if (c.action == Action::enter_in_window) {
            EXPECT_TRUE(release("Return"));
        } else if (c.action == Action::break_in_window) {
            EXPECT_TRUE(release("ctrl+c"));
        }
        EXPECT_TRUE(exited_with(status, c.status));
        EXPECT_EQ(visible(after_first_enter(*program)),
            visible("\r\n" + std::string(legend_texts) + std::string(c.ending)));
        EXPECT_EQ(describe_mode_difference(program->initial_mode(), program->terminal_mode()), "");
        EXPECT_FALSE(window_exists(window_)) << "the window outlived the program";
    }
}

TEST_F(ProgramWithWindow, ShowsTheGoldenPlotAtAWholeScale)
{
    const auto program = start_to_second_wait();
    ASSERT_FALSE(HasFailure());
    const Framebuffer golden = test::golden_plot();
    // The window may be mapped before its first frame arrives: look again
    // until it shows the plot or the time is up.
    test::RgbImage shown;
    test::ImageDifferences wrong;
    const auto deadline = Clock::now() + window_patience;
    do {
        shown = test::x_screenshot(server_->display(), std::to_string(window_));
        wrong = shown.empty() ? test::ImageDifferences { 1, "no capture" }
                              : differences(shown, golden, platform::place_image(shown.width, shown.height));
        if (wrong.count != 0) {
            std::this_thread::sleep_for(200ms);
        }
    } while (wrong.count != 0 && Clock::now() < deadline);
    // The private server's 1280 x 1024 screen holds the plot twice over.
    EXPECT_EQ(shown.width, 1280);
    EXPECT_EQ(shown.height, 960);
    EXPECT_EQ(wrong.count, 0) << "wrong pixels, the first: " << wrong.first;
    program->type("\r");
    EXPECT_TRUE(exited_with(program->wait_for_exit(window_patience), 0));
}

// A wait in front of the window sleeps until something happens rather than
// looking at the window over and over.
TEST_F(ProgramWithWindow, WaitsWithoutUsingTheProcessor)
{
    const auto program = start_to_second_wait();
    ASSERT_FALSE(HasFailure());
    // Let the first frame and the window's first events settle.
    std::this_thread::sleep_for(300ms);
    const long before = processor_ticks(program->pid());
    std::this_thread::sleep_for(500ms);
    const long used = processor_ticks(program->pid()) - before;
    const long ticks_per_second = sysconf(_SC_CLK_TCK);
    EXPECT_LT(used * 1000 / ticks_per_second, 50) << used << " clock ticks in half a second of waiting";
    EXPECT_FALSE(ended(*program));
    program->type("\r");
    EXPECT_TRUE(exited_with(program->wait_for_exit(window_patience), 0));
}

} // namespace
} // namespace lsq::testing
