// The built program with its plot window on a screen smaller than the plot
// (640 x 400, as a small laptop's or a remote desktop's), with no window
// manager and with one whose frame takes room of its own: what the screen
// shows of the window must be the whole plot, reduced, with every part of it
// there.
#include "graphics/golden_plot.hpp"
#include "graphics/plot_features.hpp"
#include "graphics/rgb_image.hpp"
#include "graphics/window/sdl/sdl_available.hpp"
#include "graphics/window/window_on_screen.hpp"
#include "support/case_name.hpp"
#include "support/exit_status.hpp"
#include "support/program_run.hpp"
#include "support/pty_session.hpp"
#include "support/test_locale.hpp"
#include "support/tools.hpp"
#include "support/xvfb.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Last: the X headers define short macros.
#include "support/x11_input.hpp"

namespace lsq::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What a command prints, or nothing when it cannot be run.
std::string output_of(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    pclose(pipe);
    return output;
}

// openbox on the display, with a home of its own so that it reads and
// writes nothing of the user's; stopped when the object goes.
class WindowManager {
public:
    explicit WindowManager(const std::string& display)
    {
        char directory[] = "/tmp/lsqplot-openbox-XXXXXX";
        if (mkdtemp(directory) == nullptr) {
            return;
        }
        home_ = directory;
        process_ = fork();
        if (process_ == 0) {
            setenv("DISPLAY", display.c_str(), 1);
            setenv("HOME", home_.c_str(), 1);
            unsetenv("XDG_CONFIG_HOME");
            unsetenv("XDG_CACHE_HOME");
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Ready once it names itself on the root window, as a manager that
        // follows the desktop conventions does.
        const auto deadline = Clock::now() + 10s;
        while (process_ > 0 && Clock::now() < deadline) {
            if (output_of("DISPLAY=" + display + " xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null")
                    .find("window id")
                != std::string::npos) {
                ready_ = true;
                break;
            }
            std::this_thread::sleep_for(50ms);
        }
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    ~WindowManager()
    {
        if (process_ > 0) {
            kill(process_, SIGTERM);
            waitpid(process_, nullptr, 0);
        }
        if (!home_.empty()) {
            std::system(("rm -rf '" + home_ + "'").c_str());
        }
    }

    [[nodiscard]] bool ready() const { return ready_; }

private:
    pid_t process_ = -1;
    std::string home_;
    bool ready_ = false;
};

struct SmallScreenCase {
    const char* name;
    bool window_manager;
};

class ProgramOnSmallScreen : public ::testing::TestWithParam<SmallScreenCase> { };

TEST_P(ProgramOnSmallScreen, ShowsTheWholePlotReduced)
{
    LSQ_REQUIRE(missing_programs({ "Xvfb", "xdotool", "xwininfo", "xprop", "import", "timeout" }));
    if (GetParam().window_manager) {
        LSQ_REQUIRE(missing_programs({ "openbox" }));
    }
    LSQ_REQUIRE(test::sdl_unavailable());
    const LocaleLookup locale = locale_for_program("C.UTF-8");
    LSQ_REQUIRE(locale.reason);

    const Xvfb server("640x400x24");
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    const ScopedEnvironment display("DISPLAY", server.display().c_str());
    std::optional<WindowManager> manager;
    if (GetParam().window_manager) {
        manager.emplace(server.display());
        ASSERT_TRUE(manager->ready()) << "openbox did not start";
    }

    SessionSetup setup;
    setup.environment = own_environment_with(
        { { "DISPLAY", server.display() }, { "WAYLAND_DISPLAY", std::nullopt },
            { "SDL_VIDEODRIVER", std::nullopt },
            { "LSAN_OPTIONS",
                "suppressions=" LSQ_TEST_DATA "/program.lsan-suppressions:print_suppressions=0" } },
        locale.environment);
    PtySession program(setup);
    const std::optional<std::size_t> wait = reach_first_wait(program, residual_line(), window_patience);
    ASSERT_TRUE(wait) << visible(program.screen());
    program.type("\r");
    ASSERT_TRUE(program.read_through(legend_texts, *wait, window_patience)) << visible(program.screen());
    const unsigned long window = find_plot_window(program.pid());
    ASSERT_NE(window, 0U) << "no window of process " << program.pid();

    // The window may show before its first frame, and a window manager
    // frames it a moment later: look again until the whole plot shows or
    // the time is up.
    const platform::Framebuffer golden = test::golden_plot();
    std::string missing;
    const auto deadline = Clock::now() + 10s;
    do {
        const test::RgbImage shown = test::visible_part(server.display(), window);
        missing = shown.empty() ? "the window's part of the screen could not be read"
                                : test::missing_plot_parts(shown, golden);
        if (!missing.empty()) {
            std::this_thread::sleep_for(200ms);
        }
    } while (!missing.empty() && Clock::now() < deadline);
    EXPECT_EQ(missing, "");

    program.type("\r");
    EXPECT_TRUE(exited_with(program.wait_for_exit(window_patience), 0));
}

INSTANTIATE_TEST_SUITE_P(Desktops, ProgramOnSmallScreen,
    ::testing::Values(
        SmallScreenCase { "without_a_window_manager", false }, SmallScreenCase { "with_openbox", true }),
    case_name);

} // namespace
} // namespace lsq::testing
