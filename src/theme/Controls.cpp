/*
 * Paints the small controls the views share and routes Return, the menu key and the wheel between
 * them. The widgets take their colours either from a caller or from ActiveTheme while they paint.
 * Return goes from the window to a ReturnKeyRouter, which asks ReturnKey::takenBy() whether the
 * focused control keeps the key and then clicks what ReturnKey::target() finds. A ReturnKeyWatch
 * on the button puts that router on the window once the button is there. The event filters are
 * children of the widget they listen to, so they are deleted with it.
 */
#include "theme/Controls.h"

#include "theme/ActiveTheme.h"
#include "theme/Icons.h"
#include "theme/ThemeStyle.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QTextEdit>

#include <algorithm>

IconButton::IconButton(const QString& icon, const QSize& frame, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), frame_(frame), colour_(Qt::black), side_(Icons::barIconSide) {
    setFixedSize(frame_);
    // Neither a click nor Tab moves the focus here until a caller sets another policy, so pressing
    // the button leaves the keyboard where it was.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
}

void IconButton::setIcon(const QString& icon) {
    icon_ = icon;
    update();
}

// The button keeps this colour and does not ask the theme for it, so after a change of theme the
// caller has to set it again.
void IconButton::setIconColour(const QColor& colour) {
    colour_ = colour;
    update();
}

void IconButton::setFill(const std::optional<QColor>& fill) {
    fill_ = fill;
    update();
}

void IconButton::setIconSide(int side) {
    side_ = side;
    update();
}

QSize IconButton::sizeHint() const {
    return frame_;
}

void IconButton::focusInEvent(QFocusEvent* event) {
    // Coming back with its window keeps what the focus was.
    if (event->reason() != Qt::ActiveWindowFocusReason)
        focusChosen_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
                       event->reason() == Qt::ShortcutFocusReason;
    // The base class asks for the repaint that shows or removes the ring; the flag alone would
    // change nothing on screen.
    QAbstractButton::focusInEvent(event);
}

void IconButton::focusOutEvent(QFocusEvent* event) {
    // Leaving with the window keeps the flag, and focusInEvent skips the same reason, so a ring
    // that was there before the user switched windows is there again afterwards.
    if (event->reason() != Qt::ActiveWindowFocusReason)
        focusChosen_ = false;
    QAbstractButton::focusOutEvent(event);
}

void IconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (fill_) {
        QPainterPath capsule;
        const QRectF box = QRectF(rect());
        // Half the height as radius turns the ends into half circles: a frame 20 pixels high gets
        // a radius of 10.
        capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.fillPath(capsule, *fill_);
    }
    const QRectF icon((width() - side_) / 2.0, (height() - side_) / 2.0, side_, side_);
    Icons::paint(painter, icon, icon_, isDown() ? colour_.darker(130) : colour_);
    // A button reached with Tab shows it: a ring in the accent colour inside
    // its frame. On a filled button (the chosen segment, often filled with the
    // accent itself) the ring is drawn inside the fill in the icon's colour,
    // which is made to stand out from that fill.
    if (hasFocus() && focusChosen_) {
        // The 2-pixel pen is centred on its path, so an inset of 1 puts the stroke on pixels 0 to
        // 2 and nothing is cut off. On a fill, 3 puts it on pixels 2 to 4 and leaves a band of the
        // fill outside it.
        const double inset = fill_ ? 3 : 1;
        const QRectF ring = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        painter.setPen(QPen(fill_ ? colour_ : ActiveTheme::accent().color(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(ring, ring.height() / 2, ring.height() / 2);
    }
}

Spinner::Spinner(QWidget* parent, int side) : QWidget(parent) {
    setFixedSize(side, side);
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // Steps of 30 degrees every 80 ms make a full turn in 12 steps, 960 ms; the remainder
        // keeps the angle below 360.
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void Spinner::showEvent(QShowEvent*) {
    timer_.start();
}

void Spinner::hideEvent(QHideEvent*) {
    // Only the timer stops: the angle stays, so the arc goes on from the same place when it is
    // shown again.
    timer_.stop();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor muted = ActiveTheme::muted().color();
    QColor track = muted;
    track.setAlphaF(0.3);
    // The stroke grows with the side: 2 pixels at the usual 16.
    const double stroke = std::max(2.0, width() / 8.0);
    const QRectF ring = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    painter.setPen(QPen(track, stroke));
    painter.drawEllipse(ring);
    painter.setPen(QPen(muted, stroke, Qt::SolidLine, Qt::RoundCap));
    // drawArc counts in sixteenths of a degree and anticlockwise, so the minus sign makes a
    // growing angle turn clockwise; the arc spans a quarter circle.
    painter.drawArc(ring, -angle_ * 16, 90 * 16);
}

void Card::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(ActiveTheme::rule()), 1));
    painter.setBrush(QColor(ActiveTheme::surface()));
    // Half a pixel inwards puts the 1-pixel outline on whole pixels; on the bare edge half of it
    // would be clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// The buttons belong to the sheet, but the row has no parent yet: the caller has to add it to a
// layout, which then owns it.
SheetButtons sheetButtons(QDialog* sheet, const QString& confirmTitle) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), sheet);
    // Buttons in a dialog are auto-default unless told otherwise, so a focused Cancel would take
    // over Return from the confirming button.
    cancel->setAutoDefault(false);
    QObject::connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
    row->addWidget(cancel);
    auto* confirm = new QPushButton(confirmTitle, sheet);
    PrimaryButton::apply(confirm);
    row->addWidget(confirm);
    return {row, cancel, confirm};
}

namespace {

// attach() looks for this name, so a window gets one router however many primary buttons it shows.
const char* const routerName = "kestovaReturnKey";

// Sits on a window and presses its nearest primary button when Return or
// Enter reaches the window unanswered.
class ReturnKeyRouter final : public QObject {
public:
    explicit ReturnKeyRouter(QWidget* window) : QObject(window), window_(window) {
        setObjectName(QLatin1String(routerName));
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The filter sees the key at the window itself, which is after the focused control and the
        // parents between them have passed it on.
        if (watched != window_ || event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        // Enter on the keypad carries KeypadModifier and still counts as plain; Ctrl+Return or
        // Shift+Return is left alone.
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        QWidget* focus = window_->focusWidget();
        // Arrival here does not prove the key unused: a line edit passes Return on after it has
        // emitted returnPressed, so the kind of control is tested too.
        if (ReturnKey::takenBy(focus))
            return false;
        QPushButton* button = ReturnKey::target(window_, focus);
        if (!button)
            return false;
        button->click();
        return true;
    }

private:
    QWidget* window_;
};

// Waits for the button to be shown in its window, which may be another one
// than the one it was made in, and puts a router on that window.
class ReturnKeyWatch final : public QObject {
public:
    explicit ReturnKeyWatch(QPushButton* button) : QObject(button), button_(button) {
        button->installEventFilter(this);
        if (button->isVisible())
            attach();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Show also covers a button whose ancestor was moved to another window before it appeared;
        // the button itself gets no ParentChange for that.
        if (watched == button_ && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange))
            attach();
        return false;
    }

private:
    void attach() {
        QWidget* window = button_->window();
        if (!window || qobject_cast<QDialog*>(window))
            return;
        // Only direct children count, because a window nested below this one may have a router of
        // its own.
        if (!window->findChild<ReturnKeyRouter*>(QLatin1String(routerName), Qt::FindDirectChildrenOnly))
            new ReturnKeyRouter(window);
    }

    QPushButton* button_;
};

// findChildren() also goes into dialogs parented to the window, so the button's own window is
// compared; otherwise Return could press something in another window.
bool usable(const QPushButton* button, const QWidget* window) {
    return PrimaryButton::isPrimary(button) && button->window() == window && button->isVisible() &&
           button->isEnabled();
}

} // namespace

namespace {

class WheelPast final : public QObject {
public:
    explicit WheelPast(QWidget* control) : QObject(control), control_(control) { control->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The filter's true keeps the wheel from the control, and ignore() is needed besides,
        // since Qt offers the event to the parent only while it is not accepted.
        if (watched == control_ && event->type() == QEvent::Wheel && !control_->hasFocus()) {
            // Ignored and filtered: the event goes on to the parents, up to
            // the scrolling pane.
            event->ignore();
            return true;
        }
        return false;
    }

private:
    QWidget* control_;
};

} // namespace

namespace WheelGuard {

void scrollPastUnlessFocused(QWidget* control) {
    static const char* const guarded = "kestovaWheelGuard";
    if (!control || control->property(guarded).toBool())
        return;
    control->setProperty(guarded, true);
    // With WheelFocus the wheel itself would give the control the focus, and the hasFocus() test
    // in the filter would then let it change the value.
    if (control->focusPolicy() == Qt::WheelFocus)
        control->setFocusPolicy(Qt::StrongFocus);
    new WheelPast(control);
}

} // namespace WheelGuard

namespace ReturnKey {

bool takenBy(const QWidget* focus) {
    if (!focus)
        return false;
    if (auto* field = qobject_cast<const QLineEdit*>(focus))
        return !field->isReadOnly();
    if (auto* area = qobject_cast<const QPlainTextEdit*>(focus))
        return !area->isReadOnly();
    if (auto* area = qobject_cast<const QTextEdit*>(focus))
        return !area->isReadOnly();
    // Spin boxes and editable combo boxes hold the focus on behalf of the field inside them, so
    // the line edit test above does not catch them.
    if (auto* spin = qobject_cast<const QAbstractSpinBox*>(focus))
        return !spin->isReadOnly();
    if (auto* combo = qobject_cast<const QComboBox*>(focus))
        return combo->isEditable();
    return false;
}

// With the focus in a card inside a pane, the card is searched first, then the pane, then the
// window. A focus that is null or in another window starts at the window, and the walk ends there
// instead of going on to the window's own parent.
QPushButton* target(QWidget* window, QWidget* focus) {
    if (!window)
        return nullptr;
    // From the focused control outwards: the first ancestor that holds a
    // usable primary button gives it.
    for (QWidget* scope = focus && focus->window() == window ? focus : window; scope;
         scope = scope == window ? nullptr : scope->parentWidget()) {
        if (auto* button = qobject_cast<QPushButton*>(scope); button && usable(button, window))
            return button;
        const QList<QPushButton*> buttons = scope->findChildren<QPushButton*>();
        for (QPushButton* button : buttons)
            if (usable(button, window))
                return button;
    }
    return nullptr;
}

// May be called before the button has its final parent, since the watch attaches again on Show.
void watch(QPushButton* button) {
    if (!button || button->findChild<ReturnKeyWatch*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    new ReturnKeyWatch(button);
}

} // namespace ReturnKey

namespace MenuKey {

bool isShiftF10(const QKeyEvent* event) {
    return event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier;
}

void request(QWidget* control) {
    const QPoint at = control->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, control->mapToGlobal(at), Qt::NoModifier);
    // sendEvent returns only after the control has handled the request, so an event on the stack
    // is enough.
    QCoreApplication::sendEvent(control, &menu);
}

} // namespace MenuKey

QColor switchKnob(const QColor& track, bool on) {
    constexpr Palette::Packed white = 0xFFFFFF;
    // Below this contrast the knob's edge cannot be told from the track.
    constexpr double visibleContrast = 1.5;
    // rgb() carries an alpha byte that a packed colour does not have, hence the mask. A white
    // track has contrast 1 with a white knob and falls through.
    if (!on || Palette::contrast(track.rgb() & 0xFFFFFF, white) >= visibleContrast) {
        return QColor(Qt::white);
    }
    const QColor mark = ActiveTheme::onAccent();
    if (Palette::contrast(track.rgb() & 0xFFFFFF, mark.rgb() & 0xFFFFFF) >= visibleContrast) {
        return mark;
    }
    // Black is a sure last choice: white below 1.5 means a track luminance above 0.65, which gives
    // black a contrast above 14.
    return QColor(Qt::black);
}

// The fit callback must not be empty, or the call throws. New text can make the layout resize the
// label again, so the callback should give the same text for the same width.
void FittedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    refit();
}
