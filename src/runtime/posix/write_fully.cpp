// The complete writes on write(2) and poll(2): an interrupting signal repeats
// the call, and a non-blocking descriptor that is full waits for room within
// the time that is left.
#include "runtime/posix/write_fully.hpp"

#include <cerrno>
#include <ctime>
#include <poll.h>
#include <unistd.h>

namespace lsq {
namespace {

long long monotonic_milliseconds()
{
    timespec now {};
    // Cannot fail: the clock exists on every system the program runs on,
    // and the result's address is valid.
    static_cast<void>(::clock_gettime(CLOCK_MONOTONIC, &now));
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

bool write_fully(int descriptor, const char* bytes, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(descriptor, bytes, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && errno == EAGAIN) {
            // Non-blocking and full for now: wait for room as a blocking
            // write would.
            pollfd room { descriptor, POLLOUT, 0 };
            if (::poll(&room, 1, -1) < 0 && errno != EINTR) {
                return false;
            }
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

bool write_within(int descriptor, const char* bytes, std::size_t length, int milliseconds)
{
    if (descriptor < 0) {
        return length == 0;
    }
    const long long deadline = monotonic_milliseconds() + milliseconds;
    while (length > 0) {
        const long long left = deadline - monotonic_milliseconds();
        if (left <= 0) {
            return false;
        }
        pollfd room { descriptor, POLLOUT, 0 };
        const int ready = ::poll(&room, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        const ssize_t written = ::write(descriptor, bytes, length);
        if (written < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace lsq
