// The X11 window driver on private X servers: the window's size from the
// screen and the work area, the pixel values it holds on 24- and 16-bit
// screens, the plot reduced on a screen smaller than it, the frame again
// after a resize (reduced below the plot's size), what the user does in it under a
// Latin and a Russian keyboard layout, and a server that is not there.
#include "graphics/window/xcb/xcb_window_driver.hpp"

#include "graphics/downscaler.hpp"
#include "graphics/window/window_image.hpp"
#include "graphics/window/xcb/x11_window_readback.hpp"
#include "graphics/window/xcb/xcb_window.hpp"
#include "support/case_name.hpp"
#include "support/tools.hpp"
#include "support/xvfb.hpp"
#include "terminal/posix/wait_sources.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// Last: the X headers define short macros.
#include "support/x11_input.hpp"

namespace lsq::platform {
namespace {

using lsq::testing::ScopedEnvironment;
using lsq::testing::Xvfb;

Framebuffer sample_screen()
{
    Framebuffer screen;
    for (int column = 100; column <= 600; ++column) {
        screen.set(column, 400, 15);
    }
    for (int row = 50; row <= 450; ++row) {
        screen.set(100, row, 15);
    }
    // Every colour somewhere, the corners among them.
    for (int colour = 0; colour < Framebuffer::colours; ++colour) {
        for (int column = 0; column < 20; ++column) {
            screen.set(200 + colour * 20 + column, 100, static_cast<std::uint8_t>(colour));
        }
    }
    screen.set(0, 0, 9);
    screen.set(639, 479, 14);
    return screen;
}

// A colour's pixel value as each screen depth keeps it: 8 bits a channel,
// or red, green and blue in 5, 6 and 5 bits.
std::uint32_t expected_value(const Rgb& rgb, int depth)
{
    if (depth == 16) {
        return (std::uint32_t { rgb.red } >> 3U) << 11U | (std::uint32_t { rgb.green } >> 2U) << 5U
            | (std::uint32_t { rgb.blue } >> 3U);
    }
    return std::uint32_t { rgb.red } << 16U | std::uint32_t { rgb.green } << 8U | rgb.blue;
}

// What the pixel at (x, y) of a window of the shown size must hold: the
// screen at the window's placement, or the screen reduced where the window
// is smaller than it, colour 0 around either.
class ExpectedWindow {
public:
    ExpectedWindow(const Framebuffer& screen, int width, int height)
        : screen_(screen)
        , reduced_(shows_reduced(width, height))
        , placement_(place_image(width, height))
        , reduction_(place_reduced(width, height))
    {
        if (reduced_) {
            image_ = reduce_screen(screen, default_palette, reduction_.width, reduction_.height);
        }
    }

    [[nodiscard]] Rgb at(int x, int y) const
    {
        if (reduced_) {
            const int dx = x - reduction_.left;
            const int dy = y - reduction_.top;
            const bool inside = dx >= 0 && dy >= 0 && dx < image_.width && dy < image_.height;
            return inside ? image_.at(dx, dy) : default_palette[0];
        }
        const int dx = x - placement_.left;
        const int dy = y - placement_.top;
        const bool inside = dx >= 0 && dy >= 0 && dx < Framebuffer::width * placement_.scale
            && dy < Framebuffer::height * placement_.scale;
        return default_palette[inside ? screen_.at(dx / placement_.scale, dy / placement_.scale) : 0];
    }

private:
    const Framebuffer& screen_;
    bool reduced_;
    ImagePlacement placement_;
    ReducedPlacement reduction_;
    ReducedImage image_;
};

// Every pixel of the window against what it must hold.
std::string wrong_pixels(const test::WindowPixels& shown, const Framebuffer& screen, int depth)
{
    if (shown.values.empty()) {
        return "nothing read back";
    }
    const ExpectedWindow expected(screen, shown.width, shown.height);
    int wrong = 0;
    std::ostringstream first;
    for (int y = 0; y < shown.height; ++y) {
        for (int x = 0; x < shown.width; ++x) {
            const std::uint32_t value = expected_value(expected.at(x, y), depth);
            if (shown.at(x, y) != value && wrong++ == 0) {
                first << "(" << x << ", " << y << ") holds " << std::hex << shown.at(x, y) << " for "
                      << value;
            }
        }
    }
    return wrong == 0 ? "" : std::to_string(wrong) + " wrong, the first " + first.str();
}

bool run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Waits the way the terminal does: on the connection, then pumps.
WaitCompanion::Event wait_for_event(XcbWindowDriver& driver)
{
    for (int round = 0; round < 50; ++round) {
        driver.before_wait();
        WaitSources sources;
        driver.watch(sources);
        pollfd wait { sources[0], POLLIN, 0 };
        const int timeout = driver.poll_timeout_milliseconds();
        poll(&wait, 1, timeout < 0 ? 200 : timeout);
        if (const WaitCompanion::Event event = driver.pump(); event != WaitCompanion::Event::none) {
            return event;
        }
    }
    return WaitCompanion::Event::none;
}

class X11Window : public ::testing::Test {
protected:
    void start_server(const char* screen)
    {
        LSQ_REQUIRE(testing::missing_programs({ "Xvfb", "xdotool", "xprop", "setxkbmap" }));
        server_ = std::make_unique<Xvfb>(screen);
        ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
        display_ = std::make_unique<ScopedEnvironment>("DISPLAY", server_->display().c_str());
    }

    // What the window shows, by wrong_pixels, once the server has handled
    // what the driver sent: the server serves the test's connection apart
    // from the driver's, so it is looked at again until it is right or the
    // time is up.
    static std::string settled_differences(
        XcbWindowDriver& driver, const test::XView& view, const Framebuffer& screen, int depth)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::string wrong;
        do {
            driver.before_wait();
            static_cast<void>(driver.pump());
            wrong = wrong_pixels(view.pixels(driver.window()), screen, depth);
        } while (!wrong.empty() && std::chrono::steady_clock::now() < deadline);
        return wrong;
    }

    std::unique_ptr<Xvfb> server_;
    std::unique_ptr<ScopedEnvironment> display_;
};

struct ScreenCase {
    const char* name;
    const char* screen;
    int depth;
    // Set on the root window as a window manager would, when not empty.
    const char* work_area;
    const char* current_desktop;
    int width;
    int height;
};

class X11WindowOnScreens : public X11Window, public ::testing::WithParamInterface<ScreenCase> { };

TEST_P(X11WindowOnScreens, OpensAtTheLargestWholeScaleAndShowsTheExactPixels)
{
    const ScreenCase& c = GetParam();
    start_server(c.screen);
    ASSERT_FALSE(HasFailure());
    if (*c.work_area != '\0') {
        ASSERT_TRUE(
            run(std::string("xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA '") + c.work_area + "'"));
    }
    if (*c.current_desktop != '\0') {
        ASSERT_TRUE(run(std::string("xprop -root -f _NET_CURRENT_DESKTOP 32c -set _NET_CURRENT_DESKTOP ")
            + c.current_desktop));
    }
    const test::XView view;
    ASSERT_TRUE(view.usable());
    const Framebuffer screen = sample_screen();
    Terminal console;
    XcbWindowDriver driver(console);
    ASSERT_TRUE(driver.open(screen)) << driver.failure();
    const test::XView::Geometry size = view.geometry(driver.window());
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
    EXPECT_EQ(size.depth, c.depth);
    EXPECT_EQ(settled_differences(driver, view, screen, c.depth), "");
}

INSTANTIATE_TEST_SUITE_P(Screens, X11WindowOnScreens,
    ::testing::Values(ScreenCase { "24 bits", "1280x1024x24", 24, "", "", 1280, 960 },
        ScreenCase { "16 bits", "1280x1024x16", 16, "", "", 1280, 960 },
        // A screen that holds the plot six times over opens it four times.
        ScreenCase { "at four times at most", "4000x3000x24", 24, "", "", 2560, 1920 },
        ScreenCase { "a screen the plot's own size", "640x480x24", 24, "", "", 640, 480 },
        // Too small for the plot: the whole of it, reduced to 4:3.
        ScreenCase { "a screen smaller than the plot", "640x400x24", 24, "", "", 533, 400 },
        ScreenCase { "a small screen at 16 bits", "640x400x16", 16, "", "", 533, 400 },
        // A panel leaves 900 rows, which hold the plot once.
        ScreenCase { "the work area, not the screen", "1280x1024x24", 24, "0, 24, 1280, 900", "", 640, 480 },
        ScreenCase { "the current desktop's work area", "1920x1440x24", 24,
            "0, 0, 1920, 1440, 0, 0, 1300, 1000", "1", 1280, 960 }),
    testing::case_name);

// A window made larger shows the screen centred at the scale it now holds,
// colour 0 around it; one made smaller, the whole screen reduced.
TEST_F(X11Window, DrawsTheFrameAgainAtEachSize)
{
    start_server("1280x1024x24");
    ASSERT_FALSE(HasFailure());
    const test::XView view;
    ASSERT_TRUE(view.usable());
    const Framebuffer screen = sample_screen();
    Terminal console;
    XcbWindowDriver driver(console);
    ASSERT_TRUE(driver.open(screen)) << driver.failure();
    // Sizes that stay on the screen, where the server can read the window.
    for (const auto& [width, height] :
        { std::pair { 1279, 990 }, std::pair { 300, 200 }, std::pair { 200, 300 }, std::pair { 640, 479 } }) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        view.resize(driver.window(), width, height);
        EXPECT_EQ(settled_differences(driver, view, screen, 24), "");
        EXPECT_EQ(view.geometry(driver.window()).width, width);
    }
}

// The part of the window another window covered is drawn again once it
// shows, and where no window manager runs, the window takes the keyboard's
// focus itself.
TEST_F(X11Window, DrawsWhatWasCoveredAgainAndTakesTheFocus)
{
    start_server("1280x1024x24");
    ASSERT_FALSE(HasFailure());
    const test::XView view;
    ASSERT_TRUE(view.usable());
    const Framebuffer screen = sample_screen();
    Terminal console;
    XcbWindowDriver driver(console);
    ASSERT_TRUE(driver.open(screen)) << driver.failure();
    EXPECT_EQ(settled_differences(driver, view, screen, 24), "");
    view.cover_and_uncover(800, 600);
    // Only the wait's own pumps, with no change of the screen to send.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string wrong;
    do {
        static_cast<void>(driver.pump());
        wrong = wrong_pixels(view.pixels(driver.window()), screen, 24);
    } while (!wrong.empty() && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(wrong, "");
    FILE* focus = popen("xdotool getwindowfocus 2>/dev/null", "r");
    ASSERT_NE(focus, nullptr);
    unsigned long focused = 0;
    EXPECT_EQ(std::fscanf(focus, "%lu", &focused), 1);
    pclose(focus);
    EXPECT_EQ(focused, driver.window());
}

// A change of the screen reaches the window at the next wait, whether or
// not the driver was told.
TEST_F(X11Window, ShowsAChangedScreenAtTheNextWait)
{
    start_server("1280x1024x24");
    ASSERT_FALSE(HasFailure());
    const test::XView view;
    ASSERT_TRUE(view.usable());
    Framebuffer screen;
    Terminal console;
    XcbWindowDriver driver(console);
    ASSERT_TRUE(driver.open(screen)) << driver.failure();
    for (const bool told : { true, false }) {
        SCOPED_TRACE(told ? "told" : "not told");
        screen.set(told ? 10 : 20, 10, 12);
        if (told) {
            driver.changed();
        }
        EXPECT_EQ(settled_differences(driver, view, screen, 24), "");
    }
}

struct KeysCase {
    const char* name;
    const char* keys; // xdotool's names; nullptr: the window closed instead
    WaitCompanion::Event expected;
};

// What the user does in the window, under the layout the server has: a
// Russian one has no Latin c, and Ctrl with the key in its place is the
// break all the same.
void expect_events(const char* layout, const std::vector<KeysCase>& cases)
{
    for (const KeysCase& c : cases) {
        SCOPED_TRACE(std::string(layout) + ": " + c.name);
        const Framebuffer screen;
        Terminal console;
        XcbWindowDriver driver(console);
        ASSERT_TRUE(driver.open(screen)) << driver.failure();
        ASSERT_TRUE(c.keys != nullptr ? lsq::testing::type_into_plot_window(getpid(), c.keys)
                                      : lsq::testing::close_plot_window(getpid()));
        EXPECT_EQ(wait_for_event(driver), c.expected);
        driver.close();
    }
}

TEST_F(X11Window, TurnsWhatTheUserDoesIntoEvents)
{
    start_server("1280x1024x24");
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(run("setxkbmap -layout us"));
    expect_events("us",
        {
            { "Enter", "Return", WaitCompanion::Event::enter },
            { "the keypad's Enter", "KP_Enter", WaitCompanion::Event::enter },
            { "Ctrl-C", "ctrl+c", WaitCompanion::Event::interrupt },
            { "C without Ctrl, then Enter", "c Return", WaitCompanion::Event::enter },
            { "other keys, then Enter", "a b space Escape ctrl+d Return", WaitCompanion::Event::enter },
            { "the window closed", nullptr, WaitCompanion::Event::closed },
        });
    ASSERT_TRUE(run("setxkbmap -layout ru"));
    expect_events("ru",
        {
            { "Enter", "Return", WaitCompanion::Event::enter },
            { "Ctrl with the C key", "ctrl+Cyrillic_es", WaitCompanion::Event::interrupt },
            { "Ctrl with the D key, then Enter", "ctrl+Cyrillic_ve Return", WaitCompanion::Event::enter },
        });
}

// The keyboard mapping changed while the window shows (the user switched
// to Dvorak, whose c is on the key of the QWERTY i): the window reads it
// again, and the key in the C's place is no longer the break.
TEST_F(X11Window, ReadsTheKeyboardMappingAgainWhenItChanges)
{
    start_server("1280x1024x24");
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(run("setxkbmap -layout us"));
    const Framebuffer screen;
    Terminal console;
    XcbWindowDriver driver(console);
    ASSERT_TRUE(driver.open(screen)) << driver.failure();
    ASSERT_TRUE(run("setxkbmap -layout us -variant dvorak"));
    // The server's word of the change, and the new mapping, come to the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < deadline) {
        driver.before_wait();
        static_cast<void>(driver.pump());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(lsq::testing::type_into_plot_window(getpid(), "ctrl+j Return"));
    EXPECT_EQ(wait_for_event(driver), WaitCompanion::Event::enter);
    ASSERT_TRUE(lsq::testing::type_into_plot_window(getpid(), "ctrl+c"));
    EXPECT_EQ(wait_for_event(driver), WaitCompanion::Event::interrupt);
}

TEST_F(X11Window, RefusesWithoutAServer)
{
    const Framebuffer screen;
    for (const char* display : { ":31999", "" }) {
        SCOPED_TRACE(display);
        const ScopedEnvironment named("DISPLAY", display);
        Terminal console;
        XcbWindowDriver driver(console);
        const auto before = std::chrono::steady_clock::now();
        EXPECT_FALSE(driver.open(screen));
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
        EXPECT_NE(driver.failure(), "");
        EXPECT_EQ(driver.window(), 0U);
        // Where DISPLAY names nothing, the driver is not among those tried.
        EXPECT_EQ(make_x11_window_driver(console) == nullptr, *display == '\0');
    }
}

} // namespace
} // namespace lsq::platform
