#pragma once

#include "theme/Local.h"
#include "vision/ReferenceSet.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <vector>

class AppModel;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class VisionController;

// The window "vision": the API key, a pilot of each model on the reference
// set with what it scored and cost, and the approval of one model for the
// whole library. Every action is the controller's; the window reads the
// reference set and the number of families still waiting, and shows them.
class VisionTagsView final : public QWidget {
    Q_OBJECT
public:
    VisionTagsView(AppModel& model, VisionController& vision, QWidget* parent = nullptr);

    // Reads the reference set again and counts the families still waiting.
    QCoro::Task<void> reload();
    // The approve button: asks before anything is sent.
    void askToSend();

    // From the first show until the reference set and the waiting families
    // were read; and again while a reload runs.
    bool isLoading() const { return loading_; }
    const QString& keyText() const { return keyText_.get(); }
    int pendingCount() const { return pendingCount_.get(); }
    bool isConfirming() const { return confirmBatch_.get(); }
    const ReferenceSet& reference() const { return reference_.get(); }
    // The reference families that are in the library, in the set's order.
    std::vector<FamilySummary> referenceFamilies() const;

    QLineEdit* keyField() const { return keyField_; }
    QPushButton* saveKeyButton() const { return saveKey_; }
    QPushButton* removeKeyButton() const { return removeKey_; }
    QWidget* savedKeyRow() const { return savedRow_; }
    const std::vector<QPushButton*>& pilotButtons() const { return pilotButtons_; }
    QLabel* labeledLabel() const { return labeled_; }
    // The lines of the report blocks, top to bottom.
    QStringList reportLines() const;
    QComboBox* modelPicker() const { return picker_; }
    QLabel* pendingLabel() const { return pending_; }
    QLabel* approvedLabel() const { return approved_; }
    QPushButton* approveButton() const { return approve_; }
    QLabel* waitingLabel() const { return waiting_; }
    QLabel* statusLabel() const { return status_; }
    // The open confirmation, or none.
    QMessageBox* confirmation() const { return confirmation_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeKeyBox();
    QWidget* makePilotBox();
    QWidget* makeFullBox();
    void startReload();
    void refresh();
    void rebuildReports();

    AppModel& model_;
    VisionController& vision_;
    Local<QString> keyText_;
    Local<int> pendingCount_;
    Local<bool> confirmBatch_;
    Local<ReferenceSet> reference_;
    bool shownOnce_ = false;
    bool loading_ = true;
    bool lastRunning_ = false;

    QLineEdit* keyField_ = nullptr;
    QPushButton* saveKey_ = nullptr;
    QPushButton* removeKey_ = nullptr;
    QWidget* savedRow_ = nullptr;
    QWidget* entryRow_ = nullptr;
    QLabel* intro_ = nullptr;
    QLabel* labeled_ = nullptr;
    std::vector<QPushButton*> pilotButtons_;
    QVBoxLayout* reports_ = nullptr;
    QComboBox* picker_ = nullptr;
    QLabel* pending_ = nullptr;
    QLabel* approved_ = nullptr;
    QPushButton* approve_ = nullptr;
    QLabel* waiting_ = nullptr;
    QLabel* status_ = nullptr;
    QPointer<QMessageBox> confirmation_;
};
