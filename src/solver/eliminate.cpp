// Forward elimination without pivoting: row k, scaled by the multiplier m,
// is taken from every row below it, so that A becomes upper-triangular.
// There is no pivot search and no test for a zero pivot: dividing by one is
// a run-time fault.
#include "solver/solver.hpp"
#include "state/state.hpp"

namespace lsq {

void eliminate()
{
    using namespace state;
    n = 3;
    const auto last_pivot = static_cast<Integer>(n - 1);
    for (k = 1; k <= last_pivot; ++k) {
        const auto first_row = static_cast<Integer>(k + 1);
        for (i = first_row; i <= n; ++i) {
            m = A[i][k] / A[k][k];
            // Set, not computed: the entry would otherwise keep a rounding rest.
            A[i][k] = Real();
            const auto first_column = static_cast<Integer>(k + 1);
            for (j = first_column; j <= n; ++j) {
                A[i][j] = A[i][j] - A[k][j] * m;
            }
            B[i] = B[i] - m * B[k];
        }
    }
}

} // namespace lsq
