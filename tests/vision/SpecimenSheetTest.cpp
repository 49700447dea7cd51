#include "vision/SpecimenSheet.h"

#include "render/PreviewFont.h"

#include "TestHome.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QStringList>

namespace {

using testsupport::fixture;
using testsupport::IsolatedTest;

// The fixture's characters are 500 units wide and its space 250, so a text
// at a size is (characters + spaces / 2) * size / 2 pixels wide.
double asciiWidth(const QString& text, double size) {
    const double spaces = text.count(QLatin1Char(' '));
    return (text.size() - spaces / 2) * size / 2;
}

std::vector<double> baselines(const std::vector<Specimen::Placed>& lines) {
    std::vector<double> values;
    for (const Specimen::Placed& line : lines) {
        values.push_back(line.baseline);
    }
    return values;
}

void expectNear(const std::vector<double>& actual, const std::vector<double>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i], expected[i], 1e-9) << "line " << i;
    }
}

class SpecimenSheetTest : public IsolatedTest {};

TEST_F(SpecimenSheetTest, ALatinSheetWithoutShrinkingHasTheFixedBaselinesAndParagraphBox) {
    const QString name = QStringLiteral("Kestova Fix Specimen"); // 912 pixels at 96
    const std::optional<Specimen::Layout> layout = Specimen::layout(fixture("specimen-ascii.ttf"), 0, name);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->kind, Specimen::Kind::latin);
    expectNear(baselines(layout->lines), {654.4, 570.2, 503.5, 436.8});
    const QStringList texts{name, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
                            QStringLiteral("abcdefghijklmnopqrstuvwxyz"), QStringLiteral("0123456789 &?!@$%(.,;:)")};
    for (std::size_t i = 0; i < layout->lines.size(); ++i) {
        EXPECT_EQ(layout->lines[i].text, texts[static_cast<qsizetype>(i)]);
        EXPECT_EQ(layout->lines[i].fit, 1);
        EXPECT_EQ(layout->lines[i].size, i == 0 ? 96 : 46);
    }

    ASSERT_TRUE(layout->paragraphBox);
    EXPECT_DOUBLE_EQ(layout->paragraphBox->x(), 40);
    EXPECT_DOUBLE_EQ(layout->paragraphBox->y(), 30);
    EXPECT_DOUBLE_EQ(layout->paragraphBox->width(), 920);
    EXPECT_NEAR(layout->paragraphBox->height(), 370.7, 1e-9);
    EXPECT_NEAR(layout->paragraphBox->y() + layout->paragraphBox->height(), 400.7, 1e-9);

    // The paragraph wraps greedily within 920 pixels and all of it fits:
    // each line is as long as it can be, and its first line hangs from the
    // box's top by the 22-pixel ascent (800 units of 1000).
    const std::vector<Specimen::Placed>& lines = layout->paragraphLines;
    ASSERT_GE(lines.size(), 2u);
    QStringList words;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_LE(asciiWidth(lines[i].text, 22), 920) << lines[i].text.toStdString();
        EXPECT_FALSE(lines[i].text.startsWith(QLatin1Char(' ')) || lines[i].text.endsWith(QLatin1Char(' ')));
        if (i + 1 < lines.size()) {
            const QString nextWord = lines[i + 1].text.section(QLatin1Char(' '), 0, 0);
            EXPECT_GT(asciiWidth(lines[i].text + QLatin1Char(' ') + nextWord, 22), 920) << "line " << i;
            EXPECT_NEAR(lines[i].baseline - lines[i + 1].baseline, 22, 1e-9);
        }
        words += lines[i].text.split(QLatin1Char(' '));
    }
    EXPECT_EQ(words.join(QLatin1Char(' ')), Specimen::paragraph());
    EXPECT_NEAR(lines.front().baseline, 400.7 - 17.6, 1e-9);
}

TEST_F(SpecimenSheetTest, ALongNameShrinksItsLineAndTheStepBeforeItButNotTheStepAfter) {
    const QString name = QStringLiteral("Kestova Fix Specimen Extended");
    const double fit = 920 / asciiWidth(name, 96);
    ASSERT_LT(fit, 1);
    const std::optional<Specimen::Layout> layout = Specimen::layout(fixture("specimen-ascii.ttf"), 0, name);
    ASSERT_TRUE(layout);
    ASSERT_EQ(layout->lines.size(), 4u);
    EXPECT_DOUBLE_EQ(layout->lines[0].fit, fit);
    EXPECT_DOUBLE_EQ(layout->lines[0].size, 96 * fit);
    const double first = 760 - 96 * fit * 1.1;
    expectNear(baselines(layout->lines), {first, first - 33.6 - 50.6, first - 33.6 - 2 * 50.6 - 16.1,
                                          first - 33.6 - 3 * 50.6 - 2 * 16.1});
}

TEST_F(SpecimenSheetTest, TheLayoutFollowsTheFaceCoverage) {
    const struct {
        const char* fixture;
        const char* name;
        Specimen::Kind kind;
        QStringList texts;
    } cases[] = {
        // A Latin face with a name in letters it lacks.
        {"specimen-ascii.ttf", "Кестова Гротеск", Specimen::Kind::latin,
         {QStringLiteral("Hamburgefonstiv"), QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
          QStringLiteral("abcdefghijklmnopqrstuvwxyz"), QStringLiteral("0123456789 &?!@$%(.,;:)")}},
        // 7 of the 12 probe characters (a to z and H).
        {"preview-metrics.ttf", "MEASURES", Specimen::Kind::latin,
         {QStringLiteral("Hamburgefonstiv"), QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
          QStringLiteral("abcdefghijklmnopqrstuvwxyz"), QStringLiteral("0123456789 &?!@$%(.,;:)")}},
        // 5 of 12: A, a, B, b, H, each once.
        {"basic-regular.ttf", "Kestova Fix Basic", Specimen::Kind::covered,
         {QStringLiteral("ABHab"), QStringLiteral("ABHab")}},
        // 4 of 12.
        {"preview-caps-a-j.ttf", "Ten Caps", Specimen::Kind::covered,
         {QStringLiteral("ABCDEFGHIJ"), QStringLiteral("ABCDEFGHIJ")}},
        // Nothing covered: two empty lines, nothing drawn.
        {"preview-space-only.ttf", "Blank", Specimen::Kind::covered, {QString(), QString()}},
    };
    for (const auto& c : cases) {
        const std::optional<Specimen::Layout> layout =
            Specimen::layout(fixture(QString::fromUtf8(c.fixture)), 0, QString::fromUtf8(c.name));
        ASSERT_TRUE(layout) << c.fixture;
        EXPECT_EQ(layout->kind, c.kind) << c.fixture;
        QStringList texts;
        for (const Specimen::Placed& line : layout->lines) {
            texts.append(line.text);
        }
        EXPECT_EQ(texts, c.texts) << c.fixture;
        EXPECT_EQ(layout->paragraphBox.has_value(), c.kind == Specimen::Kind::latin) << c.fixture;
        if (c.kind == Specimen::Kind::covered) {
            EXPECT_TRUE(layout->paragraphLines.empty());
            EXPECT_EQ(layout->lines[1].size, 40);
        }
    }
}

TEST_F(SpecimenSheetTest, TheSameFaceGivesTheSamePngBytes) {
    const QString path = fixture("specimen-ascii.ttf");
    const std::optional<QImage> first = Specimen::image(path, 0, QStringLiteral("Kestova Fix Specimen"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), QSize(1000, 800));
    const std::optional<QByteArray> bytes = Specimen::png(*first);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->startsWith("\x89PNG\r\n\x1a\n"));

    // Drawn again from a cold face cache: the same bytes.
    PreviewFonts::clear();
    const std::optional<QImage> again = Specimen::image(path, 0, QStringLiteral("Kestova Fix Specimen"));
    ASSERT_TRUE(again);
    EXPECT_EQ(Specimen::png(*again), bytes);
    EXPECT_EQ(QImage::fromData(*bytes, "PNG").convertToFormat(again->format()), *again);

    const std::optional<QImage> other = Specimen::image(path, 0, QStringLiteral("Hamburg"));
    ASSERT_TRUE(other);
    EXPECT_NE(Specimen::png(*other), bytes);
}

TEST_F(SpecimenSheetTest, InkLiesWhereTheLayoutPlacesIt) {
    const QString name = QStringLiteral("Kestova Fix Specimen");
    const std::optional<QImage> sheet = Specimen::image(fixture("specimen-ascii.ttf"), 0, name);
    ASSERT_TRUE(sheet);
    const auto inked = [&](int x, int yDown) { return qGray(sheet->pixel(x, yDown)) < 128; };
    // The first letter "K" (0x4B: a bar 11 * 20 + 200 = 420 units tall, 40.3
    // pixels at 96) of the name line stands on the baseline at y 654.4
    // (145.6 from the top); x from 40 + 60 * 0.096 to 40 + 440 * 0.096.
    EXPECT_TRUE(inked(60, 144));
    EXPECT_TRUE(inked(60, 108));
    EXPECT_FALSE(inked(60, 147));
    EXPECT_FALSE(inked(60, 102));
    // Paper left of the margin, right of the widest line and below the box.
    for (int y = 0; y < 800; y += 7) {
        EXPECT_FALSE(inked(20, y)) << y;
        EXPECT_FALSE(inked(975, y)) << y;
    }
    for (int x = 0; x < 1000; x += 5) {
        EXPECT_FALSE(inked(x, 790)) << x;
    }
    EXPECT_EQ(QColor(sheet->pixel(0, 0)), QColor(Qt::white));
    EXPECT_EQ(qAlpha(sheet->pixel(0, 0)), 255);
}

TEST_F(SpecimenSheetTest, AFaceWithoutCoveredCharactersGivesAWhiteSheetAndNoFaceGivesNone) {
    const std::optional<QImage> blank = Specimen::image(fixture("preview-space-only.ttf"), 0, QStringLiteral("Blank"));
    ASSERT_TRUE(blank);
    QImage white(1000, 800, blank->format());
    white.fill(Qt::white);
    EXPECT_EQ(*blank, white);

    EXPECT_FALSE(Specimen::image(home().path(QStringLiteral("missing.ttf")), 0, QStringLiteral("X")));
    EXPECT_FALSE(Specimen::image(fixture("garbage-random.otf"), 0, QStringLiteral("X")));
    EXPECT_FALSE(Specimen::image(fixture("specimen-ascii.ttf"), 3, QStringLiteral("X")));
    EXPECT_FALSE(Specimen::png(QImage()));
}

TEST(SpecimenPlacement, LinesThatCannotBeSetAreLeftOutAndAFailedFitKeepsTheLineSize) {
    // A measure that knows every text as 100 pixels per 10 of size, and
    // fails at the sizes listed.
    const auto measure = [](std::vector<double> failing) {
        return [failing](const QString&, double size) -> std::optional<double> {
            for (const double f : failing) {
                if (std::abs(size - f) < 1e-9) {
                    return std::nullopt;
                }
            }
            return size * 10;
        };
    };
    const std::vector<Specimen::Line> lines{{QStringLiteral("one"), 96}, {QStringLiteral("two"), 46}};

    // The first line (960 wide) fits at 92; the second is 460 wide.
    const Specimen::Placement fitted = Specimen::place(lines, measure({}));
    ASSERT_EQ(fitted.lines.size(), 2u);
    EXPECT_DOUBLE_EQ(fitted.lines[0].size, 92);
    EXPECT_DOUBLE_EQ(fitted.lines[0].baseline, 760 - 92 * 1.1);
    EXPECT_DOUBLE_EQ(fitted.lines[1].baseline, 760 - 92 * 1.1 - 33.6 - 50.6);
    EXPECT_DOUBLE_EQ(fitted.bottom, fitted.lines[1].baseline - 16.1);

    // The face does not open at 96: the second line starts at the top.
    const Specimen::Placement skipped = Specimen::place(lines, measure({96}));
    ASSERT_EQ(skipped.lines.size(), 1u);
    EXPECT_EQ(skipped.lines[0].text, QStringLiteral("two"));
    EXPECT_DOUBLE_EQ(skipped.lines[0].baseline, 760 - 50.6);

    // The fitted size does not open: the line stays at 96, the step shrinks.
    const Specimen::Placement unfitted = Specimen::place(lines, measure({92}));
    ASSERT_EQ(unfitted.lines.size(), 2u);
    EXPECT_DOUBLE_EQ(unfitted.lines[0].size, 96);
    EXPECT_DOUBLE_EQ(unfitted.lines[0].fit, 92.0 / 96.0);
    EXPECT_DOUBLE_EQ(unfitted.lines[0].baseline, 760 - 92 * 1.1);

    // Widths of 1 or less are never scaled.
    const Specimen::Placement tiny =
        Specimen::place({{QString(), 96}}, [](const QString&, double) -> std::optional<double> { return 0; });
    EXPECT_DOUBLE_EQ(tiny.lines[0].fit, 1);
    EXPECT_DOUBLE_EQ(Specimen::paragraphBox(80).height(), 60);
}

TEST(SpecimenWrap, WordsFillEachLineGreedilyAndOverlongWordsAreCut) {
    const auto spans = [](const QString& text, double limit) {
        // Every character 10 wide, the space 5.
        std::vector<double> advances;
        for (const QChar c : text) {
            advances.push_back(c == QLatin1Char(' ') ? 5 : 10);
        }
        QStringList lines;
        for (const Specimen::Span& span : Specimen::wrap(text, advances, limit)) {
            lines.append(text.mid(span.start, span.length));
        }
        return lines;
    };
    const struct {
        const char* text;
        double limit;
        QStringList lines;
    } cases[] = {
        {"aa bb cc", 100, {"aa bb cc"}},
        {"aa bb cc", 45, {"aa bb", "cc"}},             // "aa bb" is exactly 45
        {"aa bb cc", 44, {"aa", "bb", "cc"}},
        {"aa   bb", 100, {"aa   bb"}},                   // inner spaces stay
        {"  aa bb  ", 25, {"aa", "bb"}},                  // outer spaces go
        {"abcdefg hi", 30, {"abc", "def", "g", "hi"}},    // a word wider than the line is cut
        {"abcdefg h", 30, {"abc", "def", "g h"}},
        {"abcdef", 5, {"a", "b", "c", "d", "e", "f"}},    // at least one character a line
        {"", 100, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(spans(QString::fromUtf8(c.text), c.limit), c.lines) << c.text << " in " << c.limit;
    }
}

} // namespace
