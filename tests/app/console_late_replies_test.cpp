// A terminal that answers the plot's questions only after the program has
// given up waiting, as over a slow link, or that answers more than it was
// asked: the replies must not reach the shell's input once the program has
// ended, while keys typed after them must.
#include "support/case_name.hpp"
#include "support/exit_status.hpp"
#include "support/program_run.hpp"
#include "support/pty_session.hpp"

#include "terminal/escape_sequence.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace lsq::testing {
namespace {

using namespace std::chrono_literals;

// What the run asks first, while the report is read: who the terminal is.
constexpr std::string_view identity_request = "\x1b[>c";

// What a kitty terminal answers to the capability request.
const std::string late_replies = "\x1b_Gi=7311;OK\x1b\\\x1b[>1;4000;29c\x1b[?62;22c";

struct LateReplyCase {
    std::string name;
    // Typed once the replies are in, for the shell.
    std::string typed_after;
};

class LateReplies : public ::testing::TestWithParam<LateReplyCase> { };

TEST_P(LateReplies, AreReadBeforeTheTerminalIsGivenBack)
{
    PtySession session(at_terminal());
    const std::optional<std::size_t> wait = reach_first_wait(session);
    ASSERT_TRUE(wait) << visible(session.screen());
    session.type("\r");
    // No display: the plot asks the terminal whether it shows images.
    ASSERT_TRUE(session.read_through("\x1b[c", *wait)) << visible(session.screen().substr(*wait));
    // Later than the program waits for an answer.
    std::this_thread::sleep_for(900ms);
    session.type(late_replies + GetParam().typed_after);

    EXPECT_TRUE(exited_with(session.wait_for_exit(), 1)) << visible(session.screen().substr(*wait));
    EXPECT_EQ(describe_mode_difference(session.initial_mode(), session.terminal_mode()), "");
    EXPECT_EQ(visible(session.unread_input()), visible(GetParam().typed_after));
}

INSTANTIATE_TEST_SUITE_P(Terminals, LateReplies,
    ::testing::Values(LateReplyCase { "RepliesOnly", "" }, LateReplyCase { "KeysTypedAfterThem", "ls\n" }),
    case_name);

using Clock = std::chrono::steady_clock;

// How the scripted terminal behind the pseudo-terminal answers.
struct FakeTerminal {
    // Knows the kitty graphics protocol, so that the plot shows.
    bool kitty = false;
    // How late the answers to the first request come, and to the others.
    std::chrono::milliseconds first_delay {};
    std::chrono::milliseconds later_delay {};
    // Sends its answers to every request twice, in one piece.
    bool twice = false;
    // Sends a device attributes answer at the first wait, asked or not.
    bool unsolicited = false;
    // Answers the request the run starts with as well, after first_delay.
    bool answers_start = false;
};

// The answers to one request, as the terminal would send them.
std::string answers_to(std::string_view request, const FakeTerminal& fake)
{
    std::string answers;
    std::size_t position = 0;
    while (const auto sequence = platform::next_sequence(request, position)) {
        const std::string_view text = sequence->text;
        if (text == "\x1b[>c") {
            answers += fake.kitty ? "\x1b[>1;4000;29c" : "\x1b[>0;95;0c";
        } else if (text == "\x1b[>q" && fake.kitty) {
            answers += "\x1bP>|kitty(0.26.5)\x1b\\";
        } else if (text.starts_with("\x1b_G") && sequence->body.find("a=q") != std::string_view::npos
            && fake.kitty) {
            answers += "\x1b_Gi=7311;OK\x1b\\";
        } else if (text == "\x1b[14t") {
            answers += "\x1b[4;500;700t";
        } else if (text == "\x1b[18t") {
            answers += "\x1b[8;25;80t";
        } else if (text == "\x1b[c") {
            answers += "\x1b[?62;22c";
        }
    }
    return fake.twice ? answers + answers : answers;
}

struct SlowTerminalCase {
    std::string name;
    FakeTerminal fake;
    // Typed right behind the answers that come once the last wait is over,
    // for the shell.
    std::string typed_after;
    int status;
};

class SlowTerminal : public ::testing::TestWithParam<SlowTerminalCase> { };

// The terminal answers every request it sees, each after its delay; Enter is
// typed at each wait (at the plot's a second after it shows, as a person
// looks at it first), and once the run is over the answers still due are
// sent all the same, as a terminal at the end of a slow link would.
TEST_P(SlowTerminal, LeavesNoRepliesForTheShell)
{
    const SlowTerminalCase& row = GetParam();
    PtySession session(at_terminal());
    const std::optional<std::size_t> wait = reach_first_wait(session);
    ASSERT_TRUE(wait) << visible(session.screen());
    if (row.fake.unsolicited) {
        session.type("\x1b[?62;22c");
    }
    session.type("\r");

    struct Due {
        Clock::time_point at;
        std::string bytes;
        // The answer to the start's request, which keys never follow: it is
        // due before the plot's.
        bool to_start = false;
    };
    std::vector<Due> due;
    if (row.fake.answers_start) {
        ASSERT_NE(session.screen().substr(0, *wait).find(identity_request), std::string::npos)
            << visible(session.screen().substr(0, *wait));
        due.push_back({ Clock::now() + row.fake.first_delay, answers_to(identity_request, row.fake), true });
    }
    std::size_t scanned = *wait;
    bool first = true;
    bool last_wait_over = !row.fake.kitty;
    std::optional<Clock::time_point> plot_shown;
    bool typed_after = false;
    const auto send = [&](std::string bytes, bool to_start) {
        if (last_wait_over && !typed_after && !to_start) {
            bytes += row.typed_after;
            typed_after = true;
        }
        session.type(bytes);
    };
    std::optional<int> status;
    const auto give_up = Clock::now() + 3 * patience;
    while (Clock::now() < give_up) {
        // Each request ends with the primary device attributes.
        for (std::size_t end; (end = session.screen().find("\x1b[c", scanned)) != std::string::npos;) {
            const std::string request = session.screen().substr(scanned, end + 3 - scanned);
            due.push_back({ Clock::now() + (first ? row.fake.first_delay : row.fake.later_delay),
                answers_to(request, row.fake), false });
            first = false;
            scanned = end + 3;
        }
        while (!due.empty() && due.front().at <= Clock::now()) {
            send(due.front().bytes, due.front().to_start);
            due.erase(due.begin());
        }
        // The screen was read to the end when the run ended: every request
        // is seen by now.
        if (status && due.empty()) {
            break;
        }
        if (!plot_shown && session.screen().find("\x1b_Ga=T", *wait) != std::string::npos) {
            plot_shown = Clock::now();
        }
        if (!last_wait_over && plot_shown && Clock::now() > *plot_shown + 1s) {
            last_wait_over = true;
            session.type("\r");
        }
        if (!status) {
            status = session.wait_for_exit(10ms);
        } else {
            std::this_thread::sleep_for(10ms);
        }
    }
    if (!typed_after) {
        session.type(row.typed_after);
    }
    EXPECT_TRUE(exited_with(status, row.status)) << visible(session.screen().substr(*wait));
    EXPECT_EQ(describe_mode_difference(session.initial_mode(), session.terminal_mode()), "");
    EXPECT_EQ(visible(session.unread_input()), visible(row.typed_after));
}

INSTANTIATE_TEST_SUITE_P(Terminals, SlowTerminal,
    ::testing::Values(
        // The plot shows, and the run ends 0: the answers to the size came
        // late, and nothing may be asked at the end that comes later still.
        SlowTerminalCase { "KittyOverASlowLink", { true, 0ms, 600ms, false, false }, "", 0 },
        SlowTerminalCase { "KittyAnsweringTwice", { true, 0ms, 600ms, true, false }, "", 0 },
        // The first answer comes after the plot has given up: the graphics
        // failure, and the answer read away before the shell gets it.
        SlowTerminalCase { "PlainOverAVerySlowLink", { false, 1800ms, 0ms, false, false }, "ls\n", 1 },
        // An answer nobody asked for is not the answer to the plot's
        // question, which is still waited for.
        SlowTerminalCase { "AnAnswerNobodyAskedFor", { false, 1000ms, 0ms, false, true }, "ls\n", 1 },
        // Everything answered 1.5 s late, the start's request too: a terminal
        // that may answer is waited for.
        SlowTerminalCase {
            "PlainAnsweringEverythingLate", { false, 1500ms, 1500ms, false, false, true }, "ls\n", 1 },
        // Every answer twice, a second late: the second copies are owed too,
        // once the copy of the start's answer has shown the habit.
        SlowTerminalCase {
            "PlainAnsweringTwiceLate", { false, 1000ms, 1000ms, true, false, true }, "ls\n", 1 }),
    case_name);

// A terminal that never answers keeps the end of the run waiting for its
// answer a while, as a slow one might still send it; Ctrl-C and the ending
// signals end that wait as any other.
struct EndOfWaitCase {
    std::string name;
    // 0: Ctrl-C typed.
    int signal_number;
};

class SilentTerminal : public ::testing::TestWithParam<EndOfWaitCase> { };

TEST_P(SilentTerminal, TheWaitForItsAnswerEndsOnCtrlCAndSignals)
{
    PtySession session(at_terminal());
    const std::optional<std::size_t> wait = reach_first_wait(session);
    ASSERT_TRUE(wait) << visible(session.screen());
    session.type("\r");
    ASSERT_TRUE(session.read_through(graphics_failure, *wait)) << visible(session.screen().substr(*wait));
    const int signal_number = GetParam().signal_number;
    if (signal_number == 0) {
        session.type("\x03");
        EXPECT_TRUE(exited_with(session.wait_for_exit(), 255));
    } else {
        session.send_signal(signal_number);
        EXPECT_TRUE(killed_by(session.wait_for_exit(), signal_number));
    }
    EXPECT_EQ(describe_mode_difference(session.initial_mode(), session.terminal_mode()), "");
}

INSTANTIATE_TEST_SUITE_P(Terminals, SilentTerminal,
    ::testing::Values(EndOfWaitCase { "CtrlC", 0 }, EndOfWaitCase { "Terminate", SIGTERM },
        EndOfWaitCase { "Hangup", SIGHUP }),
    case_name);

// The plot's first request, once Enter is typed at the first wait: its
// screen offset behind the request, where the end of the run writes.
std::optional<std::size_t> reach_plots_request(PtySession& session, std::size_t wait)
{
    session.type("\r");
    if (!session.read_through("\x1b[c", wait)) {
        return std::nullopt;
    }
    return session.screen().find("\x1b[c", wait) + 3;
}

// What a plain terminal answers to the plot's first request.
const std::string plain_identity = "\x1b[>0;95;0c\x1b[?62;22c";

// A Ctrl-C or an ending signal while the answers to the plot's first request
// are still to come: the run ends as it would, after the answers owed, so
// that none reaches the shell.
struct OwedRepliesCase {
    std::string name;
    // 0: Ctrl-C typed.
    int signal_number;
    // Typed right behind the answers; what Ctrl-C ends drops what is typed.
    std::string typed_after;
};

class OwedReplies : public ::testing::TestWithParam<OwedRepliesCase> { };

TEST_P(OwedReplies, AreReadAwayWhenCtrlCOrASignalEndsTheRun)
{
    const OwedRepliesCase& row = GetParam();
    PtySession session(at_terminal());
    const std::optional<std::size_t> wait = reach_first_wait(session);
    ASSERT_TRUE(wait) << visible(session.screen());
    const std::optional<std::size_t> asked = reach_plots_request(session, *wait);
    ASSERT_TRUE(asked) << visible(session.screen().substr(*wait));
    const auto asked_at = Clock::now();
    std::this_thread::sleep_for(50ms);
    if (row.signal_number == 0) {
        session.type("\x03");
    } else {
        session.send_signal(row.signal_number);
    }
    std::this_thread::sleep_until(asked_at + 400ms);
    session.type("\x1b[>1;4000;29c\x1b[?62;22c" + row.typed_after);

    const std::optional<int> status = session.wait_for_exit();
    if (row.signal_number == 0) {
        EXPECT_TRUE(exited_with(status, 255)) << visible(session.screen().substr(*wait));
    } else {
        EXPECT_TRUE(killed_by(status, row.signal_number)) << visible(session.screen().substr(*wait));
    }
    EXPECT_EQ(describe_mode_difference(session.initial_mode(), session.terminal_mode()), "");
    EXPECT_EQ(visible(session.unread_input()), visible(row.typed_after));
}

INSTANTIATE_TEST_SUITE_P(Endings, OwedReplies,
    ::testing::Values(OwedRepliesCase { "CtrlC", 0, "" }, OwedRepliesCase { "Terminate", SIGTERM, "ls\n" },
        OwedRepliesCase { "Hangup", SIGHUP, "ls\n" }),
    case_name);

// A reply whose first bytes come just before the end stops waiting for it
// is read to its end, though the rest comes a moment after that.
TEST(LateReply, BegunBeforeTheEndOfTheWaitIsReadToItsEnd)
{
    PtySession session(at_terminal());
    // The start's request answered at once: the terminal answers.
    ASSERT_TRUE(session.read_through(identity_request)) << visible(session.screen());
    session.type("\x1b[>0;95;0c");
    const std::optional<std::size_t> wait = reach_first_wait(session);
    ASSERT_TRUE(wait) << visible(session.screen());
    const std::optional<std::size_t> asked = reach_plots_request(session, *wait);
    ASSERT_TRUE(asked) << visible(session.screen().substr(*wait));
    const auto asked_at = Clock::now();
    // The end waits until the request is three seconds old.
    std::this_thread::sleep_until(asked_at + 2750ms);
    ASSERT_FALSE(session.wait_for_exit(0ms)) << "the run ended before the reply began";
    session.type("\x1b[>0;95;0c\x1b[?6");
    std::this_thread::sleep_until(asked_at + 3200ms);
    session.type("2;22cls\n");

    EXPECT_TRUE(exited_with(session.wait_for_exit(), 1)) << visible(session.screen().substr(*wait));
    EXPECT_EQ(describe_mode_difference(session.initial_mode(), session.terminal_mode()), "");
    EXPECT_EQ(visible(session.unread_input()), visible("ls\n"));
}

// A terminal silent since the start's request, while the report was read,
// is asked nothing more and waited for no longer: the run ends at once
// after Enter, and what is typed then is the shell's.
TEST(KnownSilentTerminal, CostsNoWaitAtTheEndAndLeavesTheKeysTyped)
{
    PtySession session(at_terminal());
    const std::optional<std::size_t> wait = reach_first_wait(session);
    ASSERT_TRUE(wait) << visible(session.screen());
    ASSERT_NE(session.screen().substr(0, *wait).find(identity_request), std::string::npos)
        << visible(session.screen().substr(0, *wait));
    // Longer than a terminal that answers at all takes.
    std::this_thread::sleep_for(3200ms);
    session.type("\r");
    const auto entered = Clock::now();
    ASSERT_TRUE(session.read_through(graphics_failure, *wait)) << visible(session.screen().substr(*wait));
    session.type("ls\n");
    EXPECT_TRUE(exited_with(session.wait_for_exit(), 1)) << visible(session.screen().substr(*wait));
    // Well before the 3 s that the query and the end's wait would take.
    EXPECT_LT(Clock::now() - entered, 1500ms);
    EXPECT_EQ(session.screen().find("\x1b[", *wait), std::string::npos)
        << "asked a silent terminal: " << visible(session.screen().substr(*wait));
    EXPECT_EQ(describe_mode_difference(session.initial_mode(), session.terminal_mode()), "");
    EXPECT_EQ(visible(session.unread_input()), visible("ls\n"));
}

} // namespace
} // namespace lsq::testing
