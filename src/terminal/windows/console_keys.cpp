// The console's key records read as typed bytes for the line editor.
#include "terminal/windows/console_keys.hpp"

namespace lsq::platform {

bool ConsoleKeys::take(const INPUT_RECORD* records, std::size_t count, std::string& typed)
{
    for (std::size_t index = 0; index < count; ++index) {
        const INPUT_RECORD& record = records[index];
        if (record.EventType != KEY_EVENT) {
            continue;
        }
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        // A console that does not turn Ctrl-Break into its control event
        // (one without a window, say) passes it on as this key, as a
        // window's message loop is given it.
        if (key.bKeyDown != FALSE && key.wVirtualKeyCode == VK_CANCEL) {
            return true;
        }
        const auto character = static_cast<char16_t>(key.uChar.UnicodeChar);
        // A character composed on the numeric keypad with Alt held comes
        // with the release of Alt; every other one with its key's press.
        const bool composed = key.bKeyDown == FALSE && key.wVirtualKeyCode == VK_MENU;
        if (character == 0 || (key.bKeyDown == FALSE && !composed)) {
            continue;
        }
        const int repeats = key.wRepeatCount > 0 ? key.wRepeatCount : 1;
        for (int repeat = 0; repeat < repeats; ++repeat) {
            encoder_.encode(character, typed);
        }
    }
    return false;
}

} // namespace lsq::platform
