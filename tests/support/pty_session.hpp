// Runs a program in a pseudo-terminal as a person at a terminal would: the
// pseudo-terminal is the program's controlling terminal, the test holds the
// master side, reads what the screen receives and types keys. A second
// descriptor of the terminal side stays with the test, so the terminal's
// settings can be looked at before, during and after the run. The harness
// of every test with a child on a terminal or pipes, built on the child
// process of support/child.hpp: what runs may also be code of the test
// itself, in a forked child, where it needs a console of its own (the
// console is one per process), and its streams may be pipes only.
#pragma once

#include "support/child.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <termios.h>
#include <vector>

namespace lsq::testing {

// Where one of the program's standard streams goes.
enum class Stream {
    terminal, // the pseudo-terminal
    null, // /dev/null
    pipe, // a pipe whose other end the test holds
    broken, // input: a descriptor open for writing only; output: a pipe nobody reads
    closed, // no descriptor at all: the program starts with the number free
    inherited, // the test's own stream of that number
    given, // the test's descriptor in SessionSetup::given (a pipe it has filled, say)
};

struct SessionSetup {
    // The program's whole environment, "NAME=value" each.
    std::vector<std::string> environment;
    // False: the program gets a session of its own without a controlling
    // terminal; the pseudo-terminal is open only in the streams that are
    // Stream::terminal.
    bool controlling_terminal = true;
    Stream input = Stream::terminal;
    Stream output = Stream::terminal;
    Stream error_output = Stream::terminal;
    // The descriptors of the streams that are Stream::given, by number; the
    // test keeps its own and closes them when it likes.
    std::array<int, 3> given { -1, -1, -1 };
    // Written to the input pipe before the program starts.
    std::string input_text;
    // Closes the input pipe after input_text, so the program reads its end.
    bool close_input = true;
    // The terminal's settings when the program starts; the system's default
    // for a new pseudo-terminal otherwise.
    std::optional<termios> terminal_mode;
    // Keys typed before the program starts.
    std::string typed_ahead;
    // The terminal's size in rows and columns (and pixels, where they are
    // not 0): the screen of the console the program was written for.
    winsize size { 25, 80, 0, 0 };
    // The program's arguments after its name.
    std::vector<std::string> arguments;
};

// An environment without a display, so that graphics cannot start, with
// locale_settings ("LC_ALL=C", say) added.
std::vector<std::string> environment_without_display(const std::vector<std::string>& locale_settings);

// Variables to set, by name; one without a value is removed.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

// The test's own environment with the changes made, then the settings
// ("NAME=value" each, as from a locale lookup) over them: a run on the
// display the test has found needs everything the test was given for it,
// whatever a desktop or a sanitizer build put there.
std::vector<std::string> own_environment_with(
    const EnvironmentChanges& changes, const std::vector<std::string>& settings = {});

class PtySession {
public:
    explicit PtySession(const SessionSetup& setup, const char* program = LSQPLOT_BINARY);
    // Runs body in a forked child set up as a program would be (streams,
    // session, signals), in the test's own environment (setup.environment
    // and arguments are the program's only); its result is the child's exit
    // status.
    PtySession(const SessionSetup& setup, const std::function<int()>& body);
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;
    // Kills the program if it still runs.
    ~PtySession();

    // The program's process, for tools that find its window or read its
    // use of the processor.
    [[nodiscard]] int pid() const { return child_->pid(); }
    // Everything the terminal has received so far.
    [[nodiscard]] const std::string& screen() const { return screen_; }
    // Everything read from the output pipe so far.
    [[nodiscard]] const std::string& output() const { return output_; }
    [[nodiscard]] const std::string& error_output() const { return error_output_; }

    // Reads until the screen holds pattern at or after from; returns the
    // screen from `from` to the pattern's end, or nothing on timeout.
    std::optional<std::string> read_through(
        std::string_view pattern, std::size_t from = 0, std::chrono::milliseconds timeout = patience);
    // The same for the output pipe.
    std::optional<std::string> read_output_through(
        std::string_view pattern, std::size_t from = 0, std::chrono::milliseconds timeout = patience);

    // Reads whatever the streams have within the time, for a test that
    // answers what the screen receives as it comes.
    void read_for(std::chrono::milliseconds time);
    // Reads the streams until done holds; false when it still does not
    // after the time. read_screen false leaves the master side unread
    // meanwhile, as a terminal that has stopped reading.
    bool read_until(
        const std::function<bool()>& done, std::chrono::milliseconds timeout, bool read_screen = true);
    // Types keys, reading the screen meanwhile so that the program's echo
    // never blocks it.
    void type(std::string_view keys);
    // Gives the terminal a new size, as a terminal emulator's window resized.
    void resize(const winsize& size);
    // Writes to the input pipe; close_input ends it.
    void write_input(std::string_view text);
    void close_input();

    void send_signal(int signal_number) const;
    // Blocks until the program has stopped (after SIGSTOP).
    void wait_until_stopped();
    // Reads all streams until the program ends; its wait status, or nothing
    // on timeout (at once for a timeout of 0, when it still runs). Also
    // reads what is left in the output pipes afterwards.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout = patience);

    // The terminal's settings as the program found them at its start.
    [[nodiscard]] const termios& initial_mode() const { return initial_mode_; }
    // The terminal's settings now, read through the test's own descriptor.
    [[nodiscard]] termios terminal_mode() const;
    // Bytes typed but not yet read by anyone.
    [[nodiscard]] int pending_input() const;
    // Once the program has ended: what was typed and is left unread, for
    // the shell that reads next. A marker typed behind it makes sure that
    // nothing still on its way is missed; it is all read away, and the
    // terminal's settings stay as they are.
    std::string unread_input();

private:
    // Everything up to the fork; the child's ends of the pipes, and the
    // terminal side's name.
    std::string prepare(const SessionSetup& setup, std::array<int, 3>& child_ends);
    // Runs work in the child set up for the session.
    void start(const SessionSetup& setup, const std::string& terminal_name, std::array<int, 3>& child_ends,
        const std::function<int()>& work);
    // One round of waiting: reads whatever any stream has, and notices the
    // program's end.
    void pump(int timeout_milliseconds, bool want_write = false, bool read_screen = true);
    void drain_pipes();

    int master_ = -1;
    int terminal_ = -1;
    int input_pipe_ = -1;
    int output_pipe_ = -1;
    int error_pipe_ = -1;
    std::optional<Child> child_;
    termios initial_mode_ {};
    std::string screen_;
    std::string output_;
    std::string error_output_;
};

// The settings of a new pseudo-terminal, as the system makes them.
termios fresh_terminal_mode();

// Bytes made readable in a failure message: controls and bytes above 0x7E
// as escapes.
std::string visible(std::string_view bytes);

// The program's mode and the one found must match field by field.
std::string describe_mode_difference(const termios& expected, const termios& actual);

} // namespace lsq::testing
