// Where the console's terminal meets the system it runs on: the one
// interface that each home of the program implements in a folder of its own
// (posix/, web/, windows/). The Terminal above it keeps everything that is
// the same everywhere: the transcoding, the line editor, the keys and
// replies, the queries, the text kept for a redraw, the reset at start and
// the way out by Ctrl-Break. A home brings the system calls: opening the
// device and setting its mode, the writes, the waits, and putting the
// terminal back however the run ends, signals and stops included.
#pragma once

#include "terminal/escape_sequence.hpp"

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lsq::platform {

class WaitCompanion;

// The size of the terminal's text area as the system knows it.
struct WindowSize {
    int columns = 0;
    int rows = 0;
    // Zero where the system does not know them.
    int pixel_width = 0;
    int pixel_height = 0;
};

class TerminalHome {
public:
    // What opening found.
    struct Found {
        // The input is a terminal, so it can answer queries.
        bool input_is_terminal = false;
        // The output is a terminal.
        bool output_is_terminal = false;
        // A terminal there takes control sequences (TERM is not "dumb", say).
        bool takes_control_sequences = false;
        // The codeset the terminal writes in, for the transcoder.
        std::string codeset;
    };

    // What one wait is for.
    struct Wait {
        // -1: for ever.
        int timeout_milliseconds = -1;
        // False once the input has ended, so that the wait does not wake for
        // an end it has seen.
        bool read_input = true;
        // The most bytes to read, so that what is typed behind a reply can
        // stay for the shell.
        std::size_t most_bytes = 4096;
        // Whose sources of work the wait watches too (WaitCompanion::watch).
        const WaitCompanion* companion = nullptr;
        // An ending signal that comes during the wait ends the wait instead
        // of the run, and is held (held_ending), so that the replies still
        // owed are read before the run ends by it.
        bool hold_endings = false;
    };

    // What ended a wait: input (added to the caller's string), the
    // companion's source, the time or a wake-up that brought no input (a
    // signal's, say), the end of the input, or a failure of the device.
    enum class Waited { input, companion, timeout, ended, failed };

    TerminalHome() = default;
    TerminalHome(const TerminalHome&) = delete;
    TerminalHome& operator=(const TerminalHome&) = delete;
    virtual ~TerminalHome() = default;

    // Opens the terminal (the controlling one where there is one, the
    // standard streams otherwise) and says what it is.
    virtual Found open() = 0;
    // Saves the terminal's settings, sets the program's mode (utf8: the
    // transcoder writes characters of several bytes) and arranges for the
    // settings to be put back on every way out the system has.
    virtual void take_over(bool utf8) = 0;

    // Writes all of bytes in one piece, waiting for room, and follows them
    // in written. False when a Ctrl-Break cut the write short: the sequence
    // it stopped inside has been ended, and the caller ends the run. Another
    // reason to end the run (a signal) ends it here.
    [[nodiscard]] virtual bool write(std::string_view bytes, SequenceTracker& written) = 0;
    // Waits for input, a wake-up, the companion or the time, as wait says.
    virtual Waited wait(const Wait& wait, std::string& input) = 0;
    [[nodiscard]] virtual std::optional<WindowSize> window_size() const = 0;
    // Blanks the screen and puts the cursor at the top-left by the system's
    // own means, for a terminal that takes no control sequences (the Windows
    // console); false where the system has none.
    virtual bool clear_screen() { return false; }

    // Ctrl-Break, from the keyboard or asked for.
    [[nodiscard]] virtual bool break_requested() const = 0;
    virtual void ask_for_break() = 0;
    // True once after the terminal was resized.
    [[nodiscard]] virtual bool take_resize() = 0;
    // True once after a continue from a stop sent the continue sequence.
    [[nodiscard]] virtual bool take_screen_taken_back() = 0;

    // The sequences sent on the way out (and before a stop) and after a stop;
    // false when one is too long to keep.
    [[nodiscard]] virtual bool keep_restore_sequence(std::string_view bytes) = 0;
    [[nodiscard]] virtual bool keep_continue_sequence(std::string_view bytes) = 0;
    // Sends the restore sequence and puts the settings back as found, once
    // each; safe to call again.
    virtual void give_back() = 0;
    // The ending signal a wait held, 0 for none; a home without signals
    // holds none.
    [[nodiscard]] virtual int held_ending() const { return 0; }
    // Gives the terminal back and ends the run by the signal held.
    [[noreturn]] virtual void end_by_held_ending() { std::abort(); }

    // Gives the terminal back with what was typed dropped and last_words
    // written after the restore sequence, within a moment however the
    // terminal reads, and ends the process with status at once.
    [[noreturn]] virtual void end_run(std::string_view last_words, int status) = 0;
};

// The home this build runs in, the one that Terminal::start() takes; each
// home's folder defines it.
std::unique_ptr<TerminalHome> make_terminal_home();

} // namespace lsq::platform
