/*
 * Sends mouse, key and accessibility input to the single controls and checks what they report, how
 * they are sized and what they paint. The controls get their callbacks straight from the test,
 * without a settings window. For the bar, a small host feeds each chosen colour back as the seed,
 * the same loop the knob rules are tested with.
 */
#include "settings/ThemeControls.h"

#include "theme/ActiveTheme.h"
#include "QtPrinters.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Palette::Packed;

// A bar whose host adopts every colour as its seed, as the Settings window does.
struct HostedBar {
    std::vector<Packed> chosen;
    // The callback names the bar it is being passed to, which works because it runs on later input
    // and not during construction. It captures this object by pointer, so a HostedBar must not be
    // copied or moved.
    SpectrumBar bar{std::nullopt, [this](Packed colour) {
                        chosen.push_back(colour);
                        bar.setSeed(colour);
                    }};
    explicit HostedBar(int barWidth) {
        // Four pixels at each side hold the focus ring.
        bar.resize(barWidth + 8, 28);
        bar.show();
    }
    // Turns an x on the bar into a point in the widget: 4 pixels for the ring, and half of the
    // height of 28. Fractions are cut off.
    QPoint at(double x) const { return QPoint(int(x) + 4, 14); }
};

TEST(SpectrumBarView, ClicksAtTheEndsGiveWhiteAndBlack) {
    HostedBar host(300);
    // 3 lies left of the knob's travel, which starts at 12, and 295 lies right of its end at 288,
    // so the two clicks are clamped to 0 and 1.
    QTest::mouseClick(&host.bar, Qt::LeftButton, {}, host.at(3));
    EXPECT_EQ(host.bar.position(), 0.0);
    QTest::mouseClick(&host.bar, Qt::LeftButton, {}, host.at(300 - 5));
    EXPECT_EQ(host.bar.position(), 1.0);
    EXPECT_EQ(host.chosen, (std::vector<Packed>{0xFFFFFF, 0x000000}));

    // A 20-pixel bar has a single pixel of travel, so neighbouring pixels give the two ends.
    HostedBar narrow(20);
    QTest::mouseClick(&narrow.bar, Qt::LeftButton, {}, narrow.at(12));
    EXPECT_EQ(narrow.bar.position(), 0.0);
    QTest::mouseClick(&narrow.bar, Qt::LeftButton, {}, narrow.at(13));
    EXPECT_EQ(narrow.bar.position(), 1.0);
}

TEST(SpectrumBarView, ADragPastTheEndChoosesOnce) {
    HostedBar host(300);
    // The press gives (280 - 12) / 276, about 0.97, which is the first colour. 288 reaches 1 and
    // gives black; the later points are clamped to the same place and add nothing, which makes two
    // in all.
    QTest::mousePress(&host.bar, Qt::LeftButton, {}, host.at(280));
    for (const double x : {288.0, 296.0, 302.0, 299.0}) {
        // The left button is passed as held, so the bar sees a drag and not a hover.
        QMouseEvent move(QEvent::MouseMove, QPointF(host.at(x)), host.bar.mapToGlobal(QPointF(host.at(x))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&host.bar, &move);
    }
    QTest::mouseRelease(&host.bar, Qt::LeftButton, {}, host.at(299));
    ASSERT_EQ(host.chosen.size(), 2u);
    EXPECT_EQ(host.chosen.back(), 0x000000u);
    EXPECT_EQ(host.bar.position(), 1.0);
}

TEST(SpectrumBarView, KeysAndAccessibilityStepFromTheMiddle) {
    HostedBar host(300);
    EXPECT_EQ(host.bar.accessibleValue(), QStringLiteral("Not set"));
    // The up key is not a step: it must not even make a knob appear.
    QTest::keyClick(&host.bar, Qt::Key_Up);
    EXPECT_EQ(host.bar.position(), std::nullopt);
    QTest::keyClick(&host.bar, Qt::Key_Right);
    EXPECT_DOUBLE_EQ(*host.bar.position(), 0.51);
    EXPECT_EQ(host.chosen, std::vector<Packed>{Palette::spectrumColor(0.51)});
    QTest::keyClick(&host.bar, Qt::Key_Left);
    EXPECT_DOUBLE_EQ(*host.bar.position(), 0.5);

    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&host.bar);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Custom color"));
    EXPECT_EQ(element->childCount(), 0);
    QAccessibleActionInterface* actions = element->actionInterface();
    ASSERT_NE(actions, nullptr);
    // The accessibility actions use the larger step of 0.02, where the arrow keys used 0.01: 0.50
    // goes to 0.52, and two decreases lead to 0.48.
    actions->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_DOUBLE_EQ(*host.bar.position(), 0.52);
    EXPECT_EQ(element->text(QAccessible::Value), QStringLiteral("52 percent, white to rainbow to black"));
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_DOUBLE_EQ(*host.bar.position(), 0.48);
}

TEST(ThemeSwatchView, AClickRunsTheActionAndLeavesTheSelectionToTheHost) {
    int presses = 0;
    ThemeSwatch swatch(QStringLiteral("Tomato"), 0xE5484D, false, [&presses] { ++presses; });
    swatch.resize(swatch.sizeHint());
    swatch.show();
    EXPECT_EQ(swatch.sizeHint().width(), 64);
    EXPECT_EQ(swatch.accessibleName(), QStringLiteral("Tomato theme"));
    QTest::mouseClick(&swatch, Qt::LeftButton, {}, QPoint(32, 23));
    EXPECT_EQ(presses, 1);
    // The swatch just reports the click. Whether it is selected is set from outside, so a click
    // neither selects it here nor clears the selection further down.
    EXPECT_FALSE(swatch.isSelected());
    swatch.setSelected(true);
    QTest::mouseClick(&swatch, Qt::LeftButton, {}, QPoint(32, 23));
    EXPECT_EQ(presses, 2);
    EXPECT_TRUE(swatch.isSelected());
}

TEST(ThemedSegmentsView, ClicksWriteTheSelection) {
    // A value outside the three options must leave all segments unchecked instead of falling back
    // to one of them.
    int selection = 7; // names no option
    ThemedSegments segments({QStringLiteral("Neutral"), QStringLiteral("Soft"), QStringLiteral("Rich")},
                            Binding<int>{[&selection] { return selection; }, [&selection](int i) { selection = i; }});
    segments.show();
    ASSERT_EQ(segments.segments().size(), 3);
    for (QAbstractButton* segment : segments.segments()) {
        EXPECT_FALSE(segment->isChecked());
        EXPECT_GE(segment->width(), 64);
        EXPECT_EQ(segment->height(), 24);
    }
    // The click writes 2 through the binding, and the segment then shows as checked.
    QTest::mouseClick(segments.segments()[2], Qt::LeftButton);
    EXPECT_EQ(selection, 2);
    EXPECT_TRUE(segments.segments()[2]->isChecked());
    QTest::mouseClick(segments.segments()[2], Qt::LeftButton);
    EXPECT_TRUE(segments.segments()[2]->isChecked()) << "a second click keeps the choice";
    EXPECT_EQ(segments.segments()[2]->accessibleName(), QStringLiteral("Rich"));

    ThemedSegments empty({}, Binding<int>{[] { return 0; }, [](int) {}});
    EXPECT_EQ(empty.sizeHint(), QSize(6, 6)) << "only the track";
}

TEST(ThemePreviewView, PaintsWithItsOwnSideOfTheTheme) {
    // The active side is global state. It is held at light, so the dark preview proves that it
    // paints by its own flag.
    ActiveTheme::setDark(false);
    const Palette::Theme theme = Palette::theme(0x30A46C, Palette::Tint::rich);
    // If both sides had the same paper colour, the pixel below could not tell which one was
    // painted.
    ASSERT_NE(theme.paper.light, theme.paper.dark);
    for (const bool dark : {false, true}) {
        ThemePreview preview(theme, dark);
        preview.resize(260, preview.sizeHint().height());
        // grab() renders the widget into an image without the preview having to be shown.
        const QImage image = preview.grab().toImage();
        // Inside the card's padding, clear of chips and rows.
        const QColor paper = image.pixelColor(image.width() - 5, image.height() / 2);
        EXPECT_EQ(paper, ActiveTheme::rgb(dark ? theme.paper.dark : theme.paper.light)) << dark;
        EXPECT_EQ(preview.accessibleName(),
                  dark ? QStringLiteral("Dark appearance preview") : QStringLiteral("Light appearance preview"));
    }
}

TEST(ScreenCappedScrollView, HeightFollowsTheContentUpToTheCap) {
    auto* content = new QWidget;
    ScreenCappedScroll scroll(content);
    const int cap = ScreenCappedScroll::screenCap();
    // Before a content height has been reported, the scroll area takes the full cap.
    EXPECT_EQ(scroll.height(), cap);
    EXPECT_EQ(scroll.width(), 600);
    scroll.setContentHeight(cap / 2.0);
    // Integer form of rounding up the half: a cap of 821 gives 410.5 and so 411, while 820 gives
    // 410 either way.
    EXPECT_EQ(scroll.height(), (cap + 1) / 2);
    scroll.setContentHeight(cap * 3);
    EXPECT_EQ(scroll.height(), cap);
    // A height of 0 counts as not measured, so the area returns to the cap instead of collapsing.
    scroll.setContentHeight(0);
    EXPECT_EQ(scroll.height(), cap);
}

} // namespace
