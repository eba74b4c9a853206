// The built program in a pseudo-terminal that is its controlling terminal,
// with its plot in a window on a private X server: every way the second wait
// ends, what the window shows, the display lost while it shows, and a
// window system that never answers.
#include "graphics/framebuffer.hpp"
#include "graphics/golden_plot.hpp"
#include "graphics/rgb_image.hpp"
#include "graphics/window/sdl_available.hpp"
#include "graphics/window/sdl_window_driver.hpp"
#include "graphics/window/window_image.hpp"
#include "graphics/x_screenshot.hpp"
#include "support/exit_status.hpp"
#include "support/program_run.hpp"
#include "support/pty_session.hpp"
#include "support/shown_text.hpp"
#include "support/test_locale.hpp"
#include "support/tools.hpp"
#include "support/xvfb.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

// Last: the X headers define short macros.
#include "support/x11_input.hpp"

namespace lsq::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::Framebuffer;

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

// --- With the plot in a window ---

class ProgramWithWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        LSQ_REQUIRE(missing_programs({ "Xvfb", "xdotool", "xwininfo", "import", "timeout" }));
        LSQ_REQUIRE(test::sdl_unavailable());
        const LocaleLookup locale = locale_for_program("C.UTF-8");
        LSQ_REQUIRE(locale.reason);
        locale_settings_ = locale.environment;
        LSQ_REQUIRE(start_server() ? "" : "Xvfb did not start");
    }

    // A new private server in place of the one there was; false when it
    // does not start.
    bool start_server()
    {
        display_.reset();
        server_.reset();
        server_ = std::make_unique<Xvfb>();
        // For the tools that find, type into and photograph the window.
        display_ = std::make_unique<ScopedEnvironment>("DISPLAY", server_->display().c_str());
        return !server_->display().empty();
    }

    // Starts the program, ends the first wait and waits until the plot is
    // in its window and the second wait has begun.
    std::unique_ptr<PtySession> start_to_second_wait()
    {
        SessionSetup setup;
        setup.environment = own_environment_with(
            { { "DISPLAY", server_->display() }, { "WAYLAND_DISPLAY", std::nullopt },
                { "SDL_VIDEODRIVER", std::nullopt },
                // The sanitizer build's leak check would blame the program
                // for what D-Bus keeps once SDL has loaded it, and say so on
                // the terminal; the release build ignores this.
                { "LSAN_OPTIONS",
                    "suppressions=" LSQ_TEST_DATA "/program.lsan-suppressions:print_suppressions=0" } },
            locale_settings_);
        auto program = std::make_unique<PtySession>(setup);
        const std::optional<std::size_t> wait = reach_first_wait(*program, residual_line(), window_patience);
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

    std::vector<std::string> locale_settings_;
    std::unique_ptr<Xvfb> server_;
    std::unique_ptr<ScopedEnvironment> display_;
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
        EXPECT_FALSE(program->wait_for_exit(0ms).has_value()) << "the second wait did not hold";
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
    EXPECT_FALSE(program->wait_for_exit(0ms).has_value());
    program->type("\r");
    EXPECT_TRUE(exited_with(program->wait_for_exit(window_patience), 0));
}

// The window's display lost while the plot shows: the X server gone, or
// the program's connection to it cut by another client (xdotool windowkill
// and xkill do that). The run says so in a line of its own and ends with 1,
// at once: a run that tried to close the window through the dead
// connection spun in the X library for ever, and only now and then, so the
// server's end is tried a few times.
TEST_F(ProgramWithWindow, SaysWhenTheDisplayIsLostAndEnds)
{
    enum class Loss { server_ends, client_killed };
    struct Case {
        const char* name;
        Loss loss;
    };
    const Case cases[] = {
        { "the X server ends, first time", Loss::server_ends },
        { "the X server ends, second time", Loss::server_ends },
        { "the X server ends, third time", Loss::server_ends },
        { "xdotool windowkill", Loss::client_killed },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(start_server());
        const auto program = start_to_second_wait();
        if (HasFailure()) {
            return;
        }
        if (c.loss == Loss::server_ends) {
            server_.reset();
        } else {
            ASSERT_EQ(
                std::system(("xdotool windowkill " + std::to_string(window_) + " >/dev/null 2>&1").c_str()),
                0);
        }
        EXPECT_TRUE(exited_with(program->wait_for_exit(10s), 1));
        EXPECT_EQ(visible(after_first_enter(*program)),
            visible("\r\n" + std::string(legend_texts) + "\r\nThe plot window's display was lost.\r\n"));
        EXPECT_EQ(describe_mode_difference(program->initial_mode(), program->terminal_mode()), "");
    }
}

// --- With a display that never answers ---

// Where DISPLAY points, something takes the connection and then says
// nothing, as a dead X forward over SSH does: a listening socket that never
// accepts, under the abstract name the X library tries first.
class SilentXServer {
public:
    SilentXServer()
    {
        for (int number = 900; number < 1000 && display_.empty(); ++number) {
            socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (socket_ < 0) {
                return;
            }
            const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path + 1, name.data(), name.size());
            const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
            if (::bind(socket_, reinterpret_cast<const sockaddr*>(&address), length) == 0
                && ::listen(socket_, 8) == 0) {
                display_ = ":" + std::to_string(number);
            } else {
                ::close(socket_);
                socket_ = -1;
            }
        }
    }
    SilentXServer(const SilentXServer&) = delete;
    SilentXServer& operator=(const SilentXServer&) = delete;
    ~SilentXServer()
    {
        if (socket_ >= 0) {
            ::close(socket_);
        }
    }

    // Empty when no display number was free.
    [[nodiscard]] const std::string& display() const { return display_; }

    // True once a client is connected, waiting in the queue.
    [[nodiscard]] bool wait_for_client(std::chrono::milliseconds timeout) const
    {
        pollfd waiting { socket_, POLLIN, 0 };
        return ::poll(&waiting, 1, static_cast<int>(timeout.count())) == 1;
    }

private:
    int socket_ = -1;
    std::string display_;
};

// While the window system keeps silent, the run still answers Ctrl-C and
// the ending signals, and gives up on the window after a bound: without
// another way to show the plot (TERM=dumb), that is the graphics error.
TEST(ProgramWithSilentDisplay, StaysInterruptibleAndGivesUpAfterTheBound)
{
    LSQ_REQUIRE(test::sdl_unavailable());
    const LocaleLookup locale = locale_for_program("C.UTF-8");
    LSQ_REQUIRE(locale.reason);
    enum class Action { none, break_on_terminal, terminate };
    struct Case {
        const char* name;
        Action action;
        std::string ending;
        // The exit status, or 0 and the signal that kills the program.
        int status;
        int signal_number;
    };
    const Case cases[] = {
        { "Ctrl-C on the terminal", Action::break_on_terminal, "^C\r\n", 255, 0 },
        { "SIGTERM", Action::terminate, "", 0, SIGTERM },
        { "nothing done", Action::none, std::string(graphics_failure) + "\r\n", 1, 0 },
    };
    const SilentXServer server;
    ASSERT_FALSE(server.display().empty()) << "no free display number for the silent server";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionSetup setup;
        setup.environment
            = own_environment_with({ { "DISPLAY", server.display() }, { "WAYLAND_DISPLAY", std::nullopt },
                                       { "SDL_VIDEODRIVER", std::nullopt }, { "TERM", "dumb" } },
                locale.environment);
        PtySession program(setup);
        const std::optional<std::size_t> wait = reach_first_wait(program, residual_line(), window_patience);
        ASSERT_TRUE(wait) << visible(program.screen());
        program.type("\r");
        ASSERT_TRUE(server.wait_for_client(window_patience)) << "the program never tried the display";
        const auto connected = Clock::now();
        // Time to settle in the wait for the answer.
        std::this_thread::sleep_for(300ms);
        switch (c.action) {
        case Action::none:
            break;
        case Action::break_on_terminal:
            program.type("\x03");
            break;
        case Action::terminate:
            program.send_signal(SIGTERM);
            break;
        }
        const std::optional<int> status = program.wait_for_exit(
            std::chrono::milliseconds(platform::WindowDriver::start_bound_milliseconds) + 5s);
        EXPECT_TRUE(
            c.signal_number == 0 ? exited_with(status, c.status) : killed_by(status, c.signal_number));
        if (c.action == Action::none) {
            EXPECT_GE(Clock::now() - connected,
                std::chrono::milliseconds(platform::WindowDriver::start_bound_milliseconds));
        }
        EXPECT_EQ(visible(shown_text(program.screen().substr(*wait))), visible("\r\n" + c.ending));
        EXPECT_EQ(describe_mode_difference(program.initial_mode(), program.terminal_mode()), "");
    }
}

} // namespace
} // namespace lsq::testing
