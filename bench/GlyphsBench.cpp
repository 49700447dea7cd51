#include "browser/GlyphFont.h"
#include "browser/GlyphsView.h"
#include "library/GlyphCatalog.h"

#include <QPixmap>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

// The glyph browser on a face of 60,000 ideograph-like glyphs, made once per
// run by scripts/make-glyph-bench-font.py. The yardstick is a frame: 16 ms.

namespace {

const QString& benchFont() {
    static QTemporaryDir folder;
    static const QString path = [] {
        const QString out = folder.path() + QStringLiteral("/ideographs.ttf");
        QProcess::execute(QStringLiteral("/usr/bin/python3"),
                          {QStringLiteral(KESTOVA_GLYPH_FONT_SCRIPT), out});
        return out;
    }();
    return path;
}

// Opening the face and listing its glyphs: the read the window runs off the
// main thread when a face is chosen.
void BM_ReadFace(benchmark::State& state) {
    benchFont();
    for (auto _ : state) {
        const std::shared_ptr<GlyphFont> font = GlyphFont::open(benchFont(), 0);
        const std::vector<GlyphEntry> entries = GlyphCatalog::entries(font->face());
        benchmark::DoNotOptimize(entries.size());
    }
}
BENCHMARK(BM_ReadFace)->Unit(benchmark::kMillisecond);

struct Grid {
    std::shared_ptr<const GlyphFont> font = GlyphFont::open(benchFont(), 0);
    std::shared_ptr<const std::vector<GlyphEntry>> entries =
        std::make_shared<const std::vector<GlyphEntry>>(GlyphCatalog::entries(font->face()));
    GlyphGrid grid;

    Grid() {
        std::vector<int> shown(entries->size());
        for (std::size_t i = 0; i < shown.size(); ++i) {
            shown[i] = int(i);
        }
        grid.resize(900, 620);
        grid.setGlyphs(font, entries, std::move(shown));
    }
};

// One frame of the grid at successive scroll positions through the whole
// face: every frame meets cells whose outlines were never drawn.
void BM_PaintNewRows(benchmark::State& state) {
    Grid grid;
    QPixmap target(grid.grid.viewport()->size());
    QScrollBar* bar = grid.grid.verticalScrollBar();
    int position = 0;
    for (auto _ : state) {
        position = (position + grid.grid.viewport()->height()) % std::max(1, bar->maximum());
        bar->setValue(position);
        grid.grid.viewport()->render(&target);
    }
    state.counters["cells"] = double(grid.grid.lastPainted());
}
BENCHMARK(BM_PaintNewRows)->Unit(benchmark::kMillisecond);

// The same frame drawn again, outlines kept: scrolling back and forth.
void BM_PaintKeptRows(benchmark::State& state) {
    Grid grid;
    QPixmap target(grid.grid.viewport()->size());
    grid.grid.verticalScrollBar()->setValue(grid.grid.verticalScrollBar()->maximum() / 2);
    grid.grid.viewport()->render(&target);
    for (auto _ : state) {
        grid.grid.viewport()->render(&target);
    }
    state.counters["cells"] = double(grid.grid.lastPainted());
}
BENCHMARK(BM_PaintKeptRows)->Unit(benchmark::kMillisecond);

// A search by glyph name over the whole face, as typed.
void BM_FilterByName(benchmark::State& state) {
    const std::shared_ptr<GlyphFont> font = GlyphFont::open(benchFont(), 0);
    const std::vector<GlyphEntry> entries = GlyphCatalog::entries(font->face());
    for (auto _ : state) {
        benchmark::DoNotOptimize(GlyphQuery::filter(entries, QStringLiteral("cid123")).size());
    }
}
BENCHMARK(BM_FilterByName)->Unit(benchmark::kMillisecond);

} // namespace
