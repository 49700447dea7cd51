#pragma once

#include "theme/Local.h"

#include <QWidget>

class AppModel;
class IconButton;
class IconView;
class QLabel;
class QLineEdit;

// The library search field: a capsule that widens while it is focused or
// holds text. Every keystroke writes the model's search text; Escape clears
// the text and keeps the focus, or, with no text, leaves the field.
class SearchCapsuleView final : public QWidget {
    Q_OBJECT
public:
    explicit SearchCapsuleView(AppModel& model, QWidget* parent = nullptr);

    bool focused() const { return focused_.get(); }
    bool expanded() const;
    QLineEdit* field() const { return field_; }
    QString placeholderText() const;
    bool clearButtonShown() const;

signals:
    // The capsule would now take another width.
    void expandedChanged();
    // Escape (or Ctrl+.) on the empty field gave up the keyboard focus.
    void left();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void refresh();

    AppModel& model_;
    Local<bool> focused_;
    IconView* glass_;
    QLineEdit* field_;
    QLabel* placeholder_;
    IconButton* clear_;
    bool wasExpanded_ = false;
};

// The strip at the leading end of the toolbar: the sidebar button, a spacer
// as wide as the model's search inset, and the search capsule.
class TitleStripView final : public QWidget {
public:
    TitleStripView(AppModel& model, std::function<void()> toggleSidebar, QWidget* parent = nullptr);

    SearchCapsuleView* search() const { return search_; }
    IconButton* sidebarButton() const { return sidebar_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    AppModel& model_;
    IconButton* sidebar_;
    SearchCapsuleView* search_;
};

// The window's toolbar row: the title strip at the leading end, placed by
// the strip's layout formula against the detail column's edge, and the
// details toggle at the trailing end.
class TitleBar final : public QWidget {
public:
    static constexpr int barHeight = 52;
    // Where the strip begins: the toolbar's own leading inset.
    static constexpr double stripStart = 10;

    TitleBar(AppModel& model, std::function<void()> toggleSidebar, QWidget* parent = nullptr);

    TitleStripView* strip() const { return strip_; }
    IconButton* detailsToggle() const { return details_; }
    // Lays the strip out again (the model's relayoutTitlebar calls this).
    void relayout();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshDetailsToggle();

    AppModel& model_;
    TitleStripView* strip_;
    IconButton* details_;
};

// The rows and grid switch: a capsule with one button per mode; the button of
// the current mode is filled with the accent. In list mode neither is.
class ViewModeToggle final : public QWidget {
public:
    explicit ViewModeToggle(AppModel& model, QWidget* parent = nullptr);

    IconButton* rowsButton() const { return rows_; }
    IconButton* gridButton() const { return grid_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    AppModel& model_;
    IconButton* rows_;
    IconButton* grid_;
};
