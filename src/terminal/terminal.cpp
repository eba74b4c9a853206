// The terminal runs in a mode of the program's own: no canonical line
// editing and no echo by the line discipline, so that the console sees every
// byte the terminal sends, can tell the user's keys from the terminal's
// replies, and echoes the keys itself at a wait. The signals keep their
// keys (Ctrl-C is Ctrl-Break), and the settings found at start are put back
// on every way out.
#include "terminal/terminal.hpp"

#include "terminal/codepage866.hpp"
#include "terminal/signals.hpp"
#include "runtime/fault.hpp"
#include "runtime/write_fully.hpp"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <optional>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace lsq::platform {
namespace {

constexpr char escape = '\x1b';

// Puts a screen that an earlier program left in a bad state back into plain
// text: normal screen, visible cursor, ASCII character set, plain attributes,
// no scrolling margins, wrapping on, no mouse reports, numeric keypad.
constexpr std::string_view sane_screen = "\x1b[?1049l\x1b[?25h\x1b(B\x0f\x1b[0m\x1b[r\x1b[?7h"
                                         "\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1006l\x1b[?1l\x1b>";

// What the signal handlers may touch: plain data, set before they are
// installed and read with async-signal-safe calls only.
struct SignalState {
    volatile std::sig_atomic_t break_requested = 0;
    int wake_read = -1;
    int wake_write = -1;
    int settings_descriptor = -1;
    int output_descriptor = -1;
    bool have_saved = false;
    bool have_mode = false;
    termios saved{};
    termios mode{};
    char restore_sequence[256]{};
    std::size_t restore_length = 0;
};

SignalState signal_state;
std::optional<Transcoder> transcoder;

// Leaves whatever screen state the program entered; safe in a handler.
void leave_screen_state()
{
    if (signal_state.restore_length > 0) {
        write_fully(signal_state.output_descriptor, signal_state.restore_sequence, signal_state.restore_length);
        signal_state.restore_length = 0;
    }
}

// Puts the settings found at start back; safe in a handler.
void restore_settings()
{
    if (signal_state.have_saved) {
        ::tcsetattr(signal_state.settings_descriptor, TCSANOW, &signal_state.saved);
        signal_state.have_saved = false;
        signal_state.have_mode = false;
    }
}

void on_break(int /*signal*/)
{
    const int saved_errno = errno;
    signal_state.break_requested = 1;
    if (signal_state.wake_write >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t ignored = ::write(signal_state.wake_write, &byte, 1);
    }
    errno = saved_errno;
}

// Ends the process by the signal that asked for it, with the terminal put
// back first, so the shell sees the usual death by that signal.
void on_fatal_signal(int signal_number)
{
    leave_screen_state();
    restore_settings();
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// After a stop, the shell may have changed the settings; take ours again.
void on_continue(int /*signal*/)
{
    const int saved_errno = errno;
    if (signal_state.have_mode) {
        ::tcsetattr(signal_state.settings_descriptor, TCSANOW, &signal_state.mode);
    }
    errno = saved_errno;
}

// A signal the parent ignores stays ignored (nohup, a background job); the
// others are held back while a handler runs, so it never runs twice at once.
void install(int signal_number, void (*handler)(int))
{
    struct sigaction found {};
    if (::sigaction(signal_number, nullptr, &found) == 0 && found.sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = interrupting_signals();
    // No SA_RESTART: a Ctrl-C must wake a wait that blocks in poll.
    action.sa_flags = 0;
    ::sigaction(signal_number, &action, nullptr);
}

// The program's mode: its own echo and editing, the signal keys kept, Ctrl-C
// as interrupt whatever an earlier program set, Ctrl-Z without effect, and
// output passed as written (the console writes CR LF itself).
termios program_mode(const termios& found, bool utf8)
{
    termios mode = found;
    mode.c_iflag |= ICRNL | BRKINT;
    mode.c_iflag &= ~static_cast<tcflag_t>(INLCR | IGNCR | ISTRIP | IXON);
    if (utf8) {
        mode.c_iflag |= IUTF8;
    }
    mode.c_oflag |= OPOST;
    mode.c_oflag &= ~static_cast<tcflag_t>(ONLCR | OCRNL | ONOCR | ONLRET);
    mode.c_lflag |= ISIG;
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN | NOFLSH | TOSTOP);
    mode.c_cflag |= CREAD;
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    mode.c_cc[VINTR] = 0x03;
    mode.c_cc[VQUIT] = 0x1c;
    mode.c_cc[VSUSP] = _POSIX_VDISABLE;
    return mode;
}

void restore_at_exit()
{
    terminal().restore();
}

int milliseconds_until(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

bool utf8_continuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The locale a program would take for its characters: the first of LC_ALL,
// LC_CTYPE and LANG that is set.
std::string_view character_locale_name()
{
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return {};
}

// True when the locale's name says UTF-8 ("ru_RU.UTF-8", "C.utf8", ...).
bool names_utf8_locale(std::string_view name)
{
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) {
        return false;
    }
    std::string_view codeset = name.substr(dot + 1);
    codeset = codeset.substr(0, codeset.find('@'));
    std::string folded;
    for (const char letter : codeset) {
        if (letter != '-' && letter != '_') {
            folded.push_back(static_cast<char>(letter >= 'A' && letter <= 'Z' ? letter - 'A' + 'a' : letter));
        }
    }
    return folded == "utf8";
}

// Loading a locale costs as much as the rest of start-up together, so the
// names that settle the question are read directly: no locale, C and POSIX,
// and every UTF-8 locale all come out as UTF-8 (a UTF-8 locale that is not
// installed would fall back to C, which is written as UTF-8 too). Only other
// names are loaded and asked for their codeset.
std::string locale_codeset()
{
    const std::string_view name = character_locale_name();
    if (name.empty() || name == "C" || name == "POSIX" || names_utf8_locale(name)) {
        return "UTF-8";
    }
    if (std::setlocale(LC_CTYPE, "") == nullptr) {
        std::setlocale(LC_CTYPE, "C");
    }
    return nl_langinfo(CODESET);
}

} // namespace

Terminal& terminal()
{
    static Terminal instance;
    return instance;
}

void Terminal::start()
{
    const int descriptor = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (descriptor >= 0) {
        start_on(descriptor, descriptor);
    } else {
        // No controlling terminal: the standard streams are all there is.
        start_on(STDIN_FILENO, STDOUT_FILENO);
    }
}

void Terminal::start_on(int input_descriptor, int output_descriptor)
{
    input_ = input_descriptor;
    output_ = output_descriptor;
    input_is_terminal_ = ::isatty(input_) == 1;
    output_is_terminal_ = ::isatty(output_) == 1;

    // The terminal's codeset is the one thing the environment tells us.
    transcoder.emplace(locale_codeset());
    utf8_ = transcoder->writes_utf8();

    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
        signal_state.wake_read = wake[0];
        signal_state.wake_write = wake[1];
    }
    signal_state.output_descriptor = output_;
    ::signal(SIGPIPE, SIG_IGN);

    {
        // A signal between the change of mode and its handler would end the
        // run with the terminal left in our mode: signals wait until the
        // handlers are in place.
        const SignalsHeld held;
        if (input_is_terminal_ && ::tcgetattr(input_, &signal_state.saved) == 0) {
            signal_state.settings_descriptor = input_;
            signal_state.mode = program_mode(signal_state.saved, utf8_);
            signal_state.have_saved = true;
            // TCSANOW: what the user typed ahead stays in the queue.
            if (::tcsetattr(input_, TCSANOW, &signal_state.mode) == 0) {
                signal_state.have_mode = true;
            }
        }
        install(SIGINT, on_break);
        install(SIGTERM, on_fatal_signal);
        install(SIGHUP, on_fatal_signal);
        install(SIGQUIT, on_fatal_signal);
        install(SIGCONT, on_continue);
        // A crash, in the window library say, still gives the terminal back.
        install(SIGABRT, on_fatal_signal);
#if !defined(LSQ_SANITIZE)
        // (The sanitizers report these themselves.)
        for (const int crash : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
            install(crash, on_fatal_signal);
        }
#endif
    }
    set_exit_cleanup(restore_at_exit);
    std::atexit(restore_at_exit);

    write_control(sane_screen);
}

void Terminal::restore()
{
    const SignalsHeld held;
    leave_screen_state();
    restore_settings();
}

void Terminal::set_restore_sequence(std::string_view bytes)
{
    // A cut sequence would leave the terminal inside it: too long is a fault
    // of the program, not something to send in part.
    if (bytes.size() > sizeof signal_state.restore_sequence) {
        std::abort();
    }
    const SignalsHeld held;
    const std::size_t length = bytes.size();
    std::memcpy(signal_state.restore_sequence, bytes.data(), length);
    signal_state.restore_length = length;
}

void Terminal::request_break()
{
    signal_state.break_requested = 1;
}

// Ctrl-Break: what was typed is dropped, the screen shows "^C" and a line
// end, and the run ends with 255.
void Terminal::check_break()
{
    if (signal_state.break_requested == 0) {
        return;
    }
    const SignalsHeld held;
    leave_screen_state();
    if (input_is_terminal_) {
        ::tcflush(input_, TCIFLUSH);
    }
    keys_.clear();
    write_fully(output_, "^C\r\n", 4);
    restore_settings();
    ::_exit(255);
}

void Terminal::write_all(std::string_view bytes)
{
    check_break();
    if (!write_fully(output_, bytes.data(), bytes.size())) {
        fatal_error(fault_console_write);
    }
}

void Terminal::write_text(std::string_view cp866)
{
    location::count_operation();
    output_buffer_.clear();
    transcoder->transcode(cp866, output_buffer_);
    write_all(output_buffer_);
}

void Terminal::end_line()
{
    location::count_operation();
    write_all("\r\n");
}

void Terminal::clear_screen()
{
    location::count_operation();
    if (output_is_terminal_) {
        write_all("\x1b[H\x1b[2J");
    } else {
        check_break();
    }
}

void Terminal::write_control(std::string_view bytes)
{
    if (!output_is_terminal_) {
        return;
    }
    const SignalsHeld held;
    write_all(bytes);
}

// Sorts the terminal's bytes: escape sequences (CSI, SS3, and the string
// sequences DCS, OSC, APC, PM, SOS) are replies or function keys and are
// never echoed; everything else is a typed key.
void Terminal::take_input(const char* bytes, std::size_t length)
{
    constexpr std::size_t longest_sequence = 1 << 20;
    for (std::size_t index = 0; index < length; ++index) {
        const char byte = bytes[index];
        if (sequence_.empty()) {
            if (byte == escape) {
                sequence_.push_back(byte);
            } else {
                keys_.push_back(byte);
            }
            continue;
        }
        // Replies hold no control characters but Escape (and BEL closing an
        // OSC), so one that comes inside a sequence was typed: a key such as
        // Enter after Alt and a bracket must still end the wait.
        if (static_cast<unsigned char>(byte) < 0x20 && byte != escape && byte != '\a') {
            sequence_.clear();
            keys_.push_back(byte);
            continue;
        }
        sequence_.push_back(byte);
        const char kind = sequence_[1];
        bool finished = false;
        if (sequence_.size() == 2) {
            if (std::string_view("[O]P_^X").find(kind) == std::string_view::npos) {
                // A lone Escape, or Alt with a key: the Escape is dropped and
                // the key that follows it counts as typed.
                sequence_.clear();
                if (byte == escape) {
                    sequence_.push_back(byte);
                } else {
                    keys_.push_back(byte);
                }
            }
            continue;
        }
        if (kind == '[') {
            finished = byte >= 0x40 && byte <= 0x7e;
        } else if (kind == 'O') {
            finished = true;
        } else {
            finished = (kind == ']' && byte == '\a')
                       || (byte == '\\' && sequence_[sequence_.size() - 2] == escape);
        }
        if (finished) {
            if (collecting_replies_) {
                replies_.append(sequence_);
            }
            sequence_.clear();
        } else if (sequence_.size() > longest_sequence) {
            sequence_.clear();
        }
    }
}

Terminal::Waited Terminal::wait_for_input(int timeout_milliseconds, bool serve_companion)
{
    pollfd descriptors[3]{};
    nfds_t count = 0;
    const nfds_t wake_slot = count;
    descriptors[count++] = {signal_state.wake_read, POLLIN, 0};
    nfds_t input_slot = 3;
    if (!input_ended_) {
        input_slot = count;
        descriptors[count++] = {input_, POLLIN, 0};
    }
    nfds_t companion_slot = 3;
    if (serve_companion && companion_ != nullptr) {
        if (companion_->poll_descriptor() >= 0) {
            companion_slot = count;
            descriptors[count++] = {companion_->poll_descriptor(), POLLIN, 0};
        }
        const int companion_timeout = companion_->poll_timeout_milliseconds();
        if (companion_timeout >= 0 && (timeout_milliseconds < 0 || companion_timeout < timeout_milliseconds)) {
            timeout_milliseconds = companion_timeout;
        }
    }
    const int ready = ::poll(descriptors, count, timeout_milliseconds);
    if (ready < 0) {
        if (errno != EINTR) {
            fatal_error(fault_console_read);
        }
        check_break();
        return Waited::timeout;
    }
    if ((descriptors[wake_slot].revents & POLLIN) != 0) {
        char drained[64];
        while (::read(signal_state.wake_read, drained, sizeof drained) > 0) {
        }
        check_break();
    }
    if (input_slot < count && descriptors[input_slot].revents != 0) {
        char bytes[4096];
        const ssize_t result = ::read(input_, bytes, sizeof bytes);
        if (result > 0) {
            take_input(bytes, static_cast<std::size_t>(result));
            return Waited::input;
        }
        if (result == 0 && !input_is_terminal_) {
            input_ended_ = true;
            return Waited::ended;
        }
        if (result < 0 && (errno == EINTR || errno == EAGAIN)) {
            check_break();
            return Waited::timeout;
        }
        // A terminal that reads nothing or fails has gone away.
        fatal_error(fault_console_read);
    }
    if (companion_slot < count && descriptors[companion_slot].revents != 0) {
        return Waited::companion;
    }
    return ready == 0 ? Waited::timeout : Waited::input;
}

// Applies one typed key to the line; true when it ends the line.
bool Terminal::edit_line(char key)
{
    if (key != '\n') {
        line_feed_ends_nothing_ = false;
    }
    constexpr std::size_t longest_kept_line = 1 << 16;
    switch (key) {
    case '\r':
        line_feed_ends_nothing_ = true;
        return true;
    case '\n':
        // CR LF from a file with DOS line ends is one line end, not two.
        if (line_feed_ends_nothing_) {
            line_feed_ends_nothing_ = false;
            return false;
        }
        return true;
    case '\x04':
        // Ctrl-D on an empty line is the end of input, which ends a wait.
        return line_.empty();
    case '\x7f':
    case '\b':
        if (!line_.empty()) {
            while (utf8_ && line_.size() > 1 && utf8_continuation(line_.back())) {
                line_.pop_back();
            }
            line_.pop_back();
            output_buffer_.append("\b \b");
        }
        return false;
    case '\x15':
        while (!line_.empty()) {
            edit_line('\x7f');
        }
        return false;
    default:
        break;
    }
    if (static_cast<unsigned char>(key) < 0x20) {
        return false;
    }
    // The line is discarded; only its tail is needed for editing.
    if (line_.size() >= longest_kept_line) {
        line_.erase(0, longest_kept_line / 2);
    }
    line_.push_back(key);
    output_buffer_.push_back(key);
    return false;
}

void Terminal::read_line()
{
    location::count_operation();
    check_break();
    if (companion_ != nullptr) {
        companion_->before_wait();
    }
    line_.clear();
    for (;;) {
        check_break();
        output_buffer_.clear();
        std::size_t used = 0;
        bool ended = false;
        while (used < keys_.size() && !ended) {
            ended = edit_line(keys_[used++]);
        }
        keys_.erase(0, used);
        const bool echo = input_is_terminal_ && output_is_terminal_;
        if (echo && !output_buffer_.empty()) {
            write_all(output_buffer_);
        }
        if (ended || input_ended_) {
            break;
        }
        if (companion_ != nullptr) {
            const WaitCompanion::Event event = companion_->pump();
            if (event == WaitCompanion::Event::interrupt) {
                request_break();
                continue;
            }
            if (event != WaitCompanion::Event::none) {
                break;
            }
        }
        wait_for_input(-1, true);
    }
    line_.clear();
    write_all("\r\n");
}

std::string Terminal::query(std::string_view request, const ReplyComplete& complete,
                            std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    replies_.clear();
    collecting_replies_ = true;
    write_control(request);
    while (!complete(replies_)) {
        const int left = milliseconds_until(deadline);
        if (left == 0 || wait_for_input(left, false) == Waited::ended) {
            break;
        }
    }
    collecting_replies_ = false;
    std::string replies;
    replies.swap(replies_);
    return replies;
}

} // namespace lsq::platform
