#pragma once

#include "store/CollectionFile.h"

#include <QAbstractButton>
#include <QColor>
#include <QDialog>

#include <optional>
#include <vector>

class AppModel;
class ChoiceGrid;
class IconView;
class QPushButton;

// A 34 by 32 cell of the sheet's grids that is chosen or not. Clicking it
// never takes the keyboard focus; the keyboard reaches its grid as one stop
// of the Tab order (see ChoiceGrid), the arrows move between the cells and
// Space or Return chooses the focused one, which shows a ring.
class ChoiceCell : public QAbstractButton {
    Q_OBJECT
public:
    ChoiceCell(const QString& name, QWidget* parent);
    void setChosen(bool chosen);
    bool isChosen() const { return chosen_; }
    QSize sizeHint() const override { return {34, 32}; }
    void setGrid(ChoiceGrid* grid) { grid_ = grid; }

protected:
    // A click chooses through the sheet; the checked state only reports
    // the choice, so it never flips by itself.
    void nextCheckState() override {}
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // The focus ring: the cell's rounded edge in the accent colour.
    void paintFocusRing(QPainter& painter) const;

private:
    bool chosen_ = false;
    ChoiceGrid* grid_ = nullptr;
};

// The cells of one grid as one stop of the Tab order: only one cell takes
// Tab at a time, the chosen one, or while the focus moves about the grid
// the focused one, so Tab leaves the grid from wherever the arrows took it.
class ChoiceGrid final : public QObject {
    Q_OBJECT
public:
    ChoiceGrid(int columns, QObject* parent) : QObject(parent), columns_(columns) {}
    void add(ChoiceCell* cell);
    bool contains(const QWidget* widget) const;
    // The cell a key moves to from `from`, or none for a key that does not
    // move; an arrow at the grid's edge stays on `from`.
    ChoiceCell* step(ChoiceCell* from, int key) const;
    // The cell that Tab reaches.
    void makeStop(ChoiceCell* cell);
    // Tab reaches the chosen cell again, unless the focus is in the grid.
    void stopAtChosen();

private:
    int columns_;
    std::vector<ChoiceCell*> cells_;
};

class ColorSwatch final : public ChoiceCell {
    Q_OBJECT
public:
    ColorSwatch(const QColor& colour, const QString& name, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
};

// One cell of the icon grid: the icon on a rounded cell, filled when chosen
// and outlined otherwise. A missing icon leaves the cell as it is.
class IconCell final : public ChoiceCell {
    Q_OBJECT
public:
    explicit IconCell(const QString& icon, QWidget* parent = nullptr);
    const QString& icon() const { return icon_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString icon_;
};

// The sheet that chooses a collection's colour and icon. Nothing is stored
// until Save (or Return), which always closes the sheet; Cancel (or Escape)
// closes it and stores nothing.
class CollectionStyleSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr int columns = 12;
    static constexpr int cellWidth = 34;
    static constexpr int cellSpacing = 6;
    static constexpr int sheetWidth = columns * cellWidth + (columns - 1) * cellSpacing + 40;

    CollectionStyleSheet(AppModel& model, CollectionFile::Collection collection, QWidget* parent = nullptr);

    // The choices as they stand: a colour's stored name or none for
    // Default; an icon's name or none for the default icon.
    const std::optional<QString>& color() const { return color_; }
    const std::optional<QString>& icon() const { return icon_; }
    void chooseColor(const std::optional<QString>& name);
    void chooseIcon(const QString& name);
    void save();

    const std::vector<ColorSwatch*>& swatches() const { return swatches_; }
    const std::vector<IconCell*>& iconCells() const { return iconCells_; }
    IconView* headerIcon() const { return headerIcon_; }
    QPushButton* saveButton() const { return saveButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

private:
    void showChoices();

    AppModel& model_;
    CollectionFile::Collection collection_;
    std::optional<QString> color_;
    std::optional<QString> icon_;
    IconView* headerIcon_ = nullptr;
    ChoiceGrid* colourGrid_ = nullptr;
    ChoiceGrid* iconGrid_ = nullptr;
    std::vector<ColorSwatch*> swatches_;
    std::vector<IconCell*> iconCells_;
    QPushButton* saveButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};
