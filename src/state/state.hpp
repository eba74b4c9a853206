// The program state: every variable of the program, global for the whole run
// and shared by the steps, which take no arguments and pass their results to
// each other only through it. Arrays count from 1, as the method does.
#pragma once

#include "runtime/real.hpp"

#include <array>
#include <cstddef>

namespace lsq {

template <typename Item, int Last> class Array1 {
public:
    Item& operator[](int index) { return items_[slot(index)]; }
    const Item& operator[](int index) const { return items_[slot(index)]; }

private:
    static std::size_t slot(int index) { return static_cast<std::size_t>(index - 1); }
    std::array<Item, static_cast<std::size_t>(Last)> items_ {};
};

template <typename Item, int Rows, int Columns> using Matrix1 = Array1<Array1<Item, Columns>, Rows>;

namespace state {

// Data and solver state.
extern Array1<Real, 5> x;
extern Array1<Real, 5> y;
extern Matrix1<Real, 3, 3> SA;
extern Array1<Real, 3> SB;
extern Matrix1<Real, 3, 3> A;
extern Array1<Real, 3> B;
extern Integer n;
extern Real m;
extern Array1<Real, 3> c;
extern Real term;
extern Real dgi;

// The loop indices every counted loop of the program runs on.
extern Integer i;
extern Integer j;
extern Integer k;

// Plot state.
extern Integer graphDriver;
extern Integer graphMode;
extern Real t;
extern Integer px;
extern Integer py;
extern Integer pxPrev;
extern Integer pyPrev;

} // namespace state
} // namespace lsq
