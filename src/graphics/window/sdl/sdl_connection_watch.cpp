// The X and Wayland libraries are SDL's, loaded by it: they are reached
// through the copies already in the process. The one exception is the X
// library's loading for the watch, just before SDL loads the same library.
#include "graphics/window/sdl/sdl_connection_watch.hpp"

#include "graphics/window/sdl/sdl_library.hpp"
#include "terminal/terminal.hpp"

#include <string_view>
#include <unistd.h>

namespace lsq::platform {
namespace {

constexpr std::string_view display_lost_message = "The plot window's display was lost.";

// Xlib ends the process from inside its I/O error handler once the handler
// returns, and that way out closes the window through the dead connection,
// where the X library reads for ever. The handlers installed here answer a
// lost connection themselves and ignore failed requests: a request about a
// window another client destroyed changes nothing the run needs.
struct XConnectionWatch {
    Terminal* console = nullptr;
    XIOErrorHandler previous_io_handler = nullptr;
    XErrorHandler previous_error_handler = nullptr;
};

XConnectionWatch x_watch;

thread_local XLossOnThread loss_in_this_thread = nullptr;
thread_local void* loss_data = nullptr;

// The process ends without this thread.
[[noreturn]] void stay_out_of_the_way()
{
    for (;;) {
        // Returns only when a handled signal comes, to pause again.
        static_cast<void>(::pause());
    }
}

int on_x_connection_lost(Display* display)
{
    if (loss_in_this_thread != nullptr && loss_in_this_thread(loss_data)) {
        stay_out_of_the_way();
    }
    if (x_watch.console == nullptr) {
        return x_watch.previous_io_handler != nullptr ? x_watch.previous_io_handler(display) : 0;
    }
    end_with_display_lost(*x_watch.console);
}

int on_x_error(Display* display, XErrorEvent* error)
{
    if (x_watch.console == nullptr && x_watch.previous_error_handler != nullptr) {
        return x_watch.previous_error_handler(display, error);
    }
    return 0;
}

} // namespace

void end_with_display_lost(Terminal& console, bool line_open)
{
    if (line_open) {
        console.end_line();
    }
    console.end_run(display_lost_message, 1);
}

void watch_x_connection(Terminal& console)
{
    // Kept loaded: unloading the library would take the handlers with it.
    static void* const x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr) {
        return;
    }
    decltype(&XSetIOErrorHandler) set_io_error_handler = nullptr;
    decltype(&XSetErrorHandler) set_error_handler = nullptr;
    if (resolve_symbol(x11, "XSetIOErrorHandler", set_io_error_handler)
        && resolve_symbol(x11, "XSetErrorHandler", set_error_handler)) {
        x_watch.console = &console;
        // What is found is SDL's own handler or Xlib's, for other
        // connections to fall back on; after an earlier start it may be one
        // of ours, which must not become its own fallback.
        if (const XIOErrorHandler previous = set_io_error_handler(on_x_connection_lost);
            previous != on_x_connection_lost) {
            x_watch.previous_io_handler = previous;
        }
        if (const XErrorHandler previous = set_error_handler(on_x_error); previous != on_x_error) {
            x_watch.previous_error_handler = previous;
        }
    }
}

void on_x_loss_in_this_thread(XLossOnThread loss, void* data)
{
    loss_in_this_thread = loss;
    loss_data = data;
}

void stop_watching_x_connection()
{
    x_watch.console = nullptr;
}

int x11_connection_descriptor(void* display)
{
    void* x11 = dlopen("libX11.so.6", RTLD_NOLOAD | RTLD_LAZY);
    if (x11 == nullptr) {
        return -1;
    }
    int (*connection_number)(void*) = nullptr;
    const int descriptor
        = resolve_symbol(x11, "XConnectionNumber", connection_number) ? connection_number(display) : -1;
    // Drops only the reference taken here; SDL keeps its own, so a failure
    // changes nothing.
    static_cast<void>(dlclose(x11));
    return descriptor;
}

bool wayland_connection_failed(wl_display* display)
{
    void* wayland = dlopen("libwayland-client.so.0", RTLD_NOLOAD | RTLD_LAZY);
    if (wayland == nullptr) {
        return false;
    }
    int (*get_error)(wl_display*) = nullptr;
    const bool failed = resolve_symbol(wayland, "wl_display_get_error", get_error) && get_error(display) != 0;
    // Drops only the reference taken here; SDL keeps its own, so a failure
    // changes nothing.
    static_cast<void>(dlclose(wayland));
    return failed;
}

} // namespace lsq::platform
