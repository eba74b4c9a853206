// The image streams read back as a terminal would read them: a sixel DCS
// sequence into the colour registers it paints each pixel with, a kitty
// transmission into its keys and pixels, with the rules of each checked on
// the way.
#pragma once

#include "graphics/framebuffer.hpp"
#include "graphics/rgb_image.hpp"

#include <zlib.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace lsq::test {

// What a sixel terminal would paint: colour register numbers per pixel, -1
// where nothing was painted, and the registers' colours in percent.
struct SixelPicture {
    // Width and height come from the raster attributes after '"'. Both stay 0 when the stream has
    // none, and sixel_colours then gives an image without pixels.
    int raster_width = 0;
    int raster_height = 0;
    std::map<int, platform::Rgb> registers; // in percent
    // Keyed by column, then row. A pixel painted again replaces its entry, so the map's size is
    // the number of distinct pixels painted, including those beyond the raster size.
    std::map<std::pair<int, int>, int> painted;
    // Empty while no rule is broken. Decoding goes on after some errors, so a later one can
    // replace an earlier one.
    std::string error;
};

// Reads decimal digits and leaves position on the first character that is not one: "640~" gives
// 640 and stops at '~'. Without a digit the result is 0 and position does not move, so the caller
// has to step over separators itself.
inline int read_number(std::string_view text, std::size_t& position)
{
    int value = 0;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
        value = value * 10 + (text[position] - '0');
        ++position;
    }
    return value;
}

inline SixelPicture decode_sixel(std::string_view stream)
{
    SixelPicture picture;
    // The length test has to come before the last substr: on a shorter stream size() - 2 could
    // wrap around, and substr throws when its start lies past the end.
    if (stream.substr(0, 2) != "\x1bP" || stream.size() < 4 || stream.substr(stream.size() - 2) != "\x1b\\") {
        picture.error = "not one DCS sequence";
        return picture;
    }
    const std::size_t introducer = stream.find('q');
    // Cuts off everything up to and including the 'q', and the two bytes of the terminator. With
    // 'q' at 2 in a stream of 10 bytes, the body is the 5 bytes from 3 to 7. The parameters before
    // the 'q' are not checked.
    std::string_view body = stream.substr(introducer + 1, stream.size() - introducer - 3);
    std::size_t position = 0;
    int colour = 0;
    int column = 0;
    int band = 0;
    // The selected colour, the column and the band carry over from one command to the next, as a
    // terminal's cursor does, so the bytes must be taken strictly in order.
    while (position < body.size()) {
        const char byte = body[position++];
        if (byte == '"') {
            const int numerator = read_number(body, position);
            // read_number stops on the ';', so each of these steps moves past one separator:
            // "1;1;640;480 yields the ratio 1:1 and then the size.
            ++position;
            const int denominator = read_number(body, position);
            ++position;
            picture.raster_width = read_number(body, position);
            ++position;
            picture.raster_height = read_number(body, position);
            if (numerator != 1 || denominator != 1) {
                picture.error = "aspect ratio is not 1:1";
            }
        } else if (byte == '#') {
            // "#5" only selects register 5, while "#5;2;33;67;100" also defines it. In both cases
            // the register stays selected for the sixels that follow.
            colour = read_number(body, position);
            if (position < body.size() && body[position] == ';') {
                ++position;
                const int model = read_number(body, position);
                std::array<int, 3> level {};
                for (int& value : level) {
                    // Steps over the ';' in front of each level; read_number left position there
                    // after the model and after the level before.
                    ++position;
                    value = read_number(body, position);
                }
                if (model != 2) {
                    picture.error = "colour not in RGB percent";
                }
                picture.registers[colour] = { static_cast<std::uint8_t>(level[0]),
                    static_cast<std::uint8_t>(level[1]), static_cast<std::uint8_t>(level[2]) };
            }
        } else if (byte == '$') {
            // Back to the left edge within the same six rows, so that another colour can be laid
            // over the band.
            column = 0;
        } else if (byte == '-') {
            column = 0;
            ++band;
        } else {
            // A plain sixel is a run of one. "!640~" sets the count to 640 and takes '~' as the
            // sixel to repeat.
            int count = 1;
            char sixel = byte;
            if (byte == '!') {
                count = read_number(body, position);
                sixel = body[position++];
            }
            // '?' to '~' are the codes 63 to 126; less 63 they are the values 0 to 63, one bit for
            // each of six rows. Any other byte ends the decoding with what was painted so far.
            if (sixel < '?' || sixel > '~') {
                picture.error = "unexpected byte " + std::to_string(static_cast<int>(sixel));
                return picture;
            }
            // The column advances for '?' as well, which has no bit set: it skips a column without
            // painting it.
            for (int repeat = 0; repeat < count; ++repeat, ++column) {
                for (int bit = 0; bit < 6; ++bit) {
                    // The lowest bit is the top row. 'A' is 65 - 63 = 2, so only bit 1 is set, and
                    // in band 2 that paints row 2 * 6 + 1 = 13. Clear bits leave the map alone,
                    // which keeps the pixels of colours painted earlier in the band.
                    if (((sixel - '?') >> bit) & 1) {
                        picture.painted[{ column, band * 6 + bit }] = colour;
                    }
                }
            }
        }
    }
    return picture;
}

// The painted pixels in the registers' colours (percent back to 0..255);
// black where nothing was painted.
inline RgbImage sixel_colours(const SixelPicture& picture)
{
    RgbImage image { picture.raster_width, picture.raster_height, {} };
    image.pixels.assign(
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height), platform::Rgb {});
    // Rounds to the nearest level, but whole percents lose a little: 85 sent as 33 % comes back as
    // 84, and 170 sent as 67 % as 171. Comparisons with the original colours need a tolerance for
    // this.
    const auto level
        = [](std::uint8_t percent) { return static_cast<std::uint8_t>((percent * 255 + 50) / 100); };
    for (const auto& [where, colour] : picture.painted) {
        const auto [column, row] = where;
        const auto found = picture.registers.find(colour);
        // The bounds keep the index inside the pixels, since painted may reach past the raster
        // size. Such pixels are dropped here and show only in the size of painted; a pixel whose
        // register was never defined stays black.
        if (column < image.width && row < image.height && found != picture.registers.end()) {
            image.pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(image.width)
                + static_cast<std::size_t>(column)]
                = { level(found->second.red), level(found->second.green), level(found->second.blue) };
        }
    }
    return image;
}

// A multiple of 4, so every full chunk holds whole base64 groups and the joined payloads decode as
// one text.
constexpr std::size_t kitty_chunk_size = 4096;

struct KittyTransmission {
    std::map<std::string, std::string> keys; // of the first chunk
    std::string payload; // the base64 text of all chunks
    std::string error;
};

// "a=T,f=24" becomes a -> T and f -> 24. A part without '=' becomes a key with an empty value, and
// of a repeated key the last value stays.
inline std::map<std::string, std::string> split_keys(std::string_view text)
{
    std::map<std::string, std::string> keys;
    std::size_t start = 0;
    while (start < text.size()) {
        // After the last pair find returns npos; the minimum turns that into the end of the text,
        // and start then lies past it, which ends the loop.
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
inline KittyTransmission read_transmission(std::string_view stream)
{
    KittyTransmission transmission;
    std::size_t position = 0;
    // Chunks must follow each other without a gap: position lands right behind one terminator, and
    // the next chunk's introducer is expected exactly there.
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
        // m=1 announces more chunks and m=0 the last, which is the one that ends the stream. A
        // missing key reads as an empty string and fails the comparison too.
        if (keys["m"] != (last ? "0" : "1") || keys["q"] != "2") {
            transmission.error = "chunk " + std::to_string(chunk) + " has m=" + keys["m"] + " q=" + keys["q"];
        }
        // Only the last chunk may be shorter than the full size; it may also be exactly full.
        if (payload.size() > kitty_chunk_size || (!last && payload.size() != kitty_chunk_size)) {
            transmission.error
                = "chunk " + std::to_string(chunk) + " holds " + std::to_string(payload.size());
        }
        if (chunk == 0) {
            // The later chunks may carry m and q only, hence the count of 2.
            transmission.keys = keys;
        } else if (keys.size() != 2) {
            transmission.error = "chunk " + std::to_string(chunk) + " repeats the image's keys";
        }
        transmission.payload += payload;
    }
    return transmission;
}

// Collects 6 bits a character and emits a byte as soon as 8 are there. For "Zg==" the values 25
// and 32 give 12 bits: the upper 8 are 0x66, 'f', and the 4 left over are padding and dropped.
inline std::string decode_base64(std::string_view text)
{
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    std::uint32_t group = 0;
    int bits = 0;
    for (const char character : text) {
        if (character == '=') {
            break;
        }
        // group is never cleared: used bits move up and out of the unsigned value, and the mask
        // below picks the 8 that count.
        group = (group << 6) | static_cast<std::uint32_t>(alphabet.find(character));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((group >> bits) & 0xff);
        }
    }
    return bytes;
}

inline std::string inflate(const std::string& compressed, std::size_t expected_size)
{
    std::string pixels(expected_size + 1, '\0'); // one more, to notice surplus data
    uLongf length = pixels.size();
    // length goes in as the room available and comes back as the bytes written. One surplus byte
    // fits and makes the result too long; more than that fails. The failure text has 14 bytes, no
    // multiple of 3, so it cannot pass for a whole number of RGB pixels.
    if (uncompress(reinterpret_cast<Bytef*>(pixels.data()), &length,
            reinterpret_cast<const Bytef*>(compressed.data()), compressed.size())
        != Z_OK) {
        return "inflate failed";
    }
    pixels.resize(length);
    return pixels;
}

// The RGB pixels of a transmission of width x height, inflated when o=z;
// empty when they are not all there.
inline RgbImage kitty_pixels(const KittyTransmission& transmission, int width, int height)
{
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
    std::string pixels = decode_base64(transmission.payload);
    const auto compression = transmission.keys.find("o");
    if (compression != transmission.keys.end() && compression->second == "z") {
        pixels = inflate(pixels, size);
    }
    RgbImage image { width, height, {} };
    // The image keeps its width and height but has no pixels, so callers should compare the pixels
    // or their count, not the dimensions.
    if (pixels.size() != size) {
        return image;
    }
    for (std::size_t at = 0; at < size; at += 3) {
        image.pixels.push_back({ static_cast<std::uint8_t>(pixels[at]),
            static_cast<std::uint8_t>(pixels[at + 1]), static_cast<std::uint8_t>(pixels[at + 2]) });
    }
    return image;
}

} // namespace lsq::test
