#pragma once

#include "previews/CompareLayout.h"

#include <QWidget>

#include <map>
#include <vector>

class AppModel;
class ComparePane;
class PreviewCache;
class PreviewQueue;
class QButtonGroup;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSlider;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class UserDefaults;

// The content of the comparison window: a bar of sample settings, a rule,
// and either an empty state or a scrolling grid of one ComparePane per
// compared family. Shows the model's compare list; its four settings live
// in the user defaults and are written at once. Main thread only.
class CompareView final : public QWidget {
    Q_OBJECT
public:
    // The id of the window that shows it, one at a time.
    static inline const QString sceneID = QStringLiteral("compare");
    // The smallest size of its window.
    static constexpr QSize minimumWindowSize{720, 520};

    CompareView(AppModel& model, UserDefaults& defaults, QWidget* parent = nullptr, PreviewQueue* queue = nullptr,
                PreviewCache* cache = nullptr);

    const CompareLayout::Settings& settings() const { return settings_; }
    // The grid as last laid out.
    const CompareLayout::Grid& grid() const { return grid_; }
    // The panes in order.
    std::vector<ComparePane*> panes() const;

    // For tests and the screenshots: the controls.
    QLineEdit* textField() const { return field_; }
    QToolButton* presetsButton() const { return presets_; }
    QSlider* sizeSlider() const { return slider_; }
    QComboBox* scalingPicker() const { return scaling_; }
    QPushButton* sideBySideButton() const { return sideBySide_; }
    QPushButton* stackedButton() const { return stacked_; }
    QPushButton* addSelectedButton() const { return addSelected_; }
    // The empty state's title, line and button (hidden without one).
    QLabel* emptyTitle() const { return emptyTitle_; }
    QPushButton* emptyButton() const { return emptyButton_; }
    bool showsGrid() const;
    // The bar's groups of controls and how many lines they take.
    const std::vector<QWidget*>& barGroups() const { return barGroups_; }
    int barRows() const { return barLineOf_.empty() ? 0 : barLineOf_.back() + 1; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void change(const std::function<void(CompareLayout::Settings&)>& edit);
    void refresh();
    void layoutGrid();
    void updateBar();
    // The groups of settings on as many lines as the width needs.
    void arrangeBar();

    AppModel& model_;
    UserDefaults& defaults_;
    PreviewQueue* queue_;
    PreviewCache* cache_;
    CompareLayout::Settings settings_;
    CompareLayout::Grid grid_;

    QVBoxLayout* barLines_ = nullptr;
    // Sample text, size, scaling, layout, Add Selected.
    std::vector<QWidget*> barGroups_;
    // The line each group is on.
    std::vector<int> barLineOf_;
    QLineEdit* field_ = nullptr;
    QToolButton* presets_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* sizeLabel_ = nullptr;
    QComboBox* scaling_ = nullptr;
    QPushButton* sideBySide_ = nullptr;
    QPushButton* stacked_ = nullptr;
    QPushButton* addSelected_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QWidget* empty_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    QLabel* emptyLine_ = nullptr;
    QPushButton* emptyButton_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* gridHost_ = nullptr;
    QGridLayout* gridLayout_ = nullptr;
    // Panes by family id: a family that moves keeps its pane and chosen style.
    std::map<std::int64_t, ComparePane*> panes_;
    std::vector<std::int64_t> order_;
};
