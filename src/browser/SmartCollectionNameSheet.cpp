/*
 * Drives the sheet that saves the current filters as a smart collection or renames an existing
 * one. The constructor settles the mode from the prompt and lays out the widgets for it. From then
 * on each edit of the field, and each change to the model's collections, runs nameChanged, which
 * sets the clash line and the confirm button from what nameClash finds. save makes the same checks
 * once more before it hands the trimmed name to the model and closes the sheet.
 */
#include "browser/SmartCollectionNameSheet.h"

#include "theme/Controls.h"
#include "browser/OneLineLabel.h"
#include "browser/ViewColors.h"
#include "browser/ViewParts.h"
#include "records/Text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

SmartCollectionNameSheet::SmartCollectionNameSheet(AppModel& model, AppModel::SmartPrompt prompt, QWidget* parent)
    : QDialog(parent), model_(model), prompt_(std::move(prompt)) {
    setFixedWidth(sheetWidth);
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, ViewColors::surface());
    setPalette(background);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    // 380 less the 20 pixel margin on either side leaves 340 for the name field.
    const int lineWidth = sheetWidth - 40;

    // A rename needs both the kind and a target. nameClash() and save() repeat this test, so the
    // three must agree: a rename prompt without a target is treated as a save everywhere.
    const bool renaming = prompt_.kind == AppModel::SmartPrompt::Kind::rename && prompt_.target;
    const QFont headline = ViewColors::font(TextStyle::headline);
    title_ = new OneLineLabel(renaming ? QStringLiteral("Rename ") + prompt_.target->name
                                       : QStringLiteral("Save Filters as Smart Collection"),
                              headline, ViewColors::ink(), this);
    column->addWidget(title_);

    if (!renaming) {
        auto* lines = new QVBoxLayout;
        lines->setSpacing(2);
        const QFont callout = ViewColors::font(TextStyle::callout);
        // A temporary record built only to get the summary's wording; it is not handed to the
        // model. The line is worded once and does not follow later filter changes.
        const SmartCollection unsaved(QString(), QString(), model_.filter(), model_.searchText());
        summary_ = new OneLineLabel(unsaved.summary(), callout, ViewColors::muted(), this);
        lines->addWidget(summary_);
        lines->addWidget(
            new OneLineLabel(QStringLiteral("The list updates as your library changes."), callout, ViewColors::muted(), this));
        column->addLayout(lines);
    }

    field_ = new QLineEdit(this);
    field_->setPlaceholderText(QStringLiteral("Smart collection name"));
    field_->setFixedWidth(lineWidth);
    if (renaming) {
        field_->setText(prompt_.target->name);
    }
    column->addWidget(field_);

    clashLabel_ = ViewParts::label(QString(), TextStyle::callout, ViewColors::review(), this);
    clashLabel_->setVisible(false);
    column->addWidget(clashLabel_);

    const SheetButtons buttons = sheetButtons(this, renaming ? QStringLiteral("Rename") : QStringLiteral("Save"));
    cancelButton_ = buttons.cancel;
    saveButton_ = buttons.confirm;
    connect(saveButton_, &QPushButton::clicked, this, &SmartCollectionNameSheet::save);
    column->addLayout(buttons.row);

    connect(field_, &QLineEdit::textChanged, this, &SmartCollectionNameSheet::nameChanged);
    // The lists can change while the sheet is open, so a free name can become taken, or a taken
    // one free, without a keystroke.
    connect(&model_, &ObservableObject::changed, this, [this](ModelProperty property) {
        if (property == ModelProperty::collections || property == ModelProperty::smartCollections) {
            nameChanged();
        }
    });
    // The field was filled before textChanged was connected, so this call sets the button and the
    // clash line for the starting text.
    nameChanged();
    field_->setFocus(Qt::OtherFocusReason);
}

std::optional<QString> SmartCollectionNameSheet::nameClash(const QString& name,
                                                            const std::vector<CollectionFile::Collection>& collections,
                                                            const std::vector<SmartCollection>& smartCollections,
                                                            const std::optional<QString>& own) {
    // Only the typed name is trimmed; stored names are compared as they are.
    const QString trimmed = name.trimmed();
    const QString message = QStringLiteral("There is already a collection with that name.");
    for (const CollectionFile::Collection& collection : collections) {
        if (Text::equalsIgnoringCase(trimmed, collection.name)) {
            return message;
        }
    }
    for (const SmartCollection& smart : smartCollections) {
        // Skipping its own entry lets a rename keep the name or change just its case, as from
        // "Serif" to "serif".
        if (own && smart.id == *own) {
            continue;
        }
        if (Text::equalsIgnoringCase(trimmed, smart.name)) {
            return message;
        }
    }
    return std::nullopt;
}

std::optional<QString> SmartCollectionNameSheet::nameClash() const {
    const std::optional<QString> own =
        prompt_.kind == AppModel::SmartPrompt::Kind::rename && prompt_.target ? std::optional(prompt_.target->id)
                                                                               : std::nullopt;
    return nameClash(field_->text(), model_.collections(), model_.smartCollections(), own);
}

void SmartCollectionNameSheet::nameChanged() {
    const std::optional<QString> clash = nameClash();
    clashLabel_->setVisible(clash.has_value());
    clashLabel_->setText(clash.value_or(QString()));
    // A blank name disables the button without a message.
    saveButton_->setEnabled(!field_->text().trimmed().isEmpty() && !clash);
}

void SmartCollectionNameSheet::save() {
    const QString trimmed = field_->text().trimmed();
    // save() is public and can run without the button, so it cannot rely on the button being
    // disabled.
    if (trimmed.isEmpty() || nameClash()) {
        return;
    }
    if (prompt_.kind == AppModel::SmartPrompt::Kind::rename && prompt_.target) {
        model_.renameSmartCollection(*prompt_.target, trimmed);
    } else {
        model_.saveSmartCollection(trimmed);
    }
    // Closes whether the store took the change or not: a refusal shows as
    // the main window's alert.
    accept();
}
