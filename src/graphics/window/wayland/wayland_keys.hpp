// The keys of the Wayland window: what a key pressed in it means to the run
// (Enter, keypad Enter, Ctrl-C), read by keysym through the keyboard's keymap
// where libxkbcommon is there to compile it, and by the keys' evdev codes
// where it is not. Ctrl-C is also the Ctrl of the key in the C key's place
// where the layout gives it no Latin letter, so that a Cyrillic layout still
// interrupts.
#pragma once

#include "terminal/terminal.hpp"

#include <cstdint>
#include <string>
#include <string_view>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace lsq::platform {

struct XkbFunctions;

// What a pressed key means. keysym 0: the keymap is unknown, and the evdev
// code alone decides; c_key: the code of the key in the C key's place.
[[nodiscard]] WaitCompanion::Event key_meaning(
    std::uint32_t keysym, std::uint32_t evdev_code, bool control, std::uint32_t c_key);

// evdev's code of the C key, on every layout the same key.
inline constexpr std::uint32_t evdev_c_key = 46;

class WaylandKeyboard {
public:
    WaylandKeyboard() = default;
    WaylandKeyboard(const WaylandKeyboard&) = delete;
    WaylandKeyboard& operator=(const WaylandKeyboard&) = delete;
    ~WaylandKeyboard();

    // The compositor's keymap, as the text of an XKB keymap; kept until the
    // keys are read by keysym (start_keysyms), and compiled then.
    void take_keymap(std::string_view text);
    // Loads libxkbcommon and compiles the keymap kept; false where either
    // fails, and the keys are then read by their evdev codes.
    bool start_keysyms();
    void modifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked, std::uint32_t group);
    // A key's press or release, by its evdev code; what it means.
    WaitCompanion::Event key(std::uint32_t evdev_code, bool pressed);

private:
    void drop_keymap();

    const XkbFunctions* xkb_ = nullptr;
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
    std::string pending_text_;
    bool keysyms_wanted_ = false;
    std::uint32_t c_key_ = evdev_c_key;
    // Without a keymap, Ctrl as the Control keys' own presses.
    int controls_down_ = 0;
};

} // namespace lsq::platform
