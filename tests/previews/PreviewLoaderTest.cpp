/*
 * Checks which picture a preview loader shows while renders come and go: one from the cache at
 * once, an older one stretched, or the last good one after a failure. Loader, view, queue and
 * cache are the real ones; in the loader tests the pause before a render is swapped for callbacks
 * that the test releases by hand, so the test decides when a size has come to rest. Finished
 * renders arrive through the event loop, so a test lets the queue finish and then processes events
 * before it looks. The loaders of one test share the fixture's queue and cache, so one can find
 * what another rendered.
 */
#include "previews/PreviewLoader.h"
#include "previews/PreviewView.h"

#include "TestHome.h"
#include "WindowWaits.h"

#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

using testsupport::fixture;

namespace {

// Holds the pause before a render until the test lets it pass.
class HeldWaits {
public:
    // The returned function points back to this object, which must outlive the loaders given it:
    // the fixture owns it, while the loaders are locals of the test bodies.
    PreviewLoader::Wait wait() {
        return [this](QObject*, std::function<void()> then) { pending.push_back(std::move(then)); };
    }
    void passAll() {
        // Taken out before any is called, so a callback that asks for a new wait adds to the
        // emptied list instead of growing the one being walked. Such a wait stays held until the
        // next call.
        auto all = std::move(pending);
        pending.clear();
        for (auto& then : all) {
            then();
        }
    }
    std::vector<std::function<void()>> pending;
};

class PreviewLoaderTest : public testsupport::IsolatedTest {
protected:
    PreviewRequest request(double size, const QString& path = fixture("basic-regular.ttf")) {
        PreviewRequest r;
        r.family.id = 7;
        r.family.name = QStringLiteral("Kestova Fix Basic");
        r.family.repPath = path;
        r.text = QStringLiteral("ABab");
        r.size = size;
        r.width = 400;
        return r;
    }
    // Waits until the loader shows a picture rendered for this size.
    bool showsRendered(PreviewLoader& loader, double size) {
        // A stretch of 1 rules out an older picture scaled to the new size, and the image found
        // under the loader's present key shows that its own render has arrived.
        return testsupport::waitFor([&] {
            const auto picture = loader.picture();
            return picture && picture->stretch == 1 && loader.request().size == size &&
                   !cache.image(loader.key()).isNull();
        });
    }

    PreviewQueue queue{2};
    PreviewCache cache;
    HeldWaits waits;
};

} // namespace

TEST_F(PreviewLoaderTest, TheFirstImageRendersAtOnceAndIsCached) {
    PreviewLoader loader(nullptr, &queue, &cache);
    loader.setWait(waits.wait());
    int changes = 0;
    QObject::connect(&loader, &PreviewLoader::changed, [&] { ++changes; });
    EXPECT_FALSE(loader.picture());
    loader.show(request(48), 1, false);
    EXPECT_TRUE(waits.pending.empty()) << "nothing shows yet, so nothing waits";
    ASSERT_TRUE(showsRendered(loader, 48));
    // 48 × 1.35 = 64.8, which takes 65 whole pixels.
    EXPECT_EQ(loader.picture()->image.height(), 65);
    EXPECT_GE(changes, 2);
    EXPECT_EQ(loader.accessibleName(), "Preview of Kestova Fix Basic");

    // A second loader with the same key shows the cached image at once.
    PreviewLoader twin(nullptr, &queue, &cache);
    // No events are processed between this call and the check, so the picture can only come
    // straight from the cache.
    twin.show(request(48), 1, false);
    ASSERT_TRUE(twin.picture());
    EXPECT_EQ(twin.picture()->image, loader.picture()->image);
}

TEST_F(PreviewLoaderTest, ANewSizeStretchesTheOldPictureUntilTheRestingValueRenders) {
    PreviewLoader loader(nullptr, &queue, &cache);
    loader.setWait(waits.wait());
    loader.show(request(48), 1, false);
    ASSERT_TRUE(showsRendered(loader, 48));
    const QImage at48 = loader.picture()->image;

    // A slider drag: 50, 55, then 60 where it rests.
    for (const double size : {50.0, 55.0, 60.0}) {
        loader.show(request(size), 1, false);
    }
    ASSERT_TRUE(loader.picture());
    EXPECT_EQ(loader.picture()->image, at48);
    // The stretch is measured from the size the picture was rendered at, not from the 55 asked for
    // just before: 60 / 48 = 1.25.
    EXPECT_DOUBLE_EQ(loader.picture()->stretch, 60.0 / 48.0);
    // Waits for sizes passed over are not withdrawn. All three run below, and the two for 50 and
    // 55 must then start no render that lasts.
    EXPECT_EQ(waits.pending.size(), 3U);
    waits.passAll();
    ASSERT_TRUE(showsRendered(loader, 60));
    // A stray render for 50 or 55 gets the time to finish and be stored, so that the count below
    // would show it.
    ASSERT_TRUE(queue.waitForDone(60000));
    QCoreApplication::processEvents();
    // Only the resting value rendered.
    EXPECT_EQ(cache.count(), 2U);
    EXPECT_TRUE(cache.image(PreviewCache::key(request(55), 1, false)).isNull());
    EXPECT_EQ(loader.picture()->image.height(), 81);
}

TEST_F(PreviewLoaderTest, AFailedRenderKeepsThePictureAndALateImageIsDropped) {
    PreviewLoader loader(nullptr, &queue, &cache);
    loader.setWait(waits.wait());
    loader.show(request(48), 1, false);
    ASSERT_TRUE(showsRendered(loader, 48));
    const QImage shown = loader.picture()->image;

    // The same size but another path gives another key, so the cached image cannot answer and a
    // render has to be tried.
    loader.show(request(48, home().path("fonts/gone.ttf")), 1, false);
    waits.passAll();
    ASSERT_TRUE(queue.waitForDone(60000));
    QCoreApplication::processEvents();
    ASSERT_TRUE(loader.picture());
    EXPECT_EQ(loader.picture()->image, shown);

    // Asked for 30, then at once for 40: the render for 30 never shows.
    PreviewLoader fresh(nullptr, &queue, &cache);
    fresh.setWait(waits.wait());
    fresh.show(request(30), 1, false);
    // Nothing shows yet, so the request for 30 was not held back by a wait; this one overtakes it.
    fresh.show(request(40), 1, false);
    waits.passAll();
    ASSERT_TRUE(queue.waitForDone(60000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(cache.image(PreviewCache::key(request(30), 1, false)).isNull());
    // 30 × 1.35 = 40.5 would be 41 pixels tall, while a picture for 40 is 54. Having no picture
    // passes too.
    EXPECT_FALSE(fresh.picture() && fresh.picture()->image.height() == 41);
}

TEST_F(PreviewLoaderTest, TheStretchedPictureKeepsItsLeadingMiddle) {
    PreviewLoader loader(nullptr, &queue, &cache);
    loader.setWait(waits.wait());
    loader.show(request(40), 2, false);
    ASSERT_TRUE(showsRendered(loader, 40));
    // The wait for this size stays held, so the picture painted below is the one for 40 at twice
    // its size.
    loader.show(request(80), 2, false);
    QImage canvas(400, 300, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    loader.paint(painter, QRectF(10, 0, 300, 300));
    painter.end();
    // The ink starts at the frame's leading edge and is centred on its middle.
    int left = canvas.width();
    int top = canvas.height();
    int bottom = -1;
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            if (qAlpha(canvas.pixel(x, y)) > 0) {
                left = std::min(left, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    EXPECT_GE(left, 10);
    // This bound also catches a blank canvas, where left stays 400. The check of the middle would
    // let it pass: (300 − 1) / 2 = 149.5.
    EXPECT_LE(left, 13);
    EXPECT_NEAR((top + bottom) / 2.0, 150, 3);
}

TEST_F(PreviewLoaderTest, AViewIsAsTallAsItsFrameAndEmptyForAMissingFile) {
    PreviewView view(nullptr, &queue, &cache);
    PreviewRequest r = request(48, home().path("fonts/gone.ttf"));
    r.rowScale = 0.85;
    view.setRequest(r);
    view.resize(300, view.height());
    view.show();
    EXPECT_EQ(view.height(), 56); // 0.85 × 48 × 1.35 = 55.08
    EXPECT_EQ(view.accessibleName(), "Preview of Kestova Fix Basic");
    ASSERT_TRUE(queue.waitForDone(60000));
    QCoreApplication::processEvents();
    // The height came from the request alone, without a picture.
    EXPECT_FALSE(view.loader().picture());

    r.family.repPath = fixture("basic-regular.ttf");
    r.scaling = PreviewScaling::fitWidth;
    view.setRequest(r);
    // 81.6 is rounded up, as 55.08 was.
    EXPECT_EQ(view.height(), 82); // 0.85 × 48 × 2
    ASSERT_TRUE(testsupport::waitFor([&] { return view.loader().picture().has_value(); }));
}
