// The master side's work of the pseudo-terminal session.
#include "support/pty_master.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <unistd.h>

namespace lsq::testing {

// The order matters: the terminal side can be opened only after grantpt and unlockpt have
// succeeded on the master. Both descriptors become the caller's to close.
std::string open_pty(int& master, int& terminal)
{
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        fail("cannot open a pseudo-terminal");
    }
    const char* name = ::ptsname(master);
    if (name == nullptr) {
        fail("cannot name the pseudo-terminal");
    }
    // Copied at once, because ptsname returns a static buffer that a later call may overwrite.
    std::string terminal_name = name;
    terminal = ::open(terminal_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) {
        fail("cannot open the terminal side");
    }
    return terminal_name;
}

// text is a reference to the buffer that pump fills, so each round sees the new bytes. Searching
// again from the same offset also finds a pattern that arrived in two pieces.
std::optional<std::string> read_through(const std::string& text, std::string_view pattern, std::size_t from,
    std::chrono::milliseconds timeout, const std::function<void(int)>& pump)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Looked for before the clock, so a pattern already there is found even with a timeout of
        // 0.
        const std::size_t at = from <= text.size() ? text.find(pattern, from) : std::string::npos;
        if (at != std::string::npos) {
            // With text "ab> ", from 1 and pattern ">", at is 2 and the length 2 + 1 - 1 = 2,
            // giving "b>".
            return text.substr(from, at + pattern.size() - from);
        }
        const int left = milliseconds_left(deadline);
        if (left == 0) {
            return std::nullopt;
        }
        pump(left);
    }
}

void type_keys(
    int master, std::string_view keys, const std::function<void()>& let_reader_on, const char* reader)
{
    // One deadline for the whole call; progress does not extend it.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!keys.empty()) {
        // The master must be non-blocking, or a full terminal would hold this write and
        // let_reader_on would never run.
        const ssize_t result = ::write(master, keys.data(), keys.size());
        if (result > 0) {
            keys.remove_prefix(static_cast<std::size_t>(result));
            continue;
        }
        if (result < 0 && errno != EAGAIN && errno != EINTR) {
            fail("cannot type into the terminal");
        }
        if (milliseconds_left(deadline) == 0) {
            throw std::runtime_error(std::string(reader) + " has stopped reading the terminal");
        }
        let_reader_on();
    }
}

termios terminal_mode_of(int terminal)
{
    termios mode {};
    if (::tcgetattr(terminal, &mode) != 0) {
        fail("cannot read the terminal's mode");
    }
    return mode;
}

// In canonical mode Linux counts only completed lines here, so a line still without its end gives
// 0.
int pending_input_of(int terminal)
{
    int count = 0;
    if (::ioctl(terminal, TIOCINQ, &count) != 0) {
        fail("cannot count the terminal's input");
    }
    return count;
}

} // namespace lsq::testing
