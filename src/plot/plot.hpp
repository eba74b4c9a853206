// The plot of the five points and the fitted curve on the graphics screen,
// with its axes, scale marks and legend.
#pragma once

namespace lsq {

// Starts graphics and draws the plot from x, y and the model with the
// coefficients c; writes the two legend texts to the console.
void draw_plot();
// Closes the graphics screen.
void close_plot();

} // namespace lsq
