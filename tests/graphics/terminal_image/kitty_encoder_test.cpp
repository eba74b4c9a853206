// The kitty graphics stream, decoded again: the screen enlarged or reduced
// arrives pixel for pixel, compressed or not.
#include "graphics/terminal_image/kitty_encoder.hpp"

#include "graphics/rgb_image.hpp"
#include "graphics/terminal_image/image_streams.hpp"
#include "graphics/terminal_image/terminal_image_test_screen.hpp"

#include "support/case_name.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace lsq::platform {
namespace {

using ::lsq::testing::case_name;
using ::lsq::testing::PrintTo;

using test::decode_base64;
using test::inflate;
using test::KittyTransmission;
using test::read_transmission;

// width and height count pixels of the image after enlarging, so 999 x 700 at scale 2 cuts through
// the 500th screen column.
struct KittyCase {
    const char* name;
    int scale;
    int width;
    int height;
    bool compressed;
};

class KittyEncoder : public ::testing::TestWithParam<KittyCase> { };

TEST_P(KittyEncoder, TransmitsTheEnlargedScreenPixelForPixel)
{
    const KittyCase& example = GetParam();
    // Stays null for the uncompressed cases, which is how the encoder is asked for plain pixels;
    // the missing "o" key below confirms it.
    const Zlib* zlib = nullptr;
    if (example.compressed) {
        zlib = Zlib::load();
        ASSERT_NE(zlib, nullptr) << "libz.so.1 did not load";
    }
    const auto screen = testing_screen::make();
    const std::string stream
        = encode_kitty(*screen, default_palette, example.scale, example.width, example.height, 42, zlib);
    const KittyTransmission transmission = read_transmission(stream);
    // Stops here on a broken stream, since the keys and the payload mean little after a chunking
    // error.
    ASSERT_EQ(transmission.error, "");
    // A copy that is not const, because operator[] inserts missing keys. They read as empty and
    // fail the comparisons.
    std::map<std::string, std::string> keys = transmission.keys;
    EXPECT_EQ(keys["a"], "T");
    EXPECT_EQ(keys["f"], "24");
    EXPECT_EQ(keys["s"], std::to_string(example.width));
    EXPECT_EQ(keys["v"], std::to_string(example.height));
    EXPECT_EQ(keys["i"], "42");
    EXPECT_EQ(keys["C"], "1");
    // Has to come before keys["o"] is read, as that lookup would insert the key and make the count
    // 1 in any case.
    EXPECT_EQ(keys.count("o"), example.compressed ? 1U : 0U);

    const std::size_t size
        = static_cast<std::size_t>(example.width) * static_cast<std::size_t>(example.height) * 3;
    std::string pixels = decode_base64(transmission.payload);
    if (example.compressed) {
        EXPECT_EQ(keys["o"], "z");
        pixels = inflate(pixels, size);
    }
    // The loop below reads three bytes at a time up to size, so a short payload must end the test
    // first.
    ASSERT_EQ(pixels.size(), size);
    test::RgbImage image { example.width, example.height, {} };
    for (std::size_t at = 0; at < size; at += 3) {
        image.pixels.push_back({ static_cast<std::uint8_t>(pixels[at]),
            static_cast<std::uint8_t>(pixels[at + 1]), static_cast<std::uint8_t>(pixels[at + 2]) });
    }
    // The top-left part of the enlarged screen, every pixel of it.
    const test::ImageDifferences wrong = differences(image, *screen, { example.scale, 0, 0 });
    EXPECT_EQ(wrong.count, 0) << wrong.first;
}

// The uncompressed screen is 640 * 480 * 3 = 921600 bytes, or 1228800 base64 characters: exactly
// 300 full chunks, so the last one is full and still needs m=0. The tiny image is 18 bytes, 24
// characters, and its single chunk is both first and last.
INSTANTIATE_TEST_SUITE_P(Sizes, KittyEncoder,
    ::testing::Values(KittyCase { "whole_screen", 1, 640, 480, true },
        KittyCase { "doubled", 2, 1280, 960, true }, KittyCase { "clipped", 1, 601, 451, true },
        KittyCase { "doubled_clipped", 2, 999, 700, true }, KittyCase { "uncompressed", 1, 640, 480, false },
        KittyCase { "tiny_single_chunk", 1, 3, 2, false }),
    case_name);

// A reduced image goes at its own size, for kitty to show pixel for pixel:
// no placement size that kitty would scale it to.
TEST(KittyEncoder, TransmitsAReducedImageAtItsOwnSize)
{
    const ReducedImage image = reduce_screen(*testing_screen::make(), default_palette, 504, 378);
    const KittyTransmission transmission = read_transmission(encode_kitty(image, 42, Zlib::load()));
    ASSERT_EQ(transmission.error, "");
    std::map<std::string, std::string> keys = transmission.keys;
    EXPECT_EQ(keys["a"], "T");
    EXPECT_EQ(keys["s"], "504");
    EXPECT_EQ(keys["v"], "378");
    EXPECT_EQ(keys["i"], "42");
    EXPECT_EQ(keys.count("c") + keys.count("r"), 0U);
    // kitty_pixels leaves the image empty when the byte count is wrong, so the comparison below
    // also catches missing or surplus data.
    const test::RgbImage pixels = test::kitty_pixels(transmission, 504, 378);
    EXPECT_TRUE(pixels.pixels == image.pixels) << "the pixels differ from the reduced image";
}

// Three bytes make four characters. One byte left over makes two characters and "==", two make
// three and "=".
TEST(Base64, PadsTheLastGroup)
{
    EXPECT_EQ(encode_base64(""), "");
    EXPECT_EQ(encode_base64("f"), "Zg==");
    EXPECT_EQ(encode_base64("fo"), "Zm8=");
    EXPECT_EQ(encode_base64("foo"), "Zm9v");
    EXPECT_EQ(encode_base64("foob"), "Zm9vYg==");
    // The length is given because the zero byte would otherwise end the string after two. The bits
    // of ff fe 00 split into 63, 63, 56 and 0, which also reaches '/' and bytes above 0x7f.
    EXPECT_EQ(encode_base64(std::string("\xff\xfe\x00", 3)), "//4A");
}

} // namespace
} // namespace lsq::platform
