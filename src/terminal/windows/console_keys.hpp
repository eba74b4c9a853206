// What the console's input records say was typed, as the bytes the line
// editor takes: each character of a key pressed (as often as the key
// repeated), UTF-8. Keys without a character (arrows, Shift) and everything
// that is no key (the mouse, focus, a resize) type nothing; Ctrl-Break, where
// the console hands it over as a key, is the program's Ctrl-Break.
#pragma once

#include "terminal/windows/utf16.hpp"

#include <windows.h>

#include <cstddef>
#include <string>

namespace lsq::platform {

class ConsoleKeys {
public:
    // True when Ctrl-Break was among the keys: what came after it is not
    // typed.
    bool take(const INPUT_RECORD* records, std::size_t count, std::string& typed);

private:
    Utf16Encoder encoder_;
};

} // namespace lsq::platform
