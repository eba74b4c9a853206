// What the test side of a pseudo-terminal does with it, apart from the
// session's streams and child: opening it, reading until a pattern comes,
// typing, and looking at the terminal side's settings.
#pragma once

#include "support/child.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <termios.h>

namespace lsq::testing {

// Opens a pseudo-terminal's master side and its terminal side, neither of
// them a controlling terminal; the terminal side's name.
std::string open_pty(int& master, int& terminal);

// Reads, by pump(milliseconds at most), until text holds pattern at or after
// from; text from there to the pattern's end, or nothing on timeout.
std::optional<std::string> read_through(const std::string& text, std::string_view pattern, std::size_t from,
    std::chrono::milliseconds timeout, const std::function<void(int)>& pump);

// Types keys on the master side. While the terminal's input is full,
// let_reader_on reads the screen for a moment, so that the reader can read
// and echo; a reader that takes nothing for a long while is a failure,
// named after it.
void type_keys(
    int master, std::string_view keys, const std::function<void()>& let_reader_on, const char* reader);

// The terminal side's settings, and the bytes typed but not yet read there.
termios terminal_mode_of(int terminal);
int pending_input_of(int terminal);

} // namespace lsq::testing
