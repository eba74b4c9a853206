// The built program in a pseudo-terminal on a Wayland desktop without an X
// server: the plot in its window there, the ways the second wait ends, and
// a compositor under which SDL's own Wayland start crashes.
#include "graphics/golden_plot.hpp"
#include "graphics/rgb_image.hpp"
#include "graphics/window/headless_compositor.hpp"
#include "graphics/window/sdl_available.hpp"
#include "graphics/window/window_image.hpp"
#include "support/exit_status.hpp"
#include "support/program_run.hpp"
#include "support/pty_session.hpp"
#include "support/shown_text.hpp"
#include "support/terminal_job.hpp"
#include "support/test_locale.hpp"
#include "support/tools.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lsq::testing {
namespace {

using Clock = std::chrono::steady_clock;
using test::HeadlessCompositor;

struct WindowPlace {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// The program at a terminal on the compositor's desktop, in the locale
// whose settings are given.
SessionSetup on_wayland(const HeadlessCompositor& compositor, const std::vector<std::string>& locale_settings)
{
    SessionSetup setup;
    setup.environment = own_environment_with(
        { { "DISPLAY", std::nullopt }, { "WAYLAND_DISPLAY", compositor.wayland_display() },
            { "XDG_RUNTIME_DIR", compositor.runtime_directory() }, { "SDL_VIDEODRIVER", std::nullopt },
            { "TERM", "dumb" },
            // The sanitizer build's leak check would blame the program for
            // what SDL, libwayland and Mesa keep, and Mesa's drivers are
            // unloaded by then, so no suppression could name them; the X and
            // offscreen runs check the driver's own memory. The release
            // build ignores this.
            { "LSAN_OPTIONS", "detect_leaks=0" } },
        locale_settings);
    return setup;
}

class ProgramOnWayland : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string missing = first_missing_program({ "sway", "swaymsg", "grim", "jq" });
            !missing.empty()) {
            GTEST_SKIP() << missing << " is not installed";
        }
        if (const std::string reason = test::sdl_unavailable(); !reason.empty()) {
            GTEST_SKIP() << reason << ", so the program cannot open a window";
        }
        const LocaleLookup locale = locale_for_program("C.UTF-8");
        if (!locale.available) {
            GTEST_SKIP() << locale.reason;
        }
        locale_settings_ = locale.environment;
    }

    // A new compositor in place of the one there was, if any; why it did
    // not start, or nothing.
    std::string start_compositor()
    {
        compositor_.reset();
        compositor_ = std::make_unique<HeadlessCompositor>(HeadlessCompositor::Kind::sway);
        return compositor_->failure();
    }

    // Where the process's window shows on the output, once sway names it
    // "lsqplot"; nothing when it does not appear.
    [[nodiscard]] std::optional<WindowPlace> find_plot_window(pid_t process) const
    {
        const std::string query = "jq -r '.. | objects | select(.pid? == " + std::to_string(process)
            + " and .name == \"lsqplot\") | \"\\(.rect.x + .window_rect.x) \\(.rect.y + .window_rect.y) "
              "\\(.window_rect.width) \\(.window_rect.height)\"'";
        const auto deadline = Clock::now() + window_patience;
        do {
            std::istringstream answer(compositor_->swaymsg("-t get_tree", query));
            WindowPlace place;
            if (answer >> place.left >> place.top >> place.width >> place.height) {
                return place;
            }
            std::this_thread::sleep_for(50ms);
        } while (Clock::now() < deadline);
        return std::nullopt;
    }

    // Starts the program, ends the first wait and waits until the plot's
    // window is there and the second wait has begun.
    std::unique_ptr<PtySession> start_to_second_wait()
    {
        auto program = std::make_unique<PtySession>(on_wayland(*compositor_, locale_settings_));
        const std::optional<std::size_t> wait = reach_first_wait(*program, residual_line(), window_patience);
        EXPECT_TRUE(wait) << visible(program->screen());
        report_length_ = wait.value_or(program->screen().size());
        program->type("\r");
        EXPECT_TRUE(program->read_through(legend_texts, report_length_, window_patience))
            << visible(program->screen());
        window_ = find_plot_window(program->pid());
        EXPECT_TRUE(window_.has_value()) << "sway shows no window lsqplot of process " << program->pid();
        return program;
    }

    [[nodiscard]] std::string after_first_enter(const PtySession& program) const
    {
        return program.screen().substr(report_length_);
    }

    std::vector<std::string> locale_settings_;
    std::unique_ptr<HeadlessCompositor> compositor_;
    std::size_t report_length_ = 0;
    std::optional<WindowPlace> window_;
};

TEST_F(ProgramOnWayland, ShowsTheGoldenPlotAtTheScaleTheWindowAllows)
{
    if (const std::string failure = start_compositor(); !failure.empty()) {
        GTEST_SKIP() << "sway did not start: " << failure;
    }
    const auto program = start_to_second_wait();
    ASSERT_FALSE(HasFailure());
    const platform::Framebuffer golden = test::golden_plot();
    // The window may be on the output before its first frame is.
    test::RgbImage shown;
    test::ImageDifferences wrong;
    const auto deadline = Clock::now() + window_patience;
    do {
        shown = compositor_->screenshot(window_->left, window_->top, window_->width, window_->height);
        wrong = shown.empty() ? test::ImageDifferences { 1, "no capture" }
                              : differences(shown, golden, platform::place_image(shown.width, shown.height));
        if (wrong.count != 0) {
            std::this_thread::sleep_for(200ms);
        }
    } while (wrong.count != 0 && Clock::now() < deadline);
    // Without borders the one window is the whole 1280 x 1024 output, which
    // holds the plot twice over.
    EXPECT_EQ(shown.width, 1280);
    EXPECT_EQ(shown.height, 1024);
    EXPECT_EQ(platform::place_image(shown.width, shown.height).scale, 2);
    EXPECT_EQ(wrong.count, 0) << "wrong pixels, the first: " << wrong.first;
    program->type("\r");
    EXPECT_TRUE(exited_with(program->wait_for_exit(window_patience), 0));
}

// Every way out of the second wait: the compositor's end is the window's
// display lost, said in a line of its own as on X.
TEST_F(ProgramOnWayland, EndsTheSecondWaitEveryWay)
{
    enum class Action { enter_on_terminal, close_window, break_on_terminal, compositor_ends };
    struct Case {
        const char* name;
        Action action;
        std::string_view ending;
        int status;
    };
    const Case cases[] = {
        { "Enter on the terminal", Action::enter_on_terminal, "\r\n", 0 },
        { "the window closed by sway", Action::close_window, "\r\n", 0 },
        { "Ctrl-C on the terminal", Action::break_on_terminal, "^C\r\n", 255 },
        { "the compositor ends", Action::compositor_ends, "\r\nThe plot window's display was lost.\r\n", 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (const std::string failure = start_compositor(); !failure.empty()) {
            GTEST_SKIP() << "sway did not start: " << failure;
        }
        const auto program = start_to_second_wait();
        if (HasFailure()) {
            return;
        }
        EXPECT_FALSE(program->wait_for_exit(0ms).has_value()) << "the second wait did not hold";
        switch (c.action) {
        case Action::enter_on_terminal:
            program->type("\r");
            break;
        case Action::close_window:
            EXPECT_NE(compositor_->swaymsg("'[pid=" + std::to_string(program->pid()) + "] kill'"), "");
            break;
        case Action::break_on_terminal:
            program->type("\x03");
            break;
        case Action::compositor_ends:
            compositor_->stop();
            break;
        }
        EXPECT_TRUE(exited_with(program->wait_for_exit(window_patience), c.status));
        EXPECT_EQ(visible(after_first_enter(*program)),
            visible("\r\n" + std::string(legend_texts) + std::string(c.ending)));
        EXPECT_EQ(describe_mode_difference(program->initial_mode(), program->terminal_mode()), "");
    }
}

// Whether SDL's Wayland start crashes under the compositor, tried in a
// child process as the program itself must not.
bool sdl_wayland_start_crashes(const HeadlessCompositor& compositor)
{
    const pid_t child = fork();
    if (child == 0) {
        setenv("WAYLAND_DISPLAY", compositor.wayland_display().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", compositor.runtime_directory().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "wayland", 1);
        signal(SIGSEGV, SIG_DFL);
        // SDL's decorations library talks on standard error.
        if (std::freopen("/dev/null", "w", stderr) == nullptr) {
            _exit(2);
        }
        void* library = dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_LOCAL);
        const auto init_subsystem = library != nullptr
            ? reinterpret_cast<int (*)(std::uint32_t)>(dlsym(library, "SDL_InitSubSystem"))
            : nullptr;
        _exit(init_subsystem != nullptr && init_subsystem(0x20U /* SDL_INIT_VIDEO */) == 0 ? 0 : 1);
    }
    int status = 0;
    const auto deadline = Clock::now() + window_patience;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return WIFSIGNALED(status);
}

// Weston 10's headless compositor crashes SDL 2.26's Wayland start. The
// crash must cost the run its window only: with no other way to show the
// plot (TERM=dumb), the graphics error and status 1, the terminal as found.
class ProgramOnWaylandCrashingSdl : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have_program("weston")) {
            GTEST_SKIP() << "weston is not installed";
        }
        if (const std::string reason = test::sdl_unavailable(); !reason.empty()) {
            GTEST_SKIP() << reason << ", so the program never starts a window";
        }
        compositor_ = std::make_unique<HeadlessCompositor>(HeadlessCompositor::Kind::weston);
        if (!compositor_->failure().empty()) {
            GTEST_SKIP() << "weston did not start: " << compositor_->failure();
        }
        if (!sdl_wayland_start_crashes(*compositor_)) {
            GTEST_SKIP() << "SDL's Wayland start does not crash under this weston";
        }
        const LocaleLookup locale = locale_for_program("C.UTF-8");
        if (!locale.available) {
            GTEST_SKIP() << locale.reason;
        }
        locale_settings_ = locale.environment;
    }

    std::unique_ptr<HeadlessCompositor> compositor_;
    std::vector<std::string> locale_settings_;
};

TEST_F(ProgramOnWaylandCrashingSdl, EndsWithTheGraphicsErrorAndTheTerminalRestored)
{
    PtySession program(on_wayland(*compositor_, locale_settings_));
    const std::optional<std::size_t> wait = reach_first_wait(program, residual_line(), window_patience);
    ASSERT_TRUE(wait) << visible(program.screen());
    program.type("\r");
    EXPECT_TRUE(exited_with(program.wait_for_exit(window_patience), 1));
    EXPECT_EQ(visible(shown_text(program.screen().substr(*wait))),
        visible("\r\n" + std::string(graphics_failure) + "\r\n"));
    EXPECT_EQ(describe_mode_difference(program.initial_mode(), program.terminal_mode()), "");
}

// A parent that ignores SIGCHLD passes that on, and the system then reaps
// the program's children unseen: the child that tries the Wayland start must
// still be seen to crash, and the crash kept out of the program.
TEST_F(ProgramOnWaylandCrashingSdl, EndsTheSameWhereTheParentIgnoresSigchld)
{
    const ProgramBody program(on_wayland(*compositor_, locale_settings_).environment);
    TerminalJob job([program] {
        ::signal(SIGCHLD, SIG_IGN);
        program();
    });
    ASSERT_TRUE(job.read_through(residual_line(), 0, window_patience)) << visible(job.screen());
    const std::size_t wait = job.screen().size();
    job.type("\r");
    const std::optional<int> end = job.wait_for_end(window_patience);
    EXPECT_TRUE(exited_with(end, 1)) << describe_state(end);
    EXPECT_EQ(visible(shown_text(job.screen().substr(wait))),
        visible("\r\n" + std::string(graphics_failure) + "\r\n"));
    EXPECT_EQ(describe_mode_difference(job.initial_mode(), job.terminal_mode()), "");
}

} // namespace
} // namespace lsq::testing
