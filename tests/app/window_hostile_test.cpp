// The built program with its plot window on a private X server that turns
// hostile: the connection lost while the window starts, the server frozen
// while the plot shows, the window destroyed by another client. Each ends
// the run in a way the user can read, with the terminal as it was found.
#include "graphics/window/sdl_available.hpp"
#include "support/exit_status.hpp"
#include "support/program_run.hpp"
#include "support/pty_session.hpp"
#include "support/test_locale.hpp"
#include "support/tools.hpp"
#include "support/xvfb.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <dlfcn.h>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

// Last: the X headers define short macros.
#include "support/x11_input.hpp"

namespace lsq::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view display_lost = "The plot window's display was lost.";

// Destroys the window the way another client of the server can: by its id,
// through a connection of its own. The X library is loaded at run time, as
// the program itself does.
bool destroy_from_another_client(unsigned long window)
{
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (window == 0 || x11 == nullptr) {
        return false;
    }
    const auto open_display = reinterpret_cast<decltype(&XOpenDisplay)>(dlsym(x11, "XOpenDisplay"));
    const auto destroy_window = reinterpret_cast<decltype(&XDestroyWindow)>(dlsym(x11, "XDestroyWindow"));
    const auto close_display = reinterpret_cast<decltype(&XCloseDisplay)>(dlsym(x11, "XCloseDisplay"));
    Display* display = open_display != nullptr ? open_display(nullptr) : nullptr;
    if (display == nullptr || destroy_window == nullptr || close_display == nullptr) {
        return false;
    }
    destroy_window(display, window);
    close_display(display); // Flushes the request.
    return true;
}

bool window_exists(unsigned long window)
{
    return std::system(("xwininfo -id " + std::to_string(window) + " >/dev/null 2>&1").c_str()) == 0;
}

class HostileDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string missing = first_missing_program({ "Xvfb", "xdotool", "xwininfo", "timeout" });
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
        server_ = std::make_unique<Xvfb>();
        if (server_->display().empty()) {
            GTEST_SKIP() << "Xvfb did not start";
        }
        display_ = std::make_unique<ScopedEnvironment>("DISPLAY", server_->display().c_str());
    }

    void TearDown() override
    {
        // A stopped server would never see the signal that ends it.
        if (server_ != nullptr && server_->pid() > 0) {
            ::kill(server_->pid(), SIGCONT);
        }
    }

    // The program on the display, with TERM as given, at its first wait;
    // its screen offset behind the first wait's echo of Enter once typed.
    std::unique_ptr<PtySession> start(const std::string& display, const char* term)
    {
        SessionSetup setup;
        setup.environment = own_environment_with(
            { { "DISPLAY", display }, { "WAYLAND_DISPLAY", std::nullopt },
                { "SDL_VIDEODRIVER", std::nullopt }, { "TERM", term },
                // As for every run that loads SDL in the sanitizer build.
                { "LSAN_OPTIONS",
                    "suppressions=" LSQ_TEST_DATA "/program.lsan-suppressions:print_suppressions=0" } },
            locale_settings_);
        auto program = std::make_unique<PtySession>(setup);
        const std::optional<std::size_t> wait = reach_first_wait(*program, residual_line(), window_patience);
        EXPECT_TRUE(wait) << visible(program->screen());
        at_first_wait_ = wait.has_value();
        report_length_ = wait.value_or(program->screen().size());
        return program;
    }

    // Enter at the first wait, then the plot in its window at the second.
    std::unique_ptr<PtySession> start_to_window()
    {
        auto program = start(server_->display(), "xterm");
        program->type("\r");
        EXPECT_TRUE(program->read_through(legend_texts, report_length_, window_patience))
            << visible(program->screen());
        window_ = find_plot_window(program->pid());
        EXPECT_NE(window_, 0UL) << "no window of process " << program->pid();
        at_first_wait_ = at_first_wait_ && window_ != 0;
        return program;
    }

    [[nodiscard]] std::string after_first_enter(const PtySession& program) const
    {
        return program.screen().substr(report_length_);
    }

    std::vector<std::string> locale_settings_;
    std::unique_ptr<Xvfb> server_;
    std::unique_ptr<ScopedEnvironment> display_;
    std::size_t report_length_ = 0;
    // Whether the last start got as far as it should.
    bool at_first_wait_ = false;
    unsigned long window_ = 0;
};

// The server stops answering while the plot shows (here it is stopped):
// the terminal still ends the run, and closing the window gives the
// connection up after a bound instead of waiting for the server.
TEST_F(HostileDisplay, FrozenServerDoesNotHoldTheRun)
{
    struct Case {
        const char* name;
        const char* typed;
        std::string_view ending;
        int status;
    };
    const Case cases[] = {
        { "Enter on the terminal", "\r", "\r\n", 0 },
        { "Ctrl-C on the terminal", "\x03", "^C\r\n", 255 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto program = start_to_window();
        ASSERT_TRUE(at_first_wait_);
        ASSERT_EQ(::kill(server_->pid(), SIGSTOP), 0);
        program->type(c.typed);
        const std::optional<int> status = program->wait_for_exit(10s);
        ASSERT_EQ(::kill(server_->pid(), SIGCONT), 0);
        EXPECT_TRUE(exited_with(status, c.status));
        EXPECT_EQ(visible(after_first_enter(*program)),
            visible("\r\n" + std::string(legend_texts) + std::string(c.ending)));
        EXPECT_EQ(describe_mode_difference(program->initial_mode(), program->terminal_mode()), "");
        if (!status) {
            return;
        }
    }
}

// Another client destroys the plot's window while the server lives on:
// the window is gone for good, and the run says so as for a lost display.
TEST_F(HostileDisplay, WindowDestroyedByAnotherClient)
{
    const auto program = start_to_window();
    ASSERT_TRUE(at_first_wait_);
    ASSERT_TRUE(destroy_from_another_client(window_));
    EXPECT_TRUE(exited_with(program->wait_for_exit(10s), 1));
    EXPECT_FALSE(window_exists(window_));
    EXPECT_EQ(visible(after_first_enter(*program)),
        visible("\r\n" + std::string(legend_texts) + "\r\n" + std::string(display_lost) + "\r\n"));
    EXPECT_EQ(describe_mode_difference(program->initial_mode(), program->terminal_mode()), "");
}

} // namespace
} // namespace lsq::testing
