/*
 * Shows the empty results area and the folder banner as widgets and passes their button presses to
 * the model. A model change leads to refresh, which works out the new state and content and does
 * as little as it can: nothing when they are equal, retext when only words differ, build
 * otherwise. content_ is stored before any widget is touched, because the title's fitting reads it
 * from there. The banner does not listen to the model; its owner hands it a failure through
 * setFailure, which replaces its sentence and buttons.
 */
#include "results/EmptyResultsView.h"

#include "theme/ActiveTheme.h"
#include "theme/Controls.h"
#include "theme/Icons.h"
#include "theme/ThemeStyle.h"
#include "theme/Typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

void setUp(QLabel* l, const QFont& font, const QColor& colour) {
    // A QLabel left to guess its format may take text such as "<b>" for markup. Searches and
    // failure messages are shown here, and have to appear as they are.
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignHCenter);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
}

QLabel* label(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* l = new QLabel(parent);
    // The plain format is set before the text, so the text is never read as markup.
    setUp(l, font, colour);
    l->setText(text);
    return l;
}

// The term's offsets are not compared. Within one state they follow from the title, and refresh
// compares the states first.
bool sameContent(const EmptyResults::Content& a, const EmptyResults::Content& b) {
    return a.symbol == b.symbol && a.title == b.title && a.lines == b.lines && a.chip == b.chip &&
           a.message == b.message && a.progress == b.progress && a.status == b.status && a.buttons == b.buttons;
}

// The same parts, in the same places, with the same buttons: only words
// differ.
bool sameShape(const EmptyResults::Content& a, const EmptyResults::Content& b) {
    // The buttons are compared whole, not just counted, because retext leaves them alone and each
    // one's action was fixed when it was connected. The number of lines has to match too, since
    // retext adds and removes no label.
    return a.symbol.isEmpty() == b.symbol.isEmpty() && a.title.isEmpty() == b.title.isEmpty() &&
           a.lines.size() == b.lines.size() && a.chip.isEmpty() == b.chip.isEmpty() &&
           a.message.isEmpty() == b.message.isEmpty() && a.progress == b.progress &&
           a.status.isEmpty() == b.status.isEmpty() && a.buttons == b.buttons;
}

} // namespace

EmptyResultsView::EmptyResultsView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    connect(&model_, &AppModel::changed, this, [this](ModelProperty property) {
        // The properties that can alter what Inputs::read returns or when this view should look
        // again. When read takes in something new of the model, its property belongs in this list,
        // or the view goes stale.
        switch (property) {
        case ModelProperty::needsLibraryFolder:
        case ModelProperty::openFailure:
        case ModelProperty::isReady:
        case ModelProperty::filter:
        case ModelProperty::searchText:
        case ModelProperty::glyphText:
        case ModelProperty::families:
        case ModelProperty::visible:
        case ModelProperty::status:
        case ModelProperty::googleLoad:
        case ModelProperty::googleCatalog: refresh(); break;
        default: break;
        }
    });
    // Nothing is built yet, so this first call always ends in build, even if the state and content
    // equal the members' defaults.
    refresh();
}

// Can be called as often as the model changes, since an unchanged result costs only the
// comparison.
void EmptyResultsView::refresh() {
    const EmptyResults::Inputs in = EmptyResults::Inputs::read(model_);
    const EmptyResults::State state = EmptyResults::choose(in);
    EmptyResults::Content content = EmptyResults::content(state, in);
    if (built_ && state == state_ && sameContent(content, content_)) {
        return;
    }
    if (built_ && state == state_ && sameShape(content, content_)) {
        // A sync's counts, or a search typed with nothing found: the
        // widgets stay, the spinner keeps turning, focus stays put.
        retext(std::move(content));
        return;
    }
    // Both are stored before build, which takes no arguments and reads content_ for every part it
    // makes.
    state_ = state;
    content_ = std::move(content);
    build();
}

void EmptyResultsView::retext(EmptyResults::Content content) {
    // Stored first because refit, further down, calls back into code that reads content_; with the
    // old content it would fit the old title.
    content_ = std::move(content);
    const EmptyResults::Content& c = content_;
    const auto set = [](QLabel* label, const QString& text) {
        // The pointer is null for a part this state does not have. Text that is the same is left
        // alone, so a label whose words did not change is not set again.
        if (label != nullptr && label->text() != text) {
            label->setText(text);
        }
    };
    if (symbol_ != nullptr) {
        symbol_->setName(c.symbol);
    }
    set(status_, c.status);
    // Not given its text directly as the other labels are: what it shows may be a shortened form,
    // so it has to be worked out again from the new title.
    if (title_ != nullptr) {
        title_->refit();
    }
    set(chip_, c.chip);
    // After sameShape both sizes are equal; the double bound keeps the indexes valid should that
    // ever not be so.
    for (std::size_t i = 0; i < lines_.size() && i < std::size_t(c.lines.size()); ++i) {
        set(lines_[i], c.lines[qsizetype(i)]);
    }
    set(message_, c.message);
}

// Throws away the old panel with all its widgets and makes a new one from content_. The order of
// the blocks below is the order on screen, from top to bottom.
void EmptyResultsView::build() {
    built_ = true;
    // These point at children of the old panel, which are destroyed with it below. A part missing
    // from the new content has to stay null, because retext tests for that.
    status_ = nullptr;
    symbol_ = nullptr;
    title_ = nullptr;
    chip_ = nullptr;
    lines_.clear();
    message_ = nullptr;
    auto* outer = static_cast<QVBoxLayout*>(layout());
    // Deletes the widgets inside it too and takes it out of its layout. On the first build it is
    // null, which delete allows.
    delete panel_;
    // What remains are the stretches and the row that held the panel. takeAt hands over ownership
    // of each item, so they are deleted here; otherwise every build would add another set.
    while (QLayoutItem* item = outer->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const bool dark = ActiveTheme::isDark();
    const QColor ink = ActiveTheme::ink();
    const QColor muted = ActiveTheme::muted();

    panel_ = new QWidget(this);
    // At most 520 wide; narrower when the area is.
    panel_->setMaximumWidth(520);
    panel_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* stack = new QVBoxLayout(panel_);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(14);
    const EmptyResults::Content& c = content_;

    if (!c.symbol.isEmpty()) {
        // Drawn, not a picture, so a change of theme recolours it.
        const int side = int(Typography::pixelSize(TextStyle::largeTitle)) + 6;
        symbol_ = new IconView(c.symbol, muted, side, panel_);
        stack->addWidget(symbol_, 0, Qt::AlignHCenter);
    }
    // No pointer to the spinner is kept: a change of progress is a change of shape, so it goes
    // through build.
    if (c.progress) {
        auto* progress = new Spinner(panel_, 28);
        progress->setObjectName(QStringLiteral("progress"));
        stack->addWidget(progress, 0, Qt::AlignHCenter);
    }
    if (!c.status.isEmpty()) {
        status_ = label(c.status, Typography::uiFont(TextStyle::body, dark), ink, panel_);
        status_->setObjectName(QStringLiteral("status"));
        stack->addWidget(status_);
    }
    if (!c.title.isEmpty()) {
        // Fitted to its width: a search with no space in it cannot wrap, and
        // would otherwise be cut at both ends along with its quotes.
        title_ = new FittedLabel(
            [this](FittedLabel& label) {
                // Reads content_ each time it runs, not a title captured at build, so that the
                // same label can serve every later search.
                constexpr int maxLines = 2;
                const int width = label.contentsRect().width();
                // A label that has not been laid out may have no width yet. The whole title stands
                // in until there is a width to fit.
                const QString text = width > 0 ? EmptyResults::fittedTitle(content_, label.fontMetrics(), width, maxLines)
                                               : content_.title;
                if (text != label.text()) {
                    label.setText(text);
                }
                // Read out whole even when shortened on screen.
                label.setAccessibleName(text == content_.title ? QString() : content_.title);
            },
            panel_);
        // The font has to be set before refit, because the fitting measures with the label's own
        // font metrics.
        setUp(title_, Typography::uiFont(TextStyle::title3, QFont::DemiBold, dark), ink);
        // Its width comes from the panel, never from an unbreakable word.
        title_->setMinimumWidth(1);
        title_->refit();
        title_->setObjectName(QStringLiteral("title"));
        stack->addWidget(title_);
    }
    if (!c.chip.isEmpty()) {
        auto* chip = chip_ = label(c.chip, Typography::uiFont(TextStyle::callout, QFont::Medium, dark), ink, panel_);
        // setUp turned wrapping on; the chip stays on one line so that its border closes around
        // the text.
        chip->setWordWrap(false);
        chip->setObjectName(QStringLiteral("chip"));
        // The text colour goes in the sheet too: a sheet puts the
        // application's text colour over the label's own palette.
        chip->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; "
                                           "border-radius: 6px; padding: 5px 10px; }")
                                .arg(ink.name(), QColor(ActiveTheme::surface()).name(),
                                     QColor(ActiveTheme::rule()).name()));
        stack->addWidget(chip, 0, Qt::AlignHCenter);
    }
    if (!c.lines.isEmpty()) {
        // A layout of its own, so that the lines stand 3 apart as one paragraph and not 14 apart
        // like the other parts.
        auto* lines = new QVBoxLayout;
        lines->setSpacing(3);
        for (const QString& line : c.lines) {
            lines_.push_back(label(line, Typography::uiFont(TextStyle::body, dark), muted, panel_));
            lines->addWidget(lines_.back());
        }
        stack->addLayout(lines);
    }
    if (!c.message.isEmpty()) {
        const QFont font = Typography::uiFont(TextStyle::subheadline, dark);
        auto* message = message_ = label(c.message, font, muted, panel_);
        message->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Room for three lines of this font: a line spacing of 16 gives 50 pixels. A long message
        // therefore cannot push the buttons out of view.
        message->setMaximumHeight(QFontMetrics(font).lineSpacing() * 3 + 2);
        message->setObjectName(QStringLiteral("message"));
        stack->addWidget(message);
    }
    if (!c.buttons.empty()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        // This stretch and the one after the loop share the spare width, which keeps the buttons
        // together in the middle.
        row->addStretch();
        for (const EmptyResults::Button& b : c.buttons) {
            auto* button = new QPushButton(b.label, panel_);
            if (b.primary) {
                PrimaryButton::apply(button);
            }
            // Queued: the action may change what this view shows, which
            // replaces the button; it must not go while its click runs.
            connect(
                button, &QPushButton::clicked, this,
                [this, action = b.action] { EmptyResults::perform(model_, action); }, Qt::QueuedConnection);
            row->addWidget(button, 0, Qt::AlignVCenter);
        }
        row->addStretch();
        stack->addLayout(row);
    }

    // The panel has the only stretch factor, so it takes the width first, up to its maximum, and
    // the sides share what is left. An area 900 wide gives a panel of 520 with about 190 on each
    // side; one 400 wide gives it all 400.
    auto* centred = new QHBoxLayout;
    centred->addStretch();
    centred->addWidget(panel_, 1);
    centred->addStretch();
    // With the stretch below, centres the panel from top to bottom.
    outer->addStretch();
    outer->addLayout(centred);
    outer->addStretch();
}

// Builds the frame once, with an empty sentence and no buttons. Both stay so until the first
// setFailure, so the owner should call that before showing the banner.
FolderBanner::FolderBanner(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    // Without this a child widget does not paint its Window colour, and the wash set below would
    // not be seen.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, ActiveTheme::accentWash());
    setPalette(p);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(10);
    auto* symbol = new IconView(QStringLiteral("exclamationmark.triangle"), ActiveTheme::ink(), Icons::barIconSide, this);
    row->addWidget(symbol, 0, Qt::AlignVCenter);
    sentence_ = label(QString(), Typography::uiFont(TextStyle::body, ActiveTheme::isDark()), ActiveTheme::ink(), this);
    // Replaces the centring that setUp gave the label, since here the text follows a symbol.
    sentence_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    sentence_->setMaximumHeight(QFontMetrics(sentence_->font()).lineSpacing() * 2 + 2);
    row->addWidget(sentence_, 1);
    // The buttons get a widget of their own so that setFailure can empty its layout without
    // touching the symbol or the sentence.
    buttons_ = new QWidget(this);
    auto* buttons = new QHBoxLayout(buttons_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    row->addWidget(buttons_, 0, Qt::AlignVCenter);
}

QString FolderBanner::sentence() const { return sentence_->text(); }

void FolderBanner::setFailure(const AppModel::OpenFailure& failure) {
    // An empty optional equals no failure, so the first call always goes on. A repeat of the same
    // failure keeps the buttons, and with them any keyboard focus.
    if (failure_ == failure) {
        return;
    }
    failure_ = failure;
    sentence_->setText(EmptyResults::bannerSentence(failure));
    setAccessibleName(sentence_->text());
    QLayout* row = buttons_->layout();
    // Clears the old remedies before the new ones are added, or the buttons of two failures would
    // stand side by side.
    while (QLayoutItem* item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const EmptyResults::Button& b : EmptyResults::bannerButtons(failure)) {
        auto* button = new QPushButton(b.label, buttons_);
        button->setFlat(true);
        // Queued, as in the empty view: the action may replace this button.
        connect(
            button, &QPushButton::clicked, this,
            [this, action = b.action] { EmptyResults::perform(model_, action); }, Qt::QueuedConnection);
        row->addWidget(button);
    }
}
