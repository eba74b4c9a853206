// The answers an image-showing terminal gives, played to a program on its
// pseudo-terminal as each question arrives.
#include "support/image_terminal.hpp"

#include <array>
#include <utility>

namespace lsq::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The questions, each with the answer to it; the kitty query is known by its
// start and ends at the string terminator.
std::array<std::pair<std::string, std::string>, 6> answers(const ImageTerminal& terminal)
{
    return { {
        { "\x1b_Gi=7311,", terminal.kitty ? "\x1b_Gi=7311;OK\x1b\\" : "" },
        { "\x1b[>c", "\x1b[>1;4000;29c" },
        { "\x1b[c", terminal.sixel ? "\x1b[?62;4;22c" : "\x1b[?62;22c" },
        { "\x1b[14t",
            "\x1b[4;" + std::to_string(terminal.pixel_height) + ";" + std::to_string(terminal.pixel_width)
                + "t" },
        { "\x1b[?1;1;0S", terminal.sixel ? "\x1b[?1;0;256S" : "" },
        { "\x1b[?2;1;0S",
            terminal.sixel ? "\x1b[?2;0;" + std::to_string(terminal.pixel_width) + ";"
                    + std::to_string(terminal.pixel_height) + "S"
                           : "" },
    } };
}

} // namespace

std::optional<std::size_t> answer_until(PtySession& session, const ImageTerminal& terminal, std::size_t from,
    std::string_view until, std::chrono::milliseconds timeout)
{
    const auto table = answers(terminal);
    const auto deadline = Clock::now() + timeout;
    std::size_t scanned = from;
    for (;;) {
        // The earliest question not yet answered, whole on the screen.
        const std::string& screen = session.screen();
        std::size_t earliest = std::string::npos;
        std::size_t length = 0;
        const std::string* answer = nullptr;
        for (const auto& [question, reply] : table) {
            const std::size_t at = screen.find(question, scanned);
            if (at == std::string::npos || at >= earliest) {
                continue;
            }
            std::size_t end = at + question.size();
            if (question.starts_with("\x1b_G")) {
                end = screen.find("\x1b\\", end);
                if (end == std::string::npos) {
                    continue;
                }
                end += 2;
            }
            earliest = at;
            length = end - at;
            answer = &reply;
        }
        if (answer != nullptr) {
            scanned = earliest + length;
            if (!answer->empty()) {
                session.type(*answer);
            }
            continue;
        }
        if (const std::size_t at = screen.find(until, from); at != std::string::npos) {
            return at + until.size();
        }
        if (Clock::now() >= deadline) {
            return std::nullopt;
        }
        // Reads what has come meanwhile.
        static_cast<void>(session.read_through("\x1b[c", scanned, std::chrono::milliseconds(20)));
    }
}

} // namespace lsq::testing
