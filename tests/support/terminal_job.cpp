// A job on a pseudo-terminal as a shell runs one: the stand-in shell leads
// the session, forks the job into a process group of its own and reports each
// change of the job's state to the test through a pipe.
#include "support/terminal_job.hpp"

#include "support/pty_master.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lsq::testing {
namespace {

void write_status(int descriptor, int status)
{
    while (::write(descriptor, &status, sizeof status) < 0 && errno == EINTR) { }
}

// In the job, between fork and the body: async-signal-safe calls only.
[[noreturn]] void start_job(const std::function<void()>& body, int terminal, bool foreground)
{
    ::setpgid(0, 0);
    if (foreground) {
        // From the background the change would stop the job; the shell's
        // own change below may come first or after.
        sigset_t hold;
        sigemptyset(&hold);
        sigaddset(&hold, SIGTTOU);
        ::sigprocmask(SIG_BLOCK, &hold, nullptr);
        ::tcsetpgrp(terminal, ::getpid());
    }
    for (int number = 0; number < 3; ++number) {
        ::dup2(terminal, number);
    }
    ::syscall(SYS_close_range, 3U, ~0U, 0U);
    // No core files from the signal tests.
    const rlimit no_core { 0, 0 };
    ::setrlimit(RLIMIT_CORE, &no_core);
    // A shell starts a job with default signal actions and nothing blocked.
    // SIGKILL and SIGSTOP, and the numbers the C library keeps for
    // itself, refuse: they have no other action to leave behind.
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        static_cast<void>(::signal(signal_number, SIG_DFL));
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    body();
    ::_exit(0);
}

// The stand-in shell, between fork and exit: async-signal-safe calls only.
[[noreturn]] void run_stand_in(
    const std::function<void()>& body, const char* terminal_name, bool foreground, int states)
{
    ::setsid();
    const int terminal = ::open(terminal_name, O_RDWR);
    if (terminal < 0 || ::ioctl(terminal, TIOCSCTTY, 0) < 0) {
        ::_exit(126);
    }
    // A shell that hands the terminal on is not stopped for it. Cannot
    // fail: SIGTTOU can be ignored.
    static_cast<void>(::signal(SIGTTOU, SIG_IGN));
    const pid_t job = ::fork();
    if (job < 0) {
        ::_exit(126);
    }
    if (job == 0) {
        ::close(states);
        start_job(body, terminal, foreground);
    }
    ::setpgid(job, job);
    if (foreground) {
        ::tcsetpgrp(terminal, job);
    }
    write_status(states, job);
    for (;;) {
        int status = 0;
        if (::waitpid(job, &status, WUNTRACED | WCONTINUED) < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::_exit(126);
        }
        write_status(states, status);
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            ::_exit(0);
        }
    }
}

} // namespace

TerminalJob::TerminalJob(const std::function<void()>& body, bool foreground)
{
    const std::string terminal_name = open_pty(master_, terminal_);
    const winsize size { 25, 80, 0, 0 };
    ::ioctl(terminal_, TIOCSWINSZ, &size);
    initial_mode_ = terminal_mode();
    const int flags = ::fcntl(master_, F_GETFL);
    if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) < 0) {
        fail("cannot make the master side non-blocking");
    }
    int states[2];
    if (::pipe2(states, O_CLOEXEC) != 0) {
        fail("cannot make a pipe");
    }
    stand_in_.emplace([&]() -> int {
        ::close(states[0]);
        run_stand_in(body, terminal_name.c_str(), foreground, states[1]);
    });
    ::close(states[1]);
    states_ = states[0];
    // The stand-in's first word is the job's process id.
    pollfd ready { states_, POLLIN, 0 };
    int job = -1;
    if (::poll(&ready, 1, static_cast<int>(patience.count())) != 1
        || ::read(states_, &job, sizeof job) != sizeof job) {
        throw std::runtime_error("the stand-in shell did not start the job");
    }
    job_ = job;
}

TerminalJob::~TerminalJob()
{
    if (job_ > 0 && !ended_) {
        ::kill(-job_, SIGKILL);
        ::kill(job_, SIGKILL);
    }
    // The stand-in ends with its job; one that does not is killed.
    if (stand_in_) {
        stand_in_->wait();
    }
    for (const int descriptor : { master_, terminal_, states_ }) {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
    }
}

void TerminalJob::pump(int timeout_milliseconds, bool read_screen)
{
    std::array<pollfd, 2> descriptors {};
    nfds_t count = 0;
    descriptors[count++] = { states_, POLLIN, 0 };
    if (read_screen) {
        descriptors[count++] = { master_, POLLIN, 0 };
    }
    if (::poll(descriptors.data(), count, timeout_milliseconds) < 0 && errno != EINTR) {
        fail("cannot poll the job");
    }
    if ((descriptors[0].revents & (POLLIN | POLLHUP)) != 0) {
        int status = 0;
        if (::read(states_, &status, sizeof status) == sizeof status) {
            unread_states_.push_back(status);
        }
    }
    if (read_screen && descriptors[1].revents != 0) {
        this->read_screen();
    }
}

void TerminalJob::read_screen()
{
    for (;;) {
        std::array<char, 65536> bytes {};
        const ssize_t result = ::read(master_, bytes.data(), bytes.size());
        if (result > 0) {
            screen_.append(bytes.data(), static_cast<std::size_t>(result));
            continue;
        }
        if (result < 0 && errno == EINTR) {
            continue;
        }
        return;
    }
}

std::optional<std::string> TerminalJob::read_through(
    std::string_view pattern, std::size_t from, std::chrono::milliseconds timeout)
{
    return lsq::testing::read_through(
        screen_, pattern, from, timeout, [this](int left) { pump(left, true); });
}

void TerminalJob::type(std::string_view keys)
{
    type_keys(
        master_, keys, [this] { pump(10, true); }, "the job");
}

void TerminalJob::signal(int signal_number) const
{
    if (::kill(-job_, signal_number) != 0) {
        fail("cannot signal the job");
    }
}

std::optional<int> TerminalJob::next_state(std::chrono::milliseconds timeout, bool read_screen)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (unread_states_.empty()) {
        const int left = milliseconds_left(deadline);
        if (left == 0) {
            return std::nullopt;
        }
        pump(left, read_screen);
    }
    const int status = unread_states_.front();
    unread_states_.erase(unread_states_.begin());
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
        ended_ = true;
        // What the job wrote last is on the terminal by now.
        if (read_screen) {
            this->read_screen();
        }
    }
    return status;
}

std::optional<int> TerminalJob::wait_for_end(std::chrono::milliseconds timeout, bool read_screen)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::optional<int> status
            = next_state(std::chrono::milliseconds(milliseconds_left(deadline)), read_screen);
        if (!status || WIFEXITED(*status) || WIFSIGNALED(*status)) {
            return status;
        }
    }
}

termios TerminalJob::terminal_mode() const
{
    return terminal_mode_of(terminal_);
}

int TerminalJob::pending_input() const
{
    return pending_input_of(terminal_);
}

} // namespace lsq::testing
