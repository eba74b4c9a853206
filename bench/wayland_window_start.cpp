// How long the Wayland window driver takes from open to its first frame on
// the screen, and the process's peak memory once it is there, as
// xcb_window_start measures the X11 window's. Run under a Wayland compositor
// (see window.sh); prints "first_frame_ms <t>" and "peak_rss_kib <k>".
#include "graphics/window/wayland/wayland_window_driver.hpp"

#include <chrono>
#include <cstdio>
#include <sys/resource.h>

int main()
{
    using namespace lsq::platform;
    using Clock = std::chrono::steady_clock;

    // The screen is blank when the window opens, as the program's is when
    // its graphics start, and the plot is drawn after; the wait that
    // follows presents it.
    Framebuffer screen;
    WaylandWindowDriver driver(terminal());
    const Clock::time_point start = Clock::now();
    if (!driver.open(screen)) {
        std::printf("window did not open: %s\n", driver.failure().c_str());
        return 1;
    }
    for (int column = 100; column <= 600; ++column) {
        screen.set(column, 400, 15);
    }
    for (int row = 50; row <= 450; ++row) {
        screen.set(100, row, 15);
    }
    screen.set(155, 390, 14);
    driver.changed();
    driver.before_wait();
    const Clock::time_point shown = Clock::now();

    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    driver.close();
    std::printf("first_frame_ms %.2f\n", std::chrono::duration<double, std::milli>(shown - start).count());
    std::printf("peak_rss_kib %ld\n", usage.ru_maxrss);
    return 0;
}
