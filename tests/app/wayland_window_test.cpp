// The built program with its plot in the Wayland window of its own, beside
// the table over the desktops: under weston, which offers no server-side
// decorations and no tool that reads its screen, where the window must open
// and every ending work; its size and scale in sway's and weston's outputs'
// pixels, with the title bar of its own where the compositor draws no frame,
// and that bar and the plot below it on sway's screen; sway frozen while the
// plot shows; and a compositor that never answers or goes amid the start.
#include "graphics/golden_plot.hpp"
#include "graphics/rgb_image.hpp"
#include "graphics/window/headless_compositor.hpp"
#include "graphics/window/wayland/virtual_pointer.hpp"
#include "graphics/window/wayland/wayland_window_driver.hpp"
#include "graphics/window/wayland/wayland_window_frame.hpp"
#include "support/exit_status.hpp"
#include "support/program_run.hpp"
#include "support/pty_session.hpp"
#include "support/shown_text.hpp"
#include "support/test_locale.hpp"
#include "support/tools.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lsq::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::HeadlessCompositor;

// A Wayland session without X, as the program finds it; the terminal takes
// no images, so the plot shows in a window or nowhere.
EnvironmentChanges wayland_session(const std::string& runtime_directory, const std::string& display)
{
    return { { "DISPLAY", std::nullopt }, { "WAYLAND_DISPLAY", display },
        { "XDG_RUNTIME_DIR", runtime_directory }, { "TERM", "dumb" } };
}

class ProgramOnWeston : public ::testing::Test {
protected:
    void SetUp() override
    {
        LSQ_REQUIRE(missing_programs({ "weston" }));
        const LocaleLookup locale = locale_for_program("C.UTF-8");
        LSQ_REQUIRE(locale.reason);
        locale_settings_ = locale.environment;
    }
    std::vector<std::string> locale_settings_;
};

// The legend reaches the terminal only once the plot shows somewhere, and
// with TERM=dumb that is a window.
TEST_F(ProgramOnWeston, ShowsThePlotInItsOwnWindowAndEndsEveryWay)
{
    enum class Action { enter_on_terminal, break_on_terminal, compositor_ends };
    struct Case {
        const char* name;
        Action action;
        std::string ending;
        int status;
    };
    const Case cases[] = {
        { "Enter on the terminal", Action::enter_on_terminal, "\r\n", 0 },
        { "Ctrl-C on the terminal", Action::break_on_terminal, "^C\r\n", 255 },
        { "the compositor ends", Action::compositor_ends, "\r\nThe plot window's display was lost.\r\n", 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessCompositor compositor(HeadlessCompositor::Kind::weston);
        ASSERT_EQ(compositor.failure(), "") << "weston did not start";
        SessionSetup setup;
        setup.environment = own_environment_with(
            wayland_session(compositor.runtime_directory(), compositor.wayland_display()), locale_settings_);
        PtySession program(setup);
        const std::optional<std::size_t> wait = reach_first_wait(program, residual_line(), window_patience);
        ASSERT_TRUE(wait) << visible(program.screen());
        program.type("\r");
        ASSERT_TRUE(program.read_through(legend_texts, *wait, window_patience)) << visible(program.screen());
        EXPECT_FALSE(program.wait_for_exit(200ms).has_value()) << "the second wait did not hold";
        switch (c.action) {
        case Action::enter_on_terminal:
            program.type("\r");
            break;
        case Action::break_on_terminal:
            program.type("\x03");
            break;
        case Action::compositor_ends:
            compositor.stop();
            break;
        }
        EXPECT_TRUE(exited_with(program.wait_for_exit(window_patience), c.status));
        EXPECT_EQ(
            visible(program.screen().substr(*wait)), visible("\r\n" + std::string(legend_texts) + c.ending));
        EXPECT_EQ(describe_mode_difference(program.initial_mode(), program.terminal_mode()), "");
    }
}

// A compositor stopped while the plot shows holds neither the second wait
// nor the window's close: the terminal ends the run as ever.
TEST(ProgramOnFrozenSway, EndsOnTheTerminal)
{
    LSQ_REQUIRE(missing_programs({ "sway" }));
    const LocaleLookup locale = locale_for_program("C.UTF-8");
    LSQ_REQUIRE(locale.reason);
    struct Case {
        const char* name;
        const char* typed;
        std::string ending;
        int status;
    };
    const Case cases[] = {
        { "Enter on the terminal", "\r", "\r\n", 0 },
        { "Ctrl-C on the terminal", "\x03", "^C\r\n", 255 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessCompositor compositor(HeadlessCompositor::Kind::sway);
        ASSERT_EQ(compositor.failure(), "") << "sway did not start";
        SessionSetup setup;
        setup.environment = own_environment_with(
            wayland_session(compositor.runtime_directory(), compositor.wayland_display()),
            locale.environment);
        PtySession program(setup);
        const std::optional<std::size_t> wait = reach_first_wait(program, residual_line(), window_patience);
        ASSERT_TRUE(wait) << visible(program.screen());
        program.type("\r");
        ASSERT_TRUE(program.read_through(legend_texts, *wait, window_patience)) << visible(program.screen());
        program.read_for(200ms);
        ASSERT_TRUE(compositor.freeze(true));
        program.type(c.typed);
        const std::optional<int> status = program.wait_for_exit(10s);
        ASSERT_TRUE(compositor.freeze(false));
        EXPECT_TRUE(exited_with(status, c.status));
        EXPECT_EQ(
            visible(program.screen().substr(*wait)), visible("\r\n" + std::string(legend_texts) + c.ending));
        EXPECT_EQ(describe_mode_difference(program.initial_mode(), program.terminal_mode()), "");
    }
}

// The window's size in sway's points, as sway's tree says; empty before
// sway names the window "lsqplot".
std::string window_size(const HeadlessCompositor& compositor, pid_t process)
{
    std::string size = compositor.swaymsg("-t get_tree",
        "jq -r '.. | objects | select(.pid? == " + std::to_string(process)
            + " and .name == \"lsqplot\") | \"\\(.window_rect.width)x\\(.window_rect.height)\"'");
    while (!size.empty() && size.back() == '\n') {
        size.pop_back();
    }
    return size;
}

// Where the window shows on the output, in sway's points, once sway names
// it "lsqplot".
struct WindowPlace {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};
std::optional<WindowPlace> window_place(const HeadlessCompositor& compositor, pid_t process)
{
    std::istringstream answer(compositor.swaymsg("-t get_tree",
        "jq -r '.. | objects | select(.pid? == " + std::to_string(process)
            + " and .name == \"lsqplot\") | \"\\(.rect.x + .window_rect.x) \\(.rect.y + "
              ".window_rect.y) \\(.window_rect.width) \\(.window_rect.height)\"'"));
    WindowPlace place;
    if (answer >> place.left >> place.top >> place.width >> place.height) {
        return place;
    }
    return std::nullopt;
}

// The window opens at the largest whole scale of the plot, at most 4, that
// the output holds in its own pixels, and draws in them: a tiled window
// takes its tile. Where the compositor draws no frame (weston, or sway told
// that the window frames itself), the window is the title bar's 24 points
// taller than its plot, which keeps its scale. libwayland-client tells of
// every request under WAYLAND_DEBUG, which shows the buffer's size and the
// scale it is drawn at, where a screenshot could not tell a frame drawn at
// scale 2 from one the compositor enlarged (and weston has no tool that
// reads its screen).
TEST(ProgramOnWaylandDesktops, OpensAndDrawsTheWindowInTheOutputsPixels)
{
    LSQ_REQUIRE(missing_programs({ "sway", "swaymsg", "jq", "weston" }));
    const LocaleLookup locale = locale_for_program("C.UTF-8");
    LSQ_REQUIRE(locale.reason);
    const std::string floating = "for_window [app_id=\"lsqplot\"] floating enable\n";
    const std::string framed_by_itself = "for_window [app_id=\"lsqplot\"] floating enable, border csd\n";
    using Kind = HeadlessCompositor::Kind;
    struct Case {
        const char* name;
        Kind kind;
        test::HeadlessOutput output;
        // The plot's buffer as create_buffer gives it: width, height, stride.
        const char* buffer;
        int scale;
        // As sway's tree gives it; weston's is not looked at.
        const char* window;
    };
    const Case cases[] = {
        { "sway, tiled at scale 2", Kind::sway, { 1280, 1024, 2, "" }, "1280, 1024, 5120", 2, "640x512" },
        { "sway, floating at scale 1", Kind::sway, { 1280, 1024, 1, floating }, "1280, 960, 5120", 1,
            "1280x960" },
        { "sway, floating at scale 2", Kind::sway, { 1600, 1200, 2, floating }, "1280, 960, 5120", 2,
            "640x480" },
        { "sway, floating at scale 2 on a 5K output, 4 times at most", Kind::sway,
            { 5120, 2880, 2, floating }, "2560, 1920, 10240", 2, "1280x960" },
        { "sway, the window framing itself", Kind::sway, { 1280, 1024, 1, framed_by_itself },
            "1280, 984, 5120", 1, "1280x984" },
        { "weston at scale 1", Kind::weston, { 1280, 1024, 1, "" }, "1280, 984, 5120", 1, "" },
        // weston's --width is in points: the output is 2560 x 2048 pixels.
        { "weston at scale 2", Kind::weston, { 1280, 1024, 2, "" }, "2560, 1968, 10240", 2, "" },
        { "weston, a screen just short of the plot at scale 2 with the bar", Kind::weston,
            { 1280, 980, 1, "" }, "640, 504, 2560", 1, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessCompositor compositor(c.kind, c.output);
        ASSERT_EQ(compositor.failure(), "") << "the compositor did not start";
        EnvironmentChanges changes
            = wayland_session(compositor.runtime_directory(), compositor.wayland_display());
        changes["WAYLAND_DEBUG"] = "client";
        SessionSetup setup;
        setup.environment = own_environment_with(changes, locale.environment);
        setup.error_output = Stream::pipe;
        PtySession program(setup);
        const std::optional<std::size_t> wait = reach_first_wait(program, residual_line(), window_patience);
        ASSERT_TRUE(wait) << visible(program.screen());
        program.type("\r");
        ASSERT_TRUE(program.read_through(legend_texts, *wait, window_patience)) << visible(program.screen());
        if (c.kind == Kind::sway) {
            std::string shown;
            const auto deadline = Clock::now() + window_patience;
            while ((shown = window_size(compositor, program.pid())) != c.window && Clock::now() < deadline) {
                std::this_thread::sleep_for(50ms);
            }
            EXPECT_EQ(shown, c.window);
        } else {
            program.read_for(300ms);
        }
        program.type("\r");
        EXPECT_TRUE(exited_with(program.wait_for_exit(window_patience), 0));
        const std::string& requests = program.error_output();
        // create_buffer(new id, offset, width, height, stride, format): the
        // last is the plot's. The blank window's first frame may be one
        // pixel at scale 1; the plot's, the last, is at the case's.
        const std::size_t last_buffer = requests.rfind("create_buffer(new id wl_buffer@");
        ASSERT_NE(last_buffer, std::string::npos) << requests;
        EXPECT_NE(requests.find(std::string(", 0, ") + c.buffer + ", ", last_buffer), std::string::npos)
            << requests.substr(last_buffer, 120);
        const std::size_t last_scale = requests.rfind("set_buffer_scale(");
        ASSERT_NE(last_scale, std::string::npos) << requests;
        EXPECT_EQ(requests.substr(last_scale, 19), "set_buffer_scale(" + std::to_string(c.scale) + ")");
    }
}

// Where sway is told that the window frames itself, its screen shows what
// weston's would: the title bar in its top rows, in buffer pixels at the
// output's scale, and the exact plot below it, which the bar never covers.
// A typed Enter still ends the run.
TEST(ProgramOnSwayWithItsOwnWindowFrame, ShowsTheTitleBarAboveTheExactPlot)
{
    LSQ_REQUIRE(missing_programs({ "sway", "swaymsg", "jq", "grim", "wtype" }));
    const LocaleLookup locale = locale_for_program("C.UTF-8");
    LSQ_REQUIRE(locale.reason);
    const platform::Framebuffer golden = test::golden_plot();
    for (const int scale : { 1, 2 }) {
        SCOPED_TRACE("output scale " + std::to_string(scale));
        const test::HeadlessOutput output { 1280, 1024, scale,
            "for_window [app_id=\"lsqplot\"] floating enable, border csd\n" };
        HeadlessCompositor compositor(HeadlessCompositor::Kind::sway, output);
        ASSERT_EQ(compositor.failure(), "") << "sway did not start";
        SessionSetup setup;
        setup.environment = own_environment_with(
            wayland_session(compositor.runtime_directory(), compositor.wayland_display()),
            locale.environment);
        PtySession program(setup);
        const std::optional<std::size_t> wait = reach_first_wait(program, residual_line(), window_patience);
        ASSERT_TRUE(wait) << visible(program.screen());
        program.type("\r");
        ASSERT_TRUE(program.read_through(legend_texts, *wait, window_patience)) << visible(program.screen());
        // The plot at 2 in buffer pixels, the bar above it: 1280 x 984 buffer
        // pixels at scale 1, 1280 x 1008 at 2.
        const int bar_rows = platform::title_bar_height * scale;
        const int width = 1280;
        const int height = 960 + bar_rows;
        std::vector<std::uint32_t> frame(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        platform::draw_window_frame(golden, frame.data(), width, height, scale, true);
        test::RgbImage bar { width, bar_rows, {} };
        for (std::size_t index = 0; index < static_cast<std::size_t>(width * bar_rows); ++index) {
            const std::uint32_t pixel = frame[index];
            bar.pixels.push_back({ static_cast<std::uint8_t>(pixel >> 16U),
                static_cast<std::uint8_t>(pixel >> 8U), static_cast<std::uint8_t>(pixel) });
        }
        test::RgbImage shown;
        test::ImageDifferences wrong_bar;
        test::ImageDifferences wrong_plot;
        const auto deadline = Clock::now() + window_patience;
        do {
            if (const auto place = window_place(compositor, program.pid())) {
                shown = compositor.screenshot(place->left, place->top, place->width, place->height);
            }
            const bool whole = shown.width == width && shown.height == height;
            wrong_bar
                = whole ? test::differences(shown, bar, 0, 0, 0) : test::ImageDifferences { 1, "no capture" };
            wrong_plot = whole ? test::differences(shown, golden, { 2, 0, bar_rows }, test::Margins::ignored)
                               : test::ImageDifferences { 1, "no capture" };
            if (wrong_bar.count != 0 || wrong_plot.count != 0) {
                std::this_thread::sleep_for(200ms);
            }
        } while ((wrong_bar.count != 0 || wrong_plot.count != 0) && Clock::now() < deadline);
        EXPECT_EQ(shown.width, width);
        EXPECT_EQ(shown.height, height);
        EXPECT_EQ(wrong_bar.count, 0) << "wrong pixels of the bar, the first: " << wrong_bar.first;
        EXPECT_EQ(wrong_plot.count, 0) << "wrong pixels of the plot, the first: " << wrong_plot.first;
        EXPECT_TRUE(compositor.type("-k Return"));
        EXPECT_TRUE(exited_with(program.wait_for_exit(window_patience), 0));
        EXPECT_EQ(
            visible(program.screen().substr(*wait)), visible("\r\n" + std::string(legend_texts) + "\r\n"));
    }
}

// A mouse on the window's own title bar, through a virtual pointer that
// sway's seat takes as a device: a click on the close button ends the
// second wait as the compositor's close does, and a press on the title
// moves the window with the pointer, the keyboard left as it was. Where
// sway frames the window, there is no bar, and a click where the button
// would be does nothing. The pointer shows as the window's own arrow.
TEST(ProgramOnSwayWithAPointer, ClosesAndMovesTheWindowByItsOwnTitleBar)
{
    LSQ_REQUIRE(missing_programs({ "sway", "swaymsg", "jq", "wtype" }));
    const LocaleLookup locale = locale_for_program("C.UTF-8");
    LSQ_REQUIRE(locale.reason);
    enum class Gesture { click_close, drag_title };
    struct Case {
        const char* name;
        const char* frame;
        Gesture gesture;
        bool ends;
    };
    const Case cases[] = {
        { "a click on the close button", "border csd", Gesture::click_close, true },
        { "the title dragged", "border csd", Gesture::drag_title, false },
        { "sway's own frame, a click where the button would be", "border none", Gesture::click_close, false },
    };
    constexpr int screen_width = 1280;
    constexpr int screen_height = 1024;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::HeadlessOutput output { screen_width, screen_height, 1,
            std::string("for_window [app_id=\"lsqplot\"] floating enable, ") + c.frame + "\n" };
        HeadlessCompositor compositor(HeadlessCompositor::Kind::sway, output);
        ASSERT_EQ(compositor.failure(), "") << "sway did not start";
        EnvironmentChanges changes
            = wayland_session(compositor.runtime_directory(), compositor.wayland_display());
        changes["WAYLAND_DEBUG"] = "client";
        SessionSetup setup;
        setup.environment = own_environment_with(changes, locale.environment);
        setup.error_output = Stream::pipe;
        PtySession program(setup);
        const std::optional<std::size_t> wait = reach_first_wait(program, residual_line(), window_patience);
        ASSERT_TRUE(wait) << visible(program.screen());
        program.type("\r");
        ASSERT_TRUE(program.read_through(legend_texts, *wait, window_patience)) << visible(program.screen());
        // The window at its final size: with the bar where it frames itself.
        const int expected_height = std::string(c.frame) == "border csd" ? 984 : 960;
        std::optional<WindowPlace> place;
        const auto deadline = Clock::now() + window_patience;
        while (!((place = window_place(compositor, program.pid())) && place->height == expected_height)
            && Clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(place && place->height == expected_height) << "the window never took its size";
        test::VirtualPointer pointer(compositor.runtime_directory(), compositor.wayland_display());
        ASSERT_EQ(pointer.failure(), "");
        // The seat's new pointer reaches the window before it moves.
        program.read_for(300ms);
        const int y = place->top + 10;
        if (c.gesture == Gesture::click_close) {
            const int x = place->left + place->width - 10;
            pointer.move_to(x - 1, y, screen_width, screen_height);
            pointer.move_to(x, y, screen_width, screen_height);
            pointer.button(true);
            pointer.button(false);
        } else {
            const int x = place->left + 200;
            pointer.move_to(x - 1, y, screen_width, screen_height);
            pointer.move_to(x, y, screen_width, screen_height);
            pointer.button(true);
            program.read_for(200ms);
            pointer.move_to(x - 50, y - 20, screen_width, screen_height);
            pointer.move_to(x - 100, y - 30, screen_width, screen_height);
            pointer.button(false);
            std::optional<WindowPlace> moved;
            const auto moving = Clock::now() + window_patience;
            while ((moved = window_place(compositor, program.pid())) && moved->left == place->left
                && Clock::now() < moving) {
                std::this_thread::sleep_for(50ms);
            }
            ASSERT_TRUE(moved);
            EXPECT_EQ(moved->left, place->left - 100);
            EXPECT_EQ(moved->top, place->top - 30);
        }
        if (!c.ends) {
            EXPECT_FALSE(program.wait_for_exit(300ms).has_value()) << "the second wait did not hold";
            EXPECT_TRUE(compositor.type("-k Return"));
        }
        EXPECT_TRUE(exited_with(program.wait_for_exit(window_patience), 0));
        EXPECT_EQ(
            visible(program.screen().substr(*wait)), visible("\r\n" + std::string(legend_texts) + "\r\n"));
        // The pointer shows as the window's own arrow, not as nothing.
        const std::string& requests = program.error_output();
        const std::size_t arrow = requests.find(".set_cursor(");
        ASSERT_NE(arrow, std::string::npos) << "the window set no arrow for the pointer";
        EXPECT_NE(requests.substr(arrow, 40).find("wl_surface@"), std::string::npos)
            << requests.substr(arrow, 40);
    }
}

// Where WAYLAND_DISPLAY points, a socket that takes the connection and then
// says nothing, as a compositor stopped in a debugger does.
class SilentCompositor {
public:
    SilentCompositor()
    {
        char directory[] = "/tmp/lsq-silent-wayland-XXXXXX";
        if (mkdtemp(directory) == nullptr) {
            return;
        }
        directory_ = directory;
        socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const std::string path = directory_ + "/wayland-0";
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (socket_ < 0 || ::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
            || ::listen(socket_, 8) != 0) {
            directory_.clear();
        }
    }
    SilentCompositor(const SilentCompositor&) = delete;
    SilentCompositor& operator=(const SilentCompositor&) = delete;
    ~SilentCompositor()
    {
        if (socket_ >= 0) {
            ::close(socket_);
        }
        if (!directory_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(directory_, ignored);
        }
    }
    // Empty when the socket could not be made.
    [[nodiscard]] const std::string& runtime_directory() const { return directory_; }
    [[nodiscard]] bool wait_for_client(std::chrono::milliseconds timeout) const
    {
        pollfd waiting { socket_, POLLIN, 0 };
        return ::poll(&waiting, 1, static_cast<int>(timeout.count())) == 1;
    }

    // Takes the waiting client's connection and closes it, as a compositor
    // that ends does; true when there was one.
    [[nodiscard]] bool hang_up() const
    {
        const int client = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
        return client >= 0 && ::close(client) == 0;
    }

private:
    int socket_ = -1;
    std::string directory_;
};

// The run answers Ctrl-C and the ending signals meanwhile, and gives up on
// the window after the bound, once: without another way to show the plot,
// that is the graphics error.
TEST(ProgramWithSilentCompositor, StaysInterruptibleAndGivesUpAfterTheBound)
{
    const LocaleLookup locale = locale_for_program("C.UTF-8");
    LSQ_REQUIRE(locale.reason);
    enum class Interruption { none, break_on_terminal, terminate };
    struct Case {
        const char* name;
        Interruption action;
        std::string ending;
        int status;
        int signal_number;
    };
    const Case cases[] = {
        { "Ctrl-C on the terminal", Interruption::break_on_terminal, "^C\r\n", 255, 0 },
        { "SIGTERM", Interruption::terminate, "", 0, SIGTERM },
        { "nothing done", Interruption::none, std::string(graphics_failure) + "\r\n", 1, 0 },
    };
    constexpr auto bound = std::chrono::milliseconds(platform::WaylandWindowDriver::start_bound_milliseconds);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SilentCompositor compositor;
        ASSERT_FALSE(compositor.runtime_directory().empty()) << "cannot make the silent compositor's socket";
        SessionSetup setup;
        setup.environment = own_environment_with(
            wayland_session(compositor.runtime_directory(), "wayland-0"), locale.environment);
        PtySession program(setup);
        const std::optional<std::size_t> wait = reach_first_wait(program, residual_line(), window_patience);
        ASSERT_TRUE(wait) << visible(program.screen());
        program.type("\r");
        ASSERT_TRUE(compositor.wait_for_client(window_patience)) << "the program never tried the compositor";
        const auto connected = Clock::now();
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
        const std::optional<int> status = program.wait_for_exit(bound + 5s);
        EXPECT_TRUE(
            c.signal_number == 0 ? exited_with(status, c.status) : killed_by(status, c.signal_number));
        if (c.action == Interruption::none) {
            const auto waited = Clock::now() - connected;
            EXPECT_GE(waited, bound);
            // A second try would wait as long again.
            EXPECT_LT(waited, 2 * bound);
        }
        EXPECT_EQ(visible(shown_text(program.screen().substr(*wait))), visible("\r\n" + c.ending));
        EXPECT_EQ(describe_mode_difference(program.initial_mode(), program.terminal_mode()), "");
    }
}

// The compositor's connection closes amid the window's start: with no other
// way to show the plot, the run says the display was lost, and the
// compositor that has gone is not tried again.
TEST(ProgramWithVanishingCompositor, SaysTheDisplayWasLost)
{
    const LocaleLookup locale = locale_for_program("C.UTF-8");
    LSQ_REQUIRE(locale.reason);
    const SilentCompositor compositor;
    ASSERT_FALSE(compositor.runtime_directory().empty()) << "cannot make the compositor's socket";
    SessionSetup setup;
    setup.environment = own_environment_with(
        wayland_session(compositor.runtime_directory(), "wayland-0"), locale.environment);
    PtySession program(setup);
    const std::optional<std::size_t> wait = reach_first_wait(program, residual_line(), window_patience);
    ASSERT_TRUE(wait) << visible(program.screen());
    program.type("\r");
    ASSERT_TRUE(compositor.wait_for_client(window_patience)) << "the program never tried the compositor";
    ASSERT_TRUE(compositor.hang_up());
    EXPECT_TRUE(exited_with(program.wait_for_exit(window_patience), 1));
    EXPECT_FALSE(compositor.wait_for_client(0ms)) << "the compositor was tried again";
    EXPECT_EQ(visible(shown_text(program.screen().substr(*wait))),
        visible("\r\nThe plot window's display was lost.\r\n"));
    EXPECT_EQ(describe_mode_difference(program.initial_mode(), program.terminal_mode()), "");
}

} // namespace
} // namespace lsq::testing
