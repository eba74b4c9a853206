// How the terminal is asked what images it shows and how large it is, how
// its replies are read, and the layout the image then takes.
#include "graphics/terminal_image/terminal_image_detection.hpp"

#include "support/case_name.hpp"
#include "terminal/escape_sequence.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace lsq::platform {
namespace {

using ::lsq::testing::case_name;
using ::lsq::testing::PrintTo;

// Feeds fixed byte strings and sizes to the detection functions, so no terminal is needed.
// Requests are searched as text, replies are parsed into capabilities or a geometry, and a
// geometry is turned into a layout. The reply to the primary attributes query, ESC [ ? ... c, is
// the sentinel: it is asked last, and its arrival ends a batch of replies. Two tables run through
// the parameterised tests; the plain tests cover split replies, the order of the requests and
// unusable sizes.
const std::string kitty_ok = "\x1b_Gi=7311;OK\x1b\\";

// One raw reply stream, keys and all, with what must be read from it. The answered field is
// checked against two functions, the parser and the completeness test.
struct CapabilityCase {
    const char* name;
    std::string replies;
    bool answered;
    bool kitty;
    bool sixel;
    bool multiplexer;
};

// The parameterised suite registers as Terminals/CapabilityReplies, so the plain TEST of the same
// name further down does not clash with it. Test names must still differ between the two, as gtest
// builds its class names from suite and test name.
class CapabilityReplies : public ::testing::TestWithParam<CapabilityCase> { };

TEST_P(CapabilityReplies, AreReadAsTheTerminalMeantThem)
{
    const CapabilityCase& example = GetParam();
    const ImageCapabilities capabilities = parse_capability_replies(example.replies);
    EXPECT_EQ(capabilities.attributes_answered, example.answered);
    EXPECT_EQ(capabilities.kitty_graphics, example.kitty);
    EXPECT_EQ(capabilities.sixel, example.sixel);
    EXPECT_EQ(capabilities.multiplexer, example.multiplexer);
    // A reader that stops on completeness relies on the parser having seen the sentinel by then,
    // so both must agree on each stream.
    EXPECT_EQ(capability_replies_complete(example.replies), example.answered);
}

// Sixel is the attribute 4 as a whole parameter after the first: ?62;1;4c has it, while ?4c (the
// class itself) and ?62;14;40c do not. A kitty OK counts if it carries the id 7311 and comes
// before the sentinel. A multiplexer shows by 83 or 84 leading its secondary attributes, or by its
// version string. Secondary attributes also end in c, but their > keeps them from being the
// sentinel.
INSTANTIATE_TEST_SUITE_P(Terminals, CapabilityReplies,
    ::testing::Values(
        CapabilityCase { "kitty", kitty_ok + "\x1b[>1;4000;29c\x1b[?62;c", true, true, false, false },
        CapabilityCase { "kitty_error", "\x1b_Gi=7311;ENOTSUPPORTED:no direct\x1b\\\x1b[?62;c", true, false,
            false, false },
        CapabilityCase {
            "kitty_answer_for_another_image", "\x1b_Gi=1;OK\x1b\\\x1b[?62;c", true, false, false, false },
        CapabilityCase { "kitty_after_the_sentinel", "\x1b[?62;c" + kitty_ok, true, false, false, false },
        CapabilityCase { "konsole_both", kitty_ok + "\x1b[>1;115;0c\x1b[?62;1;4c", true, true, true, false },
        CapabilityCase {
            "xterm_vt340", "\x1b[>41;379;0c\x1b[?63;1;2;3;4;6;9;15;22;29c", true, false, true, false },
        CapabilityCase { "mlterm", "\x1b[?62;4;6;22c", true, false, true, false },
        CapabilityCase { "empty_parameter", "\x1b[?62;c", true, false, false, false },
        CapabilityCase { "vt100", "\x1b[?1;2c", true, false, false, false },
        CapabilityCase { "vt420_list", "\x1b[?64;1;2;4;6c", true, false, true, false },
        CapabilityCase { "four_as_class_only", "\x1b[?4c", true, false, false, false },
        CapabilityCase { "four_within_a_number", "\x1b[?62;14;40c", true, false, false, false },
        CapabilityCase { "tmux", "\x1b[>84;0;0c\x1b[?1;2c", true, false, false, true },
        CapabilityCase { "screen", "\x1b[>83;40800;0c\x1b[?1;2c", true, false, false, true },
        CapabilityCase {
            "tmux_by_its_version", "\x1bP>|tmux 3.3a\x1b\\\x1b[?1;2c", true, false, false, true },
        CapabilityCase {
            "xterm_by_its_version", "\x1bP>|XTerm(388)\x1b\\\x1b[?64;4c", true, false, true, false },
        CapabilityCase {
            "keys_interleaved", "ab\x1bx" + kitty_ok + "q\r\x1b[A\x1b[?62;4c", true, true, true, false },
        CapabilityCase { "secondary_only_is_no_sentinel", "\x1b[>1;4000;29c", false, false, false, false },
        CapabilityCase { "cut_short", "\x1b[?62;4", false, false, false, false },
        CapabilityCase { "nothing", "", false, false, false, false }),
    case_name);

TEST(CapabilityReplies, SplitAcrossReadsAreCompleteOnlyWithTheLastByte)
{
    // The sentinel stands last, so each proper prefix is unfinished, including the empty one and
    // the one that ends with the c of the secondary attributes.
    const std::string replies = kitty_ok + "\x1b[>1;4000;29c\x1b[?62;4c";
    for (std::size_t length = 0; length < replies.size(); ++length) {
        const std::string part = replies.substr(0, length);
        EXPECT_FALSE(capability_replies_complete(part)) << "after " << length << " bytes";
        EXPECT_FALSE(parse_capability_replies(part).attributes_answered) << "after " << length << " bytes";
    }
    const ImageCapabilities capabilities = parse_capability_replies(replies);
    EXPECT_TRUE(capability_replies_complete(replies));
    EXPECT_TRUE(capabilities.kitty_graphics);
    EXPECT_TRUE(capabilities.sixel);
}

// tmux takes any string for its pane's title, and GNU screen for its status
// line: what is asked before they are known holds none, only the questions
// both answer for themselves.
TEST(IdentityRequest, HoldsNoStringAndEndsWithThePrimaryAttributes)
{
    const std::string request = identity_request();
    // The query is three bytes long, so its last occurrence at size minus 3 means that nothing
    // follows it. Anything asked after it could be answered when reading has already stopped.
    EXPECT_EQ(request.rfind("\x1b[c"), request.size() - 3);
    EXPECT_NE(request.find("\x1b[>c"), std::string::npos);
    std::size_t position = 0;
    // Each call moves position past the sequence it returns. A string sequence would show as
    // another kind than control, and the check after the loop proves that the walk reached the end
    // of the request.
    while (const auto sequence = next_sequence(request, position)) {
        EXPECT_EQ(sequence->kind, SequenceKind::control) << sequence->text;
    }
    EXPECT_EQ(position, request.size());
}

TEST(CapabilityRequest, EndsWithThePrimaryAttributesAndRestoresTheCursorBeforeErasing)
{
    const std::string request = capability_request();
    EXPECT_EQ(request.rfind("\x1b[c"), request.size() - 3);
    // The literal is split because a hex escape takes all hex digits that follow: written in one
    // piece, the 7 would become part of the escape.
    const std::size_t save = request.find("\x1b"
                                          "7");
    const std::size_t query = request.find("\x1b_Gi=7311,");
    const std::size_t restore = request.find("\x1b"
                                             "8");
    // ESC [ J erases from the cursor onwards. With the cursor first put back to where the query
    // began, it also removes a query that a terminal printed as text.
    const std::size_t erase = request.find("\x1b[J");
    // A missing query would be npos, the largest value, and the comparison with save would then
    // pass; hence the assertion first.
    ASSERT_NE(query, std::string::npos);
    EXPECT_LT(save, query);
    EXPECT_LT(query, restore);
    EXPECT_LT(restore, erase);
    EXPECT_NE(request.find("a=q"), std::string::npos);
    // The graphics colour query would scroll some terminals: never in the first request.
    EXPECT_EQ(request.find('S'), std::string::npos);
}

TEST(GeometryReplies, GiveTheAreaCellsAndSixelCanvas)
{
    // The t replies give height before width and rows before columns, but the sixel canvas reply
    // gives width first. The 0 after ?1 and ?2 is the status for success, and the z is a typed key
    // to be skipped.
    const TerminalGeometry geometry = parse_geometry_replies(
        "\x1b[4;960;1280t\x1b[8;48;160tz\x1b[?1;0;256S\x1b[?2;0;1000;1200S\x1b[?62;4c");
    EXPECT_EQ(geometry.pixel_width, 1280);
    EXPECT_EQ(geometry.pixel_height, 960);
    EXPECT_EQ(geometry.rows, 48);
    EXPECT_EQ(geometry.columns, 160);
    EXPECT_EQ(geometry.colour_registers, 256);
    EXPECT_EQ(geometry.sixel_width, 1000);
    EXPECT_EQ(geometry.sixel_height, 1200);
}

TEST(GeometryReplies, IgnoreFailedAndMissingAnswers)
{
    // Here the statuses 3 and 2 mark failed answers, the pixel size is zero and no reply gives the
    // rows: all of these must end as 0, which stands for unknown.
    const TerminalGeometry geometry
        = parse_geometry_replies("\x1b[4;0;0t\x1b[?1;3;0S\x1b[?2;2;0;0S\x1b[?62;c");
    EXPECT_EQ(geometry.pixel_width, 0);
    EXPECT_EQ(geometry.pixel_height, 0);
    EXPECT_EQ(geometry.rows, 0);
    EXPECT_EQ(geometry.colour_registers, 0);
    EXPECT_EQ(geometry.sixel_width, 0);
}

TEST(GeometryReplies, TakeSizesNoTerminalHasAsUnknown)
{
    // A reply is dropped as a pair: 80 columns are plausible, but go with the 99999 rows, as the
    // canvas height of 900 goes with its width of 70000. The registers come in a reply of their
    // own and are kept.
    const TerminalGeometry geometry = parse_geometry_replies(
        "\x1b[4;99999;99999t\x1b[8;99999;80t\x1b[?1;0;256S\x1b[?2;0;70000;900S\x1b[?62;4c");
    EXPECT_EQ(geometry.pixel_width, 0);
    EXPECT_EQ(geometry.pixel_height, 0);
    EXPECT_EQ(geometry.rows, 0);
    EXPECT_EQ(geometry.columns, 0);
    EXPECT_EQ(geometry.sixel_width, 0);
    EXPECT_EQ(geometry.sixel_height, 0);
    EXPECT_EQ(geometry.colour_registers, 256);
}

TEST(GeometryRequest, AsksForTheSixelCanvasOnlyForSixel)
{
    // A capital S is the final byte of both sixel queries, so its absence rules out both. Item 1
    // asks for the colour registers, item 2 for the canvas.
    EXPECT_EQ(geometry_request(false).find("S"), std::string::npos);
    EXPECT_NE(geometry_request(true).find("\x1b[?1;1;0S"), std::string::npos);
    EXPECT_NE(geometry_request(true).find("\x1b[?2;1;0S"), std::string::npos);
    EXPECT_EQ(geometry_request(true).rfind("\x1b[c"), geometry_request(true).size() - 3);
}

// The expected layout lists scale, shown width and height, cursor row and, for a reduced image
// only, the size of the whole image.
struct LayoutCase {
    const char* name;
    TerminalGeometry geometry;
    bool sixel;
    ImageLayout expected;
};

class Layout : public ::testing::TestWithParam<LayoutCase> { };

// In double_fits, 1000 pixels in 50 rows make 20-pixel cells, and the 49 rows above the last hold
// 980 pixels, enough for 960 at scale 2. With 960 pixels in 48 rows just 940 remain, so the scale
// falls to 1. The largest scale expected is 4, however big the terminal.
TEST_P(Layout, FitsTheLargestWholeScaleAboveTheLastRow)
{
    const LayoutCase& example = GetParam();
    // For sixel the canvas limits the size too, and a reduced height is cut to whole bands of 6
    // pixels: 380 becomes 378, and the width follows at 4:3 as 504.
    const ImageLayout layout = image_layout(example.geometry, example.sixel);
    EXPECT_EQ(layout.scale, example.expected.scale);
    EXPECT_EQ(layout.width, example.expected.width);
    EXPECT_EQ(layout.height, example.expected.height);
    // The row after the last one the image touches: 294 pixels in 13-pixel cells take 23 rows, so
    // the cursor goes to row 24. Without a pixel size it is the last row, and 999 if the rows are
    // unknown too, which a terminal clamps to its last row.
    EXPECT_EQ(layout.cursor_row, example.expected.cursor_row);
    EXPECT_EQ(layout.reduced(), example.expected.reduced());
    if (example.expected.reduced()) {
        // This differs from the shown size when even the smallest image, 160 by 120, is too large:
        // a text area of 120 by 100 with 10 rows shows 120 by 90 of it.
        EXPECT_EQ(layout.image_width, example.expected.image_width);
        EXPECT_EQ(layout.image_height, example.expected.image_height);
    }
}

// Geometry fields: pixel width, height, rows, columns, sixel width, height, registers.
INSTANTIATE_TEST_SUITE_P(Terminals, Layout,
    ::testing::Values(LayoutCase { "exactly_one_screen_and_a_row", { 640, 500, 25, 80, 0, 0, 0 }, false,
                          { 1, 640, 480, 25 } },
        LayoutCase { "double_fits", { 1400, 1000, 50, 140, 0, 0, 0 }, false, { 2, 1280, 960, 49 } },
        LayoutCase {
            "double_but_for_the_cursor_row", { 1280, 960, 48, 160, 0, 0, 0 }, false, { 1, 640, 480, 25 } },
        LayoutCase { "triple", { 2000, 1500, 50, 200, 0, 0, 0 }, false, { 3, 1920, 1440, 49 } },
        LayoutCase { "small_reduced", { 600, 400, 20, 60, 0, 0, 0 }, false, { 1, 506, 380, 20, 506, 380 } },
        LayoutCase { "small_reduced_sixel_whole_bands", { 600, 400, 20, 60, 0, 0, 0 }, true,
            { 1, 504, 378, 20, 504, 378 } },
        LayoutCase { "xterm_80x24_of_6x13_cells", { 480, 312, 24, 80, 480, 312, 1024 }, true,
            { 1, 392, 294, 24, 392, 294 } },
        LayoutCase {
            "kitty_640x400_window", { 639, 396, 22, 71, 0, 0, 0 }, false, { 1, 504, 378, 22, 504, 378 } },
        LayoutCase {
            "narrow_width_decides", { 400, 1000, 50, 50, 0, 0, 0 }, false, { 1, 400, 300, 16, 400, 300 } },
        LayoutCase { "sixel_canvas_reduces", { 2000, 1500, 50, 200, 600, 400, 256 }, true,
            { 1, 528, 396, 15, 528, 396 } },
        LayoutCase {
            "smallest_fits_exactly", { 160, 130, 13, 20, 0, 0, 0 }, false, { 1, 160, 120, 13, 160, 120 } },
        LayoutCase { "below_the_smallest_clipped", { 120, 100, 10, 20, 0, 0, 0 }, false,
            { 1, 120, 90, 10, 160, 120 } },
        LayoutCase {
            "one_text_row_has_no_room", { 640, 16, 1, 80, 0, 0, 0 }, false, { 1, 160, 0, 1, 160, 120 } },
        LayoutCase {
            "sixel_canvas_limits", { 2000, 1500, 50, 200, 1000, 1000, 16 }, true, { 1, 640, 480, 17 } },
        LayoutCase { "canvas_ignored_for_kitty", { 2000, 1500, 50, 200, 1000, 1000, 16 }, false,
            { 3, 1920, 1440, 49 } },
        LayoutCase { "pixels_unknown", { 0, 0, 30, 100, 0, 0, 0 }, false, { 1, 640, 480, 30 } },
        LayoutCase { "nothing_known", {}, false, { 1, 640, 480, 999 } },
        LayoutCase { "absurd_pixels_unknown", { 99999, 99999, 25, 80, 0, 0, 0 }, false, { 1, 640, 480, 25 } },
        LayoutCase {
            "absurd_rows_unknown", { 1400, 1000, 65535, 65535, 0, 0, 0 }, false, { 2, 1280, 960, 999 } },
        LayoutCase {
            "huge_at_the_largest_scale", { 16000, 12000, 200, 400, 0, 0, 0 }, false, { 4, 2560, 1920, 33 } }),
    case_name);

} // namespace
} // namespace lsq::platform
