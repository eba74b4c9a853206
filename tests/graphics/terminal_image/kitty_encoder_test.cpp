#include "graphics/terminal_image/kitty_encoder.hpp"

#include "graphics/rgb_image.hpp"
#include "graphics/terminal_image/terminal_image_test_screen.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace lsq::platform {
namespace {

constexpr std::size_t chunk_size = 4096;

struct KittyTransmission {
    std::map<std::string, std::string> keys; // of the first chunk
    std::string payload; // the base64 text of all chunks
    std::string error;
};

std::map<std::string, std::string> split_keys(std::string_view text)
{
    std::map<std::string, std::string> keys;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find(',', start), text.size());
        const std::string_view pair = text.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        keys[std::string(pair.substr(0, equals))]
            = equals == std::string_view::npos ? "" : std::string(pair.substr(equals + 1));
        start = end + 1;
    }
    return keys;
}

// Splits the stream into its chunks and checks the chunking rules on the way.
KittyTransmission read_transmission(std::string_view stream)
{
    KittyTransmission transmission;
    std::size_t position = 0;
    for (int chunk = 0; position < stream.size(); ++chunk) {
        if (stream.substr(position, 3) != "\x1b_G") {
            transmission.error = "chunk " + std::to_string(chunk) + " does not start with APC G";
            return transmission;
        }
        const std::size_t end = stream.find("\x1b\\", position);
        const std::string_view body = stream.substr(position + 3, end - position - 3);
        position = end + 2;
        const std::size_t separator = body.find(';');
        std::map<std::string, std::string> keys = split_keys(body.substr(0, separator));
        const std::string_view payload = body.substr(separator + 1);
        const bool last = position == stream.size();
        if (keys["m"] != (last ? "0" : "1") || keys["q"] != "2") {
            transmission.error = "chunk " + std::to_string(chunk) + " has m=" + keys["m"] + " q=" + keys["q"];
        }
        if (payload.size() > chunk_size || (!last && payload.size() != chunk_size)) {
            transmission.error
                = "chunk " + std::to_string(chunk) + " holds " + std::to_string(payload.size());
        }
        if (chunk == 0) {
            transmission.keys = keys;
        } else if (keys.size() != 2) {
            transmission.error = "chunk " + std::to_string(chunk) + " repeats the image's keys";
        }
        transmission.payload += payload;
    }
    return transmission;
}

std::string decode_base64(std::string_view text)
{
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    std::uint32_t group = 0;
    int bits = 0;
    for (const char character : text) {
        if (character == '=') {
            break;
        }
        group = (group << 6) | static_cast<std::uint32_t>(alphabet.find(character));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((group >> bits) & 0xff);
        }
    }
    return bytes;
}

std::string inflate(const std::string& compressed, std::size_t expected_size)
{
    std::string pixels(expected_size + 1, '\0'); // one more, to notice surplus data
    uLongf length = pixels.size();
    if (uncompress(reinterpret_cast<Bytef*>(pixels.data()), &length,
            reinterpret_cast<const Bytef*>(compressed.data()), compressed.size())
        != Z_OK) {
        return "inflate failed";
    }
    pixels.resize(length);
    return pixels;
}

struct KittyCase {
    const char* name;
    int scale;
    int width;
    int height;
    bool compressed;
};

void PrintTo(const KittyCase& example, std::ostream* stream)
{
    *stream << example.name;
}

class KittyEncoder : public testing::TestWithParam<KittyCase> { };

TEST_P(KittyEncoder, TransmitsTheEnlargedScreenPixelForPixel)
{
    const KittyCase& example = GetParam();
    const Zlib* zlib = nullptr;
    if (example.compressed) {
        zlib = Zlib::load();
        ASSERT_NE(zlib, nullptr) << "libz.so.1 did not load";
    }
    const auto screen = testing_screen::make();
    const std::string stream
        = encode_kitty(*screen, default_palette, example.scale, example.width, example.height, 42, zlib);
    const KittyTransmission transmission = read_transmission(stream);
    ASSERT_EQ(transmission.error, "");
    std::map<std::string, std::string> keys = transmission.keys;
    EXPECT_EQ(keys["a"], "T");
    EXPECT_EQ(keys["f"], "24");
    EXPECT_EQ(keys["s"], std::to_string(example.width));
    EXPECT_EQ(keys["v"], std::to_string(example.height));
    EXPECT_EQ(keys["i"], "42");
    EXPECT_EQ(keys["C"], "1");
    EXPECT_EQ(keys.count("o"), example.compressed ? 1U : 0U);

    const std::size_t size
        = static_cast<std::size_t>(example.width) * static_cast<std::size_t>(example.height) * 3;
    std::string pixels = decode_base64(transmission.payload);
    if (example.compressed) {
        EXPECT_EQ(keys["o"], "z");
        pixels = inflate(pixels, size);
    }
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

INSTANTIATE_TEST_SUITE_P(Sizes, KittyEncoder,
    testing::Values(KittyCase { "whole_screen", 1, 640, 480, true },
        KittyCase { "doubled", 2, 1280, 960, true }, KittyCase { "clipped", 1, 601, 451, true },
        KittyCase { "doubled_clipped", 2, 999, 700, true }, KittyCase { "uncompressed", 1, 640, 480, false },
        KittyCase { "tiny_single_chunk", 1, 3, 2, false }),
    [](const testing::TestParamInfo<KittyCase>& parameter) { return std::string(parameter.param.name); });

TEST(Base64, PadsTheLastGroup)
{
    EXPECT_EQ(encode_base64(""), "");
    EXPECT_EQ(encode_base64("f"), "Zg==");
    EXPECT_EQ(encode_base64("fo"), "Zm8=");
    EXPECT_EQ(encode_base64("foo"), "Zm9v");
    EXPECT_EQ(encode_base64("foob"), "Zm9vYg==");
    EXPECT_EQ(encode_base64(std::string("\xff\xfe\x00", 3)), "//4A");
}

} // namespace
} // namespace lsq::platform
