// The report: each stage of the fit on the console when that stage is done.
#pragma once

namespace lsq {

// Basis functions, model and table of points.
void print_problem();
// A and B as they stand: the normal equations, later the triangular system.
void print_system();
void print_coefficients();
// The residual; the line stays open for the echo of the wait that follows.
void print_deviation();

} // namespace lsq
