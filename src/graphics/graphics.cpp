// One graphics screen per process: the framebuffer, the painter that draws
// on it, the detection list and the driver that opened, if any. Every call
// draws first, then tells an observer about the call, then the driver that
// the screen changed.
#include "graphics/graphics.hpp"

#include "graphics/graphics_calls.hpp"
#include "graphics/graphics_drivers.hpp"
#include "graphics/painter.hpp"
#include "terminal/terminal.hpp"

#include <string_view>
#include <utility>

namespace lsq::platform {
namespace {

// Free functions work on a single shared state: InitGraph picks the driver, the drawing calls go
// through the painter into the framebuffer, and CloseGraph lets the driver go. A drawing call
// first fetches the open driver, which ends the run if there is none, so nothing is drawn while
// graphics are closed. The list owns the drivers; the active pointer only refers to one of them
// and is null while closed.
struct Graphics {
    Framebuffer screen;
    // Keeps a reference to the screen, so the screen must be declared, and thus constructed,
    // first.
    Painter painter { screen };
    std::vector<std::unique_ptr<GraphicsDriver>> drivers;
    bool drivers_chosen = false;
    GraphicsDriver* active = nullptr;
    GraphicsCallObserver* observer = nullptr;
};

Graphics& graphics()
{
    // Built on the first call and shared by all later ones.
    static Graphics instance;
    return instance;
}

[[noreturn]] void report_not_initialised()
{
    terminal().end_run("BGI Error: Graphics not initialized (use InitGraph)", 1);
}

// The open driver; the end of the process when there is none.
GraphicsDriver& active_driver()
{
    GraphicsDriver* driver = graphics().active;
    if (driver == nullptr) {
        report_not_initialised();
    }
    return *driver;
}

// Tells the observer, if any, of a call.
template <typename Hook, typename... Arguments> void tell_observer(Hook hook, Arguments... arguments)
{
    if (GraphicsCallObserver* observer = graphics().observer) {
        (observer->*hook)(arguments...);
    }
}

void close_active()
{
    Graphics& state = graphics();
    if (state.active != nullptr) {
        // The pointer is cleared before the driver closes, so code reached from close() already
        // finds graphics closed.
        GraphicsDriver* driver = std::exchange(state.active, nullptr);
        driver->close();
    }
}

} // namespace

void InitGraph(Integer& graphDriver, Integer& graphMode, std::string_view driver_directory)
{
    Graphics& state = graphics();
    close_active();
    if (!state.drivers_chosen) {
        state.drivers = default_graphics_drivers(terminal());
        state.drivers_chosen = true;
    }
    // Cleared before detection, so a driver opens on a blank screen; a failed start therefore also
    // loses the old picture.
    state.screen.clear();
    state.painter.reset();
    for (const std::unique_ptr<GraphicsDriver>& driver : state.drivers) {
        if (driver->open(state.screen)) {
            state.active = driver.get();
            break;
        }
    }
    // Copied because both arguments are overwritten below, while the observer is told what the
    // caller asked for.
    const int requested_driver = graphDriver;
    const int requested_mode = graphMode;
    if (state.active == nullptr) {
        for (const std::unique_ptr<GraphicsDriver>& driver : state.drivers) {
            driver->no_driver_opened();
        }
        graphDriver = driver_not_detected;
        graphMode = 0;
        return;
    }
    graphDriver = detected_driver;
    graphMode = detected_mode;
    tell_observer(&GraphicsCallObserver::on_init_graph, requested_driver, requested_mode, driver_directory);
    state.active->changed();
}

void SetColor(Integer colour)
{
    // Called only for its check; a new colour alters no pixel, so the driver is not notified.
    active_driver();
    graphics().painter.set_colour(colour);
    tell_observer(&GraphicsCallObserver::on_set_colour, colour);
}

void SetLineStyle(Integer style, Integer pattern, Integer thickness)
{
    active_driver();
    // The pattern is a word of sixteen pixels, whatever its sign.
    graphics().painter.set_line_style(style, static_cast<std::uint16_t>(pattern), thickness);
    // The observer gets the pattern unconverted: for -1 the painter receives 65535, the observer
    // -1.
    tell_observer(&GraphicsCallObserver::on_set_line_style, style, pattern, thickness);
}

void Line(Integer x1, Integer y1, Integer x2, Integer y2)
{
    GraphicsDriver& driver = active_driver();
    graphics().painter.draw_line(x1, y1, x2, y2);
    tell_observer(&GraphicsCallObserver::on_line, x1, y1, x2, y2);
    driver.changed();
}

void PutPixel(Integer x, Integer y, Integer colour)
{
    GraphicsDriver& driver = active_driver();
    graphics().painter.put_pixel(x, y, colour);
    tell_observer(&GraphicsCallObserver::on_put_pixel, x, y, colour);
    driver.changed();
}

void OutTextXY(Integer x, Integer y, std::string_view text)
{
    GraphicsDriver& driver = active_driver();
    graphics().painter.draw_text(x, y, text);
    tell_observer(&GraphicsCallObserver::on_out_text, x, y, text);
    driver.changed();
}

void CloseGraph()
{
    // Without this check a second CloseGraph would do nothing, as close_active accepts a closed
    // state; with it the run ends.
    active_driver();
    close_active();
}

const Framebuffer& graphics_screen()
{
    return graphics().screen;
}

void observe_graphics_calls(GraphicsCallObserver* observer)
{
    // Not owned: the observer must outlive its registration or be replaced by nullptr first.
    graphics().observer = observer;
}

void use_graphics_drivers(std::vector<std::unique_ptr<GraphicsDriver>> drivers)
{
    Graphics& state = graphics();
    // Must precede the assignment, which destroys the old drivers and would leave the active
    // pointer dangling.
    close_active();
    state.drivers = std::move(drivers);
    // Keeps InitGraph from replacing this list with the defaults, even when it is empty.
    state.drivers_chosen = true;
}

} // namespace lsq::platform
