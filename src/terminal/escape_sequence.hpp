// Escape sequences, as terminals send and take them: where one starts, what
// kind it is and where it ends. The keys the terminal sends are sorted from
// its replies by these rules, and the replies are read by them again, so the
// two always agree on where a sequence ends.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lsq::platform {

inline constexpr char escape = '\x1b';

// What ESC and the byte after it (the introducer) begin.
enum class SequenceKind {
    // The introducer is a control character, DEL or above 0x7F: no
    // sequence, the Escape stands alone.
    none,
    // CSI, ESC [: parameters and intermediates, then a final byte from 0x40
    // to 0x7E.
    control,
    // SS3, ESC O and one character: F1 to F4, and the cursor keys and the
    // keypad in application mode.
    single_shift,
    // DCS (ESC P), OSC (ESC ]), APC (ESC _), PM (ESC ^) and SOS (ESC X):
    // text ended by ST (ESC \); OSC also ends at BEL, as xterm allows.
    string,
    // A plain escape sequence, for any other introducer: intermediates from
    // 0x20 to 0x2F, then a final byte from 0x30 to 0x7E (ESC ( B, ESC 7,
    // ESC >).
    plain,
};

SequenceKind sequence_kind(char introducer);

// What one more byte does to a sequence begun with ESC.
enum class SequenceStep {
    more, // the byte belongs to the sequence, which goes on
    finished, // the byte belongs to the sequence and ends it
    // The byte cannot be inside a sequence: what came before it is void, and
    // the byte stands on its own. Control characters other than ESC and BEL
    // never come inside one, so they are keys typed in the middle.
    broken,
};

// so_far holds the sequence up to the byte, ESC first.
SequenceStep next_step(std::string_view so_far, char byte);

struct EscapeSequence {
    SequenceKind kind = SequenceKind::none;
    char introducer = 0;
    // What lies between the introducer and the final byte or the string's
    // end: CSI's parameters and intermediates, a string's text.
    std::string_view body;
    // The last byte, but for strings, where it is 0.
    char final_byte = 0;
    // The whole sequence, ESC to its end.
    std::string_view text;
};

// Follows bytes one at a time and tells whether they stop inside a
// sequence, in three bytes of memory however long it runs: where it ends
// depends on its ESC, its introducer and its last byte only.
class SequenceTracker {
public:
    void take(char byte);
    // The same for each byte in turn.
    void take(std::string_view bytes);
    [[nodiscard]] bool inside() const { return length_ > 0; }
    // The open sequence as far as next_step needs it: ESC, then the
    // introducer and the last byte once there are any.
    [[nodiscard]] std::string_view so_far() const { return { so_far_, length_ }; }

private:
    char so_far_[3] {};
    std::size_t length_ = 0;
};

// What ends the sequence that written bytes stopped inside, so that the
// terminal takes what is sent next as it is: a string's terminator, or the
// rest of any other sequence from what was still to write (rest), or a
// cancel where that does not hold its end soon. Nothing outside a sequence.
std::string closing_of(SequenceTracker written, std::string_view rest);

// The complete sequence that bytes start with; nothing when they start
// with something else or the sequence is cut short.
std::optional<EscapeSequence> sequence_at(std::string_view bytes);

// The next complete sequence at or after position, past what is no
// sequence; position moves behind it, or to the end when there is none.
std::optional<EscapeSequence> next_sequence(std::string_view bytes, std::size_t& position);

} // namespace lsq::platform
