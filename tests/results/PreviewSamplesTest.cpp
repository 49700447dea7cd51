#include "results/PreviewSamples.h"

#include "results/FamilyCellText.h"

#include "TestHome.h"
#include "WindowWaits.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using testsupport::fixture;

namespace {

class PreviewSamplesTest : public testsupport::IsolatedTest {
protected:
    SampleRequest request(double size, const QString& path) {
        SampleRequest r;
        r.family.id = 3;
        r.family.name = QStringLiteral("Basic");
        r.family.repPath = path;
        r.text = QStringLiteral("ABab");
        r.size = size;
        r.width = 400;
        r.scale = 2;
        return r;
    }
    PreviewQueue queue{2};
    PreviewCache cache;
};

} // namespace

TEST_F(PreviewSamplesTest, AMissingImageRendersOnceAndComesBackFromTheCache) {
    PreviewSamples samples(nullptr, &queue, &cache);
    QSignalSpy ready(&samples, &SampleSource::sampleReady);
    const SampleRequest r = request(48, fixture("basic-regular.ttf"));
    EXPECT_FALSE(samples.sample(r, false));
    EXPECT_FALSE(samples.sample(r, false));
    EXPECT_EQ(samples.pending(), 1);
    ASSERT_TRUE(testsupport::waitFor([&] { return ready.count() == 1; }));
    const std::optional<QImage> image = samples.sample(r, false);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->devicePixelRatio(), 2.0);
    EXPECT_EQ(image->height(), 130); // 48 × 2 × 1.35 = 129.6
    EXPECT_EQ(samples.pending(), 0);
    EXPECT_FALSE(cache.image(PreviewSamples::key(r)).isNull());
}

TEST_F(PreviewSamplesTest, RendersOfCellsThatScrolledAwayAreDropped) {
    PreviewQueue held(1);
    PreviewSamples samples(nullptr, &held, &cache);
    const SampleRequest kept = request(30, fixture("basic-regular.ttf"));
    const SampleRequest gone = request(31, fixture("basic-regular.ttf"));
    samples.sample(kept, false);
    samples.sample(gone, false);
    EXPECT_EQ(samples.pending(), 2);
    samples.keepOnly({kept});
    EXPECT_EQ(samples.pending(), 1);
    ASSERT_TRUE(held.waitForDone(60000));
    ASSERT_TRUE(testsupport::waitFor([&] { return samples.pending() == 0; }));
    EXPECT_FALSE(cache.image(PreviewSamples::key(kept)).isNull());
    EXPECT_TRUE(cache.image(PreviewSamples::key(gone)).isNull());
}

// Plans are never worked out on the calling thread: one comes with the
// render of the face's sample, or alone when the image was cached already.
TEST_F(PreviewSamplesTest, PlansComeWithTheRenderedSample) {
    PreviewSamples samples(nullptr, &queue, &cache);
    QSignalSpy ready(&samples, &SampleSource::sampleReady);
    const QString basic = fixture("basic-regular.ttf");
    SampleRequest r = request(20, basic);
    r.text = QStringLiteral("ABZ");
    EXPECT_FALSE(samples.plan(basic, 0, r.text, false)) << "not before its render";
    EXPECT_FALSE(samples.sample(r, false));
    ASSERT_TRUE(testsupport::waitFor([&] { return samples.pending() == 0; }));
    EXPECT_EQ(samples.plan(basic, 0, r.text, false), (SamplePlan{QStringLiteral("ABZ"), 1, 3, false}));
    EXPECT_EQ(samples.renders(), 1);

    // Another list over the same cache: the image at once, the plan alone.
    PreviewSamples other(nullptr, &queue, &cache);
    EXPECT_TRUE(other.sample(r, false));
    EXPECT_FALSE(other.plan(basic, 0, r.text, false));
    ASSERT_TRUE(testsupport::waitFor([&] { return other.pending() == 0; }));
    EXPECT_EQ(other.plan(basic, 0, r.text, false), (SamplePlan{QStringLiteral("ABZ"), 1, 3, false}));
    EXPECT_EQ(other.renders(), 0) << "nothing rendered again";

    // A face that cannot be opened has no plan; nothing at all for no face.
    SampleRequest gone = request(20, home().path("gone.ttf"));
    samples.sample(gone, false);
    ASSERT_TRUE(testsupport::waitFor([&] { return samples.pending() == 0; }));
    EXPECT_FALSE(samples.plan(gone.family.repPath, 0, gone.text, false));
    // The reference width is measured on the queue too.
    QSignalSpy measured(&samples, &SampleSource::referenceWidthReady);
    samples.referenceWidth(QStringLiteral("Hamburgefonstiv"));
    ASSERT_TRUE(measured.wait(60000));
    EXPECT_DOUBLE_EQ(samples.referenceWidth(QStringLiteral("Hamburgefonstiv")), 9.0);
    const int before = samples.renders();
    EXPECT_FALSE(samples.sample(request(20, QString()), false));
    EXPECT_EQ(samples.pending(), 0);
    EXPECT_EQ(samples.renders(), before);
}

// A cell that still shows a picture waits for the pause; requests it gave up
// meanwhile never render.
TEST_F(PreviewSamplesTest, ACellWithAPictureRendersOnlyTheRequestItRestsOn) {
    PreviewSamples samples(nullptr, &queue, &cache);
    std::vector<std::function<void()>> held;
    samples.setWait([&](QObject*, std::function<void()> then) { held.push_back(std::move(then)); });
    const QString basic = fixture("basic-regular.ttf");
    for (const double size : {50.0, 55.0, 60.0}) {
        samples.sample(request(size, basic), true);
        samples.keepOnly({request(size, basic)});
    }
    EXPECT_EQ(samples.renders(), 0);
    EXPECT_EQ(samples.pending(), 1);
    ASSERT_EQ(held.size(), 3U);
    held.front()();
    EXPECT_EQ(samples.renders(), 0) << "an earlier pause was cut short";
    held.back()();
    EXPECT_EQ(samples.renders(), 1);
    ASSERT_TRUE(testsupport::waitFor([&] { return samples.pending() == 0; }));
    EXPECT_FALSE(cache.image(PreviewSamples::key(request(60, basic))).isNull());
    EXPECT_TRUE(cache.image(PreviewSamples::key(request(55, basic))).isNull());
}

// The face has A, B, H, a, b and the space: the cell's status line for
// texts it covers fully, partly and not at all.
TEST_F(PreviewSamplesTest, StatusLinesFromTheFacesOwnCoverage) {
    PreviewSamples samples(nullptr, &queue, &cache);
    FamilySummary basic;
    basic.id = 1;
    basic.repPath = fixture(QStringLiteral("basic-regular.ttf"));
    const auto status = [&](const char* text, bool typed) {
        SampleRequest r = request(20, basic.repPath);
        r.family = basic;
        r.text = QString::fromUtf8(text);
        r.forceTyped = typed;
        samples.sample(r, false);
        EXPECT_TRUE(testsupport::waitFor([&] { return samples.pending() == 0; }));
        return FamilyCellText::status(basic, samples.plan(basic.repPath, 0, r.text, typed), typed);
    };
    using Kind = FamilyCellText::Status::Kind;
    EXPECT_EQ(status("Ab aB", false).kind, Kind::none) << "all covered";
    EXPECT_EQ(status("AaBbCc", false).text, "Missing 2 of 6 characters");
    EXPECT_TRUE(status("AaBbCc", false).button.isEmpty());
    EXPECT_EQ(status("xyz", false).text, "Showing this font\u2019s own characters");
    EXPECT_EQ(status("xyz", false).button, "Show typed text");
    EXPECT_EQ(status("xyz", true).text, "Missing 3 of 3 characters");
    EXPECT_EQ(status("xyz", true).button, "Show its own");
    basic.repPath = fixture(QStringLiteral("garbage-empty.ttf"));
    EXPECT_EQ(status("Ab", false).kind, Kind::none) << "a face that cannot be opened says nothing";
}

// A long sample typed a letter at a time asks for the width of every prefix:
// the widths kept stay within their bytes, the newest kept, the oldest
// measured again.
TEST_F(PreviewSamplesTest, ReferenceWidthsOfTypedTextsKeepToTheirBytes) {
    PreviewSamples samples(nullptr, &queue, &cache);
    QSignalSpy measured(&samples, &SampleSource::referenceWidthReady);
    const QString paragraph(4000, QLatin1Char('a'));
    const int typed = 80;
    for (int i = 1; i <= typed; ++i) {
        samples.referenceWidth(paragraph + QString(i, QLatin1Char('b')));
        ASSERT_TRUE(QTest::qWaitFor([&] { return measured.count() == i; }, 60000)) << i;
    }
    EXPECT_GT(samples.referenceWidthsHeld(), 0);
    EXPECT_LE(samples.referenceWidthsHeld(), PreviewSamples::referenceWidthBytes);
    // 80 texts of 8 kB are more than the bytes kept.
    EXPECT_GT(std::int64_t(typed) * 8000, PreviewSamples::referenceWidthBytes);

    const double newest = samples.referenceWidth(paragraph + QString(typed, QLatin1Char('b')));
    EXPECT_GT(newest, 0);
    samples.referenceWidth(paragraph + QLatin1Char('b'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return measured.count() == typed + 1; }, 60000)) << "the oldest is measured again";
    EXPECT_EQ(samples.referenceWidth(paragraph + QString(typed, QLatin1Char('b'))), newest);
}
