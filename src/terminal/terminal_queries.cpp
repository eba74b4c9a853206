// The queries to the terminal and the replies that come too late, the same
// in every home: a request goes out, the replies are collected until they
// are complete or the time is up, and replies still owed at the end of the
// run, however it ends, are read away before the terminal is given back.
// What the answers tell of the terminal (that it answers at all, that it
// answers twice) is noted as they come.
#include "terminal/terminal.hpp"

#include "terminal/deadline.hpp"
#include "terminal/escape_sequence.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>

namespace lsq::platform {
namespace {

// Primary device attributes, which every terminal answers, after whatever
// it was asked before.
constexpr std::string_view attributes_request = "\x1b[c";
// Secondary device attributes: the terminal's kind and version.
constexpr std::string_view terminal_identity_request = "\x1b[>c";

// A reply begun when the time for the late replies runs out is read to its
// end for this much longer: the rest of it is on its way, and would
// otherwise be typed into the shell.
constexpr std::chrono::milliseconds reply_end_grace { 500 };

// What a multiplexer passes on to the terminal outside of a DCS that wraps
// a request, empty for any other sequence: tmux's "tmux;" with every ESC
// doubled, or GNU screen's DCS around an escape sequence as it is. The
// terminal outside answers it as any other request.
std::string passed_on(const EscapeSequence& sequence)
{
    if (sequence.kind != SequenceKind::string || sequence.introducer != 'P') {
        return {};
    }
    std::string_view body = sequence.body;
    if (!body.starts_with("tmux;")) {
        return body.starts_with(escape) ? std::string(body) : std::string();
    }
    body.remove_prefix(5);
    std::string text;
    for (std::size_t index = 0; index < body.size(); ++index) {
        text += body[index];
        if (body[index] == escape && index + 1 < body.size() && body[index + 1] == escape) {
            ++index;
        }
    }
    return text;
}

// A request for device attributes, primary (marker 0) or secondary ('>').
bool is_attributes_request(const EscapeSequence& sequence, char marker)
{
    std::string_view body = sequence.body;
    if (marker != 0) {
        if (!body.starts_with(marker)) {
            return false;
        }
        body.remove_prefix(1);
    }
    return sequence.kind == SequenceKind::control && sequence.final_byte == 'c'
        && (body.empty() || body == "0");
}

// Requests for device attributes, those passed through a multiplexer among
// them (a wrap inside a wrap is passed on by none).
std::size_t attributes_requests_in(std::string_view request, char marker)
{
    std::size_t count = 0;
    std::size_t position = 0;
    while (const auto sequence = next_sequence(request, position)) {
        const std::string inner = passed_on(*sequence);
        if (inner.empty()) {
            count += is_attributes_request(*sequence, marker) ? 1U : 0U;
            continue;
        }
        std::size_t inner_position = 0;
        while (const auto passed = next_sequence(inner, inner_position)) {
            count += is_attributes_request(*passed, marker) ? 1U : 0U;
        }
    }
    return count;
}

} // namespace

// One that nobody asked for leaves every answer behind it owed to nobody,
// but copies none.
bool AnswersOfAKind::note(std::string_view answer)
{
    ++answers;
    const bool unowed = answers > requests;
    const bool copy = unowed && !last_unowed && answer == last;
    last = answer;
    last_unowed = unowed;
    return copy;
}

std::string Terminal::query(
    std::string_view request, const ReplyComplete& complete, std::chrono::milliseconds timeout)
{
    // A terminal that takes no control sequences would show the request.
    if (!accepts_control_sequences_ || !input_is_terminal_) {
        return {};
    }
    // A request that asks nothing is a wait of a moment, in which a Ctrl-C
    // or an ending signal that came meanwhile is acted on; it sends nothing,
    // so that nothing is owed for it.
    if (request.empty()) {
        static_cast<void>(wait_for_input(static_cast<int>(timeout.count()), false));
        return {};
    }
    // Nothing would answer, and the end would wait for it.
    if (known_silent()) {
        return {};
    }
    // What has come already answers earlier requests, or none: it is sorted
    // before the request goes out, and not taken for this one's replies.
    while (wait_for_input(0, false) == Waited::input) { }
    last_request_ = std::chrono::steady_clock::now();
    const auto deadline = last_request_ + timeout;
    sorter_.replies.clear();
    sorter_.collecting_replies = true;
    replies_noted_ = 0;
    in_query_ = true;
    std::size_t sentinels = attributes_requests_in(request, 0);
    heard_.secondary.requests += attributes_requests_in(request, '>');
    write_control(request);
    if (sentinels == 0) {
        write_control(attributes_request);
        sentinels = 1;
    }
    sorter_.attributes_owed += sentinels;
    heard_.primary.requests += sentinels;
    // An answer owed to an earlier request comes first, and completes none.
    while (!complete(sorter_.replies) || sorter_.attributes_owed > 0) {
        const int left = milliseconds_until(deadline);
        if (left == 0 || wait_for_input(left, false) == Waited::ended) {
            break;
        }
    }
    in_query_ = false;
    std::string replies;
    replies.swap(sorter_.replies);
    replies_noted_ = 0;
    return replies;
}

void Terminal::ask_identity()
{
    if (!accepts_control_sequences_ || !input_is_terminal_) {
        return;
    }
    // The sorter keeps every reply, for sort_input to note; queries take
    // theirs from it.
    sorter_.collecting_replies = true;
    identity_asked_ = std::chrono::steady_clock::now();
    heard_.secondary.requests += 1;
    write_control(terminal_identity_request);
}

void Terminal::serve_pending_break()
{
    check_break();
}

bool Terminal::known_silent() const
{
    return identity_asked_ != std::chrono::steady_clock::time_point {} && !heard_.any
        && std::chrono::steady_clock::now() - identity_asked_ >= answer_patience;
}

bool Terminal::replies_owed() const
{
    return sorter_.attributes_owed > 0
        || (heard_.twice && heard_.primary.answers < 2 * heard_.primary.requests);
}

void Terminal::sort_input(std::string_view bytes)
{
    sorter_.take(bytes);
    read_.take(bytes);
    std::size_t position = replies_noted_;
    while (const auto reply = next_sequence(sorter_.replies, position)) {
        if (reply->kind != SequenceKind::control || reply->final_byte != 'c') {
            continue;
        }
        if (reply->body.starts_with('?') || reply->body.starts_with('>')) {
            AnswersOfAKind& kind = reply->body.starts_with('?') ? heard_.primary : heard_.secondary;
            heard_.any = true;
            heard_.twice = kind.note(reply->text) || heard_.twice;
        }
    }
    replies_noted_ = position;
    // Outside a query the replies are noted only, and dropped.
    if (!in_query_) {
        sorter_.replies.clear();
        replies_noted_ = 0;
    }
}

// A slow terminal sends the replies to a query that ran out of time after
// all, and given back now it would put them into the shell's input. They
// come in the order of the requests, so the answer to the last primary
// device attributes request marks their end: exactly the answers still owed
// are waited for (with their second copies, from a terminal that has shown
// that it answers twice), and nothing is asked that would be owed anew.
// They are read one byte at a time, so that what is typed behind them stays
// for the shell. Keys typed in the middle of them are lost with them; with
// no answer in time, what is still queued cannot be told from keys typed
// ahead for the shell, and stays. A terminal known to be silent is waited
// for no longer. The ending signals end the wait as any other, and so does
// a Ctrl-C, unless it is the Ctrl-C that this wait is the end of.
void Terminal::read_owed_replies(bool stop_on_break)
{
    if (owed_given_up_) {
        return;
    }
    while (replies_owed()) {
        // Until the terminal is heard from, its silence since the start's
        // request may end the wait before that.
        auto deadline = last_request_ + answer_patience;
        if (identity_asked_ != std::chrono::steady_clock::time_point {} && !heard_.any) {
            deadline = std::min(deadline, identity_asked_ + answer_patience);
        }
        const auto grace_end = deadline + reply_end_grace;
        int left = milliseconds_until(deadline);
        if (left == 0) {
            // Once begun, a reply is read to its end.
            if (!read_.inside()) {
                break;
            }
            left = milliseconds_until(grace_end);
            if (left == 0) {
                break;
            }
        }
        TerminalHome::Wait wait;
        wait.timeout_milliseconds = left;
        wait.most_bytes = 1;
        input_buffer_.clear();
        const Waited waited = home_->wait(wait, input_buffer_);
        if (stop_on_break && home_->break_requested()) {
            owed_given_up_ = true;
            break;
        }
        if (waited == Waited::ended || waited == Waited::failed) {
            // The run is over: a terminal that has gone changes nothing now.
            break;
        }
        sort_input(input_buffer_);
    }
}

// The normal end's wait, which a Ctrl-C ends.
void Terminal::collect_late_replies()
{
    read_owed_replies(true);
    check_break();
}

void Terminal::end_by_held_signal()
{
    // A Ctrl-C meanwhile cuts the wait short; the signal still ends the run.
    read_owed_replies(true);
    home_->end_by_held_ending();
    // Never reached: the compiler does not take a virtual function's
    // noreturn for its overrides.
    std::abort();
}

} // namespace lsq::platform
