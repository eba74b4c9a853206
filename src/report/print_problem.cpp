// The head of the report: the basis 1, x and exp(-x), the model
// phi(x) = c1 + c2 x + c3 exp(-x) they make, and the table of the five points
// (xi, yi), each value three wide with two decimals.
#include "console/console.hpp"
#include "console/cp866_literal.hpp"
#include "report/report.hpp"
#include "state/state.hpp"

namespace lsq {

void print_problem()
{
    using namespace state;
    write_text("Базисные функции"_cp866);
    end_line();
    write_text("  phi1(x) = 1"_cp866);
    end_line();
    write_text("  phi2(x) = x"_cp866);
    end_line();
    write_text("  phi3(x) = exp(-x)"_cp866);
    end_line();
    write_text("Аппроксимирующая ф-я"_cp866);
    end_line();
    // The first "с" is the Cyrillic letter, the other two "c" are Latin.
    write_text("  phi(x) = 1*с1 + x*c2 + exp(-x)*c3"_cp866);
    end_line();
    write_text("Таблица значений"_cp866);
    end_line();
    write_text("  xi = "_cp866);
    for (i = 1; i <= 5; ++i) {
        write_real(x[i], 3, 2);
        write_text("  "_cp866);
    }
    end_line();
    write_text("  yi = "_cp866);
    for (i = 1; i <= 5; ++i) {
        write_real(y[i], 3, 2);
        write_text("  "_cp866);
    }
    end_line();
}

} // namespace lsq
