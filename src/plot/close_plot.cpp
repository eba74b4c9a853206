// The step after the last wait: the graphics screen closes, and with it the
// window or the image inside the terminal that showed the plot.
#include "graphics/graphics.hpp"
#include "plot/plot.hpp"

namespace lsq {

void close_plot()
{
    platform::CloseGraph();
}

} // namespace lsq
