// The normal equations of the fit with the basis phi1, phi2, phi3:
//   A[r,s] = sum over the points of phi_r(x) * phi_s(x),
//   B[r]   = sum over the points of phi_r(x) * y.
// Each of the twelve sums is kept on its own, the symmetric pairs included,
// and each product is first stored into the cell it feeds, then added.
#include "model/model.hpp"
#include "solver/solver.hpp"
#include "state/state.hpp"

namespace lsq {

void assemble_normal_equations()
{
    using namespace state;
    for (i = 1; i <= 3; ++i) {
        for (j = 1; j <= 3; ++j) {
            SA[i][j] = Real();
        }
    }
    for (i = 1; i <= 3; ++i) {
        SB[i] = Real();
    }

    for (i = 1; i <= 5; ++i) {
        Real square = phi1(x[i]);
        A[1][1] = square * square;
        SA[1][1] = SA[1][1] + A[1][1];
        A[1][2] = phi1(x[i]) * phi2(x[i]);
        SA[1][2] = SA[1][2] + A[1][2];
        A[1][3] = phi1(x[i]) * phi3(x[i]);
        SA[1][3] = SA[1][3] + A[1][3];

        A[2][1] = phi2(x[i]) * phi1(x[i]);
        SA[2][1] = SA[2][1] + A[2][1];
        square = phi2(x[i]);
        A[2][2] = square * square;
        SA[2][2] = SA[2][2] + A[2][2];
        A[2][3] = phi2(x[i]) * phi3(x[i]);
        SA[2][3] = SA[2][3] + A[2][3];

        A[3][1] = phi3(x[i]) * phi1(x[i]);
        SA[3][1] = SA[3][1] + A[3][1];
        A[3][2] = phi3(x[i]) * phi2(x[i]);
        SA[3][2] = SA[3][2] + A[3][2];
        square = phi3(x[i]);
        A[3][3] = square * square;
        SA[3][3] = SA[3][3] + A[3][3];

        B[1] = phi1(x[i]) * y[i];
        SB[1] = SB[1] + B[1];
        B[2] = phi2(x[i]) * y[i];
        SB[2] = SB[2] + B[2];
        B[3] = phi3(x[i]) * y[i];
        SB[3] = SB[3] + B[3];
    }

    for (i = 1; i <= 3; ++i) {
        for (j = 1; j <= 3; ++j) {
            A[i][j] = SA[i][j];
        }
    }
    for (i = 1; i <= 3; ++i) {
        B[i] = SB[i];
    }
}

} // namespace lsq
