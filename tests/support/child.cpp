// The child processes of the tests: the fork, the process descriptor that
// tells the child's end to a poll, the waits with a deadline and the kill of
// a child left running.
#include "support/child.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace lsq::testing {

void fail(const char* what)
{
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

int milliseconds_left(std::chrono::steady_clock::time_point deadline)
{
    using std::chrono::milliseconds;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<milliseconds::rep>(0, left.count()));
}

Command::Command(
    const std::vector<std::string>& arguments, const std::optional<std::vector<std::string>>& environment)
{
    if (arguments.empty()) {
        throw std::invalid_argument("a command needs a program");
    }
    auto parts = std::make_shared<Parts>();
    parts->strings = arguments;
    parts->own_environment = environment.has_value();
    if (environment) {
        parts->strings.insert(parts->strings.end(), environment->begin(), environment->end());
    }
    // Pointers only once the strings no longer move.
    for (std::size_t index = 0; index < parts->strings.size(); ++index) {
        (index < arguments.size() ? parts->arguments : parts->environment)
            .push_back(parts->strings[index].data());
    }
    parts->arguments.push_back(nullptr);
    parts->environment.push_back(nullptr);
    parts_ = std::move(parts);
}

void Command::exec(Silence silence) const
{
    if (silence != Silence::nothing) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null < 0 || ::dup2(null, STDERR_FILENO) < 0
            || (silence == Silence::all_output && ::dup2(null, STDOUT_FILENO) < 0)) {
            ::_exit(126);
        }
    }
    char* const* environment = parts_->own_environment ? parts_->environment.data() : environ;
    ::execvpe(parts_->arguments[0], parts_->arguments.data(), environment);
    ::_exit(127);
}

Child::Child(const std::function<int()>& work)
{
    // What the test runner has buffered must not come out of the child too.
    // A failed flush loses only the test's own log lines, not the child.
    static_cast<void>(std::fflush(nullptr));
    pid_ = ::fork();
    if (pid_ < 0) {
        fail("cannot fork");
    }
    if (pid_ == 0) {
        ::_exit(work());
    }
    // Without one (an old kernel) the waits look every few milliseconds.
    descriptor_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0U));
}

Child::~Child()
{
    if (!status_) {
        // A destructor has no one to tell: a child that cannot be killed
        // has ended already, and waitpid then reaps it.
        static_cast<void>(::kill(pid_, SIGKILL));
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) { }
    }
    if (descriptor_ >= 0) {
        // Only read from: nothing is lost whatever close says.
        static_cast<void>(::close(descriptor_));
    }
}

const std::optional<int>& Child::look()
{
    int status = 0;
    if (!status_ && ::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
    }
    return status_;
}

std::optional<int> Child::wait(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!look()) {
        const int left = milliseconds_left(deadline);
        if (left == 0) {
            return std::nullopt;
        }
        if (descriptor_ >= 0) {
            pollfd ended { descriptor_, POLLIN, 0 };
            if (::poll(&ended, 1, left) < 0 && errno != EINTR) {
                fail("cannot wait for a child");
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 10)));
        }
    }
    return status_;
}

bool Child::wait_until_stopped()
{
    int status = 0;
    while (!status_) {
        if (::waitpid(pid_, &status, WUNTRACED) < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("cannot wait for a child");
        }
        if (WIFSTOPPED(status)) {
            return true;
        }
        status_ = status;
    }
    return false;
}

void Child::signal(int signal_number) const
{
    if (::kill(pid_, signal_number) != 0) {
        fail("cannot signal a child");
    }
}

int Child::stop(std::chrono::milliseconds grace)
{
    if (!look()) {
        // Gone already when it fails: the wait below then reaps it.
        static_cast<void>(::kill(pid_, SIGTERM));
        if (!wait(grace)) {
            static_cast<void>(::kill(pid_, SIGKILL));
            while (!wait(patience)) { }
        }
    }
    return *status_;
}

std::string describe_state(std::optional<int> status)
{
    if (!status) {
        return "no change within the time";
    }
    if (WIFEXITED(*status)) {
        return "exited with " + std::to_string(WEXITSTATUS(*status));
    }
    if (WIFSIGNALED(*status)) {
        return "killed by signal " + std::to_string(WTERMSIG(*status));
    }
    if (WIFSTOPPED(*status)) {
        return "stopped by signal " + std::to_string(WSTOPSIG(*status));
    }
    return WIFCONTINUED(*status) ? "continued" : "status " + std::to_string(*status);
}

} // namespace lsq::testing
