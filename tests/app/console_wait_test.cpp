// The waits as a person at a terminal meets them: the console echoes what is
// typed behind the residual, edits the line, ends it with Enter, and never
// shows what the terminal itself sends.
#include "support/case_name.hpp"
#include "support/exit_status.hpp"
#include "support/image_terminal.hpp"
#include "support/program_run.hpp"
#include "support/pty_session.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lsq::testing {
namespace {

struct KeysCase {
    std::string name;
    const char* keys;
    // Everything the screen shows from the wait's start to its line end.
    const char* echo;
};

class FirstWait : public ::testing::TestWithParam<KeysCase> { };

TEST_P(FirstWait, EchoesAndEditsTheLineUntilItEnds)
{
    PtySession session(at_terminal());
    const std::optional<std::size_t> wait = reach_first_wait(session);
    ASSERT_TRUE(wait) << visible(session.screen());
    EXPECT_TRUE(is_program_mode(session.terminal_mode()));

    session.type(GetParam().keys);
    const std::optional<std::string> echo = session.read_through("\r\n", *wait);
    ASSERT_TRUE(echo) << visible(session.screen().substr(*wait));
    EXPECT_EQ(visible(*echo), visible(GetParam().echo));
    EXPECT_TRUE(finishes_after_first_wait(session));
}

INSTANTIATE_TEST_SUITE_P(Keys, FirstWait,
    ::testing::Values(KeysCase { "EnterAtOnce", "\r", "\r\n" },
        KeysCase { "LineFeedEndsTheLineToo", "\n", "\r\n" },
        KeysCase { "TypedText", "abc 1.5\r", "abc 1.5\r\n" },
        KeysCase { "BackspaceErases", "abd\177c\r", "abd\b \bc\r\n" },
        KeysCase { "ControlHErases", "abd\bc\r", "abd\b \bc\r\n" },
        KeysCase { "BackspaceOnAnEmptyLineShowsNothing", "\177\177a\r", "a\r\n" },
        // Each letter is two bytes: one backspace takes a whole letter, and
        // the third finds the line empty.
        KeysCase { "BackspaceErasesWholeUtf8Letters", "жж\x7f\x7f\x7f\r", "жж\b \b\b \b\r\n" },
        KeysCase { "ControlUErasesTheLine", "abc\025d\r", "abc\b \b\b \b\b \bd\r\n" },
        KeysCase { "ControlDOnAnEmptyLineEndsTheWait", "\x04", "\r\n" },
        KeysCase { "ControlDWithinALineIsIgnored", "ab\004c\r", "abc\r\n" },
        // Alt with a key sends Escape and the key; a lone Escape is dropped.
        KeysCase { "EscapeBeforeAPlainKeyDropsOnlyTheEscape", "\x1bx\x1b\x1bz\r", "xz\r\n" },
        // Replies hold no control keys: Enter after Alt and "[" or "P" is
        // a typed Enter, however the sequence was left.
        KeysCase { "EnterEndsAnUnfinishedControlSequence", "a\x1b[\r", "a\r\n" },
        KeysCase { "EnterEndsAnUnfinishedStringSequence", "a\x1bPbc\x1b[\r", "a\r\n" },
        KeysCase { "OtherControlKeysAreNotShown", "a\tb\001\007c\r", "abc\r\n" },
        // CSI, typed or pasted as U+009B, would begin a sequence on the screen.
        KeysCase { "C1ControlsAreNotShown", "a\u009b31mb\u0085\u0080c\r", "a31mbc\r\n" },
        // Cursor and function keys, and the terminal's replies to queries
        // (device attributes, cursor position, colour, version).
        KeysCase { "EscapeSequencesAreNeverShown",
            "\x1b[A\x1bOP\x1b[15~x\x1b[?62;22c\x1b[2;1R\x1b]11;rgb:0000/0000/0000\x07"
            "\x1bP>|xterm(370)\x1b\\y\r",
            "xy\r\n" }),
    case_name);

TEST(FirstWait, AVeryLongLineIsEchoedWholeAndDiscarded)
{
    PtySession session(at_terminal());
    const std::optional<std::size_t> wait = reach_first_wait(session);
    ASSERT_TRUE(wait) << visible(session.screen());

    const std::string line(100000, 'a');
    session.type(line + "\r");
    const std::optional<std::string> echo = session.read_through("\r\n", *wait);
    ASSERT_TRUE(echo);
    // One line end only, behind all of it: the line ended once, at Enter.
    EXPECT_EQ(*echo, line + "\r\n");
    EXPECT_TRUE(finishes_after_first_wait(session));
}

// A line that wraps past the right edge of the 80 columns, erased back over
// it: a backspace in the first column does nothing, so the echo moves up to
// the end of the row above and erases there. The residual takes 23 columns,
// so 57 characters fill its row and 43 go on the next.
TEST(FirstWait, BackspaceGoesBackOverTheRightEdge)
{
    PtySession session(at_terminal());
    const std::optional<std::size_t> wait = reach_first_wait(session);
    ASSERT_TRUE(wait) << visible(session.screen());

    const std::string line(100, 'a');
    std::string erasing;
    for (int times = 0; times < 45; ++times) {
        erasing.push_back('\x7f');
    }
    session.type(line + erasing + "\r");
    const std::optional<std::string> echo = session.read_through("\r\n", *wait);
    ASSERT_TRUE(echo) << visible(session.screen().substr(*wait));
    std::string expected = line;
    for (int times = 0; times < 43; ++times) {
        expected += "\b \b";
    }
    expected += "\x1b[A\x1b[80G\x1b[K\b \b\r\n";
    EXPECT_EQ(visible(*echo), visible(expected));
    EXPECT_TRUE(finishes_after_first_wait(session));
}

// Keys typed before the program reaches the first wait are kept for it and
// echoed there by the console, whatever the terminal did with them before.
struct TypedAheadCase {
    std::string name;
    bool raw_terminal;
    bool type_after_start;
    const char* keys;
    const char* echo;
};

class TypedAhead : public ::testing::TestWithParam<TypedAheadCase> { };

TEST_P(TypedAhead, KeysAreEchoedAtTheFirstWait)
{
    const TypedAheadCase& row = GetParam();
    SessionSetup setup = at_terminal();
    if (row.raw_terminal) {
        termios raw = fresh_terminal_mode();
        cfmakeraw(&raw);
        setup.terminal_mode = raw;
    }
    if (!row.type_after_start) {
        setup.typed_ahead = row.keys;
    }
    PtySession session(setup);
    if (row.type_after_start) {
        // The screen is cleared once the console has taken the terminal.
        ASSERT_TRUE(session.read_through("\x1b[2J"));
        session.type(row.keys);
    }
    const std::optional<std::size_t> wait = reach_first_wait(session);
    ASSERT_TRUE(wait) << visible(session.screen());
    const std::optional<std::string> echo = session.read_through(row.echo, *wait);
    ASSERT_TRUE(echo) << visible(session.screen().substr(*wait));
    EXPECT_EQ(visible(*echo), visible(row.echo));
    if (std::string_view(row.echo).ends_with("\r\n")) {
        EXPECT_TRUE(finishes_after_first_wait(session));
    } else {
        session.type("\r");
        EXPECT_EQ(session.read_through("\r\n", *wait), std::string(row.echo) + "\r\n");
        EXPECT_TRUE(finishes_after_first_wait(session));
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, TypedAhead,
    ::testing::Values(TypedAheadCase { "BeforeStartAtALineEditingTerminal", false, false, "abc", "abc" },
        TypedAheadCase { "BeforeStartAtARawTerminal", true, false, "abc", "abc" },
        TypedAheadCase { "WithEnterBeforeStart", false, false, "abc\r", "abc\r\n" },
        TypedAheadCase { "WhileTheReportIsWritten", false, true, "abc", "abc" }),
    case_name);

// A wait reads no further than its line's end: what is typed behind the
// Enter that ends the plot's wait, in the same piece, is the shell's.
TEST(PlotsWait, LeavesWhatIsTypedBehindItsLineForTheShell)
{
    SessionSetup setup = at_terminal();
    setup.environment.emplace_back("TERM=xterm-kitty");
    PtySession session(setup);
    const ImageTerminal kitty;
    const std::optional<std::size_t> wait = answer_until(session, kitty, 0, residual_line(), patience);
    ASSERT_TRUE(wait) << visible(session.screen());
    session.type("\r");
    const std::optional<std::size_t> legend = answer_until(session, kitty, *wait, legend_texts, patience);
    ASSERT_TRUE(legend) << visible(session.screen().substr(*wait));
    // The image's last chunk: the plot's wait begins.
    ASSERT_TRUE(session.read_through("m=0;", *legend)) << visible(session.screen().substr(*wait));
    session.type("\recho hi\r");
    EXPECT_TRUE(exited_with(session.wait_for_exit(), 0)) << visible(session.screen().substr(*legend));
    EXPECT_EQ(describe_mode_difference(session.initial_mode(), session.terminal_mode()), "");
    // The shell's settings take the Enter for a line feed.
    EXPECT_EQ(visible(session.unread_input()), visible("echo hi\n"));
}

} // namespace
} // namespace lsq::testing
