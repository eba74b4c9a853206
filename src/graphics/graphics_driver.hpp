// A way to show the graphics screen: a window, an image in the terminal, or
// a stand-in for tests. Detection asks each driver in turn to open.
#pragma once

#include "graphics/framebuffer.hpp"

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
    // Told when no driver of the list could open. One that lost its display
    // on the way ends the run here with its own message; the others leave
    // the failure to the drawing calls.
    virtual void no_driver_opened() { }
};

} // namespace lsq::platform
