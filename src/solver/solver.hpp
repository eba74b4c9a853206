// The least-squares solver: the normal equations of the fit, Gaussian
// elimination without pivoting, back substitution and the residual.
#pragma once

namespace lsq {

void assemble_normal_equations();
void eliminate();
void back_substitute();
void compute_deviation();

} // namespace lsq
