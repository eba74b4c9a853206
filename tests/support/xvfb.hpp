// A private X server for tests that need a window system: Xvfb on a display
// number it picks itself, stopped when the object goes.
#pragma once

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace lsq::testing {

class Xvfb {
public:
    explicit Xvfb(const char* screen = "1280x1024x24")
    {
        int pipe_ends[2];
        if (pipe(pipe_ends) != 0) {
            return;
        }
        process_ = fork();
        if (process_ == 0) {
            ::close(pipe_ends[0]);
            const std::string descriptor = std::to_string(pipe_ends[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", descriptor.c_str(), "-screen", "0", screen, "-nolisten",
                "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(pipe_ends[1]);
        std::string number;
        char byte = 0;
        while (process_ > 0 && ::read(pipe_ends[0], &byte, 1) == 1 && byte != '\n') {
            number.push_back(byte);
        }
        ::close(pipe_ends[0]);
        if (!number.empty()) {
            display_ = ":" + number;
        }
    }

    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    ~Xvfb()
    {
        if (process_ > 0) {
            kill(process_, SIGTERM);
            waitpid(process_, nullptr, 0);
        }
    }

    // The display's name (":12"), empty when the server did not start.
    [[nodiscard]] const std::string& display() const { return display_; }
    // The server's process, for a test that stops it as a frozen server.
    [[nodiscard]] pid_t pid() const { return process_; }

private:
    pid_t process_ = -1;
    std::string display_;
};

// Sets or unsets an environment variable for the life of the object.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value)
        : name_(name)
    {
        const char* old = std::getenv(name);
        had_value_ = old != nullptr;
        if (had_value_) {
            old_value_ = old;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment()
    {
        if (had_value_) {
            setenv(name_.c_str(), old_value_.c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }

private:
    std::string name_;
    std::string old_value_;
    bool had_value_ = false;
};

} // namespace lsq::testing
