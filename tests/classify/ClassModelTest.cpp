#include "classify/ClassModel.h"

#include "TestHome.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Reading = ClassModel::Reading;
using Prediction = ClassModel::Prediction;

TEST(ClassModel, EachClassHasItsBar) {
    const struct {
        const char* label;
        double confidence;
        bool accepted;
    } cases[] = {
        {"Handwritten", 0.85, false}, {"Handwritten", 0.9, true}, {"Script", 0.79, false},
        {"Script", 0.8, true},        {"Serif", 0.59, false},     {"Serif", 0.6, true},
        {"Sans Serif", 0.6, true},    {"handwritten", 0.6, true}, // names compare exactly
        {"Serif", std::numeric_limits<double>::quiet_NaN(), false},
    };
    for (const auto& c : cases) {
        const Reading reading{QString::fromUtf8(c.label), c.confidence};
        EXPECT_EQ(Reading::accepted(reading).has_value(), c.accepted) << c.label << " " << c.confidence;
    }
    EXPECT_EQ(Reading::accepted(std::nullopt), std::nullopt);
}

ClassModel::Input inputOf(std::uint8_t gray) {
    return ClassModel::Input{std::vector<std::uint8_t>(4, gray)};
}

TEST(ClassModel, ReadingsKeepTheirPositionsAndGapsStayEmpty) {
    std::vector<std::size_t> batchSizes;
    const ClassModel model([&](const std::vector<const ClassModel::Input*>& batch) {
        batchSizes.push_back(batch.size());
        std::vector<std::optional<Prediction>> predictions;
        for (const ClassModel::Input* input : batch) {
            const double p = input->bgra[0] / 100.0;
            if (input->bgra[0] == 0) {
                predictions.emplace_back(); // this prediction failed
            } else if (input->bgra[0] == 1) {
                // The label is not among the probabilities.
                predictions.push_back(Prediction{QStringLiteral("Serif"), {{QStringLiteral("Sans Serif"), 1.0}}});
            } else {
                predictions.push_back(
                    Prediction{QStringLiteral("Serif"), {{QStringLiteral("Serif"), p}, {QStringLiteral("Script"), 1 - p}}});
            }
        }
        return predictions;
    });
    const auto readings = model.classify({inputOf(50), std::nullopt, inputOf(0), inputOf(70), inputOf(1)});
    ASSERT_EQ(readings.size(), 5U);
    EXPECT_EQ(readings[0], (Reading{QStringLiteral("Serif"), 0.5}));
    EXPECT_EQ(readings[1], std::nullopt);
    EXPECT_EQ(readings[2], std::nullopt);
    EXPECT_EQ(readings[3], (Reading{QStringLiteral("Serif"), 0.7}));
    EXPECT_EQ(readings[4], std::nullopt);
    EXPECT_EQ(batchSizes, std::vector<std::size_t>{4}); // one batch, without the missing input

    EXPECT_EQ(model.classify({std::nullopt, std::nullopt}), (std::vector<std::optional<Reading>>(2)));
    EXPECT_EQ(batchSizes.size(), 1U); // nothing to predict, no batch
}

// An input of bars 8 pixels wide every 40, leaning the given degrees to the
// right.
ClassModel::Input leaningBars(double degrees) {
    ClassModel::Input input;
    input.bgra.assign(std::size_t(ClassModel::inputSide) * ClassModel::inputSide * 4, 255);
    const double slope = std::tan(degrees * std::numbers::pi / 180.0);
    for (int y = 40; y < 320; ++y) {
        const double offset = (ClassModel::inputSide - 1 - y) * slope;
        for (int x = 0; x < ClassModel::inputSide; ++x) {
            const double position = std::fmod(x - offset + 400.0, 40.0);
            if (position < 8) {
                std::uint8_t* pixel = input.bgra.data() + (std::size_t(y) * ClassModel::inputSide + std::size_t(x)) * 4;
                pixel[0] = pixel[1] = pixel[2] = 0;
            }
        }
    }
    return input;
}

TEST(ClassModel, PenLetteringIsNotReadInAFaceWhoseHIsTextLike) {
    const struct {
        const char* label;
        bool textLikeH;
        bool read;
    } cases[] = {
        {"Script", true, false},     {"Handwritten", true, false}, {"Serif", true, true},
        {"Sans Serif", true, true},  {"Script", false, true},      {"Handwritten", false, true},
    };
    for (const auto& c : cases) {
        const QString label = QString::fromUtf8(c.label);
        const ClassModel model([&](const std::vector<const ClassModel::Input*>& batch) {
            return std::vector<std::optional<Prediction>>(batch.size(), Prediction{label, {{label, 0.99}}});
        });
        ClassModel::Input input = leaningBars(16);
        input.textLikeH = c.textLikeH;
        const auto readings = model.classify({input});
        ASSERT_EQ(readings.size(), 1U);
        EXPECT_EQ(readings[0].has_value(), c.read) << c.label << " " << c.textLikeH;
    }
}

TEST(ClassModel, TheLeanOfAnInputIsTheShearThatStandsItsStrokesUpright) {
    const struct {
        double degrees;
        int lean;
    } cases[] = {{0, 0}, {12, 12}, {20, 20}, {-14, -14}, {-24, -24}};
    for (const auto& c : cases) {
        EXPECT_EQ(ClassModel::lean(leaningBars(c.degrees)), c.lean) << c.degrees;
    }
    EXPECT_EQ(ClassModel::lean(inputOf(0)), 0);        // the wrong size
    EXPECT_EQ(ClassModel::lean(leaningBars(90)), 0);   // no ink at all
}

TEST(ClassModel, ScriptIsReadOnlyInASampleThatLeans) {
    const struct {
        const char* label;
        double degrees;
        bool read;
    } cases[] = {
        {"Script", 0, false},     {"Script", 4, false},     {"Script", 6, true},  {"Script", -10, true},
        {"Script", 16, true},     {"Handwritten", 0, true}, {"Serif", 0, true},
    };
    for (const auto& c : cases) {
        const QString label = QString::fromUtf8(c.label);
        const ClassModel model([&](const std::vector<const ClassModel::Input*>& batch) {
            return std::vector<std::optional<Prediction>>(batch.size(), Prediction{label, {{label, 0.99}}});
        });
        const auto readings = model.classify({leaningBars(c.degrees)});
        ASSERT_EQ(readings.size(), 1U);
        EXPECT_EQ(readings[0].has_value(), c.read) << c.label << " " << c.degrees;
    }
}

TEST(ClassModel, TheSampleTellsOfItsFacesHAndItsLean) {
    const struct {
        const char* path;
        bool textLikeH;
        bool leans;
    } cases[] = {
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", true, false},  // two plain upright stems
        {"/usr/share/fonts/opentype/urw-base35/NimbusSans-Italic.otf", false, true}, // oblique
        {"/usr/share/fonts/truetype/kristi/Kristi.ttf", false, true},      // a felt-tip script
    };
    for (const auto& c : cases) {
        const auto face = ClassModel::sampleFont(QString::fromUtf8(c.path), 0);
        ASSERT_TRUE(face) << c.path << " is missing: run scripts/install-deps";
        const auto image = ClassModel::renderSample(*face);
        ASSERT_TRUE(image) << c.path;
        EXPECT_EQ(image->textLikeH, c.textLikeH) << c.path;
        const auto input = ClassModel::pixelBuffer(*image);
        ASSERT_TRUE(input) << c.path;
        EXPECT_EQ(input->textLikeH, c.textLikeH) << c.path;
        EXPECT_EQ(std::abs(ClassModel::lean(*input)) >= ClassModel::scriptLean, c.leans) << c.path;
    }
}

TEST(ClassModel, AFailedBatchGivesNoReadings) {
    const ClassModel model([](const std::vector<const ClassModel::Input*>&) -> std::vector<std::optional<Prediction>> {
        throw std::runtime_error("prediction failed");
    });
    EXPECT_EQ(model.classify({inputOf(1), inputOf(2)}), (std::vector<std::optional<Reading>>(2)));
}

TEST(ClassModel, PredictionsNeverOverlap) {
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    const ClassModel model([&](const std::vector<const ClassModel::Input*>& batch) {
        if (running.fetch_add(1) != 0) {
            overlapped = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        running.fetch_sub(1);
        return std::vector<std::optional<Prediction>>(batch.size());
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                model.classify({inputOf(1)});
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_FALSE(overlapped);
}

TEST(ClassModel, SampleIsDarkTextOnWhite) {
    const auto face = ClassModel::sampleFont(testsupport::fixture(QStringLiteral("sample-boxes.ttf")), 0);
    ASSERT_TRUE(face);
    const auto image = ClassModel::renderSample(*face);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 760);
    EXPECT_EQ(image->height, 260);
    ASSERT_EQ(image->pixels.size(), 760U * 260U);
    const auto inkIn = [&](int firstRow, int lastRow, int firstColumn, int lastColumn) {
        int ink = 0;
        for (int y = firstRow; y <= lastRow; ++y) {
            for (int x = firstColumn; x <= lastColumn; ++x) {
                ink += image->pixels[std::size_t(y) * 760 + std::size_t(x)] < 128;
            }
        }
        return ink;
    };
    // The first line's baseline lies 90 pixels below the top; its capitals
    // (700 units tall, the line shrunk to 720 pixels) reach about 35 pixels
    // above it.
    EXPECT_GT(inkIn(40, 89, 20, 740), 1000);
    EXPECT_GT(inkIn(150, 189, 20, 740), 500);
    EXPECT_EQ(inkIn(0, 20, 0, 759), 0);
    EXPECT_EQ(inkIn(0, 259, 0, 18), 0); // nothing left of the origins
    EXPECT_EQ(image->pixels[0], 255);
}

TEST(ClassModel, AFaceIsClosedOnceItsSampleIsRead) {
    // A first index reads the sample of every family once; a face kept open
    // after it (its glyph images cached with it) would keep every table read
    // from it, whole outline tables of CJK collections among them.
    std::weak_ptr<const SampleFace> opened;
    {
        auto face = ClassModel::sampleFont(testsupport::fixture(QStringLiteral("sample-boxes.ttf")), 0);
        ASSERT_TRUE(face);
        opened = face->face;
        ASSERT_TRUE(ClassModel::renderSample(*face));
        EXPECT_FALSE(opened.expired());
    }
    EXPECT_TRUE(opened.expired());
}

TEST(ClassModel, OnlyFacesWithEveryCharacterOfTheSampleAreRead) {
    // A classifier that reads every sample it is shown, confidently.
    const ClassModel model([](const std::vector<const ClassModel::Input*>& batch) {
        return std::vector<std::optional<Prediction>>(
            batch.size(), Prediction{QStringLiteral("Sans Serif"), {{QStringLiteral("Sans Serif"), 0.96}}});
    });
    const struct {
        const char* file;
        bool covers;
    } cases[] = {
        {"sample-boxes.ttf", true},
        {"sample-boxes-without-4.ttf", false}, // one figure missing
        {"preview-metrics.ttf", false},        // small letters and H only
        {"basic-regular.ttf", false},          // A, B, H, a, b
        {"sample-greek.ttf", false},           // no Latin letter
        {"sample-symbols.ttf", false},         // arrows and notes
        {"sample-symbol-map.ttf", false},      // every character, under a (3,0) symbol map alone
        {"sample-symbol-and-unicode-map.ttf", true}, // the same beside a Unicode map
        {"sample-symbol-and-full-unicode-map.ttf", true}, // beside a (3,10) map alone
        {"sample-symbol-and-variations.ttf", false},      // beside variation sequences, which map no character
        {"sample-symbol-class.ttf", false},    // every character, in a face that declares itself symbols
    };
    for (const auto& c : cases) {
        const auto face = ClassModel::sampleFont(testsupport::fixture(QString::fromUtf8(c.file)), 0);
        ASSERT_TRUE(face) << c.file;
        EXPECT_EQ(ClassModel::coversSample(*face), c.covers) << c.file;
        EXPECT_EQ(ClassModel::renderSample(*face).has_value(), c.covers) << c.file;
        EXPECT_EQ(model.classifyFont(*face).has_value(), c.covers) << c.file;
    }
}

TEST(ClassModel, AWideLineShrinksToExactly720PixelsAndANarrowOneKeepsItsSize) {
    // Boxes that fill their advances: the first line is 14600 units, 1138.8
    // pixels at 78 pixels to the em, so it shrinks to 720 pixels from x 20; the
    // second is 13600 units, 707.2 pixels at 52, and is drawn at its size.
    const auto face = ClassModel::sampleFont(testsupport::fixture(QStringLiteral("sample-boxes.ttf")), 0);
    ASSERT_TRUE(face);
    const auto image = ClassModel::renderSample(*face);
    ASSERT_TRUE(image);
    const auto at = [&](int x, int y) { return int(image->pixels[std::size_t(y) * 760 + std::size_t(x)]); };
    const struct {
        const char* line;
        int row;          // a row through every box of the line
        int lastInked;    // the last column fully covered
        int firstBlank;   // the first column right of the ink
    } cases[] = {
        {"wide", 85, 739, 740},
        {"narrow", 188, 726, 728},
    };
    // Glyphs are placed to the quarter pixel, so an edge may stray by an
    // eighth of a pixel: at most 32 levels of gray in the column it touches.
    for (const auto& c : cases) {
        EXPECT_EQ(at(19, c.row), 255) << c.line;
        EXPECT_EQ(at(20, c.row), 0) << c.line;
        EXPECT_EQ(at(c.lastInked, c.row), 0) << c.line;
        EXPECT_GE(at(c.firstBlank, c.row), 255 - 32) << c.line;
        EXPECT_EQ(at(c.firstBlank + 1, c.row), 255) << c.line;
    }
    // The partly covered column at the narrow line's end: 0.2 of a pixel.
    EXPECT_NEAR(at(727, 188), 204, 32);
    // Baselines 90 and 190 pixels below the top: nothing below them.
    EXPECT_EQ(at(100, 89), 0);
    EXPECT_EQ(at(100, 90), 255);
    EXPECT_EQ(at(100, 189), 0);
    EXPECT_EQ(at(100, 190), 255);
}

TEST(ClassModel, InputIsTheCentredSquareScaledToGrayBGRA) {
    // Black outside the centre square, white inside it.
    ClassModel::GrayImage image{760, 260, std::vector<std::uint8_t>(760 * 260, 0)};
    for (int y = 0; y < 260; ++y) {
        for (int x = 250; x < 510; ++x) {
            image.pixels[std::size_t(y) * 760 + std::size_t(x)] = 255;
        }
    }
    const auto input = ClassModel::pixelBuffer(image);
    ASSERT_TRUE(input);
    ASSERT_EQ(input->bgra.size(), 360U * 360U * 4U);
    EXPECT_TRUE(std::all_of(input->bgra.begin(), input->bgra.end(), [](std::uint8_t b) { return b == 255; }));

    // A gradient keeps blue, green and red equal and alpha opaque.
    ClassModel::GrayImage ramp{100, 100, std::vector<std::uint8_t>(100 * 100)};
    for (std::size_t i = 0; i < ramp.pixels.size(); ++i) {
        ramp.pixels[i] = std::uint8_t(i % 100 * 2);
    }
    const auto scaled = ClassModel::pixelBuffer(ramp);
    ASSERT_TRUE(scaled);
    for (std::size_t i = 0; i < scaled->bgra.size(); i += 4) {
        ASSERT_EQ(scaled->bgra[i], scaled->bgra[i + 1]);
        ASSERT_EQ(scaled->bgra[i], scaled->bgra[i + 2]);
        ASSERT_EQ(scaled->bgra[i + 3], 255);
    }
    EXPECT_LT(scaled->bgra[0], scaled->bgra[(359) * 4]); // darker on the left

    EXPECT_EQ(ClassModel::pixelBuffer(ClassModel::GrayImage{}), std::nullopt);
}

TEST(ClassModel, InputIsTheBilinearScalingOfTheSquareToTheByte) {
    // Each pixel, worked out the plain way: the centred square sampled at
    // pixel centres, edges held, rounded half away from zero.
    const auto expected = [](const ClassModel::GrayImage& image) {
        const int side = std::min(image.width, image.height);
        const int left = (image.width - side) / 2;
        const int top = (image.height - side) / 2;
        const auto at = [&](int x, int y) {
            x = std::clamp(x, 0, side - 1);
            y = std::clamp(y, 0, side - 1);
            return double(image.pixels[std::size_t(top + y) * std::size_t(image.width) + std::size_t(left + x)]);
        };
        const int out = ClassModel::inputSide;
        const double step = double(side) / out;
        std::vector<std::uint8_t> gray;
        for (int y = 0; y < out; ++y) {
            const double sy = (y + 0.5) * step - 0.5;
            const int y0 = int(std::floor(sy));
            const double fy = sy - y0;
            for (int x = 0; x < out; ++x) {
                const double sx = (x + 0.5) * step - 0.5;
                const int x0 = int(std::floor(sx));
                const double fx = sx - x0;
                const double value = (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
                                     (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
                gray.push_back(std::uint8_t(std::clamp(std::lround(value), 0L, 255L)));
            }
        }
        return gray;
    };
    // Wide, tall, larger and smaller than the input, one pixel: each with
    // its own uneven pattern, so a row or column taken from the wrong place
    // shows.
    const struct {
        int width;
        int height;
    } sizes[] = {{760, 260}, {260, 760}, {101, 37}, {1000, 999}, {1, 1}, {2, 3}};
    for (const auto& size : sizes) {
        ClassModel::GrayImage image{size.width, size.height,
                                    std::vector<std::uint8_t>(std::size_t(size.width) * std::size_t(size.height))};
        for (std::size_t i = 0; i < image.pixels.size(); ++i) {
            image.pixels[i] = std::uint8_t((i * 2654435761U) >> 13);
        }
        const auto input = ClassModel::pixelBuffer(image);
        ASSERT_TRUE(input) << size.width << "x" << size.height;
        const std::vector<std::uint8_t> gray = expected(image);
        std::size_t differing = 0;
        for (std::size_t i = 0; i < gray.size(); ++i) {
            differing += input->bgra[i * 4] != gray[i] || input->bgra[i * 4 + 1] != gray[i] ||
                         input->bgra[i * 4 + 2] != gray[i] || input->bgra[i * 4 + 3] != 255;
        }
        EXPECT_EQ(differing, 0U) << size.width << "x" << size.height;
    }
}

TEST(ClassModel, TheShippedClassifierReadsInstalledFontsAsItsReportSays) {
    testsupport::TestHome home;
    const auto model = ClassModel::load();
    ASSERT_TRUE(model) << "the build's share/kestova has no classifier";
    const struct {
        const char* path;
        const char* familyClass;
    } cases[] = {
        {"/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", "Serif"},
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "Sans Serif"},
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "Sans Serif"},
    };
    for (const auto& c : cases) {
        const auto face = ClassModel::sampleFont(QString::fromUtf8(c.path), 0);
        ASSERT_TRUE(face) << c.path << " is missing: run scripts/install-deps";
        const auto reading = model->classifyFont(*face);
        ASSERT_TRUE(reading) << c.path;
        EXPECT_EQ(reading->familyClass, QString::fromUtf8(c.familyClass)) << c.path;
    }
    // Dingbats and symbols on the codes of letters, under a Unicode map, in
    // faces whose OS/2 table calls them symbols: not read at all.
    for (const char* path : {"/usr/share/fonts/opentype/urw-base35/D050000L.otf",
                             "/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf"}) {
        const auto face = ClassModel::sampleFont(QString::fromUtf8(path), 0);
        ASSERT_TRUE(face) << path << " is missing: run scripts/install-deps";
        EXPECT_EQ(model->reading(*face), std::nullopt) << path;
    }
}

TEST(ClassModel, TheShippedClassifierReadsEveryInputOfABatchAsItReadsThatInputAlone) {
    testsupport::TestHome home;
    const auto model = ClassModel::load();
    ASSERT_TRUE(model) << "the build's share/kestova has no classifier";
    std::vector<std::optional<ClassModel::Input>> inputs;
    for (const QString& path : {QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"),
                                QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"),
                                fixture(QStringLiteral("sample-boxes.ttf")), QString(),
                                QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
                                QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"),
                                QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf")}) {
        if (path.isEmpty()) {
            inputs.emplace_back();
            continue;
        }
        const auto face = ClassModel::sampleFont(path, 0);
        ASSERT_TRUE(face) << path.toStdString() << " is missing: run scripts/install-deps";
        const auto sample = ClassModel::renderSample(*face);
        ASSERT_TRUE(sample) << path.toStdString();
        inputs.push_back(ClassModel::pixelBuffer(*sample));
    }
    const std::vector<std::optional<Reading>> together = model->classify(inputs);
    ASSERT_EQ(together.size(), inputs.size());
    std::set<QString> classes;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::vector<std::optional<Reading>> alone = model->classify({inputs[i]});
        ASSERT_EQ(alone.size(), 1U);
        EXPECT_EQ(together[i], alone[0]) << i;
        EXPECT_EQ(together[i].has_value(), inputs[i].has_value()) << i;
        if (together[i]) {
            classes.insert(together[i]->familyClass);
        }
    }
    EXPECT_GE(classes.size(), 2U) << "the inputs read apart";
}

// The shipped classifier on Debian families it never saw, one regular face
// each (unseen-families.tsv beside this file; the training script refuses to
// train on any of them): text faces beside display, all-capital, slab,
// script, hand-lettered and novelty ones. Of its readings above their bar at
// least 95 % are right (34 of 34 of 57 families), two of the families with a
// class in three get one, and no reading of Serif or Sans Serif takes one for
// the other.
TEST(ClassModel, TheShippedClassifierIsRightAboveItsBarOnFamiliesItNeverSaw) {
    testsupport::TestHome home;
    const auto model = ClassModel::load();
    ASSERT_TRUE(model) << "the build's share/kestova has no classifier";
    QFile list(QStringLiteral(KESTOVA_UNSEEN_FAMILIES));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly | QIODevice::Text));
    int families = 0;
    int classed = 0;
    int classedAbove = 0;
    int above = 0;
    int aboveRight = 0;
    QStringList wrong;
    int serifOrSans = 0;
    int serifOrSansRight = 0;
    const auto isSerifOrSans = [](const QString& familyClass) {
        return familyClass == QStringLiteral("Serif") || familyClass == QStringLiteral("Sans Serif");
    };
    for (const QString& line : QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'))) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        const QStringList fields = line.split(QLatin1Char('\t'));
        ASSERT_EQ(fields.size(), 5) << line.toStdString();
        const QString& family = fields[0];
        const QString& truth = fields[1];
        const auto face = ClassModel::sampleFont(fields[3], 0);
        ASSERT_TRUE(face) << fields[3].toStdString() << " is missing: run scripts/install-deps";
        ASSERT_TRUE(ClassModel::coversSample(*face)) << family.toStdString();
        ++families;
        // "none": a novelty face, which no reading fits.
        const bool hasClass = truth != QStringLiteral("none");
        classed += hasClass;
        const std::optional<Reading> reading = model->reading(*face);
        if (Reading::accepted(reading)) {
            ++above;
            classedAbove += hasClass;
            if (reading->familyClass == truth) {
                ++aboveRight;
            } else {
                wrong << QStringLiteral("%1 as %2 at %3").arg(family, reading->familyClass).arg(reading->confidence);
            }
        }
        if (reading && isSerifOrSans(truth) && isSerifOrSans(reading->familyClass)) {
            ++serifOrSans;
            serifOrSansRight += reading->familyClass == truth;
        }
    }
    ASSERT_GE(families, 30);
    EXPECT_GE(aboveRight * 100, above * 95) << aboveRight << " of " << above
                                            << " readings above their bar right; wrong: "
                                            << wrong.join(u", ").toStdString();
    EXPECT_GE(classedAbove * 3, classed * 2) << classedAbove << " of " << classed << " families read above their bar";
    EXPECT_EQ(serifOrSansRight, serifOrSans) << "Serif and Sans Serif told apart";
}

} // namespace
