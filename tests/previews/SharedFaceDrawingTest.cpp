#include "previews/Compare.h"
#include "previews/PreviewRenderer.h"
#include "render/FallbackFaces.h"

#include "TestHome.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using testsupport::fixture;

namespace {

const QString cantarell = QStringLiteral("/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf");
constexpr std::int64_t weight = 0x77676874;

// One drawing a preview or a comparison pane asks for.
struct Drawing {
    QString path;
    int faceIndex = 0;
    QString text;
    double size = 0;
    QColor colour;
    PreviewScaling scaling = PreviewScaling::trueSize;
    AxisValues axes;
    // A comparison pane's block of lines rather than one preview line.
    bool block = false;

    QImage draw() const {
        if (block) {
            return Compare::renderBlock(path, faceIndex, text, size, 260, 1.5, colour, scaling, 4);
        }
        return PreviewRenderer::render(path, faceIndex, text, size, 500, 1, colour, scaling, axes);
    }

    std::string describe() const {
        return QFileInfo(path).fileName().toStdString() + "#" + std::to_string(faceIndex) + " \"" +
               text.toStdString() + "\" at " + std::to_string(size) + (block ? " (block)" : "") +
               (axes.empty() ? "" : " with axes");
    }
};

// What one thread draws: the same texts in the same faces as every other
// thread, each at a size of its own, so that the threads miss the glyph
// images together and draw the same glyphs of the same open face at once.
std::vector<Drawing> drawingsOfThread(int thread) {
    const QString basic = fixture("basic-regular.ttf");
    const QString variable = fixture("variable.ttf");
    const QString colour = fixture("preview-colour.ttf");
    const QColor ink = thread % 2 == 0 ? QColor(Qt::black) : QColor(230, 230, 230);
    const double size = 18 + 5 * thread;
    const auto line = [&](const QString& path, int faceIndex, const char* text, double at,
                          PreviewScaling scaling = PreviewScaling::trueSize, AxisValues axes = {}) {
        return Drawing{path, faceIndex, QString::fromUtf8(text), at, ink, scaling, std::move(axes), false};
    };
    std::vector<Drawing> drawings = {
        line(cantarell, 0, "Handgloves legible", size),
        line(cantarell, 0, "Hamburgefonstiv", size + 0.5, PreviewScaling::xHeight),
        line(cantarell, 0, "legible legible", size * 1.5, PreviewScaling::fitWidth),
        Drawing{cantarell, 0, QStringLiteral("The quick brown fox jumps over the lazy dog"), size, ink,
                PreviewScaling::trueSize, {}, true},
        line(basic, 0, "ABHab baba", size),
        // J comes from the fallback face in the user's fonts.
        line(basic, 0, "AJ bJ", size),
        line(variable, 1, "AHa", size),
        line(variable, 1, "AHa", size, PreviewScaling::trueSize, {{weight, 400.0 + 60 * thread}}),
        line(variable, 2, "aHA", size, PreviewScaling::xHeight),
        line(colour, 0, "AA", size),
    };
    return drawings;
}

class SharedFaceDrawingTest : public testsupport::IsolatedTest {};

} // namespace

// Every thread draws with the one open face of a file; whatever the others
// draw with it at the same time (other sizes, texts, axis values, colours),
// each image is the one the same drawing makes alone.
TEST_F(SharedFaceDrawingTest, ThreadsDrawingOneOpenFaceAtOnceDrawWhatEachDrawsAlone) {
    ASSERT_TRUE(QFileInfo::exists(cantarell)) << "scripts/install-deps installs fonts-cantarell";
    ASSERT_TRUE(QFile::copy(fixture("preview-caps-a-j.ttf"), home().userFontsDir() + "/ten-caps.ttf"));
    constexpr int threads = 8;
    constexpr int rounds = 40;

    std::vector<std::vector<Drawing>> drawings;
    std::vector<std::vector<QImage>> alone;
    for (int t = 0; t < threads; ++t) {
        drawings.push_back(drawingsOfThread(t));
        std::vector<QImage> images;
        for (const Drawing& drawing : drawings.back()) {
            // Drawn from nothing kept: a face of its own, no glyph image.
            PreviewRenderer::clearCaches();
            FallbackFaces::release();
            images.push_back(drawing.draw());
            ASSERT_FALSE(images.back().isNull()) << drawing.describe();
        }
        alone.push_back(std::move(images));
    }

    std::atomic<int> wrong{0};
    std::mutex firstLock;
    std::string first;
    for (int round = 0; round < rounds; ++round) {
        // Each round starts from freshly opened faces, which the threads
        // share from their first glyph on.
        PreviewRenderer::clearCaches();
        FallbackFaces::release();
        std::latch start(threads);
        std::vector<std::thread> running;
        for (int t = 0; t < threads; ++t) {
            running.emplace_back([&, t] {
                start.arrive_and_wait();
                for (std::size_t i = 0; i < drawings[t].size(); ++i) {
                    if (drawings[t][i].draw() != alone[t][i]) {
                        ++wrong;
                        const std::lock_guard guard(firstLock);
                        if (first.empty()) {
                            first = drawings[t][i].describe() + " in round " + std::to_string(round);
                        }
                    }
                }
            });
        }
        for (std::thread& thread : running) {
            thread.join();
        }
    }
    EXPECT_EQ(wrong.load(), 0) << "first: " << first;
}
