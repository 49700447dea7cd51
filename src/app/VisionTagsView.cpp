/*
 * Builds the window's widgets once and afterwards only updates them from current state. Changes
 * arrive from the controller, from the library's families and from the window's own Local values,
 * and lead to refresh for the fixed widgets and, where reports are affected, rebuildReports for
 * the pilot blocks. The first show and each start or end of a run call reload, which fills the
 * reference set and the pending count. Pilots and batches start as tasks on the controller, while
 * reloads belong to the window. The make functions must run before anything refreshes, because
 * they set the widget pointers that refresh uses.
 */
#include "app/VisionTagsView.h"

#include "app/SheetParts.h"
#include "app/SheetPresenter.h"
#include "app/VisionTagsTexts.h"
#include "theme/ActiveTheme.h"
#include "theme/Controls.h"
#include "theme/Icons.h"
#include "browser/ViewParts.h"
#include "model/AppModel.h"
#include "model/TaskHandle.h"
#include "model/VisionController.h"

#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

using ViewParts::label;
namespace Texts = VisionTagsTexts;

namespace {

QColor lineColour(const Texts::Line& line) {
    return line.good ? QColor(ActiveTheme::ink()) : QColor(ActiveTheme::review());
}

QLabel* wrapping(QLabel* label) {
    label->setWordWrap(true);
    return label;
}

// A titled box: the title above a card that holds the content.
QWidget* box(const QString& title, QLayout* content) {
    // Nothing here has a parent yet. setLayout hands the content and the widgets already in it to
    // the card, the column hands the card to the section, and the caller owns the section once it
    // adds it to a layout.
    auto* section = new QWidget;
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(label(title, TextStyle::subheadline, QFont::DemiBold, ActiveTheme::ink()));
    auto* card = new Card;
    content->setContentsMargins(14, 12, 14, 12);
    card->setLayout(content);
    column->addWidget(card);
    return section;
}

} // namespace

VisionTagsView::VisionTagsView(AppModel& model, VisionController& vision, QWidget* parent)
    : QWidget(parent),
      model_(model),
      vision_(vision),
      keyText_(this, QString()),
      pendingCount_(this, 0),
      confirmBatch_(this, false),
      reference_(this, ReferenceSet{}) {
    SheetParts::fillBackground(this, ActiveTheme::paper());
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    SheetParts::fillBackground(content, ActiveTheme::paper());
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);
    column->addWidget(makeHeader());
    column->addWidget(makeKeyBox());
    column->addWidget(makePilotBox());
    column->addWidget(makeFullBox());
    status_ = wrapping(label(QString(), TextStyle::callout, ActiveTheme::ink()));
    column->addWidget(status_);
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);

    // The observers are attached after the widgets exist, because refresh and rebuildReports write
    // through pointers that the make functions set.
    keyText_.observe([this](const QString&) { refresh(); });
    // Each report block quotes a batch estimate for this count, so the blocks are rebuilt along
    // with the fixed labels.
    pendingCount_.observe([this](const int&) {
        rebuildReports();
        refresh();
    });
    // The scores in the report blocks compare pilot answers with this set's labels, so a new set
    // makes the old blocks stale.
    reference_.observe([this](const ReferenceSet&) {
        rebuildReports();
        refresh();
    });
    confirmBatch_.observe([this](const bool&) { refresh(); });

    // Starts from the present state, so a window opened in the middle of a run does not take the
    // first change signal for the start of one.
    lastRunning_ = vision_.isRunning();
    connect(&vision_, &VisionController::changed, this, [this] {
        rebuildReports();
        refresh();
        // The reference set and the waiting families are read again when a
        // run starts and when it ends.
        if (vision_.isRunning() != lastRunning_) {
            lastRunning_ = vision_.isRunning();
            startReload();
        }
    });
    // Reference families are looked up among the library's families.
    connect(&model_, &AppModel::changed, this, [this](ModelProperty property) {
        // Only refresh is needed: library families decide whether a pilot can run, but the report
        // blocks do not read them.
        if (property == ModelProperty::families) {
            refresh();
        }
    });
    // First fill, with an empty reference set and a pending count of zero. The real values come
    // with the first show.
    rebuildReports();
    refresh();
}

QWidget* VisionTagsView::makeHeader() {
    auto* header = new QWidget;
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(label(Texts::title, TextStyle::title2, QFont::DemiBold, ActiveTheme::ink()));
    for (const QString& line : Texts::introLines) {
        column->addWidget(wrapping(label(line, TextStyle::body, ActiveTheme::muted())));
    }
    return header;
}

QWidget* VisionTagsView::makeKeyBox() {
    auto* column = new QVBoxLayout;
    column->setSpacing(8);

    // This row and the entry row below are both built here, and refresh shows one of them
    // depending on whether a key is held.
    savedRow_ = new QWidget;
    auto* saved = new QHBoxLayout(savedRow_);
    saved->setContentsMargins(0, 0, 0, 0);
    saved->setSpacing(6);
    saved->addWidget(new IconView(QStringLiteral("key.fill"), ActiveTheme::ink()), 0, Qt::AlignVCenter);
    saved->addWidget(label(Texts::keySaved, TextStyle::body, ActiveTheme::ink()), 0, Qt::AlignVCenter);
    saved->addStretch(1);
    removeKey_ = new QPushButton(Texts::removeKeyButton);
    connect(removeKey_, &QPushButton::clicked, this, [this] { vision_.removeKey(); });
    saved->addWidget(removeKey_);
    column->addWidget(savedRow_);

    entryRow_ = new QWidget;
    auto* entry = new QHBoxLayout(entryRow_);
    entry->setContentsMargins(0, 0, 0, 0);
    entry->setSpacing(8);
    keyField_ = new QLineEdit;
    // Masked, and the line edit then refuses to copy or drag the text out.
    keyField_->setEchoMode(QLineEdit::Password);
    keyField_->setPlaceholderText(Texts::keyPlaceholder);
    keyField_->setClearButtonEnabled(false);
    // textEdited reports the user's edits and not changes made by code, so clearing the field
    // after a save does not update keyText_ by itself.
    connect(keyField_, &QLineEdit::textEdited, this, [this](const QString& text) { keyText_.set(text); });
    entry->addWidget(keyField_, 1);
    saveKey_ = new QPushButton(Texts::saveKeyButton);
    connect(saveKey_, &QPushButton::clicked, this, [this] {
        vision_.saveKey(keyText_.get());
        // Emptied whatever the keyring said, so the key does not linger here.
        keyField_->clear();
        // Resets the window's own copy of the key. Its observer then refreshes, which disables the
        // save button again.
        keyText_.set(QString());
    });
    entry->addWidget(saveKey_);
    column->addWidget(entryRow_);
    return box(Texts::keyBoxTitle, column);
}

QWidget* VisionTagsView::makePilotBox() {
    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    intro_ = wrapping(label(QString(), TextStyle::body, ActiveTheme::muted()));
    column->addWidget(intro_);
    column->addWidget(wrapping(label(Texts::labelFirst, TextStyle::body, ActiveTheme::muted())));
    labeled_ = label(QString(), TextStyle::body, ActiveTheme::ink());
    column->addWidget(labeled_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    for (const VisionRequest::Model& model : VisionRequest::Model::all()) {
        auto* button = new QPushButton(Texts::runPilotLabel(model));
        // The model is captured by value, so each button keeps its own and does not depend on the
        // loop variable.
        connect(button, &QPushButton::clicked, this, [this, model] {
            // Collected at the click, so the run gets the reference set and library as they are
            // then, not as they were when the button was made.
            std::vector<FamilySummary> families = referenceFamilies();
            // The run is the controller's: it goes on when this window closes.
            VisionController* vision = &vision_;
            TaskHandle::start(vision, [vision, model, families = std::move(families)](CancelToken) -> QCoro::Task<void> {
                QCoro::Task<void> run = vision->runPilot(model, families);
                co_await run;
            });
        });
        pilotButtons_.push_back(button);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);

    // Left empty here. rebuildReports fills it with one widget for each model that has a report.
    reports_ = new QVBoxLayout;
    reports_->setContentsMargins(0, 0, 0, 0);
    reports_->setSpacing(10);
    column->addLayout(reports_);
    return box(Texts::pilotBoxTitle, column);
}

QWidget* VisionTagsView::makeFullBox() {
    auto* column = new QVBoxLayout;
    column->setSpacing(10);

    auto* pickerRow = new QHBoxLayout;
    pickerRow->setSpacing(8);
    pickerRow->addWidget(label(Texts::pickerTitle, TextStyle::body, ActiveTheme::ink()));
    picker_ = new QComboBox;
    for (const Texts::PickerEntry& entry : Texts::pickerEntries()) {
        // The id travels as item data, so the handler below can read it from the row without
        // looking up the label.
        picker_->addItem(entry.label, entry.id);
    }
    picker_->setMaximumWidth(320);
    // The window scrolls: the wheel passing over the menu moves the pane and
    // leaves the saved model alone.
    WheelGuard::scrollPastUnlessFocused(picker_);
    // activated fires when the user picks an entry and not on setCurrentIndex, so refresh can move
    // the selection without writing a model id back to the controller.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        vision_.setModelID(picker_->itemData(index).toString());
    });
    pickerRow->addWidget(picker_, 1);
    pickerRow->addStretch(0);
    column->addLayout(pickerRow);

    pending_ = label(QString(), TextStyle::body, ActiveTheme::ink());
    column->addWidget(pending_);
    approved_ = wrapping(label(QString(), TextStyle::body, ActiveTheme::muted()));
    column->addWidget(approved_);
    approve_ = new QPushButton(Texts::approveButton);
    // The click only opens the confirmation. The batch starts from the dialog's send button.
    connect(approve_, &QPushButton::clicked, this, &VisionTagsView::askToSend);
    column->addWidget(approve_, 0, Qt::AlignLeft);
    waiting_ = wrapping(label(QString(), TextStyle::body, ActiveTheme::ink()));
    column->addWidget(waiting_);
    return box(Texts::fullBoxTitle, column);
}

// Computed anew on each call, so the result follows the current library and reference set without
// a cache to invalidate.
std::vector<FamilySummary> VisionTagsView::referenceFamilies() const {
    return Texts::referenceFamilies(reference_.get(), model_.families());
}

// A window can be shown many times, but the key check and first load run once. Later reloads come
// from the change handler in the constructor.
void VisionTagsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shownOnce_) {
        return;
    }
    shownOnce_ = true;
    vision_.refreshHasKey();
    startReload();
}

// The task is started on the window, unlike pilots and batches, because its result is of use only
// here.
void VisionTagsView::startReload() {
    TaskHandle::start(this, [this](CancelToken) -> QCoro::Task<void> {
        QCoro::Task<void> task = reload();
        co_await task;
    });
}

QCoro::Task<void> VisionTagsView::reload() {
    // The window may be destroyed while the pending families are awaited, so after the wait this
    // pointer is tested before a member is touched.
    QPointer<VisionTagsView> alive(this);
    loading_ = true;
    const std::optional<ReferenceSet> set =
        ReferenceSet::load(QDir(AppModel::dataDirectory()).filePath(QStringLiteral("reference-set.json")));
    // Set before the wait, so the labels and scores update without waiting for the count. A set
    // that cannot be loaded becomes an empty one, which leaves the pilot buttons disabled.
    reference_.set(set.value_or(ReferenceSet{}));
    QCoro::Task<std::vector<FamilySummary>> asking = vision_.pendingFamilies(/*includeFailed*/ true);
    const std::vector<FamilySummary> pending = co_await asking;
    if (!alive) {
        co_return;
    }
    // Setting the count runs its observer, and loading_ is cleared only afterwards, so once
    // isLoading turns false the labels already show the new number.
    pendingCount_.set(static_cast<int>(pending.size()));
    loading_ = false;
}

void VisionTagsView::askToSend() {
    // One dialog at a time: confirmation_ turns null by itself when the dialog is destroyed. The
    // enabled test applies the rules from refresh to direct callers as well, since this method is
    // public.
    if (confirmation_ || !approve_->isEnabled()) {
        return;
    }
    // The iterator is used up within this call, before control returns to the event loop.
    const auto pilot = vision_.pilots().find(vision_.modelID());
    const bool hasPilot = pilot != vision_.pilots().end();
    const Texts::Confirmation texts =
        Texts::confirmation(pendingCount_.get(), vision_.selectedModel(), hasPilot,
                            hasPilot ? vision_.pilotCostPerFamily(pilot->second) : std::nullopt);
    QMessageBox* dialog = plainMessageBox(this, texts.title, texts.message.value_or(QString()));
    QPushButton* send = dialog->addButton(Texts::sendButton, QMessageBox::AcceptRole);
    QPushButton* cancel = dialog->addButton(QMessageBox::Cancel);
    // Return sends and Escape cancels.
    dialog->setDefaultButton(send);
    dialog->setEscapeButton(cancel);
    dialog->setWindowModality(Qt::WindowModal);
    // Closing destroys the dialog, which both empties confirmation_ and triggers the destroyed
    // handler below. Without it the guard at the top would refuse a second confirmation.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QMessageBox::buttonClicked, this, [this, send](QAbstractButton* clicked) {
        // Compares the button itself, so any other way out of the dialog sends nothing.
        if (clicked != send) {
            return;
        }
        VisionController* vision = &vision_;
        // Captures the controller and not the window, so the batch does not depend on the window
        // staying open.
        TaskHandle::start(vision, [vision](CancelToken) -> QCoro::Task<void> {
            QCoro::Task<void> run = vision->runFullBatch();
            co_await run;
        });
    });
    // Tied to destruction and not to a button, so the flag is reset after either answer.
    connect(dialog, &QObject::destroyed, this, [this] { confirmBatch_.set(false); });
    confirmation_ = dialog;
    confirmBatch_.set(true);
    // open returns at once, so the answer arrives through the handlers connected above and nothing
    // may be read from the dialog here.
    dialog->open();
}

void VisionTagsView::rebuildReports() {
    // takeAt removes the layout item but leaves its widget alive, so both are deleted. Index 0 is
    // taken each time because the rest move up, and a null item ends the loop.
    while (QLayoutItem* item = reports_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Walking the built-in models gives the blocks the same order as the pilot buttons. A report
    // stored under an id that is not built in gets no block.
    for (const VisionRequest::Model& model : VisionRequest::Model::all()) {
        const auto pilot = vision_.pilots().find(model.id);
        if (pilot == vision_.pilots().end()) {
            continue;
        }
        const Texts::ReportBlock block = Texts::reportBlock(model, pilot->second, reference_.get(),
                                                            pendingCount_.get(),
                                                            vision_.pilotCostPerFamily(pilot->second));
        auto* widget = new QWidget;
        auto* lines = new QVBoxLayout(widget);
        lines->setContentsMargins(0, 6, 0, 0);
        lines->setSpacing(4);
        lines->addWidget(label(block.title, TextStyle::headline, ActiveTheme::ink()));
        lines->addWidget(wrapping(label(block.summary, TextStyle::body, ActiveTheme::ink())));
        lines->addWidget(wrapping(label(block.tokens, TextStyle::body, ActiveTheme::muted())));
        lines->addWidget(wrapping(label(block.estimate, TextStyle::body, ActiveTheme::ink())));
        for (const Texts::Line& score : block.scores) {
            lines->addWidget(wrapping(label(score.text, TextStyle::body, lineColour(score))));
        }
        if (block.failures) {
            // Family names and the service's messages, as plain text.
            lines->addWidget(wrapping(label(*block.failures, TextStyle::caption, ActiveTheme::review())));
        }
        reports_->addWidget(widget);
    }
}

QStringList VisionTagsView::reportLines() const {
    QStringList lines;
    for (int i = 0; i < reports_->count(); ++i) {
        if (QWidget* block = reports_->itemAt(i)->widget()) {
            // Labels are added to a block from top to bottom and become its direct children in
            // that order, so the search returns them as they are read on screen.
            for (const QLabel* line : block->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
                lines.append(line->text());
            }
        }
    }
    return lines;
}

// Reads the state afresh on each call and sets no Local value, so it can be called repeatedly and
// does not set off the observers that call it. The report blocks are left to rebuildReports.
void VisionTagsView::refresh() {
    const bool hasKey = vision_.hasKey();
    savedRow_->setVisible(hasKey);
    entryRow_->setVisible(!hasKey);

    const ReferenceSet& reference = reference_.get();
    intro_->setText(Texts::pilotIntro(reference.families.size()));
    const Texts::Line labeled = Texts::labeledLine(reference);
    labeled_->setText(labeled.text);
    ViewParts::setTextColour(labeled_, lineColour(labeled));

    const QString modelID = vision_.modelID();
    const bool hasPilot = vision_.pilots().contains(modelID);
    Texts::Inputs inputs;
    inputs.hasKey = hasKey;
    inputs.isRunning = vision_.isRunning();
    // Names in the reference set are not enough: if none of them is in the library, a pilot would
    // have nothing to send and its buttons stay disabled.
    inputs.hasReferenceFamilies = !referenceFamilies().empty();
    inputs.hasPilotForModel = hasPilot;
    inputs.pendingCount = pendingCount_.get();
    inputs.keyTextEmpty = keyText_.get().isEmpty();
    const Texts::Enables enables = Texts::enables(inputs);
    saveKey_->setEnabled(enables.saveKey);
    // The buttons share one flag, so while any run is active no other pilot can be started.
    for (QPushButton* button : pilotButtons_) {
        button->setEnabled(enables.runPilot);
    }
    approve_->setEnabled(enables.approve);
    approve_->setToolTip(Texts::approveHelp(hasPilot));

    const std::optional<int> index = Texts::pickerIndex(modelID);
    // An index of -1 leaves the picker without a selection when the stored id matches no built-in
    // model.
    picker_->setCurrentIndex(index.value_or(-1));
    pending_->setText(Texts::pendingLine(pendingCount_.get()));
    const std::optional<QString> approved = Texts::approvedLine(vision_.approvedModelID());
    approved_->setText(approved.value_or(QString()));
    // Hidden when there is no text, so the layout reserves no gap for an empty label. The waiting
    // and status labels follow the same rule.
    approved_->setVisible(approved.has_value());
    const std::optional<QString> waiting = Texts::waitingLine(vision_.batchIDs().size());
    waiting_->setText(waiting.value_or(QString()));
    waiting_->setVisible(waiting.has_value());

    const QString status = vision_.status();
    status_->setText(status);
    status_->setVisible(!status.isEmpty());
}
