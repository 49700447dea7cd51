#include "results/PreviewSamples.h"

#include "results/FamilyCellText.h"

#include "TestHome.h"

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
    EXPECT_FALSE(samples.sample(r));
    EXPECT_FALSE(samples.sample(r));
    EXPECT_EQ(samples.pending(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() == 1; }));
    const std::optional<QImage> image = samples.sample(r);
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
    samples.sample(kept);
    samples.sample(gone);
    EXPECT_EQ(samples.pending(), 2);
    samples.keepOnly({kept});
    EXPECT_EQ(samples.pending(), 1);
    ASSERT_TRUE(held.waitForDone(60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return samples.pending() == 0; }));
    EXPECT_FALSE(cache.image(PreviewSamples::key(kept)).isNull());
    EXPECT_TRUE(cache.image(PreviewSamples::key(gone)).isNull());
}

TEST_F(PreviewSamplesTest, PlansAndWidthsComeFromTheRenderer) {
    PreviewSamples samples(nullptr, &queue, &cache);
    EXPECT_EQ(samples.plan(fixture("basic-regular.ttf"), 0, QStringLiteral("ABZ"), false),
              (SamplePlan{QStringLiteral("ABZ"), 1, 3, false}));
    EXPECT_FALSE(samples.plan(home().path("gone.ttf"), 0, QStringLiteral("A"), false));
    EXPECT_DOUBLE_EQ(samples.referenceWidth(QStringLiteral("Hamburgefonstiv")), 9.0);
    // No face at all: nothing is asked of the queue.
    EXPECT_FALSE(samples.sample(request(20, QString())));
    EXPECT_EQ(samples.pending(), 0);
}

// The face has A, B, H, a, b and the space: the cell's status line for
// texts it covers fully, partly and not at all.
TEST_F(PreviewSamplesTest, StatusLinesFromTheFacesOwnCoverage) {
    PreviewSamples samples(nullptr, &queue, &cache);
    FamilySummary basic;
    basic.id = 1;
    basic.repPath = fixture(QStringLiteral("basic-regular.ttf"));
    const auto status = [&](const char* text, bool typed) {
        return FamilyCellText::status(basic, samples.plan(basic.repPath, 0, QString::fromUtf8(text), typed), typed);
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
