/*
 * Draws primary push buttons and line edit frames itself and leaves everything else to Fusion.
 * PrimaryButton::apply marks a button with a dynamic property, which the style looks up whenever
 * it draws or measures one. Button colours are read from the active theme at paint time, so
 * nothing needs to be cached per button. Measuring and drawing take their font from the same
 * helper, which keeps the reserved width in line with the drawn text.
 */
#include "theme/ThemeStyle.h"

#include "theme/ActiveTheme.h"
#include "theme/Controls.h"
#include "theme/Typography.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOptionButton>

namespace {

const char* const primaryProperty = "kestovaPrimaryButton";

// The letter spacing depends on the theme and on the dark flag, so the font is built anew for each
// call. Without a widget it starts from the application font.
QFont labelFont(const QWidget* widget, bool dark) {
    QFont font = widget ? widget->font() : QApplication::font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, PrimaryButton::labelTracking(ActiveTheme::current(), dark));
    return font;
}

} // namespace

namespace PrimaryButton {

void apply(QPushButton* button) {
    button->setProperty(primaryProperty, true);
    button->setAutoDefault(true);
    button->setDefault(true);
    ReturnKey::watch(button);
    button->setCursor(Qt::ArrowCursor);
    // The property switches sizeFromContents to its own branch, so a size hint the layout already
    // holds is out of date and must be asked for again.
    button->updateGeometry();
    button->update();
}

bool isPrimary(const QWidget* widget) {
    // A widget without the property yields an invalid variant, which reads as false.
    return widget && widget->property(primaryProperty).toBool();
}

bool labelIsLighter(const Palette::Theme& theme, bool dark) {
    const Palette::Packed accent = dark ? theme.accent.dark : theme.accent.light;
    const Palette::Packed label = dark ? theme.onAccent.dark : theme.onAccent.light;
    // Equal lightness counts as not lighter.
    return Palette::hsl(accent).lightness < Palette::hsl(label).lightness;
}

double labelTracking(const Palette::Theme& theme, bool dark) {
    return Tracking::points(Typography::systemFontSize, labelIsLighter(theme, dark));
}

// Takes 0.12 off each channel and relies on pack to clamp at 0, so black stays black. 0x336699 is
// 0.2, 0.4, 0.6 and becomes 0.08, 0.28, 0.48, which packs to 0x14477A.
Palette::Packed pressedFill(Palette::Packed accent) {
    const Palette::RGB c = Palette::components(accent);
    return Palette::pack(c.red - 0.12, c.green - 0.12, c.blue - 0.12);
}

double opacity(bool enabled) {
    return enabled ? 1.0 : 0.4;
}

} // namespace PrimaryButton

ThemeStyle::ThemeStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void ThemeStyle::install() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // The theme store calls this on every apply. Setting a style again would make Qt polish all
    // widgets anew, so an installed one is kept.
    if (!app || dynamic_cast<ThemeStyle*>(QApplication::style()))
        return;
    QApplication::setStyle(new ThemeStyle); // the application owns its style
}

void ThemeStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const {
    if (element != PE_FrameLineEdit) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const bool focused = option->state.testFlag(State_HasFocus);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(option->palette.color(focused ? QPalette::Highlight : QPalette::Mid), 1));
    // A pen 1 wide is centred on its path, so moving the path in by half a pixel keeps the whole
    // line inside the rectangle and on full pixels.
    painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    painter->restore();
}

void ThemeStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    if (element == CE_PushButton && PrimaryButton::isPrimary(widget)) {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (!button)
            return;
        const bool dark = ActiveTheme::isDark();
        const bool enabled = option->state & State_Enabled;
        // A checked button has State_On and keeps the pressed fill after the mouse is released.
        const bool pressed = option->state & (State_Sunken | State_On);
        const Palette::Token accent = ActiveTheme::current().accent;
        const Palette::Packed fill = dark ? accent.dark : accent.light;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Set before any drawing, so a disabled button fades its fill and label together.
        painter->setOpacity(PrimaryButton::opacity(enabled));
        QPainterPath shape;
        shape.addRoundedRect(QRectF(option->rect), PrimaryButton::cornerRadius, PrimaryButton::cornerRadius);
        painter->fillPath(shape, ActiveTheme::rgb(pressed ? PrimaryButton::pressedFill(fill) : fill));
        painter->setPen(ActiveTheme::onAccent().resolve(dark));
        painter->setFont(labelFont(widget, dark));
        // With the mnemonic flag "&Save" is drawn without the ampersand.
        painter->drawText(option->rect, Qt::AlignCenter | Qt::TextShowMnemonic, button->text);
        // Reached with the keyboard: a ring inside the fill in the label's
        // colour, which is made to stand out from it (a ring in the accent
        // would vanish into the fill).
        if (enabled && (option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange)) {
            // The pen is 2 wide on a path 3 inside the edge, so the ring covers 2 to 4 and leaves
            // a band of fill around it.
            const QRectF ring = QRectF(option->rect).adjusted(3, 3, -3, -3);
            painter->setPen(QPen(ActiveTheme::onAccent().resolve(dark), 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(ring, PrimaryButton::cornerRadius - 2, PrimaryButton::cornerRadius - 2);
        }
        painter->restore();
        // Returning here keeps Fusion from painting its own button on top.
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

QSize ThemeStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                   const QWidget* widget) const {
    if (type == CT_PushButton && PrimaryButton::isPrimary(widget)) {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        // Measured with the spacing used for drawing; the plain widget font would give a different
        // width. The result replaces Fusion's size, so its margins and minimum width don't apply
        // to primary buttons.
        const QFontMetrics metrics(labelFont(widget, ActiveTheme::isDark()));
        const int textWidth = button ? metrics.horizontalAdvance(button->text) : size.width();
        return QSize(textWidth + 2 * PrimaryButton::horizontalPadding,
                     metrics.height() + 2 * PrimaryButton::verticalPadding);
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}
