#pragma once

#include "theme/Typography.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QToolButton>

#include <initializer_list>

// Small pieces the detail pane, the axis panel and the glyph browser are
// built from, in the active theme's colours.
namespace ViewParts {

// A label of plain text (text from fonts and files never becomes markup).
QLabel* label(const QString& text, TextStyle style, QFont::Weight weight, const QColor& colour,
              QWidget* parent = nullptr);
QLabel* label(const QString& text, TextStyle style, const QColor& colour, QWidget* parent = nullptr);
// The text colour of a widget and its children.
void setTextColour(QWidget* widget, const QColor& colour);
// A label whose text the user can select and copy.
void makeSelectable(QLabel* label);
// A button drawn as text in the accent colour.
QPushButton* linkButton(const QString& text, TextStyle style, QFont::Weight weight = QFont::Normal,
                        QWidget* parent = nullptr);
// A standard push button at the small control size.
QPushButton* smallButton(const QString& text, QWidget* parent = nullptr);
// A window's header row: the title (title 2, semibold, ink) over a muted
// line (or the given widget in its place), then a stretch; 16 around and
// between. Callers add their controls to `row` after it.
struct WindowHeader {
    QWidget* widget = nullptr;
    QHBoxLayout* row = nullptr;
    QLabel* title = nullptr;
    // None when a widget of the caller's stands in its place.
    QLabel* subtitle = nullptr;
};
WindowHeader windowHeader(const QString& title, QWidget* subtitle = nullptr);
// A page with its items centred one above the other, 10 apart: the empty,
// waiting and message states of a window.
QWidget* centredMessage(std::initializer_list<QWidget*> items);
// A centred progress indicator above a line in ink.
QWidget* waitingMessage(const QString& text);
// A horizontal line of one pixel in the rule colour.
QFrame* divider(QWidget* parent = nullptr);
// A vertical line of one pixel in the rule colour.
QFrame* verticalDivider(QWidget* parent = nullptr);
// A borderless button showing one icon of the bar-icon size.
QToolButton* iconButton(const QString& icon, const QColor& colour, const QString& help, QWidget* parent = nullptr);

} // namespace ViewParts

// A capsule with a label: a class or tag chip. Filled with the accent and
// lettered in onAccent when on; paper with a rule outline otherwise.
class Chip final : public QAbstractButton {
    Q_OBJECT
public:
    // detail: the detail pane's chips (subheadline, paper when off);
    // labelling: the reference window's (callout, roomier, surface when off).
    enum class Look { detail, labelling };

    explicit Chip(const QString& text, QWidget* parent = nullptr);

    void setLook(Look look);
    Look look() const { return look_; }
    void setOn(bool on);
    bool isOn() const { return on_; }
    // A person mark before the text: the user's own choice.
    void setUserMark(bool mark);
    bool hasUserMark() const { return userMark_; }
    void setStruckThrough(bool struck);
    bool isStruckThrough() const { return struck_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;
    QSize padding() const;
    Look look_ = Look::detail;
    bool on_ = false;
    bool userMark_ = false;
    bool struck_ = false;
};

// A small on/off switch: a capsule with a round knob, accent when on.
class MiniSwitch final : public QAbstractButton {
    Q_OBJECT
public:
    explicit MiniSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
