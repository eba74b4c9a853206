// The terminal image driver in real terminal emulators on a virtual X
// display: xterm as a VT340 (sixel), plain xterm (no images: the start must
// fail cleanly) and kitty (kitty graphics, software OpenGL). This test binary
// runs itself inside the emulator, where TerminalImageShow opens the driver on
// the real console; the outer test types Enter as real key events on the
// focused window and compares a screenshot with the framebuffer.
#include "graphics/graphics_drivers.hpp"
#include "terminal/terminal.hpp"
#include "graphics/terminal_image/terminal_image_driver.hpp"
#include "graphics/terminal_image/terminal_image_test_screen.hpp"

#include "support/xvfb.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace lsq::platform {
namespace {

using namespace std::chrono_literals;

constexpr const char* show_variable = "LSQ_TERMINAL_IMAGE_SHOW";
constexpr int display_width = 1600;
constexpr int display_height = 1200;
constexpr const char* display_size = "1600x1200x24";

void append_line(const std::string& path, const std::string& line)
{
    std::ofstream(path, std::ios::app) << line << '\n';
}

// The part that runs inside the emulator: what the program does around the
// plot, with the test screen in place of the plot.
TEST(TerminalImageShow, InsideATerminal)
{
    const char* result_path = std::getenv(show_variable);
    if (result_path == nullptr) {
        GTEST_SKIP() << "runs only inside a terminal emulator, started by TerminalImageEndToEnd";
    }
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

bool have_program(const std::string& name)
{
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The first program the test needs that is not installed, or "".
std::string missing_program(const std::vector<std::string>& command)
{
    std::vector<std::string> programs{"Xvfb", "xdotool", "import", command.front()};
    if (std::find(command.begin(), command.end(), "tmux") != command.end()) {
        programs.emplace_back("tmux");
    }
    for (const std::string& program : programs) {
        if (!have_program(program)) {
            return program;
        }
    }
    return "";
}

std::string read_file(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

template <typename Condition>
bool wait_until(Condition condition, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return condition();
}

pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& extra_environment)
{
    std::vector<std::string> environment(extra_environment);
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    std::vector<char*> argv;
    std::vector<char*> envp;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    for (const std::string& entry : environment) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    // Their complaints (missing fonts, a display number in use) are no part of the test.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int result = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? child : -1;
}

void stop(pid_t child)
{
    if (child > 0 && ::waitpid(child, nullptr, WNOHANG) == 0) {
        ::kill(child, SIGTERM);
        ::waitpid(child, nullptr, 0);
    }
}

// A virtual X display of its own, on the first free display number.
class VirtualDisplay {
public:
    VirtualDisplay() : server_(display_size) {}
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    [[nodiscard]] const std::string& name() const { return server_.display(); }

    // Runs a command with this display; true when it exits with 0.
    [[nodiscard]] bool run(const std::string& command) const
    {
        return std::system(("DISPLAY=" + name() + " " + command + " >/dev/null 2>&1").c_str()) == 0;
    }

    // The screen as RGB bytes, row by row.
    [[nodiscard]] std::string screenshot(const std::string& directory) const
    {
        const std::string path = directory + "/screen.rgb";
        if (!run("import -window root -depth 8 rgb:" + path)) {
            return {};
        }
        return read_file(path);
    }

private:
    lsq::testing::Xvfb server_;
};

struct Placement {
    int left = 0;
    int top = 0;
    int scale = 0;
};

bool is_white(const std::string& shot, int column, int row)
{
    const std::size_t at = (static_cast<std::size_t>(row) * display_width + static_cast<std::size_t>(column)) * 3;
    return static_cast<unsigned char>(shot[at]) > 240 && static_cast<unsigned char>(shot[at + 1]) > 240 &&
           static_cast<unsigned char>(shot[at + 2]) > 240;
}

// A white vertical line of the screen, length pixels long from row top of
// column, that no other white line in the screen equals: found enlarged in
// the screenshot (on a black terminal background), it gives scale and origin.
struct Landmark {
    int column;
    int top;
    int length;
};

std::optional<Placement> find_image(const std::string& shot, const Landmark& landmark)
{
    if (shot.size() != std::size_t{display_width} * display_height * 3) {
        return std::nullopt;
    }
    for (int column = 0; column < display_width; ++column) {
        int run = 0;
        for (int row = 0; row <= display_height; ++row) {
            if (row < display_height && is_white(shot, column, row)) {
                ++run;
                continue;
            }
            if (run >= landmark.length && run % landmark.length == 0) {
                const int scale = run / landmark.length;
                return Placement{column - landmark.column * scale, row - run - landmark.top * scale, scale};
            }
            run = 0;
        }
    }
    return std::nullopt;
}

// The test screen's column 100 is white from top to bottom.
constexpr Landmark test_screen_landmark{100, 0, Framebuffer::height};
// The plot's vertical axis runs from (100, 50) to (100, 450).
constexpr Landmark plot_landmark{100, 50, 401};

// Counts the pixels of the image that differ from the framebuffer by more
// than the tolerance in a channel (sixel colours come in whole percent).
int compare_with_screen(const std::string& shot, const Framebuffer& screen, const Placement& placement, int tolerance,
                        std::string& first_errors)
{
    int wrong = 0;
    for (int row = 0; row < Framebuffer::height * placement.scale; ++row) {
        for (int column = 0; column < Framebuffer::width * placement.scale; ++column) {
            const int x = placement.left + column;
            const int y = placement.top + row;
            if (x < 0 || y < 0 || x >= display_width || y >= display_height) {
                continue;
            }
            const Rgb expected = default_palette[screen.at(column / placement.scale, row / placement.scale)];
            const std::size_t at = (static_cast<std::size_t>(y) * display_width + static_cast<std::size_t>(x)) * 3;
            const int found[3] = {static_cast<unsigned char>(shot[at]), static_cast<unsigned char>(shot[at + 1]),
                                  static_cast<unsigned char>(shot[at + 2])};
            const int wanted[3] = {expected.red, expected.green, expected.blue};
            bool differs = false;
            for (int channel = 0; channel < 3; ++channel) {
                differs = differs || std::abs(found[channel] - wanted[channel]) > tolerance;
            }
            if (differs && ++wrong <= 5) {
                std::ostringstream error;
                error << "(" << column << "," << row << ") is " << found[0] << "," << found[1] << "," << found[2]
                      << "; ";
                first_errors += error.str();
            }
        }
    }
    return wrong;
}

struct EmulatorCase {
    const char* name;
    std::vector<std::string> command; // the emulator, up to the program to run
    std::vector<std::string> environment;
    const char* driver;               // the driver expected, or "" when the start must fail
    int scale;
};

void PrintTo(const EmulatorCase& example, std::ostream* stream)
{
    *stream << example.name;
}

class TerminalImageEndToEnd : public ::testing::TestWithParam<EmulatorCase> {};

TEST_P(TerminalImageEndToEnd, ShowsTheFramebufferAndGivesTheScreenBack)
{
    const EmulatorCase& example = GetParam();
    if (const std::string missing = missing_program(example.command); !missing.empty()) {
        GTEST_SKIP() << missing << " is not installed";
    }
    char directory_template[] = "/tmp/lsq-terminal-image-XXXXXX";
    ASSERT_NE(::mkdtemp(directory_template), nullptr);
    const std::string directory = directory_template;
    const std::string results = directory + "/results";
    const std::string status = directory + "/status";

    const VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";

    std::vector<std::string> command = example.command;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    command.insert(command.end(), {"sh", "-c", "\"$0\" --gtest_filter=TerminalImageShow.InsideATerminal; echo $? >" + status,
                                   self});
    std::vector<std::string> environment = example.environment;
    environment.push_back("DISPLAY=" + display.name());
    environment.push_back(std::string(show_variable) + "=" + results);
    const pid_t emulator = spawn(command, environment);
    ASSERT_GT(emulator, 0);

    const auto results_hold = [&](const char* word) { return read_file(results).find(word) != std::string::npos; };
    const std::string window_of = "xdotool search --sync --pid " + std::to_string(emulator) + " | head -1";
    const auto press_enter = [&]() {
        return display.run("sh -c 'xdotool windowfocus --sync $(" + window_of + ") && xdotool key Return'");
    };
    EXPECT_TRUE(wait_until([&] { return results_hold("started"); }, 30s)) << "the emulator did not start the test";
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(press_enter());
    EXPECT_TRUE(wait_until([&] { return results_hold("opened") || results_hold("failed"); }, 10s));
    const std::string outcome = read_file(results);
    RecordProperty("outcome", outcome);

    if (*example.driver == '\0') {
        EXPECT_NE(outcome.find("failed"), std::string::npos) << outcome;
    } else {
        EXPECT_NE(outcome.find(std::string("opened ") + example.driver), std::string::npos) << outcome;
        std::optional<Placement> placement;
        std::string shot;
        wait_until([&] {
            shot = display.screenshot(directory);
            placement = find_image(shot, test_screen_landmark);
            return placement.has_value();
        }, 10s);
        ASSERT_TRUE(placement.has_value()) << "no image on the screen";
        EXPECT_EQ(placement->scale, example.scale);
        std::string errors;
        EXPECT_EQ(compare_with_screen(shot, *testing_screen::make(), *placement, 4, errors), 0) << errors;
        EXPECT_TRUE(press_enter());
        // Back on the normal screen the image is gone.
        EXPECT_TRUE(wait_until([&] { return !find_image(display.screenshot(directory), test_screen_landmark).has_value(); }, 10s));
    }
    EXPECT_TRUE(wait_until([&] { return !read_file(status).empty(); }, 10s)) << "the test inside did not end";
    EXPECT_EQ(read_file(status), "0\n");
    stop(emulator);
    std::filesystem::remove_all(directory);
}

// The emulators both tests run in, with the image kind and scale expected.
const EmulatorCase xterm_vt340{
    "xterm_vt340", {"xterm", "-ti", "vt340", "-bg", "black", "-fg", "white", "-geometry", "120x45+0+0", "-e"}, {}, "sixel", 1};
const EmulatorCase xterm_plain{
    "xterm_plain", {"xterm", "-bg", "black", "-fg", "white", "-geometry", "120x45+0+0", "-e"}, {}, "", 0};
// tmux answers the queries itself, without images.
const EmulatorCase tmux_in_xterm_vt340{"tmux_in_xterm_vt340",
                                       {"xterm", "-ti", "vt340", "-bg", "black", "-fg", "white", "-geometry",
                                        "120x45+0+0", "-e", "tmux", "-L", "lsq-terminal-image-test", "-f", "/dev/null",
                                        "new-session"},
                                       {},
                                       "",
                                       0};
const EmulatorCase kitty{"kitty",
                         {"kitty", "--config", "NONE", "-o", "remember_window_size=no", "-o", "initial_window_width=1400",
                          "-o", "initial_window_height=1100", "-o", "window_padding_width=0"},
                         {"LIBGL_ALWAYS_SOFTWARE=1"},
                         "kitty",
                         2};

std::string emulator_name(const ::testing::TestParamInfo<EmulatorCase>& parameter)
{
    return parameter.param.name;
}

INSTANTIATE_TEST_SUITE_P(Emulators, TerminalImageEndToEnd,
                         ::testing::Values(xterm_vt340, xterm_plain, tmux_in_xterm_vt340, kitty), emulator_name);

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

Framebuffer golden_plot()
{
    Framebuffer screen;
    std::istringstream lines(read_file(std::string(LSQ_TEST_DATA) + "/plot.pixels"));
    std::string line;
    while (std::getline(lines, line)) {
        int column = 0;
        int row = 0;
        int colour = 0;
        if (!line.starts_with("#") && std::sscanf(line.c_str(), "%d %d %d", &column, &row, &colour) == 3) {
            screen.set(column, row, static_cast<std::uint8_t>(colour));
        }
    }
    return screen;
}

// Whether anything is drawn at all (kitty's text is light grey, not white).
bool any_lit(const std::string& shot)
{
    return std::any_of(shot.begin(), shot.end(), [](char channel) { return static_cast<unsigned char>(channel) > 128; });
}

class ProgramInTerminal : public ::testing::TestWithParam<EmulatorCase> {};

TEST_P(ProgramInTerminal, ShowsThePlotBetweenTheWaits)
{
    const EmulatorCase& example = GetParam();
    if (const std::string missing = missing_program(example.command); !missing.empty()) {
        GTEST_SKIP() << missing << " is not installed";
    }
    if (!program_has_terminal_image_driver()) {
        GTEST_SKIP() << "the program's graphics detection does not try the terminal image driver";
    }
    char directory_template[] = "/tmp/lsq-terminal-image-XXXXXX";
    ASSERT_NE(::mkdtemp(directory_template), nullptr);
    const std::string directory = directory_template;
    const std::string status = directory + "/status";
    const VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";

    std::vector<std::string> command = example.command;
    command.insert(command.end(), {"sh", "-c", "unset DISPLAY WAYLAND_DISPLAY; \"$0\"; echo $? >" + status,
                                   LSQPLOT_BINARY});
    std::vector<std::string> environment = example.environment;
    environment.push_back("DISPLAY=" + display.name());
    const pid_t emulator = spawn(command, environment);
    ASSERT_GT(emulator, 0);
    const std::string window_of = "xdotool search --sync --pid " + std::to_string(emulator) + " | head -1";
    const auto press_enter = [&]() {
        return display.run("sh -c 'xdotool windowfocus --sync $(" + window_of + ") && xdotool key Return'");
    };

    EXPECT_TRUE(wait_until([&] { return any_lit(display.screenshot(directory)); }, 30s)) << "no report shown";
    EXPECT_TRUE(press_enter());
    if (*example.driver == '\0') {
        EXPECT_TRUE(wait_until([&] { return !read_file(status).empty(); }, 10s)) << "the program did not end";
        EXPECT_EQ(read_file(status), "1\n");
    } else {
        std::optional<Placement> placement;
        std::string shot;
        wait_until([&] {
            shot = display.screenshot(directory);
            placement = find_image(shot, plot_landmark);
            return placement.has_value();
        }, 10s);
        ASSERT_TRUE(placement.has_value()) << "no plot on the screen";
        EXPECT_EQ(placement->scale, example.scale);
        std::string errors;
        EXPECT_EQ(compare_with_screen(shot, golden_plot(), *placement, 4, errors), 0) << errors;
        EXPECT_TRUE(press_enter());
        EXPECT_TRUE(wait_until([&] { return !read_file(status).empty(); }, 10s)) << "the program did not end";
        EXPECT_EQ(read_file(status), "0\n");
        // The emulator repaints in its own time after the program has gone.
        EXPECT_TRUE(wait_until([&] { return !find_image(display.screenshot(directory), plot_landmark).has_value(); },
                               10s))
            << "the plot stayed";
    }
    stop(emulator);
    std::filesystem::remove_all(directory);
}

INSTANTIATE_TEST_SUITE_P(Emulators, ProgramInTerminal, ::testing::Values(xterm_vt340, xterm_plain, kitty),
                         emulator_name);

} // namespace
} // namespace lsq::platform
