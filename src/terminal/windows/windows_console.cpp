// The terminal's home on Windows: the console itself (CONIN$ and CONOUT$),
// so that redirected standard streams change nothing, as the controlling
// terminal is used elsewhere. Text goes out as UTF-16 through the console
// API, which shows it right whatever the console's code page, and keys come
// in as input records. The console takes no control sequences here: the
// screen is cleared through the API, and the plot has a window of its own.
// Ctrl-C and Ctrl-Break reach a handler on a thread of the system's, which
// asks for the program's Ctrl-Break and wakes the wait; closing the console
// window ends the run at once, as the system would, with the console's modes
// put back first. A console without a window, which nobody sees or types
// into, counts as none: the standard streams are used there.
#include "runtime/fault.hpp"
#include "terminal/terminal_home.hpp"
#include "terminal/transcoder.hpp"
#include "terminal/windows/blocking_reader.hpp"
#include "terminal/windows/console_keys.hpp"
#include "terminal/windows/utf16.hpp"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>

namespace lsq::platform {
namespace {

// What a process ended from its console (Ctrl-C unhandled, the window
// closed) reports as its status.
constexpr int status_console_ended = static_cast<int>(0xC000013AU);

// Pipes cannot be waited on: their input is looked at this often.
constexpr DWORD pipe_poll_milliseconds = 50;

// WriteConsoleW takes a bounded piece at a time on older systems.
constexpr std::size_t write_piece = 8192;

bool is_console(HANDLE handle)
{
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

HANDLE open_console(const wchar_t* name, HANDLE otherwise)
{
    HANDLE handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, OPEN_EXISTING, 0, nullptr);
    return handle != INVALID_HANDLE_VALUE ? handle : otherwise;
}

class WindowsConsole;
std::atomic<WindowsConsole*> the_console { nullptr };

BOOL WINAPI on_console_control(DWORD event);

class WindowsConsole final : public TerminalHome {
public:
    WindowsConsole()
        : wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr))
    {
    }

    ~WindowsConsole() override
    {
        give_back();
        // Fails only where the console was never taken over, which leaves no
        // handler to remove.
        static_cast<void>(SetConsoleCtrlHandler(on_console_control, FALSE));
        the_console.store(nullptr);
        if (wake_ != nullptr) {
            // Cannot fail on an event this home made; the process ends soon.
            static_cast<void>(CloseHandle(wake_));
        }
    }

    Found open() override
    {
        // A program started with a console that has no window (by an IDE's
        // output panel or a script runner, with pipes for its standard
        // streams) would write where nobody looks and wait for keys nobody
        // can type: there the standard streams are its terminal, as where
        // there is no console at all.
        const bool console_shown = GetConsoleWindow() != nullptr;
        input_ = console_shown ? open_console(L"CONIN$", GetStdHandle(STD_INPUT_HANDLE))
                               : GetStdHandle(STD_INPUT_HANDLE);
        output_ = console_shown ? open_console(L"CONOUT$", GetStdHandle(STD_OUTPUT_HANDLE))
                                : GetStdHandle(STD_OUTPUT_HANDLE);
        input_is_console_ = is_console(input_);
        output_is_console_ = is_console(output_);
        input_kind_ = input_is_console_ ? FILE_TYPE_CHAR : GetFileType(input_);
        // Text comes to this home as UTF-8, which it turns into UTF-16 for
        // the console, or writes as it is where the output is no console.
        return { input_is_console_, output_is_console_, false, "UTF-8" };
    }

    void take_over(bool /*utf8*/) override
    {
        the_console.store(this);
        if (input_is_console_ && GetConsoleMode(input_, &found_input_mode_) != 0) {
            // The line editor echoes and edits; Ctrl-C stays the system's,
            // which hands it to the handler below.
            const DWORD mode = (found_input_mode_
                                   & ~static_cast<DWORD>(
                                       ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT))
                | ENABLE_PROCESSED_INPUT;
            input_mode_changed_ = SetConsoleMode(input_, mode) != 0;
        }
        if (output_is_console_ && GetConsoleMode(output_, &found_output_mode_) != 0) {
            // Line ends and wrapping at the right edge are the console's
            // work. Without its terminal sequences the cursor goes on to
            // the next row as soon as a row is full, where a backspace finds
            // it in the first column (back_one_column).
            const DWORD mode = (found_output_mode_ | ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT)
                & ~static_cast<DWORD>(ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN);
            output_mode_changed_ = mode != found_output_mode_ && SetConsoleMode(output_, mode) != 0;
        }
        // Without the handler Ctrl-C ends the process as the system's own
        // would: there is no other way to hear of it.
        static_cast<void>(SetConsoleCtrlHandler(on_console_control, TRUE));
    }

    bool write(std::string_view bytes, SequenceTracker& written) override
    {
        if (output_is_console_) {
            wide_.clear();
            decoder_.decode(bytes, wide_);
            std::u16string_view rest = wide_;
            while (!rest.empty()) {
                const std::size_t backspace = rest.find(u'\b');
                write_console(rest.substr(0, backspace));
                if (backspace == std::u16string_view::npos) {
                    break;
                }
                back_one_column();
                rest.remove_prefix(backspace + 1);
            }
        } else if (!write_bytes(bytes)) {
            fatal_error(fault_console_write);
        }
        written.take(bytes);
        return true;
    }

    Waited wait(const Wait& wait, std::string& input) override
    {
        if (wait.read_input && input_is_console_) {
            return wait_for_console(wait, input);
        }
        if (wait.read_input && reader_.started()) {
            return wait_for_reader(wait, input);
        }
        if (wait.read_input && input_kind_ == FILE_TYPE_PIPE) {
            return wait_for_pipe(wait, input);
        }
        if (wait.read_input) {
            // A file or a device is always ready: read it at once.
            return read_file(wait.most_bytes, input);
        }
        const DWORD woken = wait_on(nullptr, wait.timeout_milliseconds, wait.companion != nullptr);
        return woken == WAIT_OBJECT_0 + 1 ? Waited::companion : Waited::timeout;
    }

    [[nodiscard]] std::optional<WindowSize> window_size() const override
    {
        CONSOLE_SCREEN_BUFFER_INFO info {};
        if (!output_is_console_ || GetConsoleScreenBufferInfo(output_, &info) == 0) {
            return std::nullopt;
        }
        return WindowSize { info.srWindow.Right - info.srWindow.Left + 1,
            info.srWindow.Bottom - info.srWindow.Top + 1, 0, 0 };
    }

    bool clear_screen() override
    {
        CONSOLE_SCREEN_BUFFER_INFO info {};
        if (!output_is_console_ || GetConsoleScreenBufferInfo(output_, &info) == 0) {
            return false;
        }
        const auto cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
        const COORD home { 0, 0 };
        DWORD done = 0;
        if (FillConsoleOutputCharacterW(output_, L' ', cells, home, &done) == 0
            || FillConsoleOutputAttribute(output_, info.wAttributes, cells, home, &done) == 0
            || SetConsoleCursorPosition(output_, home) == 0) {
            fatal_error(fault_console_write);
        }
        return true;
    }

    [[nodiscard]] bool break_requested() const override { return break_requested_.load(); }

    void ask_for_break() override
    {
        break_requested_.store(true);
        if (wake_ != nullptr) {
            // Cannot fail on an event this home made and has not closed.
            static_cast<void>(SetEvent(wake_));
        }
    }

    // The plot has its own window, so nothing on the console is drawn again.
    bool take_resize() override { return false; }
    // A console program is never stopped and continued.
    bool take_screen_taken_back() override { return false; }
    // No control sequences are sent to the console, so none are kept.
    bool keep_restore_sequence(std::string_view /*bytes*/) override { return true; }
    bool keep_continue_sequence(std::string_view /*bytes*/) override { return true; }

    void give_back() override
    {
        // From the handler's thread and the main one at once, it runs once.
        if (given_back_.exchange(true)) {
            return;
        }
        // A console that refuses its own modes back, as the run ends, leaves
        // nothing else to try.
        if (input_mode_changed_) {
            static_cast<void>(SetConsoleMode(input_, found_input_mode_));
        }
        if (output_mode_changed_) {
            static_cast<void>(SetConsoleMode(output_, found_output_mode_));
        }
    }

    [[noreturn]] void end_run(std::string_view last_words, int status) override
    {
        if (input_is_console_) {
            // Keys left unread would reach the shell; where they cannot be
            // thrown away, the run ends all the same.
            static_cast<void>(FlushConsoleInputBuffer(input_));
        }
        std::u16string wide;
        Utf8Decoder().decode(last_words, wide);
        if (output_is_console_) {
            DWORD count = 0;
            // The run ends whether or not the console still takes them.
            static_cast<void>(
                WriteConsoleW(output_, wide.data(), static_cast<DWORD>(wide.size()), &count, nullptr));
        } else {
            [[maybe_unused]] const bool written = write_bytes(last_words);
        }
        give_back();
        std::_Exit(status);
    }

    // The console window closed, or the user logs off: the system ends the
    // process once the handler returns, or a few seconds later.
    [[noreturn]] void end_with_console()
    {
        give_back();
        ExitProcess(static_cast<UINT>(status_console_ended));
    }

private:
    // Waits for the wake-up, the handle (unless null) or, with the companion,
    // for a message to its window. WAIT_OBJECT_0 is the wake-up, + 1 the
    // companion or the handle, + 2 the companion with a handle; otherwise a
    // time-out.
    DWORD wait_on(HANDLE handle, int timeout_milliseconds, bool companion)
    {
        HANDLE handles[2] { wake_, handle };
        const DWORD count = handle != nullptr ? 2 : 1;
        const DWORD timeout = timeout_milliseconds < 0 ? INFINITE : static_cast<DWORD>(timeout_milliseconds);
        const DWORD woken = companion
            ? MsgWaitForMultipleObjectsEx(count, handles, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE)
            : WaitForMultipleObjects(count, handles, FALSE, timeout);
        if (woken == WAIT_FAILED) {
            fatal_error(fault_console_read);
        }
        return woken;
    }

    Waited wait_for_console(const Wait& wait, std::string& input)
    {
        const DWORD woken = wait_on(input_, wait.timeout_milliseconds, wait.companion != nullptr);
        if (woken == WAIT_OBJECT_0 + 2) {
            return Waited::companion;
        }
        if (woken != WAIT_OBJECT_0 + 1) {
            return Waited::timeout;
        }
        DWORD pending = 0;
        if (GetNumberOfConsoleInputEvents(input_, &pending) == 0) {
            return Waited::failed;
        }
        if (pending == 0) {
            return Waited::timeout;
        }
        INPUT_RECORD records[64];
        DWORD count = 0;
        const auto most = static_cast<DWORD>(std::min<std::size_t>(
            { std::size(records), pending, std::max<std::size_t>(wait.most_bytes, 1) }));
        if (ReadConsoleInputW(input_, records, most, &count) == 0) {
            return Waited::failed;
        }
        const std::size_t before = input.size();
        if (keys_.take(records, count, input)) {
            ask_for_break();
        }
        return input.size() > before ? Waited::input : Waited::timeout;
    }

    Waited wait_for_pipe(const Wait& wait, std::string& input)
    {
        DWORD available = 0;
        if (PeekNamedPipe(input_, nullptr, 0, nullptr, &available, nullptr) == 0) {
            // The writer has gone: what it wrote has all been read.
            if (GetLastError() == ERROR_BROKEN_PIPE) {
                return Waited::ended;
            }
            // A pipe that cannot be peeked is read blocking, by a thread.
            if (!reader_.start(input_)) {
                return Waited::failed;
            }
            return wait_for_reader(wait, input);
        }
        if (available > 0) {
            return read_file(std::min<std::size_t>(available, wait.most_bytes), input);
        }
        const int timeout = wait.timeout_milliseconds < 0
            ? static_cast<int>(pipe_poll_milliseconds)
            : std::min(wait.timeout_milliseconds, static_cast<int>(pipe_poll_milliseconds));
        const DWORD woken = wait_on(nullptr, timeout, wait.companion != nullptr);
        return woken == WAIT_OBJECT_0 + 1 ? Waited::companion : Waited::timeout;
    }

    Waited wait_for_reader(const Wait& wait, std::string& input)
    {
        reader_.ask(wait.most_bytes);
        const DWORD woken = wait_on(reader_.done(), wait.timeout_milliseconds, wait.companion != nullptr);
        if (woken == WAIT_OBJECT_0 + 2) {
            return Waited::companion;
        }
        if (woken != WAIT_OBJECT_0 + 1) {
            return Waited::timeout;
        }
        switch (reader_.take(input)) {
        case BlockingReader::Result::input:
            return Waited::input;
        case BlockingReader::Result::ended:
            return Waited::ended;
        case BlockingReader::Result::failed:
            break;
        }
        return Waited::failed;
    }

    Waited read_file(std::size_t most_bytes, std::string& input)
    {
        char bytes[4096];
        DWORD count = 0;
        const auto wanted = static_cast<DWORD>(std::min(sizeof bytes, std::max<std::size_t>(most_bytes, 1)));
        if (ReadFile(input_, bytes, wanted, &count, nullptr) == 0) {
            return GetLastError() == ERROR_BROKEN_PIPE ? Waited::ended : Waited::failed;
        }
        if (count == 0) {
            return Waited::ended;
        }
        input.append(bytes, count);
        return Waited::input;
    }

    void write_console(std::u16string_view text)
    {
        while (!text.empty()) {
            DWORD count = 0;
            const auto piece = static_cast<DWORD>(std::min(text.size(), write_piece));
            if (WriteConsoleW(output_, text.data(), piece, &count, nullptr) == 0 || count == 0) {
                fatal_error(fault_console_write);
            }
            text.remove_prefix(count);
        }
    }

    // A backspace, but one that goes back from the first column to the last
    // of the row above, where the console's own does nothing: the line
    // editor takes a line back over the rows it wrapped across. The console
    // wraps at the width of its buffer, which may be wider than its window.
    void back_one_column()
    {
        CONSOLE_SCREEN_BUFFER_INFO info {};
        if (GetConsoleScreenBufferInfo(output_, &info) == 0) {
            fatal_error(fault_console_write);
        }
        COORD cursor = info.dwCursorPosition;
        if (cursor.X > 0) {
            --cursor.X;
        } else if (cursor.Y > 0) {
            cursor.X = static_cast<SHORT>(info.dwSize.X - 1);
            --cursor.Y;
        } else {
            return;
        }
        if (SetConsoleCursorPosition(output_, cursor) == 0) {
            fatal_error(fault_console_write);
        }
    }

    bool write_bytes(std::string_view bytes)
    {
        while (!bytes.empty()) {
            DWORD count = 0;
            const auto piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 20));
            if (WriteFile(output_, bytes.data(), piece, &count, nullptr) == 0 || count == 0) {
                return false;
            }
            bytes.remove_prefix(count);
        }
        return true;
    }

    HANDLE input_ = INVALID_HANDLE_VALUE;
    HANDLE output_ = INVALID_HANDLE_VALUE;
    HANDLE wake_ = nullptr;
    bool input_is_console_ = false;
    bool output_is_console_ = false;
    DWORD input_kind_ = FILE_TYPE_UNKNOWN;
    DWORD found_input_mode_ = 0;
    DWORD found_output_mode_ = 0;
    bool input_mode_changed_ = false;
    bool output_mode_changed_ = false;
    std::atomic<bool> given_back_ { false };
    std::atomic<bool> break_requested_ { false };
    Utf8Decoder decoder_;
    std::u16string wide_;
    ConsoleKeys keys_;
    BlockingReader reader_;
};

BOOL WINAPI on_console_control(DWORD event)
{
    WindowsConsole* console = the_console.load();
    if (console == nullptr) {
        return FALSE;
    }
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        // Acted on at the next write or wait, as a Ctrl-Break is.
        console->ask_for_break();
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        console->end_with_console();
    default:
        return FALSE;
    }
}

} // namespace

std::unique_ptr<TerminalHome> make_terminal_home()
{
    return std::make_unique<WindowsConsole>();
}

// The console is written in UTF-16, which this home makes from UTF-8 itself.
std::unique_ptr<CodesetConverter> open_codeset_converter(std::string_view /*codeset*/)
{
    return nullptr;
}

} // namespace lsq::platform
