#include "platform/Memory.h"

#include <benchmark/benchmark.h>

#ifdef KESTOVA_BENCH_WIDGETS
#include <QApplication>
#include <cstdlib>
using BenchApplication = QApplication;
#else
#include <QCoreApplication>
using BenchApplication = QCoreApplication;
#endif

int main(int argc, char** argv) {
    // The allocator behaves as in the program, so memory figures match it.
    Memory::fixAllocatorThresholds();
#ifdef KESTOVA_BENCH_WIDGETS
    // Widgets draw offscreen, with no display needed.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
#endif
    BenchApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
