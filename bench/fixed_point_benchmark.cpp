// The formatter on the kinds of value the report prints: small and large
// magnitudes, negatives, values that round up through a carry, and the
// widest decimals count.
#include "console/fixed_point.hpp"
#include "runtime/real.hpp"

#include <benchmark/benchmark.h>

#include <array>

namespace {

using namespace lsq::literals;

struct Case {
    lsq::Real value;
    int decimals;
};

const std::array<Case, 6> cases { {
    { 5.0_r, 2 },
    { 58.05_r, 2 },
    { -1.729_r, 3 },
    { 0.012_r, 3 },
    { 9.9999999_r, 2 },
    { 123456.789_r, 11 },
} };

void fixed_point_text(benchmark::State& state)
{
    const Case& chosen = cases[static_cast<std::size_t>(state.range(0))];
    for (auto _ : state) {
        lsq::Real value = chosen.value;
        benchmark::DoNotOptimize(value);
        std::string text = lsq::fixed_point_text(value, chosen.decimals);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(fixed_point_text)->DenseRange(0, static_cast<int>(cases.size()) - 1);

// About as many numbers as one report prints (38).
void fixed_point_text_whole_report(benchmark::State& state)
{
    for (auto _ : state) {
        for (int repeat = 0; repeat < 6; ++repeat) {
            for (const Case& each : cases) {
                std::string text = lsq::fixed_point_text(each.value, each.decimals);
                benchmark::DoNotOptimize(text.data());
            }
        }
    }
}
BENCHMARK(fixed_point_text_whole_report);

} // namespace
