#pragma once

#include <QWidget>

class AppModel;
class QLabel;
class QPushButton;

// The one-line warning above the results list that some active font files
// have moved or been deleted, with a button that repairs them. The main
// window shows it while the model has missing active files (shouldShow);
// the banner keeps its count up to date.
class MissingBanner final : public QWidget {
    Q_OBJECT
public:
    explicit MissingBanner(AppModel& model, QWidget* parent = nullptr);

    // The same words for every count, one included.
    static QString text(qsizetype count);
    static bool shouldShow(const AppModel& model);

    QLabel* textLabel() const { return text_; }
    QPushButton* repairButton() const { return repair_; }

private:
    void refresh();

    AppModel& model_;
    QLabel* text_ = nullptr;
    QPushButton* repair_ = nullptr;
};
