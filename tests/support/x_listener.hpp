// A socket that takes connections for an X display of the test's own, under
// the abstract name the X library tries first, for stand-ins of an X server
// that answer nothing or cut the connection.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace lsq::testing {

struct XListener {
    int socket = -1; // -1 where no number was free
    std::string display; // ":N"
};

// Listens as the first display from first up to (not including) last whose
// name is free.
inline XListener listen_as_x_display(int first, int last)
{
    XListener listener;
    for (int number = first; number < last; ++number) {
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket < 0) {
            return listener;
        }
        const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), length) == 0
            && ::listen(socket, 8) == 0) {
            listener.socket = socket;
            listener.display = ":" + std::to_string(number);
            return listener;
        }
        // Nothing was written through it: its close cannot lose anything.
        static_cast<void>(::close(socket));
    }
    return listener;
}

} // namespace lsq::testing
