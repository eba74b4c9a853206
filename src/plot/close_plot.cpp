#include "graphics/graphics.hpp"
#include "plot/plot.hpp"

namespace lsq {

void close_plot()
{
    platform::CloseGraph();
}

} // namespace lsq
