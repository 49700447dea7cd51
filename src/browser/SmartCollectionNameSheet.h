#pragma once

#include "model/AppModel.h"

#include <QDialog>

#include <optional>
#include <vector>

class OneLineLabel;
class QLabel;
class QLineEdit;
class QPushButton;

// The sheet that names a new smart collection made of the current filters
// and search, or renames one. It checks the name against the names in use as
// the user types; what the store answers shows in the main window, not here.
class SmartCollectionNameSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 380;

    SmartCollectionNameSheet(AppModel& model, AppModel::SmartPrompt prompt, QWidget* parent = nullptr);

    // The clash message for a name: another collection or smart collection
    // has it, ignoring case and the blanks around it; own is the id of the
    // smart collection being renamed, which does not count.
    static std::optional<QString> nameClash(const QString& name,
                                            const std::vector<CollectionFile::Collection>& collections,
                                            const std::vector<SmartCollection>& smartCollections,
                                            const std::optional<QString>& own);
    std::optional<QString> nameClash() const;

    // Save or Rename: stores the trimmed name and closes; does nothing while
    // the name is blank or taken.
    void save();

    QLineEdit* nameField() const { return field_; }
    QLabel* clashLabel() const { return clashLabel_; }
    QPushButton* saveButton() const { return saveButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    OneLineLabel* titleLabel() const { return title_; }
    OneLineLabel* summaryLabel() const { return summary_; }

private:
    void nameChanged();

    AppModel& model_;
    AppModel::SmartPrompt prompt_;
    OneLineLabel* title_ = nullptr;
    OneLineLabel* summary_ = nullptr;
    QLineEdit* field_ = nullptr;
    QLabel* clashLabel_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
};
