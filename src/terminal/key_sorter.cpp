// What the terminal sends, sorted a byte at a time, so that a sequence split
// between two reads is still whole: typed keys to keys, complete replies to
// replies while they are collected, and the answers to primary device
// attributes counted.
#include "terminal/key_sorter.hpp"

#include "terminal/escape_sequence.hpp"

#include <cstddef>

namespace lsq::platform {
namespace {

// More than any reply; a sequence that grows past it is dropped, so that
// noise cannot take all memory.
constexpr std::size_t longest_sequence = 1 << 20;

// Where a sequence ends depends on its ESC, its introducer and its last byte
// only, which is all an overlong one keeps.
constexpr std::size_t overlong_kept = 3;

// The answer to primary device attributes: CSI ? ... c.
bool is_attributes_answer(std::string_view sequence)
{
    return sequence.size() > 3 && sequence[1] == '[' && sequence[2] == '?' && sequence.back() == 'c';
}

// Terminals send keys and replies as these; an Escape before anything else
// is the Escape key or Alt with a key.
bool sent_by_terminals(SequenceKind kind)
{
    return kind == SequenceKind::control || kind == SequenceKind::single_shift
        || kind == SequenceKind::string;
}

} // namespace

void KeySorter::take(std::string_view bytes)
{
    for (const char byte : bytes) {
        if (sequence_.size() == 1 && !sent_by_terminals(sequence_kind(byte))) {
            // The Escape is dropped and the byte counts as typed.
            sequence_.clear();
        } else if (!sequence_.empty()) {
            const SequenceStep step = next_step(sequence_, byte);
            if (step == SequenceStep::more) {
                sequence_.push_back(byte);
                // Dropped, not cut: a cut would leave the rest of its text to
                // be taken for typed keys.
                if (overlong_ || sequence_.size() > longest_sequence) {
                    overlong_ = true;
                    sequence_.erase(2, sequence_.size() - overlong_kept);
                }
                continue;
            }
            if (step == SequenceStep::finished) {
                sequence_.push_back(byte);
                if (!overlong_) {
                    if (is_attributes_answer(sequence_) && attributes_owed > 0) {
                        --attributes_owed;
                    }
                    if (collecting_replies) {
                        replies.append(sequence_);
                    }
                }
                sequence_.clear();
                overlong_ = false;
                continue;
            }
            // A control character inside a sequence was typed: Enter after
            // Alt and a bracket must still end the wait.
            sequence_.clear();
            overlong_ = false;
        }
        if (byte == escape) {
            sequence_.push_back(byte);
        } else {
            keys.push_back(byte);
        }
    }
}

} // namespace lsq::platform
