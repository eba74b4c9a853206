// The terminal's bytes sorted into typed keys and replies, read after read.
#include "terminal/key_sorter.hpp"

#include "terminal/escape_sequence.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace lsq::platform {
namespace {

struct SortCase {
    const char* name;
    std::vector<std::string> reads;
    bool collecting;
    std::string keys;
    std::string replies;
};

void PrintTo(const SortCase& example, std::ostream* stream)
{
    *stream << example.name;
}

class KeySorting : public testing::TestWithParam<SortCase> { };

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
    testing::Values(SortCase { "PlainKeys", { "ab\xc3\xa9\r" }, true, "ab\xc3\xa9\r", "" },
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
    [](const testing::TestParamInfo<SortCase>& parameter) { return std::string(parameter.param.name); });

TEST(KeySorting, DropsAnOverlongSequenceAndSortsWhatFollows)
{
    KeySorter sorter;
    sorter.collecting_replies = true;
    // A string that never ends, as noise on a line might send.
    sorter.take("\x1bP");
    const std::string noise(1 << 16, 'n');
    for (int read = 0; read < 64; ++read) {
        sorter.take(noise);
    }
    sorter.keys.clear();
    sorter.take("\x1b[A\r");
    EXPECT_EQ(sorter.keys, "\r");
    EXPECT_EQ(sorter.replies, "\x1b[A");
}

} // namespace
} // namespace lsq::platform
