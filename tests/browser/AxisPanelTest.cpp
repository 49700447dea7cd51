/*
 * Sends real mouse, wheel, accessibility and palette events to the axis panel and checks which
 * axis values end up stored and which sample renders are asked for. Host stands in for the panel's
 * owner: the panel reads and writes Host's map through a binding, and its render requests are
 * recorded in order and answered at once. The first test also drives a lone slider bound to a
 * local map, where pixel positions are known exactly. The last one uses the panel's own preview
 * renderer instead, so it has to wait for its futures.
 */
#include "browser/AxisPanel.h"
#include "theme/ActiveTheme.h"
#include "theme/Palette.h"

#include "AxisFixtures.h"
#include "TestHome.h"
#include "WindowWaits.h"

#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

using axisfixtures::grade;
using axisfixtures::weight;

namespace {

// The pane's side of the panel: the values and the renders asked for.
struct Host {
    // Written by the panel through its binding, but also set directly by tests. A direct change
    // goes unannounced, so the test calls refresh() or builds a new panel afterwards.
    AxisValues values;
    // renders, inks and wants grow together in the renderer callback, so one index describes the
    // same request in the three lists.
    std::vector<AxisRules::SampleKey> renders;
    std::vector<QColor> inks;
    std::vector<std::function<bool()>> wants;

    // The callbacks hold this Host's address, so the Host must outlive the section. The tests
    // declare the Host first, which makes it the last to be destroyed.
    std::unique_ptr<AxisSection> panel(QString path = "/f/var.ttf", std::int64_t faceIndex = 0) {
        auto section = std::make_unique<AxisSection>(
            "Inter", path, faceIndex, std::vector<VariationAxis>{weight(), grade()},
            Binding<AxisValues>{[this] { return values; }, [this](AxisValues v) { values = std::move(v); }},
            [] { return QString(); },
            [this](const AxisRules::SampleKey& key, QColor ink, std::function<bool()> wanted) {
                renders.push_back(key);
                inks.push_back(ink);
                // Stored rather than called, so that a test can ask much later whether an older
                // request is still wanted.
                wants.push_back(std::move(wanted));
                QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::black);
                // A future that is already finished lets the strip have its image without a wait
                // on another thread.
                return QtFuture::makeReadyFuture(image);
            });
        section->resize(340, 400);
        section->show();
        return section;
    }
};

// The tests index the result by the order of the axes given to the panel: 0 is Weight, 1 is Grade.
std::vector<AxisSlider*> sliders(AxisSection& section) {
    const QList<AxisSlider*> found = section.findChildren<AxisSlider*>();
    return std::vector<AxisSlider*>(found.begin(), found.end());
}

} // namespace

TEST(AxisPanelTest, SliderPresses) {
    // A slider alone, bound the way the panel binds it.
    AxisValues values;
    const VariationAxis axis = weight();
    // Both lambdas capture by reference, so values and axis are declared before the slider and
    // outlive it. Writing through AxisRules means that a press stores a snapped value within the
    // range.
    AxisSlider slider(axis, Binding<double>{[&] { return AxisRules::read(values, axis); },
                                            [&](double v) { values = AxisRules::write(values, axis, v); }});
    slider.resize(220, 28);
    // x is in slider pixels and stored is the axis value expected there. For x = 110 the pointer
    // is 100 of 200 pixels along the travel, so the value is 100 + 0.5 × 800 = 500. Positions left
    // of 10 or right of 210 are pinned to 100 and 900.
    struct Press {
        int x;
        double stored;
    };
    // The thumb is 20 across: its centre travels from 10 to 210.
    const Press presses[] = {{3, 100}, {110, 500}, {215, 900}, {219, 900}};
    for (const Press& press : presses) {
        QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(press.x, 14));
        EXPECT_TRUE(slider.isDragging()) << "a press without movement drags";
        EXPECT_EQ(AxisRules::read(values, axis), press.stored) << press.x;
        // Fatal on failure, because the following checks dereference the overlay.
        ASSERT_NE(slider.dragOverlay(), nullptr);
        EXPECT_FALSE(slider.dragOverlay()->isHidden()) << "halo and bubble while dragging";
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(press.x, 14));
        EXPECT_FALSE(slider.isDragging());
        EXPECT_TRUE(slider.dragOverlay()->isHidden()) << "gone at once on release";
    }
    // Dragging past the end pins the maximum; the value follows the pointer.
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(60, 14));
    // Pixel 60 is 50 pixels into the travel of 200: 100 + 0.25 × 800 = 300.
    EXPECT_EQ(AxisRules::read(values, axis), 300);
    // A drag's move event names no button as its cause but lists the left one as held. x = 500
    // lies well outside the slider, which is 220 wide.
    QMouseEvent move(QEvent::MouseMove, QPointF(500, 14), slider.mapToGlobal(QPointF(500, 14)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&slider, &move);
    EXPECT_EQ(AxisRules::read(values, axis), 900);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(500, 14));

    // Narrower than its thumb: one pixel of travel.
    slider.resize(12, 28);
    // 12 − 20 would be negative, so the travel is held at 1 pixel, which also keeps the division
    // by it valid. The centre then runs from 10 to 11, and the two presses below hit the two ends
    // of the range.
    EXPECT_EQ(slider.geometry().usable(), 1);
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(10, 14));
    EXPECT_EQ(AxisRules::read(values, axis), 100);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(10, 14));
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(11, 14));
    EXPECT_EQ(AxisRules::read(values, axis), 900);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(11, 14));

    // Assistive technologies see a standard slider in the axis's steps.
    Host host;
    auto section = host.panel();
    AxisSlider* small = sliders(*section)[1];
    EXPECT_EQ(slider.minimum(), 100);
    EXPECT_EQ(slider.maximum(), 900);
    // The integer range counts steps, not axis units. Grade moves in steps of 0.01, so −1 becomes
    // −100 and 1 becomes 100, while Weight's step of 1 leaves its numbers unchanged.
    EXPECT_EQ(small->minimum(), -100);
    EXPECT_EQ(small->maximum(), 100);
    EXPECT_EQ(small->accessibleName(), "Grade");
    small->setValue(37);
    // 37 steps of 0.01 give 0.37. The comparison has a tolerance because hundredths have no exact
    // binary form.
    EXPECT_NEAR(AxisRules::read(host.values, grade()), 0.37, 1e-9);
}

TEST(AxisPanelTest, ScreenReadersHearAxisUnitsAndTheWheelScrollsThePane) {
    Host host;
    QScrollArea pane;
    auto section = host.panel();
    section->hide();
    // The scroll area takes ownership, hence release(). From here on the section is reached
    // through pane.widget() and is destroyed with the pane.
    pane.setWidget(section.release());
    // Shorter than the section's height of 400, so there is something to scroll.
    pane.resize(360, 150);
    pane.show();
    ASSERT_TRUE(testsupport::exposed(&pane));
    auto* panel = static_cast<AxisSection*>(pane.widget());
    const std::vector<AxisSlider*> shown = sliders(*panel);
    ASSERT_EQ(shown.size(), 2u);

    // The value, range and step in the axis's own units, small axes too.
    struct Case {
        // The numbers are in axis units, not slider steps; set is the value a screen reader asks
        // for.
        AxisSlider* slider;
        double minimum, maximum, step, set;
    };
    const Case cases[] = {
        {shown[0], 100, 900, 1, 650},
        {shown[1], -1, 1, 0.01, 0.25},
    };
    for (const Case& c : cases) {
        const QString name = c.slider->accessibleName();
        // Qt keeps and frees this interface itself, so the test must not delete it.
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(c.slider);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->role(), QAccessible::Slider) << name.toStdString();
        QAccessibleValueInterface* value = reader->valueInterface();
        ASSERT_NE(value, nullptr) << name.toStdString();
        EXPECT_DOUBLE_EQ(value->minimumValue().toDouble(), c.minimum) << name.toStdString();
        EXPECT_DOUBLE_EQ(value->maximumValue().toDouble(), c.maximum) << name.toStdString();
        EXPECT_DOUBLE_EQ(value->minimumStepSize().toDouble(), c.step) << name.toStdString();
        value->setCurrentValue(c.set);
        // Checked in the host's map first: the reader's change has to pass through the binding,
        // not just move the thumb.
        EXPECT_NEAR(AxisRules::read(host.values, c.slider->axis()), c.set, 1e-9) << name.toStdString();
        EXPECT_NEAR(value->currentValue().toDouble(), c.set, 1e-9) << name.toStdString();
        EXPECT_EQ(reader->text(QAccessible::Value), c.slider->axis().format(c.set)) << name.toStdString();
        // Past the ends, the value stops at them.
        value->setCurrentValue(c.maximum + 10 * c.step);
        // For Weight the request is 900 + 10 = 910 and for Grade 1 + 0.1 = 1.1. They end at 900
        // and 1.
        EXPECT_NEAR(value->currentValue().toDouble(), c.maximum, 1e-9) << name.toStdString();
    }

    // The wheel over a slider is left to the pane, which scrolls on (the
    // application hands an ignored wheel to the parents); the axis stays.
    const AxisValues before = host.values;
    AxisSlider* slider = shown[0];
    const auto turn = [&] {
        const QPointF at(slider->width() / 2.0, slider->height() / 2.0);
        // The angle is in eighths of a degree, so 120 is one notch of 15 degrees on a common
        // mouse.
        QWheelEvent wheel(at, slider->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(slider, &wheel);
        // Whether the slider accepted the event tells who handled it: an ignored one is offered to
        // the parents.
        return wheel.isAccepted();
    };
    EXPECT_FALSE(turn());
    EXPECT_EQ(host.values, before);

    // A slider that has the focus takes the wheel.
    QApplication::setActiveWindow(&pane);
    ASSERT_TRUE(testsupport::active(&pane));
    slider->setFocus();
    ASSERT_TRUE(slider->hasFocus());
    EXPECT_TRUE(turn());
    EXPECT_NE(host.values, before);
}

TEST(AxisPanelTest, ResetsAndInstances) {
    Host host;
    auto section = host.panel();
    QCoreApplication::processEvents();
    // Gives one flag per axis row, in row order, true where the reset button shows. The expected
    // lists have two entries, so the search must not pick up "Reset all". isHidden() looks at the
    // button's own flag, whatever the state of its window.
    const auto resets = [&] {
        std::vector<bool> shown;
        for (QToolButton* button : section->findChildren<QToolButton*>()) {
            if (button->accessibleName().startsWith("Reset ")) {
                shown.push_back(!button->isHidden());
            }
        }
        return shown;
    };
    EXPECT_TRUE(section->resetAllButton()->isHidden());
    EXPECT_EQ(resets(), (std::vector<bool>{false, false}));

    // A named instance moves its own axis only.
    host.values = {{grade().id, 0.5}};
    // The map was replaced behind the panel's back, and refresh() makes the panel read it again.
    section->refresh();
    QToolButton* menuButton = nullptr;
    for (QToolButton* button : section->findChildren<QToolButton*>()) {
        if (button->accessibleName() == "Weight presets") {
            menuButton = button;
        }
    }
    ASSERT_NE(menuButton, nullptr) << "two instances give a menu";
    ASSERT_EQ(menuButton->menu()->actions().size(), 2);
    EXPECT_EQ(menuButton->menu()->actions()[1]->text(), "Bold  700");
    EXPECT_EQ(menuButton->toolTip(), "Pick a named weight");
    // trigger() picks the entry without opening the menu, which would otherwise run its own event
    // handling. Weight gets 700 and Grade's 0.5 has to survive.
    menuButton->menu()->actions()[1]->trigger();
    EXPECT_EQ(host.values, (AxisValues{{weight().id, 700}, {grade().id, 0.5}}));
    EXPECT_FALSE(section->resetAllButton()->isHidden());
    EXPECT_EQ(resets(), (std::vector<bool>{true, true}));

    // One row's reset puts its axis back; "Reset all" empties the map.
    for (QToolButton* button : section->findChildren<QToolButton*>()) {
        if (button->accessibleName() == "Reset Weight") {
            EXPECT_EQ(button->toolTip(), "Put Weight back to 400");
            button->click();
        }
    }
    // A reset removes the entry instead of storing 400, so a map without entries means that every
    // axis is at its default.
    EXPECT_EQ(host.values, (AxisValues{{grade().id, 0.5}}));
    EXPECT_EQ(resets(), (std::vector<bool>{false, true}));
    section->resetAllButton()->click();
    EXPECT_TRUE(host.values.empty());
    EXPECT_TRUE(section->resetAllButton()->isHidden());
    for (AxisSlider* slider : sliders(*section)) {
        // value() counts steps, but 400 and 0 are the same in steps and in axis units.
        EXPECT_EQ(slider->value(), slider == sliders(*section)[0] ? 400 : 0);
    }
}

TEST(AxisPanelTest, EveryNewKeyRendersAndTheFaceIndexCounts) {
    Host host;
    auto first = host.panel("/f/pair.ttc", 0);
    // The first request is counted only after the event loop has had a turn.
    QCoreApplication::processEvents();
    ASSERT_EQ(host.renders.size(), 1u);
    EXPECT_EQ(host.renders[0].text, "AaBbCcDdEeFfGg");
    EXPECT_FALSE(first->strip()->image().isNull());

    // Each value renders at once, without waiting.
    for (int x : {30, 40, 50}) {
        // Three positions give three different values and so three new keys, making 1 + 3 = 4
        // renders. The release stays on the same pixel and must not add one.
        QTest::mousePress(sliders(*first)[0], Qt::LeftButton, {}, QPoint(x, 14));
        QTest::mouseRelease(sliders(*first)[0], Qt::LeftButton, {}, QPoint(x, 14));
    }
    EXPECT_EQ(host.renders.size(), 4u);
    // Only the latest render is still wanted: the queue skips the others
    // that have not started.
    EXPECT_FALSE(host.wants[1]());
    EXPECT_FALSE(host.wants[2]());
    EXPECT_TRUE(host.wants[3]());
    // The same key again renders nothing.
    first->refresh();
    EXPECT_EQ(host.renders.size(), 4u);

    // The other face of the same file has a key of its own.
    host.values.clear();
    auto second = host.panel("/f/pair.ttc", 1);
    QCoreApplication::processEvents();
    ASSERT_EQ(host.renders.size(), 5u);
    EXPECT_EQ(host.renders[4].faceIndex, 1);
    EXPECT_FALSE(host.renders[4] == host.renders[0]);
}

// A new theme keeps the sample's key: the strip is drawn again only when the
// theme's ink differs, in that ink.
TEST(AxisPanelTest, ANewInkDrawsTheSampleAgain) {
    // The active theme is shared by the whole process. The test starts from a known one and puts
    // the standard theme back at the end.
    ActiveTheme::setCurrent(Palette::Theme::standard());
    // With dark mode off, the light ink changed below is the one in use.
    ActiveTheme::setDark(false);
    Host host;
    auto section = host.panel();
    QCoreApplication::processEvents();
    ASSERT_EQ(host.renders.size(), 1u);
    // Sent directly, so the section has handled it when the call returns and the count can be
    // checked at once.
    const auto paletteChanged = [&] {
        QEvent change(QEvent::PaletteChange);
        QCoreApplication::sendEvent(section.get(), &change);
    };
    paletteChanged();
    EXPECT_EQ(host.renders.size(), 1u) << "the same theme draws nothing again";

    Palette::Theme tinted = Palette::Theme::standard();
    tinted.ink.light = 0x203040;
    ActiveTheme::setCurrent(tinted);
    paletteChanged();
    ASSERT_EQ(host.renders.size(), 2u);
    // The keys are equal, so comparing keys alone would miss the new colour. The ink has to be
    // compared as well.
    EXPECT_EQ(host.renders[1], host.renders[0]);
    EXPECT_EQ(host.inks[1].rgb(), qRgb(0x20, 0x30, 0x40));
    paletteChanged();
    EXPECT_EQ(host.renders.size(), 2u);
    ActiveTheme::setCurrent(Palette::Theme::standard());
}

// The panel's own renderer goes through the preview queue and draws the face
// at the chosen axis values.
TEST(AxisPanelTest, ThePreviewRendererDrawsTheValues) {
    testsupport::TestHome home;
    const AxisSection::Renderer render = AxisSection::previewRenderer();
    ASSERT_TRUE(render);
    AxisRules::SampleKey key;
    key.path = testsupport::fixture("variable.ttf");
    key.faceIndex = 1;
    key.text = QStringLiteral("AHa");
    const auto always = [] { return true; };
    QFuture<QImage> regular = render(key, Qt::black, always);
    key.values = {{0x77676874, 900}};
    // The two requests differ in the axis value alone, so a difference between the images can only
    // come from it.
    QFuture<QImage> heavy = render(key, Qt::black, always);
    ASSERT_TRUE(testsupport::waitFor([&] { return regular.isFinished() && heavy.isFinished(); }));
    ASSERT_FALSE(regular.result().isNull());
    EXPECT_EQ(regular.result().height(), 54); // 40 × 1.35
    EXPECT_NE(regular.result(), heavy.result());
    // No such file is created here. A font that can't be opened has to give a finished future with
    // a null image, not one that hangs.
    key.path = home.path("gone.ttf");
    QFuture<QImage> none = render(key, Qt::black, always);
    // A render no longer wanted when its turn comes draws nothing.
    QFuture<QImage> skipped = render(key, Qt::black, [] { return false; });
    ASSERT_TRUE(testsupport::waitFor([&] { return skipped.isFinished(); }));
    EXPECT_TRUE(skipped.result().isNull());
    ASSERT_TRUE(testsupport::waitFor([&] { return none.isFinished(); }));
    EXPECT_TRUE(none.result().isNull());
}
