// A way to show the graphics screen: a window, an image in the terminal, or
// a recorder for tests. Detection asks each driver in turn to open.
#pragma once

#include "graphics/framebuffer.hpp"

#include <memory>
#include <string_view>

namespace lsq::platform {

class GraphicsDriver {
public:
    GraphicsDriver() = default;
    GraphicsDriver(const GraphicsDriver&) = delete;
    GraphicsDriver& operator=(const GraphicsDriver&) = delete;
    virtual ~GraphicsDriver() = default;

    [[nodiscard]] virtual std::string_view name() const = 0;
    // Tries to take over a display for the framebuffer; false when this
    // driver cannot show it here. Must leave nothing behind on failure.
    virtual bool open(const Framebuffer& screen) = 0;
    // The framebuffer changed; a driver may show it now or at the next wait.
    virtual void changed() { }
    // Gives the display back.
    virtual void close() = 0;

    // Calls as the library receives them, for drivers that record. The start
    // is reported with the caller's arguments, after open succeeded.
    virtual void on_init_graph(int /*driver*/, int /*mode*/, std::string_view /*driver_directory*/) { }
    virtual void on_set_colour(int /*colour*/) { }
    virtual void on_set_line_style(int /*style*/, int /*pattern*/, int /*thickness*/) { }
    virtual void on_line(int /*x1*/, int /*y1*/, int /*x2*/, int /*y2*/) { }
    virtual void on_put_pixel(int /*x*/, int /*y*/, int /*colour*/) { }
    virtual void on_out_text(int /*x*/, int /*y*/, std::string_view /*text*/) { }
};

} // namespace lsq::platform
