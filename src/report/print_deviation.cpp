// The report's last line: the residual dgi, the sum over the points of the
// squared deviation from the fitted model, five wide with three decimals.
#include "console/console.hpp"
#include "console/cp866_literal.hpp"
#include "report/report.hpp"
#include "state/state.hpp"

namespace lsq {

void print_deviation()
{
    using namespace state;
    write_text("Погрешность dgi = "_cp866);
    write_real(dgi, 5, 3);
}

} // namespace lsq
