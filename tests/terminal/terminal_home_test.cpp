// The Terminal over a home that is no system at all: what every home can
// count on the shared part to ask of it, and to do with what it answers.
#include "support/case_name.hpp"
#include "terminal/terminal.hpp"
#include "terminal/terminal_home.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace lsq::platform {
namespace {

using namespace std::chrono_literals;
using lsq::testing::case_name;

// Keeps what the Terminal writes and asks, and hands out the input it is
// given as far as each wait allows.
struct FakeHomeState {
    std::string codeset = "UTF-8";
    bool takes_control_sequences = true;
    bool took_utf8 = false;
    int cleared = 0;
    std::string written;
    std::string pending;
    // What the terminal sends in answer to the next write, once it is there.
    std::string answer;
    std::vector<TerminalHome::Wait> waits;
    int given_back = 0;
};

class FakeHome final : public TerminalHome {
public:
    explicit FakeHome(FakeHomeState& state)
        : state_(state)
    {
    }

    Found open() override { return { true, true, state_.takes_control_sequences, state_.codeset }; }
    void take_over(bool utf8) override { state_.took_utf8 = utf8; }
    bool write(std::string_view bytes, SequenceTracker& written) override
    {
        state_.written.append(bytes);
        written.take(bytes);
        state_.pending += state_.answer;
        state_.answer.clear();
        return true;
    }
    Waited wait(const Wait& wait, std::string& input) override
    {
        state_.waits.push_back(wait);
        if (state_.pending.empty()) {
            return Waited::timeout;
        }
        const std::size_t taken = std::min(wait.most_bytes, state_.pending.size());
        input.append(state_.pending, 0, taken);
        state_.pending.erase(0, taken);
        return Waited::input;
    }
    [[nodiscard]] std::optional<WindowSize> window_size() const override { return std::nullopt; }
    bool clear_screen() override
    {
        ++state_.cleared;
        return true;
    }
    [[nodiscard]] bool break_requested() const override { return false; }
    void ask_for_break() override { }
    bool take_resize() override { return false; }
    bool take_screen_taken_back() override { return false; }
    bool keep_restore_sequence(std::string_view /*bytes*/) override { return true; }
    bool keep_continue_sequence(std::string_view /*bytes*/) override { return true; }
    void give_back() override { ++state_.given_back; }
    [[noreturn]] void end_run(std::string_view /*last_words*/, int /*status*/) override { std::abort(); }

private:
    FakeHomeState& state_;
};

// The codeset found decides whether the home sets up for characters of
// several bytes, and the screen is reset before anything else is written.
struct CodesetCase {
    const char* name;
    const char* codeset;
    bool utf8;
};

class TerminalStart : public ::testing::TestWithParam<CodesetCase> { };

TEST_P(TerminalStart, TellsTheHomeWhetherItWritesUtf8AndResetsTheScreen)
{
    FakeHomeState home;
    home.codeset = GetParam().codeset;
    Terminal console;
    console.start(std::make_unique<FakeHome>(home));
    EXPECT_EQ(home.took_utf8, GetParam().utf8);
    EXPECT_EQ(home.written.rfind("\x1b[?1049l", 0), 0U) << home.written;
}

INSTANTIATE_TEST_SUITE_P(Codesets, TerminalStart,
    ::testing::Values(CodesetCase { "Utf8", "UTF-8", true }, CodesetCase { "CodePage866", "IBM866", false },
        CodesetCase { "Koi8", "KOI8-R", false }),
    case_name);

// The C1 controls typed in a codeset of single bytes: dropped where the
// codeset has them at 0x80 to 0x9F (CSI is 0x9B there), kept as the letters
// and box-drawing characters the others have there.
struct SingleByteCase {
    const char* name;
    const char* codeset;
    const char* echo;
};

class SingleByteCodeset : public ::testing::TestWithParam<SingleByteCase> { };

TEST_P(SingleByteCodeset, EchoesTheBytesAboveAsciiThatAreCharacters)
{
    FakeHomeState home;
    home.codeset = GetParam().codeset;
    Terminal console;
    console.start(std::make_unique<FakeHome>(home));
    const std::size_t before_wait = home.written.size();
    home.pending = "a\x9b\x85"
                   "b\xb6\r";
    console.read_line();
    EXPECT_EQ(home.written.substr(before_wait), std::string(GetParam().echo) + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(Codesets, SingleByteCodeset,
    ::testing::Values(SingleByteCase { "Iso8859", "ISO-8859-5", "ab\xb6" },
        SingleByteCase { "Koi8", "KOI8-R",
            "a\x9b\x85"
            "b\xb6" },
        SingleByteCase { "CodePage866", "IBM866",
            "a\x9b\x85"
            "b\xb6" }),
    case_name);

// The screen is cleared by a sequence where the terminal takes them, and by
// the home's own means (the Windows console's) where it does not.
TEST(TerminalClearing, SendsTheSequenceOrAsksTheHome)
{
    FakeHomeState sequences;
    Terminal console;
    console.start(std::make_unique<FakeHome>(sequences));
    sequences.written.clear();
    console.clear_screen();
    EXPECT_EQ(sequences.written, "\x1b[H\x1b[2J");
    EXPECT_EQ(sequences.cleared, 0);

    FakeHomeState no_sequences;
    no_sequences.takes_control_sequences = false;
    Terminal plain;
    plain.start(std::make_unique<FakeHome>(no_sequences));
    plain.clear_screen();
    EXPECT_EQ(no_sequences.written, "");
    EXPECT_EQ(no_sequences.cleared, 1);
}

// A wait for Enter blocks no longer than its companion allows and names the
// companion for the home to watch; a query's wait serves no companion.
class Companion final : public WaitCompanion {
public:
    void before_wait() override { }
    [[nodiscard]] int poll_timeout_milliseconds() const override { return 5; }
    Event pump() override { return ++pumps_ < 2 ? Event::none : Event::enter; }

private:
    int pumps_ = 0;
};

TEST(TerminalWaits, ServeTheCompanionAtAWaitForEnterAndNotInAQuery)
{
    FakeHomeState home;
    Terminal console;
    console.start(std::make_unique<FakeHome>(home));
    Companion companion;
    console.set_companion(&companion);

    console.read_line();
    ASSERT_EQ(home.waits.size(), 1U);
    EXPECT_EQ(home.waits[0].timeout_milliseconds, 5);
    EXPECT_EQ(home.waits[0].companion, &companion);

    home.waits.clear();
    home.answer = "\x1b[?62c";
    const std::string replies = console.query(
        "\x1b[c", [](std::string_view so_far) { return !so_far.empty(); }, 500ms);
    EXPECT_EQ(replies, "\x1b[?62c");
    ASSERT_FALSE(home.waits.empty());
    for (const TerminalHome::Wait& wait : home.waits) {
        EXPECT_EQ(wait.companion, nullptr);
    }
    // The wait that brought the answer, bounded by the query's time.
    EXPECT_GT(home.waits.back().timeout_milliseconds, 0);
    console.set_companion(nullptr);
}

// A wait takes its line and nothing behind it, replies on the way sorted
// out: what follows the line end stays in the terminal's queue, for the next
// reader, as no home can put bytes back.
TEST(TerminalWaits, ReadNoFurtherThanTheLineEnd)
{
    FakeHomeState home;
    Terminal console;
    console.start(std::make_unique<FakeHome>(home));
    home.pending = "ab\x1b[?62;22cc\recho hi\r";
    console.read_line();
    EXPECT_EQ(home.pending, "echo hi\r");
    console.read_line();
    EXPECT_EQ(home.pending, "");
    // The reply is never echoed.
    EXPECT_TRUE(home.written.ends_with("abc\r\necho hi\r\n")) << home.written;
}

// The replies to a query that ran out of time are read away before the
// terminal is given back, one byte at a time up to the answer to the
// primary device attributes that followed the request, so that what was
// typed behind them stays for the shell; nothing more is asked at the end.
TEST(TerminalWaits, ReadLateRepliesAwayAndLeaveWhatFollowsThem)
{
    FakeHomeState home;
    Terminal console;
    console.start(std::make_unique<FakeHome>(home));
    home.written.clear();
    const std::string none = console.query(
        "\x1b[14t", [](std::string_view /*so_far*/) { return false; }, 1ms);
    EXPECT_EQ(none, "");
    EXPECT_EQ(home.written, "\x1b[14t\x1b[c");

    home.written.clear();
    home.waits.clear();
    home.pending = "\x1b[4;480;640t\x1b[?62cls\r";
    console.restore();
    EXPECT_EQ(home.written, "");
    EXPECT_EQ(home.pending, "ls\r");
    EXPECT_EQ(home.given_back, 1);
    for (const TerminalHome::Wait& wait : home.waits) {
        EXPECT_EQ(wait.most_bytes, 1U);
    }
}

// A query that asks nothing is a wait of a moment, in which a pending
// Ctrl-C or ending signal is acted on (a window's start serves them so): it
// sends nothing, and so leaves no answer owed that the end of the run would
// wait for, or that a signal ending the run would leave for the shell.
TEST(TerminalWaits, AnEmptyQueryAsksNothingAndLeavesNothingOwed)
{
    FakeHomeState home;
    Terminal console;
    console.start(std::make_unique<FakeHome>(home));
    home.written.clear();
    home.waits.clear();
    const std::string none = console.query(
        {}, [](std::string_view /*so_far*/) { return false; }, 1ms);
    EXPECT_EQ(none, "");
    EXPECT_EQ(home.written, "");
    EXPECT_FALSE(home.waits.empty());

    home.waits.clear();
    console.restore();
    EXPECT_EQ(home.written, "");
    EXPECT_TRUE(home.waits.empty()) << "the end of the run waited for an answer nobody owes";
}

// The second copy of a terminal that answers twice is known by coming owed
// to nobody right behind the same answer, owed; an answer nobody asked for
// copies nothing, though it leaves those behind it owed to nobody too.
TEST(AnswersOfAKind, KnowTheCopiesOfATerminalThatAnswersTwice)
{
    struct Case {
        const char* name;
        std::size_t requests;
        std::vector<std::string> answers;
        // Whether each answer is taken for a copy.
        std::vector<bool> copies;
    };
    const std::string first = "\x1b[?62;22c";
    const std::string other = "\x1b[?62;4;22c";
    const Case cases[] = {
        { "one request answered twice", 1, { first, first }, { false, true } },
        // Both owed alike, until the answers outnumber the requests.
        { "two requests at once, each answered twice", 2, { first, first, first, first },
            { false, false, true, false } },
        { "two requests answered once each", 2, { first, first }, { false, false } },
        { "another answer behind the one owed", 1, { first, other }, { false, false } },
        { "answers nobody asked for", 0, { first, first }, { false, false } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnswersOfAKind kind;
        kind.requests = c.requests;
        for (std::size_t index = 0; index < c.answers.size(); ++index) {
            EXPECT_EQ(kind.note(c.answers[index]), c.copies[index]) << "answer " << index;
        }
        EXPECT_EQ(kind.answers, c.answers.size());
    }
}

} // namespace
} // namespace lsq::platform
