// A child process of a test, the one way every harness starts one: forked
// with everything it needs made before, its work done in the child, its end
// waited for against a deadline, and, when its owner goes while it still
// runs, killed and reaped, so that no test leaves a process behind.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace lsq::testing {

using namespace std::chrono_literals;

// Long enough for a sanitizer build on a loaded machine; a passing test
// never waits this long.
inline constexpr std::chrono::milliseconds patience = 5s;
// The same for a run that starts a window system's client: the sanitizer
// build starts several times slower, and the display's tools answer late
// on a loaded machine.
inline constexpr std::chrono::milliseconds window_patience = 30s;

// Throws what failed, with errno's text.
[[noreturn]] void fail(const char* what);

// Milliseconds to the deadline, for poll; none once it has passed.
int milliseconds_left(std::chrono::steady_clock::time_point deadline);

// A program to run in a child, made ready before the fork: between fork
// and exec a child of a test that has threads may only make
// async-signal-safe calls, and those allocate nothing. Copies share it.
class Command {
public:
    // The program first, found on the PATH when its name has no slash;
    // its whole environment, "NAME=value" each, or the test's own.
    explicit Command(const std::vector<std::string>& arguments,
        const std::optional<std::vector<std::string>>& environment = std::nullopt);
    // What of the program's complaints goes to /dev/null: a tool's that
    // are no part of the test.
    enum class Silence { nothing, error_output, all_output };
    // Ends the child with 127, as a shell's, when the program cannot start
    // (126 when its streams cannot be set).
    [[noreturn]] void exec(Silence silence = Silence::nothing) const;

private:
    struct Parts {
        std::vector<std::string> strings;
        std::vector<char*> arguments;
        std::vector<char*> environment;
        bool own_environment = false;
    };
    std::shared_ptr<const Parts> parts_;
};

class Child {
public:
    // Forks; the child runs work and ends with its result, by _exit, so that
    // the test's exit handlers and buffers stay the parent's. Until it has
    // started a program, work makes async-signal-safe calls only, as
    // Command says; it may end the child itself (exec, _exit).
    explicit Child(const std::function<int()>& work);
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // Kills the child if it still runs.
    ~Child();

    [[nodiscard]] pid_t pid() const { return pid_; }
    // A descriptor that polls readable once the child has ended; -1 where
    // the system has none, and then the child is looked at every few
    // milliseconds.
    [[nodiscard]] int descriptor() const { return descriptor_; }
    // The wait status once the child has ended and been seen to.
    [[nodiscard]] const std::optional<int>& status() const { return status_; }

    // Looks whether the child has ended, without waiting.
    const std::optional<int>& look();
    // Its wait status, or nothing when it still runs after the time.
    std::optional<int> wait(std::chrono::milliseconds timeout = patience);
    // Blocks until the child has stopped (after SIGSTOP); false when it
    // ended instead.
    bool wait_until_stopped();
    void signal(int signal_number) const;
    // Ends it as a session's end does, by SIGTERM, and by SIGKILL when it
    // lets that pass for the grace time; its wait status.
    int stop(std::chrono::milliseconds grace = patience);

private:
    pid_t pid_ = -1;
    int descriptor_ = -1;
    std::optional<int> status_;
};

// A wait status, said in words for a failure message.
std::string describe_state(std::optional<int> status);

} // namespace lsq::testing
