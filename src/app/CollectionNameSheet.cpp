/*
 * Asks for a collection's name in a dialog and passes the answer to the model. Edits in the field
 * and changes to the model's collections or smart collections both lead to refresh, which reruns
 * the name check and sets the problem line and the confirm button from it. The static functions
 * work from their arguments alone; the member versions feed them the field's text and the model's
 * present lists. Saving repeats the same check before it calls the model, then closes the dialog.
 */
#include "app/CollectionNameSheet.h"

#include "app/SheetParts.h"
#include "theme/ActiveTheme.h"
#include "theme/Controls.h"
#include "browser/ViewParts.h"
#include "records/Text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CollectionNameSheet::CollectionNameSheet(AppModel& model, AppModel::CollectionPrompt prompt, QWidget* parent)
    : QDialog(parent), model_(model), prompt_(std::move(prompt)) {
    setWindowTitle(title(prompt_));
    setFixedWidth(380);
    SheetParts::fillBackground(this, ActiveTheme::surface());

    auto* column = new QVBoxLayout(this);
    column->setSpacing(14);
    column->setContentsMargins(20, 20, 20, 20);
    // Ties the dialog's size to the layout's size hint, so it grows when the problem line appears
    // and shrinks when it goes.
    column->setSizeConstraint(QLayout::SetFixedSize);

    column->addWidget(ViewParts::label(title(prompt_), TextStyle::headline, ActiveTheme::ink(), this));
    if (const std::optional<QString> line = familiesLine(prompt_)) {
        QLabel* families = ViewParts::label(*line, TextStyle::callout, ActiveTheme::muted(), this);
        families->setWordWrap(true);
        column->addWidget(families);
    }

    field_ = new QLineEdit(this);
    field_->setPlaceholderText(QStringLiteral("Collection name"));
    // 340 plus the two side margins of 20 gives the 380 set as the dialog's width.
    field_->setMinimumWidth(340);
    column->addWidget(field_);

    problem_ = ViewParts::label(QString(), TextStyle::callout, ActiveTheme::review(), this);
    problem_->setWordWrap(true);
    problem_->hide();
    column->addWidget(problem_);

    const SheetButtons buttons = sheetButtons(this, confirmTitle(prompt_));
    cancel_ = buttons.cancel;
    confirm_ = buttons.confirm;
    column->addLayout(buttons.row);

    connect(confirm_, &QPushButton::clicked, this, &CollectionNameSheet::save);
    connect(field_, &QLineEdit::textChanged, this, &CollectionNameSheet::refresh);
    // The lists can change while the sheet is open, so a name that was free may begin to clash
    // without a key being pressed.
    connect(&model_, &AppModel::changed, this, [this](ModelProperty property) {
        if (property == ModelProperty::collections || property == ModelProperty::smartCollections) {
            refresh();
        }
    });
    if (prompt_.kind == AppModel::CollectionPrompt::Kind::rename && prompt_.target) {
        field_->setText(prompt_.target->name);
    }
    // For a new collection nothing has set the field's text, so no signal has fired yet; this call
    // disables the confirm button for the empty field.
    refresh();
}

QString CollectionNameSheet::trimmed(const QString& name) {
    return name.trimmed();
}

std::optional<QString> CollectionNameSheet::nameProblem(const QString& name, const AppModel::CollectionPrompt& prompt,
                                                        const std::vector<CollectionFile::Collection>& collections,
                                                        const std::vector<SmartCollection>& smartCollections) {
    const QString candidate = trimmed(name);
    // An empty name gives no message, so the sheet does not open with a complaint; canSave refuses
    // it separately.
    if (candidate.isEmpty()) {
        return std::nullopt;
    }
    const bool renaming = prompt.kind == AppModel::CollectionPrompt::Kind::rename && prompt.target.has_value();
    for (const CollectionFile::Collection& collection : collections) {
        // Compared by id, so changing only the case, such as "serif" to "Serif", does not clash
        // with the collection's own old name.
        if (renaming && collection.id == prompt.target->id) {
            continue;
        }
        if (Text::equalsIgnoringCase(collection.name, candidate)) {
            return clashMessage;
        }
    }
    for (const SmartCollection& smart : smartCollections) {
        if (Text::equalsIgnoringCase(smart.name, candidate)) {
            return clashMessage;
        }
    }
    return std::nullopt;
}

QString CollectionNameSheet::title(const AppModel::CollectionPrompt& prompt) {
    if (prompt.kind == AppModel::CollectionPrompt::Kind::rename && prompt.target) {
        return QStringLiteral("Rename ") + prompt.target->name;
    }
    return QStringLiteral("New Collection");
}

std::optional<QString> CollectionNameSheet::familiesLine(const AppModel::CollectionPrompt& prompt) {
    if (prompt.kind != AppModel::CollectionPrompt::Kind::newCollection || prompt.families.isEmpty()) {
        return std::nullopt;
    }
    if (prompt.families.size() == 1) {
        return prompt.families.first() + QStringLiteral(" will be added to it.");
    }
    return QStringLiteral("The %1 selected families will be added to it.").arg(prompt.families.size());
}

QString CollectionNameSheet::confirmTitle(const AppModel::CollectionPrompt& prompt) {
    return prompt.kind == AppModel::CollectionPrompt::Kind::rename ? QStringLiteral("Rename")
                                                                    : QStringLiteral("Create");
}

std::optional<QString> CollectionNameSheet::nameProblem() const {
    return nameProblem(field_->text(), prompt_, model_.collections(), model_.smartCollections());
}

bool CollectionNameSheet::canSave() const {
    // Both tests are needed, because nameProblem reports nothing for an empty name.
    return !trimmed(field_->text()).isEmpty() && !nameProblem().has_value();
}

void CollectionNameSheet::save() {
    if (saved_ || !canSave()) {
        return;
    }
    // Set before the model is called, so a further call, even one made while the model is working,
    // returns above and cannot create or rename twice.
    saved_ = true;
    const QString name = trimmed(field_->text());
    if (prompt_.kind == AppModel::CollectionPrompt::Kind::rename && prompt_.target) {
        model_.renameCollection(*prompt_.target, name);
    } else {
        model_.newCollection(name, prompt_.families);
    }
    accept();
}

void CollectionNameSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    field_->setFocus(Qt::OtherFocusReason);
}

void CollectionNameSheet::refresh() {
    const std::optional<QString> problem = nameProblem();
    // The empty string clears the message of an earlier clash.
    problem_->setText(problem.value_or(QString()));
    problem_->setVisible(problem.has_value());
    confirm_->setEnabled(canSave());
}
