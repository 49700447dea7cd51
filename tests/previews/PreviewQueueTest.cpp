/*
 * Checks how the render queue runs, cancels and reports its jobs, how the image cache forms keys
 * and drops images, and what is let go once the queue rests. Gates hold renders on the queue's
 * threads, so a test can cancel a job or destroy its owner at a known moment, and a small record
 * keeps what the owner's callback was told. Callbacks arrive through the event loop, so a finished
 * queue does not yet mean a delivered result. In the cache tests only the byte size and the order
 * of use of the images matter, never their pixels.
 */
#include "previews/PreviewCache.h"
#include "previews/PreviewQueue.h"
#include "previews/PreviewRenderer.h"
#include "render/FallbackFaces.h"
#include "render/GlyphImages.h"

#include "TestHome.h"
#include "WindowWaits.h"

#include <QFile>
#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// Holds every render that waits on it until released.
class Gate {
public:
    // The arrival is counted under the lock before the thread blocks, so a count of two seen by
    // the test means that two renders have started and reached the gate.
    void wait() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        // The condition covers wake-ups without cause as well as a release that came before the
        // wait.
        opened_.wait(lock, [this] { return open_; });
    }
    void release() {
        {
            // Set under the lock, so that no render can test the flag, miss the notification and
            // then sleep for good. A gate opens once and stays open.
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    int waiting() {
        const std::lock_guard lock(mutex_);
        return waiting_;
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    // Counts arrivals and is not lowered when renders pass on.
    int waiting_ = 0;
};

// The smallest image that is not null, enough to tell a render that ran from a job that never did.
QImage pixel() {
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    return image;
}

// What one render's owner heard.
struct Heard {
    int times = 0;
    bool cancelled = false;
    bool hadImage = false;
};

// The callback keeps a reference, so the record must live until the last delivery. Its fields need
// no lock, as the callback runs in the event loop of the owner's thread, here the test's.
PreviewJob::Done recordInto(Heard& heard) {
    return [&heard](QImage image, bool cancelled) {
        ++heard.times;
        heard.cancelled = cancelled;
        heard.hadImage = !image.isNull();
    };
}

} // namespace

TEST(PreviewQueueTest, RendersAsManyAtOnceAsProcessorsButTwoBelowThree) {
    const std::pair<int, int> rows[] = {{1, 2}, {2, 2}, {3, 3}, {8, 8}};
    for (const auto& [processors, concurrent] : rows) {
        EXPECT_EQ(PreviewQueue::concurrency(processors), concurrent);
        // The constructor takes a number of processors, not of threads: a queue made for 1 still
        // runs two renders at once.
        EXPECT_EQ(PreviewQueue(processors).maxConcurrent(), concurrent);
    }
}

TEST(PreviewQueueTest, AJobCancelledBeforeItStartsNeverRunsAndItsOwnerHearsOnce) {
    for (const int processors : {1, 2}) {
        PreviewQueue queue(processors);
        QObject owner;
        Gate gate;
        std::atomic<int> running{0};
        std::atomic<int> peak{0};
        const auto held = [&] {
            const int now = ++running;
            int seen = peak.load();
            // Raises the peak to this thread's count. A failed exchange reloads the value seen, so
            // a thread holding 1 stops as soon as another has recorded 2.
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            gate.wait();
            --running;
            return pixel();
        };
        Heard first;
        Heard second;
        Heard third;
        std::atomic<bool> thirdRan{false};
        queue.render(held, &owner, recordInto(first));
        queue.render(held, &owner, recordInto(second));
        const auto job = queue.render(
            [&] {
                thirdRan = true;
                return pixel();
            },
            &owner, recordInto(third));
        // Both threads are held: even one or two processors run two at once.
        ASSERT_TRUE(testsupport::waitFor([&] { return gate.waiting() == 2; }));
        job->cancel();
        // A second cancel must not bring a second callback.
        job->cancel();
        // Both threads are still held at the gate here, so the owner hears of the cancelled job
        // without waiting for a free thread.
        ASSERT_TRUE(testsupport::waitFor([&] { return third.times == 1; }));
        EXPECT_TRUE(third.cancelled);
        EXPECT_FALSE(third.hadImage);

        gate.release();
        ASSERT_TRUE(queue.waitForDone(60000));
        ASSERT_TRUE(testsupport::waitFor([&] { return first.times == 1 && second.times == 1; }));
        EXPECT_FALSE(thirdRan);
        EXPECT_EQ(peak, 2);
        EXPECT_TRUE(first.hadImage && !first.cancelled);
        // Gives a repeated callback its chance to arrive before the count is checked again.
        QCoreApplication::processEvents();
        EXPECT_EQ(third.times, 1);
    }
}

TEST(PreviewQueueTest, AJobCancelledAfterItStartedFinishesAndIsMarkedToBeDropped) {
    PreviewQueue queue(4);
    QObject owner;
    Gate gate;
    Heard heard;
    const auto job = queue.render(
        [&] {
            gate.wait();
            return pixel();
        },
        &owner, recordInto(heard));
    // Only once the render stands at the gate is the cancel certain to come after its start.
    ASSERT_TRUE(testsupport::waitFor([&] { return gate.waiting() == 1; }));
    job->cancel();
    QCoreApplication::processEvents();
    // A running job is not reported when it is cancelled, only when its render ends.
    EXPECT_EQ(heard.times, 0);
    gate.release();
    ASSERT_TRUE(testsupport::waitFor([&] { return heard.times == 1; }));
    EXPECT_TRUE(heard.cancelled);
    // The image is delivered along with the mark, so a receiver has to look at the flag: an image
    // that is not null may still be unwanted.
    EXPECT_TRUE(heard.hadImage);
}

TEST(PreviewQueueTest, AnOwnerThatWentAwayHearsNothing) {
    PreviewQueue queue(2);
    Gate gate;
    Heard heard;
    auto owner = std::make_unique<QObject>();
    queue.render(
        [&] {
            gate.wait();
            return pixel();
        },
        owner.get(), recordInto(heard));
    ASSERT_TRUE(testsupport::waitFor([&] { return gate.waiting() == 1; }));
    // The owner goes while its render is held, so the result is ready only after there is nobody
    // to tell.
    owner.reset();
    gate.release();
    ASSERT_TRUE(queue.waitForDone(60000));
    // Without this a delivery could still be waiting in the event loop, and a count of zero would
    // prove nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(heard.times, 0);
}

TEST(PreviewCacheTest, KeysHoldTheNineFieldsAndShareFortyPointWidthSteps) {
    PreviewRequest row;
    row.family.repPath = QStringLiteral("/fonts/Sans.ttf");
    row.family.repFaceIndex = 0;
    row.text = QStringLiteral("AaBbCcDdEeFfGg");
    row.size = 48;
    row.width = 610;
    row.rowScale = 0.95;
    // The width is kept as a step number: 610 / 40 = 15.25 becomes 15.
    EXPECT_EQ(PreviewCache::key(row, 2, false),
              "/fonts/Sans.ttf#0|AaBbCcDdEeFfGg|48|15|2.0|false|True size|0.95|false");

    const auto keyAt = [&](double width, bool shrink = false) {
        PreviewRequest r = row;
        r.width = width;
        r.shrinkToFit = shrink;
        return PreviewCache::key(r, 2, false);
    };
    // 600 / 40 = 15 and 639 / 40 = 15.975 fall in step 15; 640 / 40 = 16 starts the next.
    EXPECT_EQ(keyAt(600), keyAt(639));
    EXPECT_NE(keyAt(639), keyAt(640));
    // With shrinking to fit, the width is kept to the whole point instead of the step of forty.
    EXPECT_NE(keyAt(600, true), keyAt(601, true));
    EXPECT_EQ(keyAt(600.7, true), keyAt(600.2, true));
    // The fraction is cut, not rounded, and the letter keeps a width in points from being taken
    // for a step number.
    EXPECT_TRUE(keyAt(612.9, true).contains("|g612|"));
    EXPECT_NE(PreviewCache::key(row, 2, true), PreviewCache::key(row, 2, false));

    PreviewRequest other = row;
    // Sizes are cut to whole numbers too, so 48.9 has the same size field as 48.
    other.size = 48.9;
    other.scaling = PreviewScaling::xHeight;
    other.rowScale = 1;
    other.forceTyped = true;
    other.family.repFaceIndex = 3;
    EXPECT_EQ(PreviewCache::key(other, 1.5, true),
              "/fonts/Sans.ttf#3|AaBbCcDdEeFfGg|48|15|1.5|true|Match x-height|1.0|true");
}

// The shared store is bounded by the pixels it keeps, whatever their count:
// many small images stay, a few large ones push out the oldest.
TEST(PreviewCacheTest, TheStoreIsBoundedInBytesNotImages) {
    PreviewCache cache;
    // 10 × 10 × 4 bytes = 400 each, so 5000 of them take 2,000,000 bytes and fit the bound
    // together.
    const QImage small(10, 10, QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < 5000; ++i) {
        cache.store(small, QString::number(i));
    }
    EXPECT_EQ(cache.count(), 5000U);
    const QImage large(1024, 256, QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < 40; ++i) {
        // The entries share one QImage's pixels, yet each is charged its full 1 MiB.
        cache.store(large, QStringLiteral("large ") + QString::number(i));
    }
    EXPECT_LE(cache.totalCost(), PreviewCache::costLimit);
    EXPECT_TRUE(cache.image(QStringLiteral("large 0")).isNull());
    EXPECT_FALSE(cache.image(QStringLiteral("large 39")).isNull());
    // 12 MiB: the last twelve of the 1 MiB images, and nothing older.
    EXPECT_EQ(cache.count(), 12U);
    EXPECT_FALSE(cache.image(QStringLiteral("large 28")).isNull());
    EXPECT_TRUE(cache.image(QStringLiteral("large 27")).isNull());
}

TEST(PreviewCacheTest, ImagesCostTheirBytesAndTheOldestGoFirstPastTheBound) {
    const QImage image(100, 10, QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(PreviewCache::cost(image), 4000);
    // Room for 1500 images but only for 12,000 bytes, so the bytes run out first, at three images.
    PreviewCache cache(1500, 3 * 4000);
    cache.store(image, "a");
    cache.store(image, "b");
    cache.store(image, "c");
    // Reading counts as use: the order from oldest to newest becomes b, c, a.
    EXPECT_FALSE(cache.image("a").isNull());
    cache.store(image, "d");
    EXPECT_EQ(cache.count(), 3U);
    EXPECT_LE(cache.totalCost(), 3 * 4000);
    // "a" was read last of the three before "d" came: "b" went.
    EXPECT_TRUE(cache.image("b").isNull());
    EXPECT_FALSE(cache.image("a").isNull());
    // A null image is not stored.
    cache.store(QImage(), "e");
    EXPECT_EQ(cache.count(), 3U);
    // An image costlier than the whole bound is not kept and pushes nothing out.
    cache.store(QImage(200, 100, QImage::Format_ARGB32_Premultiplied), "huge");
    EXPECT_TRUE(cache.image("huge").isNull());
    EXPECT_EQ(cache.count(), 3U);
    EXPECT_FALSE(cache.image("a").isNull());

    // Here the byte bound is far above the 12,000 bytes stored, so the limit of two images is the
    // one that acts.
    PreviewCache counted(2, 0xC000000);
    for (const char* key : {"x", "y", "z"}) {
        counted.store(image, key);
    }
    EXPECT_EQ(counted.count(), 2U);
    counted.clear();
    EXPECT_EQ(counted.count(), 0U);
    EXPECT_EQ(counted.totalCost(), 0);
}

namespace {

class PreviewRestTest : public testsupport::IsolatedTest {};

} // namespace

// Once the queue has rested after its last render, the shared store keeps
// only the images shown last, within its resting bound, and the glyph images
// and fallback faces that served the renders are let go.
TEST_F(PreviewRestTest, AtRestOnlyThePreviewsShownLastStay) {
    // The basic face has no J. This font must be in place before the render, so that a fallback
    // face can be found for it.
    ASSERT_TRUE(QFile::copy(testsupport::fixture("preview-caps-a-j.ttf"), home().userFontsDir() + "/ten-caps.ttf"));
    PreviewCache& shared = PreviewCache::shared();
    // The shared store belongs to the whole process, so images left by other tests would change
    // the sums below.
    shared.clear();
    const QImage large(1024, 256, QImage::Format_ARGB32_Premultiplied);
    // Ten images of 1 MiB stay within the store's 12 MiB, so none is pushed out while storing and
    // a later loss comes from the rest.
    for (int i = 0; i < 10; ++i) {
        shared.store(large, QStringLiteral("rest ") + QString::number(i));
    }
    ASSERT_GT(shared.totalCost(), PreviewCache::restingCost);

    PreviewQueue queue(2);
    QObject owner;
    Heard heard;
    std::atomic<std::int64_t> glyphBytes{0};
    std::atomic<std::int64_t> fallbackBytes{0};
    const QString basic = testsupport::fixture("basic-regular.ttf");
    queue.render(
        [&, basic] {
            // J comes from the fallback face.
            QImage image = PreviewRenderer::render(basic, 0, QStringLiteral("AJ ab"), 40, 400, 1, Qt::black);
            // Read inside the render, since the queue may rest and empty both stores at some time
            // after it.
            glyphBytes = GlyphImages::totalBytes();
            fallbackBytes = FallbackFaces::keptBytes();
            return image;
        },
        &owner, recordInto(heard));
    ASSERT_TRUE(testsupport::waitFor([&] { return heard.times == 1; }));
    EXPECT_TRUE(heard.hadImage);
    EXPECT_GT(glyphBytes.load(), 0);
    EXPECT_GT(fallbackBytes.load(), 0);
    // The rest comes a while after the last render: waited for, not timed.
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            return GlyphImages::totalBytes() == 0 && FallbackFaces::keptBytes() == 0 &&
                   shared.totalCost() <= PreviewCache::restingCost;
        }));
    // Resting trims the store and does not empty it: the newest image stays and the oldest goes.
    EXPECT_GT(shared.totalCost(), 0);
    EXPECT_FALSE(shared.image(QStringLiteral("rest 9")).isNull());
    EXPECT_TRUE(shared.image(QStringLiteral("rest 0")).isNull());
    shared.clear();
}
