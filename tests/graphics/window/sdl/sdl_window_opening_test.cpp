// Where and how large the window driver opens its window on a private X
// server: the window systems SDL_VIDEODRIVER lists, in its order, and a
// size that a large screen still shows as one window.
#include "graphics/window/sdl/sdl_window_driver.hpp"

#include "graphics/rgb_image.hpp"
#include "graphics/window/sdl/sdl_available.hpp"
#include "graphics/window/window_image.hpp"
#include "support/tools.hpp"
#include "support/xvfb.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// Last: the X headers define short macros.
#include "graphics/window/sdl/sdl_window_surface.hpp"

namespace lsq::platform {
namespace {

using lsq::testing::ScopedEnvironment;
using lsq::testing::Xvfb;

class WindowOpening : public ::testing::Test {
protected:
    void SetUp() override
    {
        LSQ_REQUIRE(test::sdl_unavailable());
        LSQ_REQUIRE(testing::missing_programs({ "Xvfb" }));
        wayland_ = std::make_unique<ScopedEnvironment>("WAYLAND_DISPLAY", nullptr);
    }

    // A new private server with a screen of this size; false when it does
    // not start.
    bool start_server(const char* screen)
    {
        display_.reset();
        server_ = std::make_unique<Xvfb>(screen);
        display_ = std::make_unique<ScopedEnvironment>("DISPLAY", server_->display().c_str());
        return !server_->display().empty();
    }

    std::unique_ptr<Xvfb> server_;
    std::unique_ptr<ScopedEnvironment> display_;
    std::unique_ptr<ScopedEnvironment> wayland_;
};

// SDL_VIDEODRIVER is a list, tried in its order until one starts, the names
// in any case. The program tries the window systems in it the same way and
// passes over SDL's stand-ins for a display, which nobody would see.
TEST_F(WindowOpening, FollowsTheListOfVideoDrivers)
{
    ASSERT_TRUE(start_server("1280x1024x24"));
    struct Case {
        const char* video_driver;
        const char* opens_on; // nullptr: no window
    };
    const Case cases[] = {
        { "x11,wayland", "x11" },
        // No compositor here: Wayland fails, and X is next.
        { "wayland,x11", "x11" },
        { "X11", "x11" },
        { "offscreen,x11", "x11" },
        { "x11,dummy", "x11" },
        { "wayland", nullptr },
        { "dummy,offscreen", nullptr },
        { "kmsdrm", nullptr },
    };
    const Framebuffer screen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.video_driver);
        const ScopedEnvironment video("SDL_VIDEODRIVER", c.video_driver);
        Terminal console;
        SdlWindowDriver driver(console);
        const bool opened = driver.open(screen);
        EXPECT_EQ(opened, c.opens_on != nullptr) << driver.failure();
        if (opened && c.opens_on != nullptr) {
            EXPECT_EQ(driver.video_driver(), c.opens_on);
        } else if (!opened) {
            EXPECT_FALSE(driver.failure().empty());
        }
        driver.close();
    }
}

// Enlarged four times at most, as in a terminal: a screen larger than that
// is most often several monitors that the window would straddle.
TEST_F(WindowOpening, OpensAtFourTimesAtMost)
{
    struct Case {
        const char* screen;
        int width;
        int height;
    };
    const Case cases[] = {
        { "2600x1950x24", 2560, 1920 },
        { "3200x2400x24", 2560, 1920 },
    };
    const ScopedEnvironment video("SDL_VIDEODRIVER", nullptr);
    Framebuffer screen;
    screen.set(0, 0, 15);
    screen.set(639, 479, 14);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        ASSERT_TRUE(start_server(c.screen));
        Terminal console;
        SdlWindowDriver driver(console);
        ASSERT_TRUE(driver.open(screen)) << driver.failure();
        const test::RgbImage shown = test::read_window_surface(driver.sdl_window());
        EXPECT_EQ(shown.width, c.width);
        EXPECT_EQ(shown.height, c.height);
        const test::ImageDifferences wrong
            = differences(shown, screen, place_image(shown.width, shown.height));
        EXPECT_EQ(wrong.count, 0) << wrong.first;
        driver.close();
    }
}

} // namespace
} // namespace lsq::platform
