// On POSIX systems standard output is descriptor 1, written through the
// complete writes, with SIGPIPE ignored so that a reader gone is a failed
// write rather than a death.
#include "runtime/standard_output.hpp"

#include "runtime/posix/write_fully.hpp"

#include <csignal>
#include <unistd.h>

namespace lsq {

bool write_standard_output(std::string_view text)
{
    // Should the signal stay unignored, the write is tried all the same.
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
    return write_fully(STDOUT_FILENO, text.data(), text.size());
}

} // namespace lsq
