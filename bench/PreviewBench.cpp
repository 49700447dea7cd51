// Drawing speed of one 40-character sample line at 48 px for every face of a
// folder of real fonts: PreviewRenderer::render beside Qt's own text drawing
// (QPainter::drawText on a QImage) of the same line with the same faces
// loaded as application fonts, on one thread and on every core. Each face
// draws 40 characters that it has. Prints one "key=value" line per figure;
// the best of the repeated rounds counts, after one round that opens every
// face for both.
//
//   kestova_previewbench [--threads N] [--repeat R] FOLDER...

#include "fonts/FontReader.h"
#include "previews/PreviewCache.h"
#include "previews/PreviewRenderer.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    QString path;
    int faceIndex = 0;
    QString text;
    QFont qtFont;
};

constexpr double pixelSize = 48;
constexpr double lineWidth = 40 * pixelSize;

std::vector<Sample> samples(const QStringList& folders) {
    std::vector<QString> paths;
    for (const QString& folder : folders) {
        const FontReader::Listing listing = FontReader::listFolder(folder);
        for (auto it = listing.files.begin(); it != listing.files.end(); ++it) {
            paths.push_back(it.key());
        }
    }
    std::sort(paths.begin(), paths.end());
    std::vector<Sample> all;
    for (const QString& path : paths) {
        const int id = QFontDatabase::addApplicationFont(path);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        for (const FontFace::Entry& entry : FontFace::faceList(path)) {
            const std::optional<PreviewFont> font = PreviewRenderer::font(path, entry.faceIndex, 100);
            if (!font) {
                std::fprintf(stderr, "no face: %s#%d\n", qPrintable(path), entry.faceIndex);
                continue;
            }
            if (families.isEmpty()) {
                std::fprintf(stderr, "Qt cannot load: %s\n", qPrintable(path));
                continue;
            }
            Sample sample;
            sample.path = path;
            sample.faceIndex = entry.faceIndex;
            sample.text = PreviewRenderer::coveredSample(*font, 40);
            // Faces of scripts beyond the sample's ranges: their own first
            // forty characters that stand alone.
            if (sample.text.size() < 10) {
                sample.text.clear();
                for (char32_t c = 0x21; sample.text.size() < 40 && c < 0x30000; ++c) {
                    const auto category = QChar::category(c);
                    if ((c < 0xD800 || c > 0xDFFF) && font->hasCharacter(c) && category != QChar::Other_Format &&
                        category != QChar::Mark_NonSpacing && category != QChar::Mark_Enclosing) {
                        sample.text += QString::fromUcs4(&c, 1);
                    }
                }
            }
            QFont qt(families.contains(entry.names.family) ? entry.names.family : families.first());
            qt.setStyleName(entry.names.style);
            qt.setPixelSize(static_cast<int>(pixelSize));
            sample.qtFont = qt;
            if (sample.text.size() >= 10) {
                all.push_back(std::move(sample));
            } else {
                std::fprintf(stderr, "too few characters: %s#%d\n", qPrintable(path), entry.faceIndex);
            }
        }
    }
    return all;
}

void drawOurs(const Sample& s) {
    const QImage image = PreviewRenderer::render(s.path, s.faceIndex, s.text, pixelSize, lineWidth, 1, Qt::black);
    if (image.isNull()) {
        std::fprintf(stderr, "no image: %s#%d\n", qPrintable(s.path), s.faceIndex);
    }
}

void drawQt(const Sample& s) {
    QImage image(static_cast<int>(lineWidth), static_cast<int>(pixelSize * 1.35), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setFont(s.qtFont);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(1, pixelSize), s.text);
}

// Seconds to draw every sample with `threads` workers taking the next one in turn.
double round(const std::vector<Sample>& all, unsigned threads, const std::function<void(const Sample&)>& draw) {
    std::atomic<std::size_t> next{0};
    const auto start = Clock::now();
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (std::size_t i = next++; i < all.size(); i = next++) {
                draw(all[i]);
            }
        });
    }
    for (std::thread& w : workers) {
        w.join();
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double best(const std::vector<Sample>& all, unsigned threads, int repeat,
            const std::function<void(const Sample&)>& draw) {
    double fastest = 1e300;
    for (int r = 0; r < repeat; ++r) {
        fastest = std::min(fastest, round(all, threads, draw));
    }
    return fastest;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QStringList folders;
    unsigned threads = std::max(1U, std::thread::hardware_concurrency());
    int repeat = 3;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--threads" && i + 1 < args.size()) {
            threads = args[++i].toUInt();
        } else if (args[i] == "--repeat" && i + 1 < args.size()) {
            repeat = args[++i].toInt();
        } else {
            folders << args[i];
        }
    }
    const std::vector<Sample> all = samples(folders);
    std::printf("faces=%zu\nthreads=%u\n", all.size(), threads);
    if (all.empty()) {
        return 1;
    }
    // One round each opens every face, for both.
    round(all, threads, drawOurs);
    round(all, threads, drawQt);
    const double n = static_cast<double>(all.size());
    for (const unsigned t : {1U, threads}) {
        const double ours = best(all, t, repeat, drawOurs) / n * 1e6;
        const double qt = best(all, t, repeat, drawQt) / n * 1e6;
        std::printf("threads_%u_ours_us_per_line=%.1f\nthreads_%u_qt_us_per_line=%.1f\nthreads_%u_ratio=%.2f\n", t, ours,
                    t, qt, t, ours / qt);
    }

    // The results list scrolled through every face (rows at 48 points on a
    // 2x display) beside four compared families, all through the preview
    // cache: its cost stays within its bound however many images pass.
    PreviewCache& cache = PreviewCache::shared();
    std::int64_t largest = 0;
    std::int64_t stored = 0;
    // Three passes at three sizes, as a user would scroll up and down while
    // changing the size.
    for (const double size : {36.0, 48.0, 72.0})
    for (std::size_t i = 0; i < all.size(); ++i) {
        for (const std::size_t compared : {i, std::size_t(0), std::size_t(1), std::size_t(2), std::size_t(3)}) {
            const Sample& s = all[compared % all.size()];
            const double width = compared == i ? 1100 : 240;
            const double shownSize = compared == i ? size : 56;
            const QImage image = PreviewRenderer::render(s.path, s.faceIndex, s.text, shownSize, width, 2, Qt::black,
                                                         PreviewScaling::xHeight, {}, 0.95);
            const QString key = s.path + QStringLiteral("#%1|%2|%3|%4").arg(s.faceIndex).arg(width).arg(shownSize).arg(i);
            stored += PreviewCache::cost(image);
            cache.store(image, key);
            largest = std::max(largest, cache.totalCost());
        }
    }
    std::printf("cache_images=%zu\ncache_cost_mib=%.1f\ncache_largest_cost_mib=%.1f\nstored_mib=%.1f\n"
                "cache_bound_mib=%.1f\nwithin_bound=%s\n",
                cache.count(), cache.totalCost() / 1048576.0, largest / 1048576.0, stored / 1048576.0,
                PreviewCache::costLimit / 1048576.0, largest <= PreviewCache::costLimit ? "yes" : "no");
    return 0;
}
