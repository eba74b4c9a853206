// The terminal given back on every signal that ends or stops the process:
// the console runs as a job on a pseudo-terminal, at a wait, with a restore
// sequence set as a plot on the alternate screen sets one.
#include "terminal/terminal.hpp"

#include "terminal/escape_sequence.hpp"

#include "support/case_name.hpp"
#include "support/exit_status.hpp"
#include "support/program_run.hpp"
#include "support/terminal_job.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace lsq::testing {
namespace {

constexpr std::string_view leave_screen = "\x1b[?1049l";
constexpr std::string_view enter_screen = "\x1b[?1049h";
constexpr std::string_view ready = "ready";

// The console at its wait, "ready" on the screen once it is there.
void wait_at_the_terminal()
{
    platform::Terminal& console = platform::terminal();
    console.start();
    console.set_restore_sequence(leave_screen);
    console.set_continue_sequence(enter_screen);
    console.write_text(ready);
    console.read_line();
    console.restore();
}

struct EndingSignalCase {
    std::string name;
    int signal_number;
};

std::vector<EndingSignalCase> ending_signals()
{
    return {
        { { "UserSignal1" }, SIGUSR1 },
        { { "UserSignal2" }, SIGUSR2 },
        { { "Alarm" }, SIGALRM },
        { { "VirtualTimer" }, SIGVTALRM },
        { { "ProfilingTimer" }, SIGPROF },
        { { "ProcessorTimeLimit" }, SIGXCPU },
        { { "FileSizeLimit" }, SIGXFSZ },
        { { "InputOutputPossible" }, SIGIO },
        { { "PowerFailure" }, SIGPWR },
        { { "StackFault" }, SIGSTKFLT },
        { { "Trap" }, SIGTRAP },
        { { "BadSystemCall" }, SIGSYS },
        { { "FirstRealTime" }, SIGRTMIN },
        { { "SecondRealTime" }, SIGRTMIN + 1 },
        { { "LastRealTime" }, SIGRTMAX },
        { { "Terminate" }, SIGTERM },
    };
}

class EndingSignal : public ::testing::TestWithParam<EndingSignalCase> { };

TEST_P(EndingSignal, GivesTheTerminalBackThenEndsTheProcessByIt)
{
    TerminalJob job(wait_at_the_terminal);
    const std::optional<std::string> shown = job.read_through(ready);
    ASSERT_TRUE(shown) << visible(job.screen());
    ASSERT_TRUE(is_program_mode(job.terminal_mode()));

    job.signal(GetParam().signal_number);
    const std::optional<int> end = job.wait_for_end();
    EXPECT_TRUE(killed_by(end, GetParam().signal_number)) << describe_state(end);
    EXPECT_NE(job.screen().find(leave_screen, shown->size()), std::string::npos)
        << "the alternate screen was not left: " << visible(job.screen().substr(shown->size()));
    EXPECT_EQ(describe_mode_difference(job.initial_mode(), job.terminal_mode()), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, ::testing::ValuesIn(ending_signals()), case_name);

// What the parent ignores (nohup, a shell's background job) it wants
// ignored: the signal changes nothing, and the wait goes on.
TEST(EndingSignal, OneIgnoredAtTheStartStaysIgnored)
{
    TerminalJob job([] {
        ::signal(SIGUSR1, SIG_IGN);
        wait_at_the_terminal();
    });
    const std::optional<std::string> shown = job.read_through(ready);
    ASSERT_TRUE(shown) << visible(job.screen());
    job.signal(SIGUSR1);
    job.type("x\r");
    EXPECT_TRUE(job.read_through("x\r\n", shown->size()));
    EXPECT_TRUE(exited_with(job.wait_for_end(), 0));
}

// An ignored SIGCHLD, passed on by the parent, would have the system reap
// the children unseen, and a wait for one fail: the console's start sets it
// back, and a child's end is seen with its status.
TEST(ChildSignal, IgnoredByTheParentIsSetBackSoThatChildrenAreSeenToEnd)
{
    TerminalJob job([] {
        ::signal(SIGCHLD, SIG_IGN);
        platform::Terminal& console = platform::terminal();
        console.start();
        const pid_t child = ::fork();
        if (child == 0) {
            ::_exit(3);
        }
        int status = 0;
        const bool seen
            = ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 3;
        console.write_text(seen ? "seen" : "unseen");
        console.restore();
    });
    EXPECT_TRUE(exited_with(job.wait_for_end(), 0));
    EXPECT_NE(job.screen().find("seen"), std::string::npos) << visible(job.screen());
    EXPECT_EQ(job.screen().find("unseen"), std::string::npos) << visible(job.screen());
}

// A parent may pass a signal mask on through exec (a mask set before it, by
// a service manager or a program that blocks signals in its threads): the
// signals the console acts on are unblocked at its start, so that Ctrl-C,
// an ending signal and a stop act as anywhere else.
void wait_with_every_signal_blocked()
{
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, nullptr);
    wait_at_the_terminal();
}

struct BlockedSignalCase {
    std::string name;
    // 0 for Ctrl-C typed at the terminal.
    int signal_number;
};

class BlockedSignal : public ::testing::TestWithParam<BlockedSignalCase> { };

TEST_P(BlockedSignal, ActsAsWhenNothingWasBlocked)
{
    TerminalJob job(wait_with_every_signal_blocked);
    const std::optional<std::string> shown = job.read_through(ready);
    ASSERT_TRUE(shown) << visible(job.screen());
    const int signal_number = GetParam().signal_number;
    if (signal_number == 0) {
        job.type("\x03");
    } else {
        job.signal(signal_number);
    }
    const std::optional<int> end = job.wait_for_end();
    if (signal_number == 0) {
        EXPECT_TRUE(exited_with(end, 255)) << describe_state(end);
        EXPECT_TRUE(job.read_through("^C\r\n", shown->size()));
    } else {
        EXPECT_TRUE(killed_by(end, signal_number)) << describe_state(end);
    }
    EXPECT_NE(job.screen().find(leave_screen, shown->size()), std::string::npos);
    EXPECT_EQ(describe_mode_difference(job.initial_mode(), job.terminal_mode()), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, BlockedSignal,
    ::testing::Values(BlockedSignalCase { "CtrlC", 0 }, BlockedSignalCase { "Terminate", SIGTERM },
        BlockedSignalCase { "Hangup", SIGHUP }, BlockedSignalCase { "Quit", SIGQUIT },
        BlockedSignalCase { "FirstRealTime", SIGRTMIN }),
    case_name);

TEST(BlockedSignal, AStopGivesTheTerminalBackAndAContinueTakesItAgain)
{
    TerminalJob job(wait_with_every_signal_blocked);
    const std::optional<std::string> shown = job.read_through(ready);
    ASSERT_TRUE(shown) << visible(job.screen());
    job.signal(SIGTSTP);
    const std::optional<int> stop = job.next_state();
    ASSERT_TRUE(stop && WIFSTOPPED(*stop) && WSTOPSIG(*stop) == SIGTSTP) << describe_state(stop);
    EXPECT_EQ(describe_mode_difference(job.initial_mode(), job.terminal_mode()), "");
    job.signal(SIGCONT);
    const std::size_t stopped_at = job.screen().size();
    EXPECT_TRUE(job.read_through(enter_screen, stopped_at)) << visible(job.screen().substr(stopped_at));
    EXPECT_TRUE(is_program_mode(job.terminal_mode()));
    job.type("x\r");
    EXPECT_TRUE(exited_with(job.wait_for_end(), 0));
}

// Ignored as well as blocked, Ctrl-C is the parent's wish still: no effect.
TEST(BlockedSignal, AnInterruptIgnoredAsWellStaysIgnored)
{
    TerminalJob job([] {
        ::signal(SIGINT, SIG_IGN);
        wait_with_every_signal_blocked();
    });
    const std::optional<std::string> shown = job.read_through(ready);
    ASSERT_TRUE(shown) << visible(job.screen());
    job.type("\x03x\r");
    EXPECT_EQ(job.read_through("\r\n", shown->size()), "x\r\n");
    EXPECT_TRUE(exited_with(job.wait_for_end(), 0));
}

// A stop sent with kill (the key does nothing; kill -TTIN and -TTOU stop a
// job as the terminal's own stops do): the shell gets the terminal as found
// for the time of the stop, the program takes it back after.
struct StopSignalCase {
    std::string name;
    int signal_number;
};

class StopSignal : public ::testing::TestWithParam<StopSignalCase> { };

TEST_P(StopSignal, GivesTheTerminalBackForTheStopAndTakesItAgain)
{
    TerminalJob job(wait_at_the_terminal);
    const std::optional<std::string> shown = job.read_through(ready);
    ASSERT_TRUE(shown) << visible(job.screen());

    const int signal_number = GetParam().signal_number;
    job.signal(signal_number);
    const std::optional<int> stop = job.next_state();
    ASSERT_TRUE(stop && WIFSTOPPED(*stop) && WSTOPSIG(*stop) == signal_number) << describe_state(stop);
    EXPECT_EQ(describe_mode_difference(job.initial_mode(), job.terminal_mode()), "");
    const std::optional<std::string> left = job.read_through(leave_screen, shown->size());
    EXPECT_EQ(left, leave_screen);

    job.signal(SIGCONT);
    // The screen's state comes back after the mode.
    const std::size_t stopped_at = job.screen().size();
    EXPECT_TRUE(job.read_through(enter_screen, stopped_at)) << visible(job.screen().substr(stopped_at));
    EXPECT_TRUE(is_program_mode(job.terminal_mode()));
    job.type("x\r");
    EXPECT_TRUE(job.read_through("x\r\n", stopped_at));
    EXPECT_TRUE(exited_with(job.wait_for_end(), 0));
    EXPECT_EQ(describe_mode_difference(job.initial_mode(), job.terminal_mode()), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal,
    ::testing::Values(StopSignalCase { "TerminalStop", SIGTSTP }, StopSignalCase { "TerminalInput", SIGTTIN },
        StopSignalCase { "TerminalOutput", SIGTTOU }),
    case_name);

// An image far larger than the terminal's buffers: once the terminal stops
// reading, the write cannot finish.
constexpr std::string_view image_start = "\x1bPq";

void write_an_image()
{
    platform::Terminal& console = platform::terminal();
    console.start();
    console.set_restore_sequence(leave_screen);
    console.write_control(std::string(image_start) + std::string(8 << 20, '~') + "\x1b\\");
    console.restore();
}

struct StuckWriteCase {
    std::string name;
    int signal_number;
    // The terminal reads again once the signal is sent.
    bool reads_again;
    // What the screen shows behind the image, when it reads again.
    std::string_view after_image;
};

class StuckWrite : public ::testing::TestWithParam<StuckWriteCase> { };

TEST_P(StuckWrite, EndsTheRunAtOnceOnASignal)
{
    const StuckWriteCase& row = GetParam();
    TerminalJob job(write_an_image);
    // From here the test reads nothing: the write has begun, and stops with
    // megabytes still to go.
    ASSERT_TRUE(job.read_through(image_start)) << visible(job.screen().substr(0, 200));

    job.signal(row.signal_number);
    const std::optional<int> end = job.wait_for_end(patience, row.reads_again);
    if (row.signal_number == SIGINT) {
        EXPECT_TRUE(exited_with(end, 255)) << describe_state(end);
    } else {
        EXPECT_TRUE(killed_by(end, row.signal_number)) << describe_state(end);
    }
    EXPECT_EQ(describe_mode_difference(job.initial_mode(), job.terminal_mode()), "");
    if (row.reads_again) {
        // The image's string is ended before anything else is sent, so
        // that the terminal takes what follows as it is.
        const std::string_view screen = job.screen();
        const std::size_t start = screen.find(image_start);
        const auto image = platform::sequence_at(screen.substr(start));
        ASSERT_TRUE(image) << "the image was left open: " << visible(screen.substr(screen.size() - 40));
        EXPECT_EQ(visible(screen.substr(start + image->text.size())), visible(row.after_image));
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, StuckWrite,
    ::testing::Values(StuckWriteCase { "TerminateWhileTheTerminalReadsNothing", SIGTERM, false, "" },
        StuckWriteCase { "InterruptWhileTheTerminalReadsNothing", SIGINT, false, "" },
        StuckWriteCase { "HangupWhileTheTerminalReadsNothing", SIGHUP, false, "" },
        StuckWriteCase { "TerminateThenTheTerminalReadsAgain", SIGTERM, true, leave_screen },
        StuckWriteCase { "InterruptThenTheTerminalReadsAgain", SIGINT, true, "\x1b[?1049l^C\r\n" }),
    case_name);

} // namespace
} // namespace lsq::testing
