// The window driver: offscreen, the framebuffer in the palette's colours
// and standard error kept away; on a private X server, the window's size,
// what the user does in it, and the terminal's wait ended from it.
#include "graphics/window/sdl/sdl_window_driver.hpp"

#include "graphics/rgb_image.hpp"
#include "graphics/window/file_identity.hpp"
#include "graphics/window/sdl/sdl_available.hpp"
#include "graphics/window/window_image.hpp"
#include "support/tools.hpp"
#include "support/xvfb.hpp"
#include "terminal/posix/posix_terminal.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

// Last: the X headers define short macros.
#include "graphics/window/sdl/sdl_window_surface.hpp"
#include "support/x11_input.hpp"

namespace lsq::platform {
namespace {

using lsq::testing::ScopedEnvironment;
using lsq::testing::Xvfb;
using test::identity_of;
using test::read_window_surface;

Framebuffer sample_screen()
{
    Framebuffer screen;
    for (int column = 100; column <= 600; ++column) {
        screen.set(column, 400, 15);
    }
    for (int row = 50; row <= 450; ++row) {
        screen.set(100, row, 15);
    }
    screen.set(155, 390, 14);
    screen.set(0, 0, 9);
    screen.set(639, 479, 14);
    return screen;
}

// Every pixel of the window's surface against the screen at the placement.
void expect_window_shows(
    const SdlWindowDriver& driver, const Framebuffer& screen, const ImagePlacement& placement)
{
    const test::ImageDifferences wrong
        = differences(read_window_surface(driver.sdl_window()), screen, placement);
    EXPECT_EQ(wrong.count, 0) << wrong.first;
}

TEST(SdlWindowDriver, OffscreenShowsTheFramebufferInThePaletteColours)
{
    LSQ_REQUIRE(test::sdl_unavailable());
    Framebuffer screen = sample_screen();
    Terminal console;
    SdlWindowDriver driver(console, WindowDriverOptions { .offscreen = true });
    ASSERT_TRUE(driver.open(screen)) << driver.failure();
    EXPECT_EQ(driver.video_driver(), "offscreen");

    const test::RgbImage shown = read_window_surface(driver.sdl_window());
    ASSERT_GE(shown.width, 640);
    ASSERT_GE(shown.height, 480);
    const ImagePlacement placement = place_image(shown.width, shown.height);
    expect_window_shows(driver, screen, placement);
    const auto at = [&](int column, int row) {
        return shown.at(placement.left + column * placement.scale, placement.top + row * placement.scale);
    };
    EXPECT_EQ(at(1, 1), (Rgb { 0, 0, 0 }));
    EXPECT_EQ(at(0, 0), (Rgb { 85, 85, 255 }));
    EXPECT_EQ(at(155, 390), (Rgb { 255, 255, 85 }));
    EXPECT_EQ(at(300, 400), (Rgb { 255, 255, 255 }));

    // A wait shows what was drawn since, whether or not changed() was called.
    screen.set(320, 240, 14);
    driver.before_wait();
    EXPECT_EQ(read_window_surface(driver.sdl_window())
                  .at(placement.left + 320 * placement.scale, placement.top + 240 * placement.scale),
        (Rgb { 255, 255, 85 }));
    screen.set(321, 240, 9);
    driver.changed();
    driver.before_wait();
    expect_window_shows(driver, screen, placement);
    EXPECT_EQ(driver.pump(), WaitCompanion::Event::none);
    driver.close();
    EXPECT_EQ(driver.sdl_window(), nullptr);
}

TEST(SdlWindowDriver, KeepsStandardErrorAwayWhileOpenAndPutsItBack)
{
    LSQ_REQUIRE(test::sdl_unavailable());
    const test::FileIdentity before = identity_of(2);
    Framebuffer screen;
    {
        Terminal console;
        SdlWindowDriver driver(console, WindowDriverOptions { .offscreen = true });
        ASSERT_TRUE(driver.open(screen)) << driver.failure();
        EXPECT_EQ(identity_of(2), identity_of("/dev/null"));
        driver.close();
        EXPECT_EQ(identity_of(2), before);
        // Opening again and leaving it to the destructor restores it as well.
        ASSERT_TRUE(driver.open(screen)) << driver.failure();
        EXPECT_EQ(identity_of(2), identity_of("/dev/null"));
    }
    EXPECT_EQ(identity_of(2), before);
}

TEST(SdlWindowDriver, RefusesWithoutARealWindowSystem)
{
    LSQ_REQUIRE(test::sdl_unavailable());
    struct Case {
        const char* name;
        const char* display;
        const char* wayland_display;
        const char* video_driver;
    };
    const Case cases[] = {
        { "no display named", nullptr, nullptr, nullptr },
        { "empty display names", "", "", nullptr },
        { "offscreen forced", ":0", nullptr, "offscreen" },
        { "dummy forced", ":0", nullptr, "dummy" },
        // SDL must not fall back to a stand-in, or to the console's screen,
        // when the named server is not there.
        { "display without a server", ":31999", nullptr, nullptr },
        { "no display, SDL told to try offscreen too", nullptr, nullptr, "x11,offscreen" },
    };
    const test::FileIdentity error_output = identity_of(2);
    Framebuffer screen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment display("DISPLAY", c.display);
        ScopedEnvironment wayland("WAYLAND_DISPLAY", c.wayland_display);
        ScopedEnvironment video("SDL_VIDEODRIVER", c.video_driver);
        Terminal console;
        SdlWindowDriver driver(console);
        EXPECT_FALSE(driver.open(screen));
        EXPECT_FALSE(driver.failure().empty());
        EXPECT_EQ(driver.poll_descriptor(), -1);
        EXPECT_EQ(identity_of(2), error_output);
    }
}

// --- The driver on an X server ---

class WindowOnX : public ::testing::Test {
protected:
    void SetUp() override
    {
        LSQ_REQUIRE(test::sdl_unavailable());
        LSQ_REQUIRE(testing::missing_programs({ "Xvfb", "xdotool" }));
        server_ = std::make_unique<Xvfb>();
        ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
        display_ = std::make_unique<ScopedEnvironment>("DISPLAY", server_->display().c_str());
        wayland_ = std::make_unique<ScopedEnvironment>("WAYLAND_DISPLAY", nullptr);
        video_ = std::make_unique<ScopedEnvironment>("SDL_VIDEODRIVER", nullptr);
    }

    // Waits the way the terminal does: on the descriptor, then pumps.
    static WaitCompanion::Event wait_for_event(SdlWindowDriver& driver)
    {
        for (int round = 0; round < 50; ++round) {
            driver.before_wait();
            pollfd wait { driver.poll_descriptor(), POLLIN, 0 };
            poll(&wait, 1, driver.poll_timeout_milliseconds());
            if (const WaitCompanion::Event event = driver.pump(); event != WaitCompanion::Event::none) {
                return event;
            }
        }
        return WaitCompanion::Event::none;
    }

    std::unique_ptr<Xvfb> server_;
    std::unique_ptr<ScopedEnvironment> display_;
    std::unique_ptr<ScopedEnvironment> wayland_;
    std::unique_ptr<ScopedEnvironment> video_;
};

TEST_F(WindowOnX, FillsTheDisplayAtTheLargestWholeScale)
{
    const Framebuffer screen = sample_screen();
    Terminal console;
    SdlWindowDriver driver(console);
    ASSERT_TRUE(driver.open(screen)) << driver.failure();
    EXPECT_EQ(driver.video_driver(), "x11");
    EXPECT_GE(driver.poll_descriptor(), 0);
    const test::RgbImage shown = read_window_surface(driver.sdl_window());
    // 1280 x 1024 holds the screen twice over.
    EXPECT_EQ(shown.width, 1280);
    EXPECT_EQ(shown.height, 960);
    expect_window_shows(driver, screen, { 2, 0, 0 });
}

TEST_F(WindowOnX, TurnsWhatTheUserDoesInTheWindowIntoEvents)
{
    struct Case {
        const char* keys; // nullptr: close the window instead
        WaitCompanion::Event expected;
    };
    const Case cases[] = {
        { "Return", WaitCompanion::Event::enter },
        { "KP_Enter", WaitCompanion::Event::enter },
        { "ctrl+c", WaitCompanion::Event::interrupt },
        { "a b space Escape Return", WaitCompanion::Event::enter },
        { nullptr, WaitCompanion::Event::closed },
    };
    const Framebuffer screen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys != nullptr ? c.keys : "window closed");
        Terminal console;
        SdlWindowDriver driver(console);
        ASSERT_TRUE(driver.open(screen)) << driver.failure();
        ASSERT_TRUE(c.keys != nullptr ? lsq::testing::type_into_plot_window(getpid(), c.keys)
                                      : lsq::testing::close_plot_window(getpid()));
        EXPECT_EQ(wait_for_event(driver), c.expected);
        driver.close();
    }
}

// The wait of the terminal the driver was given ends on Enter in the window:
// the driver has put itself into that wait, and takes itself out again when
// it closes. The process's own terminal is not the one.
TEST_F(WindowOnX, EndsTheTerminalsWaitForEnter)
{
    int input[2];
    int output[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(pipe(output), 0);
    Terminal console;
    console.start(posix_terminal_on(input[0], output[1]));

    // Should the window not end the wait, a line on the terminal's input does.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::atomic<bool> fallback_used = false;
    std::thread fallback([&] {
        std::unique_lock lock(mutex);
        if (!finished.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) {
            fallback_used = true;
            ASSERT_EQ(::write(input[1], "\n", 1), 1);
        }
    });

    const Framebuffer screen;
    SdlWindowDriver driver(console);
    ASSERT_TRUE(driver.open(screen)) << driver.failure();
    std::thread user([] { EXPECT_TRUE(lsq::testing::type_into_plot_window(getpid(), "Return")); });
    console.read_line();
    user.join();
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_one();
    fallback.join();
    EXPECT_FALSE(fallback_used) << "the wait did not end on Enter in the window";

    // Closed, the window is no longer part of a wait: only the terminal's
    // input ends it.
    driver.close();
    ASSERT_EQ(::write(input[1], "\n", 1), 1);
    console.read_line();
    console.restore();
}

} // namespace
} // namespace lsq::platform
