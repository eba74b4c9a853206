// The program inside a real tmux, detached, with no display: tmux answers
// the terminal's questions itself and takes any string sequence it is sent
// for the title of the pane, which the user sees in the status line. The
// run ends with the graphics failure, and the pane keeps its title.
#include "support/program_run.hpp"
#include "support/tools.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace lsq::testing {
namespace {

using namespace std::chrono_literals;

// A tmux server of the test's own, gone with it.
class Tmux {
public:
    Tmux()
        : socket_("lsq-multiplexer-test-" + std::to_string(::getpid()))
    {
    }
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;
    ~Tmux() { run("kill-server"); }

    // What the command printed, its last line end taken off.
    std::string run(const std::string& arguments) const
    {
        const std::string command = "tmux -L " + socket_ + " -f /dev/null " + arguments + " 2>/dev/null";
        std::string printed;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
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

    // Asks again until what the pane shows holds text; false on timeout.
    bool wait_for(const std::string& format, const std::string& text) const
    {
        const auto give_up = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < give_up) {
            if (run("display-message -p -t lesson '" + format + "'").find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

private:
    std::string socket_;
};

TEST(Tmux, KeepsThePanesTitleAndTheRunEndsWithTheGraphicsFailure)
{
    LSQ_REQUIRE(missing_programs({ "tmux" }));
    const Tmux tmux;
    // The shell says how the program ended: tmux's own record of a dead
    // pane's status comes late, or not at all, on a loaded machine.
    std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY LC_ALL=C.UTF-8 " + std::string(LSQPLOT_BINARY)
        + "; echo ended with \\$?";
    tmux.run("new-session -d -x 80 -y 25 -s lesson \"" + command + "\" \\; set-option -g remain-on-exit on");
    const std::string title = tmux.run("display-message -p -t lesson '#{pane_title}'");
    ASSERT_FALSE(title.empty());
    ASSERT_TRUE(tmux.wait_for("#{cursor_y}", "24")) << tmux.run("capture-pane -p -t lesson");
    tmux.run("send-keys -t lesson Enter");
    ASSERT_TRUE(tmux.wait_for("#{pane_dead}", "1")) << tmux.run("capture-pane -p -t lesson");
    EXPECT_NE(tmux.run("capture-pane -p -t lesson").find("ended with 1"), std::string::npos)
        << tmux.run("capture-pane -p -t lesson");
    EXPECT_NE(tmux.run("capture-pane -p -t lesson").find(graphics_failure), std::string::npos)
        << tmux.run("capture-pane -p -t lesson");
    EXPECT_EQ(tmux.run("display-message -p -t lesson '#{pane_title}'"), title);
}

} // namespace
} // namespace lsq::testing
