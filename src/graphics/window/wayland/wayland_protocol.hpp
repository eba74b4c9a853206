// The Wayland protocols the window speaks, as wayland-scanner generated them
// at build time: the core protocol (libwayland-client's own header), xdg-shell,
// xdg-decoration, fractional-scale and viewporter. The generated requests
// call libwayland-client's wl_proxy_* functions by name; the program does not
// link the library but loads it at run time, so those names are turned here
// into the window's own forwarders (wayland_library.cpp), and the protocol's
// interfaces are the generated private code's.
#pragma once

#define wl_proxy_marshal_flags lsq_wl_proxy_marshal_flags
#define wl_proxy_add_listener lsq_wl_proxy_add_listener
#define wl_proxy_destroy lsq_wl_proxy_destroy
#define wl_proxy_get_version lsq_wl_proxy_get_version
#define wl_proxy_set_user_data lsq_wl_proxy_set_user_data
#define wl_proxy_get_user_data lsq_wl_proxy_get_user_data

#include <wayland-client-core.h>
#include <wayland-client-protocol.h>

#include <fractional-scale-v1-client-protocol.h>
#include <viewporter-client-protocol.h>
#include <xdg-decoration-unstable-v1-client-protocol.h>
#include <xdg-shell-client-protocol.h>
