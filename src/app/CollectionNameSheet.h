#pragma once

#include "model/AppModel.h"

#include <QDialog>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

// The sheet that names a new collection or renames one, with a live check
// against the names in use. Closing it any way but a successful save changes
// nothing.
class CollectionNameSheet final : public QDialog {
    Q_OBJECT
public:
    static inline const QString clashMessage = QStringLiteral("There is already a collection with that name.");

    CollectionNameSheet(AppModel& model, AppModel::CollectionPrompt prompt, QWidget* parent = nullptr);

    // The name with white space and line breaks removed from both ends.
    static QString trimmed(const QString& name);
    // The clash message when the trimmed name equals, ignoring letter case
    // only, the name of a collection (the renamed one itself skipped) or of
    // any smart collection; none otherwise, and none for an empty name.
    static std::optional<QString> nameProblem(const QString& name, const AppModel::CollectionPrompt& prompt,
                                              const std::vector<CollectionFile::Collection>& collections,
                                              const std::vector<SmartCollection>& smartCollections);
    // "New Collection", or "Rename " and the collection's name.
    static QString title(const AppModel::CollectionPrompt& prompt);
    // For a new collection with families: what will go into it.
    static std::optional<QString> familiesLine(const AppModel::CollectionPrompt& prompt);
    // "Create" or "Rename".
    static QString confirmTitle(const AppModel::CollectionPrompt& prompt);

    std::optional<QString> nameProblem() const;
    bool canSave() const;
    // Creates or renames through the model and closes; does nothing while
    // the name is empty or clashes.
    void save();

    QLineEdit* nameField() const { return field_; }
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* problemLabel() const { return problem_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    AppModel& model_;
    AppModel::CollectionPrompt prompt_;
    QLineEdit* field_ = nullptr;
    QLabel* problem_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* confirm_ = nullptr;
    bool saved_ = false;
};
