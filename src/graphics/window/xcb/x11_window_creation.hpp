// Making the plot's window on the X server: the connection, what the server
// says about its screen, keyboard and work area, the window with the
// properties a window manager reads, and its map. Every request that waits
// for a reply is made here, on the start's thread, so that the run's own
// thread never waits for a server that may not answer.
#pragma once

#include "graphics/window/window_image.hpp"
#include "graphics/window/xcb/x11_frame.hpp"
#include "graphics/window/xcb/x11_keys.hpp"

#include <cstdint>
#include <string>
#include <xcb/xcb.h>

namespace lsq::platform {

struct XcbFunctions;

// A part of the screen: the one a window manager leaves to windows, or a
// window's place.
struct ScreenArea {
    int left;
    int top;
    int width;
    int height;
};

// What the start made: the window and what the frames and the events need.
struct X11Window {
    xcb_connection_t* connection = nullptr;
    xcb_window_t id = 0;
    xcb_window_t root = 0;
    xcb_atom_t protocols = 0;
    xcb_atom_t delete_window = 0;
    xcb_atom_t active_window = 0;
    xcb_atom_t frame_extents = 0;
    ChannelMasks masks {};
    PixelPalette palette {};
    X11Keys keys;
    std::uint8_t first_key_code = 0;
    std::uint8_t key_code_count = 0;
    int width = 0;
    int height = 0;
    ScreenArea area {};
    // The largest request the server takes, in bytes.
    std::uint32_t most_request_bytes = 0;
};

enum class WindowMade { window, failed, lost };

// The window made and mapped, or, on failure, nothing left open and the
// reason in failure; lost when the connection broke on the way.
WindowMade make_x11_window(const XcbFunctions& xcb, X11Window& made, std::string& failure);

// Tells a window manager the window's place and its one size: the plot's
// window takes no size but the one the program gives it.
void set_size_hints(const XcbFunctions& xcb, const X11Window& window, const ScreenArea& place);

// The keys read again from the server's mapping, after the server said it
// changed: the request only, whose reply the events take up.
unsigned int request_key_mapping(const XcbFunctions& xcb, const X11Window& window);
// The keys from that reply, or from the first one.
void take_key_mapping(const XcbFunctions& xcb, xcb_get_keyboard_mapping_reply_t& reply, X11Window& window);

} // namespace lsq::platform
