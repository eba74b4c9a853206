// The fitted coefficients c[1], c[2] and c[3], as back substitution left them,
// one a line, five wide with three decimals.
#include "console/console.hpp"
#include "console/cp866_literal.hpp"
#include "report/report.hpp"
#include "state/state.hpp"

namespace lsq {

void print_coefficients()
{
    using namespace state;
    write_text("Коэффициенты"_cp866);
    end_line();
    for (i = 1; i <= 3; ++i) {
        write_text("  c["_cp866);
        write_integer(i);
        write_text("] = "_cp866);
        write_real(c[i], 5, 3);
        write_text("   "_cp866);
        end_line();
    }
}

} // namespace lsq
