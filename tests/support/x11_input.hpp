// What a user does to the plot window, done through the X server: typing
// into it and closing it as a window manager would; and whether a window is
// still there.
#pragma once

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace lsq::testing {

// The X id of the window the process shows, waiting for it to appear; 0 when
// it does not. Found by process, not title: under a UTF-8 locale the title is
// a property type xdotool does not match. The wait is bounded: xdotool's own
// --sync would wait for ever.
inline unsigned long find_plot_window(pid_t process)
{
    const std::string command
        = "timeout 30 xdotool search --sync --pid " + std::to_string(process) + " 2>/dev/null";
    FILE* search = popen(command.c_str(), "r");
    if (search == nullptr) {
        return 0;
    }
    unsigned long window = 0;
    if (std::fscanf(search, "%lu", &window) != 1) {
        window = 0;
    }
    pclose(search);
    return window;
}

// Focuses the window and types the keys (xdotool's names); true on success.
inline bool type_into_plot_window(pid_t process, const std::string& keys)
{
    const unsigned long window = find_plot_window(process);
    const std::string command
        = "xdotool key --window " + std::to_string(window) + " " + keys + " >/dev/null 2>&1";
    return window != 0 && std::system(command.c_str()) == 0;
}

// Whether the server still has the window, as xwininfo finds it.
inline bool window_exists(unsigned long window)
{
    return std::system(("xwininfo -id " + std::to_string(window) + " >/dev/null 2>&1").c_str()) == 0;
}

// Asks the window to close the way a window manager's close button does:
// WM_DELETE_WINDOW through WM_PROTOCOLS. The X library is loaded at run time,
// as the program itself does.
inline bool close_window(unsigned long window)
{
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (window == 0 || x11 == nullptr) {
        return false;
    }
    const auto open_display = reinterpret_cast<decltype(&XOpenDisplay)>(dlsym(x11, "XOpenDisplay"));
    const auto intern_atom = reinterpret_cast<decltype(&XInternAtom)>(dlsym(x11, "XInternAtom"));
    const auto send_event = reinterpret_cast<decltype(&XSendEvent)>(dlsym(x11, "XSendEvent"));
    const auto close_display = reinterpret_cast<decltype(&XCloseDisplay)>(dlsym(x11, "XCloseDisplay"));
    Display* display = open_display != nullptr ? open_display(nullptr) : nullptr;
    if (display == nullptr || intern_atom == nullptr || send_event == nullptr || close_display == nullptr) {
        return false;
    }
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = intern_atom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(intern_atom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = send_event(display, window, False, NoEventMask, &event) != 0;
    close_display(display); // Flushes the request.
    return sent;
}

// The same for the window the process shows.
inline bool close_plot_window(pid_t process)
{
    return close_window(find_plot_window(process));
}

} // namespace lsq::testing
