#pragma once

#include "app/WindowRules.h"
#include "theme/Local.h"

#include <QSplitter>
#include <QWidget>

class AppModel;
class DetailsPane;
class TitleBar;
class TopBar;

// The detail column: the results column and, while shown, the details pane
// at its trailing edge. The pane takes its stored width first; the results
// column gives way before the pane shrinks, down to the pane's minimum.
class DetailColumn final : public QWidget {
public:
    DetailColumn(AppModel& model, QWidget* parent = nullptr);

    QWidget* resultsColumn() const { return results_; }
    DetailsPane* detailsPane() const { return pane_; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showPane(bool shown);
    void place();

    AppModel& model_;
    QWidget* results_;
    DetailsPane* pane_ = nullptr;
};

// The results column: the top bar, the rule under it (not in grid mode), the
// banner of missing files while there are any, and the results with the toast
// laid over their bottom centre.
class ResultsColumn final : public QWidget {
public:
    explicit ResultsColumn(AppModel& model, QWidget* parent = nullptr);

    TopBar* topBar() const { return topBar_; }
    QWidget* rule() const { return rule_; }
    QWidget* banner() const { return banner_; }
    QWidget* results() const { return results_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void placeToast();

    AppModel& model_;
    TopBar* topBar_;
    QWidget* rule_;
    QWidget* banner_ = nullptr;
    QWidget* results_;
    QWidget* toast_ = nullptr;
};

// The split between the sidebar and the detail column, whose divider is not
// drawn but can still be dragged.
class QuietSplitter final : public QSplitter {
public:
    explicit QuietSplitter(QWidget* parent = nullptr);

protected:
    QSplitterHandle* createHandle() override;
};

// The root of the main window: the toolbar row with the title strip and the
// details toggle, then the sidebar and the detail column side by side on the
// paper colour.
class ContentView final : public QWidget {
public:
    explicit ContentView(AppModel& model, QWidget* parent = nullptr);

    TitleBar* titleBar() const { return titleBar_; }
    QSplitter* splitter() const { return split_; }
    QWidget* sidebar() const { return sidebar_; }
    DetailColumn* detailColumn() const { return detail_; }
    SidebarColumns::Visibility columns() const { return columns_.get(); }
    void toggleSidebar();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The content-edge probe: the detail column's left edge in window
    // coordinates, stored in the model when it moved more than 0.5.
    void probe();

    AppModel& model_;
    Local<SidebarColumns::Visibility> columns_;
    TitleBar* titleBar_;
    QSplitter* split_;
    QWidget* sidebar_;
    DetailColumn* detail_;
};
