// What the window does when its display goes away under it: the X library
// would end the process from inside its error handler, and SDL reports a
// failed Wayland connection as a request to quit. Both become the run's end
// with a line that says the display was lost.
#pragma once

struct wl_display;

namespace lsq::platform {

class Terminal;

// The run ends here, in a line of its own, with the status of a graphics
// screen that cannot go on; nothing of SDL's is closed, as the connection
// it would talk through is gone. line_open: the cursor is behind text of
// the run's, which the message must not join.
[[noreturn]] void end_with_display_lost(Terminal& console, bool line_open = true);

// Takes over the X library's error handlers: a lost connection ends the run
// as above, a failed request is ignored. Called before SDL's first call to
// the X library, which it loads for that, and again where SDL has opened
// its X connection, as SDL puts a handler of its own in place meanwhile.
void watch_x_connection(Terminal& console);

// What a thread of the window's own does where the X connection breaks
// under it, in place of ending the run: loss(data) is told, and says whether
// the thread is to stay out of the X library for good (the library would end
// the process once its handler returned). For the calling thread; nullptr
// puts the run's end back.
using XLossOnThread = bool (*)(void* data);
void on_x_loss_in_this_thread(XLossOnThread loss, void* data);
// SDL has closed its X connection: what Xlib reports from here on is
// nothing of this window's.
void stop_watching_x_connection();

// The X connection's descriptor, from the X library SDL has already loaded;
// -1 when it cannot be found.
int x11_connection_descriptor(void* display);

// Whether a Wayland connection has failed, which tells a compositor gone
// from a window closed.
bool wayland_connection_failed(wl_display* display);

} // namespace lsq::platform
