// The terminal's bytes sorted into typed keys and replies, read after read.
#include "terminal/key_sorter.hpp"

#include "terminal/escape_sequence.hpp"

#include "support/case_name.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace lsq::platform {
namespace {

using ::lsq::testing::case_name;
using ::lsq::testing::PrintTo;

struct SortCase {
    const char* name;
    std::vector<std::string> reads;
    bool collecting;
    std::string keys;
    std::string replies;
};

class KeySorting : public ::testing::TestWithParam<SortCase> { };

TEST_P(KeySorting, TellsTypedKeysFromReplies)
{
    const SortCase& example = GetParam();
    KeySorter sorter;
    sorter.collecting_replies = example.collecting;
    for (const std::string& read : example.reads) {
        sorter.take(read);
    }
    EXPECT_EQ(sorter.keys, example.keys);
    EXPECT_EQ(sorter.replies, example.replies);
    // The replies are read again by the same rules: each one kept must read
    // back whole, or the reader would see other replies than were sorted.
    std::size_t position = 0;
    std::string read_back;
    while (const auto sequence = next_sequence(sorter.replies, position)) {
        read_back += sequence->text;
    }
    EXPECT_EQ(read_back, sorter.replies);
}

const std::string kitty_ok = "\x1b_Gi=7311;OK\x1b\\";

INSTANTIATE_TEST_SUITE_P(Terminals, KeySorting,
    ::testing::Values(SortCase { "PlainKeys", { "ab\xc3\xa9\r" }, true, "ab\xc3\xa9\r", "" },
        SortCase { "ControlSequence", { "\x1b[?62;22c" }, true, "", "\x1b[?62;22c" },
        SortCase { "SingleShiftFunctionKey", { "\x1bOP" }, true, "", "\x1bOP" },
        SortCase {
            "DeviceControlString", { "\x1bP>|xterm(370)\x1b\\" }, true, "", "\x1bP>|xterm(370)\x1b\\" },
        SortCase {
            "OperatingSystemCommandEndedByBell", { "\x1b]11;rgb:0/0/0\a" }, true, "", "\x1b]11;rgb:0/0/0\a" },
        SortCase { "OperatingSystemCommandEndedByStringTerminator", { "\x1b]11;rgb:0/0/0\x1b\\" }, true, "",
            "\x1b]11;rgb:0/0/0\x1b\\" },
        SortCase { "ApplicationProgramCommand", { kitty_ok }, true, "", kitty_ok },
        SortCase {
            "BellEndsOnlyOperatingSystemCommands", { "\x1bPa\ab\x1b\\x" }, true, "x", "\x1bPa\ab\x1b\\" },
        SortCase { "KeysBetweenReplies", { "a\x1b[Ab\x1bOPc" + kitty_ok + "d" }, true, "abcd",
            "\x1b[A\x1bOP" + kitty_ok },
        SortCase { "LoneEscapeBeforeEnter", { "\x1b\r" }, true, "\r", "" },
        SortCase { "AltWithKey", { "\x1bx\x1b\xc3\xa9" }, true, "x\xc3\xa9", "" },
        SortCase { "EscapeThenAltWithKey", { "\x1b\x1bz" }, true, "z", "" },
        SortCase { "AltWithKeysThatLookLikeAPlainEscape", { "\x1b(B" }, true, "(B", "" },
        SortCase { "EnterInsideAnUnfinishedControlSequence", { "a\x1b[1;\r" }, true, "a\r", "" },
        SortCase { "EnterInsideAnUnfinishedString", { "a\x1bPbc\x1b[\r" }, true, "a\r", "" },
        SortCase { "ControlSequenceAcrossReads", { "\x1b[", "2;1", "R" }, true, "", "\x1b[2;1R" },
        SortCase {
            "StringTerminatorAcrossReads", { "\x1b_Gi=1;OK\x1b", "\\z" }, true, "z", "\x1b_Gi=1;OK\x1b\\" },
        SortCase { "EscapeAtTheEndOfARead", { "\x1b", "x" }, true, "x", "" },
        SortCase { "RepliesDroppedWhenNotCollecting", { "\x1b[?62;22ca" + kitty_ok }, false, "a", "" }),
    case_name);

// A sequence that runs past the longest a reply can be, as noise on a line
// might send, read in pieces as a terminal delivers them.
struct OverlongCase {
    const char* name;
    std::string start;
    char filler;
    // What ends it and what follows, in a read of its own.
    std::string rest;
    std::string keys;
    std::string replies;
};

std::string shortened(const std::string& text)
{
    return std::to_string(text.size()) + " bytes: " + ::testing::PrintToString(text.substr(0, 40));
}

class OverlongSequence : public ::testing::TestWithParam<OverlongCase> { };

TEST_P(OverlongSequence, IsDroppedWholeUntilItsEnd)
{
    const OverlongCase& example = GetParam();
    KeySorter sorter;
    sorter.collecting_replies = true;
    sorter.take(example.start);
    // Four times the longest reply, so that the limit lies well inside.
    const std::string noise(1 << 16, example.filler);
    for (int read = 0; read < 64; ++read) {
        sorter.take(noise);
    }
    sorter.take(example.rest);
    // Compared whole, shown short: a fault leaves megabytes of noise here.
    EXPECT_TRUE(sorter.keys == example.keys) << shortened(sorter.keys);
    EXPECT_TRUE(sorter.replies == example.replies) << shortened(sorter.replies);
}

INSTANTIATE_TEST_SUITE_P(Noise, OverlongSequence,
    ::testing::Values(OverlongCase { "DeviceControlStringThenAReplyAndEnter", "\x1bP", 'n', "\x1b\\\x1b[A\r",
                          "\r", "\x1b[A" },
        OverlongCase { "ApplicationProgramCommandThenKeys", "\x1b_G", 'A', "\x1b\\ok\r", "ok\r", "" },
        OverlongCase { "OperatingSystemCommandEndedByBell", "\x1b]11;", 'n', "\ax", "x", "" },
        // ESC inside a string starts its terminator only when a backslash
        // follows; any other byte leaves the string going on.
        OverlongCase { "EscapeInsideTheStringIsNoEnd", "\x1bP", 'n', "\x1b[A\x1b\\x", "x", "" },
        OverlongCase { "ControlSequenceEndedByItsFinalByte", "\x1b[", '1', "mx", "x", "" },
        OverlongCase { "StringEndedByEnterAsTyped", "\x1bP", 'n', "\r", "\r", "" },
        OverlongCase { "ControlSequenceEndedByEnterAsTyped", "\x1b[", ';', "\rx", "\rx", "" }),
    case_name);

TEST(OverlongSequence, TerminatorAcrossReadsAfterTheLimit)
{
    KeySorter sorter;
    sorter.take("\x1bP");
    sorter.take(std::string((1 << 20) + 5, 'n') + "\x1b");
    sorter.take("\\z");
    EXPECT_TRUE(sorter.keys == "z") << shortened(sorter.keys);
}

// Only the answers owed are counted: one that comes when none is owed (a
// terminal that answers twice, or unasked) must not stand in for the answer
// to a request sent after it.
struct OwedAnswersCase {
    const char* name;
    std::size_t owed_before;
    std::string input;
    std::size_t owed_after;
};

class OwedAnswers : public ::testing::TestWithParam<OwedAnswersCase> { };

TEST_P(OwedAnswers, AreCountedOnlyWhileOwed)
{
    const OwedAnswersCase& example = GetParam();
    KeySorter sorter;
    sorter.attributes_owed = example.owed_before;
    sorter.take(example.input);
    EXPECT_EQ(sorter.attributes_owed, example.owed_after);
}

INSTANTIATE_TEST_SUITE_P(Replies, OwedAnswers,
    ::testing::Values(OwedAnswersCase { "OneOwedOneCame", 1, "\x1b[?62;22c", 0 },
        OwedAnswersCase { "OneOwedTwoCame", 1, "\x1b[?62;22c\x1b[?62;22c", 0 },
        OwedAnswersCase { "NoneOwed", 0, "\x1b[?62;22c", 0 },
        OwedAnswersCase { "TwoOwedOneCameAmongOtherReplies", 2, "\x1b[>1;2;0c\x1b[?62;22cx\x1b[4;1;1t", 1 },
        OwedAnswersCase { "SecondaryAttributesAreNoAnswer", 1, "\x1b[>84;0;0c", 1 }),
    case_name);

} // namespace
} // namespace lsq::platform
