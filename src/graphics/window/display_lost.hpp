// The run's end where the plot window's display (the X server or the
// Wayland compositor) went away under it, the same for every window driver.
#pragma once

namespace lsq::platform {

class Terminal;

// The run ends here, in a line of its own, with the status of a graphics
// screen that cannot go on; nothing is said to the display, whose connection
// is gone. line_open: the cursor is behind text of the run's, which the
// message must not join.
[[noreturn]] void end_with_display_lost(Terminal& console, bool line_open);

} // namespace lsq::platform
