/*
 * Loops over write(2), advancing past whatever each call accepted, until the buffer is out or a
 * call fails.
 */
#include "runtime/write_fully.hpp"

#include <cerrno>
#include <unistd.h>

namespace lsq {

bool write_fully(int descriptor, const char* bytes, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(descriptor, bytes, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // Zero counts as failure too: retrying without progress could loop forever.
        if (written <= 0) {
            return false;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace lsq
