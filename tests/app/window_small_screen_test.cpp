// The built program with its plot window on a screen smaller than the plot
// (640 x 400, as a small laptop's or a remote desktop's), with no window
// manager and with one whose frame takes room of its own: what the screen
// shows of the window must be the whole plot, reduced, with every part of it
// there.
#include "graphics/golden_plot.hpp"
#include "graphics/plot_features.hpp"
#include "graphics/rgb_image.hpp"
#include "graphics/window/window_library.hpp"
#include "graphics/window/window_on_screen.hpp"
#include "support/case_name.hpp"
#include "support/exit_status.hpp"
#include "support/openbox.hpp"
#include "support/program_run.hpp"
#include "support/pty_session.hpp"
#include "support/test_locale.hpp"
#include "support/tools.hpp"
#include "support/wait_until.hpp"
#include "support/xvfb.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

// Last: the X headers define short macros.
#include "support/x11_input.hpp"

namespace lsq::testing {
namespace {

using namespace std::chrono_literals;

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
    LSQ_REQUIRE(test::xcb_unavailable());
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
        { { "DISPLAY", server.display() }, { "WAYLAND_DISPLAY", std::nullopt } }, locale.environment);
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
    wait_until(
        [&] {
            const test::RgbImage shown = test::visible_part(server.display(), window);
            missing = shown.empty() ? "the window's part of the screen could not be read"
                                    : test::missing_plot_parts(shown, golden);
            return missing.empty();
        },
        10s, 200ms);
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
