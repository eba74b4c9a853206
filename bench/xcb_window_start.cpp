// How long the X11 window driver takes from open to its first frame on the
// screen, and the process's peak memory once it is there, against the plain
// Xlib program window_baseline.c. Run under an X server (see window.sh).
#include "graphics/window/xcb/xcb_window_driver.hpp"
#include "window_first_frame.hpp"

int main()
{
    lsq::platform::XcbWindowDriver driver(lsq::platform::terminal());
    // The frame counts as shown once the server has answered behind it.
    return lsq::bench::measure_first_frame(driver, [](auto& window) { window.wait_until_shown(); });
}
