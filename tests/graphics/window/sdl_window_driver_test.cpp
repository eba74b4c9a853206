/*
 * Checks how a 640 x 480 framebuffer is placed in a window, expanded into its pixels and kept on
 * show by the SDL driver, from bare memory up to a window on a virtual X server. The first tests
 * call place_image and scale_into on plain blocks and work out the expected pixels themselves. The
 * next ones open the driver offscreen, read its surface back, and watch what it does to standard
 * error and when it has no display. The last ones share a fixture that starts the server before
 * pointing the environment at it, then send keys or a close request and wait for the resulting
 * event. Tests that open the driver skip themselves where SDL cannot be loaded.
 */
#include "graphics/window/sdl_window_driver.hpp"
#include "graphics/window/window_image.hpp"
#include "support/xvfb.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <vector>

// Last: the X headers define short macros.
#include "support/x11_input.hpp"

namespace lsq::platform {
namespace {

using lsq::testing::ScopedEnvironment;
using lsq::testing::Xvfb;

// --- Placement and expansion, without a window ---

TEST(WindowImage, PlacesTheLargestWholeScaleCentred)
{
    struct Case {
        int width;
        int height;
        ImagePlacement expected;
    };
    // The scale is the smaller of the two whole quotients, and half of what is left over becomes
    // the margin. For 1920 x 1080 the quotients are 3 and 2, so the scale is 2 and the margins are
    // (1920 - 1280) / 2 = 320 and (1080 - 960) / 2 = 60. For 3841 x 2160 the scale is 4 and 3841 -
    // 2560 = 1281 columns are left, 640 of them on the left. For 300 x 200 the scale is held at 1
    // and (300 - 640) / 2 = -170 cuts columns off.
    const Case cases[] = {
        {640, 480, {1, 0, 0}},
        {1280, 960, {2, 0, 0}},
        {1279, 2000, {1, 319, 760}},   // the width decides
        {1920, 1080, {2, 320, 60}},    // the height decides
        {1920, 1440, {3, 0, 0}},
        {3841, 2160, {4, 640, 120}},   // an odd margin puts its extra pixel right
        {800, 600, {1, 80, 60}},
        {300, 200, {1, -170, -140}},   // too small: the middle shows, scale stays 1
    };
    for (const Case& c : cases) {
        EXPECT_EQ(place_image(c.width, c.height), c.expected) << c.width << "x" << c.height;
    }
}

// Pixel values unlike any colour number, so that a value taken from the wrong
// place in the palette cannot pass.
PixelPalette distinct_palette()
{
    PixelPalette palette{};
    for (std::size_t colour = 0; colour < palette.size(); ++colour) {
        // Colour 9 becomes 0xA0B0C000 + 0x00090909 = 0xA0B9C909. The three low bytes vary with the
        // colour, so entries still differ when a pixel keeps just two or three bytes.
        palette[colour] = 0xA0B0C000U + static_cast<std::uint32_t>(colour) * 0x00010101U;
    }
    return palette;
}

std::uint32_t read_pixel(const std::vector<std::uint8_t>& block, const PixelLayout& layout, int x, int y)
{
    // Starts at zero because the copy fills just bytes_per_pixel bytes. On a little-endian machine
    // these are the low ones, so three bytes of 0xA0B9C909 read back as 0x00B9C909, which is what
    // the mask in the test below leaves.
    std::uint32_t value = 0;
    std::memcpy(&value, &block[static_cast<std::size_t>(y * layout.pitch + x * layout.bytes_per_pixel)],
                static_cast<std::size_t>(layout.bytes_per_pixel));
    return value;
}

TEST(WindowImage, ExpandsEveryPixelThroughThePaletteAtEachScale)
{
    Framebuffer screen;
    // Marks in three corners and near the middle show up a lost edge or a shift by one pixel.
    screen.set(0, 0, 9);
    screen.set(1, 0, 15);
    screen.set(639, 479, 14);
    screen.set(320, 240, 15);
    screen.set(0, 479, 9);
    // Forty columns in a row run through the sixteen colours more than twice, starting at 100 % 16
    // = 4, so neighbouring pixels differ and a wrong column cannot pass here.
    for (int column = 100; column < 140; ++column) {
        screen.set(column, 7, static_cast<std::uint8_t>(column % 16));
    }

    struct Case {
        int width;
        int height;
        int bytes_per_pixel;
    };
    // The sizes give scales 1, 2 and 3. 1290 x 970 leaves margins of 5 and 5; 1925 x 1443 leaves 5
    // columns and 3 rows, so the margins are 2 and 1. 600 x 400 is smaller than the screen and
    // gives -20 and -40, which tests the clipping.
    const Case cases[] = {
        {640, 480, 4}, {1290, 970, 4}, {1925, 1443, 4}, {700, 500, 2}, {645, 481, 3}, {600, 400, 4},
    };
    const PixelPalette palette = distinct_palette();
    // Indexed by the bytes of a pixel: entry 2 keeps 16 bits, entry 3 keeps 24. Entry 0 just fills
    // the place.
    const std::uint32_t value_mask[] = {0, 0xFFU, 0xFFFFU, 0xFFFFFFU, 0xFFFFFFFFU};
    constexpr std::uint8_t padding = 0x5A;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " +
                     std::to_string(c.bytes_per_pixel) + " bytes a pixel");
        // Rows carry padding past their pixels, which must stay untouched.
        const PixelLayout layout{c.width, c.height, c.width * c.bytes_per_pixel + 12, c.bytes_per_pixel};
        // The whole block starts out as the padding value, so a write past the end of a row's
        // pixels shows up in the last loop. At 645 pixels of 3 bytes the pitch is 1935 + 12 =
        // 1947, so rows do not start on multiples of four either.
        std::vector<std::uint8_t> block(static_cast<std::size_t>(layout.pitch * layout.height), padding);
        const ImagePlacement placement = place_image(c.width, c.height);
        scale_into(screen, palette, block.data(), layout, placement);

        const std::uint32_t mask = value_mask[c.bytes_per_pixel];
        // Both loops stop at five wrong pixels, since one misplaced image would otherwise report
        // hundreds of thousands.
        int wrong = 0;
        for (int y = 0; y < c.height && wrong < 5; ++y) {
            for (int x = 0; x < c.width && wrong < 5; ++x) {
                const int dx = x - placement.left;
                const int dy = y - placement.top;
                // The signs have to be tested before dividing: -1 / 3 is 0 in C++, so a margin
                // pixel would otherwise pass for column 0 of the screen. Pixels outside the image
                // are expected in colour 0.
                const bool inside = dx >= 0 && dy >= 0 && dx < 640 * placement.scale && dy < 480 * placement.scale;
                const std::uint8_t colour = inside ? screen.at(dx / placement.scale, dy / placement.scale) : 0;
                const std::uint32_t expected = palette[colour] & mask;
                const std::uint32_t actual = read_pixel(block, layout, x, y);
                if (actual != expected) {
                    ++wrong;
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << actual << " instead of "
                                  << expected;
                }
            }
        }
        for (int y = 0; y < c.height; ++y) {
            for (int byte = c.width * c.bytes_per_pixel; byte < layout.pitch; ++byte) {
                ASSERT_EQ(block[static_cast<std::size_t>(y * layout.pitch + byte)], padding) << "row " << y;
            }
        }
    }
}

TEST(WindowImage, KeepsScreenPixelsSharpSquares)
{
    Framebuffer screen;
    screen.set(0, 0, 9);
    screen.set(1, 0, 14);
    screen.set(0, 1, 15);
    const PixelPalette palette = distinct_palette();
    // 1930 x 1450: scale 3 with margins of 5 columns and 5 rows.
    const PixelLayout layout{1930, 1450, 1930 * 4, 4};
    std::vector<std::uint8_t> block(static_cast<std::size_t>(layout.pitch * layout.height));
    scale_into(screen, palette, block.data(), layout, place_image(layout.width, layout.height));
    // Rows of the image's top-left corner, one character a window pixel:
    // B colour 9, Y colour 14, W colour 15, . colour 0.
    const char* expected[] = {
        "..........",
        "..........",
        "..........",
        "..........",
        "..........",
        ".....BBBYY",
        ".....BBBYY",
        ".....BBBYY",
        ".....WWW..",
    };
    // Window rows 5 to 7 come from screen row 0 and row 8 from screen row 1. Columns 5 to 7 are
    // screen column 0, while columns 8 and 9 are the first two of the three that show column 1.
    for (int y = 0; y < 9; ++y) {
        std::string row;
        for (int x = 0; x < 10; ++x) {
            const std::uint32_t value = read_pixel(block, layout, x, y);
            // A value that matches none of the four colours, such as a blend of two neighbours,
            // becomes a question mark and fails the row.
            row.push_back(value == palette[9] ? 'B' : value == palette[14] ? 'Y' : value == palette[15] ? 'W' :
                          value == palette[0] ? '.' : '?');
        }
        EXPECT_EQ(row, expected[y]) << "row " << y;
    }
}

// --- The driver ---

struct Descriptor {
    // Device and inode together name a file, so two descriptors opened separately on the same file
    // compare equal. That is how descriptor 2 can be matched against a path.
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const Descriptor&, const Descriptor&) = default;
};

Descriptor describe(int descriptor)
{
    struct stat status {};
    // A descriptor that is not open yields the zero pair instead of a failure, leaving the
    // comparison in the test to tell.
    if (fstat(descriptor, &status) != 0) {
        return {};
    }
    return {status.st_dev, status.st_ino};
}

Descriptor describe_path(const char* path)
{
    struct stat status {};
    stat(path, &status);
    return {status.st_dev, status.st_ino};
}

bool sdl_loadable(std::string& reason)
{
    // The library is opened just to learn whether it can be, and closed again. The error text has
    // to be fetched before another dl call replaces it, and dlerror may return null.
    void* library = dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) {
        const char* error = dlerror();
        reason = std::string("libSDL2-2.0.so.0 cannot be loaded: ") + (error != nullptr ? error : "");
        return false;
    }
    dlclose(library);
    return true;
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper
// function it would leave the helper and let the test run on. The do-while makes it a single
// statement.
#define LSQ_REQUIRE_SDL()                                                                                    \
    do {                                                                                                     \
        std::string reason;                                                                                  \
        if (!sdl_loadable(reason)) {                                                                         \
            GTEST_SKIP() << reason;                                                                          \
        }                                                                                                    \
    } while (false)

// Two lines in colour 15 cross at (100, 400), with a lone pixel of colour 14 at (155, 390) near
// them. The opposite corners carry different colours, so a shifted, cropped or mirrored image does
// not match.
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

// Every surface pixel against the screen at the given placement.
void expect_surface_shows(const WindowDriver::Snapshot& snapshot, const Framebuffer& screen,
                          const ImagePlacement& placement)
{
    int wrong = 0;
    for (int y = 0; y < snapshot.height && wrong < 5; ++y) {
        for (int x = 0; x < snapshot.width && wrong < 5; ++x) {
            const int dx = x - placement.left;
            const int dy = y - placement.top;
            const bool inside = dx >= 0 && dy >= 0 && dx < 640 * placement.scale && dy < 480 * placement.scale;
            // The snapshot holds red, green and blue values, not palette indices, so the expected
            // index goes through default_palette first. Margins are expected in its entry 0.
            const Rgb expected = default_palette[inside ? screen.at(dx / placement.scale, dy / placement.scale) : 0];
            const Rgb actual = snapshot.at(x, y);
            if (!(actual == expected)) {
                ++wrong;
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int{actual.red} << "," << int{actual.green}
                              << "," << int{actual.blue};
            }
        }
    }
}

TEST(WindowDriver, OffscreenShowsTheFramebufferInThePaletteColours)
{
    LSQ_REQUIRE_SDL();
    // Not const, since the test draws on it while the window is open. It is declared before the
    // driver and so outlives it, which matters because the driver goes on showing this same
    // object.
    Framebuffer screen = sample_screen();
    Terminal console;
    WindowDriver driver(console, WindowDriverOptions{.offscreen = true});
    ASSERT_TRUE(driver.open(screen)) << driver.failure();
    EXPECT_EQ(driver.video_driver(), "offscreen");

    WindowDriver::Snapshot shown = driver.read_surface();
    // The offscreen surface's size is not fixed here. At 640 x 480 or more the placement has no
    // negative margins, so the lookups below stay inside the surface.
    ASSERT_GE(shown.width, 640);
    ASSERT_GE(shown.height, 480);
    const ImagePlacement placement = place_image(shown.width, shown.height);
    expect_surface_shows(shown, screen, placement);
    // Maps a screen pixel to the top left window pixel of its square. With scale 2 and margins 320
    // and 60, screen pixel (155, 390) would be read at (630, 840).
    const auto at = [&](int column, int row) {
        return shown.at(placement.left + column * placement.scale, placement.top + row * placement.scale);
    };
    // These colours are written out as numbers because expect_surface_shows takes its own from
    // default_palette and would agree with a wrong entry there.
    EXPECT_EQ(at(1, 1), (Rgb{0, 0, 0}));
    EXPECT_EQ(at(0, 0), (Rgb{85, 85, 255}));
    EXPECT_EQ(at(155, 390), (Rgb{255, 255, 85}));
    EXPECT_EQ(at(300, 400), (Rgb{255, 255, 255}));

    // A wait shows what was drawn since, whether or not changed() was called.
    screen.set(320, 240, 14);
    driver.before_wait();
    EXPECT_EQ(driver.read_surface().at(placement.left + 320 * placement.scale, placement.top + 240 * placement.scale),
              (Rgb{255, 255, 85}));
    screen.set(321, 240, 9);
    driver.changed();
    driver.before_wait();
    expect_surface_shows(driver.read_surface(), screen, placement);
    EXPECT_EQ(driver.pump(), WaitCompanion::Event::none);
    driver.close();
    EXPECT_TRUE(driver.read_surface().pixels.empty());
}

TEST(WindowDriver, KeepsStandardErrorAwayWhileOpenAndPutsItBack)
{
    LSQ_REQUIRE_SDL();
    // Whatever descriptor 2 is when the test starts is the reference, be it a terminal, a file or
    // a pipe.
    const Descriptor before = describe(2);
    Framebuffer screen;
    {
        Terminal console;
    WindowDriver driver(console, WindowDriverOptions{.offscreen = true});
        ASSERT_TRUE(driver.open(screen)) << driver.failure();
        EXPECT_EQ(describe(2), describe_path("/dev/null"));
        driver.close();
        EXPECT_EQ(describe(2), before);
        // Opening again and leaving it to the destructor restores it as well.
        ASSERT_TRUE(driver.open(screen)) << driver.failure();
        EXPECT_EQ(describe(2), describe_path("/dev/null"));
    }
    EXPECT_EQ(describe(2), before);
}

TEST(WindowDriver, RefusesWithoutARealWindowSystem)
{
    LSQ_REQUIRE_SDL();
    struct Case {
        const char* name;
        const char* display;
        const char* wayland_display;
        const char* video_driver;
    };
    const Case cases[] = {
        {"no display named", nullptr, nullptr, nullptr},
        {"empty display names", "", "", nullptr},
        {"offscreen forced", ":0", nullptr, "offscreen"},
        {"dummy forced", ":0", nullptr, "dummy"},
        // SDL must not fall back to a stand-in, or to the console's screen,
        // when the named server is not there.
        {"display without a server", ":31999", nullptr, nullptr},
        {"no display, SDL told to try offscreen too", nullptr, nullptr, "x11,offscreen"},
    };
    const Descriptor error_output = describe(2);
    Framebuffer screen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The three variables are set before the driver is made and, being declared first, are
        // given up after it is destroyed, so the driver lives wholly within one case's
        // environment.
        ScopedEnvironment display("DISPLAY", c.display);
        ScopedEnvironment wayland("WAYLAND_DISPLAY", c.wayland_display);
        ScopedEnvironment video("SDL_VIDEODRIVER", c.video_driver);
        Terminal console;
        WindowDriver driver(console);
        EXPECT_FALSE(driver.open(screen));
        EXPECT_FALSE(driver.failure().empty());
        // A refused open must leave nothing behind: no descriptor to wait on, and standard error
        // back where it was. poll ignores an entry whose descriptor is -1.
        EXPECT_EQ(driver.poll_descriptor(), -1);
        EXPECT_EQ(describe(2), error_output);
    }
}

// --- The driver on an X server ---

class WindowOnX : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping here returns from SetUp, and GoogleTest then does not run the test's body.
        LSQ_REQUIRE_SDL();
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "xdotool is not installed";
        }
        server_ = std::make_unique<Xvfb>();
        if (server_->display().empty()) {
            GTEST_SKIP() << "Xvfb did not start";
        }
        // The display's name is known once the server runs, so the environment follows it.
        display_ = std::make_unique<ScopedEnvironment>("DISPLAY", server_->display().c_str());
        wayland_ = std::make_unique<ScopedEnvironment>("WAYLAND_DISPLAY", nullptr);
        video_ = std::make_unique<ScopedEnvironment>("SDL_VIDEODRIVER", nullptr);
    }

    // Waits the way the terminal does: on the descriptor, then pumps.
    static WaitCompanion::Event wait_for_event(WindowDriver& driver)
    {
        // Gives up after fifty rounds and returns none, so an event that does not come fails the
        // comparison instead of hanging the test. The result of poll is ignored on purpose of the
        // loop: pump runs after a timeout as well as after input.
        for (int round = 0; round < 50; ++round) {
            driver.before_wait();
            pollfd wait{driver.poll_descriptor(), POLLIN, 0};
            poll(&wait, 1, driver.poll_timeout_milliseconds());
            if (const WaitCompanion::Event event = driver.pump(); event != WaitCompanion::Event::none) {
                return event;
            }
        }
        return WaitCompanion::Event::none;
    }

    // Members are destroyed in reverse order, so the environment objects go before the server
    // whose display they name.
    std::unique_ptr<Xvfb> server_;
    std::unique_ptr<ScopedEnvironment> display_;
    std::unique_ptr<ScopedEnvironment> wayland_;
    std::unique_ptr<ScopedEnvironment> video_;
};

TEST_F(WindowOnX, FillsTheDisplayAtTheLargestWholeScale)
{
    const Framebuffer screen = sample_screen();
    Terminal console;
    WindowDriver driver(console);
    ASSERT_TRUE(driver.open(screen)) << driver.failure();
    EXPECT_EQ(driver.video_driver(), "x11");
    EXPECT_GE(driver.poll_descriptor(), 0);
    const WindowDriver::Snapshot shown = driver.read_surface();
    // 1280 x 1024 holds the screen twice over.
    EXPECT_EQ(shown.width, 1280);
    EXPECT_EQ(shown.height, 960);
    expect_surface_shows(shown, screen, {2, 0, 0});
}

TEST_F(WindowOnX, TurnsWhatTheUserDoesInTheWindowIntoEvents)
{
    struct Case {
        const char* keys; // nullptr: close the window instead
        WaitCompanion::Event expected;
    };
    // In the fourth case the letters, the space and Escape come before Return. Had one of them
    // produced an event, wait_for_event would have returned that one first.
    const Case cases[] = {
        {"Return", WaitCompanion::Event::enter},
        {"KP_Enter", WaitCompanion::Event::enter},
        {"ctrl+c", WaitCompanion::Event::interrupt},
        {"a b space Escape Return", WaitCompanion::Event::enter},
        {nullptr, WaitCompanion::Event::closed},
    };
    const Framebuffer screen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys != nullptr ? c.keys : "window closed");
        Terminal console;
        WindowDriver driver(console);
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
    // The console reads from one pipe and writes to the other, while the test keeps input[1] to
    // play the part of someone typing.
    console.start_on(input[0], output[1]);

    // Should the window not end the wait, a line on the terminal's input does.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::atomic<bool> fallback_used = false;
    std::thread fallback([&] {
        std::unique_lock lock(mutex);
        // The predicate covers a wake-up without cause and a notification sent before this thread
        // began to wait. The result is false if done is still unset after 20 seconds, and the
        // newline then frees read_line, so the test fails rather than hangs.
        if (!finished.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) {
            fallback_used = true;
            ASSERT_EQ(::write(input[1], "\n", 1), 1);
        }
    });

    const Framebuffer screen;
    WindowDriver driver(console);
    ASSERT_TRUE(driver.open(screen)) << driver.failure();
    // The key is sent from a second thread because read_line blocks this one until the wait ends.
    std::thread user([] { EXPECT_TRUE(lsq::testing::type_into_plot_window(getpid(), "Return")); });
    console.read_line();
    user.join();
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_one();
    // Joining first makes sure the fallback has made its decision before the flag is read.
    fallback.join();
    EXPECT_FALSE(fallback_used) << "the wait did not end on Enter in the window";

    // Closed, the window is no longer part of a wait: only the terminal's
    // input ends it.
    driver.close();
    // The newline is put into the pipe before the read, so read_line finds its input waiting.
    ASSERT_EQ(::write(input[1], "\n", 1), 1);
    console.read_line();
    console.restore();
}

} // namespace
} // namespace lsq::platform
