// How long the window takes from open to its first frame on the screen, and
// the process's peak memory once it is there. Run under an X server or a
// Wayland compositor (see window.sh); prints "first_frame_ms <t>" and
// "peak_rss_kib <k>". The window is SDL's, or with "wayland" the program's
// own Wayland window.
#include "graphics/window/sdl/sdl_window_driver.hpp"
#include "graphics/window/wayland/wayland_window_driver.hpp"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string_view>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    using namespace lsq::platform;
    using Clock = std::chrono::steady_clock;

    Framebuffer screen;
    for (int column = 100; column <= 600; ++column) {
        screen.set(column, 400, 15);
    }
    for (int row = 50; row <= 450; ++row) {
        screen.set(100, row, 15);
    }

    const bool own_wayland = argc > 1 && std::string_view(argv[1]) == "wayland";
    SdlWindowDriver sdl(terminal());
    WaylandWindowDriver wayland(terminal(), nullptr);
    GraphicsDriver& driver = own_wayland ? static_cast<GraphicsDriver&>(wayland) : sdl;
    WaitCompanion& companion = own_wayland ? static_cast<WaitCompanion&>(wayland) : sdl;
    const Clock::time_point start = Clock::now();
    if (!driver.open(screen)) {
        std::printf("window did not open: %s\n", (own_wayland ? wayland.failure() : sdl.failure()).c_str());
        return 1;
    }
    // The plot is drawn after open; the wait that follows presents it, and
    // SDL returns from the update once the server has the pixels.
    screen.set(155, 390, 14);
    driver.changed();
    companion.before_wait();
    const Clock::time_point shown = Clock::now();

    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    driver.close();
    std::printf("first_frame_ms %.2f\n", std::chrono::duration<double, std::milli>(shown - start).count());
    std::printf("peak_rss_kib %ld\n", usage.ru_maxrss);
    return 0;
}
