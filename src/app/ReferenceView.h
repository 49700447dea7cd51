#pragma once

#include "app/ReferencePresenter.h"

#include <QHash>
#include <QWidget>

class AppModel;
class Chip;
class IconView;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;

// The window "reference": the families of the reference set on the left,
// and on the right the header with the count and the local score, and the
// editor of the current family: its specimen sheet at half size, the class
// picker, the tag chips of the Style, Use and Tone groups, and Previous and
// Next.
class ReferenceView final : public QWidget {
    Q_OBJECT
public:
    static inline const QString sceneID = QStringLiteral("reference");

    explicit ReferenceView(AppModel& model, QWidget* parent = nullptr);

    ReferencePresenter& presenter() { return presenter_; }

    QListWidget* list() const { return list_; }
    QLabel* countLabel() const { return count_; }
    QLabel* scoreLabel() const { return score_; }
    QLabel* abstainedLabel() const { return abstained_; }
    QLabel* errorLabel() const { return error_; }
    QLabel* messageLabel() const { return message_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* specimenLabel() const { return specimen_; }
    QComboBox* classPicker() const { return classPicker_; }
    Chip* chip(const QString& tag) const { return chips_.value(tag); }
    QPushButton* previousButton() const { return previous_; }
    QPushButton* nextButton() const { return next_; }
    // The editor is shown (else the message).
    bool showsEditor() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeEditor();
    void refresh();
    void refreshList();
    void refreshSpecimen();

    ReferencePresenter presenter_;
    QListWidget* list_ = nullptr;
    QStringList listedNames_;
    QLabel* count_ = nullptr;
    QLabel* score_ = nullptr;
    QLabel* abstained_ = nullptr;
    QLabel* error_ = nullptr;
    QStackedWidget* area_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* specimen_ = nullptr;
    QComboBox* classPicker_ = nullptr;
    QHash<QString, Chip*> chips_;
    QPushButton* previous_ = nullptr;
    QPushButton* next_ = nullptr;
};
