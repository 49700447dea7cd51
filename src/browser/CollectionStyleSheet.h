#pragma once

#include "store/CollectionFile.h"

#include <QAbstractButton>
#include <QColor>
#include <QDialog>

#include <optional>
#include <vector>

class AppModel;
class IconView;
class QPushButton;

// One cell of the colour grid: a filled circle, ringed when chosen.
// A 34 by 32 cell of the sheet's grids that is chosen or not; clicking it
// never takes the keyboard focus.
class ChoiceCell : public QAbstractButton {
    Q_OBJECT
public:
    ChoiceCell(const QString& name, QWidget* parent);
    void setChosen(bool chosen);
    bool isChosen() const { return chosen_; }
    QSize sizeHint() const override { return {34, 32}; }

protected:
    // A click chooses through the sheet; the checked state only reports
    // the choice, so it never flips by itself.
    void nextCheckState() override {}

private:
    bool chosen_ = false;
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
    std::vector<ColorSwatch*> swatches_;
    std::vector<IconCell*> iconCells_;
    QPushButton* saveButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};
