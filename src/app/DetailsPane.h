#pragma once

#include "app/WindowRules.h"
#include "theme/Local.h"

#include <QDialog>
#include <QWidget>

#include <functional>
#include <optional>

class AppModel;
class QLabel;
class QPushButton;

// The right-hand column of the main window: the focused family's details, or
// a hint when there is nothing to show. Its preferred width is the stored
// "detailsWidth"; the user changes it by dragging the pane's leading edge.
class DetailsPane final : public QWidget {
public:
    static inline const QString widthKey = QStringLiteral("detailsWidth");

    explicit DetailsPane(AppModel& model, QWidget* parent = nullptr);

    // The stored width as the pane uses it.
    double preferredWidth() const;
    DetailsPaneRules::Content content() const { return content_; }
    QString hintText() const;

    // A drag of the leading edge, by its total horizontal movement.
    void dragMoved(double translation);
    void dragEnded();
    std::optional<double> dragStart() const { return dragStart_.get(); }

    // The grab area over the pane's leading edge: 9 pixels wide, reaching 4
    // beyond the edge on either side, so it lives in the pane's parent.
    QWidget* grabArea() const { return grab_; }
    void placeGrabArea();

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    AppModel& model_;
    Local<std::optional<double>> dragStart_;
    DetailsPaneRules::Content content_ = DetailsPaneRules::Content::selectFamily;
    QWidget* detail_ = nullptr;
    QLabel* hint_ = nullptr;
    QWidget* grab_ = nullptr;
};

// The one confirmation before something is deleted: a title, a message, the
// red button that deletes and Cancel. Escape cancels; Return confirms
// nothing; no button holds the focus when it opens.
class DeleteSheet final : public QDialog {
public:
    DeleteSheet(const QString& title, const QString& message, const QString& action, std::function<void()> remove,
                QWidget* parent = nullptr);

    QPushButton* deleteButton() const { return delete_; }
    QPushButton* cancelButton() const { return cancel_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void clearFocusSoon();

    bool clearFocusOnce_ = false;
    QPushButton* delete_;
    QPushButton* cancel_;
};
