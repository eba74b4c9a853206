// Runs code as a job on a pseudo-terminal, the way a shell with job control
// runs a command: a stand-in shell leads the session with the pseudo-terminal
// as its controlling terminal, and the job has a process group of its own, in
// the foreground or in the background. The test holds the master side and a
// descriptor of the terminal side; the stand-in tells it each time the job
// stops, goes on or ends. Stops and job control signals mean nothing outside
// such a group: a process group with no parent in the session, as a session
// leader's own, is never stopped by SIGTSTP or SIGTTOU. The stand-in runs
// in a PtySession, which reads the screen and types; the job's states come
// through the stand-in's standard output, a pipe.
#pragma once

#include "support/child.hpp"
#include "support/pty_session.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <vector>

namespace lsq::testing {

class TerminalJob {
public:
    // The body runs in the job's process, with the terminal as its standard
    // streams and every signal at its default action; when it returns, the
    // job ends with status 0. It must end the process itself otherwise
    // (exec, _exit) and may use async-signal-safe calls only before it has
    // started a program, as after any fork of a test.
    explicit TerminalJob(const std::function<void()>& body, bool foreground = true);
    TerminalJob(const TerminalJob&) = delete;
    TerminalJob& operator=(const TerminalJob&) = delete;
    // Kills the job if it still runs.
    ~TerminalJob();

    [[nodiscard]] pid_t job() const { return job_; }
    // Everything the terminal has received so far.
    [[nodiscard]] const std::string& screen() const { return session_.screen(); }
    // Reads until the screen holds pattern at or after from; the screen from
    // there to the pattern's end, or nothing on timeout.
    std::optional<std::string> read_through(
        std::string_view pattern, std::size_t from = 0, std::chrono::milliseconds timeout = patience)
    {
        return session_.read_through(pattern, from, timeout);
    }
    // Reads whatever the terminal has received meanwhile.
    void read_screen() { session_.read_for(std::chrono::milliseconds(0)); }
    // Types keys, reading the screen meanwhile.
    void type(std::string_view keys) { session_.type(keys); }

    // To the job's process group, as kill %1 sends it.
    void signal(int signal_number) const;
    // The job's next change of state as a wait status: stopped, continued or
    // ended; nothing within the time. read_screen false leaves the master
    // side unread meanwhile, as a terminal that has stopped reading.
    std::optional<int> next_state(std::chrono::milliseconds timeout = patience, bool read_screen = true);
    // Passes over stops and continues to the job's end: its wait status, or
    // nothing within the time.
    std::optional<int> wait_for_end(std::chrono::milliseconds timeout = patience, bool read_screen = true);

    // The terminal's settings before the job started, and now.
    [[nodiscard]] const termios& initial_mode() const { return session_.initial_mode(); }
    [[nodiscard]] termios terminal_mode() const { return session_.terminal_mode(); }
    // Bytes typed but not yet read by anyone.
    [[nodiscard]] int pending_input() const { return session_.pending_input(); }

private:
    PtySession session_;
    pid_t job_ = -1;
    bool ended_ = false;
    // How much of the stand-in's reports has been taken.
    std::size_t reports_taken_ = 0;
};

// A body that runs the program itself with this environment ("NAME=value"
// each); everything exec needs is made before the fork, and copies share it.
class ProgramBody {
public:
    explicit ProgramBody(const std::vector<std::string>& environment, const char* program = LSQPLOT_BINARY)
        : command_({ program }, environment)
    {
    }
    [[noreturn]] void operator()() const { command_.exec(); }

private:
    Command command_;
};

} // namespace lsq::testing
