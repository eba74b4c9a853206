// UTF-8 read piece by piece into UTF-16 for the console, and the console's
// UTF-16 back into UTF-8, malformed input included.
#include "terminal/windows/utf16.hpp"

#include "support/case_name.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lsq::testing {
namespace {

using platform::Utf16Encoder;
using platform::Utf8Decoder;

struct DecodeCase {
    const char* name;
    // Each piece is one decode call, so where the pieces are divided is part of the case.
    std::vector<std::string> pieces;
    std::u16string expected;
};

class Utf8DecoderTest : public ::testing::TestWithParam<DecodeCase> { };

TEST_P(Utf8DecoderTest, GivesTheConsoleTheCharacters)
{
    // One decoder serves all the pieces, because the bytes of an unfinished character must be kept
    // from one call to the next.
    Utf8Decoder decoder;
    std::u16string out;
    for (const std::string& piece : GetParam().pieces) {
        decoder.decode(piece, out);
    }
    EXPECT_EQ(out, GetParam().expected);
}

// U+1F600 becomes the units D83D DE00. An encoded surrogate, ED A0 80, gives one U+FFFD for its
// three bytes, while C0 AF gives one for each byte. The literal "\xD0" "a" is split because the a
// would otherwise be read as another hex digit of the escape.
INSTANTIATE_TEST_SUITE_P(Pieces, Utf8DecoderTest,
    ::testing::Values(DecodeCase { "ascii_and_line_end", { "c[1] = -1.729\r\n" }, u"c[1] = -1.729\r\n" },
        DecodeCase { "cyrillic", { "Матрица" }, u"Матрица" },
        DecodeCase { "box_drawing_three_bytes", { "╔═╗" }, u"╔═╗" },
        // A character cut between two writes is finished by the second.
        DecodeCase { "cut_between_pieces", { "\xD0", "\x9C\xD0\xB0" }, u"Ма" },
        DecodeCase { "cut_three_ways", { "\xE2", "\x95", "\x94" }, u"╔" },
        DecodeCase { "four_bytes_become_a_surrogate_pair", { "\xF0\x9F\x98\x80" }, u"\U0001F600" },
        DecodeCase { "stray_continuation", { "a\x80z" }, u"a\uFFFDz" },
        DecodeCase { "sequence_cut_by_another",
            { "\xD0"
              "a" },
            u"\uFFFDa" },
        DecodeCase { "surrogate_code_encoded", { "\xED\xA0\x80" }, u"\uFFFD" },
        DecodeCase { "overlong_lead", { "\xC0\xAF" }, u"\uFFFD\uFFFD" }),
    case_name);

TEST(Utf16EncoderTest, TypedUnitsBecomeUtf8)
{
    Utf16Encoder encoder;
    std::string out;
    for (const char16_t unit : std::u16string(u"Да\r")) {
        encoder.encode(unit, out);
    }
    EXPECT_EQ(out, "Да\r");
}

TEST(Utf16EncoderTest, SurrogatePairTypedInTwoRecordsIsOneCharacter)
{
    Utf16Encoder encoder;
    std::string out;
    encoder.encode(u'\xD83D', out);
    EXPECT_EQ(out, "");
    encoder.encode(u'\xDE00', out);
    EXPECT_EQ(out, "\xF0\x9F\x98\x80");
}

TEST(Utf16EncoderTest, LoneSurrogatesAreDropped)
{
    Utf16Encoder encoder;
    std::string out;
    // A low half with none before it is dropped. The high half after it is dropped once x arrives
    // in place of its partner, and x itself must survive.
    encoder.encode(u'\xDE00', out);
    encoder.encode(u'\xD83D', out);
    encoder.encode(u'x', out);
    EXPECT_EQ(out, "x");
}

} // namespace
} // namespace lsq::testing
