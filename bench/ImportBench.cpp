// Reading a large XML set export on the library worker: one set of 100,000
// same-named members (about 3.7 MB), read into a tree and walked for sets,
// beside the same bytes read with QXmlStreamReader alone.

#include "import/LibraryImport.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QXmlStreamReader>

namespace {

constexpr int memberCount = 100'000;

QByteArray setExport() {
    QByteArray body = "<?xml version=\"1.0\"?>\n<sets><set name=\"Everything\">\n";
    for (int i = 0; i < memberCount; ++i) {
        body += "  <font>/Library/Fonts/Family" + QByteArray::number(i) + "-Regular.otf</font>\n";
    }
    return body + "</set></sets>\n";
}

void BM_XMLStreamReaderAlone(benchmark::State& state) {
    const QByteArray body = setExport();
    for (auto _ : state) {
        QXmlStreamReader xml(body);
        qsizetype elements = 0;
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement) {
                ++elements;
            }
        }
        benchmark::DoNotOptimize(elements);
    }
    state.counters["bytes"] = double(body.size());
}
BENCHMARK(BM_XMLStreamReaderAlone)->Unit(benchmark::kMillisecond);

void BM_XMLSetExportTree(benchmark::State& state) {
    const QByteArray body = setExport();
    for (auto _ : state) {
        benchmark::DoNotOptimize(LibraryImport::readXMLTree(body));
    }
    state.counters["bytes"] = double(body.size());
}
BENCHMARK(BM_XMLSetExportTree)->Unit(benchmark::kMillisecond);

// What the import does with a chosen .xml file: the property-list reader
// tries first, then the tree, then the walk.
void BM_XMLSetExportToSets(benchmark::State& state) {
    const QByteArray body = setExport();
    for (auto _ : state) {
        const std::optional<QVariant> tree = LibraryImport::readTree(body);
        const std::vector<LibraryImport::FontSet> sets = LibraryImport::sets(*tree);
        if (sets.size() != 1 || sets[0].files.size() != memberCount) {
            state.SkipWithError("the export did not read as one set of every member");
        }
        benchmark::DoNotOptimize(sets);
    }
    state.counters["bytes"] = double(body.size());
}
BENCHMARK(BM_XMLSetExportToSets)->Unit(benchmark::kMillisecond);

} // namespace
