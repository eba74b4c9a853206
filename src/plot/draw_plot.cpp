// The layout in screen pixels: x = 0 on column 100 and one unit every 50
// columns to the right, y = 0 on row 400 and one unit every 100 rows
// upwards. The mapping runs in Real arithmetic; a marker truncates its
// column and row, a curve sample truncates its column and rounds its row,
// and each conversion keeps the low word of its 32-bit result.
#include "console/console.hpp"
#include "console/cp866_literal.hpp"
#include "graphics/graphics.hpp"
#include "model/model.hpp"
#include "plot/plot.hpp"
#include "state/state.hpp"

namespace lsq {
namespace {

using platform::Line;
using platform::OutTextXY;
using platform::PutPixel;
using platform::SetColor;

constexpr Integer white = 15;
constexpr Integer yellow = 14;
constexpr Integer light_blue = 9;

// A plus of five pixels: the centre, then below, right, above and left.
void put_marker(Integer column, Integer row)
{
    const auto at = [](int value) { return static_cast<Integer>(value); };
    PutPixel(column, row, yellow);
    PutPixel(column, at(row + 1), yellow);
    PutPixel(at(column + 1), row, yellow);
    PutPixel(column, at(row - 1), yellow);
    PutPixel(at(column - 1), row, yellow);
}

void draw_axes()
{
    Line(100, 450, 100, 50);
    Line(50, 400, 600, 400);
    Line(100, 50, 95, 65);
    Line(100, 50, 105, 65);
    Line(600, 400, 580, 395);
    Line(600, 400, 580, 405);
}

void draw_scales()
{
    OutTextXY(90, 410, "0");
    OutTextXY(87, 300, "1");
    OutTextXY(87, 200, "2");
    OutTextXY(87, 100, "3");
    Line(95, 300, 105, 300);
    Line(95, 200, 105, 200);
    Line(95, 100, 105, 100);

    OutTextXY(150, 405, "1");
    Line(150, 395, 150, 405);
    OutTextXY(200, 405, "2");
    Line(200, 395, 200, 405);
    OutTextXY(250, 405, "3");
    Line(250, 395, 250, 405);
    OutTextXY(300, 405, "4");
    Line(300, 395, 300, 405);
    OutTextXY(350, 405, "5");
    Line(350, 395, 350, 405);
}

void draw_points()
{
    using namespace state;
    for (i = 1; i <= 5; ++i) {
        px = low_word(trunc(x[i] * Real(50) + Real(100)));
        py = low_word(trunc(Real(400) - y[i] * Real(100)));
        put_marker(px, py);
    }
}

void draw_legend()
{
    write_text("     - аппроксимирующая ф-я"_cp866);
    write_text("       -  заданные точки"_cp866);

    put_marker(370, 8);
    OutTextXY(380, 6, "-base pixel");
    SetColor(light_blue);
    Line(110, 8, 140, 8);
    SetColor(white);
    OutTextXY(150, 6, "-phi(x)");
    SetColor(light_blue);
}

// 26 samples from t = 1 to t = 6, joined by 25 lines in the current colour.
void draw_curve()
{
    using namespace state;
    for (i = 5; i <= 30; ++i) {
        t = Real(i) / Real(5);
        py = low_word(round(Real(400) - phi(t) * Real(100)));
        px = low_word(trunc(Real(50) * t + Real(100)));
        if (i > 5) {
            Line(pxPrev, pyPrev, px, py);
        }
        pxPrev = px;
        pyPrev = py;
    }
}

} // namespace

void draw_plot()
{
    using namespace state;
    graphDriver = 0;
    platform::InitGraph(graphDriver, graphMode, R"(E:\BP\UNITS\)");
    SetColor(white);
    platform::SetLineStyle(0, 0, 1);
    draw_axes();
    draw_scales();
    draw_points();
    px = 0;
    py = 0;
    pxPrev = 0;
    pyPrev = 0;
    t = Real(0);
    draw_legend();
    draw_curve();
}

} // namespace lsq
