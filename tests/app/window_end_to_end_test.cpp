// The built program in a pseudo-terminal that is its controlling terminal,
// with its plot in a window on a private X server: every way the second wait
// ends, what the window shows, and the run without any window system.
#include "graphics/framebuffer.hpp"
#include "graphics/golden_plot.hpp"
#include "graphics/installed_programs.hpp"
#include "graphics/rgb_image.hpp"
#include "graphics/window/sdl_available.hpp"
#include "graphics/window/window_image.hpp"
#include "graphics/x_screenshot.hpp"
#include "support/xvfb.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Last: the X headers define short macros.
#include "support/x11_input.hpp"

extern char** environ;

namespace lsq::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::Framebuffer;

// The sanitizer build starts several times slower; no wait here is a measure
// of speed, only a bound on how long a broken run may hang the test.
constexpr auto patience = 30s;

// The report's last line, which the first wait stands behind.
constexpr std::string_view report_end = "Погрешность dgi = 0.012";
// The two legend texts the plot writes to the terminal, in UTF-8.
constexpr std::string_view legend_texts = "     - аппроксимирующая ф-я"
                                          "       -  заданные точки";
constexpr std::string_view graphics_failure = "BGI Error: Graphics not initialized (use InitGraph)\r\n";

bool same_settings(const termios& left, const termios& right)
{
    return left.c_iflag == right.c_iflag && left.c_oflag == right.c_oflag && left.c_cflag == right.c_cflag
        && left.c_lflag == right.c_lflag && std::memcmp(left.c_cc, right.c_cc, sizeof left.c_cc) == 0
        && cfgetispeed(&left) == cfgetispeed(&right) && cfgetospeed(&left) == cfgetospeed(&right);
}

// The text a terminal shows from these bytes: control sequences (the
// graphics start's questions to the terminal among them) taken out.
std::string shown_text(std::string_view bytes)
{
    std::string text;
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        if (bytes[index] != '\x1b' || index + 1 >= bytes.size()) {
            text.push_back(bytes[index]);
            continue;
        }
        const char kind = bytes[++index];
        if (kind == '[') {
            while (index + 1 < bytes.size() && !(bytes[index + 1] >= 0x40 && bytes[index + 1] <= 0x7e)) {
                ++index;
            }
            ++index;
        } else if (kind == '_' || kind == 'P' || kind == ']') {
            const std::size_t end = bytes.find("\x1b\\", index);
            index = end == std::string_view::npos ? bytes.size() : end + 1;
        }
    }
    return text;
}

std::string printable(std::string_view bytes)
{
    std::string shown;
    for (const char byte : bytes) {
        if (byte == '\r') {
            shown += "\\r";
        } else if (byte == '\n') {
            shown += "\\n";
        } else if (static_cast<unsigned char>(byte) < 0x20) {
            char escape[8];
            std::snprintf(
                escape, sizeof escape, "\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(byte)));
            shown += escape;
        } else {
            shown.push_back(byte);
        }
    }
    return shown;
}

// The program on a new pseudo-terminal, in a session of its own with that
// terminal as its controlling terminal and as its standard streams, so that
// whatever it or a library writes anywhere shows on the terminal.
class ProgramOnTerminal {
public:
    // Runs the program with the environment changed as given: a variable
    // with no value is removed.
    explicit ProgramOnTerminal(const std::map<std::string, std::optional<std::string>>& changes)
    {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view text = *entry;
            if (!changes.contains(std::string(text.substr(0, text.find('='))))) {
                environment.emplace_back(text);
            }
        }
        for (const auto& [name, value] : changes) {
            if (value) {
                environment.push_back(name + "=" + *value);
            }
        }
        std::vector<char*> environment_pointers;
        for (std::string& entry : environment) {
            environment_pointers.push_back(entry.data());
        }
        environment_pointers.push_back(nullptr);
        char program[] = LSQPLOT_BINARY;
        char* arguments[] = { program, nullptr };

        winsize size {};
        size.ws_row = 25;
        size.ws_col = 80;
        if (openpty(&controller_, &terminal_, nullptr, nullptr, &size) != 0) {
            return;
        }
        tcgetattr(terminal_, &settings_before_);
        process_ = fork();
        if (process_ == 0) {
            setsid();
            ioctl(terminal_, TIOCSCTTY, 0);
            for (int stream = 0; stream < 3; ++stream) {
                dup2(terminal_, stream);
            }
            execve(program, arguments, environment_pointers.data());
            _exit(127);
        }
        // The terminal's side stays open here as well, so that its settings
        // can be read after the program has gone.
        fcntl(controller_, F_SETFL, fcntl(controller_, F_GETFL) | O_NONBLOCK);
    }

    ProgramOnTerminal(const ProgramOnTerminal&) = delete;
    ProgramOnTerminal& operator=(const ProgramOnTerminal&) = delete;

    ~ProgramOnTerminal()
    {
        if (process_ > 0 && !status_) {
            kill(process_, SIGKILL);
            waitpid(process_, nullptr, 0);
        }
        if (controller_ >= 0) {
            ::close(controller_);
        }
        if (terminal_ >= 0) {
            ::close(terminal_);
        }
    }

    [[nodiscard]] bool started() const { return process_ > 0; }
    [[nodiscard]] pid_t process() const { return process_; }
    [[nodiscard]] const std::string& output() const { return output_; }

    // Collects output until it contains the text, the program ends or the
    // time is up; true when the text came.
    bool wait_for(std::string_view text, std::chrono::milliseconds timeout = patience)
    {
        const auto deadline = Clock::now() + timeout;
        while (output_.find(text) == std::string::npos) {
            if (Clock::now() >= deadline || (status_ && !drain(0))) {
                return false;
            }
            if (!status_) {
                drain(50);
                reap();
            }
        }
        return true;
    }

    void type(std::string_view keys) const
    {
        ASSERT_EQ(::write(controller_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // The wait status once the program has ended, collecting its output.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout = patience)
    {
        const auto deadline = Clock::now() + timeout;
        while (!status_ && Clock::now() < deadline) {
            drain(50);
            reap();
        }
        while (status_ && drain(0)) { }
        return status_;
    }

    // Whether the program has ended already, without waiting.
    bool ended()
    {
        reap();
        return status_.has_value();
    }

    [[nodiscard]] termios settings_now() const
    {
        termios now {};
        tcgetattr(terminal_, &now);
        return now;
    }
    [[nodiscard]] const termios& settings_before() const { return settings_before_; }

private:
    // Reads what is there, waiting up to the timeout for the first byte;
    // true when something came.
    bool drain(int timeout_milliseconds)
    {
        pollfd ready { controller_, POLLIN, 0 };
        if (poll(&ready, 1, timeout_milliseconds) <= 0) {
            return false;
        }
        bool got = false;
        char buffer[4096];
        ssize_t count = 0;
        while ((count = ::read(controller_, buffer, sizeof buffer)) > 0) {
            output_.append(buffer, static_cast<std::size_t>(count));
            got = true;
        }
        return got;
    }

    void reap()
    {
        int status = 0;
        if (!status_ && waitpid(process_, &status, WNOHANG) == process_) {
            status_ = status;
        }
    }

    int controller_ = -1;
    int terminal_ = -1;
    pid_t process_ = -1;
    termios settings_before_ {};
    std::string output_;
    std::optional<int> status_;
};

std::string exit_text(std::optional<int> status)
{
    if (!status) {
        return "still running";
    }
    if (WIFEXITED(*status)) {
        return "exit status " + std::to_string(WEXITSTATUS(*status));
    }
    return "killed by signal " + std::to_string(WTERMSIG(*status));
}

std::string exited_with(int code)
{
    return "exit status " + std::to_string(code);
}

// Presses keys (xdotool's names) in the window; true on success. The program
// may end on the press and take the window with it, so they are released
// apart, once it has gone.
bool press_in(unsigned long window, const char* keys)
{
    const std::string command
        = "xdotool keydown --window " + std::to_string(window) + " " + keys + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Releases keys on the server itself; true on success. xdotool presses keys
// in the focused window through the server's test extension, where they stay
// down until released and would reach the next window as pressed.
bool release(const char* keys)
{
    return std::system(("xdotool keyup " + std::string(keys) + " >/dev/null 2>&1").c_str()) == 0;
}

bool window_exists(unsigned long window)
{
    return std::system(("xwininfo -id " + std::to_string(window) + " >/dev/null 2>&1").c_str()) == 0;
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

// --- Without any window system ---

TEST(ProgramWithoutDisplay, EndsAfterTheFirstEnterWithTheGraphicsError)
{
    ProgramOnTerminal program({ { "DISPLAY", std::nullopt }, { "WAYLAND_DISPLAY", std::nullopt },
        { "SDL_VIDEODRIVER", std::nullopt }, { "LC_ALL", "C.UTF-8" }, { "TERM", "dumb" } });
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.wait_for(report_end)) << printable(program.output());
    const std::size_t report_length = program.output().size();
    program.type("\r");
    const std::optional<int> status = program.wait_for_exit();
    EXPECT_EQ(exit_text(status), exited_with(1));
    // The echo of the line end, the message, and no second wait; the
    // questions the graphics start asks the terminal show nothing.
    EXPECT_EQ(printable(shown_text(program.output().substr(report_length))),
        printable("\r\n" + std::string(graphics_failure)));
    EXPECT_TRUE(same_settings(program.settings_now(), program.settings_before()));
}

// --- With the plot in a window ---

class ProgramWithWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string missing
            = test::first_missing({ "Xvfb", "xdotool", "xwininfo", "import", "timeout" });
            !missing.empty()) {
            GTEST_SKIP() << missing << " is not installed";
        }
        if (const std::string reason = test::sdl_unavailable(); !reason.empty()) {
            GTEST_SKIP() << reason << ", so the program cannot open a window";
        }
        server_ = std::make_unique<Xvfb>();
        if (server_->display().empty()) {
            GTEST_SKIP() << "Xvfb did not start";
        }
        // For the tools that find, type into and photograph the window.
        display_ = std::make_unique<ScopedEnvironment>("DISPLAY", server_->display().c_str());
    }

    // Starts the program, ends the first wait and waits until the plot is
    // in its window and the second wait has begun.
    std::unique_ptr<ProgramOnTerminal> start_to_second_wait()
    {
        auto program = std::make_unique<ProgramOnTerminal>(std::map<std::string, std::optional<std::string>> {
            { "DISPLAY", server_->display() }, { "WAYLAND_DISPLAY", std::nullopt },
            { "SDL_VIDEODRIVER", std::nullopt }, { "LC_ALL", "C.UTF-8" },
            // The sanitizer build's leak check would blame the program for
            // what D-Bus keeps once SDL has loaded it, and say so on the
            // terminal; the release build ignores this.
            { "LSAN_OPTIONS",
                "suppressions=" LSQ_TEST_DATA "/program.lsan-suppressions:print_suppressions=0" } });
        EXPECT_TRUE(program->started());
        EXPECT_TRUE(program->wait_for(report_end)) << printable(program->output());
        report_length_ = program->output().size();
        program->type("\r");
        EXPECT_TRUE(program->wait_for(legend_texts)) << printable(program->output());
        window_ = find_plot_window(program->process());
        EXPECT_NE(window_, 0UL) << "no window of process " << program->process();
        return program;
    }

    // What the terminal got after the first Enter.
    [[nodiscard]] std::string after_first_enter(const ProgramOnTerminal& program) const
    {
        return program.output().substr(report_length_);
    }

    std::unique_ptr<Xvfb> server_;
    std::unique_ptr<ScopedEnvironment> display_;
    std::size_t report_length_ = 0;
    unsigned long window_ = 0;
};

// Every way out of the second wait, each with what the terminal must show
// after the legend texts and the status it ends with. Nothing any library
// writes may reach the terminal, and its settings come back as found.
TEST_F(ProgramWithWindow, EndsTheSecondWaitEveryWay)
{
    enum class Action {
        enter_in_window,
        enter_on_terminal,
        close_window,
        break_in_window,
        break_on_terminal
    };
    struct Case {
        const char* name;
        Action action;
        std::string_view ending;
        int status;
    };
    const Case cases[] = {
        { "Enter in the window", Action::enter_in_window, "\r\n", 0 },
        { "Enter on the terminal", Action::enter_on_terminal, "\r\n", 0 },
        { "the window closed", Action::close_window, "\r\n", 0 },
        { "Ctrl-C in the window", Action::break_in_window, "^C\r\n", 255 },
        { "Ctrl-C on the terminal", Action::break_on_terminal, "^C\r\n", 255 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto program = start_to_second_wait();
        if (HasFailure()) {
            return;
        }
        EXPECT_FALSE(program->ended()) << "the second wait did not hold";
        switch (c.action) {
        case Action::enter_in_window:
            ASSERT_TRUE(press_in(window_, "Return"));
            break;
        case Action::enter_on_terminal:
            program->type("\r");
            break;
        case Action::close_window:
            ASSERT_TRUE(close_plot_window(program->process()));
            break;
        case Action::break_in_window:
            ASSERT_TRUE(press_in(window_, "ctrl+c"));
            break;
        case Action::break_on_terminal:
            program->type("\x03");
            break;
        }
        const std::optional<int> status = program->wait_for_exit();
        if (c.action == Action::enter_in_window) {
            EXPECT_TRUE(release("Return"));
        } else if (c.action == Action::break_in_window) {
            EXPECT_TRUE(release("ctrl+c"));
        }
        EXPECT_EQ(exit_text(status), exited_with(c.status));
        EXPECT_EQ(printable(after_first_enter(*program)),
            printable("\r\n" + std::string(legend_texts) + std::string(c.ending)));
        EXPECT_TRUE(same_settings(program->settings_now(), program->settings_before()));
        EXPECT_FALSE(window_exists(window_)) << "the window outlived the program";
    }
}

TEST_F(ProgramWithWindow, ShowsTheGoldenPlotAtAWholeScale)
{
    const auto program = start_to_second_wait();
    ASSERT_FALSE(HasFailure());
    const Framebuffer golden = test::golden_plot();
    // The window may be mapped before its first frame arrives: look again
    // until it shows the plot or the time is up.
    test::RgbImage shown;
    test::ImageDifferences wrong;
    const auto deadline = Clock::now() + patience;
    do {
        shown = test::x_screenshot(server_->display(), std::to_string(window_));
        wrong = shown.empty() ? test::ImageDifferences { 1, "no capture" }
                              : differences(shown, golden, platform::place_image(shown.width, shown.height));
        if (wrong.count != 0) {
            std::this_thread::sleep_for(200ms);
        }
    } while (wrong.count != 0 && Clock::now() < deadline);
    // The private server's 1280 x 1024 screen holds the plot twice over.
    EXPECT_EQ(shown.width, 1280);
    EXPECT_EQ(shown.height, 960);
    EXPECT_EQ(wrong.count, 0) << "wrong pixels, the first: " << wrong.first;
    program->type("\r");
    EXPECT_EQ(exit_text(program->wait_for_exit()), exited_with(0));
}

// A wait in front of the window sleeps until something happens rather than
// looking at the window over and over.
TEST_F(ProgramWithWindow, WaitsWithoutUsingTheProcessor)
{
    const auto program = start_to_second_wait();
    ASSERT_FALSE(HasFailure());
    // Let the first frame and the window's first events settle.
    std::this_thread::sleep_for(300ms);
    const long before = processor_ticks(program->process());
    std::this_thread::sleep_for(500ms);
    const long used = processor_ticks(program->process()) - before;
    const long ticks_per_second = sysconf(_SC_CLK_TCK);
    EXPECT_LT(used * 1000 / ticks_per_second, 50) << used << " clock ticks in half a second of waiting";
    EXPECT_FALSE(program->ended());
    program->type("\r");
    EXPECT_EQ(exit_text(program->wait_for_exit()), exited_with(0));
}

} // namespace
} // namespace lsq::testing
