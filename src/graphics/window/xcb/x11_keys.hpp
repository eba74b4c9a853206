// Which keys of the X server's keyboard end the plot's wait: the keys whose
// symbols are Return or the keypad's Enter, and the letter C, which with
// Control is the break. The server's keyboard mapping says which key codes
// carry those symbols, in whatever layout; where no key carries a Latin c
// (a Russian layout alone), the C key is known by its place instead.
#pragma once

#include <bitset>
#include <cstdint>
#include <span>

namespace lsq::platform {

struct X11Keys {
    std::bitset<256> enter;
    std::bitset<256> letter_c;
};

// The key code of the key in the C place of a PC keyboard, under the key
// codes of both the evdev and the older XFree86 key maps.
constexpr std::uint8_t c_key_code = 54;

// The keys of a GetKeyboardMapping reply: symbols_per_code symbols for each
// key code from first_code on, every group and level of each.
[[nodiscard]] X11Keys keys_from_mapping(
    std::uint8_t first_code, int symbols_per_code, std::span<const std::uint32_t> symbols);

} // namespace lsq::platform
