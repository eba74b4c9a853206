// The program as a job of a shell with job control: started in the
// background, it stops when it would take the terminal, and the shell's
// kill %1 (SIGTERM, then SIGCONT) still ends it. Where it is not stopped
// (SIGTTOU ignored) it waits for the foreground without touching the
// terminal.
#include "support/exit_status.hpp"
#include "support/program_run.hpp"
#include "support/terminal_job.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace lsq::testing {
namespace {

using namespace std::chrono_literals;

TEST(BackgroundJob, StopsForTheTerminalAndEndsOnKill)
{
    TerminalJob job(ProgramBody(environment_without_display({ "LC_ALL=C" })), false);
    const std::optional<int> stop = job.next_state();
    ASSERT_TRUE(stop && WIFSTOPPED(*stop) && WSTOPSIG(*stop) == SIGTTOU) << describe_state(stop);

    job.signal(SIGTERM);
    job.signal(SIGCONT);
    const std::optional<int> end = job.wait_for_end();
    EXPECT_TRUE(killed_by(end, SIGTERM)) << describe_state(end);
    // The shell's terminal as it was, and nothing of the report on it.
    EXPECT_EQ(describe_mode_difference(job.initial_mode(), job.terminal_mode()), "");
    EXPECT_EQ(job.screen(), "");
}

// With SIGTTOU ignored the system would let a background job change the
// terminal's settings under the shell's feet, and the report would come
// through the shell's prompt.
class BackgroundJobNotStopped : public ::testing::TestWithParam<int> { };

TEST_P(BackgroundJobNotStopped, TouchesNothingAndEndsOnASignal)
{
    const ProgramBody program(environment_without_display({ "LC_ALL=C" }));
    TerminalJob job(
        [program] {
            ::signal(SIGTTOU, SIG_IGN);
            program();
        },
        false);
    // Long enough for the program to have started and taken the terminal.
    const std::optional<int> change = job.next_state(500ms);
    EXPECT_FALSE(change) << describe_state(change);
    EXPECT_EQ(describe_mode_difference(job.initial_mode(), job.terminal_mode()), "");
    EXPECT_EQ(visible(job.screen()), "");

    job.signal(GetParam());
    const std::optional<int> end = job.wait_for_end();
    EXPECT_TRUE(killed_by(end, GetParam())) << describe_state(end);
    EXPECT_EQ(describe_mode_difference(job.initial_mode(), job.terminal_mode()), "");
    EXPECT_EQ(visible(job.screen()), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, BackgroundJobNotStopped, ::testing::Values(SIGTERM, SIGHUP),
    [](const ::testing::TestParamInfo<int>& parameter) {
        return std::string(parameter.param == SIGTERM ? "Terminate" : "Hangup");
    });

// Brought to the foreground later, as fg does (the terminal handed over,
// then a continue) or as a shell that sends no continue: the run goes on
// from there as any other.
class BackgroundJobBroughtForward : public ::testing::TestWithParam<bool> { };

TEST_P(BackgroundJobBroughtForward, TakesTheTerminalOnceInTheForeground)
{
    const ProgramBody program(environment_without_display({ "LC_ALL=C" }));
    const bool with_continue = GetParam();
    TerminalJob job(
        [program, with_continue] {
            ::signal(SIGTTOU, SIG_IGN);
            const pid_t group = ::getpgrp();
            // The stand-in for fg: a process of the job, which with SIGTTOU
            // ignored may hand the terminal over from the background.
            if (::fork() == 0) {
                // Not stopped with the job should the job read too early.
                ::signal(SIGTTIN, SIG_IGN);
                ::poll(nullptr, 0, 700);
                ::tcsetpgrp(STDIN_FILENO, group);
                if (with_continue) {
                    ::kill(-group, SIGCONT);
                }
                ::_exit(0);
            }
            program();
        },
        false);
    const std::optional<std::string> report = job.read_through(residual_line());
    ASSERT_TRUE(report) << visible(job.screen());
    EXPECT_TRUE(is_program_mode(job.terminal_mode()));
    job.type("\r");
    const std::optional<int> end = job.wait_for_end();
    EXPECT_TRUE(exited_with(end, 1)) << describe_state(end);
    EXPECT_EQ(describe_mode_difference(job.initial_mode(), job.terminal_mode()), "");
}

INSTANTIATE_TEST_SUITE_P(Shells, BackgroundJobBroughtForward, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& parameter) {
        return std::string(parameter.param ? "WithContinue" : "WithoutContinue");
    });

// True once the process is stopped, as /proc tells; async-signal-safe.
bool is_stopped(pid_t process)
{
    char path[64] = "/proc/";
    std::size_t end = 6;
    char digits[16];
    std::size_t count = 0;
    for (auto rest = static_cast<unsigned long>(process); rest > 0 || count == 0; rest /= 10) {
        digits[count++] = static_cast<char>('0' + rest % 10);
    }
    while (count > 0) {
        path[end++] = digits[--count];
    }
    for (const char c : std::string_view("/stat")) {
        path[end++] = c;
    }
    path[end] = '\0';
    const int stat = ::open(path, O_RDONLY | O_CLOEXEC);
    if (stat < 0) {
        return false;
    }
    char text[512];
    const ssize_t length = ::read(stat, text, sizeof text);
    ::close(stat);
    // "pid (name) S ...": the state follows the name's last parenthesis.
    for (ssize_t at = length - 1; at > 0; --at) {
        if (text[at] == ')') {
            return at + 2 < length && text[at + 2] == 'T';
        }
    }
    return false;
}

// Started in the background while the shell's line editor holds the
// terminal in its raw mode, with SIGTTOU at its default: the program stops
// when it would take the terminal, and the shell, as fg does, puts its own
// settings back before it hands the terminal over and continues the job.
// Those are the settings to give back at the end, not the line editor's.
TEST(BackgroundJobBroughtForward, GivesBackTheSettingsOfTheTimeItHasTheForeground)
{
    const ProgramBody program(environment_without_display({ "LC_ALL=C" }));
    TerminalJob job(
        [program] {
            termios shell {};
            ::tcgetattr(STDIN_FILENO, &shell);
            termios line_editor = shell;
            line_editor.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
            line_editor.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
            ::signal(SIGTTOU, SIG_IGN);
            ::tcsetattr(STDIN_FILENO, TCSANOW, &line_editor);
            const pid_t group = ::getpgrp();
            const pid_t runner = ::getpid();
            // The stand-in for the shell's fg, in the job so that it may
            // hand the terminal over from the background.
            if (::fork() == 0) {
                ::signal(SIGTTIN, SIG_IGN);
                for (int look = 0; look < 500 && !is_stopped(runner); ++look) {
                    ::poll(nullptr, 0, 10);
                }
                ::tcsetattr(STDIN_FILENO, TCSANOW, &shell);
                ::tcsetpgrp(STDIN_FILENO, group);
                ::kill(-group, SIGCONT);
                ::_exit(0);
            }
            ::signal(SIGTTOU, SIG_DFL);
            program();
        },
        false);
    const std::optional<std::string> report = job.read_through(residual_line());
    ASSERT_TRUE(report) << visible(job.screen());
    EXPECT_TRUE(is_program_mode(job.terminal_mode()));
    job.type("\r");
    const std::optional<int> end = job.wait_for_end();
    EXPECT_TRUE(exited_with(end, 1)) << describe_state(end);
    EXPECT_EQ(describe_mode_difference(job.initial_mode(), job.terminal_mode()), "");
}

} // namespace
} // namespace lsq::testing
