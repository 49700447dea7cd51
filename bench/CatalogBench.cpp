// The catalog on the main thread: reading a metadata response of the size the
// service sends (about 1,800 families) and turning it into list rows.

#include "catalog/CatalogRecord.h"
#include "catalog/ProviderFamilies.h"

#include <benchmark/benchmark.h>

#include <QByteArray>

namespace {

constexpr int familyCount = 1800;

// The first line, )]}', is not JSON; the object starts on the line after it. Families are joined
// with commas placed before each one but the first, so no comma trails.
QByteArray metadata() {
    QByteArray body = ")]}'\n{\"familyMetadataList\": [";
    const char* categories[] = {"Serif", "Sans Serif", "Display", "Handwriting", "Monospace"};
    for (int i = 0; i < familyCount; ++i) {
        if (i > 0) {
            body += ',';
        }
        // Day numbers run from 01 to 28 and start again, so every date exists in January. 7919
        // shares no factor with 1800, so the popularity ranks are a shuffle of 0 to 1799 with none
        // repeated: family 1 gets 719, family 2 gets 1438.
        body += "{\"family\": \"Family " + QByteArray::number(i) + (i % 7 == 0 ? " Sans" : "") + "\", \"category\": \"" +
                categories[i % 5] + "\", \"lastModified\": \"2024-01-" + QByteArray::number(1 + i % 28).rightJustified(2, '0') +
                "\", \"popularity\": " + QByteArray::number((i * 7919) % familyCount) +
                ", \"fonts\": {\"400\": {}, \"400i\": {}, \"700\": {}, \"700i\": {}}, \"designers\": [\"A B\", \"C D\"],"
                " \"stroke\": \"Sans Serif\", \"classifications\": [\"Display\"], \"axes\": [{\"tag\": \"wght\", \"min\": 100, \"max\": 900}],"
                " \"subsets\": [\"latin\", \"latin-ext\"], \"description\": \"" + QByteArray(200, 'x') + "\"}";
    }
    return body + "]}";
}

void BM_CatalogParse(benchmark::State& state) {
    const QByteArray body = metadata();
    for (auto _ : state) {
        benchmark::DoNotOptimize(GoogleFonts::parseCatalog(body));
    }
    state.counters["bytes"] = double(body.size());
}
BENCHMARK(BM_CatalogParse)->Unit(benchmark::kMillisecond);

void BM_CatalogRows(benchmark::State& state) {
    // Parsed once, before the loop, so that only the making of rows is timed.
    const std::vector<GoogleFonts::Family> catalog = GoogleFonts::parseCatalog(metadata());
    QSet<QString> library;
    // Puts 180 lower-case names in the set, from "family 0" to "family 1790".
    for (int i = 0; i < familyCount; i += 10) {
        library.insert(QStringLiteral("family %1").arg(i));
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(ProviderFamilies::summaries(catalog, library, {}, {}));
    }
}
BENCHMARK(BM_CatalogRows)->Unit(benchmark::kMillisecond);

} // namespace
