// The wraps that carry a sequence through tmux and GNU screen, read back
// the way each multiplexer reads them, and what the answers of the terminal
// outside tell about it and about where the pane is.
#include "graphics/terminal_image/passthrough.hpp"

#include "support/case_name.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lsq::platform {
namespace {

using ::lsq::testing::case_name;

// What reaches the terminal outside, and the size of every wrap sent, as
// the multiplexer reads the wraps. tmux: a DCS "tmux;" whose doubled ESCs
// become one, ended by a single ESC backslash. Screen: any DCS, ended by
// ESC backslash, an ESC before it kept; its pieces join on the terminal
// outside.
struct Unwrapped {
    std::string passed;
    std::vector<std::size_t> pieces;
    bool well_formed = true;
};

Unwrapped unwrap(std::string_view sent, Multiplexer multiplexer)
{
    Unwrapped result;
    const std::string_view opening = multiplexer == Multiplexer::tmux ? "\x1bPtmux;" : "\x1bP";
    std::size_t position = 0;
    while (position < sent.size()) {
        if (sent.substr(position, opening.size()) != opening) {
            result.well_formed = false;
            return result;
        }
        const std::size_t start = position;
        position += opening.size();
        bool ended = false;
        while (position + 1 < sent.size() && !ended) {
            const char byte = sent[position];
            const char next = sent[position + 1];
            if (byte == '\x1b' && next == '\\') {
                ended = true;
                position += 2;
            } else if (multiplexer == Multiplexer::tmux && byte == '\x1b' && next == '\x1b') {
                result.passed += '\x1b';
                position += 2;
            } else if (multiplexer == Multiplexer::tmux && byte == '\x1b') {
                // A single ESC inside ends tmux's wrap early.
                result.well_formed = false;
                return result;
            } else {
                result.passed += byte;
                ++position;
            }
        }
        if (!ended) {
            result.well_formed = false;
            return result;
        }
        result.pieces.push_back(position - start);
    }
    return result;
}

// A sixel image of length bytes: data that holds no ESC, then its ST.
std::string sixel_of(std::size_t length)
{
    std::string sixel = "\x1bP0;1;0q\"1;1;640;480#0;2;0;0;0";
    while (sixel.size() + 2 < length) {
        sixel += "#1!77~-";
    }
    sixel.resize(length - 2, '~');
    return sixel + "\x1b\\";
}

struct WrapCase {
    const char* name;
    Multiplexer multiplexer;
    std::string sequence;
    std::optional<PaneOrigin> position;
    std::string expected; // the exact wrap, where given
    std::size_t pieces;
};

class Wrapping : public ::testing::TestWithParam<WrapCase> { };

TEST_P(Wrapping, PassesTheSequenceWholeAfterTheCursorsPositionWithinTheLimits)
{
    const WrapCase& example = GetParam();
    const std::string sent = wrapped(example.sequence, example.multiplexer, example.position);
    if (!example.expected.empty()) {
        EXPECT_EQ(sent, example.expected);
    }
    const Unwrapped outside = unwrap(sent, example.multiplexer);
    ASSERT_TRUE(outside.well_formed) << sent.substr(0, 200);
    std::string position;
    if (example.position) {
        position = "\x1b[" + std::to_string(example.position->row) + ";"
            + std::to_string(example.position->column) + "H";
    }
    EXPECT_EQ(outside.passed, position + example.sequence);
    EXPECT_EQ(outside.pieces.size(), example.pieces);
    if (example.multiplexer == Multiplexer::screen) {
        for (const std::size_t piece : outside.pieces) {
            EXPECT_LT(piece, screen_piece_limit);
        }
    }
}

const std::string kitty_chunk
    = "\x1b_Ga=T,f=24,s=640,v=480,i=7312,C=1,q=2,m=1;" + std::string(4096, 'A') + "\x1b\\";

INSTANTIATE_TEST_SUITE_P(Multiplexers, Wrapping,
    ::testing::Values(WrapCase { "tmux_request", Multiplexer::tmux, "\x1b[c", std::nullopt,
                          "\x1bPtmux;\x1b\x1b[c\x1b\\", 1 },
        WrapCase { "tmux_every_escape_doubled", Multiplexer::tmux, "\x1b_Ga=d,d=I,i=7312,q=2\x1b\\",
            PaneOrigin { 12, 41 }, "\x1bPtmux;\x1b\x1b[12;41H\x1b\x1b_Ga=d,d=I,i=7312,q=2\x1b\x1b\\\x1b\\",
            1 },
        // tmux takes a long sequence in one wrap, so that nothing of its
        // own comes in the middle of the image.
        WrapCase {
            "tmux_sixel_in_one_wrap", Multiplexer::tmux, sixel_of(100000), PaneOrigin { 3, 1 }, "", 1 },
        WrapCase { "tmux_kitty_chunk", Multiplexer::tmux, kitty_chunk, PaneOrigin { 1, 1 }, "", 1 },
        WrapCase { "screen_request", Multiplexer::screen, "\x1b[c", std::nullopt, "\x1bP\x1b[c\x1b\\", 1 },
        // The string's own terminator goes as its ESC at the end of one
        // piece and its backslash in the next.
        WrapCase { "screen_short_string", Multiplexer::screen, "\x1b_Ga=d,i=7\x1b\\", PaneOrigin { 2, 5 },
            "\x1bP\x1b[2;5H\x1b_Ga=d,i=7\x1b\x1b\\\x1bP\\\x1b\\", 2 },
        // 763 bytes and the wrap's 4 are 767, a whole piece; 764 make two.
        WrapCase { "screen_whole_piece", Multiplexer::screen, std::string(763, 'x'), std::nullopt, "", 1 },
        WrapCase {
            "screen_piece_and_a_byte", Multiplexer::screen, std::string(764, 'x'), std::nullopt, "", 2 },
        WrapCase { "screen_kitty_chunk", Multiplexer::screen, kitty_chunk, PaneOrigin { 40, 100 }, "", 7 },
        WrapCase { "screen_sixel", Multiplexer::screen, sixel_of(100000), PaneOrigin { 3, 1 }, "", 133 }),
    case_name);

TEST(PassedThrough, WrapsEveryStringSequenceAtThePanesOriginAndLeavesTheRestToTheMultiplexer)
{
    const std::string output = "\x1b"
                               "7\x1b[H"
        + kitty_chunk + "\x1b_Gq=2,m=0;AAAA\x1b\\"
        + "\x1b"
          "8\x1b[?1049l";
    const PaneOrigin origin { 12, 41 };
    const std::string sent = passed_through(output, Multiplexer::tmux, origin);
    const std::string expected = "\x1b"
                                 "7\x1b[H"
        + wrapped(kitty_chunk, Multiplexer::tmux, origin)
        + wrapped("\x1b_Gq=2,m=0;AAAA\x1b\\", Multiplexer::tmux, origin)
        + "\x1b"
          "8\x1b[?1049l";
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(passed_through("", Multiplexer::tmux, origin), "");
    EXPECT_EQ(passed_through("plain text\r\n", Multiplexer::tmux, origin), "plain text\r\n");
}

TEST(OuterRequest, AsksThePanesCursorPlainAndTheRestWrappedWithItsOwnSentinel)
{
    const std::string request = outer_request(Multiplexer::tmux);
    // Outside the wraps only the pane's cursor is asked: no plain string
    // sequence, which tmux would take for the pane's title.
    ASSERT_TRUE(request.starts_with("\x1b[6n"));
    const Unwrapped outside = unwrap(request.substr(4), Multiplexer::tmux);
    ASSERT_TRUE(outside.well_formed);
    EXPECT_EQ(outside.pieces.size(), 2U);
    EXPECT_TRUE(outside.passed.ends_with("\x1b[6n\x1b[c"));
    EXPECT_NE(outside.passed.find("\x1b_Gi=7311,"), std::string::npos);
    EXPECT_NE(outside.passed.find("\x1b[?2;1;0S"), std::string::npos);
}

struct OuterCase {
    const char* name;
    std::string replies;
    bool answered;
    bool several;
    bool kitty;
    bool sixel;
    std::optional<PaneOrigin> origin;
    int sixel_width = 0;
};

class OuterReplies : public ::testing::TestWithParam<OuterCase> { };

TEST_P(OuterReplies, TellWhatTheTerminalOutsideShowsAndWhereThePaneIs)
{
    const OuterCase& example = GetParam();
    const OuterAnswers answers = parse_outer_replies(example.replies);
    EXPECT_EQ(answers.answered, example.answered);
    EXPECT_EQ(answers.several, example.several);
    EXPECT_EQ(answers.capabilities.kitty_graphics, example.kitty);
    EXPECT_EQ(answers.capabilities.sixel, example.sixel);
    EXPECT_EQ(answers.origin, example.origin);
    EXPECT_EQ(answers.geometry.sixel_width, example.sixel_width);
}

const std::string xterm_answers
    = "\x1b[?1;0;1024S\x1b[?2;0;720;650S\x1b[31;1R\x1b[?63;1;2;4;6;9;15;16;22;28c";

INSTANTIATE_TEST_SUITE_P(Terminals, OuterReplies,
    ::testing::Values(
        // As xterm answered through tmux 3.3a, the pane's cursor on its last row.
        OuterCase {
            "xterm_sixel", "\x1b[31;1R" + xterm_answers, true, false, false, true, PaneOrigin { 1, 1 }, 720 },
        OuterCase { "kitty", "\x1b[1;1R\x1b_Gi=7311;OK\x1b\\\x1b[12;41R\x1b[?62;c", true, false, true, false,
            PaneOrigin { 12, 41 } },
        // The pane below another and right of a third.
        OuterCase { "pane_inside", "\x1b[5;3R\x1b[16;43R\x1b[?62;c", true, false, false, false,
            PaneOrigin { 12, 41 } },
        // Passthrough off: only tmux's answer to the pane's cursor.
        OuterCase { "nothing_passed", "\x1b[31;1R", false, false, false, false, std::nullopt },
        // Two clients attached, both answering.
        OuterCase { "two_clients", "\x1b[31;1R" + xterm_answers + xterm_answers, true, true, false, true,
            std::nullopt, 720 },
        // An outer cursor above the pane's own is no position.
        OuterCase {
            "cursor_above", "\x1b[9;1R\x1b[3;1R\x1b[?62;c", true, false, false, false, std::nullopt }),
    case_name);

struct IdentityCase {
    const char* name;
    std::string replies;
    Multiplexer multiplexer;
};

class Identity : public ::testing::TestWithParam<IdentityCase> { };

TEST_P(Identity, NamesTheMultiplexer)
{
    EXPECT_EQ(multiplexer_in(GetParam().replies), GetParam().multiplexer);
}

INSTANTIATE_TEST_SUITE_P(Answers, Identity,
    ::testing::Values(
        IdentityCase { "tmux", "\x1b[>84;0;0c\x1bP>|tmux 3.3a\x1b\\\x1b[?1;2c", Multiplexer::tmux },
        IdentityCase { "tmux_by_name", "\x1bP>|tmux next-3.4\x1b\\\x1b[?1;2c", Multiplexer::tmux },
        IdentityCase { "screen", "\x1b[>83;40900;0c\x1b[?1;2c", Multiplexer::screen },
        IdentityCase { "xterm", "\x1b[>41;379;0c\x1bP>|XTerm(379)\x1b\\\x1b[?63;4c", Multiplexer::none },
        IdentityCase { "silent", "", Multiplexer::none }),
    case_name);

} // namespace
} // namespace lsq::platform
