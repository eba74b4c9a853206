// Every way a run can end gives the terminal back exactly as the program
// found it, even when that was a bad state; Ctrl-C ends the run as
// Ctrl-Break did, the terminating signals still kill the program, and a run
// with nowhere to show the plot ends at its first Enter.
#include "support/case_name.hpp"
#include "support/exit_status.hpp"
#include "support/program_run.hpp"
#include "support/pty_session.hpp"
#include "support/shown_text.hpp"
#include "support/test_locale.hpp"
#include "support/tools.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

namespace lsq::testing {
namespace {

// What a stray program (or a crash) may leave: raw, no echo, no signal
// keys, odd control characters and reads that never wait.
termios bad_mode()
{
    termios mode = fresh_terminal_mode();
    cfmakeraw(&mode);
    mode.c_cc[VINTR] = _POSIX_VDISABLE;
    mode.c_cc[VQUIT] = _POSIX_VDISABLE;
    mode.c_cc[VERASE] = '\b';
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 3;
    return mode;
}

// One way to end a run from the first wait, started behind a typed "q".
struct Ending {
    const char* name;
    // Ends the run and checks how; echo_end is the screen offset behind
    // the echoed "q".
    std::function<void(PtySession& session, std::size_t echo_end)> end;
};

void ends_by_break(PtySession& session, std::size_t echo_end)
{
    EXPECT_EQ(session.read_through("^C\r\n", echo_end), "^C\r\n");
    EXPECT_TRUE(exited_with(session.wait_for_exit(), 255));
}

void ends_by_signal(PtySession& session, int signal_number)
{
    EXPECT_TRUE(killed_by(session.wait_for_exit(), signal_number)) << visible(session.screen());
}

const Ending endings[] = {
    { "EnterAtBothWaits",
        [](PtySession& session, std::size_t echo_end) {
            session.type("\r");
            EXPECT_EQ(session.read_through("\r\n", echo_end), "\r\n");
            EXPECT_TRUE(finishes_after_first_wait(session));
        } },
    { "ControlC",
        [](PtySession& session, std::size_t echo_end) {
            session.type("\x03");
            ends_by_break(session, echo_end);
        } },
    { "InterruptSignal",
        [](PtySession& session, std::size_t echo_end) {
            session.send_signal(SIGINT);
            ends_by_break(session, echo_end);
        } },
    { "ControlBackslash",
        [](PtySession& session, std::size_t) {
            session.type("\x1c");
            ends_by_signal(session, SIGQUIT);
        } },
    { "TerminateSignal",
        [](PtySession& session, std::size_t) {
            session.send_signal(SIGTERM);
            ends_by_signal(session, SIGTERM);
        } },
    { "HangupSignal",
        [](PtySession& session, std::size_t) {
            session.send_signal(SIGHUP);
            ends_by_signal(session, SIGHUP);
        } },
    // A crash, as a library might cause one.
    { "AbortSignal",
        [](PtySession& session, std::size_t) {
            session.send_signal(SIGABRT);
            ends_by_signal(session, SIGABRT);
        } },
};

// Every ending, from a terminal in line editing and from one in a bad mode.
struct RunEndingCase {
    std::string name;
    bool start_bad;
    const Ending* ending;
};

std::vector<RunEndingCase> run_endings()
{
    std::vector<RunEndingCase> cases;
    for (const bool start_bad : { false, true }) {
        for (const Ending& ending : endings) {
            cases.push_back({ { std::string(start_bad ? "FromBadMode" : "FromLineEditing") + ending.name },
                start_bad, &ending });
        }
    }
    return cases;
}

class RunEnding : public ::testing::TestWithParam<RunEndingCase> { };

TEST_P(RunEnding, GivesTheTerminalBackAsFound)
{
    const RunEndingCase& row = GetParam();
    SessionSetup setup = at_terminal();
    if (row.start_bad) {
        setup.terminal_mode = bad_mode();
    }
    PtySession session(setup);
    const termios found = session.initial_mode();
    const std::optional<std::size_t> wait = reach_first_wait(session);
    ASSERT_TRUE(wait) << visible(session.screen());
    EXPECT_TRUE(is_program_mode(session.terminal_mode()));
    // The console echoes whatever the terminal was set to.
    session.type("q");
    ASSERT_EQ(session.read_through("q", *wait), "q");

    row.ending->end(session, *wait + 1);
    EXPECT_EQ(describe_mode_difference(found, session.terminal_mode()), "");
}

INSTANTIATE_TEST_SUITE_P(Paths, RunEnding, ::testing::ValuesIn(run_endings()), case_name);

TEST(ControlC, AtTheFirstWaitShowsOneCaretCAndEndsWith255)
{
    PtySession session(at_terminal());
    const std::optional<std::size_t> wait = reach_first_wait(session);
    ASSERT_TRUE(wait) << visible(session.screen());
    session.type("\x03");
    EXPECT_TRUE(exited_with(session.wait_for_exit(), 255));
    // No echo of the key by the terminal itself, nothing after the line end.
    EXPECT_EQ(visible(session.screen().substr(*wait)), visible("^C\r\n"));
}

TEST(ControlC, DropsWhatWasTypedAheadBeforeIt)
{
    PtySession session(at_terminal());
    const std::optional<std::size_t> wait = reach_first_wait(session);
    ASSERT_TRUE(wait) << visible(session.screen());
    // Keys typed while the program cannot read them, then the interrupt:
    // both are waiting when it goes on.
    session.send_signal(SIGSTOP);
    session.wait_until_stopped();
    session.type("zzz\r");
    session.send_signal(SIGINT);
    session.send_signal(SIGCONT);
    EXPECT_TRUE(exited_with(session.wait_for_exit(), 255));
    EXPECT_EQ(visible(session.screen().substr(*wait)), visible("^C\r\n"));
    // Nothing is left for the shell to read either.
    EXPECT_EQ(session.pending_input(), 0);
}

// No window system and a terminal that shows only text: the plot has
// nowhere to go.
TEST(ProgramWithoutDisplay, EndsAfterTheFirstEnterWithTheGraphicsError)
{
    const LocaleLookup locale = locale_for_program("C.UTF-8");
    LSQ_REQUIRE(locale.reason);
    SessionSetup setup = at_terminal(locale.environment);
    std::erase_if(setup.environment, [](const std::string& setting) { return setting.starts_with("TERM="); });
    setup.environment.push_back("TERM=dumb");
    PtySession session(setup);
    const std::optional<std::size_t> wait = reach_first_wait(session);
    ASSERT_TRUE(wait) << visible(session.screen());
    session.type("\r");
    EXPECT_TRUE(exited_with(session.wait_for_exit(), 1));
    // The echo of the line end, the message, and no second wait; the
    // questions the graphics start asks the terminal show nothing.
    EXPECT_EQ(visible(shown_text(session.screen().substr(*wait))),
        visible("\r\n" + std::string(graphics_failure) + "\r\n"));
    EXPECT_EQ(describe_mode_difference(session.initial_mode(), session.terminal_mode()), "");
}

} // namespace
} // namespace lsq::testing
