#pragma once

#include "theme/Local.h"

#include <QWidget>

class AppModel;
class IconButton;
class QLabel;
class QLineEdit;
class QMenu;
class QSlider;
class ViewModeToggle;

// The strip across the top of the results: the sample text, the preview
// size, the view switch and the menu of view options. It keeps nothing of its
// own but its measured width, which chooses the full or the compact form.
class TopBar final : public QWidget {
    Q_OBJECT
public:
    explicit TopBar(AppModel& model, QWidget* parent = nullptr);

    bool compact() const;
    // The compact form's least width: below 640 the bar is compact, and the
    // full form needs less than 640.
    QSize minimumSizeHint() const override;
    double measuredWidth() const { return barWidth_.get(); }
    QLineEdit* textField() const { return text_; }
    QSlider* slider() const { return slider_; }
    QLabel* sizeValue() const { return value_; }
    QLabel* previewLabel() const { return previewLabel_; }
    QLabel* sizeLabel() const { return sizeLabel_; }
    IconButton* optionsButton() const { return options_; }
    ViewModeToggle* viewSwitch() const { return switch_; }
    // The view-options menu as it would open now.
    QMenu* buildMenu(QWidget* parent);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    AppModel& model_;
    Local<double> barWidth_;
    QWidget* previewGroup_;
    QWidget* sizeGroup_;
    QLabel* previewLabel_;
    QLineEdit* text_;
    QLabel* sizeLabel_;
    QSlider* slider_;
    QLabel* value_;
    ViewModeToggle* switch_;
    IconButton* options_;
};
