#include "classify/ClassModel.h"
#include "classify/ClassNetwork.h"

#include "paths/AppPaths.h"

#include "TestHome.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using testsupport::readFile;
using testsupport::writeFile;

// Writes weights files the way the training script does.
class Weights {
public:
    explicit Weights(QStringList labels = {QStringLiteral("Serif"), QStringLiteral("Sans Serif")}, int side = 360) {
        bytes_.append("KCLSNET1", 8);
        u32(std::uint32_t(labels.size()));
        for (const QString& label : labels) {
            const QByteArray text = label.toUtf8();
            u32(std::uint32_t(text.size()));
            bytes_.append(text);
        }
        u32(std::uint32_t(side));
        layerCountAt_ = bytes_.size();
        u32(0);
    }

    Weights& pool(std::uint32_t kind, std::uint32_t k) {
        layer(kind);
        u32(k);
        return *this;
    }
    Weights& averagePool(std::uint32_t k) { return pool(1, k); }
    Weights& maxPool(std::uint32_t k) { return pool(3, k); }
    Weights& convolution(std::uint32_t in, std::uint32_t out, std::uint32_t k, const std::vector<float>& weights,
                         const std::vector<float>& biases) {
        layer(2);
        u32(in);
        u32(out);
        u32(k);
        floats(weights);
        floats(biases);
        return *this;
    }
    Weights& globalPool() {
        layer(4);
        return *this;
    }
    Weights& linear(std::uint32_t in, std::uint32_t out, const std::vector<float>& weights,
                    const std::vector<float>& biases) {
        layer(5);
        u32(in);
        u32(out);
        floats(weights);
        floats(biases);
        return *this;
    }

    // The file with its checksum.
    QByteArray bytes() const {
        QByteArray out = bytes_;
        const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(out.constData()), uInt(out.size()));
        appendU32(out, std::uint32_t(crc));
        return out;
    }

    // A small network of every kind of layer: the ink's mean over 2×2
    // blocks, a 3×3 convolution, then the mean and maximum into two scores.
    static Weights small(float bias = 0) {
        Weights w;
        w.averagePool(15).averagePool(12);                                     // 360 → 24 → 2
        w.convolution(1, 1, 3, std::vector<float>(9, 1.0F), {bias}).globalPool(); // sums the 2×2 plane
        w.linear(2, 2, {1, 0, 0, 0}, {0, 0});                                   // scores: the mean, 0
        return w;
    }

private:
    static void appendU32(QByteArray& out, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            out.append(char((value >> (8 * i)) & 0xFF));
        }
    }
    void u32(std::uint32_t value) { appendU32(bytes_, value); }
    void floats(const std::vector<float>& values) {
        for (float value : values) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &value, sizeof bits);
            u32(bits);
        }
    }
    void layer(std::uint32_t kind) {
        std::uint32_t count = 0;
        std::memcpy(&count, bytes_.constData() + layerCountAt_, 4);
        ++count;
        std::memcpy(bytes_.data() + layerCountAt_, &count, 4);
        u32(kind);
    }

    QByteArray bytes_;
    qsizetype layerCountAt_ = 0;
};

QStringList manyLabels(int count) {
    QStringList labels;
    for (int i = 0; i < count; ++i) {
        labels.append(QStringLiteral("L%1").arg(i));
    }
    return labels;
}

// Weights that start with `count` pools that keep the image as it is.
Weights manyPools(int count) {
    Weights w({"A", "B"});
    for (int i = 0; i < count; ++i) {
        w.averagePool(1);
    }
    return w;
}

// A 360 × 360 gray image, one byte a pixel: ink in the left half when asked.
std::vector<std::uint8_t> image(bool leftHalfInked) {
    std::vector<std::uint8_t> pixels(360 * 360, 255);
    if (leftHalfInked) {
        for (int y = 0; y < 360; ++y) {
            std::fill_n(pixels.begin() + y * 360, 180, 0);
        }
    }
    return pixels;
}

TEST(ClassNetwork, ForwardPassOfEveryLayer) {
    const double e = std::exp(1.0);
    const struct {
        const char* name;
        float bias;
        bool inked;
        double first; // the first label's probability
    } cases[] = {
        // A white image: no ink anywhere, both scores 0.
        {"white", 0, false, 0.5},
        // Ink in the left half: the 2×2 plane is [1 0; 1 0] and each padded
        // 3×3 sum covers all of it, so the mean is 2.
        {"left half", 0, true, e * e / (e * e + 1)},
        // A bias of -1.5 leaves 0.5 everywhere.
        {"bias", -1.5F, true, std::exp(0.5) / (std::exp(0.5) + 1)},
        // A bias below -2 is cut to 0 by the ReLU.
        {"relu", -5, true, 0.5},
    };
    for (const auto& c : cases) {
        const auto network = ClassNetwork::parse(Weights::small(c.bias).bytes());
        ASSERT_TRUE(network) << c.name;
        const auto pixels = image(c.inked);
        const std::vector<double> p = network->probabilities(pixels.data(), 360, 1);
        ASSERT_EQ(p.size(), 2U);
        EXPECT_NEAR(p[0], c.first, 1e-6) << c.name;
        EXPECT_NEAR(p[0] + p[1], 1, 1e-9) << c.name;
    }

    // The mean and the maximum part when the plane is uneven: no
    // convolution, the left half inked gives a mean of 0.5 and a maximum of 1.
    Weights uneven;
    uneven.averagePool(15).averagePool(12).globalPool().linear(2, 2, {1, 0, 0, 1}, {0, 0});
    const auto network = ClassNetwork::parse(uneven.bytes());
    ASSERT_TRUE(network);
    EXPECT_EQ(network->labels(), (QStringList{"Serif", "Sans Serif"}));
    const auto pixels = image(true);
    const std::vector<double> p = network->probabilities(pixels.data(), 360, 1);
    EXPECT_NEAR(p[0], std::exp(0.5) / (std::exp(0.5) + e), 1e-6);

    // A max pool keeps the inked block: [1 0; 1 0] → 1.
    Weights pooled;
    pooled.averagePool(15).averagePool(12).maxPool(2).globalPool().linear(2, 2, {1, 0, 0, 0}, {0, 0});
    const auto withMax = ClassNetwork::parse(pooled.bytes());
    ASSERT_TRUE(withMax);
    EXPECT_NEAR(withMax->probabilities(pixels.data(), 360, 1)[0], e / (e + 1), 1e-6);

    // Several channels in and out: each output channel takes its own
    // kernels, each input channel its own taps. From [1 0; 1 0], channel 0
    // keeps the plane (centre tap) and channel 1 moves it down and right
    // (top-left tap), giving [0 0; 0 1]; then 1 × channel 0 + 3 × channel 1,
    // through a 3×3 kernel's centre taps, is [1 0; 1 3]: a mean of 1.25 and
    // a maximum of 3. Taking the channels or the kernels in another order
    // gives another mean.
    std::vector<float> spread(2 * 9, 0.0F);
    spread[4] = 1;     // out 0, centre
    spread[9 + 0] = 1; // out 1, top left
    std::vector<float> mixed(2 * 9, 0.0F);
    mixed[4] = 1;     // in 0, centre
    mixed[9 + 4] = 3; // in 1, centre
    Weights channels;
    channels.averagePool(15).averagePool(12).convolution(1, 2, 3, spread, {0, 0}).convolution(2, 1, 3, mixed, {0});
    channels.globalPool().linear(2, 2, {1, 0, 0, 1}, {0, 0});
    const auto mixing = ClassNetwork::parse(channels.bytes());
    ASSERT_TRUE(mixing);
    EXPECT_NEAR(mixing->probabilities(pixels.data(), 360, 1)[0], std::exp(1.25) / (std::exp(1.25) + std::exp(3.0)),
                1e-6);
    // The same through 1×1 kernels, which take the general path.
    Weights pointwise;
    pointwise.averagePool(15).averagePool(12).convolution(1, 2, 3, spread, {0, 0}).convolution(2, 1, 1, {1, 3}, {0});
    pointwise.globalPool().linear(2, 2, {1, 0, 0, 1}, {0, 0});
    const auto pointMixing = ClassNetwork::parse(pointwise.bytes());
    ASSERT_TRUE(pointMixing);
    EXPECT_NEAR(pointMixing->probabilities(pixels.data(), 360, 1)[0],
                std::exp(1.25) / (std::exp(1.25) + std::exp(3.0)), 1e-6);
}

TEST(ClassNetwork, DamagedOrInconsistentFilesAreRefused) {
    const QByteArray good = Weights::small().bytes();
    ASSERT_TRUE(ClassNetwork::parse(good));
    QByteArray flipped = good;
    flipped[40] = char(flipped[40] ^ 0x10);
    QByteArray badMagic = good;
    badMagic[0] = 'X';
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"bad magic", badMagic},
        {"a flipped bit", flipped},
        {"cut short", good.left(good.size() - 9)},
        {"a byte too many", good + QByteArray(1, '\0')},
        {"in-channels that do not follow",
         Weights().averagePool(15).convolution(2, 1, 1, {1, 1}, {0}).globalPool().linear(2, 2, {1, 0, 0, 1}, {0, 0}).bytes()},
        {"a weight that is not a number",
         Weights().averagePool(15).globalPool().linear(2, 2, {nan, 0, 0, 1}, {0, 0}).bytes()},
        {"more scores than labels",
         Weights().averagePool(15).globalPool().linear(2, 3, {1, 0, 0, 1, 1, 1}, {0, 0, 0}).bytes()},
        {"no head", Weights().averagePool(15).globalPool().bytes()},
        {"a linear layer over planes", Weights().averagePool(15).linear(1, 2, {1, 1}, {0, 0}).bytes()},
        {"a pool larger than the image", Weights({"A", "B"}, 10).averagePool(11).globalPool().linear(2, 2, {1, 0, 0, 1}, {0, 0}).bytes()},
        {"an even kernel",
         Weights().averagePool(15).convolution(1, 1, 2, {1, 1, 1, 1}, {0}).globalPool().linear(2, 2, {1, 0, 0, 1}, {0, 0}).bytes()},
        {"an unknown layer", Weights().pool(9, 1).bytes()},
        {"one label", Weights({"Serif"}).averagePool(15).globalPool().linear(2, 1, {1, 0}, {0}).bytes()},
        // Past the bounds that keep a file from asking for absurd memory or time.
        {"65 labels", Weights(manyLabels(65)).averagePool(15).globalPool()
                          .linear(2, 65, std::vector<float>(130, 0), std::vector<float>(65, 0)).bytes()},
        {"a label of 257 bytes", Weights({QString(257, QLatin1Char('a')), "B"}).averagePool(15).globalPool()
                                     .linear(2, 2, {1, 0, 0, 1}, {0, 0}).bytes()},
        {"an image side of 2049", Weights({"A", "B"}, 2049).averagePool(15).globalPool()
                                      .linear(2, 2, {1, 0, 0, 1}, {0, 0}).bytes()},
        {"65 layers", manyPools(63).globalPool().linear(2, 2, {1, 0, 0, 1}, {0, 0}).bytes()},
        {"1025 channels", Weights().averagePool(15)
                              .convolution(1, 1025, 1, std::vector<float>(1025, 0), std::vector<float>(1025, 0))
                              .globalPool().linear(2050, 2, std::vector<float>(4100, 0), {0, 0}).bytes()},
        {"a kernel of 17", Weights().convolution(1, 1, 17, std::vector<float>(289, 0), {0}).averagePool(15)
                               .globalPool().linear(2, 2, {1, 0, 0, 1}, {0, 0}).bytes()},
        {"a pool of 16", Weights().averagePool(16).globalPool().linear(2, 2, {1, 0, 0, 1}, {0, 0}).bytes()},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(ClassNetwork::parse(c.bytes)) << c.name;
    }
}

class ClassModelLoadTest : public testsupport::IsolatedTest {
protected:
    QString resource() { return home().path("app/share/kestova/" + ClassModel::resourceFile); }
    QString copy() { return QDir(AppPaths::supportFolder()).filePath(ClassModel::resourceFile); }

    static void setTime(const QString& path, const QDateTime& time) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
    }
    static QDateTime timeOf(const QString& path) {
        return QFileInfo(path).fileTime(QFileDevice::FileModificationTime);
    }
    // The first label's probability for a half-inked input.
    static double firstOf(const ClassModel& model) {
        const auto pixels = image(true);
        ClassModel::Input input;
        for (std::uint8_t gray : pixels) {
            input.bgra.insert(input.bgra.end(), {gray, gray, gray, 255});
        }
        const auto readings = model.classify({input});
        return readings.front()->familyClass == "Serif" ? readings.front()->confidence : 1 - readings.front()->confidence;
    }
};

TEST_F(ClassModelLoadTest, TheCheckedCopyIsMadeReusedAndRemade) {
    const QDateTime past = QDateTime::currentDateTimeUtc().addDays(-2);
    const QByteArray first = Weights::small().bytes();
    writeFile(resource(), first);
    setTime(resource(), past);

    // No copy yet: one is made.
    auto model = ClassModel::load(resource());
    ASSERT_TRUE(model);
    EXPECT_EQ(readFile(copy()), first);
    EXPECT_NEAR(firstOf(*model), std::exp(2.0) / (std::exp(2.0) + 1), 1e-6);

    // An unchanged weights file: the copy is read as it is, not written again.
    const QDateTime later = past.addSecs(60);
    setTime(copy(), later);
    ASSERT_TRUE(ClassModel::load(resource()));
    EXPECT_EQ(timeOf(copy()), later);

    // Newer weights: the copy is made again from them.
    const QByteArray second = Weights::small(-1.5F).bytes();
    writeFile(resource(), second);
    setTime(resource(), later.addSecs(60));
    model = ClassModel::load(resource());
    ASSERT_TRUE(model);
    EXPECT_EQ(readFile(copy()), second);
    EXPECT_NEAR(firstOf(*model), std::exp(0.5) / (std::exp(0.5) + 1), 1e-6);

    // A damaged copy, however new, is made again.
    QByteArray damaged = second;
    damaged[30] = char(damaged[30] ^ 1);
    writeFile(copy(), damaged);
    setTime(copy(), QDateTime::currentDateTimeUtc().addDays(1));
    model = ClassModel::load(resource());
    ASSERT_TRUE(model);
    EXPECT_EQ(readFile(copy()), second);
}

TEST_F(ClassModelLoadTest, EveryFailureGivesNoModel) {
    // No weights file.
    EXPECT_FALSE(ClassModel::load(resource()));
    EXPECT_FALSE(QFileInfo::exists(copy()));

    // Damaged weights: no copy is made of them.
    QByteArray bad = Weights::small().bytes();
    bad.chop(1);
    writeFile(resource(), bad);
    EXPECT_FALSE(ClassModel::load(resource()));
    EXPECT_FALSE(QFileInfo::exists(copy()));

    // Weights for another input size.
    writeFile(resource(), Weights({"Serif", "Sans Serif"}, 120).averagePool(12).globalPool().linear(2, 2, {1, 0, 0, 1}, {0, 0}).bytes());
    EXPECT_FALSE(ClassModel::load(resource()));
    EXPECT_FALSE(QFileInfo::exists(copy()));

    // A support folder that cannot be made: a file stands in its way.
    writeFile(resource(), Weights::small().bytes());
    const QString support = AppPaths::supportFolder();
    QDir().mkpath(QFileInfo(support).absolutePath());
    writeFile(support, "not a folder");
    EXPECT_FALSE(ClassModel::load(resource()));
}

} // namespace
