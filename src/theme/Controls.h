#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QDialog;
class QKeyEvent;
class QHBoxLayout;
class QPushButton;

// A plain button that shows one icon in a fixed frame, optionally on a
// capsule fill; the whole frame takes clicks. The bar buttons of every
// window (sidebar, details, view switch, clear, more options) are these.
// It takes no focus unless given a focus policy; focused, it shows an accent
// ring and Space presses it.
class IconButton final : public QAbstractButton {
public:
    IconButton(const QString& icon, const QSize& frame, QWidget* parent = nullptr);

    void setIcon(const QString& icon);
    QString iconName() const { return icon_; }
    void setIconColour(const QColor& colour);
    QColor iconColour() const { return colour_; }
    // A capsule behind the icon; none draws nothing behind it.
    void setFill(const std::optional<QColor>& fill);
    std::optional<QColor> fill() const { return fill_; }
    void setIconSide(int side);

    QSize sizeHint() const override;
    // Whether the user moved the focus here (Tab, Shift+Tab): the ring shows
    // only then. A button that got the focus only because its window was
    // activated leaves it to the window's default control.
    bool focusChosen() const { return focusChosen_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool focusChosen_ = false;
    QString icon_;
    QSize frame_;
    QColor colour_;
    std::optional<QColor> fill_;
    int side_;
};

// An indeterminate progress indicator: an arc that turns in the muted colour
// over a faint ring, `side` pixels square. It turns only while shown.
class Spinner final : public QWidget {
public:
    explicit Spinner(QWidget* parent = nullptr, int side = 16);

    bool isTurning() const { return timer_.isActive(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer timer_;
    int angle_ = 0;
};

// A raised card: the surface colour in a rounded rule outline. Painted, not
// styled: a style sheet would change how the controls inside are drawn.
class Card : public QWidget {
public:
    explicit Card(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The closing row of a sheet: Cancel, which rejects the sheet, and the
// sheet's primary (default) button with its own title, at the right. The
// sheet connects the primary button itself.
struct SheetButtons {
    QHBoxLayout* row;
    QPushButton* cancel;
    QPushButton* confirm;
};
SheetButtons sheetButtons(QDialog* sheet, const QString& confirmTitle);

// The wheel over a control in a scrolling pane scrolls the pane, as a
// person moving down the pane means, unless the control has the keyboard
// focus: a menu, slider or box passed over changes no choice. The control
// takes the focus from a click or Tab, never from the wheel.
namespace WheelGuard {
void scrollPastUnlessFocused(QWidget* control);
} // namespace WheelGuard

// Return and Enter press the primary button of any window, not only of a
// dialog (a dialog keeps its own default button). The key reaches the window
// only when the focused control left it alone; a text field that is being
// edited keeps Return for itself and then nothing is pressed. Of several
// primary buttons the one nearest to the focused control answers.
namespace ReturnKey {
// Whether the focused control takes Return for itself: an editable text
// field, text area, spin box or combo box.
bool takenBy(const QWidget* focus);
// The shown, enabled primary button of the window nearest to the focused
// control, or none.
QPushButton* target(QWidget* window, QWidget* focus);
// Makes Return press primary buttons in the window the button is shown in;
// PrimaryButton::apply calls it.
void watch(QPushButton* button);
} // namespace ReturnKey

// Shift+F10 asks for the focused control's menu, as the menu key does; the
// window system turns only the menu key into a request for a menu.
namespace MenuKey {
bool isShiftF10(const QKeyEvent* event);
// Sends the control the request the window system sends for the menu key:
// from the keyboard, at the middle of its text cursor's rectangle.
void request(QWidget* control);
} // namespace MenuKey

// A label whose text is made for its width (shortened, or a narrower form
// chosen): `fit` sets the text for the label's font and width. It runs again
// whenever the width changes, and on refit() after what it shows changed.
class FittedLabel final : public QLabel {
public:
    using Fit = std::function<void(FittedLabel& label)>;
    explicit FittedLabel(Fit fit, QWidget* parent = nullptr) : QLabel(parent), fit_(std::move(fit)) {}
    void refit() { fit_(*this); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Fit fit_;
};

// The knob of a switch: white, as switches are drawn, unless the switch is
// on and its accent track is so light that a white knob would vanish (an
// accent of white in the dark appearance); then the theme's colour for
// marks on the accent. An off switch's track is outlined, so white shows.
QColor switchKnob(const QColor& track, bool on);
