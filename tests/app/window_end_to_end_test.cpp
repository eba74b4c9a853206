// The built program in a pseudo-terminal that is its controlling terminal,
// with its plot in a window on either desktop, a private X server (with
// and without a window manager) or a headless Wayland compositor (sway), as
// one table over them: what the window shows, every way the second wait
// ends, the display lost while it shows, and the wait's use of the
// processor. Then a window system that never answers.
#include "graphics/framebuffer.hpp"
#include "graphics/golden_plot.hpp"
#include "graphics/rgb_image.hpp"
#include "graphics/window/headless_compositor.hpp"
#include "graphics/window/window_image.hpp"
#include "graphics/window/window_library.hpp"
#include "graphics/window/xcb/xcb_window_driver.hpp"
#include "graphics/x_screenshot.hpp"
#include "support/case_name.hpp"
#include "support/exit_status.hpp"
#include "support/openbox.hpp"
#include "support/program_run.hpp"
#include "support/pty_session.hpp"
#include "support/shown_text.hpp"
#include "support/test_locale.hpp"
#include "support/tools.hpp"
#include "support/wait_until.hpp"
#include "support/x_listener.hpp"
#include "support/xvfb.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

// Last: the X headers define short macros.
#include "support/x11_input.hpp"

namespace lsq::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::Framebuffer;
using test::HeadlessCompositor;

// Presses keys (xdotool's names) in the window; true on success. The program
// may end on the press and take the window with it, so they are released
// apart, once it has gone.
bool press_in(unsigned long window, const char* keys)
{
    const std::string command
        = "xdotool keydown --window " + std::to_string(window) + " " + keys + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Presses keys (xdotool's names) on the server's keyboard, where they reach
// the window that has the focus, or the window manager's own keys; true on
// success.
bool press(const char* keys)
{
    return std::system(("xdotool keydown " + std::string(keys) + " >/dev/null 2>&1").c_str()) == 0;
}

// Releases keys on the server itself; true on success. xdotool presses keys
// in the focused window through the server's test extension, where they stay
// down until released and would reach the next window as pressed.
bool release(const char* keys)
{
    return std::system(("xdotool keyup " + std::string(keys) + " >/dev/null 2>&1").c_str()) == 0;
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

// --- With the plot in a window, on either desktop ---

// What happens to the window from outside the program while the second
// wait holds.
enum class Action {
    enter_on_terminal,
    break_on_terminal,
    enter_in_window,
    break_in_window,
    close_window, // as a window manager closes it
    display_ends, // the X server or the compositor ends
    client_killed, // the program's connection cut by another client
};

// The size the window takes on a desktop's 1280 x 1024 screen, and the
// scale the plot shows at in it.
struct ShownSize {
    int width = 0;
    int height = 0;
    int scale = 0;
};

// A desktop as the tests drive it: its display, its tools, and what they do
// to the window.
class Desktop {
public:
    Desktop() = default;
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;
    virtual ~Desktop() = default;

    // The programs the tools need, for the message of a test that lacks one.
    [[nodiscard]] virtual std::vector<std::string> tools() const = 0;
    // Why the program's window library for the desktop cannot be loaded, or
    // "" when it can.
    [[nodiscard]] virtual std::string library_missing() const = 0;
    // A new display in place of the one there was; why it did not start, or
    // nothing.
    virtual std::string start() = 0;
    // How the program's environment points at the display.
    [[nodiscard]] virtual EnvironmentChanges environment() const = 0;
    // Waits for the process's window; false when it does not appear.
    virtual bool find_window(pid_t process) = 0;
    // Whether the window is still there; true where it cannot be told.
    [[nodiscard]] virtual bool window_shows() const = 0;
    // The window as the display shows it, once found.
    [[nodiscard]] virtual test::RgbImage screenshot() const = 0;
    [[nodiscard]] virtual ShownSize shown_size() const = 0;
    // Whether the desktop's tools can do the action (typing into a window
    // needs the X server's test extension).
    [[nodiscard]] virtual bool can(Action action) const = 0;
    // Does an action that concerns the window or the display; true on
    // success.
    virtual bool act(Action action, pid_t process) = 0;
    // Releases the keys an action pressed, once the program has gone.
    virtual bool release_keys(Action /*action*/) { return true; }
    // How far a colour on the desktop may be from the palette's: a screen of
    // fewer bits keeps fewer of each channel's.
    [[nodiscard]] virtual int colour_tolerance() const { return 0; }
};

// Whether a window manager runs on the X server.
enum class Manager { none, openbox };

// An X server of the screen's depth, with the keyboard layout given: in a
// Russian one no key types a Latin c, and Ctrl-C is Ctrl with the key in
// the C's place. With no window manager the keys are sent to the window
// itself and the window is closed by the message a manager would send it;
// with one, the window is framed, the keys are typed on the keyboard into
// whatever has the focus, and the window is closed by the manager's own key,
// as a user does both.
class XDesktop final : public Desktop {
public:
    explicit XDesktop(
        const char* screen = "1280x1024x24", const char* layout = "us", Manager manager = Manager::none)
        : screen_(screen)
        , layout_(layout)
        , break_keys_(layout_ == "ru" ? "ctrl+Cyrillic_es" : "ctrl+c")
        , managed_(manager == Manager::openbox)
    {
    }
    [[nodiscard]] std::vector<std::string> tools() const override
    {
        std::vector<std::string> tools { "Xvfb", "xdotool", "xwininfo", "import", "timeout", "setxkbmap" };
        if (managed_) {
            tools.emplace_back("openbox");
        }
        return tools;
    }
    [[nodiscard]] std::string library_missing() const override { return test::xcb_unavailable(); }
    std::string start() override
    {
        manager_.reset();
        display_.reset();
        server_.reset();
        server_ = std::make_unique<Xvfb>(screen_.c_str());
        // For the tools that find, type into and photograph the window.
        display_ = std::make_unique<ScopedEnvironment>("DISPLAY", server_->display().c_str());
        if (server_->display().empty()) {
            return "Xvfb did not start";
        }
        if (std::system(("setxkbmap -layout " + layout_ + " >/dev/null 2>&1").c_str()) != 0) {
            return "setxkbmap could not set the layout " + layout_;
        }
        if (managed_) {
            manager_ = std::make_unique<WindowManager>(server_->display());
            if (!manager_->ready()) {
                return "openbox did not start";
            }
        }
        return "";
    }
    [[nodiscard]] EnvironmentChanges environment() const override
    {
        return { { "DISPLAY", server_->display() }, { "WAYLAND_DISPLAY", std::nullopt } };
    }
    // Under a window manager, only once the manager has framed it and given
    // it the focus, as it does to a new window that asks for the keyboard.
    bool find_window(pid_t process) override
    {
        window_ = find_plot_window(process);
        return window_ != 0 && (!managed_ || wait_until([this] { return focused(); }, window_patience));
    }
    [[nodiscard]] bool window_shows() const override { return window_exists(window_); }
    [[nodiscard]] test::RgbImage screenshot() const override
    {
        return test::x_screenshot(server_->display(), std::to_string(window_));
    }
    // The window's own size: twice the plot. A manager's frame, whose sides
    // take room of the screen's width too, leaves too little for that: the
    // window takes the plot once, and frame and window stay on the screen.
    [[nodiscard]] ShownSize shown_size() const override
    {
        return managed_ ? ShownSize { 640, 480, 1 } : ShownSize { 1280, 960, 2 };
    }
    [[nodiscard]] bool can(Action) const override { return true; }
    bool act(Action action, pid_t process) override
    {
        switch (action) {
        case Action::enter_in_window:
            return managed_ ? press("Return") : press_in(window_, "Return");
        case Action::break_in_window:
            return managed_ ? press(break_keys_.c_str()) : press_in(window_, break_keys_.c_str());
        case Action::close_window:
            return managed_ ? press(close_keys) : close_plot_window(process);
        case Action::display_ends:
            server_.reset();
            return true;
        case Action::client_killed:
            return std::system(("xdotool windowkill " + std::to_string(window_) + " >/dev/null 2>&1").c_str())
                == 0;
        case Action::enter_on_terminal:
        case Action::break_on_terminal:
            break;
        }
        return false;
    }
    // Keys pressed in the window are released once the program has gone.
    bool release_keys(Action action) override
    {
        switch (action) {
        case Action::enter_in_window:
            return release("Return");
        case Action::break_in_window:
            return release(break_keys_.c_str());
        case Action::close_window:
            return !managed_ || release(close_keys);
        default:
            return true;
        }
    }
    // Five bits of red and blue on a 16-bit screen: within 8 of the palette's
    // values, and far from every other colour of it.
    [[nodiscard]] int colour_tolerance() const override { return screen_.ends_with("x16") ? 8 : 0; }

private:
    // openbox's own key for closing the focused window.
    static constexpr const char* close_keys = "alt+F4";

    // Whether the keyboard's input goes to the window.
    [[nodiscard]] bool focused() const
    {
        return output_of("xdotool getwindowfocus 2>/dev/null") == std::to_string(window_) + "\n";
    }

    std::string screen_;
    std::string layout_;
    std::string break_keys_;
    bool managed_;
    std::unique_ptr<Xvfb> server_;
    std::unique_ptr<ScopedEnvironment> display_;
    // Goes before the server it runs on.
    std::unique_ptr<WindowManager> manager_;
    unsigned long window_ = 0;
};

struct WindowPlace {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// How the program finds the compositor's desktop, with no X server.
EnvironmentChanges on_wayland(const HeadlessCompositor& compositor)
{
    return { { "DISPLAY", std::nullopt }, { "WAYLAND_DISPLAY", compositor.wayland_display() },
        { "XDG_RUNTIME_DIR", compositor.runtime_directory() }, { "TERM", "dumb" } };
}

// sway, at the output's scale: at 2, the window's 640 x 512 points are the
// output's 1280 x 1024 pixels, which the plot must fill as sharply as at 1.
class WaylandDesktop final : public Desktop {
public:
    explicit WaylandDesktop(int scale = 1)
        : scale_(scale)
    {
    }
    [[nodiscard]] std::vector<std::string> tools() const override
    {
        return { "sway", "swaymsg", "grim", "jq", "wtype" };
    }
    [[nodiscard]] std::string library_missing() const override { return test::wayland_unavailable(); }
    std::string start() override
    {
        compositor_.reset();
        test::HeadlessOutput output;
        output.scale = scale_;
        compositor_ = std::make_unique<HeadlessCompositor>(HeadlessCompositor::Kind::sway, output);
        return compositor_->failure().empty() ? "" : "sway did not start: " + compositor_->failure();
    }
    [[nodiscard]] EnvironmentChanges environment() const override { return on_wayland(*compositor_); }
    bool find_window(pid_t process) override
    {
        process_ = process;
        const auto deadline = Clock::now() + window_patience;
        do {
            window_ = place_of(process);
            if (window_) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        } while (Clock::now() < deadline);
        return false;
    }
    [[nodiscard]] bool window_shows() const override { return place_of(process_).has_value(); }
    [[nodiscard]] test::RgbImage screenshot() const override
    {
        return compositor_->screenshot(window_->left, window_->top, window_->width, window_->height);
    }
    // Without borders the one window is the whole output, which holds the
    // plot twice over.
    [[nodiscard]] ShownSize shown_size() const override { return { 1280, 1024, 2 }; }
    // No tool cuts one client's connection.
    [[nodiscard]] bool can(Action action) const override { return action != Action::client_killed; }
    bool act(Action action, pid_t process) override
    {
        switch (action) {
        case Action::enter_in_window:
            return compositor_->type("-k Return");
        case Action::break_in_window:
            return compositor_->type("-M ctrl c -m ctrl");
        case Action::close_window:
            return !compositor_->swaymsg("'[pid=" + std::to_string(process) + "] kill'").empty();
        case Action::display_ends:
            compositor_->stop();
            return true;
        default:
            return false;
        }
    }

private:
    // Where the process's window shows on the output, once sway names it
    // "lsqplot".
    [[nodiscard]] std::optional<WindowPlace> place_of(pid_t process) const
    {
        const std::string query = "jq -r '.. | objects | select(.pid? == " + std::to_string(process)
            + " and .name == \"lsqplot\") | \"\\(.rect.x + .window_rect.x) \\(.rect.y + .window_rect.y) "
              "\\(.window_rect.width) \\(.window_rect.height)\"'";
        std::istringstream answer(compositor_->swaymsg("-t get_tree", query));
        WindowPlace place;
        if (answer >> place.left >> place.top >> place.width >> place.height) {
            return place;
        }
        return std::nullopt;
    }

    int scale_;
    std::unique_ptr<HeadlessCompositor> compositor_;
    pid_t process_ = -1;
    std::optional<WindowPlace> window_;
};

struct DesktopCase {
    const char* name;
    std::function<std::unique_ptr<Desktop>()> make;
};

class ProgramWithWindow : public ::testing::TestWithParam<DesktopCase> {
protected:
    void SetUp() override
    {
        desktop_ = GetParam().make();
        LSQ_REQUIRE(missing_programs(desktop_->tools()));
        LSQ_REQUIRE(desktop_->library_missing());
        const LocaleLookup locale = locale_for_program("C.UTF-8");
        LSQ_REQUIRE(locale.reason);
        locale_settings_ = locale.environment;
    }

    // A new display, the program started on it, the first wait ended, and
    // the plot in its window with the second wait begun.
    std::unique_ptr<PtySession> start_to_second_wait()
    {
        if (const std::string failure = desktop_->start(); !failure.empty()) {
            ADD_FAILURE() << failure;
            return nullptr;
        }
        SessionSetup setup;
        setup.environment = own_environment_with(desktop_->environment(), locale_settings_);
        auto program = std::make_unique<PtySession>(setup);
        const std::optional<std::size_t> wait = reach_first_wait(*program, residual_line(), window_patience);
        EXPECT_TRUE(wait) << visible(program->screen());
        report_length_ = wait.value_or(program->screen().size());
        program->type("\r");
        EXPECT_TRUE(program->read_through(legend_texts, report_length_, window_patience))
            << visible(program->screen());
        EXPECT_TRUE(desktop_->find_window(program->pid()))
            << "no window of process " << program->pid() << ", or under a window manager none with the focus";
        return program;
    }

    // What the terminal got after the first Enter.
    [[nodiscard]] std::string after_first_enter(const PtySession& program) const
    {
        return program.screen().substr(report_length_);
    }

    std::unique_ptr<Desktop> desktop_;
    std::vector<std::string> locale_settings_;
    std::size_t report_length_ = 0;
};

TEST_P(ProgramWithWindow, ShowsTheGoldenPlotAtTheScaleTheWindowAllows)
{
    const auto program = start_to_second_wait();
    ASSERT_FALSE(HasFailure());
    const Framebuffer golden = test::golden_plot();
    const ShownSize size = desktop_->shown_size();
    // The window may be shown before its first frame arrives, and a window
    // manager's frame makes it smaller a moment after: look again until it
    // shows the plot at its size or the time is up.
    test::RgbImage shown;
    test::ImageDifferences wrong;
    const auto deadline = Clock::now() + window_patience;
    const auto settled
        = [&] { return wrong.count == 0 && shown.width == size.width && shown.height == size.height; };
    do {
        shown = desktop_->screenshot();
        wrong = shown.empty() ? test::ImageDifferences { 1, "no capture" }
                              : differences(shown, golden, platform::place_image(shown.width, shown.height),
                                  test::Margins::black, desktop_->colour_tolerance());
        if (!settled()) {
            std::this_thread::sleep_for(200ms);
        }
    } while (!settled() && Clock::now() < deadline);
    EXPECT_EQ(shown.width, size.width);
    EXPECT_EQ(shown.height, size.height);
    EXPECT_EQ(platform::place_image(shown.width, shown.height).scale, size.scale);
    EXPECT_EQ(wrong.count, 0) << "wrong pixels, the first: " << wrong.first;
    program->type("\r");
    EXPECT_TRUE(exited_with(program->wait_for_exit(window_patience), 0));
}

// Every way out of the second wait that the desktop's tools can take, each
// with what the terminal must show after the legend texts and the status it
// ends with. Nothing any library writes may reach the terminal, and its
// settings come back as found. The display lost (the server or compositor
// ended, or the program's connection cut by another client, as xdotool
// windowkill and xkill do) is said in a line of its own and ends the run at
// once: a run that tried to close the window through the dead connection
// spun in the X library for ever, and only now and then, so the server's
// end is tried a few times.
TEST_P(ProgramWithWindow, EndsTheSecondWaitEveryWay)
{
    struct Case {
        const char* name;
        Action action;
        std::string_view ending;
        int status;
    };
    constexpr std::string_view lost = "\r\nThe plot window's display was lost.\r\n";
    const Case cases[] = {
        { "Enter on the terminal", Action::enter_on_terminal, "\r\n", 0 },
        { "Ctrl-C on the terminal", Action::break_on_terminal, "^C\r\n", 255 },
        { "Enter in the window", Action::enter_in_window, "\r\n", 0 },
        { "Ctrl-C in the window", Action::break_in_window, "^C\r\n", 255 },
        { "the window closed", Action::close_window, "\r\n", 0 },
        { "the display ends, first time", Action::display_ends, lost, 1 },
        { "the display ends, second time", Action::display_ends, lost, 1 },
        { "the display ends, third time", Action::display_ends, lost, 1 },
        { "the connection cut by another client", Action::client_killed, lost, 1 },
    };
    for (const Case& c : cases) {
        if (!desktop_->can(c.action)) {
            continue;
        }
        SCOPED_TRACE(c.name);
        const auto program = start_to_second_wait();
        if (HasFailure()) {
            return;
        }
        EXPECT_FALSE(program->wait_for_exit(0ms).has_value()) << "the second wait did not hold";
        if (c.action == Action::enter_on_terminal) {
            program->type("\r");
        } else if (c.action == Action::break_on_terminal) {
            program->type("\x03");
        } else {
            ASSERT_TRUE(desktop_->act(c.action, program->pid()));
        }
        const std::optional<int> status = program->wait_for_exit(window_patience);
        EXPECT_TRUE(desktop_->release_keys(c.action));
        EXPECT_TRUE(exited_with(status, c.status));
        EXPECT_EQ(visible(after_first_enter(*program)),
            visible("\r\n" + std::string(legend_texts) + std::string(c.ending)));
        EXPECT_EQ(describe_mode_difference(program->initial_mode(), program->terminal_mode()), "");
        if (c.action != Action::display_ends) {
            EXPECT_FALSE(desktop_->window_shows()) << "the window outlived the program";
        }
    }
}

// A wait in front of the window sleeps until something happens rather than
// looking at the window over and over.
TEST_P(ProgramWithWindow, WaitsWithoutUsingTheProcessor)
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

INSTANTIATE_TEST_SUITE_P(Desktops, ProgramWithWindow,
    ::testing::Values(DesktopCase { "X11", [] { return std::unique_ptr<Desktop>(new XDesktop); } },
        DesktopCase {
            "X11 at 16 bits", [] { return std::unique_ptr<Desktop>(new XDesktop("1280x1024x16")); } },
        DesktopCase { "X11 with a Russian layout",
            [] { return std::unique_ptr<Desktop>(new XDesktop("1280x1024x24", "ru")); } },
        DesktopCase { "X11 with a window manager",
            [] { return std::unique_ptr<Desktop>(new XDesktop("1280x1024x24", "us", Manager::openbox)); } },
        DesktopCase { "Wayland", [] { return std::unique_ptr<Desktop>(new WaylandDesktop); } },
        DesktopCase { "WaylandAtScale2", [] { return std::unique_ptr<Desktop>(new WaylandDesktop(2)); } }),
    case_name);

// --- With a display that never answers ---

// Where DISPLAY points, something takes the connection and then says
// nothing, as a dead X forward over SSH does: a listening socket that never
// accepts, under the abstract name the X library tries first.
class SilentXServer {
public:
    SilentXServer()
    {
        XListener listener = listen_as_x_display(900, 1000);
        socket_ = listener.socket;
        display_ = std::move(listener.display);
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
    LSQ_REQUIRE(test::xcb_unavailable());
    const LocaleLookup locale = locale_for_program("C.UTF-8");
    LSQ_REQUIRE(locale.reason);
    enum class Interruption { none, break_on_terminal, terminate };
    struct Case {
        const char* name;
        Interruption action;
        std::string ending;
        // The exit status, or 0 and the signal that kills the program.
        int status;
        int signal_number;
    };
    const Case cases[] = {
        { "Ctrl-C on the terminal", Interruption::break_on_terminal, "^C\r\n", 255, 0 },
        { "SIGTERM", Interruption::terminate, "", 0, SIGTERM },
        { "nothing done", Interruption::none, std::string(graphics_failure) + "\r\n", 1, 0 },
    };
    const SilentXServer server;
    ASSERT_FALSE(server.display().empty()) << "no free display number for the silent server";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionSetup setup;
        setup.environment = own_environment_with(
            { { "DISPLAY", server.display() }, { "WAYLAND_DISPLAY", std::nullopt }, { "TERM", "dumb" } },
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
        case Interruption::none:
            break;
        case Interruption::break_on_terminal:
            program.type("\x03");
            break;
        case Interruption::terminate:
            program.send_signal(SIGTERM);
            break;
        }
        const auto interrupted = Clock::now();
        const std::optional<int> status = program.wait_for_exit(
            std::chrono::milliseconds(platform::XcbWindowDriver::start_bound_milliseconds) + 5s);
        EXPECT_TRUE(
            c.signal_number == 0 ? exited_with(status, c.status) : killed_by(status, c.signal_number));
        if (c.action == Interruption::none) {
            EXPECT_GE(Clock::now() - connected,
                std::chrono::milliseconds(platform::XcbWindowDriver::start_bound_milliseconds));
        } else {
            // At once, not at the start's bound: the window's wait serves
            // the Ctrl-C itself, on a terminal that takes no control
            // sequences too.
            EXPECT_LT(Clock::now() - interrupted, 1500ms);
        }
        EXPECT_EQ(visible(shown_text(program.screen().substr(*wait))), visible("\r\n" + c.ending));
        EXPECT_EQ(describe_mode_difference(program.initial_mode(), program.terminal_mode()), "");
    }
}

} // namespace
} // namespace lsq::testing
