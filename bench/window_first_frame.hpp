// The measurement every window driver's benchmark makes: the screen blank
// when the window opens, as the program's is when its graphics start, then
// the plot's strokes drawn and shown by the wait that follows, timed from
// open to the frame on the screen; then the process's peak memory. Prints
// "first_frame_ms <t>" and "peak_rss_kib <k>", which window.sh reads.
#pragma once

#include "graphics/framebuffer.hpp"

#include <chrono>
#include <cstdio>
#include <sys/resource.h>

namespace lsq::bench {

// shown: waits, where the driver can, until the display has the frame.
template <typename Driver, typename Shown> int measure_first_frame(Driver& driver, Shown shown)
{
    using Clock = std::chrono::steady_clock;
    platform::Framebuffer screen;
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
    shown(driver);
    const Clock::time_point on_screen = Clock::now();

    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    driver.close();
    std::printf(
        "first_frame_ms %.2f\n", std::chrono::duration<double, std::milli>(on_screen - start).count());
    std::printf("peak_rss_kib %ld\n", usage.ru_maxrss);
    return 0;
}

} // namespace lsq::bench
