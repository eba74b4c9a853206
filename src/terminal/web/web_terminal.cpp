// The terminal's home in a web page, where the page's terminal emulator
// stands for the controlling terminal: writes reach it through standard
// output (web_terminal.js sends them on as bytes), keys and replies come from
// it, and a wait gives the page back its event loop until a key arrives or
// the time is up. There are no settings to save and no signals: the page
// hands Ctrl-C over as a request for Ctrl-Break, which every operation and
// wait serves as the terminal does it natively.
#include "runtime/fault.hpp"
#include "runtime/posix/write_fully.hpp"
#include "terminal/terminal_home.hpp"
#include "terminal/transcoder.hpp"

#include <algorithm>
#include <unistd.h>

extern "C" {
// Blocks, through Asyncify, until input is pending or the time (-1: none) is up.
int lsq_web_wait_for_input(int timeout_milliseconds);
// Moves up to capacity pending bytes into buffer and says how many.
int lsq_web_take_input(char* buffer, int capacity);
// True once Ctrl-C has been typed in the page.
int lsq_web_break_requested();
// The columns of the page's terminal now.
int lsq_web_columns();
}

namespace lsq::platform {
namespace {

class WebTerminal final : public TerminalHome {
public:
    Found open() override
    {
        // The page's terminal both shows and answers, as a real one does,
        // and takes UTF-8 only, whatever a locale would say.
        return { true, true, true, "UTF-8" };
    }

    void take_over(bool /*utf8*/) override { }

    bool write(std::string_view bytes, SequenceTracker& written) override
    {
        if (!write_fully(STDOUT_FILENO, bytes.data(), bytes.size())) {
            fatal_error(fault_console_write);
        }
        written.take(bytes);
        return true;
    }

    Waited wait(const Wait& wait, std::string& input) override
    {
        // What the wait came back for is found by taking the input.
        [[maybe_unused]] const int pending = lsq_web_wait_for_input(wait.timeout_milliseconds);
        char bytes[4096];
        const int count
            = lsq_web_take_input(bytes, static_cast<int>(std::min(sizeof bytes, wait.most_bytes)));
        if (count <= 0) {
            return Waited::timeout;
        }
        input.append(bytes, static_cast<std::size_t>(count));
        return Waited::input;
    }

    // The page sizes its terminal once, for the plot at its own size, and
    // says so in its replies to the size queries; its columns are told here
    // too, for the line editor, and the rows left to those replies.
    [[nodiscard]] std::optional<WindowSize> window_size() const override
    {
        const int columns = lsq_web_columns();
        return columns > 0 ? std::optional<WindowSize>(WindowSize { columns, 0, 0, 0 }) : std::nullopt;
    }

    [[nodiscard]] bool break_requested() const override
    {
        return break_asked_ || lsq_web_break_requested() != 0;
    }
    void ask_for_break() override { break_asked_ = true; }
    bool take_resize() override { return false; }
    // The page is never stopped, so it never continues.
    bool take_screen_taken_back() override { return false; }

    bool keep_restore_sequence(std::string_view bytes) override
    {
        restore_sequence_.assign(bytes);
        return true;
    }
    bool keep_continue_sequence(std::string_view /*bytes*/) override { return true; }

    void give_back() override
    {
        if (restore_sequence_.empty()) {
            return;
        }
        const std::string bytes = std::move(restore_sequence_);
        restore_sequence_.clear();
        // On the way out nothing can be done about a terminal that takes no more.
        [[maybe_unused]] const bool written = write_fully(STDOUT_FILENO, bytes.data(), bytes.size());
    }

    [[noreturn]] void end_run(std::string_view last_words, int status) override
    {
        give_back();
        char dropped[256];
        while (lsq_web_take_input(dropped, sizeof dropped) > 0) { }
        // The run ends whether or not the screen still takes them.
        [[maybe_unused]] const bool written
            = write_fully(STDOUT_FILENO, last_words.data(), last_words.size());
        ::_exit(status);
    }

private:
    std::string restore_sequence_;
    bool break_asked_ = false;
};

} // namespace

std::unique_ptr<TerminalHome> make_terminal_home()
{
    return std::make_unique<WebTerminal>();
}

// The page's terminal takes UTF-8, which the transcoder writes itself.
std::unique_ptr<CodesetConverter> open_codeset_converter(std::string_view /*codeset*/)
{
    return nullptr;
}

} // namespace lsq::platform
