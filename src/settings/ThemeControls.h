#pragma once

#include "theme/Local.h"
#include "theme/Palette.h"
#include "settings/ThemeControlRules.h"

#include <QAbstractButton>
#include <QColor>
#include <QScrollArea>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

// The colours the theme controls draw with. The Settings window hands in the
// colours of the theme being chosen, so its controls show a new choice at
// once; without that they take the active theme's.
struct ControlColours {
    QColor accent;
    QColor onAccent;
    QColor ink;
    QColor controlFill;

    static ControlColours of(const Palette::Theme& theme, bool dark);
    static ControlColours active();
};

// The custom-colour slider: a capsule of the spectrum from white through the
// hues to black with a knob where the seed lies. Pointer, arrow keys and the
// accessibility adjust actions move the knob; a move that lands on a colour
// other than the seed hands that colour to the host.
class SpectrumBar final : public QWidget {
    Q_OBJECT
public:
    using Choose = std::function<void(Palette::Packed)>;
    SpectrumBar(std::optional<Palette::Packed> seed, Choose choose, QWidget* parent = nullptr);

    void setSeed(std::optional<Palette::Packed> seed);
    std::optional<double> position() const { return knob_.position(); }
    QString accessibleValue() const;
    // The accessibility adjust actions.
    void increment();
    void decrement();
    void setColours(const ControlColours& colours);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void apply(std::optional<Palette::Packed> chosen);

    SpectrumKnob knob_;
    Choose choose_;
    ControlColours colours_;
};

// One round colour swatch with its name under it; the host decides whether
// it is the current choice.
class ThemeSwatch final : public QAbstractButton {
    Q_OBJECT
public:
    ThemeSwatch(const QString& name, Palette::Packed colour, bool selected, std::function<void()> action,
                QWidget* parent = nullptr);

    QString name() const { return name_; }
    Palette::Packed colour() const { return colour_; }
    void setSelected(bool selected);
    bool isSelected() const { return isChecked(); }
    void setColours(const ControlColours& colours);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // The host alone decides the selection: a click does not toggle it.
    void nextCheckState() override {}

private:
    QString name_;
    Palette::Packed colour_;
    ControlColours colours_;
};

// A segmented picker in theme colours. Options are given by their labels;
// the selection is an index, and one that names no option highlights none.
class ThemedSegments final : public QWidget {
    Q_OBJECT
public:
    ThemedSegments(const QStringList& labels, Binding<int> selection, QWidget* parent = nullptr);

    // Reads the selection again (after the host changed it).
    void refresh();
    QList<QAbstractButton*> segments() const { return segments_; }
    void setColours(const ControlColours& colours);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Binding<int> selection_;
    QList<QAbstractButton*> segments_;
    ControlColours colours_;
};

// A small picture of the main window in a theme's light or dark values,
// whatever appearance the window around it has.
class ThemePreview final : public QWidget {
    Q_OBJECT
public:
    ThemePreview(const Palette::Theme& theme, bool dark, QWidget* parent = nullptr);

    void setTheme(const Palette::Theme& theme);
    bool isDark() const { return dark_; }
    // The value of a token as this preview paints it.
    QColor colour(const Palette::Token& token) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Palette::Theme theme_;
    bool dark_;
};

// A vertical scroll view 600 wide whose height follows the content's measured
// height up to what the screen shows.
class ScreenCappedScroll final : public QScrollArea {
    Q_OBJECT
public:
    explicit ScreenCappedScroll(QWidget* content, QWidget* parent = nullptr);

    // The content's natural height; 0 or less while nothing was measured.
    void setContentHeight(double height);
    double contentHeight() const { return contentHeight_; }
    // The cap for the screen this view is on (its primary screen's visible height).
    static int screenCap();

private:
    void resize();
    double contentHeight_ = 0;
};
