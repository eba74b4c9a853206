// The system A c = B as it stands, printed twice: first as the normal
// equations, then as the triangular system that elimination leaves; every
// entry five wide with two decimals.
#include "console/console.hpp"
#include "console/cp866_literal.hpp"
#include "report/report.hpp"
#include "state/state.hpp"

namespace lsq {

void print_system()
{
    using namespace state;
    write_text("Матрица  A"_cp866);
    end_line();
    for (i = 1; i <= 3; ++i) {
        write_text("  "_cp866);
        for (j = 1; j <= 3; ++j) {
            write_real(A[i][j], 5, 2);
            write_text("   "_cp866);
        }
        end_line();
    }
    write_text("Вектор - столбец свободных членов  B"_cp866);
    end_line();
    for (i = 1; i <= 3; ++i) {
        write_text("  "_cp866);
        write_real(B[i], 5, 2);
        end_line();
    }
}

} // namespace lsq
