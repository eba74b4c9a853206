// The queries to the terminal and the replies that come too late, the same
// in every home: a request goes out, the replies are collected until they
// are complete or the time is up, and replies still owed at the end of the
// run are read away before the terminal is given back.
#include "terminal/terminal.hpp"

#include "terminal/deadline.hpp"
#include "terminal/escape_sequence.hpp"

#include <chrono>
#include <string_view>

namespace lsq::platform {
namespace {

// Primary device attributes, which every terminal answers, after whatever
// it was asked before.
constexpr std::string_view attributes_request = "\x1b[c";

std::size_t attributes_requests_in(std::string_view request)
{
    std::size_t count = 0;
    std::size_t position = 0;
    while (const auto sequence = next_sequence(request, position)) {
        const bool attributes = sequence->kind == SequenceKind::control && sequence->final_byte == 'c'
            && (sequence->body.empty() || sequence->body == "0");
        if (attributes) {
            ++count;
        }
    }
    return count;
}

} // namespace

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
    // What has come already answers earlier requests, or none: it is sorted
    // before the request goes out, and not taken for this one's replies.
    while (wait_for_input(0, false) == Waited::input) { }
    last_request_ = std::chrono::steady_clock::now();
    const auto deadline = last_request_ + timeout;
    sorter_.replies.clear();
    sorter_.collecting_replies = true;
    std::size_t sentinels = attributes_requests_in(request);
    write_control(request);
    if (sentinels == 0) {
        write_control(attributes_request);
        sentinels = 1;
    }
    sorter_.attributes_owed += sentinels;
    // An answer owed to an earlier request comes first, and completes none.
    while (!complete(sorter_.replies) || sorter_.attributes_owed > 0) {
        const int left = milliseconds_until(deadline);
        if (left == 0 || wait_for_input(left, false) == Waited::ended) {
            break;
        }
    }
    sorter_.collecting_replies = false;
    std::string replies;
    replies.swap(sorter_.replies);
    return replies;
}

// A slow terminal sends the replies to a query that ran out of time after
// all, and given back now it would put them into the shell's input. They
// come in the order of the requests, so the answer to the last primary
// device attributes request marks their end: exactly the answers still owed
// are waited for, and nothing is asked that would be owed anew. They are
// read one byte at a time, so that what is typed behind them stays for the
// shell. Keys typed in the middle of them are lost with them; with no answer
// in time, what is still queued cannot be told from keys typed ahead for the
// shell, and stays. Ctrl-C and the ending signals end the wait as any other.
void Terminal::collect_late_replies()
{
    const auto deadline = last_request_ + answer_patience;
    while (sorter_.attributes_owed > 0) {
        const int left = milliseconds_until(deadline);
        if (left == 0) {
            return;
        }
        TerminalHome::Wait wait;
        wait.timeout_milliseconds = left;
        wait.most_bytes = 1;
        input_buffer_.clear();
        const Waited waited = home_->wait(wait, input_buffer_);
        check_break();
        if (waited == Waited::ended || waited == Waited::failed) {
            // The run is over: a terminal that has gone changes nothing now.
            return;
        }
        sorter_.take(input_buffer_);
    }
}

} // namespace lsq::platform
