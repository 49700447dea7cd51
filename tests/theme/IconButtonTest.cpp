#include "theme/ActiveTheme.h"
#include "theme/Controls.h"
#include "theme/Palette.h"
#include "theme/ThemeStyle.h"
#include "WindowWaits.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// How far apart two colours are, channel by channel.
int distance(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

} // namespace

// A bar button reached with Tab shows a ring that stands out from what is
// behind it: on a plain button the accent at its edge, and on a filled one
// (the chosen view segment, whose fill is often the accent itself) the icon's
// colour inside the fill.
TEST(IconButtonTest, TheFocusRingStandsOutFromTheFill) {
    const QColor accent = ActiveTheme::accent().color();
    struct Case {
        const char* name;
        std::optional<QColor> fill;
        QColor icon;
        int ringY;
        QColor ring;
        int insideY; // the first row within the ring
    };
    const Case cases[] = {
        {"plain", std::nullopt, Qt::black, 1, accent, 2},
        {"filled with the accent", accent, Qt::white, 3, Qt::white, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = std::make_unique<QWidget>();
        auto* row = new QHBoxLayout(window.get());
        auto* field = new QLineEdit(window.get());
        auto* button = new IconButton(QStringLiteral("square.grid.2x2"), QSize(40, 28), window.get());
        button->setFocusPolicy(Qt::StrongFocus);
        button->setFill(c.fill);
        button->setIconColour(c.icon);
        row->addWidget(field);
        row->addWidget(button);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(testsupport::active(window.get()));
        field->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(field, Qt::Key_Tab);
        ASSERT_TRUE(button->hasFocus());
        ASSERT_TRUE(button->focusChosen());
        const QImage image = button->grab().toImage();
        const QColor at = image.pixelColor(image.width() / 2, c.ringY);
        EXPECT_LT(distance(at, c.ring), 120) << at.name().toStdString();
        if (c.fill) {
            EXPECT_GT(distance(at, *c.fill), 300) << "the ring is seen on the fill";
        }
        // Two pixels wide and no more: the row within it is what lies behind.
        const QColor inside = image.pixelColor(image.width() / 2, c.insideY);
        EXPECT_GT(distance(inside, c.ring), 300) << inside.name().toStdString();
    }
}

// A primary button reached with Tab shows a ring inside its fill in the
// label's colour; clicked in a window where no key has moved the focus, or
// left, it shows none.
TEST(PrimaryButtonTest, AButtonReachedWithTabShowsARingInsideItsFill) {
    ThemeStyle::install();
    auto window = std::make_unique<QWidget>();
    auto* row = new QHBoxLayout(window.get());
    auto* field = new QLineEdit(window.get());
    auto* button = new QPushButton(QStringLiteral("Get Started"), window.get());
    PrimaryButton::apply(button);
    row->addWidget(field);
    row->addWidget(button);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(testsupport::active(window.get()));
    const QColor fill = ActiveTheme::accent().color();
    const QColor label = ActiveTheme::onAccent().color();
    // Where the ring runs: along the top, 2 to 4 pixels in, clear of the label.
    const auto ringAt = [&] {
        const QImage image = button->grab().toImage();
        return image.pixelColor(button->width() / 2, 3);
    };
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(button->hasFocus());
    EXPECT_LT(distance(ringAt(), fill), 60) << "a click shows no ring";

    field->setFocus(Qt::OtherFocusReason);
    EXPECT_LT(distance(ringAt(), fill), 60) << "no focus: the fill";
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_TRUE(button->hasFocus());
    EXPECT_LT(distance(ringAt(), label), 120) << ringAt().name().toStdString();
    EXPECT_GT(distance(ringAt(), fill), 300) << "the ring is seen on the fill";

    QTest::keyClick(button, Qt::Key_Backtab);
    ASSERT_TRUE(field->hasFocus());
    EXPECT_LT(distance(ringAt(), fill), 60) << "the ring goes with the focus";
}

// A switch that is on shows its knob on every theme's accent in both
// appearances (White in the dark appearance has a white accent), and keeps
// the usual white knob wherever white shows, and whenever it is off.
TEST(SwitchKnobTest, TheKnobStandsOutOnEveryThemesAccent) {
    const Palette::Theme saved = ActiveTheme::current();
    const bool savedDark = ActiveTheme::isDark();
    std::vector<std::pair<QString, Palette::Theme>> themes{{QStringLiteral("standard"), Palette::Theme::standard()}};
    for (const Palette::Preset& preset : Palette::presets()) {
        for (const Palette::Tint tint : Palette::allTints) {
            themes.emplace_back(preset.name + QLatin1Char('/') + Palette::toString(tint),
                                Palette::theme(preset.seed, tint));
        }
    }
    for (const auto& [name, theme] : themes) {
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(name.toStdString() + (dark ? " dark" : " light"));
            ActiveTheme::setCurrent(theme);
            ActiveTheme::setDark(dark);
            const QColor track = ActiveTheme::accent();
            const QColor knob = switchKnob(track, true);
            // Off, the track is outlined and the knob stays white.
            EXPECT_EQ(switchKnob(ActiveTheme::controlFill(), false), QColor(Qt::white));
            EXPECT_GE(Palette::contrast(knob.rgb() & 0xFFFFFF, track.rgb() & 0xFFFFFF), 1.5);
            if (Palette::contrast(track.rgb() & 0xFFFFFF, 0xFFFFFF) >= 1.5) {
                EXPECT_EQ(knob, QColor(Qt::white));
            }
        }
    }
    ActiveTheme::setCurrent(saved);
    ActiveTheme::setDark(savedDark);
    // The standard theme keeps white knobs in both appearances.
    EXPECT_EQ(switchKnob(QColor(0x1D3FB8), true), QColor(Qt::white));
    EXPECT_EQ(switchKnob(QColor(0x8FA8FF), true), QColor(Qt::white));
    // On each side of a contrast of 1.5 with white: a white knob shows on a
    // track just past it and no longer on one just short of it.
    ASSERT_GT(Palette::contrast(0xD2D2D2, 0xFFFFFF), 1.5);
    ASSERT_LT(Palette::contrast(0xD3D3D3, 0xFFFFFF), 1.5);
    EXPECT_EQ(switchKnob(QColor(0xD2D2D2), true), QColor(Qt::white));
    EXPECT_NE(switchKnob(QColor(0xD3D3D3), true), QColor(Qt::white));
    EXPECT_EQ(switchKnob(QColor(0xD3D3D3), false), QColor(Qt::white)) << "off, the track is outlined";
}
