#include "results/FamilyGridView.h"
#include "previews/PreviewRenderer.h"
#include "results/PreviewSamples.h"

#include "model/AppModel.h"
#include "platform/UserDefaults.h"

#include "SyntheticLibrary.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <unistd.h>

namespace {

// Samples that are all in the cache already: one rendered line per size, so
// the benchmark measures the list's own painting.
class CachedSamples final : public SampleSource {
public:
    std::optional<QImage> sample(const SampleRequest& request, bool) override {
        const int key = int(request.size * 100 + request.rowScale * 10);
        auto found = images_.find(key);
        if (found == images_.end()) {
            const double height = request.size * 1.35 * request.rowScale;
            QImage image(QSize(int(request.width), int(height)) * 2, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(2);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            QFont font;
            font.setPixelSize(int(request.size));
            painter.setFont(font);
            painter.drawText(QRectF(0, 0, request.width, height), Qt::AlignLeft | Qt::AlignVCenter,
                             QStringLiteral("AaBbCcDdEeFfGg"));
            found = images_.emplace(key, image).first;
        }
        return found->second;
    }
    void keepOnly(const std::vector<SampleRequest>&) override {}
    std::optional<SamplePlan> plan(const QString&, qint64, const QString& text, bool) override {
        return SamplePlan{text, 0, int(text.size()), false};
    }
    double referenceWidth(const QString&) override { return 5; }

private:
    std::map<int, QImage> images_;
};

// Kilobytes of resident memory of this process.
long residentKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').front().toLong();
        }
    }
    return 0;
}

struct ListedLibrary {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.json"))};
    AppModel model{defaults};
    CachedSamples samples;
    std::unique_ptr<FamilyGridView> view;

    ListedLibrary(int count, AppModel::ViewMode mode) {
        model.viewMode.set(mode);
        model.families.set(bench::syntheticLibrary(count));
        model.refilter();
        view = std::make_unique<FamilyGridView>(model, samples);
        view->resize(1100, 900);
        view->show();
        QCoreApplication::processEvents();
    }
};

// One frame: scroll by a third of the view and paint what is on screen, as a
// steady scroll through the whole list does.
void scrollFrames(benchmark::State& state, AppModel::ViewMode mode) {
    const long before = residentKilobytes();
    ListedLibrary listed(int(state.range(0)), mode);
    QScrollBar* bar = listed.view->verticalScrollBar();
    const int step = std::max(1, bar->pageStep() / 3);
    listed.view->viewport()->repaint(); // fills the sample cache
    for (auto _ : state) {
        const int next = bar->value() + step;
        bar->setValue(next > bar->maximum() ? 0 : next);
        listed.view->viewport()->repaint();
    }
    state.counters["columns"] = listed.view->layoutGeometry().columns;
    state.counters["rss_MB"] = double(residentKilobytes()) / 1024;
    state.counters["rss_growth_MB"] = double(residentKilobytes() - before) / 1024;
}

void BM_ScrollRows(benchmark::State& state) { scrollFrames(state, AppModel::ViewMode::rows); }
void BM_ScrollGrid(benchmark::State& state) { scrollFrames(state, AppModel::ViewMode::grid); }

BENCHMARK(BM_ScrollRows)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollGrid)->Arg(20000)->Unit(benchmark::kMillisecond);

// Page Down through 20,000 families whose faces are slow to open (60,000
// glyphs each, made once per run by scripts/make-glyph-bench-font.py, one
// hard link per family so every family is a face of its own), with the real
// samples: renders on the preview queue, plans coming with them. One
// iteration is one key press and the paint it causes, plus whatever the
// event loop has to deliver by then; the counter max_ms is the slowest.
// For comparison, the same list asking each face's plan on the main thread
// as it paints, which opens the face there.
class PlansWhilePainting final : public SampleSource {
public:
    explicit PlansWhilePainting(PreviewSamples& samples) : samples_(samples) {
        connect(&samples, &SampleSource::sampleReady, this, &SampleSource::sampleReady);
        connect(&samples, &SampleSource::referenceWidthReady, this, &SampleSource::referenceWidthReady);
    }
    std::optional<QImage> sample(const SampleRequest& request, bool showsPicture) override {
        return samples_.sample(request, showsPicture);
    }
    void keepOnly(const std::vector<SampleRequest>& wanted) override { samples_.keepOnly(wanted); }
    std::optional<SamplePlan> plan(const QString& path, qint64 faceIndex, const QString& text,
                                   bool forceTyped) override {
        const auto made = PreviewRenderer::plan(path, int(faceIndex), text, forceTyped);
        if (!made) {
            return std::nullopt;
        }
        return SamplePlan{made->text, made->missing, made->total, made->swapped};
    }
    double referenceWidth(const QString& text) override { return samples_.referenceWidth(text); }

private:
    PreviewSamples& samples_;
};

void pageDown(benchmark::State& state, bool plansWhilePainting) {
    QTemporaryDir dir;
    const QString font = dir.filePath(QStringLiteral("ideographs.ttf"));
    QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral(KESTOVA_GLYPH_FONT_SCRIPT), font});
    const int count = int(state.range(0));
    FamilyList families = bench::syntheticLibrary(count);
    for (std::size_t i = 0; i < families.size(); ++i) {
        const QString link = dir.filePath(QStringLiteral("f%1.ttf").arg(i));
        if (::link(QFile::encodeName(font).constData(), QFile::encodeName(link).constData()) != 0) {
            state.SkipWithError("cannot link the fixture font");
            return;
        }
        families[i].repPath = link;
        families[i].repFaceIndex = 0;
    }
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.json"))};
    AppModel model{defaults};
    model.families.set(families);
    model.refilter();
    PreviewQueue queue;
    PreviewCache cache;
    PreviewSamples samples(nullptr, &queue, &cache);
    PlansWhilePainting painting(samples);
    FamilyGridView view(model, plansWhilePainting ? static_cast<SampleSource&>(painting) : samples);
    view.resize(1100, 900);
    view.show();
    QCoreApplication::processEvents();

    double slowest = 0;
    double total = 0;
    int presses = 0;
    int over100 = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QApplication::sendEvent(&view, &press);
        // The paint the press asked for, and whatever else the event loop
        // has to deliver by then.
        QCoreApplication::processEvents();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        slowest = std::max(slowest, ms);
        total += ms;
        over100 += ms > 100 ? 1 : 0;
        ++presses;
        if (view.verticalScrollBar()->value() >= view.verticalScrollBar()->maximum()) {
            view.verticalScrollBar()->setValue(0);
        }
    }
    queue.waitForDone();
    state.counters["max_ms"] = slowest;
    state.counters["mean_ms"] = presses > 0 ? total / presses : 0;
    state.counters["over_100ms"] = over100;
}

void BM_PageDownSlowFaces(benchmark::State& state) { pageDown(state, false); }
void BM_PageDownSlowFacesPlansWhilePainting(benchmark::State& state) { pageDown(state, true); }

BENCHMARK(BM_PageDownSlowFaces)->Arg(20000)->Iterations(45)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageDownSlowFacesPlansWhilePainting)->Arg(20000)->Iterations(45)->Unit(benchmark::kMillisecond);

} // namespace
