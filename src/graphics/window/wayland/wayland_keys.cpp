// The window's keys, by keysym through libxkbcommon, or by evdev code.
#include "graphics/window/wayland/wayland_keys.hpp"

#include "graphics/window/wayland/wayland_library.hpp"

#include <xkbcommon/xkbcommon-keysyms.h>

namespace lsq::platform {
namespace {

// evdev's codes, which a Wayland key event carries; an XKB keymap made for
// evdev numbers the same keys 8 higher.
constexpr std::uint32_t evdev_enter = 28;
constexpr std::uint32_t evdev_keypad_enter = 96;
constexpr std::uint32_t evdev_left_control = 29;
constexpr std::uint32_t evdev_right_control = 97;
constexpr std::uint32_t xkb_code_offset = 8;

} // namespace

WaitCompanion::Event key_meaning(
    std::uint32_t keysym, std::uint32_t evdev_code, bool control, std::uint32_t c_key)
{
    // The C key's place counts where its layout puts no Latin letter there
    // (a Cyrillic one, say); a Latin layout that moves c (Dvorak) is taken
    // by its keysyms.
    const bool latin = keysym != 0 && keysym <= XKB_KEY_ydiaeresis;
    if (control && (keysym == XKB_KEY_c || keysym == XKB_KEY_C || (evdev_code == c_key && !latin))) {
        return WaitCompanion::Event::interrupt;
    }
    if (keysym == XKB_KEY_Return || keysym == XKB_KEY_KP_Enter) {
        return WaitCompanion::Event::enter;
    }
    if (keysym == 0 && (evdev_code == evdev_enter || evdev_code == evdev_keypad_enter)) {
        return WaitCompanion::Event::enter;
    }
    return WaitCompanion::Event::none;
}

WaylandKeyboard::~WaylandKeyboard()
{
    drop_keymap();
    if (context_ != nullptr) {
        xkb_->context_unref(context_);
    }
}

void WaylandKeyboard::drop_keymap()
{
    if (state_ != nullptr) {
        xkb_->state_unref(state_);
        state_ = nullptr;
    }
    if (keymap_ != nullptr) {
        xkb_->keymap_unref(keymap_);
        keymap_ = nullptr;
    }
    c_key_ = evdev_c_key;
}

void WaylandKeyboard::take_keymap(std::string_view text)
{
    pending_text_.assign(text);
    if (keysyms_wanted_) {
        start_keysyms();
    }
}

bool WaylandKeyboard::start_keysyms()
{
    keysyms_wanted_ = true;
    if (xkb_ == nullptr) {
        xkb_ = load_xkbcommon();
        if (xkb_ == nullptr) {
            return false;
        }
    }
    if (context_ == nullptr) {
        // No names from the environment: the keymap comes from the
        // compositor. A compositor's own is whole, but a virtual keyboard's
        // (wtype's) may include parts of the system's XKB data.
        context_ = xkb_->context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
        if (context_ == nullptr) {
            return false;
        }
    }
    if (pending_text_.empty()) {
        return keymap_ != nullptr;
    }
    drop_keymap();
    keymap_ = xkb_->keymap_new_from_string(
        context_, pending_text_.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    pending_text_.clear();
    if (keymap_ == nullptr) {
        return false;
    }
    state_ = xkb_->state_new(keymap_);
    if (state_ == nullptr) {
        drop_keymap();
        return false;
    }
    // The key in the C key's place on a PC keyboard, by its XKB name.
    const xkb_keycode_t c_place = xkb_->keymap_key_by_name(keymap_, "AB03");
    if (c_place >= xkb_code_offset && c_place != XKB_KEYCODE_INVALID) {
        c_key_ = c_place - xkb_code_offset;
    }
    return true;
}

void WaylandKeyboard::modifiers(
    std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked, std::uint32_t group)
{
    if (state_ != nullptr) {
        static_cast<void>(xkb_->state_update_mask(state_, depressed, latched, locked, 0, 0, group));
    }
}

WaitCompanion::Event WaylandKeyboard::key(std::uint32_t evdev_code, bool pressed)
{
    if (evdev_code == evdev_left_control || evdev_code == evdev_right_control) {
        controls_down_ = pressed ? controls_down_ + 1 : (controls_down_ > 0 ? controls_down_ - 1 : 0);
    }
    if (!pressed) {
        return WaitCompanion::Event::none;
    }
    if (state_ == nullptr) {
        return key_meaning(0, evdev_code, controls_down_ > 0, evdev_c_key);
    }
    const xkb_keysym_t keysym = xkb_->state_key_get_one_sym(state_, evdev_code + xkb_code_offset);
    const bool control
        = xkb_->state_mod_name_is_active(state_, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0;
    return key_meaning(keysym, evdev_code, control, c_key_);
}

} // namespace lsq::platform
