// How long the Wayland window driver takes from open to its first frame on
// the screen, and the process's peak memory once it is there, against the
// raw client wayland_baseline.c. Run under a Wayland compositor (see
// window.sh).
#include "graphics/window/wayland/wayland_window_driver.hpp"
#include "window_first_frame.hpp"

int main()
{
    lsq::platform::WaylandWindowDriver driver(lsq::platform::terminal());
    // The driver offers no wait for the compositor: the frame counts once
    // its commit is flushed, as the raw client's does.
    return lsq::bench::measure_first_frame(driver, [](auto& /*window*/) {});
}
