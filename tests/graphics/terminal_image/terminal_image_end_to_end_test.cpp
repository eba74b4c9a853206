// The terminal image driver in real terminal emulators on a virtual X
// display: xterm as a VT340 (sixel), plain xterm (no images: the start must
// fail cleanly) and kitty (kitty graphics, software OpenGL), each large
// enough for the screen and at its default size, where the screen is
// reduced. This test binary runs itself inside the emulator, where instead of
// running tests it opens the driver on the real console; the outer test
// types Enter as real key events on the focused window and compares a
// screenshot with the framebuffer, enlarged or reduced.
#include "graphics/downscaler.hpp"
#include "graphics/graphics_drivers.hpp"
#include "graphics/terminal_image/terminal_image_detection.hpp"
#include "graphics/terminal_image/terminal_image_driver.hpp"
#include "terminal/terminal.hpp"

#include "graphics/golden_plot.hpp"
#include "graphics/rgb_image.hpp"
#include "graphics/terminal_image/terminal_image_test_screen.hpp"
#include "graphics/x_screenshot.hpp"
#include "support/case_name.hpp"
#include "support/child.hpp"
#include "support/tools.hpp"
#include "support/wait_until.hpp"
#include "support/xvfb.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace lsq::platform {
namespace {

using ::lsq::testing::case_name;
using ::lsq::testing::PrintTo;
using ::lsq::testing::wait_until;

using namespace std::chrono_literals;

constexpr const char* show_variable = "LSQ_TERMINAL_IMAGE_SHOW";
constexpr const char* display_size = "1600x1200x24";

void append_line(const std::string& path, const std::string& line)
{
    std::ofstream(path, std::ios::app) << line << '\n';
}

// What the program does around the plot, with the test screen in place of
// the plot: run inside the emulator, where the outer test reads the results.
void show_test_screen(const char* result_path)
{
    Terminal& console = terminal();
    console.start();
    console.write_text("report before the plot");
    append_line(result_path, "started");
    console.read_line();
    const auto screen = testing_screen::make();
    auto driver = make_terminal_image_driver(console);
    const auto start = std::chrono::steady_clock::now();
    const bool opened = driver->open(*screen);
    const std::chrono::duration<double, std::milli> taken = std::chrono::steady_clock::now() - start;
    std::ostringstream outcome;
    outcome << (opened ? "opened " : "failed ") << driver->name() << " in " << taken.count() << " ms";
    append_line(result_path, outcome.str());
    if (opened) {
        console.read_line();
        driver->close();
    }
    console.restore();
}

// Started by TerminalImageEndToEnd with the results' path in the
// environment, the binary shows the test screen and ends before any test.
class ShowInsideTerminal : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (const char* result_path = std::getenv(show_variable); result_path != nullptr) {
            show_test_screen(result_path);
            std::exit(0);
        }
    }
};

[[maybe_unused]] ::testing::Environment* const show_inside_terminal
    = ::testing::AddGlobalTestEnvironment(new ShowInsideTerminal);

// The first program the test needs that is not installed, or "".
std::string missing_program(const std::vector<std::string>& command)
{
    std::vector<std::string> programs { "Xvfb", "xdotool", "import", command.front() };
    if (std::find(command.begin(), command.end(), "tmux") != command.end()) {
        programs.emplace_back("tmux");
    }
    return lsq::testing::missing_programs(programs);
}

std::string read_file(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// The emulator, with the test's environment under the given variables; its
// complaints (missing fonts, a display number in use) are no part of the
// test.
std::unique_ptr<testing::Child> start_emulator(
    const std::vector<std::string>& arguments, const std::vector<std::string>& extra_environment)
{
    std::vector<std::string> environment(extra_environment);
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    const testing::Command command(arguments, environment);
    return std::make_unique<testing::Child>(
        [&command]() -> int { command.exec(testing::Command::Silence::error_output); });
}

// A virtual X display of its own, on the first free display number.
class VirtualDisplay {
public:
    VirtualDisplay()
        : server_(display_size)
    {
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    [[nodiscard]] const std::string& name() const { return server_.display(); }

    // Runs a command with this display; true when it exits with 0.
    [[nodiscard]] bool run(const std::string& command) const
    {
        return std::system(("DISPLAY=" + name() + " " + command + " >/dev/null 2>&1").c_str()) == 0;
    }

    [[nodiscard]] test::RgbImage screenshot() const { return test::x_screenshot(name(), "root"); }

private:
    lsq::testing::Xvfb server_;
};

bool is_white(const test::RgbImage& shot, int column, int row)
{
    const Rgb pixel = shot.at(column, row);
    return pixel.red > 240 && pixel.green > 240 && pixel.blue > 240;
}

// A white vertical line of the screen, length pixels long from row top of
// column, that no other white line in the screen equals: found enlarged in
// the screenshot (on a black terminal background), it gives scale and origin.
struct Landmark {
    int column;
    int top;
    int length;
};

std::optional<ImagePlacement> find_image(const test::RgbImage& shot, const Landmark& landmark)
{
    for (int column = 0; column < shot.width; ++column) {
        int run = 0;
        for (int row = 0; row <= shot.height; ++row) {
            if (row < shot.height && is_white(shot, column, row)) {
                ++run;
                continue;
            }
            if (run >= landmark.length && run % landmark.length == 0) {
                const int scale = run / landmark.length;
                return ImagePlacement { scale, column - landmark.column * scale,
                    row - run - landmark.top * scale };
            }
            run = 0;
        }
    }
    return std::nullopt;
}

// The image pixel that holds the centre of a screen pixel.
int holder(int screen_pixel, int screen_size, int reduced_size)
{
    return (2 * screen_pixel + 1) * reduced_size / (2 * screen_size);
}

// A reduced image: where and how large it shows, and how it differs from
// the screen reduced to that size.
struct ReducedPlacement {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    test::ImageDifferences wrong;
};

// Finds a reduced screen by its landmark, which keeps a column of more than
// half its white: the longest such run in the screenshot gives the size (of
// those the layout makes, 4:3 to the pixel one way or the other) and the
// origin; of the sizes that fit, the one nearest the screenshot wins.
std::optional<ReducedPlacement> find_reduced_image(
    const test::RgbImage& shot, const Framebuffer& screen, const Landmark& landmark, int tolerance)
{
    const auto whitish = [&](int column, int row) {
        const Rgb pixel = shot.at(column, row);
        return std::min({ pixel.red, pixel.green, pixel.blue }) >= 130;
    };
    int run_column = -1;
    int run_top = 0;
    int run_length = 0;
    for (int column = 0; column < shot.width; ++column) {
        int run = 0;
        for (int row = 0; row <= shot.height; ++row) {
            if (row < shot.height && whitish(column, row)) {
                ++run;
                continue;
            }
            if (run > run_length) {
                run_column = column;
                run_top = row - run;
                run_length = run;
            }
            run = 0;
        }
    }
    std::optional<ReducedPlacement> best;
    const auto try_size = [&](int width, int height) {
        const int first = holder(landmark.top, Framebuffer::height, height);
        const int last = holder(landmark.top + landmark.length - 1, Framebuffer::height, height);
        if (last - first + 1 != run_length) {
            return;
        }
        ReducedPlacement found { run_column - holder(landmark.column, Framebuffer::width, width),
            run_top - first, width, height, {} };
        const ReducedImage reduced = reduce_screen(screen, default_palette, width, height);
        found.wrong = differences(
            shot, test::RgbImage { width, height, reduced.pixels }, found.left, found.top, tolerance);
        if (!best || found.wrong.count < best->wrong.count) {
            best = found;
        }
    };
    for (int width = smallest_reduced_width; width < Framebuffer::width; ++width) {
        try_size(width, width * Framebuffer::height / Framebuffer::width);
    }
    for (int height = smallest_reduced_height; height < Framebuffer::height; ++height) {
        try_size(height * Framebuffer::width / Framebuffer::height, height);
    }
    return best;
}

// The test screen's column 100 is white from top to bottom.
constexpr Landmark test_screen_landmark { 100, 0, Framebuffer::height };
// The plot's vertical axis runs from (100, 50) to (100, 450).
constexpr Landmark plot_landmark { 100, 50, 401 };

// The image's pixels that differ from the framebuffer by more than the
// emulators' rounding (sixel colours come in whole percent); the terminal's
// own pixels around it are not looked at.
test::ImageDifferences image_differences(
    const test::RgbImage& shot, const Framebuffer& screen, const ImagePlacement& placement)
{
    return differences(shot, screen, placement, test::Margins::ignored, 4);
}

struct EmulatorCase {
    const char* name;
    std::vector<std::string> command; // the emulator, up to the program to run
    std::vector<std::string> environment;
    const char* driver; // the driver expected, or "" when the start must fail
    int scale; // 0: reduced
    // How far the image's colours may be off the reduced screen's: sixel
    // colours come in a cube of levels, in whole percent.
    int reduced_tolerance = 0;
    // The window resized to this many pixels while the image shows, and the
    // scale the image is then expected at; none when 0.
    int resized_width = 0;
    int resized_height = 0;
    int resized_scale = 0;
};

// Where the screen shows, enlarged (scale) or reduced; the image's
// differences from the screen are expected none.
void expect_image(const VirtualDisplay& display, const EmulatorCase& example, const Framebuffer& screen,
    const Landmark& landmark)
{
    if (example.scale > 0) {
        std::optional<ImagePlacement> placement;
        test::RgbImage shot;
        wait_until(
            [&] {
                shot = display.screenshot();
                placement = find_image(shot, landmark);
                return placement.has_value();
            },
            10s);
        ASSERT_TRUE(placement.has_value()) << "no image on the screen";
        EXPECT_EQ(placement->scale, example.scale);
        const test::ImageDifferences wrong = image_differences(shot, screen, *placement);
        EXPECT_EQ(wrong.count, 0) << wrong.first;
        return;
    }
    std::optional<ReducedPlacement> placement;
    wait_until(
        [&] {
            placement = find_reduced_image(display.screenshot(), screen, landmark, example.reduced_tolerance);
            return placement.has_value() && placement->wrong.count == 0;
        },
        10s);
    ASSERT_TRUE(placement.has_value()) << "no reduced image on the screen";
    ::testing::Test::RecordProperty(
        "reduced_size", std::to_string(placement->width) + "x" + std::to_string(placement->height));
    EXPECT_EQ(placement->wrong.count, 0)
        << placement->width << " x " << placement->height << " at (" << placement->left << ", "
        << placement->top << "): " << placement->wrong.first;
}

class TerminalImageEndToEnd : public ::testing::TestWithParam<EmulatorCase> { };

TEST_P(TerminalImageEndToEnd, ShowsTheFramebufferAndGivesTheScreenBack)
{
    const EmulatorCase& example = GetParam();
    LSQ_REQUIRE(missing_program(example.command));
    char directory_template[] = "/tmp/lsq-terminal-image-XXXXXX";
    ASSERT_NE(::mkdtemp(directory_template), nullptr);
    const std::string directory = directory_template;
    const std::string results = directory + "/results";
    const std::string status = directory + "/status";

    const VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";

    std::vector<std::string> command = example.command;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    command.insert(command.end(), { "sh", "-c", "\"$0\"; echo $? >" + status, self });
    std::vector<std::string> environment = example.environment;
    environment.push_back("DISPLAY=" + display.name());
    environment.push_back(std::string(show_variable) + "=" + results);
    const auto emulator = start_emulator(command, environment);

    const auto results_hold
        = [&](const char* word) { return read_file(results).find(word) != std::string::npos; };
    const std::string window_of
        = "xdotool search --sync --pid " + std::to_string(emulator->pid()) + " | head -1";
    const auto press_enter = [&]() {
        return display.run("sh -c 'xdotool windowfocus --sync $(" + window_of + ") && xdotool key Return'");
    };
    EXPECT_TRUE(wait_until([&] { return results_hold("started"); }, 30s))
        << "the emulator did not start the test";
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(press_enter());
    EXPECT_TRUE(wait_until([&] { return results_hold("opened") || results_hold("failed"); }, 10s));
    const std::string outcome = read_file(results);
    RecordProperty("outcome", outcome);

    if (*example.driver == '\0') {
        EXPECT_NE(outcome.find("failed"), std::string::npos) << outcome;
    } else {
        EXPECT_NE(outcome.find(std::string("opened ") + example.driver), std::string::npos) << outcome;
        expect_image(display, example, *testing_screen::make(), test_screen_landmark);
        EXPECT_TRUE(press_enter());
        // Back on the normal screen the image is gone.
        EXPECT_TRUE(wait_until(
            [&] { return !find_image(display.screenshot(), test_screen_landmark).has_value(); }, 10s));
    }
    EXPECT_TRUE(wait_until([&] { return !read_file(status).empty(); }, 10s))
        << "the screen's show inside did not end";
    EXPECT_EQ(read_file(status), "0\n");
    emulator->stop();
    std::filesystem::remove_all(directory);
}

// The emulators both tests run in, with the image kind and scale expected.
const EmulatorCase xterm_vt340 { "xterm_vt340",
    { "xterm", "-ti", "vt340", "-bg", "black", "-fg", "white", "-geometry", "120x45+0+0", "-e" }, {}, "sixel",
    1 };
const EmulatorCase xterm_plain { "xterm_plain",
    { "xterm", "-bg", "black", "-fg", "white", "-geometry", "120x45+0+0", "-e" }, {}, "", 0 };
// tmux answers the queries itself, without images.
const EmulatorCase tmux_in_xterm_vt340 { "tmux_in_xterm_vt340",
    { "xterm", "-ti", "vt340", "-bg", "black", "-fg", "white", "-geometry", "120x45+0+0", "-e", "tmux", "-L",
        "lsq-terminal-image-test", "-f", "/dev/null", "new-session" },
    {}, "", 0 };
const EmulatorCase kitty { "kitty",
    { "kitty", "--config", "NONE", "-o", "remember_window_size=no", "-o", "initial_window_width=1400", "-o",
        "initial_window_height=1100", "-o", "window_padding_width=0" },
    { "LIBGL_ALWAYS_SOFTWARE=1" }, "kitty", 2 };

// At their default sizes: 80 x 24 cells of 6 x 13 pixels, and kitty's 640 x 400 window.
const EmulatorCase xterm_vt340_80x24 { "xterm_vt340_80x24",
    { "xterm", "-ti", "vt340", "-bg", "black", "-fg", "white", "-geometry", "80x24+0+0", "-e" }, {}, "sixel",
    0, 16 };
const EmulatorCase kitty_640x400 { "kitty_640x400",
    { "kitty", "--config", "NONE", "-o", "remember_window_size=no", "-o", "initial_window_width=640", "-o",
        "initial_window_height=400", "-o", "window_padding_width=0" },
    { "LIBGL_ALWAYS_SOFTWARE=1" }, "kitty", 0, 4 };

// Grown while the plot shows, to a window where it fits at 1.
EmulatorCase resized(EmulatorCase example, int width, int height, int scale)
{
    example.name = "xterm_vt340_80x24_resized";
    example.resized_width = width;
    example.resized_height = height;
    example.resized_scale = scale;
    return example;
}

INSTANTIATE_TEST_SUITE_P(Emulators, TerminalImageEndToEnd,
    ::testing::Values(xterm_vt340, xterm_plain, tmux_in_xterm_vt340, kitty, xterm_vt340_80x24), case_name);

// The whole program, as over SSH: no window system (DISPLAY unset inside the
// terminal), the report, Enter, the plot in the terminal, Enter, the report
// back and exit status 0; plain xterm ends with the graphics error and 1.
bool program_has_terminal_image_driver()
{
    for (const std::unique_ptr<GraphicsDriver>& driver : default_graphics_drivers(terminal())) {
        if (driver->name() == "terminal image") {
            return true;
        }
    }
    return false;
}

// Whether anything is drawn at all (kitty's text is light grey, not white).
bool any_lit(const test::RgbImage& shot)
{
    return std::any_of(shot.pixels.begin(), shot.pixels.end(),
        [](const Rgb& pixel) { return pixel.red > 128 || pixel.green > 128 || pixel.blue > 128; });
}

class ProgramInTerminal : public ::testing::TestWithParam<EmulatorCase> { };

TEST_P(ProgramInTerminal, ShowsThePlotBetweenTheWaits)
{
    const EmulatorCase& example = GetParam();
    LSQ_REQUIRE(missing_program(example.command));
    ASSERT_TRUE(program_has_terminal_image_driver())
        << "the program's graphics detection does not try the terminal image driver";
    char directory_template[] = "/tmp/lsq-terminal-image-XXXXXX";
    ASSERT_NE(::mkdtemp(directory_template), nullptr);
    const std::string directory = directory_template;
    const std::string status = directory + "/status";
    const VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";

    std::vector<std::string> command = example.command;
    command.insert(command.end(),
        { "sh", "-c", "unset DISPLAY WAYLAND_DISPLAY; \"$0\"; echo $? >" + status, LSQPLOT_BINARY });
    std::vector<std::string> environment = example.environment;
    environment.push_back("DISPLAY=" + display.name());
    const auto emulator = start_emulator(command, environment);
    const std::string window_of
        = "xdotool search --sync --pid " + std::to_string(emulator->pid()) + " | head -1";
    const auto press_enter = [&]() {
        return display.run("sh -c 'xdotool windowfocus --sync $(" + window_of + ") && xdotool key Return'");
    };

    EXPECT_TRUE(wait_until([&] { return any_lit(display.screenshot()); }, 30s)) << "no report shown";
    EXPECT_TRUE(press_enter());
    if (*example.driver == '\0') {
        EXPECT_TRUE(wait_until([&] { return !read_file(status).empty(); }, 10s)) << "the program did not end";
        EXPECT_EQ(read_file(status), "1\n");
    } else {
        expect_image(display, example, test::golden_plot(), plot_landmark);
        if (example.resized_width > 0) {
            EXPECT_TRUE(display.run("sh -c 'xdotool windowsize $(" + window_of + ") "
                + std::to_string(example.resized_width) + " " + std::to_string(example.resized_height)
                + "'"));
            EmulatorCase resized = example;
            resized.scale = example.resized_scale;
            expect_image(display, resized, test::golden_plot(), plot_landmark);
        }
        EXPECT_TRUE(press_enter());
        EXPECT_TRUE(wait_until([&] { return !read_file(status).empty(); }, 10s)) << "the program did not end";
        EXPECT_EQ(read_file(status), "0\n");
        // The emulator repaints in its own time after the program has gone.
        EXPECT_TRUE(
            wait_until([&] { return !find_image(display.screenshot(), plot_landmark).has_value(); }, 10s))
            << "the plot stayed";
    }
    emulator->stop();
    std::filesystem::remove_all(directory);
}

INSTANTIATE_TEST_SUITE_P(Emulators, ProgramInTerminal,
    ::testing::Values(xterm_vt340, xterm_plain, kitty, xterm_vt340_80x24, kitty_640x400,
        resized(xterm_vt340_80x24, 1000, 800, 1)),
    case_name);

} // namespace
} // namespace lsq::platform
