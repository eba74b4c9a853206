// The console's terminal: the controlling terminal when there is one (so
// redirected standard streams change nothing), standard input and output
// otherwise. It owns the terminal's settings, puts them back on every exit
// path, turns Ctrl-C into the program's Ctrl-Break, transcodes the program's
// code page 866 texts to the user's codeset and parses what the terminal
// sends into typed keys and replies to queries. What the system does for it
// is its home's (terminal_home.hpp).
#pragma once

#include "terminal/escape_sequence.hpp"
#include "terminal/key_sorter.hpp"
#include "terminal/line_editor.hpp"
#include "terminal/terminal_home.hpp"
#include "terminal/transcoder.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lsq::platform {

// What a home's wait can watch for a companion besides the terminal, such as
// a window system's connection. Each home that has any defines it
// (posix/wait_sources.hpp); one whose waits serve a companion by themselves
// needs none.
class WaitSources;

// Something besides the keyboard that a wait serves, such as a plot window.
class WaitCompanion {
public:
    enum class Event { none, enter, closed, interrupt };

    WaitCompanion() = default;
    WaitCompanion(const WaitCompanion&) = delete;
    WaitCompanion& operator=(const WaitCompanion&) = delete;
    virtual ~WaitCompanion() = default;

    // Brings what the companion shows up to date before the wait blocks.
    virtual void before_wait() = 0;
    // Adds what becomes ready when pump has work; nothing by default, for a
    // companion that the time or the home's own wait serves.
    virtual void watch(WaitSources& /*sources*/) const { }
    // How long the wait may block before pump must run again; -1 for ever.
    [[nodiscard]] virtual int poll_timeout_milliseconds() const = 0;
    // Handles what is pending and says whether it ends the wait.
    virtual Event pump() = 0;
};

// Says whether the replies read so far answer a query completely.
using ReplyComplete = std::function<bool(std::string_view replies)>;

// How long a terminal that answers at all may take to answer a request over
// a slow link: a query to a terminal known to answer waits that long for its
// answer, and the end of the run waits until the last request is that old
// for the answers still owed.
inline constexpr std::chrono::milliseconds answer_patience { 3000 };

// The answers of one kind to device attributes requests (primary or
// secondary) heard so far, against the requests sent.
struct AnswersOfAKind {
    std::size_t requests = 0;
    std::size_t answers = 0;
    std::string last;
    // The last answer came with none owed.
    bool last_unowed = false;

    // Notes an answer; true when it is the second copy of a terminal that
    // answers twice: owed to nobody, right behind the same answer, owed.
    bool note(std::string_view answer);
};

class Terminal {
public:
    // Opens the controlling terminal (or falls back to the standard streams),
    // saves its settings, sets the program's mode and installs the signal
    // handling. Afterwards the screen is in a readable text state. TERM
    // "dumb", empty or unset says the terminal takes no control sequences.
    void start();
    // The same in a given home instead of the build's own (a test's
    // pseudo-terminal, say).
    void start(std::unique_ptr<TerminalHome> home);

    // True when the output is a terminal.
    [[nodiscard]] bool is_terminal() const { return output_is_terminal_; }
    // True when the output is a terminal that takes control sequences; where
    // it is false, write_control and clear_screen send nothing and query
    // answers nothing without asking.
    [[nodiscard]] bool accepts_control_sequences() const { return accepts_control_sequences_; }
    // True when the input is a terminal too, so it can answer queries.
    [[nodiscard]] bool input_is_terminal() const { return input_is_terminal_; }
    // The size of the text area as the system knows it, nothing where it
    // does not.
    [[nodiscard]] std::optional<WindowSize> window_size() const;

    // Writes code page 866 text, transcoded; on the screen when it returns.
    void write_text(std::string_view cp866);
    void end_line();
    void clear_screen();
    // Writes bytes as they are (control sequences, images) in one piece: a
    // stop waits for its end, while a signal that ends the run ends it
    // within a moment even when the terminal has stopped reading, after the
    // sequence being written is ended where the terminal takes that. Nothing
    // unless the output accepts control sequences.
    void write_control(std::string_view bytes);
    // Waits for Enter, echoing what is typed; end of input ends it too.
    void read_line();

    // Sends a request and collects the terminal's replies until complete says
    // so and every primary device attributes request sent is answered, or
    // the time runs out; a request without one is followed by one, the
    // sentinel whose answer tells that its replies have all come. An empty
    // request sends nothing: it is a wait of a moment, in which a Ctrl-C or
    // an ending signal is acted on. Keys typed meanwhile are kept for
    // read_line. Replies still owed when the time runs out are read away
    // before the terminal is given back, however the run ends (restore, a
    // Ctrl-C, an ending signal that comes while the console waits), so that
    // they never reach the shell. A terminal known to be silent
    // (ask_identity) is asked nothing, and answers nothing.
    std::string query(
        std::string_view request, const ReplyComplete& complete, std::chrono::milliseconds timeout);
    // Asks the terminal who it is (secondary device attributes), at the
    // start of the run, while the report is read: a terminal that has sent
    // no answer at all by the time this request is answer_patience old is
    // known to answer nothing, and is then asked nothing more and waited
    // for no longer. Its answer is owed to nobody, and no query waits for it.
    void ask_identity();
    // A wait of no time in which a Ctrl-C that came meanwhile is acted on,
    // for a wait of the program's own elsewhere (the window's start, say),
    // whatever the terminal takes.
    void serve_pending_break();

    // The companion served by every wait until it is set to nullptr.
    void set_companion(WaitCompanion* companion) { companion_ = companion; }
    // A companion asks for Ctrl-Break (Ctrl-C in a plot window).
    void request_break();
    // True once after the terminal was resized; a wait wakes at a resize
    // and serves its companion, which may ask this and draw again.
    [[nodiscard]] bool take_resize();
    // True once after a continue took the terminal back from a stop that had
    // sent the restore sequence: the screen the continue sequence enters is
    // blank, and the wait wakes so that its companion can draw it again.
    [[nodiscard]] bool take_screen_taken_back();

    // While kept, the text written (write_text, end_line, the echo at a
    // wait; no control sequences) is kept, up to a bound, for a screen that
    // has to be drawn again; keep_text(false) drops it.
    void keep_text(bool keep);
    [[nodiscard]] std::string_view kept_text() const { return kept_text_; }

    // Puts the terminal's settings back as found, after the replies still
    // owed to a query; safe to call repeatedly.
    void restore();
    // Control sequences that restore must send first (leaving an alternate
    // screen, say); empty to send none. A stop sends them too.
    void set_restore_sequence(std::string_view bytes);
    // Control sequences sent when the program takes the terminal back after
    // a stop that sent the restore sequence (entering the alternate screen
    // again, say); empty to send none. What the screen showed is for the
    // companion to draw again (take_screen_taken_back).
    void set_continue_sequence(std::string_view bytes);

private:
    void check_break();
    // Ctrl-Break: what was typed is dropped, the screen shows "^C" and a
    // line end, and the run ends with 255.
    [[noreturn]] void end_by_break();
    // Reads the replies owed to queries that ran out of time, until the last
    // request is answer_patience old at most, and nothing behind them; a
    // reply begun by then is read to its end, within a short grace. A Ctrl-C
    // ends the wait, and the run.
    void collect_late_replies();
    // The same wait, on every way out: a Ctrl-C ends it when stop_on_break
    // is set, and then no later one waits again.
    void read_owed_replies(bool stop_on_break);
    // True while replies are owed: answers to primary device attributes not
    // yet come, and the second copies of a terminal that answers twice.
    [[nodiscard]] bool replies_owed() const;
    // True once the terminal has answered nothing for answer_patience since
    // ask_identity.
    [[nodiscard]] bool known_silent() const;
    // Sorts bytes read from the terminal and notes what its answers tell.
    void sort_input(std::string_view bytes);
    // Ends the run by an ending signal that a wait held, after the replies
    // still owed.
    [[noreturn]] void end_by_held_signal();
    // Waits up to the timeout (-1: for ever) for input, for the companion
    // when serve_companion is set, or for a Ctrl-C, which ends the run there.
    // What was read is sorted into keys and replies. Says what ended the
    // wait: input, the companion, the time or a signal, or the end of input
    // that is no terminal; a terminal that has gone ends the run.
    using Waited = TerminalHome::Waited;
    // most_bytes bounds the read, as TerminalHome::Wait does.
    Waited wait_for_input(int timeout_milliseconds, bool serve_companion, std::size_t most_bytes = 4096);
    // A wait for Enter's keys: reads no further than a line end, so that
    // what is typed behind it stays in the terminal's queue for the next
    // reader (the shell, after the last wait).
    void wait_for_keys();
    void write_all(std::string_view bytes);
    // Writes text that shows on the screen, kept while text is kept.
    void write_shown(std::string_view bytes);

    std::unique_ptr<TerminalHome> home_;
    bool output_is_terminal_ = false;
    bool input_is_terminal_ = false;
    bool accepts_control_sequences_ = false;
    bool input_ended_ = false;
    // When the last request went out: the replies still owed (the sorter
    // counts them) are waited for until it is answer_patience old.
    std::chrono::steady_clock::time_point last_request_ {};
    // When ask_identity asked; the epoch when it did not.
    std::chrono::steady_clock::time_point identity_asked_ {};
    // What the terminal's answers to device attributes requests have told.
    struct AnswersHeard {
        // Any answer at all: the terminal is not silent.
        bool any = false;
        // A copy of an answer came right behind it, owed to nobody: the
        // terminal answers every request twice, and the copies are owed too.
        bool twice = false;
        AnswersOfAKind primary;
        AnswersOfAKind secondary;
    };
    AnswersHeard heard_;
    // Inside a query, whose replies the sorter keeps for it.
    bool in_query_ = false;
    // How far the sorter's replies are noted.
    std::size_t replies_noted_ = 0;
    // A Ctrl-C cut the wait for the owed replies short.
    bool owed_given_up_ = false;
    // Where the bytes read so far stand in the escape sequence grammar.
    SequenceTracker read_;
    WaitCompanion* companion_ = nullptr;
    std::optional<Transcoder> transcoder_;
    KeySorter sorter_;
    LineEditor editor_;
    std::string output_buffer_;
    std::string input_buffer_;
    bool keeping_text_ = false;
    std::string kept_text_;
    // Where the bytes written so far stand in the escape sequence grammar.
    SequenceTracker written_;
};

// The one terminal of the process.
Terminal& terminal();

} // namespace lsq::platform
