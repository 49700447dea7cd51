/*
 * Checks which button a Return or Enter press clicks while some other control has the focus. Each
 * test marks buttons with PrimaryButton::apply, shows the window and focuses a control through
 * showAndFocus, then sends the key to the native window and counts clicked signals with
 * QSignalSpy. Qt passes such a key on to the focused widget, so the focus has to be settled before
 * the key is sent.
 */
#include "theme/Controls.h"
#include "theme/ThemeStyle.h"
#include "WindowWaits.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// A plain window (not a dialog) with a primary button, a second panel with a
// primary button of its own, and controls of every kind to hold the focus.
struct Window {
    // Declared first because members are initialised in order and the widgets below take
    // window.get() as a parent. They are plain pointers: their Qt parents delete them when the
    // window goes.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QWidget* panel = new QWidget(window.get());
    QWidget* other = new QWidget(window.get());
    QPushButton* primary = new QPushButton(QStringLiteral("Move"), panel);
    QPushButton* otherPrimary = new QPushButton(QStringLiteral("Try Again"), other);
    QPushButton* plain = new QPushButton(QStringLiteral("Cancel"), panel);
    QCheckBox* check = new QCheckBox(QStringLiteral("Keep"), panel);
    QLineEdit* field = new QLineEdit(panel);
    QLineEdit* readOnly = new QLineEdit(panel);
    QPlainTextEdit* area = new QPlainTextEdit(panel);
    QSpinBox* spin = new QSpinBox(panel);
    QComboBox* editableCombo = new QComboBox(panel);
    QCheckBox* otherCheck = new QCheckBox(QStringLiteral("Other"), other);

    Window() {
        auto* column = new QVBoxLayout(window.get());
        column->addWidget(panel);
        column->addWidget(other);
        auto* panelColumn = new QVBoxLayout(panel);
        // The casts give the braced list one element type; a range-for cannot deduce it from a mix
        // of widget pointers.
        for (QWidget* w : {static_cast<QWidget*>(plain), static_cast<QWidget*>(check), static_cast<QWidget*>(field),
                           static_cast<QWidget*>(readOnly), static_cast<QWidget*>(area), static_cast<QWidget*>(spin),
                           static_cast<QWidget*>(editableCombo), static_cast<QWidget*>(primary)})
            panelColumn->addWidget(w);
        auto* otherColumn = new QVBoxLayout(other);
        otherColumn->addWidget(otherCheck);
        otherColumn->addWidget(otherPrimary);
        readOnly->setReadOnly(true);
        editableCombo->setEditable(true);
        // A push button with autoDefault on clicks itself on Return. With it off, plain leaves the
        // key alone and the primary button can answer.
        plain->setAutoDefault(false);
        PrimaryButton::apply(primary);
        PrimaryButton::apply(otherPrimary);
    }
};

// Shows the window first, since hasFocus() is true only in the active window, then waits for the
// focus to arrive. False means the window or the control never got there, so callers assert on it
// before sending a key.
bool showAndFocus(QWidget* window, QWidget* focus) {
    window->show();
    if (!testsupport::active(window))
        return false;
    focus->setFocus(Qt::OtherFocusReason);
    return testsupport::waitFor([focus] { return focus->hasFocus(); });
}

} // namespace

// Return and Enter reach the window through its focused control, as typed.
TEST(ReturnKey, PressesTheNearestPrimaryButtonUnlessATextFieldTakesTheKey) {
    struct Case {
        const char* name;
        // A function rather than a pointer, because each case builds its own Window after this
        // table exists.
        std::function<QWidget*(Window&)> focus;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // Which button is pressed: 0 none, 1 the panel's, 2 the other panel's.
        int pressed;
    };
    const Case cases[] = {
        {"check box, Return", [](Window& w) { return w.check; }, Qt::Key_Return, Qt::NoModifier, 1},
        {"check box, keypad Enter", [](Window& w) { return w.check; }, Qt::Key_Enter, Qt::KeypadModifier, 1},
        {"plain button", [](Window& w) { return w.plain; }, Qt::Key_Return, Qt::NoModifier, 1},
        {"read-only field", [](Window& w) { return w.readOnly; }, Qt::Key_Return, Qt::NoModifier, 1},
        {"the other panel's check box", [](Window& w) { return w.otherCheck; }, Qt::Key_Return, Qt::NoModifier, 2},
        {"text field", [](Window& w) { return w.field; }, Qt::Key_Return, Qt::NoModifier, 0},
        {"text field, Enter", [](Window& w) { return w.field; }, Qt::Key_Enter, Qt::KeypadModifier, 0},
        {"text area", [](Window& w) { return w.area; }, Qt::Key_Return, Qt::NoModifier, 0},
        {"spin box", [](Window& w) { return w.spin; }, Qt::Key_Return, Qt::NoModifier, 0},
        {"editable combo box", [](Window& w) { return w.editableCombo; }, Qt::Key_Return, Qt::NoModifier, 0},
        {"Shift+Return", [](Window& w) { return w.check; }, Qt::Key_Return, Qt::ShiftModifier, 0},
        {"Ctrl+Return", [](Window& w) { return w.check; }, Qt::Key_Return, Qt::ControlModifier, 0},
    };
    for (const Case& c : cases) {
        Window w;
        // Both buttons are watched, so a press of the wrong one fails as well as a missing or
        // doubled one: pressed == 2 expects counts of 0 and 1.
        QSignalSpy first(w.primary, &QPushButton::clicked);
        QSignalSpy second(w.otherPrimary, &QPushButton::clicked);
        ASSERT_TRUE(showAndFocus(w.window.get(), c.focus(w))) << c.name;
        // windowHandle() is null until the widget has a native window, which show() has created by
        // now.
        QTest::keyClick(w.window->windowHandle(), c.key, c.modifiers);
        EXPECT_EQ(first.count(), c.pressed == 1 ? 1 : 0) << c.name;
        EXPECT_EQ(second.count(), c.pressed == 2 ? 1 : 0) << c.name;
    }
}

TEST(ReturnKey, AHiddenOrDisabledPrimaryButtonIsNotPressedAndTheOtherOneIs) {
    for (const bool hide : {true, false}) {
        Window w;
        QSignalSpy first(w.primary, &QPushButton::clicked);
        QSignalSpy second(w.otherPrimary, &QPushButton::clicked);
        ASSERT_TRUE(showAndFocus(w.window.get(), w.check));
        // The button changes after apply() and after the window is shown, so whether it can be
        // used must be judged when the key arrives.
        if (hide)
            w.primary->hide();
        else
            w.primary->setEnabled(false);
        QTest::keyClick(w.window->windowHandle(), Qt::Key_Return);
        EXPECT_EQ(first.count(), 0) << hide;
        EXPECT_EQ(second.count(), 1) << "the next nearest answers; hidden: " << hide;

        // The spy still holds the first click, so a count that stays at 1 means the second key
        // pressed nothing here.
        w.otherPrimary->setEnabled(false);
        QTest::keyClick(w.window->windowHandle(), Qt::Key_Return);
        EXPECT_EQ(second.count(), 1) << "nothing usable, nothing pressed";
    }
}

// Content built apart and then put into a window of its own, as the themed
// windows do, still answers Return; a dialog keeps its own default button and
// presses it once.
TEST(ReturnKey, ContentMovedIntoAnotherWindowAndDialogs) {
    // Has no parent while apply() runs, so the button's window is then content itself. Adding it
    // to the host's layout reparents it, and the key has to find the button under its new window.
    auto content = new QWidget;
    auto* primary = new QPushButton(QStringLiteral("Export"), content);
    auto* check = new QCheckBox(QStringLiteral("Subset"), content);
    auto* column = new QVBoxLayout(content);
    column->addWidget(check);
    column->addWidget(primary);
    PrimaryButton::apply(primary);
    QWidget host;
    auto* hostColumn = new QVBoxLayout(&host);
    hostColumn->addWidget(content);
    QSignalSpy pressed(primary, &QPushButton::clicked);
    ASSERT_TRUE(showAndFocus(&host, check));
    QTest::keyClick(host.windowHandle(), Qt::Key_Return);
    EXPECT_EQ(pressed.count(), 1);

    // QDialog answers Return by itself through its default button, so two handlers could act on
    // one key; the count of 1 rules out a double click.
    QDialog dialog;
    auto* confirm = new QPushButton(QStringLiteral("Add"), &dialog);
    auto* keep = new QCheckBox(QStringLiteral("Keep"), &dialog);
    auto* dialogColumn = new QVBoxLayout(&dialog);
    dialogColumn->addWidget(keep);
    dialogColumn->addWidget(confirm);
    PrimaryButton::apply(confirm);
    QSignalSpy confirmed(confirm, &QPushButton::clicked);
    ASSERT_TRUE(showAndFocus(&dialog, keep));
    QTest::keyClick(dialog.windowHandle(), Qt::Key_Return);
    EXPECT_EQ(confirmed.count(), 1);
}
