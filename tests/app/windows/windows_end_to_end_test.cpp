// lsqplot.exe as a person would run it, under wine on this machine: in a
// terminal (tmux, whose screen is read back as text, since wine's console
// draws the screen with sequences of its own), with its plot window on a
// private X server, read back pixel for pixel. One wine prefix serves the
// whole run, as making one takes seconds; the run without a display and the
// run on a small desktop have a copy of it each, and so a wine server of
// their own, since the first program of a wine server decides for all the
// others which display there is.
#include "graphics/golden_plot.hpp"
#include "graphics/plot_features.hpp"
#include "graphics/rgb_image.hpp"
#include "graphics/window/window_image.hpp"
#include "graphics/window/window_on_screen.hpp"
#include "graphics/x_screenshot.hpp"
#include "support/case_name.hpp"
#include "support/program_run.hpp"
#include "support/tools.hpp"
#include "support/wait_until.hpp"
#include "support/x11_input.hpp"
#include "support/xvfb.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lsq::testing {
namespace {

using Clock = std::chrono::steady_clock;
using ::lsq::testing::PrintTo;

// wine starts in seconds on a loaded machine, and its first window later.
constexpr auto wine_patience = std::chrono::seconds(60);

constexpr int screen_columns = 80;
// Room for the whole report, the legend line below it and the line end of
// the second wait.
constexpr int screen_rows = 40;

// The desktop: at this size the largest whole scale whose window, frame and
// all, fits is 2.
constexpr const char* desktop = "1920x1080x24";
constexpr int expected_scale = 2;

std::string shell_quoted(std::string_view text)
{
    std::string result = "'";
    for (const char character : text) {
        if (character == '\'') {
            result += "'\\''";
        } else {
            result.push_back(character);
        }
    }
    return result + "'";
}

// What the shell command writes, its trailing line end taken off.
std::string output_of(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[4096];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, count);
    }
    static_cast<void>(pclose(pipe)); // What it wrote is the answer.
    while (!output.empty() && output.back() == '\n') {
        output.pop_back();
    }
    return output;
}

bool run_quietly(const std::string& command)
{
    return std::system(("{ " + command + "; } >/dev/null 2>&1").c_str()) == 0;
}

// The report's lines as a terminal shows them: without the spaces at their
// ends, which a screen does not tell from empty cells.
std::vector<std::string> report_rows()
{
    std::vector<std::string> rows;
    std::string_view report = golden_report();
    for (;;) {
        const std::size_t end = report.find("\r\n");
        std::string row(report.substr(0, end));
        row.erase(row.find_last_not_of(' ') + 1);
        rows.push_back(row);
        if (end == std::string_view::npos) {
            return rows;
        }
        report.remove_prefix(end + 2);
    }
}

// Characters, not bytes, of UTF-8 text: the columns it takes.
std::size_t characters(std::string_view utf8)
{
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(),
        [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }));
}

// What the wine runs share: the X server, the prefixes, the program. The
// run on a small desktop has a prefix of its own too, and so a wine server
// that takes its display from it.
struct WineSetting {
    std::unique_ptr<Xvfb> display;
    std::filesystem::path prefix;
    std::filesystem::path prefix_without_display;
    std::filesystem::path prefix_on_small_desktop;
    std::string failure;
};

WineSetting& setting()
{
    static WineSetting instance;
    return instance;
}

// wine's console writes to its terminal in the codeset of the locale, and
// tmux reads and shows the screen in it: in the C locale, a fresh machine's
// default, the report's Cyrillic would come as question marks. C.UTF-8 is
// on every Debian system.
constexpr const char* test_locale = "C.UTF-8";

std::string wine_environment(const std::filesystem::path& prefix)
{
    // No debugging channels on the terminal, and no offer to install .NET
    // or a browser engine into the prefix.
    return "LC_ALL=" + std::string(test_locale) + " WINEPREFIX=" + shell_quoted(prefix.string())
        + " WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='";
}

// The program in a terminal of its own: a tmux server on a socket of the
// test's, whose one pane runs wine and stays after it ends, so that its
// screen and status can be read.
class WineRun {
public:
    // redirection: the shell's, of the program's standard streams.
    explicit WineRun(bool with_display, const std::string& redirection = {})
        : WineRun(with_display ? setting().display->display() : std::string(),
            with_display ? setting().prefix : setting().prefix_without_display, redirection)
    {
    }

    // On the display given (none where empty), in a prefix of its own.
    WineRun(
        const std::string& display_name, const std::filesystem::path& prefix, const std::string& redirection)
        : socket_("lsqplot-windows-" + std::to_string(::getpid()))
        , status_file_(std::filesystem::temp_directory_path() / (socket_ + ".status"))
    {
        const std::filesystem::path configuration
            = std::filesystem::temp_directory_path() / (socket_ + ".conf");
        FILE* file = std::fopen(configuration.c_str(), "w");
        if (file != nullptr) {
            std::fputs("set -g remain-on-exit on\nset -g status off\n", file);
            std::fclose(file);
        }
        // Left on the screen before the program starts, for its clearing.
        const std::string leftover = "printf 'left over from before\\n%.0s' 1 2 3; ";
        const std::string display
            = !display_name.empty() ? "DISPLAY=" + shell_quoted(display_name) : std::string("-u DISPLAY");
        // The shell in the pane writes down how wine ended: tmux's own record
        // of a dead pane's status comes late, or not at all, on a loaded
        // machine. Ctrl-C reaches the program through wine's console, as a
        // key; the shell ignores the terminal's interrupt so that it always
        // lives to write the status.
        std::filesystem::remove(status_file_);
        const std::string program = leftover + "trap '' INT; env " + display + " " + wine_environment(prefix)
            + " wine " + shell_quoted(LSQ_WINDOWS_PROGRAM) + " " + redirection + "; echo $? >"
            + shell_quoted(status_file_.string());
        started_ = run_quietly(tmux("-f " + shell_quoted(configuration.string()) + " new-session -d -x "
            + std::to_string(screen_columns) + " -y " + std::to_string(screen_rows) + " -s run "
            + shell_quoted(program)));
        std::filesystem::remove(configuration);
    }

    WineRun(const WineRun&) = delete;
    WineRun& operator=(const WineRun&) = delete;

    ~WineRun()
    {
        static_cast<void>(run_quietly(tmux("kill-server")));
        std::error_code ignored;
        std::filesystem::remove(status_file_, ignored);
    }

    [[nodiscard]] bool started() const { return started_; }

    [[nodiscard]] std::vector<std::string> rows() const
    {
        std::vector<std::string> rows;
        const std::string text = output_of(tmux("capture-pane -p -t run"));
        std::size_t begin = 0;
        while (begin <= text.size()) {
            const std::size_t end = std::min(text.find('\n', begin), text.size());
            std::string row = text.substr(begin, end - begin);
            row.erase(row.find_last_not_of(' ') + 1);
            rows.push_back(row);
            begin = end + 1;
        }
        return rows;
    }

    [[nodiscard]] std::string row(std::size_t number) const
    {
        const std::vector<std::string> all = rows();
        return number < all.size() ? all[number] : std::string();
    }

    [[nodiscard]] std::string screen() const
    {
        std::string text;
        for (const std::string& row : rows()) {
            text += row + "\n";
        }
        return text;
    }

    // The row that begins with text, counted from the top; nothing when
    // none does. wine's console may scroll the terminal by a line at the
    // end of a run, so rows are found rather than counted.
    [[nodiscard]] std::optional<std::size_t> row_beginning(std::string_view text) const
    {
        const std::vector<std::string> all = rows();
        for (std::size_t number = 0; number < all.size(); ++number) {
            if (all[number].starts_with(text)) {
                return number;
            }
        }
        return std::nullopt;
    }

    // The row below the one that begins with text; empty when there is none.
    [[nodiscard]] std::string row_below(std::string_view text) const
    {
        const std::optional<std::size_t> above = row_beginning(text);
        return above ? row(*above + 1) : std::string();
    }

    // The cursor as "column,row".
    [[nodiscard]] std::string cursor() const
    {
        return output_of(tmux("display-message -p -t run '#{cursor_x},#{cursor_y}'"));
    }

    // True once the program has ended and its status is written down.
    [[nodiscard]] bool ended() const { return std::filesystem::exists(status_file_); }

    // True once the screen holds text in a row.
    bool wait_for_row(std::size_t number, std::string_view text) const
    {
        return wait_until([&] { return row(number) == text; }, wine_patience);
    }

    // wine's console turns the terminal's echo off at the program's first
    // read only; a key typed before would show twice.
    bool wait_for_read() const
    {
        const std::string tty = output_of(tmux("display-message -p -t run '#{pane_tty}'"));
        return wait_until(
            [&] {
                const int descriptor = ::open(tty.c_str(), O_RDONLY | O_NOCTTY);
                termios mode {};
                const bool read_started
                    = descriptor >= 0 && ::tcgetattr(descriptor, &mode) == 0 && (mode.c_lflag & ECHO) == 0;
                if (descriptor >= 0) {
                    ::close(descriptor);
                }
                return read_started;
            },
            wine_patience);
    }

    // Keys by tmux's names ("Enter", "C-c").
    bool press(const std::string& keys) const { return run_quietly(tmux("send-keys -t run " + keys)); }

    // The exit status once the program has ended, or nothing.
    [[nodiscard]] std::optional<int> wait_for_exit() const
    {
        std::optional<int> status;
        wait_until(
            [&] {
                std::ifstream file(status_file_);
                int written = -1;
                if (file >> written) {
                    status = written;
                }
                return status.has_value();
            },
            wine_patience);
        return status;
    }

private:
    [[nodiscard]] std::string tmux(const std::string& arguments) const
    {
        return "LC_ALL=" + std::string(test_locale) + " tmux -u -L " + socket_ + " " + arguments;
    }

    std::string socket_;
    std::filesystem::path status_file_;
    bool started_ = false;
};

// The plot window by its title, once it is shown; 0 while there is none.
// On the run's display unless another is named.
unsigned long find_window(const std::string& display = {})
{
    const std::string found
        = output_of((display.empty() ? std::string() : "DISPLAY=" + shell_quoted(display) + " ")
            + "xdotool search --onlyvisible --name '^lsqplot$' 2>/dev/null");
    return found.empty() ? 0 : std::stoul(found.substr(0, found.find('\n')));
}

unsigned long wait_for_window(const std::string& display = {})
{
    unsigned long window = 0;
    wait_until([&] { return (window = find_window(display)) != 0; }, wine_patience);
    return window;
}

// Made once for every case of the run.
class WineEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        WineSetting& wine = setting();
        if (std::setlocale(LC_CTYPE, test_locale) == nullptr) {
            wine.failure
                = std::string("the locale ") + test_locale + " is missing (Debian: apt-get install libc-bin)";
            return;
        }
        static_cast<void>(std::setlocale(LC_CTYPE, "C")); // It was there; the test's own is C.
        const std::string missing = first_missing_program(
            { "wine", "wineboot", "wineserver", "tmux", "Xvfb", "xdotool", "import", "cp" });
        if (!missing.empty()) {
            wine.failure = missing + " is not installed (scripts/install-deps.sh windows)";
            return;
        }
        wine.display = std::make_unique<Xvfb>(desktop);
        if (wine.display->display().empty()) {
            wine.failure = "Xvfb did not start";
            return;
        }
        // The program's own windows appear on the test's display.
        setenv("DISPLAY", wine.display->display().c_str(), 1);

        const std::filesystem::path base = std::filesystem::current_path() / "wine";
        wine.prefix_without_display = base / "without-display";
        wine.prefix = base / "with-display";
        wine.prefix_on_small_desktop = base / "on-small-desktop";
        std::filesystem::remove_all(base);
        std::filesystem::create_directories(base);
        // Made without a display, so that wine offers no dialogue; its
        // server has ended before the copy, whose first program then starts
        // a server of its own.
        const std::string made = "env -u DISPLAY " + wine_environment(wine.prefix_without_display)
            + " wineboot -i && " + wine_environment(wine.prefix_without_display) + " wineserver -w && cp -a "
            + shell_quoted(wine.prefix_without_display.string()) + " " + shell_quoted(wine.prefix.string())
            + " && cp -a " + shell_quoted(wine.prefix_without_display.string()) + " "
            + shell_quoted(wine.prefix_on_small_desktop.string());
        if (!run_quietly(made)) {
            wine.failure = "cannot make the wine prefixes in " + base.string();
        }
    }

    void TearDown() override
    {
        WineSetting& wine = setting();
        for (const std::filesystem::path& prefix :
            { wine.prefix, wine.prefix_without_display, wine.prefix_on_small_desktop }) {
            if (!prefix.empty()) {
                static_cast<void>(run_quietly(wine_environment(prefix) + " wineserver -k"));
            }
        }
        wine.display.reset();
    }
};

[[maybe_unused]] ::testing::Environment* const wine_environment_registered
    = ::testing::AddGlobalTestEnvironment(new WineEnvironment);

class WindowsProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!setting().failure.empty()) {
            GTEST_FAIL() << setting().failure;
        }
    }

    // Starts the program and reads the report up to the first wait. A run
    // that cannot get there fails as soon as that shows: the program has
    // ended, or the report's rows stand on the screen for a second with
    // something else in them (question marks for its Cyrillic, say).
    static ::testing::AssertionResult reaches_first_wait(const WineRun& run)
    {
        if (!run.started()) {
            return ::testing::AssertionFailure() << "tmux did not start";
        }
        const std::vector<std::string> report = report_rows();
        const std::size_t last = report.size() - 1;
        std::string screen;
        auto unchanged_since = Clock::now();
        wait_until(
            [&] {
                const std::string now = run.screen();
                if (run.row(last) == report.back() || run.ended()) {
                    return true;
                }
                if (now != screen || run.row(last).empty()) {
                    screen = now;
                    unchanged_since = Clock::now();
                    return false;
                }
                return Clock::now() - unchanged_since > std::chrono::seconds(1);
            },
            wine_patience);
        if (run.row(last) != report.back() || !run.wait_for_read()) {
            return ::testing::AssertionFailure()
                << (run.ended() ? "the program ended" : "no first wait") << "; the screen:\n"
                << run.screen();
        }
        return ::testing::AssertionSuccess();
    }
};

// The report on a cleared screen, row by row as the terminal shows it, with
// the cursor behind its last line; Enter, and the legend below it and the
// plot in its window, exact at the scale that fits the desktop; Enter again
// and the run ends with 0.
TEST_F(WindowsProgram, ShowsTheReportThenThePlotAndEndsAfterTheSecondEnter)
{
    const WineRun run(true);
    ASSERT_TRUE(reaches_first_wait(run));
    const std::vector<std::string> report = report_rows();
    const std::vector<std::string> rows = run.rows();
    for (std::size_t row = 0; row < report.size(); ++row) {
        EXPECT_EQ(rows.at(row), report[row]) << "row " << row;
    }
    for (std::size_t row = report.size(); row < rows.size(); ++row) {
        EXPECT_EQ(rows[row], "") << "row " << row << " is not blank";
    }
    EXPECT_EQ(
        run.cursor(), std::to_string(characters(residual_line())) + "," + std::to_string(report.size() - 1));

    ASSERT_TRUE(run.press("Enter"));
    const unsigned long window = wait_for_window();
    ASSERT_NE(window, 0U) << "no plot window; the screen:\n" << run.screen();
    EXPECT_EQ(output_of("xdotool getwindowname " + std::to_string(window)), "lsqplot");
    ASSERT_TRUE(run.wait_for_row(report.size(), std::string(legend_texts))) << run.screen();

    // The window may show its first frame a moment after it appears.
    const platform::Framebuffer golden = test::golden_plot();
    test::RgbImage image;
    test::ImageDifferences found;
    wait_until(
        [&] {
            image = test::x_screenshot(setting().display->display(), std::to_string(window));
            found = test::differences(image, golden, { expected_scale, 0, 0 });
            return image.width == platform::Framebuffer::width * expected_scale
                && image.height == platform::Framebuffer::height * expected_scale && found.count == 0;
        },
        std::chrono::seconds(10));
    EXPECT_EQ(image.width, platform::Framebuffer::width * expected_scale);
    EXPECT_EQ(image.height, platform::Framebuffer::height * expected_scale);
    EXPECT_EQ(found.count, 0) << found.first;

    ASSERT_TRUE(run.press("Enter"));
    EXPECT_EQ(run.wait_for_exit(), 0) << run.screen();
    EXPECT_TRUE(wait_until([] { return find_window() == 0; }, wine_patience)) << "the window stayed";
}

// A desktop smaller than the plot (640 x 400): the window, frame and all,
// takes what the desktop holds, and shows the whole plot reduced in it.
TEST_F(WindowsProgram, ShowsTheWholePlotReducedOnASmallDesktop)
{
    const Xvfb small("640x400x24");
    ASSERT_FALSE(small.display().empty()) << "Xvfb did not start";
    const WineRun run(small.display(), setting().prefix_on_small_desktop, {});
    ASSERT_TRUE(reaches_first_wait(run));
    ASSERT_TRUE(run.press("Enter"));
    const unsigned long window = wait_for_window(small.display());
    ASSERT_NE(window, 0U) << "no plot window; the screen:\n" << run.screen();
    ASSERT_TRUE(run.wait_for_row(report_rows().size(), std::string(legend_texts))) << run.screen();

    // The window may show its first frame a moment after it appears.
    const platform::Framebuffer golden = test::golden_plot();
    std::string missing;
    wait_until(
        [&] {
            const test::RgbImage shown = test::visible_part(small.display(), window);
            missing = shown.empty() ? "the window's part of the screen could not be read"
                                    : test::missing_plot_parts(shown, golden);
            return missing.empty();
        },
        std::chrono::seconds(10));
    EXPECT_EQ(missing, "");

    ASSERT_TRUE(run.press("Enter"));
    EXPECT_EQ(run.wait_for_exit(), 0) << run.screen();
}

// Standard output elsewhere changes nothing: the report goes to the console
// itself, and nothing to the file. (wine's console reads its keys from
// wine's standard input, so a redirected input cannot be tried here.)
TEST_F(WindowsProgram, WritesToTheConsoleWhenStandardOutputIsRedirected)
{
    const std::filesystem::path output = std::filesystem::current_path() / "redirected-output.txt";
    std::filesystem::remove(output);
    const WineRun run(true, ">" + shell_quoted(output.string()));
    ASSERT_TRUE(reaches_first_wait(run));
    EXPECT_EQ(run.row(0), report_rows().front());
    ASSERT_TRUE(run.press("Enter"));
    ASSERT_NE(wait_for_window(), 0U) << "no plot window; the screen:\n" << run.screen();
    ASSERT_TRUE(run.press("Enter"));
    EXPECT_EQ(run.wait_for_exit(), 0) << run.screen();
    std::error_code error;
    EXPECT_EQ(std::filesystem::file_size(output, error), 0U);
    EXPECT_FALSE(error) << error.message();
}

// What is typed at a wait shows behind the line, Cyrillic included, and
// Backspace takes back a character, as the line editor says; Enter goes on.
TEST_F(WindowsProgram, EchoesWhatIsTypedAndErasesWithBackspace)
{
    const WineRun run(false);
    ASSERT_TRUE(reaches_first_wait(run));
    ASSERT_TRUE(run.press("-l 'xyдж'"));
    const std::string typed = std::string(residual_line()) + "xyдж";
    ASSERT_TRUE(run.wait_for_row(report_rows().size() - 1, typed)) << run.screen();
    ASSERT_TRUE(run.press("BSpace"));
    ASSERT_TRUE(run.wait_for_row(report_rows().size() - 1, std::string(residual_line()) + "xyд"))
        << run.screen();
    ASSERT_TRUE(run.press("Enter"));
    EXPECT_EQ(run.wait_for_exit(), 1) << run.screen();
    EXPECT_EQ(run.row_below(residual_line()), std::string(graphics_failure)) << run.screen();
}

// A line typed past the right edge, then erased back over it: the console's
// own backspace does nothing in the first column, the program's goes on to
// the end of the row above. The residual takes 23 columns, so 57 characters
// fill its row and 43 go on the next; 45 backspaces leave 55.
TEST_F(WindowsProgram, BackspaceGoesBackOverTheRightEdge)
{
    const WineRun run(false);
    ASSERT_TRUE(reaches_first_wait(run));
    const std::size_t last = report_rows().size() - 1;
    ASSERT_TRUE(run.press("-l " + std::string(100, 'a')));
    ASSERT_TRUE(run.wait_for_row(last + 1, std::string(43, 'a'))) << run.screen();
    ASSERT_TRUE(run.press("-N 45 BSpace"));
    const std::string kept = std::string(residual_line()) + std::string(55, 'a');
    EXPECT_TRUE(run.wait_for_row(last, kept)) << run.screen();
    EXPECT_EQ(run.row(last + 1), "") << run.screen();
    EXPECT_EQ(run.cursor(), std::to_string(characters(kept)) + "," + std::to_string(last));
    ASSERT_TRUE(run.press("Enter"));
    EXPECT_EQ(run.wait_for_exit(), 1) << run.screen();
}

// What a program run under wine from this machine's shell writes to its
// standard output, its status behind it as "status N"; input is a shell
// command whose output is the program's standard input.
std::string wine_output(const std::string& arguments, const std::string& input = "true")
{
    return output_of(input + " | timeout 90 env -u DISPLAY "
        + wine_environment(setting().prefix_without_display) + " wine " + arguments
        + " 2>/dev/null; echo \"status $?\"");
}

// This machine's path as wine's programs name it, on its drive Z:.
std::string windows_path(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return "Z:" + path;
}

// Started without a console to show the report in, with pipes for the
// standard streams, and given two Enters: the report and the message come
// through the pipe and the run ends (without a display, with 1).
struct PipedStart {
    const char* name;
    // The command's arguments to wine, and what is piped into it.
    std::string (*arguments)();
    const char* input;
};

class Piped : public WindowsProgram, public ::testing::WithParamInterface<PipedStart> { };

TEST_P(Piped, ReportsThroughThePipeAndEnds)
{
    if (!std::filesystem::exists(LSQ_WINDOWS_LAUNCHER)) {
        GTEST_FAIL() << "cannot run: " LSQ_WINDOWS_LAUNCHER " is missing (the windows-test preset builds it)";
    }
    const std::string output = wine_output(GetParam().arguments(), GetParam().input);
    EXPECT_TRUE(output.starts_with(golden_report())) << output;
    EXPECT_TRUE(output.ends_with(
        std::string(residual_line()) + "\r\n" + std::string(graphics_failure) + "\r\nstatus 1"))
        << output;
}

INSTANTIATE_TEST_SUITE_P(Starts, Piped,
    ::testing::Values(
        // As an IDE's output panel or a script runner starts it: a console
        // that has no window, which nobody sees or types into, and pipes
        // of Windows' own, the input kept open.
        PipedStart { "console_without_a_window",
            [] {
                return shell_quoted(LSQ_WINDOWS_LAUNCHER) + " "
                    + shell_quoted(windows_path(LSQ_WINDOWS_PROGRAM));
            },
            "true" },
        // wine without a terminal: no console, and this machine's pipes,
        // which wine's programs cannot peek into.
        PipedStart { "pipe_that_cannot_be_peeked", [] { return shell_quoted(LSQ_WINDOWS_PROGRAM); },
            "printf '\\r\\r'" }),
    case_name);

// The usage, asked for as a Windows user asks: on standard output, in the
// words of the program on Windows, each line ended by CR LF, and the run not
// started.
struct UsageRequest {
    const char* name;
    const char* argument;
};

class Usage : public WindowsProgram, public ::testing::WithParamInterface<UsageRequest> { };

TEST_P(Usage, IsWindowsOwnWithItsLineEnds)
{
    // No console is read: a run started in its place would wait for Enter
    // and run into the time limit.
    const std::string output
        = wine_output(shell_quoted(LSQ_WINDOWS_PROGRAM) + " " + shell_quoted(GetParam().argument));
    const std::size_t status = output.rfind("status ");
    ASSERT_NE(status, std::string::npos) << output;
    EXPECT_EQ(output.substr(status), "status 0") << output;
    const std::string usage = output.substr(0, status);
    EXPECT_TRUE(usage.starts_with("Usage: lsqplot.exe [/? | --help | --version]\r\n")) << usage;
    EXPECT_TRUE(usage.ends_with(".\r\n")) << usage;
    for (std::size_t end = usage.find('\n'); end != std::string::npos; end = usage.find('\n', end + 1)) {
        ASSERT_TRUE(end > 0 && usage[end - 1] == '\r') << "a bare line feed at " << end << " in:\n" << usage;
    }
    for (const char* linux_only : { "terminal", "Ctrl-D", "lsqplot(1)" }) {
        EXPECT_EQ(usage.find(linux_only), std::string::npos) << linux_only << " in:\n" << usage;
    }
    for (const char* windows_own : { "Ctrl-Break", "window", "README.txt", "%ERRORLEVEL%" }) {
        EXPECT_NE(usage.find(windows_own), std::string::npos) << windows_own << " missing in:\n" << usage;
    }
}

INSTANTIATE_TEST_SUITE_P(Arguments, Usage,
    ::testing::Values(UsageRequest { "slash_question_mark", "/?" }, UsageRequest { "help", "--help" }),
    case_name);

// Each way of ending the second wait ends the run with 0.
struct SecondWaitEnd {
    const char* name;
    // Done to the program at the second wait; false when it could not be.
    bool (*end)(const WineRun& run, unsigned long window);
};

class SecondWait : public WindowsProgram, public ::testing::WithParamInterface<SecondWaitEnd> { };

TEST_P(SecondWait, EndsTheRunWithZero)
{
    const WineRun run(true);
    ASSERT_TRUE(reaches_first_wait(run));
    ASSERT_TRUE(run.press("Enter"));
    const unsigned long window = wait_for_window();
    ASSERT_NE(window, 0U) << "no plot window; the screen:\n" << run.screen();
    ASSERT_TRUE(GetParam().end(run, window));
    EXPECT_EQ(run.wait_for_exit(), 0) << run.screen();
}

INSTANTIATE_TEST_SUITE_P(Ways, SecondWait,
    ::testing::Values(SecondWaitEnd { "enter_on_the_console",
                          [](const WineRun& run, unsigned long /*window*/) { return run.press("Enter"); } },
        SecondWaitEnd { "enter_in_the_window",
            [](const WineRun& /*run*/, unsigned long window) {
                return run_quietly("xdotool key --window " + std::to_string(window) + " Return");
            } },
        SecondWaitEnd { "window_closed",
            [](const WineRun& /*run*/, unsigned long window) { return close_window(window); } }),
    case_name);

// Ctrl-C, on the console or in the window: "^C" behind what the line shows,
// and 255.
TEST_F(WindowsProgram, CtrlCOnTheConsoleEndsTheRunWith255)
{
    const WineRun run(true);
    ASSERT_TRUE(reaches_first_wait(run));
    ASSERT_TRUE(run.press("C-c"));
    EXPECT_EQ(run.wait_for_exit(), 255) << run.screen();
    const std::optional<std::size_t> last = run.row_beginning(residual_line());
    ASSERT_TRUE(last.has_value()) << run.screen();
    EXPECT_EQ(run.row(*last), std::string(residual_line()) + "^C") << run.screen();
    EXPECT_EQ(run.row_below(residual_line()), "") << run.screen();
    EXPECT_EQ(find_window(), 0U) << "graphics started after Ctrl-C";
}

TEST_F(WindowsProgram, CtrlCInTheWindowEndsTheRunWith255)
{
    const WineRun run(true);
    ASSERT_TRUE(reaches_first_wait(run));
    ASSERT_TRUE(run.press("Enter"));
    const unsigned long window = wait_for_window();
    ASSERT_NE(window, 0U) << "no plot window; the screen:\n" << run.screen();
    // xdotool fails the key's release, as the window has gone by then.
    static_cast<void>(run_quietly("xdotool key --window " + std::to_string(window) + " ctrl+c"));
    EXPECT_EQ(run.wait_for_exit(), 255) << run.screen();
    EXPECT_EQ(run.row_below(residual_line()), std::string(legend_texts) + "^C") << run.screen();
}

// Where no window can be made, graphics do not start: the message below the
// legend's place, and 1.
TEST_F(WindowsProgram, WithoutADisplayEndsWithTheGraphicsMessageAndStatusOne)
{
    const WineRun run(false);
    ASSERT_TRUE(reaches_first_wait(run));
    ASSERT_TRUE(run.press("Enter"));
    EXPECT_EQ(run.wait_for_exit(), 1) << run.screen();
    EXPECT_EQ(run.row_below(residual_line()), std::string(graphics_failure)) << run.screen();
}

} // namespace
} // namespace lsq::testing
