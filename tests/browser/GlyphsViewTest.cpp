#include "LibraryModelTest.h"

#include "browser/GlyphCanvas.h"
#include "browser/GlyphsView.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPainter>
#include <QPromise>
#include <QTest>

#include <memory>

using namespace modelfixtures;
using testsupport::fixture;

namespace {

class GlyphsViewTest : public LibraryModelTest {
protected:
    std::unique_ptr<GlyphsView> view(GlyphsView::Reader reader = GlyphsView::onThreadPool()) {
        auto result = std::make_unique<GlyphsView>(model(), std::move(reader));
        result->resize(700, 560);
        result->show();
        return result;
    }

    bool settled(GlyphsView& view) {
        return spinUntil([&] { return !view.faces().empty() && !view.isLoading(); });
    }
};

// Face reads the test answers by hand.
struct HeldReads {
    struct Read {
        QString path;
        int faceIndex = 0;
        std::shared_ptr<QPromise<GlyphsView::FaceRead>> promise;
    };
    std::vector<Read> reads;

    GlyphsView::Reader reader() {
        return [this](QString path, int faceIndex) {
            auto promise = std::make_shared<QPromise<GlyphsView::FaceRead>>();
            promise->start();
            reads.push_back({path, faceIndex, promise});
            return promise->future();
        };
    }
    static GlyphsView::FaceRead readNow(const QString& path, int faceIndex) {
        GlyphsView::FaceRead read;
        std::shared_ptr<GlyphFont> font = GlyphFont::open(path, faceIndex);
        read.entries = std::make_shared<const std::vector<GlyphEntry>>(GlyphCatalog::entries(font->face()));
        read.font = std::move(font);
        return read;
    }
    void answer(std::size_t index) {
        reads[index].promise->addResult(readNow(reads[index].path, reads[index].faceIndex));
        reads[index].promise->finish();
    }
};

// Where one glyph drawn in a 100 by 52 cell leaves ink; empty for none.
QRect inkBox(const GlyphFont& font, unsigned glyph) {
    QImage image(100, 52, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    GlyphCanvas::draw(painter, font, glyph, QRectF(0, 0, 100, 52), Qt::black);
    painter.end();
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 128) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

} // namespace

TEST_F(GlyphsViewTest, CanvasGeometryOfRealGlyphs) {
    const std::shared_ptr<GlyphFont> font = GlyphFont::open(fixture("glyph-shapes.ttf"), 0);
    ASSERT_NE(font, nullptr);
    EXPECT_DOUBLE_EQ(font->ascent(), 80);
    EXPECT_DOUBLE_EQ(font->descent(), 20);
    const auto glyph = [&](char32_t c) { return font->face().glyphIndex(c); };
    const auto place = [&](char32_t c, double w, double h) {
        return GlyphTexts::place(font->bounds(glyph(c)), font->ascent(), font->descent(), w, h);
    };

    // H and x: one scale, one baseline.
    const auto H = place('H', 100, 52);
    const auto x = place('x', 100, 52);
    const auto comma = place(',', 100, 52);
    ASSERT_TRUE(H && x && comma);
    EXPECT_DOUBLE_EQ(H->scale, 0.8 * 52 / 100);
    EXPECT_DOUBLE_EQ(x->scale, H->scale);
    EXPECT_DOUBLE_EQ(x->baseline, H->baseline);
    EXPECT_DOUBLE_EQ(comma->baseline, H->baseline);

    // The stacked glyph passes ascent and descent: 95 % of the height.
    const QRectF stack = font->bounds(glyph(0x1E4));
    const auto tall = place(0x1E4, 100, 100);
    ASSERT_TRUE(tall);
    EXPECT_NEAR(tall->scale * stack.height(), 95, 1e-9);
    EXPECT_NEAR(tall->baseline, 50 + tall->scale * stack.center().y(), 1e-9);

    // The long dash: 90 % of the width, centred.
    const QRectF dash = font->bounds(glyph(0x2E3A));
    const auto wide = place(0x2E3A, 100, 100);
    ASSERT_TRUE(wide);
    EXPECT_NEAR(wide->scale * dash.width(), 90, 1e-9);
    EXPECT_NEAR(wide->x + wide->scale * dash.center().x(), 50, 1e-9);

    // The speck is smaller than a point each way: the line scale governs.
    const auto speck = place(0x2E31, 100, 100);
    ASSERT_TRUE(speck);
    EXPECT_LT(font->bounds(glyph(0x2E31)).width(), 1);
    EXPECT_DOUBLE_EQ(speck->scale, 0.8);

    // Drawn through the outlines: the H's ink lies where its placed box
    // says (y down); the space leaves none.
    const QRectF bounds = font->bounds(glyph('H'));
    const QRectF expected(H->x + H->scale * bounds.left(), H->baseline - H->scale * bounds.bottom(),
                          H->scale * bounds.width(), H->scale * bounds.height());
    const QRect ink = inkBox(*font, glyph('H'));
    EXPECT_NEAR(ink.left(), expected.left(), 1.5);
    EXPECT_NEAR(ink.right() + 1, expected.right(), 1.5);
    EXPECT_NEAR(ink.top(), expected.top(), 1.5);
    EXPECT_NEAR(ink.bottom() + 1, expected.bottom(), 1.5);
    EXPECT_TRUE(inkBox(*font, glyph(' ')).isEmpty());

    // The outlines of a variable face's named instances follow the instance.
    for (int faceIndex = 0; faceIndex < 4; ++faceIndex) {
        const std::shared_ptr<GlyphFont> instance = GlyphFont::open(fixture("variable.ttf"), faceIndex);
        ASSERT_NE(instance, nullptr);
        const unsigned h = instance->face().glyphIndex('H');
        const QRectF drawn = instance->outline(h).boundingRect();
        const QRectF box = instance->bounds(h);
        EXPECT_NEAR(drawn.left(), box.left(), 0.2) << faceIndex;
        EXPECT_NEAR(drawn.right(), box.right(), 0.2) << faceIndex;
        EXPECT_NEAR(drawn.top(), box.top(), 0.2) << faceIndex;
        EXPECT_NEAR(drawn.bottom(), box.bottom(), 0.2) << faceIndex;
    }
}

// Every glyph of a large face drawn: the outlines kept stay within their bytes.
TEST_F(GlyphsViewTest, KeptOutlinesAreBoundedInBytes) {
    const std::shared_ptr<GlyphFont> font =
        GlyphFont::open(QStringLiteral("/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf"), 0);
    ASSERT_TRUE(font) << "scripts/install-deps installs fonts-noto-core";
    std::int64_t drawn = 0;
    for (int glyph = 0; glyph < font->glyphCount(); ++glyph) {
        drawn += 64 + font->outline(unsigned(glyph)).elementCount() * std::int64_t(sizeof(QPainterPath::Element));
    }
    ASSERT_GT(drawn, 2 * std::int64_t(GlyphFont::keptOutlineByteLimit));
    EXPECT_GT(font->keptOutlineBytes(), 0);
    EXPECT_LE(font->keptOutlineBytes(), GlyphFont::keptOutlineByteLimit);
}

TEST_F(GlyphsViewTest, FromNoFamilyToTheGridAndBack) {
    put("glyph-names.ttf", "names.ttf");
    indexFolder();
    auto shown = view();
    EXPECT_FALSE(shown->grid()->isVisible());

    model().showGlyphs(family("Kestova Fix Glyph Names"));
    ASSERT_TRUE(settled(*shown));
    EXPECT_EQ(shown->body(), GlyphTexts::Body::grid);
    EXPECT_TRUE(shown->hasFont());
    EXPECT_FALSE(shown->stylePicker()->isVisible()) << "one face: no picker";
    const qsizetype total = shown->glyphCount();
    EXPECT_EQ(qsizetype(shown->grid()->shown().size()), total);
    EXPECT_TRUE(shown->subtitle().endsWith(" with a character"));
    EXPECT_FALSE(shown->subtitle().contains(" of "));

    // A query of the one letter A shows the glyph of A, not names with an a.
    shown->setQuery("A");
    ASSERT_EQ(shown->grid()->shown().size(), 1u);
    EXPECT_TRUE(shown->subtitle().startsWith("1 of "));
    // Spaces show everything, counted.
    shown->setQuery("  ");
    EXPECT_EQ(qsizetype(shown->grid()->shown().size()), total);
    EXPECT_TRUE(shown->subtitle().contains(" of "));

    // A chosen glyph stays while the query hides its cell.
    shown->chooseGlyph(shown->grid()->shown()[2]);
    shown->setQuery("zzz");
    EXPECT_EQ(shown->body(), GlyphTexts::Body::noMatch);
    EXPECT_TRUE(shown->selectedGlyph().has_value());
    EXPECT_FALSE(shown->detailPanel()->isHidden());

    // Clear Search brings the grid back.
    QPushButton* clear = nullptr;
    for (QPushButton* button : shown->findChildren<QPushButton*>()) {
        if (button->text() == "Clear Search") {
            clear = button;
        }
    }
    ASSERT_NE(clear, nullptr);
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_EQ(shown->query(), "");
    EXPECT_EQ(shown->searchField()->text(), "");
    EXPECT_EQ(shown->body(), GlyphTexts::Body::grid);
}

TEST_F(GlyphsViewTest, ClickingACellAndCopying) {
    put("glyph-names.ttf", "names.ttf");
    indexFolder();
    auto shown = view();
    model().showGlyphs(family("Kestova Fix Glyph Names"));
    ASSERT_TRUE(settled(*shown));
    QCoreApplication::processEvents();

    // The cell of U+0020 and U+00A0: one glyph, two characters.
    shown->setQuery("U+00A0");
    ASSERT_EQ(shown->grid()->shown().size(), 1u);
    const QRect cell = shown->grid()->cellRect(0);
    QTest::mouseClick(shown->grid()->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(shown->selectedGlyph(), shown->grid()->shown()[0]);

    // Assistive technologies see the cell as a selected button named by its glyph.
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(shown->grid()->viewport());
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->childCount(), 1);
    QAccessibleInterface* cellInterface = grid->child(0);
    ASSERT_NE(cellInterface, nullptr);
    EXPECT_EQ(cellInterface->role(), QAccessible::Button);
    EXPECT_EQ(cellInterface->text(QAccessible::Name), "Space, U+0020");
    EXPECT_TRUE(cellInterface->state().selected);
    EXPECT_EQ(cellInterface->parent(), grid);

    QApplication::clipboard()->setText("before");
    shown->copyCharacter();
    EXPECT_TRUE(shown->isCopied());
    EXPECT_EQ(QApplication::clipboard()->text(), " ") << "only the first code point";

    // Glyph 0 has no character: nothing is copied and "Copied" stays off.
    shown->chooseGlyph(0);
    EXPECT_FALSE(shown->isCopied());
    QApplication::clipboard()->setText("kept");
    shown->copyCharacter();
    EXPECT_FALSE(shown->isCopied());
    EXPECT_EQ(QApplication::clipboard()->text(), "kept");
}

TEST_F(GlyphsViewTest, AStaleFaceReadIsDropped) {
    put("collection.ttc", "pair.ttc");
    indexFolder();
    HeldReads held;
    auto shown = view(held.reader());
    model().showGlyphs(family("Kestova Fix Pair"));
    ASSERT_TRUE(spinUntil([&] { return held.reads.size() == 1; }));
    ASSERT_EQ(shown->faces().size(), 2u);
    EXPECT_FALSE(shown->stylePicker()->isHidden());
    EXPECT_TRUE(shown->isLoading());
    EXPECT_EQ(shown->subtitle(), "Reading glyphs");

    // Another style is chosen before the first read comes back.
    const std::int64_t bold = shown->faces()[1].id;
    shown->chooseFace(bold);
    ASSERT_EQ(held.reads.size(), 2u);
    EXPECT_EQ(held.reads[1].faceIndex, int(shown->faces()[1].faceIndex));
    held.answer(1);
    ASSERT_TRUE(spinUntil([&] { return !shown->isLoading(); }));
    shown->chooseGlyph(3);

    // The first read ends last; its face is not the chosen one any more.
    held.answer(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(shown->faceID(), bold);
    EXPECT_FALSE(shown->isLoading());
    EXPECT_EQ(shown->selectedGlyph(), 3) << "the stale answer changed nothing";

    // Showing the same family again changes nothing either.
    model().showGlyphs(family("Kestova Fix Pair"));
    QCoreApplication::processEvents();
    EXPECT_EQ(held.reads.size(), 2u);
    EXPECT_EQ(shown->selectedGlyph(), 3);
}

TEST_F(GlyphsViewTest, UnreadableSaysWhy) {
    FamilySummary catalog = modelfixtures::family(-9, "Catalog Sans");
    catalog.provider = "Google Fonts";
    auto shown = view();
    model().showGlyphs(catalog);
    ASSERT_TRUE(spinUntil([&] { return shown->body() == GlyphTexts::Body::unreadable; }));
    const auto messages = [&] {
        QStringList texts;
        for (QLabel* label : shown->findChildren<QLabel*>()) {
            texts.append(label->text());
        }
        return texts;
    };
    EXPECT_TRUE(messages().contains(GlyphTexts::unreadableMessage(GlyphTexts::Unreadable::catalogFamily)));
    EXPECT_EQ(shown->subtitle(), "0 glyphs, 0 with a character");

    // A library family whose file the font engine cannot open.
    const QString path = put("basic-regular.ttf", "basic.ttf");
    indexFolder();
    const FamilySummary basic = family("Kestova Fix Basic");
    QFile::resize(path, 10);
    model().showGlyphs(basic);
    ASSERT_TRUE(spinUntil([&] { return !shown->faces().empty() && !shown->isLoading(); }));
    EXPECT_EQ(shown->body(), GlyphTexts::Body::unreadable);
    EXPECT_TRUE(messages().contains(GlyphTexts::unreadableMessage(GlyphTexts::Unreadable::fontEngine)));
}

// A search makes the subtitle longer; the style picker keeps its natural
// width, so the style's name stays whole, also at the window's least width.
TEST_F(GlyphsViewTest, TheStylePickerKeepsItsNaturalWidthAfterASearch) {
    put("many-faces.ttc", "many.ttc");
    indexFolder();
    auto shown = view();
    shown->resize(620, 480);
    model().showGlyphs(family("Kestova Fix Many"));
    ASSERT_TRUE(settled(*shown));
    QComboBox* picker = shown->stylePicker();
    ASSERT_TRUE(picker->isVisible());
    const int natural = std::min(picker->sizeHint().width(), 220);
    for (const char* query : {"", "u+e9", "A", "zzz", "  "}) {
        shown->setQuery(QString::fromUtf8(query));
        // The header lays itself out again for the new subtitle.
        QCoreApplication::processEvents();
        EXPECT_GE(picker->width(), natural) << query << ": " << shown->subtitle().toStdString();
    }
}
