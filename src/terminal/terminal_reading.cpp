// The reading of lines and of replies to queries, the same over a real
// terminal and a web page's: only the waits and the writes differ, and each
// home of the terminal brings its own.
#include "terminal/terminal.hpp"

#include "terminal/deadline.hpp"
#include "terminal/escape_sequence.hpp"

#include <string_view>

namespace lsq::platform {
namespace {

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

Terminal& terminal()
{
    static Terminal instance;
    return instance;
}

void Terminal::write_text(std::string_view cp866)
{
    output_buffer_.clear();
    transcoder_->transcode(cp866, output_buffer_);
    write_shown(output_buffer_);
}

void Terminal::end_line()
{
    write_shown("\r\n");
}

void Terminal::keep_text(bool keep)
{
    keeping_text_ = keep;
    kept_text_.clear();
}

void Terminal::write_shown(std::string_view bytes)
{
    // Enough for the lines below a plot and a long echo; what a key held
    // down types beyond that is not shown again.
    constexpr std::size_t most_kept = 16384;
    if (keeping_text_) {
        keeping_text_ = kept_text_.size() + bytes.size() <= most_kept;
        if (keeping_text_) {
            kept_text_.append(bytes);
        }
    }
    write_all(bytes);
}

void Terminal::read_line()
{
    check_break();
    if (companion_ != nullptr) {
        companion_->before_wait();
    }
    editor_.start_line();
    // The echo only makes sense where the keys come from the same terminal.
    const bool echo = input_is_terminal_ && output_is_terminal_;
    for (;;) {
        check_break();
        output_buffer_.clear();
        std::string& keys = sorter_.keys;
        std::size_t used = 0;
        bool ended = false;
        while (used < keys.size() && !ended) {
            ended = editor_.apply(keys[used++], output_buffer_);
        }
        keys.erase(0, used);
        if (echo && !output_buffer_.empty()) {
            write_shown(output_buffer_);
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
        // A companion that asked the terminal something (its new size, say)
        // may have read keys meanwhile: they are served before any wait.
        if (sorter_.keys.empty()) {
            wait_for_input(-1, true);
        }
    }
    editor_.start_line();
    write_shown("\r\n");
}

std::string Terminal::query(
    std::string_view request, const ReplyComplete& complete, std::chrono::milliseconds timeout)
{
    // A terminal that takes no control sequences would show the request.
    if (!accepts_control_sequences_ || !input_is_terminal_) {
        return {};
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    sorter_.replies.clear();
    sorter_.collecting_replies = true;
    write_control(request);
    attributes_requested_ += attributes_requests_in(request);
    while (!complete(sorter_.replies)) {
        const int left = milliseconds_until(deadline);
        if (left == 0 || wait_for_input(left, false) == Waited::ended) {
            replies_owed_ = true;
            break;
        }
    }
    sorter_.collecting_replies = false;
    std::string replies;
    replies.swap(sorter_.replies);
    return replies;
}

} // namespace lsq::platform
