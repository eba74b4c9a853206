// The console's key records, pressed, released, repeated and composed, as
// the bytes the line editor is given.
#include "terminal/windows/console_keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lsq::platform {
namespace {

// Builds one key event as the console would report it. The modifier state and scan code stay zero,
// so a test can rest only on the fields set below.
INPUT_RECORD key(bool down, WORD virtual_key, wchar_t character, WORD repeats = 1)
{
    INPUT_RECORD record {};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
    record.Event.KeyEvent.wVirtualKeyCode = virtual_key;
    record.Event.KeyEvent.wRepeatCount = repeats;
    record.Event.KeyEvent.uChar.UnicodeChar = character;
    return record;
}

std::string typed(const std::vector<INPUT_RECORD>& records)
{
    ConsoleKeys keys;
    std::string out;
    EXPECT_FALSE(keys.take(records.data(), records.size(), out)) << "a Ctrl-Break among " << out;
    return out;
}

// The releases carry the same characters as the presses, so typing on both would give "aa\r\r".
TEST(ConsoleKeysTest, PressesTypeTheirCharactersAndReleasesNothing)
{
    EXPECT_EQ(typed({ key(true, 'A', L'a'), key(false, 'A', L'a'), key(true, VK_RETURN, L'\r'),
                  key(false, VK_RETURN, L'\r') }),
        "a\r");
}

TEST(ConsoleKeysTest, CyrillicComesAsUtf8ForTheLineEditor)
{
    // The character decides, not the virtual key: U+0432 comes out as the two bytes D0 B2, and
    // backspace as the single byte 08.
    EXPECT_EQ(typed({ key(true, 'D', L'в'), key(true, VK_BACK, L'\b') }), "в\b");
}

TEST(ConsoleKeysTest, HeldKeyTypesAsOftenAsItRepeated)
{
    EXPECT_EQ(typed({ key(true, 'X', L'x', 3) }), "xxx");
}

TEST(ConsoleKeysTest, KeysWithoutCharacterAndOtherEventsTypeNothing)
{
    INPUT_RECORD focus {};
    focus.EventType = FOCUS_EVENT;
    INPUT_RECORD resize {};
    resize.EventType = WINDOW_BUFFER_SIZE_EVENT;
    // A character of 0 must add nothing, not even a NUL byte.
    EXPECT_EQ(typed({ key(true, VK_SHIFT, 0), key(true, VK_LEFT, 0), focus, resize }), "");
}

TEST(ConsoleKeysTest, CharacterComposedWithAltComesWithAltsRelease)
{
    // Alt held, 0, 2, 5, 2 on the keypad, Alt let go: the composed
    // character rides on the release.
    EXPECT_EQ(typed({ key(true, VK_MENU, 0), key(true, VK_NUMPAD0, 0), key(false, VK_NUMPAD0, 0),
                  key(false, VK_MENU, L'№') }),
        "№");
}

// Ctrl-Break as a key record (its character is Ctrl-C's, 3, in some
// consoles): the keys before it are typed, and nothing after it.
TEST(ConsoleKeysTest, CtrlBreakKeyIsTheProgramsCtrlBreak)
{
    ConsoleKeys keys;
    std::string out;
    const std::vector<INPUT_RECORD> records { key(true, 'A', L'a'), key(true, VK_CANCEL, L'\x03'),
        key(true, VK_RETURN, L'\r') };
    EXPECT_TRUE(keys.take(records.data(), records.size(), out));
    EXPECT_EQ(out, "a");
    // Its release is no Ctrl-Break of its own.
    out.clear();
    const std::vector<INPUT_RECORD> release { key(false, VK_CANCEL, 0) };
    EXPECT_FALSE(keys.take(release.data(), release.size(), out));
}

} // namespace
} // namespace lsq::platform
