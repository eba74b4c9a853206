// Where escape sequences start, what kind they are and where they end, as
// the key sorter, the reply reader and the tests that read the program's
// output all take them.
#include "terminal/escape_sequence.hpp"

#include "support/case_name.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace lsq::platform {
namespace {

using ::lsq::testing::case_name;
using ::lsq::testing::PrintTo;

// Fields from kind on are compared only when text is not empty; rows with an empty text fill them
// with Kind::none, "" and 0 just to complete the aggregate.
struct SequenceCase {
    const char* name;
    // Many rows add an x behind the sequence, so a result that runs one byte too far differs from
    // text.
    std::string bytes;
    // The sequence the bytes start with; empty when they start with none.
    std::string text;
    SequenceKind kind;
    std::string body;
    // 0 for the string kinds: they end with a terminator, which is part of text but of neither
    // body nor final_byte.
    char final_byte;
};

class SequenceAtStart : public ::testing::TestWithParam<SequenceCase> { };

TEST_P(SequenceAtStart, HasItsKindPartsAndEnd)
{
    const SequenceCase& example = GetParam();
    const auto sequence = sequence_at(example.bytes);
    // Returning here keeps the checks below from dereferencing an empty optional and from indexing
    // past an empty text.
    if (example.text.empty()) {
        EXPECT_FALSE(sequence.has_value());
        return;
    }
    ASSERT_TRUE(sequence.has_value());
    EXPECT_EQ(sequence->text, example.text);
    EXPECT_EQ(sequence->kind, example.kind);
    // The introducer is the byte right after ESC: '[' for ESC [ A, '(' for ESC ( B. In ESC 7 the
    // same byte is introducer and final byte.
    EXPECT_EQ(sequence->introducer, example.text[1]);
    EXPECT_EQ(sequence->body, example.body);
    EXPECT_EQ(sequence->final_byte, example.final_byte);
}

using Kind = SequenceKind;

// BEL ends a string only behind ESC ]; behind ESC ^ it stays in the body, as in "a\ab". The ESC 7
// literals are split because a hex escape takes every hex digit that follows, so "\x1b7" would be
// read as one escape.
INSTANTIATE_TEST_SUITE_P(Sequences, SequenceAtStart,
    ::testing::Values(
        SequenceCase { "ControlSequence", "\x1b[?62;4cx", "\x1b[?62;4c", Kind::control, "?62;4", 'c' },
        SequenceCase { "ControlSequenceWithoutParameters", "\x1b[Ax", "\x1b[A", Kind::control, "", 'A' },
        SequenceCase { "SingleShift", "\x1bOPx", "\x1bOP", Kind::single_shift, "", 'P' },
        SequenceCase { "DeviceControlString", "\x1bPq#0\x1b\\x", "\x1bPq#0\x1b\\", Kind::string, "q#0", 0 },
        SequenceCase { "OperatingSystemCommandEndedByBell", "\x1b]0;title\ax", "\x1b]0;title\a", Kind::string,
            "0;title", 0 },
        SequenceCase {
            "ApplicationProgramCommand", "\x1b_Ga=d\x1b\\x", "\x1b_Ga=d\x1b\\", Kind::string, "Ga=d", 0 },
        SequenceCase {
            "PrivacyMessageGoesOnPastBell", "\x1b^a\ab\x1b\\", "\x1b^a\ab\x1b\\", Kind::string, "a\ab", 0 },
        SequenceCase { "StartOfStringHoldsAnEscape", "\x1bXa\x1b[b\x1b\\", "\x1bXa\x1b[b\x1b\\", Kind::string,
            "a\x1b[b", 0 },
        SequenceCase { "PlainEscape",
            "\x1b"
            "7x",
            "\x1b"
            "7",
            Kind::plain, "", '7' },
        SequenceCase { "PlainEscapeWithIntermediate", "\x1b(Bx", "\x1b(B", Kind::plain, "", 'B' },
        SequenceCase { "CutShort", "\x1b[?62;4", "", Kind::none, "", 0 },
        SequenceCase { "StringCutShort", "\x1b_Gi=1;OK\x1b", "", Kind::none, "", 0 },
        SequenceCase { "EscapeBeforeAControlCharacter", "\x1b\r", "", Kind::none, "", 0 },
        SequenceCase { "EscapeBeforeAByteAboveAscii", "\x1b\xc3\xa9", "", Kind::none, "", 0 },
        SequenceCase { "ControlCharacterInside", "\x1b[1\r2c", "", Kind::none, "", 0 },
        SequenceCase { "TextFirst", "a\x1b[A", "", Kind::none, "", 0 }),
    case_name);

// Trace: "ab" is text, ESC [ 1 is broken by the carriage return, and ESC ( by the next ESC, which
// opens the ESC [ A that is found.
TEST(NextSequence, SkipsTextAndBrokenSequencesAndLooksAgainFromTheByteThatBrokeOne)
{
    // A plain escape broken by ESC: that ESC begins the next sequence.
    const std::string bytes = "ab\x1b[1\r\x1b(\x1b[A z\x1bP unfinished";
    // Read and advanced by each call: after a find it stands just behind the sequence, so the next
    // call goes on from there. The unfinished ESC P string yields nothing and leaves it at the end
    // of the bytes.
    std::size_t position = 0;
    const auto found = next_sequence(bytes, position);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->text, "\x1b[A");
    EXPECT_EQ(bytes.substr(position, 2), " z");
    EXPECT_FALSE(next_sequence(bytes, position).has_value());
    EXPECT_EQ(position, bytes.size());
}

} // namespace
} // namespace lsq::platform

namespace lsq::platform {
namespace {

struct TrackingCase {
    const char* name;
    std::string bytes;
    // What the tracker keeps of the sequence the bytes stop inside; empty
    // when they stop outside one.
    std::string open;
};

class SequenceTracking : public ::testing::TestWithParam<TrackingCase> { };

// One tracker takes all the bytes in order, since what a byte means depends on those before it. An
// empty open stands for being outside a sequence, so inside() and so_far() have to agree.
TEST_P(SequenceTracking, KnowsWhetherTheBytesStopInsideASequence)
{
    const TrackingCase& example = GetParam();
    SequenceTracker tracker;
    for (const char byte : example.bytes) {
        tracker.take(byte);
    }
    EXPECT_EQ(tracker.inside(), !example.open.empty());
    EXPECT_EQ(tracker.so_far(), example.open);
}

// A write hands over what the terminal took in one piece: cut anywhere, the
// pieces leave the tracker where the bytes one by one do.
TEST_P(SequenceTracking, KnowsTheSameFromPiecesCutAnywhere)
{
    const TrackingCase& example = GetParam();
    // The cut runs up to and including the size, so either piece may be empty: the three bytes of
    // ESC ( B are cut in four ways, at 0, 1, 2 and 3.
    for (std::size_t cut = 0; cut <= example.bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        // A new tracker for each cut, or the state left by the previous one would leak into this
        // one.
        SequenceTracker tracker;
        const std::string_view bytes = example.bytes;
        tracker.take(bytes.substr(0, cut));
        tracker.take(bytes.substr(cut));
        EXPECT_EQ(tracker.so_far(), example.open);
    }
}

// An open sequence is kept as ESC, its introducer and the last byte taken, not whole: ESC [ 1 ; 2
// leaves ESC [ 2. That last byte is enough to tell that a string has stopped between the ESC and
// the backslash of its terminator, as ESC P ESC shows.
INSTANTIATE_TEST_SUITE_P(Writes, SequenceTracking,
    ::testing::Values(TrackingCase { "Text", "plain text\r\n", "" },
        TrackingCase { "FinishedControlSequence", "\x1b[1;2H", "" },
        TrackingCase { "OpenControlSequence", "x\x1b[1;2", "\x1b[2" },
        TrackingCase { "OpenString", "\x1bPq~~~~", "\x1bP~" },
        TrackingCase { "StringInsideItsTerminator", "\x1bPq~\x1b", "\x1bP\x1b" },
        TrackingCase { "FinishedString", "\x1bPq~\x1b\\", "" },
        TrackingCase { "OperatingSystemCommandEndedByBell", "\x1b]0;title\a", "" },
        TrackingCase { "LoneEscape", "ab\x1b", "\x1b" },
        TrackingCase { "EscapeAfterEscapeBeginsAnew", "\x1b\x1b[", "\x1b[" },
        TrackingCase { "BrokenByALineEnd", "\x1b[12\rx", "" }, TrackingCase { "SingleShift", "\x1bOP", "" },
        TrackingCase { "PlainWithIntermediate", "\x1b(", "\x1b(" },
        TrackingCase { "FinishedPlain", "\x1b(B", "" }),
    case_name);

} // namespace
} // namespace lsq::platform
