// A way to show the graphics screen: a window, an image in the terminal, or
// a stand-in for tests. Detection asks each driver in turn to open.
#pragma once

#include "graphics/framebuffer.hpp"

#include <string_view>

namespace lsq::platform {

// What the run says where the plot cannot be shown for want of memory, in
// place of the message of a graphics screen that did not start.
inline constexpr std::string_view no_memory_message = "There is not enough memory for the plot's image.";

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
    // Whether the last open failed for want of memory, where the driver
    // could otherwise have shown the screen.
    [[nodiscard]] virtual bool failed_for_memory() const { return false; }
};

} // namespace lsq::platform
