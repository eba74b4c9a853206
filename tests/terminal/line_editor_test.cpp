// The line typed at a wait: what each key does to it and what the screen
// shows for it.
#include "terminal/line_editor.hpp"

#include "support/case_name.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace lsq::platform {
namespace {

using ::lsq::testing::case_name;
using ::lsq::testing::PrintTo;

struct EditCase {
    const char* name;
    // Decides how much a backspace takes: the whole multibyte character when true, a single byte
    // when false.
    bool utf8;
    std::string keys;
    std::vector<std::string> ended_lines;
    // What is left in the editor after the last key; empty when that key ended a line, since a new
    // one is started at once.
    std::string open_line;
    std::string echo;
};

class LineEditing : public ::testing::TestWithParam<EditCase> { };

// Types the keys as the waits do: a new line begins after each one ends.
TEST_P(LineEditing, EndsLinesAndEchoesAsTyped)
{
    const EditCase& example = GetParam();
    LineEditor editor(example.utf8);
    std::vector<std::string> ended_lines;
    std::string echo;
    for (const char key : example.keys) {
        // True means the key ended the line. The line is copied out before start_line() empties
        // it, while echo gathers the output of all lines, so "a\r\nb\r\n" echoes "ab".
        if (editor.apply(key, echo)) {
            ended_lines.emplace_back(editor.line());
            editor.start_line();
        }
    }
    EXPECT_EQ(ended_lines, example.ended_lines);
    EXPECT_EQ(editor.line(), example.open_line);
    EXPECT_EQ(echo, example.echo);
}

// Steps back, overwrites with a space and steps back again: one column per character, however many
// bytes it has.
const std::string erase = "\b \b";

// A line feed right behind a carriage return ends no second line, though start_line() runs between
// the two, so the editor has to remember the return across it: "\r\r\n" ends two lines, not three.
// Ctrl-U erases by character: the four bytes of its row are three characters and echo three
// erasures.
INSTANTIATE_TEST_SUITE_P(Keys, LineEditing,
    ::testing::Values(EditCase { "CarriageReturnEndsTheLine", true, "ab\r", { "ab" }, "", "ab" },
        EditCase { "LineFeedEndsTheLine", true, "ab\n", { "ab" }, "", "ab" },
        EditCase { "CarriageReturnLineFeedIsOneLineEnd", true, "a\r\nb\r\n", { "a", "b" }, "", "ab" },
        EditCase { "EachLineFeedEndsALine", true, "\n\n", { "", "" }, "", "" },
        EditCase { "EachCarriageReturnEndsALine", true, "\r\r\n", { "", "" }, "", "" },
        EditCase { "LineFeedAfterAKeyEndsTheLine", true, "a\rb\n", { "a", "b" }, "", "ab" },
        EditCase { "UnfinishedLine", true, "abc", {}, "abc", "abc" },
        EditCase { "BackspaceAndDeleteEraseACharacter", true, "abc\x7f\bd\r", { "ad" }, "",
            "abc" + erase + erase + "d" },
        EditCase { "BackspaceOnAnEmptyLineShowsNothing", true, "\x7f\b", {}, "", "" },
        EditCase { "BackspaceErasesATwoByteCharacter", true, "a\xd0\xb6\x7f", {}, "a", "a\xd0\xb6" + erase },
        EditCase { "BackspaceErasesAThreeByteCharacter", true, "\xe2\x82\xac\xe2\x82\xac\x7f", {},
            "\xe2\x82\xac", "\xe2\x82\xac\xe2\x82\xac" + erase },
        EditCase { "BackspaceErasesOneByteInASingleByteCodeset", false, "a\xd0\xb6\x7f", {}, "a\xd0",
            "a\xd0\xb6" + erase },
        EditCase { "ControlUErasesTheLine", true,
            "a\xd0\xb6"
            "c\x15"
            "d\r",
            { "d" }, "",
            "a\xd0\xb6"
            "c" + erase
                + erase + erase + "d" },
        EditCase { "ControlDOnAnEmptyLineEndsIt", true, "\x04", { "" }, "", "" },
        EditCase { "ControlDInsideALineDoesNothing", true,
            "a\x04"
            "b\r",
            { "ab" }, "", "ab" },
        EditCase { "OtherControlKeysAreIgnored", true,
            "a\tb\x01\x1b\a\x7f"
            "c\r",
            { "ac" }, "", "ab" + erase + "c" }),
    case_name);

TEST(LineEditing, KeepsTheTailOfAnEndlessLineForEditing)
{
    LineEditor editor(true);
    std::string echo;
    constexpr std::size_t typed = 1 << 20;
    for (std::size_t key = 0; key < typed; ++key) {
        // Letters end no line, so the result can be ignored. The cycling alphabet makes the tail
        // recognisable: the last index, 1048575, leaves 21 modulo 26, a 'v'.
        editor.apply(static_cast<char>('a' + key % 26), echo);
    }
    // Taken before Ctrl-U empties the line, as the size of the echo is checked against it below.
    const std::size_t kept = editor.line().size();
    EXPECT_LT(kept, typed / 4) << "the whole line is kept";
    EXPECT_GE(kept, 80U * 25U) << "less than a screen of the line can be edited";
    // What is kept is the end of what was typed, and Ctrl-U takes all of it back.
    EXPECT_EQ(editor.line().back(), static_cast<char>('a' + (typed - 1) % 26));
    // Drops the echo of the typing, so that only the erasures are counted: each kept letter is one
    // byte and one character, so 2000 kept would give 6000 bytes.
    echo.clear();
    editor.apply('\x15', echo);
    EXPECT_TRUE(editor.line().empty());
    EXPECT_EQ(echo.size(), kept * erase.size());
}

} // namespace
} // namespace lsq::platform
