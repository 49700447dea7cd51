#include "platform/Perf.h"

#include <benchmark/benchmark.h>

// The cost of an interval with no tracer attached.
static void BM_PerfMeasureUntraced(benchmark::State& state) {
    int value = 0;
    for (auto _ : state) {
        value = Perf::measure("Bench.measure", [&] { return value + 1; });
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_PerfMeasureUntraced);
