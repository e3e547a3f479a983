// Amount formatters: every page cell and every insight text goes through
// them, so they must stay cheap next to the rest of a page.
#include <benchmark/benchmark.h>

#include <vector>

#include "format/indian.hpp"

namespace {

std::vector<double> sample_amounts() {
  std::vector<double> amounts;
  double x = 0.37;
  for (int i = 0; i < 1024; ++i) {
    x = x * 7.31 + 13.7;
    if (x > 1e10) x /= 9973.0;
    amounts.push_back(i % 3 == 0 ? -x : x);
  }
  return amounts;
}

template <typename F>
void run(benchmark::State& state, F format) {
  const auto amounts = sample_amounts();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(format(amounts[i++ & 1023]));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_format_indian(benchmark::State& s) { run(s, [](double a) { return tarvelo::format::format_indian(a); }); }
void BM_format_indian_full(benchmark::State& s) {
  run(s, [](double a) { return tarvelo::format::format_indian_full(a); });
}
void BM_format_inr(benchmark::State& s) { run(s, [](double a) { return tarvelo::format::format_inr(a); }); }
void BM_insight_fmt(benchmark::State& s) { run(s, [](double a) { return tarvelo::format::fmt(a); }); }

BENCHMARK(BM_format_indian);
BENCHMARK(BM_format_indian_full);
BENCHMARK(BM_format_inr);
BENCHMARK(BM_insight_fmt);

}  // namespace

BENCHMARK_MAIN();
