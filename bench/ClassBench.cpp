#include "classify/ClassModel.h"
#include "classify/ClassNetwork.h"

#include <QFile>

#include <benchmark/benchmark.h>

namespace {

// The shipped weights, from the source tree.
std::optional<ClassNetwork> shippedNetwork() {
    QFile file(QStringLiteral(KESTOVA_CLASSIFIER_WEIGHTS));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return ClassNetwork::parse(file.readAll());
}

std::optional<ClassModel::Input> dejaVuInput() {
    const auto font = ClassModel::sampleFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"), 0);
    const auto sample = font ? ClassModel::renderSample(*font) : std::nullopt;
    return sample ? ClassModel::pixelBuffer(*sample) : std::nullopt;
}

// One sample through the network, on the calling thread alone.
void BM_ClassifierForwardPass(benchmark::State& state) {
    const auto network = shippedNetwork();
    const auto input = dejaVuInput();
    if (!network || !input) {
        state.SkipWithError("the shipped weights or DejaVu Serif are missing");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(network->probabilities(input->bgra.data(), ClassModel::inputSide * 4, 4));
    }
}
BENCHMARK(BM_ClassifierForwardPass)->Unit(benchmark::kMillisecond);

// Drawing the sample and making the input: the per-family work that runs in
// parallel before the predictions.
void BM_ClassifierSampleAndInput(benchmark::State& state) {
    const auto font = ClassModel::sampleFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"), 0);
    if (!font) {
        state.SkipWithError("DejaVu Serif is missing");
        return;
    }
    for (auto _ : state) {
        const auto sample = ClassModel::renderSample(*font);
        benchmark::DoNotOptimize(sample ? ClassModel::pixelBuffer(*sample) : std::nullopt);
    }
}
BENCHMARK(BM_ClassifierSampleAndInput)->Unit(benchmark::kMillisecond);

// The lean of a sample, measured after each prediction of "Script".
void BM_ClassifierLean(benchmark::State& state) {
    const auto input = dejaVuInput();
    if (!input) {
        state.SkipWithError("DejaVu Serif is missing");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(ClassModel::lean(*input));
    }
}
BENCHMARK(BM_ClassifierLean)->Unit(benchmark::kMillisecond);

} // namespace
