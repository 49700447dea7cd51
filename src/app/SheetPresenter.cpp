/*
 * Shows the first due sheet, confirmation or alert as a window-modal dialog and goes on to the
 * next when it closes. A model change, the window's Show event or a closed dialog leads to
 * schedule(), which runs presentNext() from the event loop. That walks the order, builds a dialog
 * through make() and listens for its finished signal. closed() then clears the state that made the
 * presentation due, runs a confirmed action and schedules again. dialog_ keeps a second dialog
 * from being opened over the first, and current_ names what it shows.
 */
#include "app/SheetPresenter.h"

#include "app/CollectionNameSheet.h"
#include "app/ProblemsView.h"
#include "app/WelcomeView.h"
#include "paths/AppPaths.h"

#include <QLabel>
#include <QMessageBox>
#include <QEvent>
#include <QPushButton>
#include <QTimer>

namespace {

// The priority that due() and presentNext() both walk: with the welcome sheet and an error due
// together, the welcome sheet comes first and the error after it closes. A value left out of this
// list is not presented, even when isDue() is true for it.
constexpr SheetPresenter::Presentation order[] = {
    SheetPresenter::Presentation::welcome,        SheetPresenter::Presentation::problems,
    SheetPresenter::Presentation::linkSheet,      SheetPresenter::Presentation::collectionName,
    SheetPresenter::Presentation::collectionDelete, SheetPresenter::Presentation::smartName,
    SheetPresenter::Presentation::smartDelete,    SheetPresenter::Presentation::googleAdd,
    SheetPresenter::Presentation::error,
};

} // namespace

namespace {

// The informative text would otherwise be read as markup when it looks like
// some; messages carry file and family names.
void setPlainInformativeText(QMessageBox* box, const QString& message) {
    box->setInformativeText(message);
    // QMessageBox offers no access to this label, so it is looked up by the object name Qt gives
    // it. setInformativeText() has to run before, because it creates the label. The text is set
    // again once the format is plain.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
        informative->setText(message);
    }
}

} // namespace

QMessageBox* plainMessageBox(QWidget* parent, const QString& title, const QString& message) {
    auto* box = new QMessageBox(parent);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(title);
    box->setText(title);
    setPlainInformativeText(box, message);
    return box;
}

SheetPresenter::DeleteTexts SheetPresenter::collectionDeleteTexts(const CollectionFile::Collection& collection) {
    return {QStringLiteral("Delete the collection ") + collection.name + QLatin1Char('?'),
            QStringLiteral("The fonts stay in your library, only the collection goes away."),
            QStringLiteral("Delete Collection")};
}

SheetPresenter::DeleteTexts SheetPresenter::smartDeleteTexts(const SmartCollection& smart) {
    return {QStringLiteral("Delete the smart collection ") + smart.name + QLatin1Char('?'),
            QStringLiteral("Only the saved filters go away, your fonts are untouched."),
            QStringLiteral("Delete Smart Collection")};
}

QString SheetPresenter::googleAddTitle(const PendingGoogleAdd& pending) {
    return QStringLiteral("Add %1 families from Google Fonts?").arg(pending.names.size());
}

QString SheetPresenter::googleAddButton(const PendingGoogleAdd& pending) {
    return QStringLiteral("Add %1").arg(pending.names.size());
}

SheetPresenter::SheetPresenter(QWidget* window, AppModel& model, UserDefaults& defaults,
                               std::optional<QString> sampleFolder)
    : QObject(window), window_(window), model_(model), defaults_(defaults), sampleFolder_(std::move(sampleFolder)),
      showWelcome_(!AppPaths::welcomeSeen(defaults)) {
    connect(&model_, &AppModel::changed, this, &SheetPresenter::modelChanged);
    // presentNext() gives up while the window is hidden and does not try again by itself, so the
    // Show event has to start a new check.
    window->installEventFilter(this);
    // The first check waits for the event loop, which leaves time to set the factories after
    // construction. A due sheet whose factory is still missing by then is cleared instead of
    // shown.
    schedule();
}

bool SheetPresenter::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Show) {
        schedule();
    }
    return QObject::eventFilter(watched, event);
}

SheetPresenter::~SheetPresenter() = default;

bool SheetPresenter::isDue(Presentation presentation) const {
    switch (presentation) {
    case Presentation::welcome: return showWelcome_;
    case Presentation::problems: return model_.showProblems();
    case Presentation::linkSheet: return model_.showLinkSheet();
    case Presentation::collectionName: return model_.collectionPrompt().has_value();
    case Presentation::collectionDelete: return model_.collectionToDelete().has_value();
    case Presentation::smartName: return model_.smartPrompt().has_value();
    case Presentation::smartDelete: return model_.smartToDelete().has_value();
    case Presentation::googleAdd: return model_.googleAddToConfirm().has_value();
    case Presentation::error: return model_.errorMessage().has_value();
    }
    return false;
}

std::optional<SheetPresenter::Presentation> SheetPresenter::due() const {
    for (const Presentation presentation : order) {
        if (isDue(presentation)) {
            return presentation;
        }
    }
    return std::nullopt;
}

std::optional<SheetPresenter::Presentation> SheetPresenter::current() const {
    // dialog_ decides, since it turns null when the dialog is destroyed, even if finished never
    // came and current_ still holds a value.
    return dialog_ ? current_ : std::nullopt;
}

void SheetPresenter::schedule() {
    // Several changes in one turn of the event loop share one check: three calls start a single
    // timer.
    if (scheduled_) {
        return;
    }
    scheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        // Reset before presenting, so that a schedule() called while presentNext() runs, for
        // example through a property it clears, starts another check.
        scheduled_ = false;
        presentNext();
    });
}

void SheetPresenter::modelChanged(ModelProperty property) {
    // A new error arriving while the alert is open replaces its text in place, as no second dialog
    // is opened for it.
    if (property == ModelProperty::errorMessage && current() == Presentation::error && model_.errorMessage()) {
        // The alert shows the message as it is now.
        if (auto* box = qobject_cast<QMessageBox*>(dialog_.data())) {
            setPlainInformativeText(box, *model_.errorMessage());
        }
    }
    // A presentation whose property was cleared elsewhere goes away.
    if (const std::optional<Presentation> shown = current(); shown && !isDue(*shown)) {
        // Rejecting finishes the dialog, and closed() then schedules the next check, so this path
        // returns without doing so.
        dialog_->reject();
        return;
    }
    schedule();
}

void SheetPresenter::presentNext() {
    if (dialog_ || !window_ || !window_->isVisible()) {
        return;
    }
    // The walk goes on after a presentation that cannot be shown. With no link sheet factory and
    // an error waiting, the link sheet's property is cleared and the error is shown in the same
    // pass.
    for (const Presentation presentation : order) {
        if (!isDue(presentation)) {
            continue;
        }
        // Reset before make(), which may set a new action; nothing left from an earlier dialog can
        // then be confirmed by this one.
        onConfirm_ = nullptr;
        confirmed_ = false;
        QDialog* dialog = make(presentation);
        if (dialog == nullptr) {
            // Nothing can show it here.
            clear(presentation);
            continue;
        }
        current_ = presentation;
        dialog_ = dialog;
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        // The dialog is captured and compared so that a finished signal from one that is no longer
        // current changes nothing.
        connect(dialog, &QDialog::finished, this, [this, presentation, dialog] {
            if (dialog_ != dialog) {
                return;
            }
            // Both are reset before closed(), because clearing the property there brings
            // modelChanged() back in. If the dialog still counted as shown, it would be found no
            // longer due and rejected a second time.
            dialog_ = nullptr;
            current_.reset();
            closed(presentation);
        });
        // open() returns at once instead of waiting for an answer; the rest happens in the
        // finished handler above.
        dialog->open();
        emit presented(presentation, dialog);
        return;
    }
}

// Call this only for a presentation that is due: the model's optionals are dereferenced here on
// the strength of the isDue() check in presentNext(). A null result means that nothing can show
// it, and the caller clears it.
QDialog* SheetPresenter::make(Presentation presentation) {
    QWidget* parent = window_;
    switch (presentation) {
    case Presentation::welcome:
        return new WelcomeView(model_, sampleFolder_, parent);
    case Presentation::problems:
        return new ProblemsView(model_, parent);
    case Presentation::linkSheet:
        return linkSheet_ ? linkSheet_(parent) : nullptr;
    case Presentation::collectionName:
        return new CollectionNameSheet(model_, *model_.collectionPrompt(), parent);
    case Presentation::collectionDelete: {
        // Copied, so that the text and the deletion concern the same collection even if the
        // property changes while the dialog is open.
        const CollectionFile::Collection collection = *model_.collectionToDelete();
        return deleteSheet(collectionDeleteTexts(collection), [this, collection] { model_.deleteCollection(collection); });
    }
    case Presentation::smartName:
        return smartSheet_ ? smartSheet_(parent, *model_.smartPrompt()) : nullptr;
    case Presentation::smartDelete: {
        const SmartCollection smart = *model_.smartToDelete();
        return deleteSheet(smartDeleteTexts(smart), [this, smart] { model_.deleteSmartCollection(smart); });
    }
    case Presentation::googleAdd: {
        const PendingGoogleAdd pending = *model_.googleAddToConfirm();
        QMessageBox* box = plainMessageBox(parent, googleAddTitle(pending), googleAddMessage);
        QPushButton* add = box->addButton(googleAddButton(pending), QMessageBox::AcceptRole);
        box->addButton(QMessageBox::Cancel);
        box->setDefaultButton(add);
        // The value the dialog was presented for, even though the property
        // is cleared when it closes.
        onConfirm_ = [this, pending] {
            if (confirmGoogleAdd_) {
                confirmGoogleAdd_(pending);
            }
        };
        // closed() reads this flag, so it has to be set by the click before the finished signal
        // arrives. Cancel leaves it false, and the action is dropped.
        connect(box, &QMessageBox::buttonClicked, this,
                [this, add](QAbstractButton* button) { confirmed_ = button == add; });
        return box;
    }
    case Presentation::error: {
        QMessageBox* box = plainMessageBox(parent, errorTitle, model_.errorMessage().value_or(QString()));
        box->setIcon(QMessageBox::Warning);
        box->addButton(QMessageBox::Ok);
        return box;
    }
    }
    return nullptr;
}

QDialog* SheetPresenter::deleteSheet(const DeleteTexts& texts, std::function<void()> confirm) {
    if (deleteSheet_) {
        return deleteSheet_(window_, texts, std::move(confirm));
    }
    QMessageBox* box = plainMessageBox(window_, texts.title, texts.message);
    box->addButton(texts.actionLabel, QMessageBox::DestructiveRole);
    // Cancel is the default and the escape button, so pressing Return as the box opens, or Escape,
    // deletes nothing.
    box->setDefaultButton(box->addButton(QMessageBox::Cancel));
    box->setEscapeButton(QMessageBox::Cancel);
    // The deletion runs straight from the click and not through onConfirm_, so confirmed_ stays
    // false and closed() has only the property to clear.
    connect(box, &QMessageBox::buttonClicked, box, [box, confirm](QAbstractButton* button) {
        if (box->buttonRole(button) == QMessageBox::DestructiveRole) {
            confirm();
        }
    });
    return box;
}

void SheetPresenter::closed(Presentation presentation) {
    // The action and the flag are taken out first, so the members are already empty for the next
    // dialog whatever the action sets off.
    std::function<void()> action = std::move(onConfirm_);
    onConfirm_ = nullptr;
    const bool confirmed = confirmed_;
    confirmed_ = false;
    // Clearing comes before the action: if the action sets the same property again, the new value
    // survives and is presented next.
    clear(presentation);
    if (confirmed && action) {
        action();
    }
    // Needed even without a model change: closing the welcome sheet touches no model property, so
    // nothing else would bring up the next presentation.
    schedule();
}

// Each case undoes the very condition that isDue() tests. A case that left it standing would have
// the same presentation shown again after every close.
void SheetPresenter::clear(Presentation presentation) {
    switch (presentation) {
    case Presentation::welcome:
        showWelcome_ = false;
        AppPaths::markWelcomeSeen(defaults_);
        break;
    case Presentation::problems: model_.showProblems.set(false); break;
    case Presentation::linkSheet: model_.showLinkSheet.set(false); break;
    case Presentation::collectionName: model_.collectionPrompt.set(std::nullopt); break;
    case Presentation::collectionDelete: model_.collectionToDelete.set(std::nullopt); break;
    case Presentation::smartName: model_.smartPrompt.set(std::nullopt); break;
    case Presentation::smartDelete: model_.smartToDelete.set(std::nullopt); break;
    case Presentation::googleAdd: model_.googleAddToConfirm.set(std::nullopt); break;
    case Presentation::error: model_.errorMessage.set(std::nullopt); break;
    }
}
