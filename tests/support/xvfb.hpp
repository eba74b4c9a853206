// A private X server for tests that need a window system: Xvfb on a display
// number it picks itself, stopped when the object goes; and the environment
// variable that points a test's own process at it.
#pragma once

#include "support/child.hpp"
#include "support/display_server.hpp"

#include <cstdlib>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace lsq::testing {

class Xvfb : public DisplayServer {
public:
    explicit Xvfb(const char* screen = "1280x1024x24")
    {
        // Without close-on-exec: the server writes its display's number to
        // the descriptor it is given.
        int pipe_ends[2];
        if (::pipe(pipe_ends) != 0) {
            failed("cannot make a pipe for Xvfb's display number");
            return;
        }
        const Command command({ "Xvfb", "-displayfd", std::to_string(pipe_ends[1]), "-screen", "0", screen,
            "-nolisten", "tcp", "-noreset" });
        start([&]() -> int {
            ::close(pipe_ends[0]);
            command.exec();
        });
        // Only written through by the server: nothing is lost whatever
        // close says.
        static_cast<void>(::close(pipe_ends[1]));
        // The number, then a line end; the pipe's end when the server
        // could not start.
        std::string number;
        char byte = 0;
        pollfd ready { pipe_ends[0], POLLIN, 0 };
        while (::poll(&ready, 1, static_cast<int>(window_patience.count())) == 1
            && ::read(pipe_ends[0], &byte, 1) == 1 && byte != '\n') {
            number.push_back(byte);
        }
        static_cast<void>(::close(pipe_ends[0]));
        if (number.empty()) {
            failed("Xvfb did not start");
            stop();
        } else {
            display_ = ":" + number;
        }
    }

    // The display's name (":12"), empty when the server did not start.
    [[nodiscard]] const std::string& display() const { return display_; }

private:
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
