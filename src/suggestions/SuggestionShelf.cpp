/*
 * Shows suggested Google Fonts families as rows of cards, with an undo bar and a status line
 * below. The shelf reads what to show from the engine and the model; their change signals only
 * schedule a refresh, which updates the widgets in place where it can. Cards do not know the
 * engine: they emit requests, and the shelf passes these on. Loading the catalog on show and the
 * repeating tagger run belong to the visible shelf, while adds, undos and retries are started on
 * the engine. Notes on missing characters are read off the main thread and kept for the current
 * sample text.
 */
#include "suggestions/SuggestionShelf.h"

#include "theme/ActiveTheme.h"
#include "theme/Controls.h"
#include "theme/Typography.h"
#include "browser/OneLineLabel.h"
#include "browser/ViewParts.h"
#include "paths/AppPaths.h"
#include "model/OffMainThread.h"
#include "previews/PreviewRenderer.h"
#include "previews/PreviewView.h"

#include <QApplication>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>


#include <algorithm>
#include <utility>

namespace {

QFont captionFont() { return Typography::uiFont(TextStyle::caption, ActiveTheme::isDark()); }

} // namespace

// ----- Card -----

SuggestionCard::SuggestionCard(Content content, QWidget* parent) : QFrame(parent), content_(std::move(content)) {
    // The width is fixed, so the texts inside can be cut to cardWidth - 20, which is the card less
    // its margins of 10 on each side.
    setFixedWidth(cardWidth);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(content_.family.family);
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(10, 10, 10, 10);
    stack_->setSpacing(6);

    // The preview and its placeholder share one slot: the picture takes the
    // placeholder's place when it comes, and nothing around it moves.
    slot_ = new QWidget(this);
    slot_->setFixedHeight(44);
    auto* layers = new QGridLayout(slot_);
    layers->setContentsMargins(0, 0, 0, 0);
    placeholder_ = ViewParts::label(ShelfRules::previewPlaceholder(content_.backgroundSpecimens), TextStyle::callout,
                                    ActiveTheme::muted(), slot_);
    placeholder_->setAccessibleName(QStringLiteral("Preview of ") + family());
    layers->addWidget(placeholder_, 0, 0, Qt::AlignVCenter);
    showSpecimen();
    stack_->addWidget(slot_);

    auto* name = new OneLineLabel(family(), Typography::uiFont(TextStyle::callout, QFont::DemiBold, ActiveTheme::isDark()),
                                  ActiveTheme::ink(), this);
    stack_->addWidget(name);

    note_ = new QLabel(this);
    note_->setTextFormat(Qt::PlainText);
    note_->setFont(captionFont());
    note_->setFixedWidth(cardWidth - 20);
    // Must come after the font is set: the text is shortened with the label's font metrics, so
    // another font would cut it at the wrong place.
    setMissing(content_.missing);
    stack_->addWidget(note_);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(8);
    add_ = new QPushButton(QStringLiteral("Add and Turn On"), this);
    add_->setToolTip(ShelfRules::addHelp(family()));
    add_->setEnabled(content_.canAdd);
    notForMe_ = new QPushButton(QStringLiteral("Not for me"), this);
    notForMe_->setToolTip(ShelfRules::notForMeHelp(family()));
    controls->addWidget(add_);
    controls->addWidget(notForMe_);
    spinner_ = new Spinner(this, 12);
    spinner_->setVisible(content_.adding);
    controls->addWidget(spinner_, 0, Qt::AlignVCenter);
    controls->addStretch(1);
    stack_->addLayout(controls);
    // Must come after the controls are added, because a failure line is placed just before the
    // last item of the stack.
    showFailure();
    connect(add_, &QPushButton::clicked, this, &SuggestionCard::addRequested);
    connect(notForMe_, &QPushButton::clicked, this, &SuggestionCard::notForMeRequested);
}

// Brings a card up to date without making it again. Each part is compared with the old content and
// touched only when it differs, so a refresh that changes nothing here does not reload the picture
// or lay out the texts anew.
void SuggestionCard::setContent(Content content) {
    Content was = std::move(content_);
    content_ = std::move(content);
    // The name stays the one the card was made with. The shelf finds cards by it and its signal
    // handlers hold a copy, so it must not change during the card's life.
    content_.family.family = was.family.family;
    // A specimen that came, went or moved to another path needs a new preview. The old one is
    // deleted first, and showSpecimen then either builds the next or brings the placeholder back.
    if (content_.specimen != was.specimen) {
        delete preview_;
        preview_ = nullptr;
        showSpecimen();
    } else if (preview_) {
        // The same request keeps the picture it has.
        PreviewRequest request = preview_->request();
        request.text = content_.sample;
        preview_->setRequest(request);
    }
    if (content_.backgroundSpecimens != was.backgroundSpecimens) {
        placeholder_->setText(ShelfRules::previewPlaceholder(content_.backgroundSpecimens));
    }
    // The note line shows the summary when nothing is missing, so a new summary must redraw it
    // too, even if the missing note is the same.
    if (content_.missing != was.missing || content_.family.summary() != was.family.summary()) {
        setMissing(content_.missing);
    }
    if (content_.failure != was.failure) {
        showFailure();
    }
    add_->setEnabled(content_.canAdd);
    spinner_->setVisible(content_.adding);
}

// Expects preview_ to be null. Without a specimen only the placeholder shows; with one, the
// preview is laid in the same grid cell and the placeholder stays visible until the loader has a
// picture.
void SuggestionCard::showSpecimen() {
    if (!content_.specimen) {
        placeholder_->setVisible(true);
        return;
    }
    preview_ = new PreviewView(slot_);
    PreviewRequest request;
    request.family.name = family();
    request.family.repPath = *content_.specimen;
    request.family.repFaceIndex = 0;
    request.text = content_.sample;
    request.size = previewSize;
    request.width = cardWidth - 20;
    // The sample as typed, even in a face that has none of it.
    request.forceTyped = true;
    preview_->setRequest(request);
    static_cast<QGridLayout*>(slot_->layout())->addWidget(preview_, 0, 0, Qt::AlignVCenter);
    // The handler holds the preview it was made for, not the member, which setContent may later
    // point to another preview.
    PreviewView* const preview = preview_;
    const auto pictured = [this, preview] { placeholder_->setVisible(!preview->loader().picture()); };
    connect(&preview_->loader(), &PreviewLoader::changed, this, pictured);
    // Run once by hand, since the loader may already have a picture and would then send no further
    // change to hide the placeholder.
    pictured();
}

// Makes the label at the first failure, reuses it for later texts and deletes it when the failure
// clears, so failure_ is null exactly when no failure is shown.
void SuggestionCard::showFailure() {
    if (!content_.failure) {
        delete failure_;
        failure_ = nullptr;
        return;
    }
    if (failure_) {
        failure_->setText(*content_.failure);
        return;
    }
    failure_ = ViewParts::label(*content_.failure, TextStyle::caption, ActiveTheme::review(), this);
    failure_->setFont(captionFont());
    failure_->setWordWrap(true);
    // Wrapped text may take three lines at most, so a long error cannot stretch the card, and with
    // it the whole row.
    failure_->setMaximumHeight(failure_->fontMetrics().lineSpacing() * 3);
    failure_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Above the line of controls, the last item.
    stack_->insertWidget(stack_->count() - 1, failure_);
}

// A missing note takes the place of the family summary and has the review colour; without one the
// summary returns in the muted colour. Called from the constructor, from setContent, and by the
// shelf when a background read ends.
void SuggestionCard::setMissing(const std::optional<QString>& missing) {
    content_.missing = missing;
    ViewParts::setTextColour(note_, missing ? QColor(ActiveTheme::review()) : QColor(ActiveTheme::muted()));
    note_->setText(
        note_->fontMetrics().elidedText(missing.value_or(content_.family.summary()), Qt::ElideRight, cardWidth - 20));
}

void SuggestionCard::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!content_.canAdd) {
            // An ignored key goes on to the parent widget, as if the card had no use for it. This
            // covers an add already under way and a model with no root.
            event->ignore();
            return;
        }
        emit addRequested();
        event->accept();
        return;
    case Qt::Key_Delete:
    // Unlike adding, dismissing does not depend on canAdd, so these keys work while the Add button
    // is disabled.
    case Qt::Key_Backspace:
        emit notForMeRequested();
        event->accept();
        return;
    default: QFrame::keyPressEvent(event);
    }
}

void SuggestionCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset puts the 1-pixel line on whole pixels: in a card 200 wide the left edge
    // runs at 0.5 and covers 0 to 1, the right edge at 199.5 covers 199 to 200.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(shape, QColor(ActiveTheme::surface()));
    painter.setPen(QPen(QColor(ActiveTheme::rule()), 1));
    painter.drawPath(shape);
    if (hasFocus()) {
        QPainterPath ring;
        // The ring is 2 pixels wide, so an inset of 1 keeps all of it inside the card, where it
        // covers the thin outline.
        ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
        painter.setPen(QPen(QColor(ActiveTheme::accent()), 2));
        painter.drawPath(ring);
    }
}

void SuggestionCard::focusInEvent(QFocusEvent* event) {
    QFrame::focusInEvent(event);
    update();
    // Tells the shelf which card had the focus last. Nothing is sent when the focus leaves, so the
    // shelf still knows the name after the card is gone.
    emit focused();
}

void SuggestionCard::focusOutEvent(QFocusEvent* event) {
    QFrame::focusOutEvent(event);
    update();
}

// ----- Shelf -----

SuggestionShelf::SuggestionShelf(AppModel& model, std::optional<FamilySummary> seed, SuggestionEngine& engine,
                                 QWidget* parent)
    : QWidget(parent), model_(model), seed_(std::move(seed)), engine_(&engine) {
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    content_ = new QWidget(this);
    contentStack_ = new QVBoxLayout(content_);
    contentStack_->setContentsMargins(0, 0, 0, 0);
    contentStack_->setSpacing(14);
    status_ = new QWidget(content_);
    statusLine_ = new QHBoxLayout(status_);
    statusLine_->setContentsMargins(0, 0, 0, 0);
    statusLine_->setSpacing(12);
    statusLine_->addStretch(1);
    contentStack_->addWidget(status_);
    // The fixed order is block, undo bar, status line, stretch. The block is later inserted at
    // index 0 and the undo bar just before status_, and the stretch takes up the height left over.
    contentStack_->addStretch(1);
    stack_->addWidget(content_);
    connect(&engine, &SuggestionEngine::changed, this, [this] { scheduleRefresh(); });
    connect(&model_, &AppModel::changed, this, [this](ModelProperty property) {
        switch (property) {
        case ModelProperty::googleCatalog:
            // A hidden shelf does not pass the catalog on; showEvent does it when the shelf next
            // appears.
            if (isVisible()) {
                feedCatalog();
            }
            scheduleRefresh();
            break;
        case ModelProperty::families:
        case ModelProperty::activeFamilies:
        case ModelProperty::previewText:
        case ModelProperty::root: scheduleRefresh(); break;
        default: break;
        }
    });
    // Called directly, not scheduled, so the shelf has its content before it is first shown. All
    // the layouts above must exist by now.
    refresh();
}

SuggestionShelf::~SuggestionShelf() {
    catalogTask_.cancel();
    taggerTask_.cancel();
}

void SuggestionShelf::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    feedCatalog();
    startTagger();
}

void SuggestionShelf::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    catalogTask_.reset();
    taggerTask_.reset();
    // Forgetting the count makes the next show feed the catalog again, even if its size is the
    // same as before.
    fedCount_.reset();
}

// Hands the model's catalog to the engine, or has the engine load one when the model has none. It
// runs once for each catalog size while the shelf stays visible.
void SuggestionShelf::feedCatalog() {
    const std::vector<GoogleFonts::Family>& catalog = model_.googleCatalog();
    const qsizetype count = qsizetype(catalog.size());
    // An empty fedCount_ differs from every count, 0 included. So the first call with an empty
    // catalog gets through and starts a load, while a second call with 0 stops here.
    if (fedCount_ == count || !engine_) {
        return;
    }
    fedCount_ = count;
    if (!catalog.empty()) {
        engine_->saveCatalog(catalog);
        return;
    }
    catalogTask_.reset();
    catalogTask_ = TaskHandle::start(this, [engine = engine_](CancelToken) -> QCoro::Task<void> {
        if (engine) {
            co_await engine->loadCatalog();
        }
    });
}

// Gathers the library's shapes once, then runs the tagger again and again with a pause of
// taggerRestart between runs. Starting anew first drops the handle of the former task.
void SuggestionShelf::startTagger() {
    taggerTask_.reset();
    QPointer<AppModel> model(&model_);
    taggerTask_ = TaskHandle::start(
        this, [engine = engine_, model, seed = seed_, clock = &restartClock_](CancelToken token) -> QCoro::Task<void> {
            if (!engine || !model) {
                co_return;
            }
            QCoro::Task<int> gathering = engine->gatherLibraryShapes(*model, seed);
            co_await gathering;
            // The engine and the model may both go away during an await, so the guarded pointers
            // are tested again before each run.
            while (!token.isCancelled() && engine && model) {
                QCoro::Task<void> run = engine->runTagger(*model, seed, token);
                co_await run;
                // The clock belongs to the shelf, so a cancelled run must leave before it touches
                // the clock.
                if (token.isCancelled()) {
                    break;
                }
                // Cancelled when the clock ends it early: the shelf is gone.
                co_await clock->pause(taggerRestart);
            }
        });
}

// Takes the family by value into the task, and the model by guarded pointer, because the add can
// outlast the card it came from and the shelf itself.
void SuggestionShelf::add(const GoogleFonts::Family& family) {
    QPointer<AppModel> model(&model_);
    // Not tied to the shelf: an add goes on when its card goes away.
    TaskHandle::start(engine_, [engine = engine_, model, family](CancelToken) -> QCoro::Task<void> {
        if (engine && model) {
            co_await engine->add(family, *model);
        }
    });
}

// Joins many changes into one refresh: three signals in the same pass of the event loop set one
// timer. The delay also means that cards are not rearranged inside the click or key handler that
// caused the change.
void SuggestionShelf::scheduleRefresh() {
    if (refreshDue_) {
        return;
    }
    refreshDue_ = true;
    QTimer::singleShot(0, this, [this] { refresh(); });
}

QList<SuggestionCard*> SuggestionShelf::cards() const {
    QList<SuggestionCard*> all;
    for (const RowView& row : rows_) {
        all.append(row.cards);
    }
    return all;
}

SuggestionCard* SuggestionShelf::card(const QString& family) const {
    for (const RowView& row : rows_) {
        for (SuggestionCard* card : row.cards) {
            if (card->family() == family) {
                return card;
            }
        }
    }
    return nullptr;
}

QStringList SuggestionShelf::rowHeaders() const {
    QStringList headers;
    for (const RowView& row : rows_) {
        headers.append(row.header->text());
    }
    return headers;
}

namespace {

// Takes a widget off the screen and out of its layout; it goes when the
// event loop comes back, so a handler of its own may still be running.
template <typename Widget>
void discard(Widget*& widget, QLayout* layout) {
    if (!widget) {
        return;
    }
    layout->removeWidget(widget);
    widget->hide();
    widget->deleteLater();
    widget = nullptr;
}

// Puts the widgets in the layout in this order from index first on, moving
// only when the order differs.
template <typename Widget>
void placeInOrder(QBoxLayout* layout, const QList<Widget*>& widgets, int first, Qt::Alignment alignment = {}) {
    // Only the places from first on are compared, so items after the list, such as a trailing
    // stretch, do not count. With A B C in the layout and C A B wanted, the first place differs;
    // all three are taken out and put back in order, ahead of whatever follows.
    bool inOrder = true;
    for (int i = 0; i < widgets.size() && inOrder; ++i) {
        const QLayoutItem* item = layout->itemAt(first + i);
        inOrder = item && item->widget() == widgets[i];
    }
    if (inOrder) {
        return;
    }
    for (Widget* widget : widgets) {
        layout->removeWidget(widget);
    }
    for (int i = 0; i < widgets.size(); ++i) {
        layout->insertWidget(first + i, widgets[i], 0, alignment);
    }
}

} // namespace

void SuggestionShelf::refresh() {
    // Cleared before the work starts, so a change that arrives during the refresh schedules
    // another one and is not lost.
    refreshDue_ = false;
    if (!engine_) {
        return;
    }
    updateBlock();
    updateUndoBar();
    updateStatusLine();
}

// Decides which single block the shelf shows: rows, loading, failure or one line of text. When the
// kind stays the same, only rows have anything to update.
void SuggestionShelf::updateBlock() {
    SuggestionEngine& engine = *engine_;
    const std::vector<Suggestions::Row> rows = engine.rows(model_, seed_);
    ShelfRules::BlockInputs inputs;
    inputs.hasRows = !rows.empty();
    inputs.catalogEmpty = engine.catalog().empty();
    inputs.loadingCatalog = engine.loadingCatalog();
    inputs.checking = engine.checking().has_value();
    // The profile only decides when there are no rows.
    inputs.profileEmpty = !inputs.hasRows && !inputs.catalogEmpty && engine.profile(model_, seed_).isEmpty();
    block_ = ShelfRules::block(inputs);

    // The block is made again only when what it says changes; rows are
    // brought up to date in place.
    QString shown = QString::number(int(block_));
    if (block_ == ShelfRules::Block::failure) {
        shown += QChar(0) + engine.catalogProblem().value_or(QString());
    }
    if (blockShown_ != shown) {
        blockShown_ = shown;
        // Asked before the old block is hidden, since hiding it takes the focus away from the
        // widgets in it.
        const bool hadFocus = blockWidget_ && blockWidget_->isAncestorOf(QApplication::focusWidget());
        // The cards and labels are children of the old block and go with it. Every pointer to them
        // is dropped first, so that updateRows cannot reuse a card that is about to be deleted.
        rows_.clear();
        rowStack_ = nullptr;
        blockLabel_ = problemLabel_ = nullptr;
        tryAgain_ = nullptr;
        discard(blockWidget_, contentStack_);
        blockWidget_ = makeBlock(rows);
        contentStack_->insertWidget(0, blockWidget_);
        // The cards are new widgets, so the last focused one is found by family name. If the new
        // block has no such card, the focus is left as it is.
        if (hadFocus && focusedCard_) {
            if (SuggestionCard* again = card(*focusedCard_)) {
                again->setFocus();
            }
        }
        return;
    }
    if (block_ == ShelfRules::Block::rows) {
        updateRows(rows);
    }
}

QWidget* SuggestionShelf::makeBlock(const std::vector<Suggestions::Row>& rows) {
    SuggestionEngine& engine = *engine_;
    auto* block = new QWidget(content_);
    auto* stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    switch (block_) {
    case ShelfRules::Block::rows:
        stack->setSpacing(14);
        // Set before updateRows, because makeRow takes blockWidget_ as the parent of its rows and
        // updateRows lays them out in rowStack_. The caller has just set both to null.
        blockWidget_ = block;
        rowStack_ = stack;
        updateRows(rows);
        break;
    case ShelfRules::Block::loading: {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        line->addWidget(new Spinner(block), 0, Qt::AlignVCenter);
        blockLabel_ = ViewParts::label(QStringLiteral("Loading the Google Fonts catalog"), TextStyle::body,
                                       ActiveTheme::ink(), block);
        line->addWidget(blockLabel_, 0, Qt::AlignVCenter);
        line->addStretch(1);
        stack->addLayout(line);
        break;
    }
    case ShelfRules::Block::failure: {
        stack->setSpacing(4);
        blockLabel_ = ViewParts::label(QStringLiteral("Could not load the Google Fonts catalog."), TextStyle::body,
                                       ActiveTheme::ink(), block);
        stack->addWidget(blockLabel_);
        if (engine.catalogProblem()) {
            problemLabel_ = ViewParts::label(*engine.catalogProblem(), TextStyle::callout, ActiveTheme::muted(), block);
            stack->addWidget(problemLabel_);
        }
        tryAgain_ = new QPushButton(QStringLiteral("Try Again"), block);
        connect(tryAgain_, &QPushButton::clicked, this, [this] {
            // Started on the engine, so a retry goes on when the block with this button is
            // replaced, for example by the loading line.
            TaskHandle::start(engine_, [engine = engine_](CancelToken) -> QCoro::Task<void> {
                if (engine) {
                    co_await engine->loadCatalog();
                }
            });
        });
        stack->addWidget(tryAgain_, 0, Qt::AlignLeft);
        break;
    }
    case ShelfRules::Block::noProfile:
    case ShelfRules::Block::checking:
    case ShelfRules::Block::nothingNew:
        blockLabel_ = ViewParts::label(ShelfRules::blockLine(block_, seed_.has_value()), TextStyle::body,
                                       ActiveTheme::muted(), block);
        stack->addWidget(blockLabel_);
        break;
    }
    return block;
}

// Collects all that a card shows for one family from the engine and the model. It may also start a
// background read of the missing characters, whose result reaches the card later through
// setMissing.
SuggestionCard::Content SuggestionShelf::cardContent(const GoogleFonts::Family& family, const QString& sample,
                                                     bool specimens) {
    SuggestionEngine& engine = *engine_;
    SuggestionCard::Content content;
    content.family = family;
    content.specimen = engine.store().specimenURL(family.family);
    if (content.specimen) {
        // An entry may itself hold nothing, which means the read is done and there is no note.
        // Finding the entry, not testing its value, keeps such a specimen from being read at every
        // refresh.
        if (const auto note = notes_.constFind(*content.specimen); note != notes_.constEnd()) {
            content.missing = *note;
        } else {
            readMissing(family.family, *content.specimen, sample);
        }
    }
    content.sample = sample;
    content.backgroundSpecimens = specimens;
    if (engine.failures().contains(family.family)) {
        content.failure = engine.failures().value(family.family);
    }
    content.adding = engine.adding().contains(family.family);
    content.canAdd = ShelfRules::canAdd(family.family, engine.adding(), model_.root().has_value());
    return content;
}

// Rebuilds the list of rows from the engine's, reusing row widgets by id and cards by family. What
// is left over at the end is removed, and the focus moves on if its card was among it.
void SuggestionShelf::updateRows(const std::vector<Suggestions::Row>& rows) {
    const QString sample = ShelfRules::sampleText(model_.previewText());
    const bool specimens = AppPaths::backgroundSpecimens(engine_->defaults());
    // The notes are keyed by specimen alone and hold for one sample only. They must be cleared
    // before cardContent looks them up, or a card would show the note of the former sample.
    if (sample != notesSample_) {
        notesSample_ = sample;
        notes_.clear();
    }
    // The cards on screen by family: a card that stays keeps its widget,
    // even when its family moves to another row.
    QHash<QString, SuggestionCard*> unused;
    for (const RowView& view : rows_) {
        for (SuggestionCard* card : view.cards) {
            unused.insert(card->family(), card);
        }
    }
    // The card with the focus, and the cards beside it, nearest first, to
    // take the focus should it go.
    QWidget* const focus = QApplication::focusWidget();
    QList<SuggestionCard*> focusHeirs;
    for (const RowView& view : rows_) {
        for (qsizetype i = 0; i < view.cards.size(); ++i) {
            // The focus may be on a button inside the card. With cards A B C D and the focus in B,
            // the list becomes B, C, A, D: at each distance the card to the right comes before the
            // one to the left.
            if (view.cards[i] == focus || view.cards[i]->isAncestorOf(focus)) {
                focusHeirs.append(view.cards[i]);
                for (qsizetype step = 1; step < view.cards.size(); ++step) {
                    if (i + step < view.cards.size()) {
                        focusHeirs.append(view.cards[i + step]);
                    }
                    if (i - step >= 0) {
                        focusHeirs.append(view.cards[i - step]);
                    }
                }
            }
        }
    }

    std::vector<RowView> next;
    next.reserve(rows.size());
    for (const Suggestions::Row& row : rows) {
        const auto old = std::find_if(rows_.begin(), rows_.end(), [&](const RowView& view) {
            return view.widget && view.id == row.id();
        });
        RowView view;
        if (old != rows_.end()) {
            // Moves the row out and leaves an empty view behind. Its null widget tells the search
            // above that the row is taken, and the clean-up below that there is nothing to
            // discard.
            view = std::exchange(*old, RowView{});
        } else {
            view = makeRow(row);
        }
        // A row with the same id may come with another cluster, and a dismissed card passes on the
        // one stored here.
        view.cluster = row.cluster;
        if (view.header->text() != row.reason) {
            view.header->setText(row.reason);
            view.header->setToolTip(row.reason);
        }
        QList<SuggestionCard*> cards;
        for (const GoogleFonts::Family& family : row.families) {
            SuggestionCard::Content content = cardContent(family, sample, specimens);
            // Taking the card out marks it as used; whatever remains in the hash after the loop
            // has no place in the new rows.
            SuggestionCard* card = unused.take(family.family);
            if (!card) {
                card = makeCard(std::move(content), view.strip);
            } else {
                if (card->parentWidget() != view.strip) {
                    // The card comes from another row. It leaves that row's layout first, and it
                    // needs show() because setParent hides a widget.
                    card->parentWidget()->layout()->removeWidget(card);
                    card->setParent(view.strip);
                    card->show();
                }
                card->setContent(std::move(content));
            }
            cards.append(card);
        }
        placeInOrder(view.line, cards, 0, Qt::AlignTop);
        view.cards = cards;
        // Measured after the cards are placed, since the strip's height depends on them. Room for
        // the horizontal scroll bar is always kept, so the cards are not cut off when it appears.
        view.scroll->setFixedHeight(view.strip->sizeHint().height() +
                                    view.scroll->horizontalScrollBar()->sizeHint().height());
        next.push_back(std::move(view));
    }

    // Done while the old rows still exist, because each card is taken out of its old strip's
    // layout. Deletion is deferred, so the focus code below can still read the names of these
    // cards.
    for (SuggestionCard* card : std::as_const(unused)) {
        card->parentWidget()->layout()->removeWidget(card);
        card->hide();
        card->deleteLater();
    }
    // Only rows without a match still have a widget here. Cards that stay have already moved to
    // their new strips, so they do not go down with an old row.
    for (RowView& view : rows_) {
        discard(view.widget, rowStack_);
    }
    rows_ = std::move(next);
    QList<QWidget*> widgets;
    for (const RowView& view : rows_) {
        widgets.append(view.widget);
    }
    placeInOrder(rowStack_, widgets, 0);

    // A card that went with the focus hands it to the nearest card left.
    if (!focusHeirs.isEmpty() && unused.contains(focusHeirs.front()->family())) {
        for (SuggestionCard* heir : std::as_const(focusHeirs)) {
            if (!unused.contains(heir->family()) && card(heir->family()) == heir) {
                heir->setFocus();
                break;
            }
        }
    }
}

SuggestionShelf::RowView SuggestionShelf::makeRow(const Suggestions::Row& row) {
    RowView view;
    view.id = row.id();
    view.cluster = row.cluster;
    view.widget = new QWidget(blockWidget_ ? blockWidget_ : content_);
    auto* stack = new QVBoxLayout(view.widget);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    view.header = new OneLineLabel(row.reason,
                                   Typography::uiFont(TextStyle::callout, QFont::DemiBold, ActiveTheme::isDark()),
                                   ActiveTheme::ink(), view.widget);
    view.header->setObjectName(QStringLiteral("rowHeader"));
    view.header->setToolTip(row.reason);
    stack->addWidget(view.header);

    // Made without a parent, since the scroll area takes ownership in setWidget. Its layout is set
    // up before that call.
    view.strip = new QWidget;
    view.line = new QHBoxLayout(view.strip);
    view.line->setContentsMargins(0, 0, 0, 6);
    view.line->setSpacing(10);
    // Cards are inserted ahead of this stretch, which keeps a short row at the left.
    view.line->addStretch(1);

    view.scroll = new QScrollArea(view.widget);
    view.scroll->setWidget(view.strip);
    view.scroll->setWidgetResizable(true);
    view.scroll->setFrameShape(QFrame::NoFrame);
    view.scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view.scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    stack->addWidget(view.scroll);
    return view;
}

SuggestionCard* SuggestionShelf::makeCard(SuggestionCard::Content content, QWidget* strip) {
    auto* card = new SuggestionCard(std::move(content), strip);
    const QString name = card->family();
    // The record is read at the click, not when the card is made, so the add uses what the last
    // setContent left.
    connect(card, &SuggestionCard::addRequested, this, [this, card] { add(card->record()); });
    connect(card, &SuggestionCard::notForMeRequested, this, [this, card, name] {
        if (!engine_) {
            return;
        }
        // The row is looked up at the click, because a card may have moved to another row, with
        // another cluster, since it was made.
        for (const RowView& view : rows_) {
            if (view.cards.contains(card)) {
                engine_->notForMe(name, view.cluster);
                return;
            }
        }
    });
    connect(card, &SuggestionCard::focused, this, [this, name] { focusedCard_ = name; });
    return card;
}

// Finds out off the main thread which characters of the sample the specimen lacks, stores the note
// and shows it on the family's card. One read runs for each specimen and sample at a time.
void SuggestionShelf::readMissing(const QString& family, const QString& specimen, const QString& sample) {
    // Keyed by sample too: a read for an earlier sample does not stand in
    // for the one of the sample shown now.
    const QString reading = specimen + QChar(0) + sample;
    if (readingNotes_.contains(reading)) {
        return;
    }
    readingNotes_.insert(reading);
    auto* watcher = new QFutureWatcher<std::optional<QString>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, family, specimen, sample, reading] {
        watcher->deleteLater();
        // Removed before the early return below, so the same pair can be read again later. If the
        // sample goes from one text to another and back during a read, no second read starts, and
        // the first result is still used since its sample matches again.
        readingNotes_.remove(reading);
        // A note read for an earlier sample is of no use now.
        if (sample != notesSample_) {
            return;
        }
        const std::optional<QString> missing = watcher->result();
        // An empty result is stored as well. That covers a font that could not be opened, which is
        // then not tried again until the sample changes.
        notes_.insert(specimen, missing);
        if (SuggestionCard* shown = card(family)) {
            shown->setMissing(missing);
        }
    });
    // Set after the finished signal is connected, so a quick result is not missed. The work holds
    // only copies of the strings and does not touch the shelf, which may be gone before it ends.
    watcher->setFuture(offMainThread([specimen, sample]() -> std::optional<QString> {
        const std::optional<PreviewFont> font = PreviewRenderer::font(specimen, 0, SuggestionCard::previewSize);
        if (!font) {
            return std::nullopt;
        }
        return ShelfRules::missingNote(ShelfRules::sampleScalars(sample),
                                       [&font](char32_t scalar) { return font->face->hasCharacter(scalar); });
    }));
}

void SuggestionShelf::updateUndoBar() {
    SuggestionEngine& engine = *engine_;
    if (!engine.message()) {
        // The label, the button and the line belong to the bar and go with it. Their pointers are
        // cleared here so that the next message builds them all again.
        undoMessage_ = nullptr;
        undoButton_ = nullptr;
        undoLine_ = nullptr;
        undo_ = ShelfRules::Undo::none;
        discard(undoBar_, contentStack_);
        return;
    }
    if (!undoBar_) {
        undoBar_ = new QWidget(content_);
        undoLine_ = new QHBoxLayout(undoBar_);
        undoLine_->setContentsMargins(0, 0, 0, 0);
        undoLine_->setSpacing(10);
        undoMessage_ = ViewParts::label(QString(), TextStyle::callout, ActiveTheme::ink(), undoBar_);
        undoMessage_->setWordWrap(true);
        undoMessage_->setMaximumHeight(undoMessage_->fontMetrics().lineSpacing() * 2);
        undoLine_->addWidget(undoMessage_, 0, Qt::AlignVCenter);
        undoLine_->addStretch(1);
        // Below the block.
        contentStack_->insertWidget(contentStack_->indexOf(status_), undoBar_);
    }
    if (undoMessage_->text() != *engine.message()) {
        // The minimum width follows the text: a sentence 300 wide gives 302, while one 700 wide is
        // held at 560 and wraps.
        undoMessage_->setText(*engine.message());
        // A short sentence stays on one line; a long one wraps, to two lines.
        undoMessage_->setMinimumWidth(
            std::min(undoMessage_->fontMetrics().horizontalAdvance(*engine.message()) + 2, 560));
    }
    // Kept in a member because the button's handler is connected once, but what it undoes may
    // change while the button stays on screen.
    undo_ = ShelfRules::undoButton(engine.undoable().has_value(), engine.lastDismissed().has_value());
    if (undo_ == ShelfRules::Undo::none) {
        // A message can be shown with nothing to undo; then only the button goes and the text
        // stays.
        discard(undoButton_, undoLine_);
        return;
    }
    if (!undoButton_) {
        undoButton_ = ViewParts::smallButton(QStringLiteral("Undo"), undoBar_);
        // The button undoes what is undoable when it is clicked.
        connect(undoButton_, &QPushButton::clicked, this, [this] {
            if (!engine_) {
                return;
            }
            if (undo_ == ShelfRules::Undo::notForMe) {
                engine_->undoNotForMe();
                return;
            }
            QPointer<AppModel> model(&model_);
            TaskHandle::start(engine_, [engine = engine_, model](CancelToken) -> QCoro::Task<void> {
                if (engine && model) {
                    co_await engine->undoAdd(*model);
                }
            });
        });
        // Index 1 is right after the message and ahead of the stretch, so the button stands next
        // to the text.
        undoLine_->insertWidget(1, undoButton_, 0, Qt::AlignVCenter);
    }
    undoButton_->setToolTip(ShelfRules::undoHelp(undo_));
}

void SuggestionShelf::updateStatusLine() {
    SuggestionEngine& engine = *engine_;
    if (engine.checking()) {
        // The spinner and the label are made and discarded together, so testing the label answers
        // for both. They take indexes 0 and 1, to the left of the stretch.
        if (!checkingLabel_) {
            checkingSpinner_ = new Spinner(status_, 12);
            statusLine_->insertWidget(0, checkingSpinner_, 0, Qt::AlignVCenter);
            checkingLabel_ = ViewParts::label(QString(), TextStyle::caption, ActiveTheme::muted(), status_);
            checkingLabel_->setFont(captionFont());
            statusLine_->insertWidget(1, checkingLabel_, 0, Qt::AlignVCenter);
        }
        checkingLabel_->setText(ShelfRules::checkingLine(*engine.checking()));
    } else {
        discard(checkingSpinner_, statusLine_);
        discard(checkingLabel_, statusLine_);
    }
    // The count of dismissed families decides whether there is a button: no text from hiddenButton
    // means no button. It is added at the end of the line, after the stretch, and so stands at the
    // right.
    if (const std::optional<QString> hidden = ShelfRules::hiddenButton(engine.dismissed().size())) {
        if (!hiddenButton_) {
            hiddenButton_ = ViewParts::linkButton(*hidden, TextStyle::caption, QFont::Normal, status_);
            hiddenButton_->setToolTip(QStringLiteral("Bring back every suggestion marked Not for me"));
            connect(hiddenButton_, &QPushButton::clicked, this, [this] {
                if (engine_) {
                    engine_->bringBackAll();
                }
            });
            statusLine_->addWidget(hiddenButton_, 0, Qt::AlignVCenter);
        }
        hiddenButton_->setText(*hidden);
    } else {
        discard(hiddenButton_, statusLine_);
    }
}
