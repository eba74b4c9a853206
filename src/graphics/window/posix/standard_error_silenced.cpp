// Standard error silenced by pointing descriptor 2 at the null device, with a
// close-on-exec copy of what it was (or a note that it was closed) to put
// back at the end.
#include "graphics/window/posix/standard_error_silenced.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace lsq::platform {
namespace {

// Whatever the program wrote to standard error goes where it was meant to
// go before the descriptor changes. A flush that fails (standard error
// closed, say) has nothing left that another try could save.
void flush_standard_error()
{
    static_cast<void>(std::fflush(stderr));
}

} // namespace

StandardErrorSilenced::StandardErrorSilenced()
{
    flush_standard_error();
    // Above the standard streams, and not inherited by what the libraries
    // start.
    saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    was_closed_ = saved_ < 0 && errno == EBADF;
    // Without a copy to put back, standard error is better left as it is.
    if (saved_ < 0 && !was_closed_) {
        return;
    }
    const int null_device = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_device < 0) {
        return;
    }
    // Should the switch fail, the libraries' words reach the user: untidy,
    // but nothing that stops the window.
    static_cast<void>(dup2(null_device, STDERR_FILENO));
    // A closed standard error took the null device's descriptor itself.
    // Nothing was written through this one, so no close of it loses a byte.
    if (null_device != STDERR_FILENO) {
        static_cast<void>(::close(null_device));
    }
}

StandardErrorSilenced::~StandardErrorSilenced()
{
    flush_standard_error();
    if (saved_ >= 0) {
        // Should this fail, standard error stays on the null device: there
        // is no other place left to say so.
        static_cast<void>(dup2(saved_, STDERR_FILENO));
        // Neither the copy nor the null device was written through: a
        // failing close loses nothing.
        static_cast<void>(::close(saved_));
    } else if (was_closed_) {
        static_cast<void>(::close(STDERR_FILENO));
    }
}

} // namespace lsq::platform
