// The built program with its plot window on a private X server that turns
// hostile: the connection lost while the window starts, the server frozen
// while the plot shows, the window destroyed by another client. Each ends
// the run in a way the user can read, with the terminal as it was found.
#include "graphics/window/window_library.hpp"
#include "support/exit_status.hpp"
#include "support/image_terminal.hpp"
#include "support/program_run.hpp"
#include "support/pty_session.hpp"
#include "support/test_locale.hpp"
#include "support/tools.hpp"
#include "support/x_listener.hpp"
#include "support/xvfb.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

// Last: the X headers define short macros.
#include "support/x11_input.hpp"

namespace lsq::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view display_lost = "The plot window's display was lost.";

// --- A connection to the X server that breaks while the window starts ---

// Stands between the program and a real X server and passes the bytes on,
// until the server has sent the client as many bytes after the connection's
// setup as it may: then it drops both ends, as a server that has just died.
// The setup itself always goes through, so that the connection opens and the
// loss comes amid the requests that follow.
class BreakingXConnection {
public:
    static constexpr std::size_t never = std::numeric_limits<std::size_t>::max();

    BreakingXConnection(const std::string& server_display, std::size_t bytes_after_setup)
        : server_path_("/tmp/.X11-unix/X" + server_display.substr(1))
        , allowed_after_setup_(bytes_after_setup)
    {
        XListener listener = listen_as_x_display(800, 900);
        listener_ = listener.socket;
        display_ = std::move(listener.display);
        if (display_.empty() || ::pipe2(stop_, O_CLOEXEC) != 0) {
            display_.clear();
            return;
        }
        relay_ = std::thread([this] { relay(); });
    }

    BreakingXConnection(const BreakingXConnection&) = delete;
    BreakingXConnection& operator=(const BreakingXConnection&) = delete;

    ~BreakingXConnection()
    {
        if (relay_.joinable()) {
            const char byte = 0;
            static_cast<void>(::write(stop_[1], &byte, 1));
            relay_.join();
        }
        for (const int descriptor : { listener_, stop_[0], stop_[1] }) {
            if (descriptor >= 0) {
                ::close(descriptor);
            }
        }
    }

    // Empty when no display number was free.
    [[nodiscard]] const std::string& display() const { return display_; }
    // Whether a connection has been dropped.
    [[nodiscard]] bool broke() const { return broke_; }
    // What the server has sent the clients after their setups so far.
    [[nodiscard]] std::size_t bytes_after_setup() const { return sent_after_setup_; }

private:
    struct Pair {
        int client;
        int server;
        std::size_t to_client = 0;
        std::size_t setup_length = 0; // known once its first 8 bytes have passed
    };

    static int connect_to(const std::string& path)
    {
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
        if (descriptor >= 0
            && ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(descriptor);
            return -1;
        }
        return descriptor;
    }

    // Passes what the server sent on, up to the allowance; false once the
    // pair is done with.
    bool pass_to_client(Pair& pair)
    {
        std::array<char, 65536> bytes {};
        const ssize_t got = ::read(pair.server, bytes.data(), bytes.size());
        if (got <= 0) {
            return false;
        }
        std::size_t count = static_cast<std::size_t>(got);
        std::size_t before = pair.to_client;
        pair.to_client += count;
        if (pair.setup_length == 0 && pair.to_client >= 8) {
            // The setup reply's length: 8 bytes, and a count of 4-byte units
            // in bytes 6 and 7 (the byte order the client asked for, which
            // the X library makes the machine's own).
            std::array<unsigned char, 8> head {};
            std::memcpy(head.data(), bytes.data(), std::min<std::size_t>(8, count));
            std::uint16_t units = 0;
            std::memcpy(&units, head.data() + 6, 2);
            pair.setup_length = 8 + 4 * static_cast<std::size_t>(units);
        }
        bool breaking = false;
        if (allowed_after_setup_ != never && pair.setup_length != 0
            && pair.to_client > pair.setup_length + allowed_after_setup_) {
            const std::size_t allowed = pair.setup_length + allowed_after_setup_;
            count = allowed > before ? allowed - before : 0;
            breaking = true;
        }
        if (pair.setup_length != 0) {
            const std::size_t passed_end = before + count;
            if (passed_end > pair.setup_length) {
                sent_after_setup_ += passed_end - std::max(before, pair.setup_length);
            }
        }
        std::size_t written = 0;
        while (written < count) {
            const ssize_t result = ::write(pair.client, bytes.data() + written, count - written);
            if (result <= 0) {
                return false;
            }
            written += static_cast<std::size_t>(result);
        }
        if (breaking) {
            broke_ = true;
            return false;
        }
        return true;
    }

    static bool pass_to_server(const Pair& pair)
    {
        std::array<char, 65536> bytes {};
        const ssize_t got = ::read(pair.client, bytes.data(), bytes.size());
        if (got <= 0) {
            return false;
        }
        std::size_t written = 0;
        while (written < static_cast<std::size_t>(got)) {
            const ssize_t result
                = ::write(pair.server, bytes.data() + written, static_cast<std::size_t>(got) - written);
            if (result <= 0) {
                return false;
            }
            written += static_cast<std::size_t>(result);
        }
        return true;
    }

    void relay()
    {
        std::vector<Pair> pairs;
        for (;;) {
            std::vector<pollfd> watched { { stop_[0], POLLIN, 0 }, { listener_, POLLIN, 0 } };
            for (const Pair& pair : pairs) {
                watched.push_back({ pair.client, POLLIN, 0 });
                watched.push_back({ pair.server, POLLIN, 0 });
            }
            if (::poll(watched.data(), watched.size(), -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            if (watched[0].revents != 0) {
                break;
            }
            std::vector<bool> done(pairs.size(), false);
            for (std::size_t index = 0; index < pairs.size(); ++index) {
                const pollfd& client = watched[2 + 2 * index];
                const pollfd& server = watched[3 + 2 * index];
                if (server.revents != 0 && !pass_to_client(pairs[index])) {
                    done[index] = true;
                } else if (client.revents != 0 && !pass_to_server(pairs[index])) {
                    done[index] = true;
                }
            }
            for (std::size_t index = pairs.size(); index-- > 0;) {
                if (done[index]) {
                    ::close(pairs[index].client);
                    ::close(pairs[index].server);
                    pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(index));
                }
            }
            if (watched[1].revents != 0) {
                const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                const int server = client >= 0 ? connect_to(server_path_) : -1;
                if (server >= 0) {
                    pairs.push_back({ client, server });
                } else if (client >= 0) {
                    ::close(client);
                }
            }
        }
        for (const Pair& pair : pairs) {
            ::close(pair.client);
            ::close(pair.server);
        }
    }

    std::string server_path_;
    std::size_t allowed_after_setup_;
    std::string display_;
    int listener_ = -1;
    int stop_[2] { -1, -1 };
    std::atomic<bool> broke_ = false;
    std::atomic<std::size_t> sent_after_setup_ = 0;
    std::thread relay_;
};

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

// Whether the process's main thread waits in the console's wait: a poll of
// more than one descriptor (the terminal's and the window's), where the X
// library waits for a reply on its connection alone.
bool in_the_consoles_wait(pid_t process)
{
    std::ifstream syscall("/proc/" + std::to_string(process) + "/syscall");
    long number = -1;
    std::string descriptors;
    std::string count;
    if (!(syscall >> number >> descriptors >> count)) {
        return false;
    }
    return (number == SYS_poll || number == SYS_ppoll) && std::stoul(count, nullptr, 16) >= 2;
}

// Waits until the program has drawn its window and handled what the server
// said about it, so that nothing is left for it to ask the server: it stays
// in the console's wait for a while. False when it does not settle in time.
bool settles_in_the_consoles_wait(pid_t process)
{
    const auto give_up = std::chrono::steady_clock::now() + window_patience;
    int rounds_waiting = 0;
    while (rounds_waiting < 10 && std::chrono::steady_clock::now() < give_up) {
        rounds_waiting = in_the_consoles_wait(process) ? rounds_waiting + 1 : 0;
        std::this_thread::sleep_for(30ms);
    }
    return rounds_waiting == 10;
}

class HostileDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        LSQ_REQUIRE(missing_programs({ "Xvfb", "xdotool", "xwininfo", "timeout" }));
        LSQ_REQUIRE(test::xcb_unavailable());
        const LocaleLookup locale = locale_for_program("C.UTF-8");
        LSQ_REQUIRE(locale.reason);
        locale_settings_ = locale.environment;
        server_ = std::make_unique<Xvfb>();
        ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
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
            { { "DISPLAY", display }, { "WAYLAND_DISPLAY", std::nullopt }, { "TERM", term } },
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

// The connection breaks while the window starts, right after it opened or
// amid the requests that make the window. The plot goes to the terminal
// where it can show one; elsewhere the run says what happened.
TEST_F(HostileDisplay, ConnectionLostWhileTheWindowStarts)
{
    // How much the server says to a whole start, measured on a connection
    // that stays: the second cut comes halfway through it.
    std::size_t whole_start = 0;
    {
        const BreakingXConnection through(server_->display(), BreakingXConnection::never);
        ASSERT_FALSE(through.display().empty());
        const auto program = start(through.display(), "dumb");
        ASSERT_TRUE(at_first_wait_);
        program->type("\r");
        ASSERT_TRUE(program->read_through(legend_texts, report_length_, window_patience))
            << visible(after_first_enter(*program));
        whole_start = through.bytes_after_setup();
        program->type("\r");
        ASSERT_TRUE(exited_with(program->wait_for_exit(window_patience), 0));
    }
    ASSERT_GT(whole_start, 64U);

    struct Case {
        const char* name;
        std::size_t bytes_after_setup;
        bool image_terminal;
    };
    const Case cases[] = {
        { "right after the setup, no image in the terminal", 0, false },
        { "amid the start, no image in the terminal", whole_start / 2, false },
        { "right after the setup, a kitty terminal", 0, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BreakingXConnection breaking(server_->display(), c.bytes_after_setup);
        ASSERT_FALSE(breaking.display().empty());
        const auto program = start(breaking.display(), c.image_terminal ? "xterm-kitty" : "dumb");
        ASSERT_TRUE(at_first_wait_);
        program->type("\r");
        if (c.image_terminal) {
            const std::optional<std::size_t> legend
                = answer_until(*program, ImageTerminal {}, report_length_, legend_texts, window_patience);
            ASSERT_TRUE(legend) << visible(after_first_enter(*program));
            EXPECT_TRUE(breaking.broke());
            // The image comes as the second wait begins: its last chunk.
            EXPECT_TRUE(program->read_through("m=0;", *legend, window_patience)) << "no kitty image";
            program->type("\r");
            EXPECT_TRUE(exited_with(program->wait_for_exit(window_patience), 0));
        } else {
            EXPECT_TRUE(exited_with(program->wait_for_exit(window_patience), 1));
            EXPECT_TRUE(breaking.broke());
            EXPECT_EQ(
                visible(after_first_enter(*program)), visible("\r\n" + std::string(display_lost) + "\r\n"));
        }
        EXPECT_EQ(describe_mode_difference(program->initial_mode(), program->terminal_mode()), "");
    }
}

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
        // The server freezes in front of the plot: the stop comes once the
        // plot shows and the program has nothing left to ask.
        ASSERT_TRUE(settles_in_the_consoles_wait(program->pid()));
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
