// The Wayland window's keys: what each press means, by keysym through real
// keymaps compiled by libxkbcommon (US, Russian, Dvorak), and by evdev code
// where there is no keymap to read them by.
#include "graphics/window/wayland/wayland_keys.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <memory>
#include <string>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

namespace lsq::platform {
namespace {

using Event = WaitCompanion::Event;

// evdev's codes of the keys pressed here.
constexpr std::uint32_t enter = 28;
constexpr std::uint32_t keypad_enter = 96;
constexpr std::uint32_t left_control = 29;
constexpr std::uint32_t c_key = 46;
// On Dvorak this place carries the letter c, so it is the key whose Ctrl interrupts there.
constexpr std::uint32_t i_key = 23;
constexpr std::uint32_t x_key = 45;

TEST(WaylandKeyMeaning, ReadsEnterAndCtrlCByKeysymOrByTheCKeysPlace)
{
    struct Case {
        const char* name;
        std::uint32_t keysym;
        std::uint32_t code;
        bool control;
        Event meaning;
    };
    // The keysym decides where it is a Latin letter: j in the C key's place does nothing with
    // Ctrl, while c interrupts from another place. The key's place decides for the Cyrillic
    // letter, and for keysym 0, which stands for having no keymap. Enter counts with or without
    // Ctrl.
    const Case cases[] = {
        { "Return", XKB_KEY_Return, enter, false, Event::enter },
        { "keypad Enter", XKB_KEY_KP_Enter, keypad_enter, false, Event::enter },
        { "Ctrl-Return is still Enter", XKB_KEY_Return, enter, true, Event::enter },
        { "Ctrl-c", XKB_KEY_c, c_key, true, Event::interrupt },
        { "Ctrl-C with Shift or Caps Lock", XKB_KEY_C, c_key, true, Event::interrupt },
        { "c alone", XKB_KEY_c, c_key, false, Event::none },
        { "Ctrl-x", XKB_KEY_x, x_key, true, Event::none },
        { "Ctrl and the Cyrillic es in the C key's place", XKB_KEY_Cyrillic_es, c_key, true,
            Event::interrupt },
        { "the Cyrillic es alone", XKB_KEY_Cyrillic_es, c_key, false, Event::none },
        { "Ctrl and Dvorak's j in the C key's place", XKB_KEY_j, c_key, true, Event::none },
        { "Ctrl and Dvorak's c elsewhere", XKB_KEY_c, i_key, true, Event::interrupt },
        { "no keymap: Enter's code", 0, enter, false, Event::enter },
        { "no keymap: keypad Enter's code", 0, keypad_enter, false, Event::enter },
        { "no keymap: Ctrl and the C key", 0, c_key, true, Event::interrupt },
        { "no keymap: the C key alone", 0, c_key, false, Event::none },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(key_meaning(c.keysym, c.code, c.control, evdev_c_key), c.meaning);
    }
}

// A layout's keymap as a compositor sends it: the whole text, compiled from
// the system's XKB data by libxkbcommon, loaded as the window loads it.
class WaylandKeymaps : public ::testing::Test {
protected:
    void SetUp() override
    {
        library_ = dlopen("libxkbcommon.so.0", RTLD_LAZY | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << "libxkbcommon is missing: install libxkbcommon0";
        // The decltype of each pointer takes the signature from the xkbcommon header without
        // calling the function, so the test needs no link to the library.
        context_new_ = reinterpret_cast<decltype(context_new_)>(dlsym(library_, "xkb_context_new"));
        context_unref_ = reinterpret_cast<decltype(context_unref_)>(dlsym(library_, "xkb_context_unref"));
        from_names_ = reinterpret_cast<decltype(from_names_)>(dlsym(library_, "xkb_keymap_new_from_names"));
        as_string_ = reinterpret_cast<decltype(as_string_)>(dlsym(library_, "xkb_keymap_get_as_string"));
        unref_ = reinterpret_cast<decltype(unref_)>(dlsym(library_, "xkb_keymap_unref"));
        mod_index_ = reinterpret_cast<decltype(mod_index_)>(dlsym(library_, "xkb_keymap_mod_get_index"));
        // A missing function is a fatal failure, after which GoogleTest leaves the test's body
        // out, so keymap() does not call through a null pointer.
        ASSERT_TRUE(context_new_ && context_unref_ && from_names_ && as_string_ && unref_ && mod_index_);
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp failed, so the library may be null here.
        if (library_ != nullptr) {
            dlclose(library_);
        }
    }

    // The keymap's text, and its Control modifier's mask; empty text where
    // the layout is not in the system's XKB data.
    std::string keymap(const char* layout, const char* variant, std::uint32_t& control_mask)
    {
        // The flag keeps the XKB_DEFAULT variables of the user's environment from changing which
        // layout is compiled.
        xkb_context* context = context_new_(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
        const xkb_rule_names names { "evdev", "pc105", layout, variant, "" };
        // Stays null when there is no context or the layout does not compile. The text is then
        // empty and control_mask is left as the caller set it.
        xkb_keymap* map
            = context != nullptr ? from_names_(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
        std::string text;
        if (map != nullptr) {
            // The library hands over a string allocated with malloc, which the caller has to
            // release with free. The unique_ptr does so after the copy into text.
            const std::unique_ptr<char, decltype(&std::free)> whole(
                as_string_(map, XKB_KEYMAP_FORMAT_TEXT_V1), &std::free);
            text = whole ? whole.get() : "";
            // The library gives the modifier's index, while the keyboard takes a mask of bits:
            // index 2 becomes 1 << 2 = 4.
            control_mask = 1U << mod_index_(map, XKB_MOD_NAME_CTRL);
            unref_(map);
        }
        if (context != nullptr) {
            context_unref_(context);
        }
        return text;
    }

    void* library_ = nullptr;
    decltype(&xkb_context_new) context_new_ = nullptr;
    decltype(&xkb_context_unref) context_unref_ = nullptr;
    decltype(&xkb_keymap_new_from_names) from_names_ = nullptr;
    decltype(&xkb_keymap_get_as_string) as_string_ = nullptr;
    decltype(&xkb_keymap_unref) unref_ = nullptr;
    decltype(&xkb_keymap_mod_get_index) mod_index_ = nullptr;
};

// Ctrl pressed as a keyboard sends it: the key, then the modifiers' state.
Event with_control(WaylandKeyboard& keyboard, std::uint32_t control_mask, std::uint32_t code)
{
    // The order matters: Control goes down and its mask is reported before the key is pressed, so
    // the key is read with Control held. The meaning is taken from that press alone. The releases
    // and the zero state afterwards leave the keyboard clean for the next call.
    static_cast<void>(keyboard.key(left_control, true));
    keyboard.modifiers(control_mask, 0, 0, 0);
    const Event meaning = keyboard.key(code, true);
    static_cast<void>(keyboard.key(code, false));
    static_cast<void>(keyboard.key(left_control, false));
    keyboard.modifiers(0, 0, 0, 0);
    return meaning;
}

TEST_F(WaylandKeymaps, ReadEnterAndCtrlCOnEveryLayout)
{
    struct Case {
        const char* layout;
        const char* variant;
        // The key whose Ctrl interrupts, and one whose Ctrl does not.
        std::uint32_t interrupting;
        std::uint32_t other;
    };
    const Case cases[] = {
        { "us", "", c_key, x_key },
        { "ru", "", c_key, x_key },
        { "us", "dvorak", i_key, c_key },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + c.variant);
        std::uint32_t control_mask = 0;
        const std::string text = keymap(c.layout, c.variant, control_mask);
        ASSERT_FALSE(text.empty()) << "no such layout in the XKB data: install xkb-data";
        WaylandKeyboard keyboard;
        keyboard.take_keymap(text);
        // Without this check a keymap that failed to load could go unnoticed: read by evdev codes
        // alone, the us and ru rows would give the same answers.
        ASSERT_TRUE(keyboard.start_keysyms());
        EXPECT_EQ(with_control(keyboard, control_mask, c.interrupting), Event::interrupt);
        EXPECT_EQ(with_control(keyboard, control_mask, c.other), Event::none);
        // The same key without Ctrl means nothing, which also shows that with_control left no
        // modifier held.
        EXPECT_EQ(keyboard.key(c.interrupting, true), Event::none);
        EXPECT_EQ(keyboard.key(enter, true), Event::enter);
        EXPECT_EQ(keyboard.key(keypad_enter, true), Event::enter);
    }
}

// Without libxkbcommon the keys are read by their evdev codes, Ctrl by the
// Control keys' own presses.
TEST(WaylandKeyboardWithoutKeymap, ReadsTheKeysByTheirCodes)
{
    WaylandKeyboard keyboard;
    // The C key is pressed before, during and after Control is held, and interrupts just the
    // second time. No modifiers() call is made, so the state comes from the presses and releases
    // of Control itself.
    EXPECT_EQ(keyboard.key(c_key, true), Event::none);
    EXPECT_EQ(keyboard.key(left_control, true), Event::none);
    EXPECT_EQ(keyboard.key(c_key, true), Event::interrupt);
    EXPECT_EQ(keyboard.key(left_control, false), Event::none);
    EXPECT_EQ(keyboard.key(c_key, true), Event::none);
    EXPECT_EQ(keyboard.key(enter, true), Event::enter);
    // A release has no meaning of its own, or one stroke of Enter would count twice.
    EXPECT_EQ(keyboard.key(enter, false), Event::none);
    EXPECT_EQ(keyboard.key(keypad_enter, true), Event::enter);
}

} // namespace
} // namespace lsq::platform
