// The graphics library the plot draws with: a 640 x 480 screen of 16
// colours, shown by the first driver of the detection list that can open.
// Until a start succeeds, and after the screen is closed, every operation
// but InitGraph writes "BGI Error: Graphics not initialized (use InitGraph)"
// to the console and ends the process with exit status 1.
#pragma once

#include "graphics/framebuffer.hpp"
#include "graphics/graphics_driver.hpp"
#include "runtime/real.hpp"

#include <memory>
#include <string_view>
#include <vector>

namespace lsq::platform {

// What InitGraph writes back: the VGA driver in its 640 x 480 mode after a
// successful start; "not detected" and mode 0 when no driver opened.
constexpr Integer detected_driver = 9;
constexpr Integer detected_mode = 2;
constexpr Integer driver_not_detected = -2;

// Any requested driver detects. On success the screen is cleared to colour 0
// and the defaults hold: colour 15, solid lines one pixel wide, the 8 x 8
// font, the whole screen as drawing area, clipped at its edges. The driver
// directory names where a PC kept its driver files; nothing is loaded here.
void InitGraph(Integer& graphDriver, Integer& graphMode, std::string_view driver_directory);
void SetColor(Integer colour);
void SetLineStyle(Integer style, Integer pattern, Integer thickness);
void Line(Integer x1, Integer y1, Integer x2, Integer y2);
void PutPixel(Integer x, Integer y, Integer colour);
void OutTextXY(Integer x, Integer y, std::string_view text);
void CloseGraph();

// The pixels drawn so far; they stay after CloseGraph.
const Framebuffer& graphics_screen();

// Replaces the detection list (by default default_graphics_drivers() on the
// process's terminal),
// closing a driver that is open; graphics are closed afterwards.
void use_graphics_drivers(std::vector<std::unique_ptr<GraphicsDriver>> drivers);

} // namespace lsq::platform
