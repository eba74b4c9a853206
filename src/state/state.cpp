// The program state's variables, defined once for the whole run; each starts
// at zero, as the method's variables do before a step sets them.
#include "state/state.hpp"

namespace lsq::state {

Array1<Real, 5> x;
Array1<Real, 5> y;
Matrix1<Real, 3, 3> SA;
Array1<Real, 3> SB;
Matrix1<Real, 3, 3> A;
Array1<Real, 3> B;
Integer n = 0;
Real m;
Array1<Real, 3> c;
Real term;
Real dgi;

Integer i = 0;
Integer j = 0;
Integer k = 0;

Integer graphDriver = 0;
Integer graphMode = 0;
Real t;
Integer px = 0;
Integer py = 0;
Integer pxPrev = 0;
Integer pyPrev = 0;

} // namespace lsq::state
