// The whole program inside tmux (and GNU screen) inside real terminal
// emulators on a virtual X display, as a student over SSH keeps it: the program's pane below and
// right of two others, so that it starts nowhere near the screen's corner.
// With passthrough on, the plot shows exact at the pane's top-left on the
// terminal outside (xterm's sixel, kitty's graphics), Enter ends the run
// with 0, and the pane, its title, its modes and the terminal's settings
// are as they were, with nothing left for the shell; with passthrough off
// (tmux's default) the run ends with the graphics failure, as before, within
// the time the terminal outside is given to answer.
#include "graphics/framebuffer.hpp"
#include "terminal/terminal.hpp"

#include "graphics/golden_plot.hpp"
#include "graphics/rgb_image.hpp"
#include "graphics/x_screenshot.hpp"
#include "support/case_name.hpp"
#include "support/program_run.hpp"
#include "support/tools.hpp"
#include "support/xvfb.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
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

using ::lsq::testing::case_name;

using namespace std::chrono_literals;

std::string read_file(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

template <typename Condition> bool wait_until(Condition condition, std::chrono::milliseconds limit)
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

// What a shell command printed, its last line end taken off.
std::string output_of(const std::string& command)
{
    std::string printed;
    if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char bytes[4096];
        for (std::size_t count; (count = std::fread(bytes, 1, sizeof bytes, pipe)) > 0;) {
            printed.append(bytes, count);
        }
        ::pclose(pipe);
    }
    if (printed.ends_with('\n')) {
        printed.pop_back();
    }
    return printed;
}

// The emulator, its complaints (missing fonts) silenced, in a UTF-8 locale
// whatever the test's: in the C locale tmux and screen take each byte of a
// Cyrillic letter for a cell of its own, the report's lines wrap, and the
// plot's row is no longer the one the test expects. The given environment
// comes first, and the first of a name is the one a program reads.
pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& extra_environment)
{
    std::vector<std::string> environment(extra_environment);
    environment.emplace_back("LC_ALL=C.UTF-8");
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
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int result = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? child : -1;
}

// A tmux server of the test's own, on a socket no other test uses, with
// its own configuration; gone with the object.
class TmuxServer {
public:
    TmuxServer(const std::string& name, const std::string& configuration)
        : socket_("lsq-multiplexer-e2e-" + std::to_string(::getpid()) + "-" + name)
        , configuration_(configuration)
    {
    }
    TmuxServer(const TmuxServer&) = delete;
    TmuxServer& operator=(const TmuxServer&) = delete;
    ~TmuxServer() { static_cast<void>(run("kill-server")); }

    // The command that starts a client of this server.
    [[nodiscard]] std::vector<std::string> client() const
    {
        return { "tmux", "-L", socket_, "-f", configuration_ };
    }

    // What the tmux command printed.
    std::string run(const std::string& arguments) const
    {
        return output_of("tmux -L " + socket_ + " -f " + configuration_ + " " + arguments);
    }

    // A format of the pane, such as its title.
    [[nodiscard]] std::string of(const std::string& pane, const std::string& format) const
    {
        return run("display-message -p -t '" + pane + "' '" + format + "'");
    }

private:
    std::string socket_;
    std::string configuration_;
};

bool is_white(const test::RgbImage& shot, int column, int row)
{
    const Rgb pixel = shot.at(column, row);
    return pixel.red > 240 && pixel.green > 240 && pixel.blue > 240;
}

// The plot's vertical axis, white from (100, 50) to (100, 450) and like no
// other white line of it: found in a screenshot, it gives scale and origin.
std::optional<ImagePlacement> find_plot(const test::RgbImage& shot)
{
    constexpr int axis_column = 100;
    constexpr int axis_top = 50;
    constexpr int axis_length = 401;
    for (int column = 0; column < shot.width; ++column) {
        int run = 0;
        for (int row = 0; row <= shot.height; ++row) {
            if (row < shot.height && is_white(shot, column, row)) {
                ++run;
                continue;
            }
            if (run >= axis_length && run % axis_length == 0) {
                const int scale = run / axis_length;
                return ImagePlacement { scale, column - axis_column * scale, row - run - axis_top * scale };
            }
            run = 0;
        }
    }
    return std::nullopt;
}

// The modes of a pane that a program may change and must give back.
constexpr const char* pane_modes = "#{alternate_on} #{cursor_flag} #{insert_flag} #{keypad_cursor_flag} "
                                   "#{keypad_flag} #{mouse_any_flag} #{wrap_flag} #{origin_flag} "
                                   "#{scroll_region_upper}";

struct MultiplexerCase {
    const char* name;
    std::vector<std::string> emulator; // up to the command it runs
    std::vector<std::string> environment;
    int border; // the emulator's pixels around its text area
    bool passthrough;
};

class ProgramInTmux : public ::testing::TestWithParam<MultiplexerCase> { };

TEST_P(ProgramInTmux, ShowsThePlotOnTheTerminalOutsideWhereAllowedAndLeavesThePaneAsFound)
{
    const MultiplexerCase& example = GetParam();
    LSQ_REQUIRE(
        lsq::testing::missing_programs({ "Xvfb", "xdotool", "import", "tmux", example.emulator.front() }));
    char directory_template[] = "/tmp/lsq-multiplexer-XXXXXX";
    ASSERT_NE(::mkdtemp(directory_template), nullptr);
    const std::string directory = directory_template;
    const std::string configuration = directory + "/tmux.conf";
    std::ofstream(configuration) << (example.passthrough ? "set -g allow-passthrough on\n" : "");
    // The pane's shell: the terminal's settings around the run, its status,
    // then whatever came for the shell in the half second after it.
    const std::string script = directory + "/run.sh";
    std::ofstream(script) << "unset DISPLAY WAYLAND_DISPLAY\n"
                          << "stty -g >" << directory << "/settings-before\n"
                          << LSQPLOT_BINARY << "\n"
                          << "echo $? >" << directory << "/exit\n"
                          << "stty -g >" << directory << "/settings-after\n"
                          << "stty -icanon -echo min 0 time 5; cat >" << directory << "/leftover\n"
                          << "stty \"$(cat " << directory << "/settings-after)\"\n"
                          << "mv " << directory << "/exit " << directory << "/status\n"
                          << "exec sleep 600\n";
    const TmuxServer tmux(example.name, configuration);
    const lsq::testing::Xvfb display("1600x1200x24");
    ASSERT_FALSE(display.display().empty()) << "Xvfb did not start";

    std::vector<std::string> command = example.emulator;
    const std::vector<std::string> client = tmux.client();
    command.insert(command.end(), client.begin(), client.end());
    command.insert(command.end(), { "new-session", "-s", "lesson", "sh " + script });
    std::vector<std::string> environment = example.environment;
    environment.push_back("DISPLAY=" + display.display());
    const pid_t emulator = spawn(command, environment);
    ASSERT_GT(emulator, 0);
    const std::string pane = "lesson:0.0";
    ASSERT_TRUE(wait_until(
        [&] { return tmux.run("capture-pane -p -t " + pane).find("dgi") != std::string::npos; }, 30s))
        << "no report shown: " << tmux.run("capture-pane -p -t " + pane);

    // Two panes above and left of the program's, which stays the active one.
    const std::string pane_id = tmux.of(pane, "#{pane_id}");
    const std::string pane_above
        = tmux.run("split-window -d -b -v -l 8 -P -F '#{pane_id}' -t " + pane_id + " 'exec sleep 600'");
    tmux.run("split-window -d -b -h -l 20 -t " + pane_id + " 'exec sleep 600'");
    ASSERT_EQ(tmux.of(pane_id, "#{pane_active} #{pane_top} #{pane_left}"), "1 9 21");
    const std::string title = tmux.of(pane_id, "#{pane_title}");
    const std::string modes = tmux.of(pane_id, pane_modes);
    std::this_thread::sleep_for(300ms);

    const auto enter = std::chrono::steady_clock::now();
    tmux.run("send-keys -t " + pane_id + " Enter");
    const std::string status = directory + "/status";
    if (example.passthrough) {
        std::optional<ImagePlacement> placement;
        test::RgbImage shot;
        wait_until(
            [&] {
                shot = test::x_screenshot(display.display(), "root");
                placement = find_plot(shot);
                return placement.has_value();
            },
            10s);
        ASSERT_TRUE(placement.has_value()) << "no plot on the screen";
        EXPECT_EQ(placement->scale, 1);
        const test::ImageDifferences wrong
            = differences(shot, test::golden_plot(), *placement, test::Margins::ignored, 4);
        EXPECT_EQ(wrong.count, 0) << wrong.first;
        // At the pane's first cell: the cell's size from the emulator's
        // window and tmux's size in cells.
        const std::string window = output_of("DISPLAY=" + display.display()
            + " sh -c 'xdotool getwindowgeometry $(xdotool search --sync --pid " + std::to_string(emulator)
            + " | head -1)' | sed -n 's/.*Geometry: *//p' | tr x ' '");
        int window_width = 0;
        int window_height = 0;
        std::istringstream(window) >> window_width >> window_height;
        std::istringstream cells(tmux.of(pane_id, "#{client_width} #{client_height}"));
        int columns = 0;
        int rows = 0;
        cells >> columns >> rows;
        ASSERT_GT(columns, 0);
        ASSERT_GT(rows, 0);
        const int cell_width = (window_width - 2 * example.border) / columns;
        const int cell_height = (window_height - 2 * example.border) / rows;
        EXPECT_NEAR(placement->left, example.border + 21 * cell_width, cell_width / 2.0) << window;
        EXPECT_NEAR(placement->top, example.border + 9 * cell_height, cell_height / 2.0) << window;
        EXPECT_EQ(tmux.of(pane_id, "#{pane_title}"), title);

        // The pane above goes: the program's pane grows upwards, and the
        // plot is drawn again at its new first cell, the old one gone.
        tmux.run("kill-pane -t " + pane_above);
        const ImagePlacement before = *placement;
        const auto moved = [&] {
            shot = test::x_screenshot(display.display(), "root");
            placement = find_plot(shot);
            return placement.has_value() && placement->top < before.top;
        };
        ASSERT_TRUE(wait_until(moved, 10s)) << "the plot was not drawn again";
        EXPECT_NEAR(placement->left, example.border + 21 * cell_width, cell_width / 2.0);
        EXPECT_NEAR(placement->top, example.border, cell_height / 2.0);
        EXPECT_EQ(differences(shot, test::golden_plot(), *placement, test::Margins::ignored, 4).count, 0);
        bool old_axis_left = false;
        for (int row = placement->top + Framebuffer::height; row < before.top + 450; ++row) {
            old_axis_left = old_axis_left || is_white(shot, before.left + 100, row);
        }
        EXPECT_FALSE(old_axis_left) << "the plot drawn before the resize stayed below the new one";

        tmux.run("send-keys -t " + pane_id + " Enter");
        ASSERT_TRUE(wait_until([&] { return !read_file(status).empty(); }, 10s)) << "the program did not end";
        EXPECT_EQ(read_file(status), "0\n");
        // tmux redraws the pane on its normal screen, which takes the
        // sixel's cells back; kitty's image is deleted.
        EXPECT_TRUE(wait_until(
            [&] { return !find_plot(test::x_screenshot(display.display(), "root")).has_value(); }, 10s))
            << "the plot stayed";
        EXPECT_NE(tmux.run("capture-pane -p -t " + pane_id).find("dgi"), std::string::npos)
            << "the report is not back: " << tmux.run("capture-pane -p -t " + pane_id);
    } else {
        ASSERT_TRUE(wait_until([&] { return !read_file(status).empty(); }, 10s)) << "the program did not end";
        const auto taken = std::chrono::steady_clock::now() - enter;
        EXPECT_EQ(read_file(status), "1\n");
        EXPECT_NE(
            tmux.run("capture-pane -p -t " + pane_id).find(lsq::testing::graphics_failure), std::string::npos)
            << tmux.run("capture-pane -p -t " + pane_id);
        // The terminal outside is given its time to answer, and no more;
        // the shell's half second for what is left comes after.
        EXPECT_LT(taken, answer_patience + 500ms + 1500ms);
        EXPECT_FALSE(find_plot(test::x_screenshot(display.display(), "root")).has_value());
    }
    EXPECT_EQ(tmux.of(pane_id, "#{pane_title}"), title);
    EXPECT_EQ(tmux.of(pane_id, pane_modes), modes);
    // The scrolling region is the whole pane, however large it has become.
    EXPECT_EQ(tmux.of(pane_id, "#{scroll_region_lower}"),
        std::to_string(std::stoi("0" + tmux.of(pane_id, "#{pane_height}")) - 1));
    EXPECT_EQ(read_file(directory + "/settings-after"), read_file(directory + "/settings-before"));
    EXPECT_EQ(read_file(directory + "/leftover"), "");

    if (::waitpid(emulator, nullptr, WNOHANG) == 0) {
        ::kill(emulator, SIGTERM);
        ::waitpid(emulator, nullptr, 0);
    }
    std::filesystem::remove_all(directory);
}

const std::vector<std::string> xterm_vt340 { "xterm", "-ti", "vt340", "-bg", "black", "-fg", "white",
    "-geometry", "200x80+0+0", "-e" };
const std::vector<std::string> kitty { "kitty", "--config", "NONE", "-o", "remember_window_size=no", "-o",
    "initial_window_width=1400", "-o", "initial_window_height=1100", "-o", "window_padding_width=0" };

INSTANTIATE_TEST_SUITE_P(Emulators, ProgramInTmux,
    ::testing::Values(MultiplexerCase { "xterm_vt340", xterm_vt340, {}, 2, true },
        MultiplexerCase { "kitty", kitty, { "LIBGL_ALWAYS_SOFTWARE=1" }, 0, true },
        MultiplexerCase { "xterm_vt340_passthrough_off", xterm_vt340, {}, 2, false }),
    case_name);

// GNU screen inside xterm, with its alternate screen on (without it screen
// keeps no text of the window to bring back, for this program as for any
// other that takes the whole screen): the plot shows exact through screen's
// pieces, and at the end screen draws the window anew, the report on it.
TEST(ProgramInScreen, ShowsThePlotOnXtermAndGivesTheWindowBack)
{
    LSQ_REQUIRE(lsq::testing::missing_programs({ "Xvfb", "xdotool", "import", "screen", "xterm" }));
    char directory_template[] = "/tmp/lsq-multiplexer-XXXXXX";
    ASSERT_NE(::mkdtemp(directory_template), nullptr);
    const std::string directory = directory_template;
    const std::string configuration = directory + "/screenrc";
    std::ofstream(configuration) << "altscreen on\nstartup_message off\n";
    const std::string script = directory + "/run.sh";
    std::ofstream(script) << "unset DISPLAY WAYLAND_DISPLAY\n"
                          << "stty -g >" << directory << "/settings-before\n"
                          << LSQPLOT_BINARY << "\n"
                          << "echo $? >" << directory << "/exit\n"
                          << "stty -g >" << directory << "/settings-after\n"
                          << "stty -icanon -echo min 0 time 5; cat >" << directory << "/leftover\n"
                          << "stty \"$(cat " << directory << "/settings-after)\"\n"
                          << "mv " << directory << "/exit " << directory << "/status\n"
                          << "exec sleep 600\n";
    const std::string session = "lsq-multiplexer-e2e-" + std::to_string(::getpid()) + "-screen";
    const auto screen
        = [&](const std::string& arguments) { return output_of("screen -S " + session + " " + arguments); };
    const auto window_text = [&] {
        const std::string copy = directory + "/hardcopy";
        std::filesystem::remove(copy);
        screen("-X hardcopy " + copy);
        wait_until([&] { return std::filesystem::exists(copy); }, 2s);
        return read_file(copy);
    };
    const lsq::testing::Xvfb display("1600x1200x24");
    ASSERT_FALSE(display.display().empty()) << "Xvfb did not start";
    const pid_t emulator
        = spawn({ "xterm", "-ti", "vt340", "-bg", "black", "-fg", "white", "-geometry", "200x80+0+0", "-e",
                    "screen", "-c", configuration, "-S", session, "sh", script },
            { "DISPLAY=" + display.display() });
    ASSERT_GT(emulator, 0);
    ASSERT_TRUE(wait_until([&] { return window_text().find("dgi") != std::string::npos; }, 30s))
        << "no report shown: " << window_text();
    std::this_thread::sleep_for(300ms);
    screen("-X stuff '\r'");

    std::optional<ImagePlacement> placement;
    test::RgbImage shot;
    wait_until(
        [&] {
            shot = test::x_screenshot(display.display(), "root");
            placement = find_plot(shot);
            return placement.has_value();
        },
        10s);
    const std::string status = directory + "/status";
    if (placement) {
        EXPECT_EQ(placement->scale, 1);
        // At the window's first cell (xterm's are 6 x 13 pixels), inside
        // xterm's borders.
        EXPECT_LT(placement->left, 6);
        EXPECT_LT(placement->top, 13);
        const test::ImageDifferences wrong
            = differences(shot, test::golden_plot(), *placement, test::Margins::ignored, 4);
        EXPECT_EQ(wrong.count, 0) << wrong.first;
    } else {
        ADD_FAILURE() << "no plot on the screen";
    }
    screen("-X stuff '\r'");
    EXPECT_TRUE(wait_until([&] { return !read_file(status).empty(); }, 10s)) << "the program did not end";
    EXPECT_EQ(read_file(status), "0\n");
    EXPECT_TRUE(wait_until(
        [&] { return !find_plot(test::x_screenshot(display.display(), "root")).has_value(); }, 10s))
        << "the plot stayed";
    EXPECT_NE(window_text().find("dgi"), std::string::npos) << "the report is not back: " << window_text();
    EXPECT_EQ(read_file(directory + "/settings-after"), read_file(directory + "/settings-before"));
    EXPECT_EQ(read_file(directory + "/leftover"), "");

    screen("-X quit");
    if (::waitpid(emulator, nullptr, WNOHANG) == 0) {
        ::kill(emulator, SIGTERM);
        ::waitpid(emulator, nullptr, 0);
    }
    std::filesystem::remove_all(directory);
}

} // namespace
} // namespace lsq::platform
