// What a way out in the middle of a write sends to end the sequence it
// stopped inside, so that the terminal takes what comes next as it is.
#include "support/case_name.hpp"
#include "terminal/escape_sequence.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lsq::platform {
namespace {

using lsq::testing::case_name;

struct ClosingCase {
    const char* name;
    // What went out, and what was still to write.
    std::string written;
    std::string rest;
    std::string closing;
};

class SequenceClosing : public ::testing::TestWithParam<ClosingCase> { };

TEST_P(SequenceClosing, EndsTheSequenceTheWriteStoppedInside)
{
    const ClosingCase& example = GetParam();
    SequenceTracker tracker;
    tracker.take(example.written);
    const std::string closing = closing_of(tracker, example.rest);
    EXPECT_EQ(closing, example.closing);
    tracker.take(closing);
    EXPECT_FALSE(tracker.inside());
}

INSTANTIATE_TEST_SUITE_P(Writes, SequenceClosing,
    ::testing::Values(ClosingCase { "OutsideAnySequence", "text\x1b[0m", "more", "" },
        ClosingCase { "InsideAnImage", "\x1bPq#0;2;0;0;0", "#1~~~\x1b\\", "\x1b\\" },
        // The terminator's ESC went out already: its backslash alone ends it.
        ClosingCase { "BetweenTheTerminatorsBytes", "\x1b_Ga=T;AAAA\x1b", "\\", "\\" },
        ClosingCase { "InsideAControlSequenceWithItsRestToCome", "\x1b[38;5", ";12mtext", ";12m" },
        // A control sequence whose end is not in sight is cancelled.
        ClosingCase { "InsideAControlSequenceWithNoEndInSight", "\x1b[1", std::string(100, '1'),
            std::string(64, '1') + "\x18" },
        ClosingCase { "AfterALoneEscape", "text\x1b", "[0m", "\x18" }),
    case_name);

} // namespace
} // namespace lsq::platform
