/* The yardstick for the Wayland window's start: the least a Wayland client
 * does to show the same framebuffer. It binds the compositor, shared memory,
 * xdg-shell and, where offered, server-side decorations, makes a toplevel,
 * acknowledges its first configure, fills a shared-memory buffer of the size
 * the plot window takes (the compositor's size where it gives one, as a
 * tiling compositor does, else the screen enlarged the largest whole number
 * of times that the bounds, or the output, hold in its pixels) and commits
 * it. The frame counts as shown once
 * its commit is sent, where wayland_window_start counts the window's.
 * Prints, as wayland_window_start does, "first_frame_ms <t>" and
 * "peak_rss_kib <k>". */
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

/* Callbacks and main share one struct client: the callbacks run inside main's roundtrip and
   dispatch calls and only record what the compositor says, bind globals or answer pings. main
   first collects the globals, then creates the window and waits until a configure has been
   recorded. Only then does it work out the buffer size, draw into shared memory and commit. The
   order matters, because the size depends on events that must have arrived and the first buffer
   may be attached only after the configure is acknowledged. */
enum { screen_width = 640, screen_height = 480, largest_scale = 4 };

struct client {
    struct wl_compositor* compositor;
    struct wl_shm* shm;
    struct xdg_wm_base* wm_base;
    /* Stays NULL when the compositor does not offer it; the window then goes without a decoration
       request. */
    struct zxdg_decoration_manager_v1* decoration_manager;
    struct wl_output* output;
    /* The current mode in hardware pixels, and the factor from the compositor's units to pixels. A
       zero size means no mode was reported. */
    int output_width, output_height, output_scale;
    /* In the compositor's units, unlike the output's size; zero leaves the choice to the client. */
    int asked_width, asked_height;
    int bounds_width, bounds_height;
    uint32_t configure_serial;
    int configured;
};

static double milliseconds_now(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec * 1e3 + (double)now.tv_nsec / 1e6;
}

static void output_placed(void* data, struct wl_output* output, int32_t x, int32_t y, int32_t width_mm,
    int32_t height_mm, int32_t subpixel, const char* make, const char* model, int32_t transform)
{
    (void)data;
    (void)output;
    (void)x;
    (void)y;
    (void)width_mm;
    (void)height_mm;
    (void)subpixel;
    (void)make;
    (void)model;
    (void)transform;
}

/* An output may announce several modes; only the one flagged as current gives the size in use. */
static void output_mode(
    void* data, struct wl_output* output, uint32_t flags, int32_t width, int32_t height, int32_t refresh)
{
    struct client* client = data;
    (void)output;
    (void)refresh;
    if ((flags & WL_OUTPUT_MODE_CURRENT) != 0) {
        client->output_width = width;
        client->output_height = height;
    }
}

static void output_done(void* data, struct wl_output* output)
{
    (void)data;
    (void)output;
}

static void output_scaled(void* data, struct wl_output* output, int32_t factor)
{
    struct client* client = data;
    (void)output;
    client->output_scale = factor;
}

/* Runs for each global announced during main's roundtrip. The version bound is the lower of the
   one offered and the one used here, because binding above the offer is a protocol error. Only the
   first output is bound, so with several screens the size comes from that one. */
static void global_added(
    void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    struct client* client = data;
    if (strcmp(interface, wl_compositor_interface.name) == 0) {
        /* Version 3 is the first with the buffer's scale. */
        client->compositor
            = wl_registry_bind(registry, name, &wl_compositor_interface, version < 3 ? version : 3);
    } else if (strcmp(interface, wl_shm_interface.name) == 0) {
        client->shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
    } else if (strcmp(interface, xdg_wm_base_interface.name) == 0) {
        /* Version 4 is the first with the bounds. */
        client->wm_base = wl_registry_bind(registry, name, &xdg_wm_base_interface, version < 4 ? version : 4);
    } else if (strcmp(interface, wl_output_interface.name) == 0 && client->output == NULL) {
        /* Version 2 is the first with the scale. */
        client->output = wl_registry_bind(registry, name, &wl_output_interface, version < 2 ? version : 2);
        /* Static because the library keeps the pointer and calls through it after this function
           returns. The two NULL entries belong to events from version 4 on, which an output bound
           at version 2 or lower never sends. */
        static const struct wl_output_listener output_listener
            = { output_placed, output_mode, output_done, output_scaled, NULL, NULL };
        wl_output_add_listener(client->output, &output_listener, client);
    } else if (strcmp(interface, zxdg_decoration_manager_v1_interface.name) == 0) {
        client->decoration_manager
            = wl_registry_bind(registry, name, &zxdg_decoration_manager_v1_interface, 1);
    }
}

static void global_removed(void* data, struct wl_registry* registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

/* A client that leaves pings unanswered may be treated as hung. Pings are answered only while main
   dispatches events. */
static void pinged(void* data, struct xdg_wm_base* wm_base, uint32_t serial)
{
    (void)data;
    xdg_wm_base_pong(wm_base, serial);
}

/* Ends a configure sequence: the toplevel's size and bounds come before it, so they are already
   stored when the flag is set. A later configure overwrites the serial, leaving the newest to
   acknowledge. */
static void surface_configured(void* data, struct xdg_surface* surface, uint32_t serial)
{
    struct client* client = data;
    (void)surface;
    client->configure_serial = serial;
    client->configured = 1;
}

static void toplevel_configured(
    void* data, struct xdg_toplevel* toplevel, int32_t width, int32_t height, struct wl_array* states)
{
    struct client* client = data;
    (void)toplevel;
    (void)states;
    client->asked_width = width;
    client->asked_height = height;
}

static void toplevel_closed(void* data, struct xdg_toplevel* toplevel)
{
    (void)data;
    (void)toplevel;
}

static void toplevel_bounds(void* data, struct xdg_toplevel* toplevel, int32_t width, int32_t height)
{
    struct client* client = data;
    (void)toplevel;
    client->bounds_width = width;
    client->bounds_height = height;
}

int main(void)
{
    const double start = milliseconds_now();
    struct wl_display* display = wl_display_connect(NULL);
    if (display == NULL) {
        printf("no Wayland compositor\n");
        return 1;
    }
    struct client client = { 0 };
    /* An output bound at version 1, or no output at all, sends no scale, so this value then
       stands. */
    client.output_scale = 1;
    struct wl_registry* registry = wl_display_get_registry(display);
    static const struct wl_registry_listener registry_listener = { global_added, global_removed };
    wl_registry_add_listener(registry, &registry_listener, &client);
    if (wl_display_roundtrip(display) < 0 || client.compositor == NULL || client.shm == NULL
        || client.wm_base == NULL) {
        printf("no xdg-shell windows with shared memory\n");
        return 1;
    }
    static const struct xdg_wm_base_listener wm_base_listener = { pinged };
    xdg_wm_base_add_listener(client.wm_base, &wm_base_listener, &client);

    struct wl_surface* surface = wl_compositor_create_surface(client.compositor);
    struct xdg_surface* shell_surface = xdg_wm_base_get_xdg_surface(client.wm_base, surface);
    static const struct xdg_surface_listener surface_listener = { surface_configured };
    xdg_surface_add_listener(shell_surface, &surface_listener, &client);
    struct xdg_toplevel* toplevel = xdg_surface_get_toplevel(shell_surface);
    static const struct xdg_toplevel_listener toplevel_listener
        = { toplevel_configured, toplevel_closed, toplevel_bounds, NULL };
    xdg_toplevel_add_listener(toplevel, &toplevel_listener, &client);
    xdg_toplevel_set_title(toplevel, "lsqplot");
    xdg_toplevel_set_app_id(toplevel, "lsqplot");
    if (client.decoration_manager != NULL) {
        struct zxdg_toplevel_decoration_v1* decoration
            = zxdg_decoration_manager_v1_get_toplevel_decoration(client.decoration_manager, toplevel);
        zxdg_toplevel_decoration_v1_set_mode(decoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
    /* The commit without a buffer asks for the first configure. */
    wl_surface_commit(surface);
    /* The output's mode and scale are handled here too: it was bound during the roundtrip, so its
       events come after that roundtrip's reply but ahead of the configure this commit asked for. */
    while (!client.configured) {
        if (wl_display_dispatch(display) < 0) {
            printf("the connection broke before the first configure\n");
            return 1;
        }
    }
    xdg_surface_ack_configure(shell_surface, client.configure_serial);

    /* The size in the compositor's units, the buffer in the output's pixels. */
    const int output_scale = client.output_scale > 0 ? client.output_scale : 1;
    /* If either side is zero, both are replaced below. A request for 800 x 600 at scale 2 gives a
       buffer of 1600 x 1200. */
    int width = client.asked_width * output_scale;
    int height = client.asked_height * output_scale;
    if (width <= 0 || height <= 0) {
        int area_width = screen_width * output_scale;
        int area_height = screen_height * output_scale;
        if (client.bounds_width > 0 && client.bounds_height > 0) {
            area_width = client.bounds_width * output_scale;
            area_height = client.bounds_height * output_scale;
        } else if (client.output_width > 0 && client.output_height > 0) {
            /* Already in pixels, so not multiplied by the scale as the bounds are. */
            area_width = client.output_width;
            area_height = client.output_height;
        }
        /* With an area of 1920 x 1048, 2 fits (1280 x 960) but 3 does not, since 1440 rows exceed
           1048; the window becomes 1280 x 960. */
        int fitting = 1;
        while (fitting < largest_scale && screen_width * (fitting + 1) <= area_width
            && screen_height * (fitting + 1) <= area_height) {
            ++fitting;
        }
        width = screen_width * fitting;
        height = screen_height * fitting;
    }
    /* The screen at the largest whole scale the window holds, in its middle. */
    int scale = 1;
    /* For a size chosen above, this arrives at the same factor and both margins are zero. For a
       given size of 1000 x 1000 the scale stays 1, with margins of 180 and 260. */
    while (screen_width * (scale + 1) <= width && screen_height * (scale + 1) <= height) {
        ++scale;
    }
    const int left = (width - screen_width * scale) / 2;
    const int top = (height - screen_height * scale) / 2;

    const int stride = width * 4;
    const size_t bytes = (size_t)stride * (size_t)height;
    /* The file starts empty and must be lengthened before it is mapped and written, since touching
       pages past its end raises SIGBUS. */
    const int memory = memfd_create("wayland-baseline", MFD_CLOEXEC);
    if (memory < 0 || ftruncate(memory, (off_t)bytes) != 0) {
        printf("no shared memory\n");
        return 1;
    }
    uint32_t* pixels = mmap(NULL, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0);
    if (pixels == MAP_FAILED) {
        printf("no shared memory\n");
        return 1;
    }
    /* The plot's axes in white on black, enlarged as the window shows them. */
    for (size_t pixel = 0; pixel < (size_t)width * (size_t)height; ++pixel) {
        /* XRGB8888 ignores the top byte. Writing each pixel also brings the whole buffer into the
           resident set reported below. */
        pixels[pixel] = 0xFF000000U;
    }
    /* One screen row, enlarged: at scale 2 it covers rows 800 and 801, columns 200 to 1199. */
    for (int row = 400 * scale; row < 401 * scale; ++row) {
        for (int column = 100 * scale; column < 600 * scale; ++column) {
            pixels[(size_t)(top + row) * (size_t)width + (size_t)(left + column)] = 0xFFFFFFFFU;
        }
    }
    struct wl_shm_pool* pool = wl_shm_create_pool(client.shm, memory, (int32_t)bytes);
    struct wl_buffer* buffer
        = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    /* The buffer keeps the pool's memory alive, so the pool object can go at once. */
    wl_shm_pool_destroy(pool);
    if (output_scale > 1) {
        /* Without this the compositor would take each buffer pixel for one of its own units and
           show the window output_scale times too large. */
        wl_surface_set_buffer_scale(surface, output_scale);
    }
    wl_surface_attach(surface, buffer, 0, 0);
    /* Damage is in the surface's units, so the pixel size covers the whole surface at any scale of
       1 or more. */
    wl_surface_damage(surface, 0, 0, width, height);
    wl_surface_commit(surface);
    /* Requests wait in the library's buffer until flushed; the clock must be read after they
       leave. */
    if (wl_display_flush(display) < 0) {
        printf("the connection broke at the first frame\n");
        return 1;
    }
    const double shown = milliseconds_now();

    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    printf("first_frame_ms %.2f\n", shown - start);
    /* Linux gives ru_maxrss in KiB, so no conversion is needed. */
    printf("peak_rss_kib %ld\n", usage.ru_maxrss);
    munmap(pixels, bytes);
    close(memory);
    wl_display_disconnect(display);
    return 0;
}
