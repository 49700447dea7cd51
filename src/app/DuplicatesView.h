#pragma once

#include "app/DuplicateTexts.h"
#include "duplicates/DuplicatePlan.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

class AppModel;
class MiddleElidedLabel;
class QLabel;

class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

// The window "duplicates": the library's duplicate groups, a keep choice in
// each, what becomes of every other copy and why, and the move of the spare
// copies to the Trash after a confirmation. The scan, the plan and the
// removal are the model's; the view keeps only its own state.
class DuplicatesView final : public QWidget {
    Q_OBJECT
public:
    explicit DuplicatesView(AppModel& model, QWidget* parent = nullptr);

    const std::vector<DuplicateFinder::Group>& groups() const { return groups_; }
    const DuplicateFinder::Keeps& keeps() const { return keeps_; }
    const DuplicateFinder::Plan& plan() const { return plan_; }
    bool isScanning() const { return scanning_; }
    bool isWorking() const { return working_; }
    const std::optional<QString>& message() const { return message_; }

    // Reads the groups again, keeps the choices that still fit and plans.
    QCoro::Task<void> scan();
    // Moves the planned files, rescans, then shows the result line.
    QCoro::Task<void> remove();
    // The keep control of a row: keeps that file in its group and replans.
    void chooseKeep(const QString& groupID, const QString& path);
    // The Move button: replans, then asks when something is to go.
    void askToMove();
    // Starts a scan that nothing waits for ("Scan Again").
    void startScan();

    // One row of a group's section.
    struct Row {
        QString groupID;
        QString path;
        QToolButton* keep = nullptr;
        MiddleElidedLabel* family = nullptr;
        MiddleElidedLabel* style = nullptr;
        QLabel* state = nullptr;
        QLabel* stay = nullptr;
        QPushButton* show = nullptr;
    };
    const std::vector<Row>& rows() const { return rows_; }
    QLabel* statusLabel() const { return status_; }
    QPushButton* scanButton() const { return scanAgain_; }
    QPushButton* moveButton() const { return move_; }
    // The open confirmation, or none.
    QMessageBox* confirmation() const { return confirmation_; }

private:
    void familiesChanged();
    void rebuildList();
    void refresh();
    QWidget* makeHeader();
    QWidget* makeSection(const DuplicateFinder::Group& group);
    QWidget* makeRow(const DuplicateFinder::Group& group, const DuplicateFinder::File& file);

    AppModel& model_;
    std::vector<DuplicateFinder::Group> groups_;
    DuplicateFinder::Keeps keeps_;
    DuplicateFinder::Plan plan_;
    bool scanning_ = true;
    bool working_ = false;
    std::optional<QString> message_;
    // The family count the last scan was started for.
    std::optional<qsizetype> scanKey_;

    QLabel* status_ = nullptr;
    QPushButton* scanAgain_ = nullptr;
    QPushButton* move_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QWidget* listContent_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    std::vector<Row> rows_;
    QPointer<QMessageBox> confirmation_;
};
