#include "results/FamilyGridView.h"

#include "model/AppModel.h"
#include "platform/UserDefaults.h"

#include "SyntheticLibrary.h"

#include <QFile>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Samples that are all in the cache already: one rendered line per size, so
// the benchmark measures the list's own painting.
class CachedSamples final : public SampleSource {
public:
    std::optional<QImage> sample(const SampleRequest& request) override {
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

} // namespace
