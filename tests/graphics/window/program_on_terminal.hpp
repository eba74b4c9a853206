// The built program on a pseudo-terminal of its own, as a person at a
// terminal runs it before a plot window, and what the terminal then shows.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace lsq::testing {

using namespace std::chrono_literals;
using ProgramClock = std::chrono::steady_clock;

// The sanitizer build starts several times slower; no wait here is a measure
// of speed, only a bound on how long a broken run may hang the test.
inline constexpr auto program_patience = 30s;

// The report's last line, which the first wait stands behind.
inline constexpr std::string_view report_end = "Погрешность dgi = 0.012";
// The two legend texts the plot writes to the terminal, in UTF-8.
inline constexpr std::string_view legend_texts = "     - аппроксимирующая ф-я"
                                                 "       -  заданные точки";
inline constexpr std::string_view graphics_failure_line
    = "BGI Error: Graphics not initialized (use InitGraph)\r\n";

inline bool same_settings(const termios& left, const termios& right)
{
    return left.c_iflag == right.c_iflag && left.c_oflag == right.c_oflag && left.c_cflag == right.c_cflag
        && left.c_lflag == right.c_lflag && std::memcmp(left.c_cc, right.c_cc, sizeof left.c_cc) == 0
        && cfgetispeed(&left) == cfgetispeed(&right) && cfgetospeed(&left) == cfgetospeed(&right);
}

// The text a terminal shows from these bytes: control sequences (the
// graphics start's questions to the terminal among them) taken out.
inline std::string shown_text(std::string_view bytes)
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

inline std::string printable(std::string_view bytes)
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
    bool wait_for(std::string_view text, std::chrono::milliseconds timeout = program_patience)
    {
        const auto deadline = ProgramClock::now() + timeout;
        while (output_.find(text) == std::string::npos) {
            if (ProgramClock::now() >= deadline || (status_ && !drain(0))) {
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
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout = program_patience)
    {
        const auto deadline = ProgramClock::now() + timeout;
        while (!status_ && ProgramClock::now() < deadline) {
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

inline std::string exit_text(std::optional<int> status)
{
    if (!status) {
        return "still running";
    }
    if (WIFEXITED(*status)) {
        return "exit status " + std::to_string(WEXITSTATUS(*status));
    }
    return "killed by signal " + std::to_string(WTERMSIG(*status));
}

inline std::string exited_with(int code)
{
    return "exit status " + std::to_string(code);
}

} // namespace lsq::testing
