// The graphics library's calls as a step made them, for whoever checks a
// plot by what it asked for as well as by its pixels (the tests do). A
// driver shows the screen; an observer only listens, and the library works
// the same with none.
#pragma once

#include <string_view>

namespace lsq::platform {

class GraphicsCallObserver {
public:
    GraphicsCallObserver() = default;
    GraphicsCallObserver(const GraphicsCallObserver&) = delete;
    GraphicsCallObserver& operator=(const GraphicsCallObserver&) = delete;
    virtual ~GraphicsCallObserver() = default;

    // Each call once it has been drawn, with the caller's arguments. The
    // start is told only when a driver opened.
    virtual void on_init_graph(int driver, int mode, std::string_view driver_directory) = 0;
    virtual void on_set_colour(int colour) = 0;
    virtual void on_set_line_style(int style, int pattern, int thickness) = 0;
    virtual void on_line(int x1, int y1, int x2, int y2) = 0;
    virtual void on_put_pixel(int x, int y, int colour) = 0;
    virtual void on_out_text(int x, int y, std::string_view text) = 0;
};

// The observer told of the calls from now on; nullptr for none.
void observe_graphics_calls(GraphicsCallObserver* observer);

} // namespace lsq::platform
