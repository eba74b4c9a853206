// A job on a pseudo-terminal as a shell runs one: the stand-in shell leads
// the session in a PtySession, forks the job into a process group of its own
// and reports each change of the job's state to the test on its standard
// output.
#include "support/terminal_job.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lsq::testing {
namespace {

void report(int status)
{
    while (::write(STDOUT_FILENO, &status, sizeof status) < 0 && errno == EINTR) { }
}

// In the job, between fork and the body: async-signal-safe calls only.
[[noreturn]] void start_job(const std::function<void()>& body, bool foreground)
{
    ::setpgid(0, 0);
    if (foreground) {
        // From the background the change would stop the job; the shell's
        // own change below may come first or after.
        sigset_t hold;
        sigemptyset(&hold);
        sigaddset(&hold, SIGTTOU);
        ::sigprocmask(SIG_BLOCK, &hold, nullptr);
        ::tcsetpgrp(STDIN_FILENO, ::getpid());
    }
    // The terminal, the stand-in's input, for all three: the job has no
    // part of the stand-in's reports.
    for (int number = 1; number < 3; ++number) {
        ::dup2(STDIN_FILENO, number);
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

// The stand-in shell, with the terminal as its controlling terminal and its
// input: async-signal-safe calls only.
int run_stand_in(const std::function<void()>& body, bool foreground)
{
    // A shell that hands the terminal on is not stopped for it. Cannot
    // fail: SIGTTOU can be ignored.
    static_cast<void>(::signal(SIGTTOU, SIG_IGN));
    const pid_t job = ::fork();
    if (job < 0) {
        return 126;
    }
    if (job == 0) {
        start_job(body, foreground);
    }
    ::setpgid(job, job);
    if (foreground) {
        ::tcsetpgrp(STDIN_FILENO, job);
    }
    report(job);
    for (;;) {
        int status = 0;
        if (::waitpid(job, &status, WUNTRACED | WCONTINUED) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return 126;
        }
        report(status);
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            return 0;
        }
    }
}

SessionSetup stand_in_setup()
{
    SessionSetup setup;
    setup.output = Stream::pipe;
    return setup;
}

} // namespace

TerminalJob::TerminalJob(const std::function<void()>& body, bool foreground)
    : session_(stand_in_setup(), [&body, foreground] { return run_stand_in(body, foreground); })
{
    // The stand-in's first report is the job's process id.
    const std::optional<int> job = next_state();
    if (!job) {
        throw std::runtime_error("the stand-in shell did not start the job");
    }
    job_ = *job;
}

TerminalJob::~TerminalJob()
{
    if (job_ > 0 && !ended_) {
        ::kill(-job_, SIGKILL);
        ::kill(job_, SIGKILL);
    }
    // The stand-in ends with its job; the session kills one that does not.
    static_cast<void>(session_.wait_for_exit());
}

void TerminalJob::signal(int signal_number) const
{
    // The negative number addresses the whole process group, so children the job has started in it
    // get the signal too.
    if (::kill(-job_, signal_number) != 0) {
        fail("cannot signal the job");
    }
}

std::optional<int> TerminalJob::next_state(std::chrono::milliseconds timeout, bool read_screen)
{
    const auto reported = [this] { return session_.output().size() >= reports_taken_ + sizeof(int); };
    if (!session_.read_until(reported, timeout, read_screen)) {
        return std::nullopt;
    }
    int status = 0;
    std::memcpy(&status, session_.output().data() + reports_taken_, sizeof status);
    reports_taken_ += sizeof status;
    if (job_ > 0 && (WIFEXITED(status) || WIFSIGNALED(status))) {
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
    // One deadline covers all the states passed over: with a timeout of 5 s and a stop reported
    // after 2 s, about 3 s are left for the next change.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::optional<int> status
            = next_state(std::chrono::milliseconds(milliseconds_left(deadline)), read_screen);
        if (!status || WIFEXITED(*status) || WIFSIGNALED(*status)) {
            return status;
        }
    }
}

} // namespace lsq::testing
