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

namespace {

QFont captionFont() { return Typography::uiFont(TextStyle::caption, ActiveTheme::isDark()); }

} // namespace

// ----- Card -----

SuggestionCard::SuggestionCard(Content content, QWidget* parent) : QFrame(parent), content_(std::move(content)) {
    setFixedWidth(cardWidth);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(content_.family.family);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(10, 10, 10, 10);
    stack->setSpacing(6);

    // The preview and its placeholder share one slot: the picture takes the
    // placeholder's place when it comes, and nothing around it moves.
    auto* slot = new QWidget(this);
    slot->setFixedHeight(44);
    auto* layers = new QGridLayout(slot);
    layers->setContentsMargins(0, 0, 0, 0);
    if (content_.specimen) {
        preview_ = new PreviewView(slot);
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
        layers->addWidget(preview_, 0, 0, Qt::AlignVCenter);
    }
    placeholder_ = ViewParts::label(ShelfRules::previewPlaceholder(content_.backgroundSpecimens), TextStyle::callout,
                                    ActiveTheme::muted(), slot);
    placeholder_->setAccessibleName(QStringLiteral("Preview of ") + family());
    layers->addWidget(placeholder_, 0, 0, Qt::AlignVCenter);
    if (preview_) {
        const auto pictured = [this] { placeholder_->setVisible(!preview_->loader().picture()); };
        connect(&preview_->loader(), &PreviewLoader::changed, this, pictured);
        pictured();
    }
    stack->addWidget(slot);

    auto* name = new OneLineLabel(family(), Typography::uiFont(TextStyle::callout, QFont::DemiBold, ActiveTheme::isDark()),
                                  ActiveTheme::ink(), this);
    stack->addWidget(name);

    note_ = new QLabel(this);
    note_->setTextFormat(Qt::PlainText);
    note_->setFont(captionFont());
    note_->setFixedWidth(cardWidth - 20);
    setMissing(content_.missing);
    stack->addWidget(note_);

    if (content_.failure) {
        failure_ = ViewParts::label(*content_.failure, TextStyle::caption, ActiveTheme::review(), this);
        failure_->setFont(captionFont());
        failure_->setWordWrap(true);
        failure_->setMaximumHeight(failure_->fontMetrics().lineSpacing() * 3);
        failure_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        stack->addWidget(failure_);
    }

    auto* controls = new QHBoxLayout;
    controls->setSpacing(8);
    add_ = new QPushButton(QStringLiteral("Add and Turn On"), this);
    add_->setToolTip(ShelfRules::addHelp(family()));
    add_->setEnabled(content_.canAdd);
    notForMe_ = new QPushButton(QStringLiteral("Not for me"), this);
    notForMe_->setToolTip(ShelfRules::notForMeHelp(family()));
    controls->addWidget(add_);
    controls->addWidget(notForMe_);
    if (content_.adding) {
        controls->addWidget(new Spinner(this, 12), 0, Qt::AlignVCenter);
    }
    controls->addStretch(1);
    stack->addLayout(controls);
    connect(add_, &QPushButton::clicked, this, &SuggestionCard::addRequested);
    connect(notForMe_, &QPushButton::clicked, this, &SuggestionCard::notForMeRequested);
}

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
            event->ignore();
            return;
        }
        emit addRequested();
        event->accept();
        return;
    case Qt::Key_Delete:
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
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(shape, QColor(ActiveTheme::surface()));
    painter.setPen(QPen(QColor(ActiveTheme::rule()), 1));
    painter.drawPath(shape);
    if (hasFocus()) {
        QPainterPath ring;
        ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
        painter.setPen(QPen(QColor(ActiveTheme::accent()), 2));
        painter.drawPath(ring);
    }
}

void SuggestionCard::focusInEvent(QFocusEvent* event) {
    QFrame::focusInEvent(event);
    update();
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
    connect(&engine, &SuggestionEngine::changed, this, [this] { scheduleRefresh(); });
    connect(&model_, &AppModel::changed, this, [this](ModelProperty property) {
        switch (property) {
        case ModelProperty::googleCatalog:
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
    fedCount_.reset();
}

void SuggestionShelf::feedCatalog() {
    const std::vector<GoogleFonts::Family>& catalog = model_.googleCatalog();
    const qsizetype count = qsizetype(catalog.size());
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
            while (!token.isCancelled() && engine && model) {
                QCoro::Task<void> run = engine->runTagger(*model, seed, token);
                co_await run;
                if (token.isCancelled()) {
                    break;
                }
                // Cancelled when the clock ends it early: the shelf is gone.
                co_await clock->pause(taggerRestart);
            }
        });
}

void SuggestionShelf::add(const GoogleFonts::Family& family) {
    QPointer<AppModel> model(&model_);
    // Not tied to the shelf: an add goes on when its card goes away.
    TaskHandle::start(engine_, [engine = engine_, model, family](CancelToken) -> QCoro::Task<void> {
        if (engine && model) {
            co_await engine->add(family, *model);
        }
    });
}

void SuggestionShelf::scheduleRefresh() {
    if (refreshDue_) {
        return;
    }
    refreshDue_ = true;
    QTimer::singleShot(0, this, [this] { refresh(); });
}

QList<SuggestionCard*> SuggestionShelf::cards() const {
    return content_ ? content_->findChildren<SuggestionCard*>() : QList<SuggestionCard*>{};
}

SuggestionCard* SuggestionShelf::card(const QString& family) const {
    for (SuggestionCard* card : cards()) {
        if (card->family() == family) {
            return card;
        }
    }
    return nullptr;
}

QStringList SuggestionShelf::rowHeaders() const {
    QStringList headers;
    if (content_) {
        for (const OneLineLabel* label : content_->findChildren<OneLineLabel*>(QStringLiteral("rowHeader"))) {
            headers.append(label->text());
        }
    }
    return headers;
}

void SuggestionShelf::refresh() {
    refreshDue_ = false;
    if (!engine_) {
        return;
    }
    const bool hadFocus = content_ && content_->isAncestorOf(QApplication::focusWidget());
    blockLabel_ = problemLabel_ = checkingLabel_ = undoMessage_ = nullptr;
    tryAgain_ = undoButton_ = hiddenButton_ = nullptr;
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    content_ = new QWidget(this);
    auto* stack = new QVBoxLayout(content_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);

    stack->addWidget(makeBlock());
    if (engine_->message()) {
        stack->addWidget(makeUndoBar());
    }
    stack->addWidget(makeStatusLine());
    stack->addStretch(1);
    stack_->addWidget(content_);

    if (hadFocus && focusedCard_) {
        if (SuggestionCard* again = card(*focusedCard_)) {
            again->setFocus();
        }
    }
}

QWidget* SuggestionShelf::makeBlock() {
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

    auto* block = new QWidget(content_);
    auto* stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    switch (block_) {
    case ShelfRules::Block::rows: {
        stack->setSpacing(14);
        const QString sample = ShelfRules::sampleText(model_.previewText());
        const bool specimens = AppPaths::backgroundSpecimens(engine.defaults());
        for (const Suggestions::Row& row : rows) {
            stack->addWidget(makeRow(row, sample, specimens));
        }
        break;
    }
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

QWidget* SuggestionShelf::makeRow(const Suggestions::Row& row, const QString& sample, bool specimens) {
    SuggestionEngine& engine = *engine_;
    auto* widget = new QWidget(content_);
    auto* stack = new QVBoxLayout(widget);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    auto* header = new OneLineLabel(row.reason,
                                    Typography::uiFont(TextStyle::callout, QFont::DemiBold, ActiveTheme::isDark()),
                                    ActiveTheme::ink(), widget);
    header->setObjectName(QStringLiteral("rowHeader"));
    header->setToolTip(row.reason);
    stack->addWidget(header);

    auto* strip = new QWidget;
    auto* line = new QHBoxLayout(strip);
    line->setContentsMargins(0, 0, 0, 6);
    line->setSpacing(10);
    const bool hasRoot = model_.root().has_value();
    if (sample != notesSample_) {
        notesSample_ = sample;
        notes_.clear();
    }
    for (const GoogleFonts::Family& family : row.families) {
        SuggestionCard::Content content;
        content.family = family;
        content.specimen = engine.store().specimenURL(family.family);
        if (content.specimen) {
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
        content.canAdd = ShelfRules::canAdd(family.family, engine.adding(), hasRoot);
        auto* card = new SuggestionCard(std::move(content), strip);
        const Suggestions::Cluster cluster = row.cluster;
        connect(card, &SuggestionCard::addRequested, this, [this, family] { add(family); });
        connect(card, &SuggestionCard::notForMeRequested, this, [this, name = family.family, cluster] {
            if (engine_) {
                engine_->notForMe(name, cluster);
            }
        });
        connect(card, &SuggestionCard::focused, this, [this, name = family.family] { focusedCard_ = name; });
        line->addWidget(card, 0, Qt::AlignTop);
    }
    line->addStretch(1);

    auto* scroll = new QScrollArea(widget);
    scroll->setWidget(strip);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    scroll->setFixedHeight(strip->sizeHint().height() + scroll->horizontalScrollBar()->sizeHint().height());
    stack->addWidget(scroll);
    return widget;
}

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
        readingNotes_.remove(reading);
        // A note read for an earlier sample is of no use now.
        if (sample != notesSample_) {
            return;
        }
        const std::optional<QString> missing = watcher->result();
        notes_.insert(specimen, missing);
        if (SuggestionCard* shown = card(family)) {
            shown->setMissing(missing);
        }
    });
    watcher->setFuture(offMainThread([specimen, sample]() -> std::optional<QString> {
        const std::optional<PreviewFont> font = PreviewRenderer::font(specimen, 0, SuggestionCard::previewSize);
        if (!font) {
            return std::nullopt;
        }
        return ShelfRules::missingNote(ShelfRules::sampleScalars(sample),
                                       [&font](char32_t scalar) { return font->face->hasCharacter(scalar); });
    }));
}

QWidget* SuggestionShelf::makeUndoBar() {
    SuggestionEngine& engine = *engine_;
    auto* bar = new QWidget(content_);
    auto* line = new QHBoxLayout(bar);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    undoMessage_ = ViewParts::label(*engine.message(), TextStyle::callout, ActiveTheme::ink(), bar);
    undoMessage_->setWordWrap(true);
    // A short sentence stays on one line; a long one wraps, to two lines.
    undoMessage_->setMinimumWidth(std::min(undoMessage_->fontMetrics().horizontalAdvance(*engine.message()) + 2, 560));
    undoMessage_->setMaximumHeight(undoMessage_->fontMetrics().lineSpacing() * 2);
    line->addWidget(undoMessage_, 0, Qt::AlignVCenter);
    const ShelfRules::Undo undo = ShelfRules::undoButton(engine.undoable().has_value(), engine.lastDismissed().has_value());
    if (undo != ShelfRules::Undo::none) {
        undoButton_ = ViewParts::smallButton(QStringLiteral("Undo"), bar);
        undoButton_->setToolTip(ShelfRules::undoHelp(undo));
        connect(undoButton_, &QPushButton::clicked, this, [this, undo] {
            if (!engine_) {
                return;
            }
            if (undo == ShelfRules::Undo::notForMe) {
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
        line->addWidget(undoButton_, 0, Qt::AlignVCenter);
    }
    line->addStretch(1);
    return bar;
}

QWidget* SuggestionShelf::makeStatusLine() {
    SuggestionEngine& engine = *engine_;
    auto* status = new QWidget(content_);
    auto* line = new QHBoxLayout(status);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    if (engine.checking()) {
        line->addWidget(new Spinner(status, 12), 0, Qt::AlignVCenter);
        checkingLabel_ = ViewParts::label(ShelfRules::checkingLine(*engine.checking()), TextStyle::caption,
                                          ActiveTheme::muted(), status);
        checkingLabel_->setFont(captionFont());
        line->addWidget(checkingLabel_, 0, Qt::AlignVCenter);
    }
    line->addStretch(1);
    if (const std::optional<QString> hidden = ShelfRules::hiddenButton(engine.dismissed().size())) {
        hiddenButton_ = ViewParts::linkButton(*hidden, TextStyle::caption, QFont::Normal, status);
        hiddenButton_->setToolTip(QStringLiteral("Bring back every suggestion marked Not for me"));
        connect(hiddenButton_, &QPushButton::clicked, this, [this] {
            if (engine_) {
                engine_->bringBackAll();
            }
        });
        line->addWidget(hiddenButton_, 0, Qt::AlignVCenter);
    }
    return status;
}
