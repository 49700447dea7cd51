#include "previews/PreviewRenderer.h"
#include "fonts/FontReader.h"
#include "platform/FontRegistry.h"
#include "render/FallbackFaces.h"
#include "render/PreviewFont.h"
#include "render/GlyphImages.h"
#include "render/TextCoverage.h"
#include "render/TextLine.h"

#include "TestHome.h"

#include <hb.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

using testsupport::fixture;

namespace {

const QString notoArabic = QStringLiteral("/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf");
const QString notoDevanagari = QStringLiteral("/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf");

PreviewFont open(const QString& path, int faceIndex = 0, double size = 100) {
    std::optional<PreviewFont> font = PreviewRenderer::font(path, faceIndex, size);
    EXPECT_TRUE(font.has_value()) << path.toStdString();
    return font.value_or(PreviewFont{});
}

// Columns of the image that hold any ink.
int inkedColumns(const QImage& image) {
    int count = 0;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (qAlpha(image.pixel(x, y)) > 0) {
                ++count;
                break;
            }
        }
    }
    return count;
}

class PreviewRendererTest : public testsupport::IsolatedTest {};

} // namespace

TEST_F(PreviewRendererTest, PlansCountVisibleCharactersAndSwapOnlyWhenNoneIsCovered) {
    // The basic face has A, B, H, a, b and the space.
    const QString basic = fixture("basic-regular.ttf");
    const PreviewFont face = open(basic);
    const QString own = PreviewRenderer::coveredSample(face);
    ASSERT_EQ(own, "ABHab");
    struct Row {
        const char* text;
        bool forced;
        PreviewRenderer::Plan plan;
    };
    const Row rows[] = {
        {"AB ab", false, {"AB ab", 0, 4, false}},
        {"ABZ", false, {"ABZ", 1, 3, false}},
        {"xyz", false, {own, 3, 3, true}},
        {"xyz", true, {"xyz", 3, 3, false}},
        {"   ", false, {"   ", 0, 0, false}},
        {"", false, {"", 0, 0, false}},
        // Scalars, not UTF-16 units: one character beyond the first plane.
        {"A\xF0\x9F\x98\x80", false, {QString::fromUtf8("A\xF0\x9F\x98\x80"), 1, 2, false}},
    };
    for (const Row& row : rows) {
        const QString text = QString::fromUtf8(row.text);
        EXPECT_EQ(PreviewRenderer::makePlan(face, text, row.forced), row.plan) << row.text;
        EXPECT_EQ(PreviewRenderer::plan(basic, 0, text, row.forced), row.plan) << row.text;
    }
    EXPECT_DOUBLE_EQ(PreviewRenderer::coverage(face, QStringLiteral("ABxy")), 0.5);
    EXPECT_DOUBLE_EQ(PreviewRenderer::coverage(face, QStringLiteral("  ")), 1.0);
    EXPECT_EQ(PreviewRenderer::visibleText(QStringLiteral(" a\tb\u00A0c\u3000")), "abc");
}

TEST_F(PreviewRendererTest, CoveredSampleTakesEachCharacterOnceAndStopsAtTheLimit) {
    const PreviewFont tenCaps = open(fixture("preview-caps-a-j.ttf"));
    EXPECT_EQ(PreviewRenderer::coveredSample(tenCaps), "ABCDEFGHIJ");
    EXPECT_EQ(PreviewRenderer::coveredSample(tenCaps, 4), "ABCD");
    EXPECT_EQ(PreviewRenderer::coveredSample(open(fixture("preview-space-only.ttf"))), "");
}

// A face that has none of the typed text previews its own letters, of its
// own script, before digits and punctuation, and never a mark on its own.
TEST_F(PreviewRendererTest, NonLatinFacesShowTheirOwnLetters) {
    struct Row {
        const char* file;
        QChar::Script script;
    };
    const Row rows[] = {
        {"NotoSansArmenian-Regular.ttf", QChar::Script_Armenian},
        {"NotoSansGeorgian-Regular.ttf", QChar::Script_Georgian},
        {"NotoSansCherokee-Regular.ttf", QChar::Script_Cherokee},
        {"NotoSansEthiopic-Regular.ttf", QChar::Script_Ethiopic},
        {"NotoSansBengali-Regular.ttf", QChar::Script_Bengali},
        {"NotoSansDevanagari-Regular.ttf", QChar::Script_Devanagari},
        {"NotoSansArabic-Regular.ttf", QChar::Script_Arabic},
    };
    for (const Row& row : rows) {
        const QString path = QStringLiteral("/usr/share/fonts/truetype/noto/") + QString::fromLatin1(row.file);
        const PreviewRenderer::Plan plan = *PreviewRenderer::plan(path, 0, QStringLiteral("AaBbCcDdEeFfGg"), false);
        ASSERT_TRUE(plan.swapped) << row.file;
        int count = 0;
        TextCoverage::forEachScalar(plan.text, [&](char32_t c) {
            ++count;
            EXPECT_TRUE(QChar::isLetter(c)) << row.file << " U+" << std::hex << unsigned(c);
            EXPECT_EQ(QChar::script(c), row.script) << row.file << " U+" << std::hex << unsigned(c);
        });
        EXPECT_EQ(count, 18) << row.file;
    }
    // No letters at all: the face's numbers.
    const PreviewFont mayan = open(QStringLiteral("/usr/share/fonts/truetype/noto/NotoSansMayanNumerals-Regular.ttf"));
    const QString numbers = PreviewRenderer::coveredSample(mayan);
    EXPECT_FALSE(numbers.isEmpty());
    TextCoverage::forEachScalar(numbers, [&](char32_t c) {
        EXPECT_TRUE(QChar::category(c) == QChar::Number_Other || QChar::category(c) == QChar::Number_DecimalDigit)
            << std::hex << unsigned(c);
    });
}

TEST_F(PreviewRendererTest, AFaceOfAFileReadWholeHasTheTablesOfTheFileReadInPieces) {
    // Whole, a face takes its tables from the file's bytes where the font
    // engine finds them; every table must be the one read in pieces, also
    // in files cut short, whose last tables run past the end.
    static constexpr const char* tags[] = {"head", "hhea", "hmtx", "maxp", "name", "OS/2", "post", "cmap", "glyf",
                                           "loca", "CFF ", "CFF2", "GSUB", "GPOS", "GDEF", "fvar", "gvar", "avar",
                                           "HVAR", "STAT", "COLR", "CPAL", "CBDT", "CBLC", "kern", "vhea", "vmtx"};
    const auto bytesOf = [](const std::shared_ptr<const SampleFace>& face, const char* tag) {
        hb_blob_t* blob = hb_face_reference_table(hb_font_get_face(face->font().get()), hb_tag_from_string(tag, 4));
        unsigned length = 0;
        const char* data = hb_blob_get_data(blob, &length);
        const QByteArray copy(data, qsizetype(length));
        hb_blob_destroy(blob);
        return std::pair{copy, data};
    };
    for (const char* name : {"basic-regular.ttf", "cff-bold-italic.otf", "collection.ttc", "variable-pair.ttc",
                             "variable.ttf", "preview-colour.ttf", "no-os2.ttf", "webfont.woff2", "resource.dfont"}) {
        const QByteArray original = testsupport::readFile(fixture(QString::fromLatin1(name)));
        for (const qsizetype cut : {qsizetype(0), qsizetype(1), qsizetype(37), original.size() / 10}) {
            SCOPED_TRACE(std::string(name) + " less " + std::to_string(cut));
            const QString path = home().path(QStringLiteral("fonts/") + QString::number(cut) + QLatin1Char('-') +
                                             QString::fromLatin1(name));
            testsupport::writeFile(path, original.left(original.size() - cut));
            const std::shared_ptr<const FontFile> whole = FontReader::usableFile(path, std::int64_t{1} << 30);
            ASSERT_TRUE(whole && whole->bytes());
            const bool isSfnt = !QByteArray(name).endsWith("woff2") && !QByteArray(name).endsWith("dfont");
            for (int faceIndex = 0; faceIndex < 2; ++faceIndex) {
                const std::shared_ptr<const SampleFace> inPieces = SampleFace::open(path, faceIndex);
                const std::shared_ptr<const SampleFace> fromBytes = SampleFace::open(whole, faceIndex);
                ASSERT_EQ(bool(inPieces), bool(fromBytes)) << faceIndex;
                if (!inPieces) {
                    continue;
                }
                for (const char* tag : tags) {
                    const auto [expected, unused] = bytesOf(inPieces, tag);
                    const auto [actual, data] = bytesOf(fromBytes, tag);
                    EXPECT_EQ(actual, expected) << faceIndex << " " << tag;
                    // Not a copy: the bytes of the file itself.
                    const char* start = whole->bytes()->constData();
                    if (isSfnt && !actual.isEmpty()) {
                        EXPECT_TRUE(data >= start && data < start + whole->bytes()->size()) << tag;
                    }
                }
            }
        }
    }
}

TEST_F(PreviewRendererTest, FacesThatCannotBeOpenedGiveNothingAndAreTriedAgain) {
    const QString path = home().path("fonts/late.ttf");
    EXPECT_FALSE(PreviewRenderer::font(path, 0, 12));
    EXPECT_FALSE(PreviewRenderer::plan(path, 0, "A", false));
    EXPECT_TRUE(PreviewRenderer::render(path, 0, "A", 12, 100, 1, Qt::black).isNull());
    ASSERT_TRUE(QFile::copy(fixture("basic-regular.ttf"), path));
    EXPECT_TRUE(PreviewRenderer::font(path, 0, 12));
    EXPECT_FALSE(PreviewRenderer::font(path, 1, 12));
    EXPECT_FALSE(PreviewRenderer::font(path, -1, 12));
    EXPECT_FALSE(PreviewRenderer::font(fixture("garbage-random.otf"), 0, 12));
}

TEST_F(PreviewRendererTest, AFileReplacedInPlaceIsReadAgain) {
    const QString path = home().path("fonts/swap.ttf");
    testsupport::writeFile(path, testsupport::readFile(fixture("basic-regular.ttf")));
    ASSERT_EQ(PreviewRenderer::plan(path, 0, "J", false)->missing, 1);
    ASSERT_EQ(PreviewRenderer::font(path, 0, 10)->face->hasCharacter(U'J'), false);
    // Same path, other bytes (and another size and modification time).
    testsupport::writeFile(path, testsupport::readFile(fixture("preview-caps-a-j.ttf")));
    EXPECT_EQ(PreviewRenderer::plan(path, 0, "J", false)->missing, 0);
    EXPECT_TRUE(PreviewRenderer::font(path, 0, 10)->face->hasCharacter(U'J'));
}

TEST_F(PreviewRendererTest, XHeightFactorIsBoundedAndReadFromTheFace) {
    struct Row {
        double size, xHeight, factor;
    };
    const Row rows[] = {{100, 25, 1.6}, {100, 50, 1.0}, {100, 90, 0.6}, {10, 4, 1.25},
                        {0, 50, 1.0},   {100, 0, 1.0},  {-5, 3, 1.0},   {100, -1, 1.0}};
    for (const Row& row : rows) {
        EXPECT_DOUBLE_EQ(PreviewRenderer::xHeightFactor(row.size, row.xHeight), row.factor)
            << row.size << " " << row.xHeight;
    }
    // x-height 480 of 1000 units.
    EXPECT_NEAR(PreviewRenderer::xHeightFactor(open(fixture("basic-regular.ttf"), 0, 50)), 0.5 / 0.48, 1e-9);
}

TEST_F(PreviewRendererTest, SampleEmsCountUserPerceivedCharacters) {
    const std::pair<const char*, double> rows[] = {
        {"abc", 4.0},
        {"Hamburgefonstiv", 9.0},
        {"The quick brown fox jumps over the lazy", 12.0},
        // e + combining acute counts once.
        {"e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81", 4.2},
    };
    for (const auto& [text, ems] : rows) {
        EXPECT_NEAR(PreviewRenderer::sampleEms(QString::fromUtf8(text)), ems, 1e-9) << text;
    }
    // Without any reference face installed the width is the sample's ems.
    EXPECT_DOUBLE_EQ(PreviewRenderer::referenceWidth(QStringLiteral("Hamburgefonstiv")), 9.0);
}

TEST_F(PreviewRendererTest, ReferenceWidthMeasuresTheMatchedFace) {
    ASSERT_TRUE(QFile::copy(fixture("preview-metrics.ttf"), home().userFontsDir() + "/measures.ttf"));
    // Every letter is half an em: 30 letters are 15 ems, times 1.25, capped at 12.
    EXPECT_DOUBLE_EQ(PreviewRenderer::referenceWidth(QString(30, QLatin1Char('a'))), 12.0);
    // 8 letters: 4 ems times 1.25 = 5, above the 4.8 of the count.
    EXPECT_DOUBLE_EQ(PreviewRenderer::referenceWidth(QStringLiteral("abcdefgh")), 5.0);
}

TEST_F(PreviewRendererTest, ImageSizesFollowTheRules) {
    const QString basic = fixture("basic-regular.ttf");
    // Three spaces of 250 units at 40 px: 30 px, plus 2; 40 × 1.35 tall.
    QImage blank = PreviewRenderer::render(basic, 0, "   ", 40, 500, 1, Qt::black);
    EXPECT_EQ(blank.size(), QSize(32, 54));
    EXPECT_EQ(inkedColumns(blank), 0);
    // Scale 2 doubles everything; row scale shrinks only the height.
    EXPECT_EQ(PreviewRenderer::render(basic, 0, "   ", 20, 500, 2, Qt::black, PreviewScaling::trueSize, {}, 0.5)
                  .size(),
              QSize(32, 27));
    // Fit width is twice as tall as the size.
    EXPECT_EQ(PreviewRenderer::render(basic, 0, "   ", 40, 500, 1, Qt::black, PreviewScaling::fitWidth).height(), 80);

    for (const double rowScale : {0.0, -1.0}) {
        EXPECT_TRUE(PreviewRenderer::render(basic, 0, "AB", 40, 500, 1, Qt::black, PreviewScaling::trueSize, {},
                                            rowScale)
                        .isNull());
    }
    EXPECT_TRUE(PreviewRenderer::render(basic, 0, "", 40, 500, 1, Qt::black).isNull());
    EXPECT_TRUE(PreviewRenderer::render(basic, 0, "AB", 40, 0, 1, Qt::black).isNull());

    // A face without any of the sample ranges or the text: a blank 2 px wide.
    const QImage nothing = PreviewRenderer::render(fixture("preview-space-only.ttf"), 0, "AB", 40, 500, 1, Qt::black);
    EXPECT_EQ(nothing.width(), 2);
    EXPECT_EQ(inkedColumns(nothing), 0);

    // A line of 1000 capitals with all the room it asks for: no image wider
    // than the largest one made.
    const QImage wide = PreviewRenderer::render(basic, 0, QString(1000, QLatin1Char('H')), 40, 100000, 1, Qt::black);
    EXPECT_TRUE(wide.isNull() || wide.width() <= 15999) << wide.width();
}

TEST_F(PreviewRendererTest, FitWidthScalesInkByAQuarterToEightTimes) {
    // A 3-unit speck at 40 px is 0.12 px of ink; eight times that stays
    // within a column or two, however wide the room.
    const QImage speck = PreviewRenderer::render(fixture("glyph-shapes.ttf"), 0, QStringLiteral("\u2E31"), 40, 500, 1,
                                                 Qt::black, PreviewScaling::fitWidth);
    ASSERT_FALSE(speck.isNull());
    EXPECT_LE(inkedColumns(speck), 2);
    // A thousand capitals, 24000 px at 40 px, shrink to a quarter, 10 px,
    // and are cut: still letters several pixels tall, not a line of dust.
    const QImage line = PreviewRenderer::render(fixture("basic-regular.ttf"), 0, QString(1000, QLatin1Char('H')), 40,
                                                500, 1, Qt::black, PreviewScaling::fitWidth);
    ASSERT_FALSE(line.isNull());
    int rows = 0;
    for (int y = 0; y < line.height(); ++y) {
        for (int x = 0; x < line.width(); ++x) {
            if (qAlpha(line.pixel(x, y)) > 0) {
                ++rows;
                break;
            }
        }
    }
    EXPECT_GE(rows, 5);
}

TEST_F(PreviewRendererTest, NoGlyphImageIsMadePastItsLargestSide) {
    // A dash 1400 units wide: 16800 px at 12000 px, 1400 px at 1000 px.
    const PreviewFont font = open(fixture("glyph-shapes.ttf"));
    hb_codepoint_t dash = 0;
    ASSERT_TRUE(hb_font_get_nominal_glyph(font.hb.get(), 0x2E3A, &dash));
    QPoint whole;
    EXPECT_EQ(GlyphImages::glyphOnce(font.atSize(1000), dash, {}, Qt::black, whole).image.width(), 1402);
    EXPECT_TRUE(GlyphImages::glyphOnce(font.atSize(12000), dash, {}, Qt::black, whole).image.isNull());
    EXPECT_TRUE(GlyphImages::glyph(font.atSize(12000), dash, {}, Qt::black, whole).image.isNull());
}

TEST_F(PreviewRendererTest, TrueSizeIsCutByTheEdgeOthersEndInAnEllipsis) {
    const QString basic = fixture("basic-regular.ttf");
    const QString text = QStringLiteral("BBBBBBBBBBBB");
    // 12 capitals of 0.6 em at 48 px are far wider than 20.5 points.
    const QImage cut = PreviewRenderer::render(basic, 0, text, 48, 20.5, 1, Qt::black);
    EXPECT_EQ(cut.width(), 21);
    // The ink runs into the edge: no ellipsis and no margin.
    EXPECT_EQ(inkedColumns(cut), 20);

    // Fit width shrinks to a quarter at most and then truncates to w − 2.
    const QImage fitted = PreviewRenderer::render(basic, 0, QString(60, QLatin1Char('B')), 48, 120, 1, Qt::black,
                                                  PreviewScaling::fitWidth);
    ASSERT_FALSE(fitted.isNull());
    EXPECT_LE(fitted.width(), 120);
}

TEST_F(PreviewRendererTest, TruncationKeepsWholeCharactersAndAppendsAnEllipsis) {
    ASSERT_TRUE(QFile::copy(fixture("preview-metrics.ttf"), home().userFontsDir() + "/measures.ttf"));
    const PreviewFont face = open(fixture("basic-regular.ttf"), 0, 100);
    // A with a combining acute (which the face lacks) is one character.
    QString text = QStringLiteral("B");
    for (int i = 0; i < 8; ++i) {
        text += QString::fromUtf8("A\xCC\x81");
    }
    const TextLine line = TextLine::shape(face, text);
    ASSERT_GT(line.width(), 300);
    for (const double limit : {130.0, 200.0, 300.0}) {
        const std::optional<TextLine> cut = line.truncated(limit);
        ASSERT_TRUE(cut) << limit;
        EXPECT_LE(cut->width(), limit);
        EXPECT_TRUE(cut->text().endsWith(QChar(0x2026)));
        const QString kept = cut->text().chopped(1);
        EXPECT_TRUE(text.startsWith(kept));
        EXPECT_NE(kept.back(), QChar('A')) << "the accent stays with its letter";
    }
    EXPECT_FALSE(line.truncated(1));
}

TEST_F(PreviewRendererTest, ArabicAndDevanagariAreShapedNotSetLetterByLetter) {
    struct Row {
        QString path;
        QString text;
    };
    const Row rows[] = {{notoArabic, QString::fromUtf8("\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85")},   // salaam
                        {notoDevanagari, QString::fromUtf8("\xE0\xA4\x95\xE0\xA4\xBF\xE0\xA4\xA4")}};  // kit
    for (const Row& row : rows) {
        ASSERT_TRUE(QFileInfo::exists(row.path)) << "scripts/install-deps installs fonts-noto-core";
        const PreviewFont face = open(row.path);
        std::vector<unsigned> shaped;
        const TextLine line = TextLine::shape(face, row.text);
        for (const TextLine::Glyph& g : line.glyphs()) {
            shaped.push_back(g.glyph);
        }
        // The isolated form of each letter, in text order.
        std::vector<unsigned> isolated;
        for (const QChar c : row.text) {
            hb_codepoint_t glyph = 0;
            hb_font_get_nominal_glyph(face.hb.get(), c.unicode(), &glyph);
            isolated.push_back(glyph);
        }
        std::vector<unsigned> reversed(isolated.rbegin(), isolated.rend());
        EXPECT_NE(shaped, isolated) << row.text.toStdString();
        EXPECT_NE(shaped, reversed) << row.text.toStdString();
        EXPECT_FALSE(PreviewRenderer::render(row.path, 0, row.text, 48, 400, 1, Qt::black).isNull());
    }
    // Right to left: the first letter of the text is drawn rightmost.
    const PreviewFont arabic = open(notoArabic);
    const TextLine line = TextLine::shape(arabic, rows[0].text);
    ASSERT_FALSE(line.glyphs().empty());
    EXPECT_EQ(line.glyphs().back().cluster, 0);
}

TEST_F(PreviewRendererTest, NamedInstancesAndAxisValuesDrawDifferently) {
    const QString variable = fixture("variable.ttf");
    // Light, Regular, Bold, Bold Condensed.
    const QImage regular = PreviewRenderer::render(variable, 1, "AHa", 60, 600, 1, Qt::black);
    const QImage bold = PreviewRenderer::render(variable, 2, "AHa", 60, 600, 1, Qt::black);
    const QImage heavier =
        PreviewRenderer::render(variable, 1, "AHa", 60, 600, 1, Qt::black, PreviewScaling::trueSize, {{0x77676874, 900}});
    ASSERT_FALSE(regular.isNull());
    EXPECT_NE(regular, bold);
    EXPECT_NE(regular, heavier);
    EXPECT_NE(bold, heavier);
    // Regular with wght 700 set by hand is the Bold instance.
    EXPECT_EQ(PreviewRenderer::render(variable, 1, "AHa", 60, 600, 1, Qt::black, PreviewScaling::trueSize,
                                      {{0x77676874, 700}}),
              bold);
}

TEST_F(PreviewRendererTest, MissingCharactersComeFromAFallbackFaceAndAreFaded) {
    const QString tenCaps = home().userFontsDir() + "/ten-caps.ttf";
    ASSERT_TRUE(QFile::copy(fixture("preview-caps-a-j.ttf"), tenCaps));
    const PreviewFont basic = open(fixture("basic-regular.ttf"), 0, 50);
    const TextLine line = TextLine::shape(basic, QStringLiteral("AJ"));
    ASSERT_EQ(line.glyphs().size(), 2U);
    EXPECT_EQ(line.glyphs()[0].font, 0);
    EXPECT_FALSE(line.glyphs()[0].missing);
    EXPECT_EQ(line.glyphs()[1].font, 1);
    EXPECT_TRUE(line.glyphs()[1].missing);
    ASSERT_EQ(line.fallbacks().size(), 1U);
    EXPECT_TRUE(line.fallbacks()[0].hasCharacter(U'J'));
    EXPECT_FALSE(line.fallbacks()[0].hasCharacter(U'a'));
    EXPECT_DOUBLE_EQ(line.glyphs()[1].advance, 30.0);

    // Drawn at 0.4 of the colour: the fallback's J is fainter than the A.
    const QImage image = PreviewRenderer::render(fixture("basic-regular.ttf"), 0, "AJ", 50, 400, 1, Qt::black);
    int strongest = 0;
    for (int x = image.width() / 2 + 4; x < image.width(); ++x) {
        for (int y = 0; y < image.height() / 2; ++y) {
            strongest = std::max(strongest, qAlpha(image.pixel(x, y)));
        }
    }
    EXPECT_GT(strongest, 0);
    EXPECT_LE(strongest, 103);
}

TEST_F(PreviewRendererTest, AFontTurnedOnLaterServesTheCharactersItHas) {
    const PreviewFont basic = open(fixture("basic-regular.ttf"), 0, 50);
    // No font the configuration sees has a J yet.
    EXPECT_TRUE(TextLine::shape(basic, QStringLiteral("AJ")).fallbacks().empty());
    const QString tenCaps = home().path("elsewhere/ten-caps.ttf");
    testsupport::writeFile(tenCaps, testsupport::readFile(fixture("preview-caps-a-j.ttf")));
    ASSERT_TRUE(FontRegistry::registerFile(tenCaps, FontRegistry::Scope::persistent).succeeded());
    ASSERT_TRUE(FontRegistry::fileServing(QStringLiteral("KestovaFixTenCaps-Regular")));
    const TextLine line = TextLine::shape(basic, QStringLiteral("AJ"));
    ASSERT_EQ(line.fallbacks().size(), 1U);
    EXPECT_TRUE(line.fallbacks()[0].hasCharacter(U'J'));
}

TEST_F(PreviewRendererTest, ColourGlyphsKeepTheirOwnColours) {
    // A red left half and a blue right half, whatever the text colour.
    const QImage image = PreviewRenderer::render(fixture("preview-colour.ttf"), 0, "A", 60, 200, 1, Qt::black);
    ASSERT_FALSE(image.isNull());
    int red = 0;
    int blue = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = QColor::fromRgba(image.pixel(x, y));
            if (c.alpha() > 200 && c.red() > 200 && c.blue() < 50) {
                ++red;
            } else if (c.alpha() > 200 && c.blue() > 200 && c.red() < 50) {
                ++blue;
            }
        }
    }
    EXPECT_GT(red, 100);
    EXPECT_GT(blue, 100);
}

// A colour glyph is drawn at the size asked for; the face behind it then
// measures at its own size again.
TEST_F(PreviewRendererTest, DrawingAColourGlyphLeavesTheFaceAtItsOwnSize) {
    const PreviewFont font = open(fixture("preview-colour.ttf"), 0, 60);
    hb_codepoint_t glyph = 0;
    ASSERT_TRUE(hb_font_get_nominal_glyph(font.hb.get(), U'A', &glyph));
    const auto measure = [&] {
        std::optional<FontFace::GlyphMetrics> metrics;
        font.face->withFontFace([&](const FontFace::Face& face) { metrics = face.glyphMetrics(glyph); });
        return metrics;
    };
    const std::optional<FontFace::GlyphMetrics> before = measure();
    ASSERT_TRUE(before && !before->bounds.isEmpty());
    ASSERT_TRUE(font.face->colourGlyph(glyph, 20, qRgb(0, 0, 0)));
    // No size, no picture.
    for (const double none : {0.0, -20.0}) {
        EXPECT_FALSE(font.face->colourGlyph(glyph, none, qRgb(0, 0, 0))) << none;
    }
    const std::optional<FontFace::GlyphMetrics> after = measure();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->bounds, before->bounds);
    EXPECT_DOUBLE_EQ(after->advance, before->advance);
}

// Typed Latin in a tall Arabic face that has none of it: the line sits where
// its ink fits the image instead of being cut at the top.
TEST_F(PreviewRendererTest, ForcedTypedTextInATallFaceFitsTheImage) {
    for (const char* file : {"NotoKufiArabic-Regular.ttf", "NotoSansArabic-Regular.ttf"}) {
        const QString path = QStringLiteral("/usr/share/fonts/truetype/noto/") + QString::fromLatin1(file);
        for (const PreviewScaling scaling : {PreviewScaling::trueSize, PreviewScaling::xHeight}) {
            const QImage image = PreviewRenderer::render(path, 0, QStringLiteral("Hamburg Fjord"), 48, 600, 1,
                                                         Qt::black, scaling, {}, 0.85, true);
            ASSERT_FALSE(image.isNull()) << file;
            int top = image.height();
            int bottom = -1;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    if (qAlpha(image.pixel(x, y)) > 0) {
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
                }
            }
            ASSERT_GE(bottom, 0) << file << " draws ink";
            EXPECT_GT(top, 0) << file << ": the capitals are not cut at the top";
            EXPECT_LT(bottom, image.height() - 1) << file << ": the descender is not cut at the bottom";
        }
    }
}

// A face is open while someone holds it, and every size and thread that asks
// while it is open draws with the same one; it closes with its last holder.
TEST_F(PreviewRendererTest, OneOpenFacePerFaceClosedWithItsLastHolder) {
    const QString path = fixture("basic-regular.ttf");
    ASSERT_FALSE(PreviewFonts::isOpen(path, 0));
    std::optional<PreviewFont> small = PreviewRenderer::font(path, 0, 12);
    ASSERT_TRUE(small);
    EXPECT_TRUE(PreviewFonts::isOpen(path, 0));
    const SampleFace* elsewhere = nullptr;
    std::thread([&] {
        const std::optional<PreviewFont> large = PreviewRenderer::font(path, 0, 96);
        elsewhere = large ? large->face.get() : nullptr;
    }).join();
    EXPECT_EQ(elsewhere, small->face.get());
    EXPECT_EQ(PreviewRenderer::font(path, 0, 48)->face.get(), small->face.get());

    const int open = SampleFace::openCount();
    // Drawn and planned: the glyph images and plans kept keep no face open.
    EXPECT_FALSE(PreviewRenderer::render(path, 0, "ABab", 48, 400, 1, Qt::black).isNull());
    ASSERT_TRUE(PreviewRenderer::plan(path, 0, "ABab", false));
    // Its tables are all far below 256 KiB: each face reads its own, none
    // goes to the store of tables shared between faces.
    EXPECT_EQ(PreviewFonts::sharedTableBytes(), 0);
    const std::uint64_t serial = small->face->serial();
    small.reset();
    EXPECT_FALSE(PreviewFonts::isOpen(path, 0));
    EXPECT_EQ(SampleFace::openCount(), open - 1);
    // Opened again, it is another face: nothing kept under the old one's
    // number is taken for it.
    EXPECT_NE(PreviewRenderer::font(path, 0, 12)->face->serial(), serial);
}

namespace {

// The font's bytes with one table grown by zero bytes to `length`; the
// tables after it move along. Readers find the table by its place and
// length, so the face draws as before.
QByteArray withTableLength(const QByteArray& font, const QByteArray& tag, std::uint32_t length) {
    const auto u16 = [&](qsizetype at) { return (std::uint32_t(std::uint8_t(font[at])) << 8) | std::uint8_t(font[at + 1]); };
    const auto u32 = [&](qsizetype at) { return (u16(at) << 16) | u16(at + 2); };
    const auto put32 = [](QByteArray& bytes, qsizetype at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char((value >> (24 - 8 * i)) & 0xFF);
    };
    const qsizetype count = qsizetype(u16(4));
    QByteArray out = font.left(12 + 16 * count);
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype record = 12 + 16 * i;
        QByteArray table = font.mid(qsizetype(u32(record + 8)), qsizetype(u32(record + 12)));
        if (font.mid(record, 4) == tag)
            table.append(QByteArray(qsizetype(length) - table.size(), '\0'));
        put32(out, record + 8, std::uint32_t(out.size()));
        put32(out, record + 12, std::uint32_t(table.size()));
        out.append(table);
        out.append(QByteArray((4 - table.size() % 4) % 4, '\0'));
    }
    return out;
}

} // namespace

// Tables of 256 KiB and more are shared between the open faces of a file;
// smaller ones each face reads for itself.
TEST_F(PreviewRendererTest, TablesFrom256KiBOnAreSharedAndSmallerOnesNot) {
    constexpr std::uint32_t threshold = 256 * 1024;
    const QByteArray basic = testsupport::readFile(fixture("basic-regular.ttf"));
    for (const std::uint32_t length : {threshold - 1, threshold}) {
        SCOPED_TRACE(length);
        const QString path = home().path(QStringLiteral("padded-%1.ttf").arg(length));
        testsupport::writeFile(path, withTableLength(basic, "cmap", length));
        ASSERT_EQ(PreviewFonts::sharedTableBytes(), 0);
        const std::optional<PreviewFont> font = PreviewRenderer::font(path, 0, 48);
        ASSERT_TRUE(font);
        // Drawing looks the characters up in the padded cmap.
        EXPECT_FALSE(PreviewRenderer::render(path, 0, "ABab", 48, 400, 1, Qt::black).isNull());
        EXPECT_EQ(PreviewFonts::sharedTableBytes(), length < threshold ? 0 : std::int64_t(threshold));
    }
}

// The faces of a CJK collection share one outline table of some 20 MB:
// opened together, they hold it once.
TEST_F(PreviewRendererTest, FacesOfOneCollectionShareTheirLargeTables) {
    const QString path = QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
    if (!QFileInfo::exists(path)) {
        GTEST_SKIP() << "fonts-noto-cjk is not installed";
    }
    std::optional<PreviewFont> first = PreviewRenderer::font(path, 0, 48);
    std::optional<PreviewFont> second = PreviewRenderer::font(path, 1, 48);
    ASSERT_TRUE(first && second);
    ASSERT_NE(first->face.get(), second->face.get());
    const std::int64_t before = first->face->heldBytes();
    // Drawing reads the outlines.
    EXPECT_FALSE(PreviewRenderer::render(path, 0, QStringLiteral("永"), 48, 200, 1, Qt::black).isNull());
    EXPECT_FALSE(PreviewRenderer::render(path, 1, QStringLiteral("永"), 48, 200, 1, Qt::black).isNull());
    const std::int64_t outlines = first->face->heldBytes() - before;
    ASSERT_GT(outlines, 10LL * 1024 * 1024);
    const std::int64_t shared = PreviewFonts::sharedTableBytes();
    EXPECT_GT(shared, 10LL * 1024 * 1024);
    EXPECT_LT(shared, outlines * 3 / 2) << "the outline table is held once, not once per face";
    // Held by the open faces only: gone with the last of them.
    first.reset();
    EXPECT_EQ(PreviewFonts::sharedTableBytes(), shared);
    second.reset();
    EXPECT_EQ(PreviewFonts::sharedTableBytes(), 0);
}

TEST_F(PreviewRendererTest, GlyphImagesAreBoundedInBytesAndKeepNoFaceOpen) {
    GlyphImages::clear();
    const QString path = fixture("basic-regular.ttf");
    {
        const std::optional<PreviewFont> font = PreviewRenderer::font(path, 0, 12);
        ASSERT_TRUE(font);
        // Large glyphs at many sizes: far more pixels than the bound.
        for (int size = 200; size < 400; size += 3) {
            const PreviewFont sized = font->atSize(size);
            for (char32_t c : {U'A', U'B', U'a', U'b'}) {
                QPoint whole;
                hb_codepoint_t glyph = 0;
                hb_font_get_nominal_glyph(sized.hb.get(), c, &glyph);
                GlyphImages::glyph(sized, glyph, QPointF(0.5, 0.5), Qt::black, whole);
            }
        }
    }
    EXPECT_GT(GlyphImages::totalBytes(), 0);
    EXPECT_LE(GlyphImages::totalBytes(), GlyphImages::byteLimit);
    EXPECT_FALSE(PreviewFonts::isOpen(path, 0));
}

// Text of many scripts asks for many fallback faces: those kept open stay
// within their bytes, the ones used longest ago closing, and all of them
// close when the drawing rests.
TEST_F(PreviewRendererTest, FallbackFacesKeptOpenAreBoundedInBytes) {
    FallbackFaces::release();
    const QDir noto(QStringLiteral("/usr/share/fonts/truetype/noto"));
    const QStringList files = noto.entryList({QStringLiteral("NotoSans*-Regular.ttf")}, QDir::Files, QDir::Name);
    ASSERT_GT(files.size(), 140) << "scripts/install-deps installs fonts-noto-core";
    // One letter of each face's own script, which only that face has here.
    std::vector<char32_t> letters;
    for (const QString& file : files) {
        ASSERT_TRUE(QFile::link(noto.filePath(file), home().userFontsDir() + QLatin1Char('/') + file));
        const std::optional<PreviewFont> font = PreviewRenderer::font(noto.filePath(file), 0, 20);
        ASSERT_TRUE(font) << file.toStdString();
        char32_t own = 0;
        TextCoverage::forEachScalar(TextCoverage::coveredSample(*font, 1), [&](char32_t c) { own = c; });
        if (QChar::isLetter(own) && own > 0x2FF) {
            letters.push_back(own);
        }
    }
    std::vector<std::uint64_t> faces;
    std::vector<QString> paths;
    for (const char32_t letter : letters) {
        const std::optional<PreviewFont> fallback = FallbackFaces::forCharacter(letter, 20);
        ASSERT_TRUE(fallback) << std::hex << unsigned(letter);
        if (std::find(faces.begin(), faces.end(), fallback->face->serial()) == faces.end()) {
            faces.push_back(fallback->face->serial());
        }
        EXPECT_LE(FallbackFaces::keptBytes(), FallbackFaces::keptByteLimit);
    }
    // Each face costs 64 KiB at least: together far more than the bound.
    ASSERT_GT(std::int64_t(faces.size()) * 64 * 1024, FallbackFaces::keptByteLimit);
    EXPECT_GT(FallbackFaces::keptBytes(), FallbackFaces::keptByteLimit / 2);
    const std::optional<PreviewFont> first = FallbackFaces::forCharacter(letters.front(), 20);
    ASSERT_TRUE(first);
    // Asked for again it is another face: the first one had closed.
    EXPECT_NE(first->face->serial(), faces.front());
    FallbackFaces::release();
    EXPECT_EQ(FallbackFaces::keptBytes(), 0);
}

// The answers fontconfig gave are kept within their bytes, the ones asked
// for longest ago going first.
TEST_F(PreviewRendererTest, FallbackAnswersAreBoundedInBytes) {
    ASSERT_TRUE(QFile::copy(fixture("preview-caps-a-j.ttf"), home().userFontsDir() + "/ten-caps.ttf"));
    ASSERT_TRUE(FallbackFaces::forCharacter(U'J', 20));
    // CJK ideographs that no face here has, each asked for once.
    for (char32_t c = 0x4E00; c < 0x4E00 + 6000; ++c) {
        EXPECT_FALSE(FallbackFaces::forCharacter(c, 20));
    }
    EXPECT_GT(FallbackFaces::answerBytes(), 0);
    EXPECT_LE(FallbackFaces::answerBytes(), FallbackFaces::answerByteLimit);
    const std::optional<PreviewFont> again = FallbackFaces::forCharacter(U'J', 20);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->hasCharacter(U'J'));
}

// Every glyph of a large face drawn: the outlines the face keeps stay within
// their bytes.
TEST_F(PreviewRendererTest, KeptOutlinesOfAFaceAreBoundedInBytes) {
    const PreviewFont font = open(QStringLiteral("/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf"));
    const unsigned glyphs = hb_face_get_glyph_count(hb_font_get_face(font.hb.get()));
    // The first outline reads the tables the others need.
    hb_codepoint_t a = 0;
    ASSERT_TRUE(hb_font_get_nominal_glyph(font.hb.get(), U'A', &a));
    ASSERT_FALSE(font.face->glyphPath(font.hb.get(), a, true).isEmpty());
    const std::int64_t tables = font.face->heldBytes();
    std::int64_t drawn = 0;
    for (unsigned glyph = 0; glyph < glyphs; ++glyph) {
        drawn += font.face->glyphPath(font.hb.get(), glyph, true).elementCount() *
                 std::int64_t(sizeof(QPainterPath::Element));
    }
    ASSERT_GT(drawn, 2 * SampleFace::keptOutlineByteLimit);
    EXPECT_GT(font.face->heldBytes(), tables);
    EXPECT_LE(font.face->heldBytes() - tables, SampleFace::keptOutlineByteLimit);
}

// Plans of many long texts: those kept stay within their bytes.
TEST_F(PreviewRendererTest, KeptPlansAreBoundedInBytes) {
    PreviewRenderer::clearCaches();
    const QString basic = fixture("basic-regular.ttf");
    const QString words = QString(1000, QLatin1Char('a'));
    for (int i = 0; i < 400; ++i) {
        const QString text = words + QString::number(i);
        ASSERT_EQ(PreviewRenderer::plan(basic, 0, text, true)->text, text);
    }
    EXPECT_GT(PreviewRenderer::keptPlanBytes(), PreviewRenderer::planByteLimit / 2);
    EXPECT_LE(PreviewRenderer::keptPlanBytes(), PreviewRenderer::planByteLimit);
}

// A tall script's own letters (Nastaliq stacks its letters far above and
// below the line): the sample is swapped to them, and their ink fits the
// image at every size and scaling, in rows and in the grid, never cut at the
// top or the bottom.
TEST_F(PreviewRendererTest, ATallScriptsOwnLettersFitTheImage) {
    const QString path = QStringLiteral("/usr/share/fonts/truetype/noto/NotoNastaliqUrdu-Regular.ttf");
    const std::optional<PreviewRenderer::Plan> plan = PreviewRenderer::plan(path, 0, QStringLiteral("AaBbCcDdEeFfGg"), false);
    ASSERT_TRUE(plan.has_value()) << "fonts-noto-core is missing: run scripts/install-deps";
    ASSERT_TRUE(plan->swapped);
    for (const PreviewScaling scaling : {PreviewScaling::trueSize, PreviewScaling::xHeight, PreviewScaling::fitWidth}) {
        for (const double size : {12.0, 24.0, 48.0, 120.0}) {
            for (const double rowScale : {1.0, 0.85}) {
                const QImage image = PreviewRenderer::render(path, 0, QStringLiteral("AaBbCcDdEeFfGg"), size, 900, 2,
                                                             Qt::black, scaling, {}, rowScale);
                ASSERT_FALSE(image.isNull());
                int top = image.height();
                int bottom = -1;
                for (int y = 0; y < image.height(); ++y) {
                    for (int x = 0; x < image.width(); ++x) {
                        if (qAlpha(image.pixel(x, y)) > 0) {
                            top = std::min(top, y);
                            bottom = std::max(bottom, y);
                        }
                    }
                }
                const std::string at = "size " + std::to_string(size) + ", row scale " + std::to_string(rowScale) +
                                       ", scaling " + std::to_string(int(scaling));
                ASSERT_GE(bottom, 0) << at << ": ink is drawn";
                EXPECT_GT(top, 0) << at << ": not cut at the top";
                EXPECT_LT(bottom, image.height() - 1) << at << ": not cut at the bottom";
            }
        }
    }
}
