/*
 * Builds the main window's title row, with the sidebar button, search capsule and details button,
 * and the separate switch between rows and grid. The controls write to model properties, and the
 * model's changed signal brings the views up to date, so a change made elsewhere shows in the same
 * way. For the layout, TitleBar::relayout() sets the strip's frame and the search inset,
 * TitleStripView::place() derives the capsule's geometry from them, and the capsule arranges its
 * own parts. Only the keyboard focus is kept outside the model, in focused_.
 */
#include "app/TitleBar.h"

#include "app/WindowRules.h"
#include "theme/ActiveTheme.h"
#include "theme/Controls.h"
#include "theme/Icons.h"
#include "theme/Typography.h"
#include "model/AppModel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace {

constexpr int capsulePadding = 10;
constexpr int capsuleSpacing = 6;
constexpr int clearSide = 20;

void setTextColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

} // namespace

// ----- search capsule -----

SearchCapsuleView::SearchCapsuleView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), focused_(this, false) {
    setFixedHeight(int(SearchCapsule::height));
    setCursor(Qt::IBeamCursor);
    glass_ = new IconView(QStringLiteral("magnifyingglass"), ActiveTheme::muted(), Icons::barIconSide, this);
    field_ = new QLineEdit(this);
    field_->setFrame(false);
    field_->setAccessibleName(QStringLiteral("Search"));
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette fieldPalette = field_->palette();
    // The field's own background is transparent so that the capsule drawn in paintEvent() shows
    // through.
    fieldPalette.setColor(QPalette::Base, Qt::transparent);
    fieldPalette.setColor(QPalette::Text, ActiveTheme::ink());
    field_->setPalette(fieldPalette);
    field_->setText(model_.searchText());
    field_->installEventFilter(this);
    placeholder_ = new QLabel(this);
    placeholder_->setTextFormat(Qt::PlainText);
    // The label lies over the field, so clicks have to pass through it to reach the text below.
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setTextColour(placeholder_, QPalette::WindowText, ActiveTheme::placeholder());
    clear_ = new IconButton(QStringLiteral("xmark.circle.fill"), QSize(clearSide, clearSide), this);
    clear_->setIconColour(ActiveTheme::muted());
    clear_->setAccessibleName(QStringLiteral("Clear search"));
    clear_->setCursor(Qt::ArrowCursor);

    // textEdited comes from the user's typing and not from setText(), so text written back from
    // the model does not return to it as an edit.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.searchText.set(text); });
    connect(clear_, &IconButton::clicked, this, [this] { model_.searchText.set(QString()); });
    connect(&model_, &AppModel::changed, this, [this](ModelProperty property) {
        if (property != ModelProperty::searchText)
            return;
        // setText() moves the cursor to the end. Without this comparison, typing a letter in the
        // middle of a word would throw the cursor out of place, because each edit comes back here
        // through the model.
        if (field_->text() != model_.searchText())
            field_->setText(model_.searchText());
        refresh();
    });
    focused_.observe([this](const bool&) { refresh(); });
    refresh();
}

bool SearchCapsuleView::expanded() const {
    return SearchCapsule::expanded(focused_.get(), model_.searchText());
}

QString SearchCapsuleView::placeholderText() const {
    // isVisibleTo() tells whether the label would show with the capsule, so the answer holds even
    // while the window itself is hidden.
    return placeholder_->isVisibleTo(this) ? placeholder_->text() : QString();
}

bool SearchCapsuleView::clearButtonShown() const {
    return clear_->isVisibleTo(this);
}

void SearchCapsuleView::refresh() {
    const bool isExpanded = expanded();
    const bool empty = model_.searchText().isEmpty();
    glass_->setColour(focused_.get() ? ActiveTheme::accent() : ActiveTheme::muted());
    placeholder_->setText(SearchCapsule::placeholder(isExpanded));
    placeholder_->setVisible(empty);
    clear_->setVisible(!empty);
    // Showing or hiding the clear button changes the room for the field while the capsule keeps
    // its size, so Qt sends no resize event. The handler does not use its argument, which makes
    // null fine here.
    resizeEvent(nullptr);
    update();
    // The signal makes the title strip place the capsule anew, so it is sent only when the state
    // flips, and the new state is stored before anyone hears of it.
    if (isExpanded != wasExpanded_) {
        wasExpanded_ = isExpanded;
        emit expandedChanged();
    }
}

void SearchCapsuleView::resizeEvent(QResizeEvent*) {
    const int h = height();
    int x = capsulePadding;
    glass_->setGeometry(x, (h - Icons::barIconSide) / 2, Icons::barIconSide, Icons::barIconSide);
    x += Icons::barIconSide + capsuleSpacing;
    int right = width() - capsulePadding;
    // In a capsule 200 wide, right starts at 190. With the clear button shown, the button goes to
    // x 170 and the field ends at 164; without it, the field runs on to 190.
    if (clear_->isVisibleTo(this)) {
        clear_->move(right - clearSide, (h - clearSide) / 2);
        right -= clearSide + capsuleSpacing;
    }
    const int fieldHeight = field_->sizeHint().height();
    // In a very narrow capsule right can lie before x; the width then stops at zero instead of
    // going negative.
    field_->setGeometry(x, (h - fieldHeight) / 2, std::max(0, right - x), fieldHeight);
    // The placeholder sits where the field's text begins.
    const QMargins margins = field_->textMargins();
    placeholder_->setGeometry(x + margins.left() + 2, 0, std::max(0, right - x), h);
}

bool SearchCapsuleView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_) {
        switch (event->type()) {
        case QEvent::FocusIn:
            // Focus changes are only noted here. The event still goes on to the field, which needs
            // it for its cursor.
            focused_.set(true);
            break;
        case QEvent::FocusOut:
            focused_.set(false);
            break;
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            const bool exit = key->key() == Qt::Key_Escape ||
                              (key->key() == Qt::Key_Period && key->modifiers() == Qt::ControlModifier);
            if (!exit)
                break;
            // Claim the key before any shortcut of the window sees it.
            if (event->type() == QEvent::ShortcutOverride) {
                // Accepting the override makes Qt deliver the key as an ordinary KeyPress, which
                // comes through this filter again and does the work below.
                event->accept();
                return true;
            }
            // The key works in two stages: while escape() answers clearText, the text goes and the
            // focus stays; otherwise the field gives up the focus and left() is emitted.
            if (SearchCapsule::escape(model_.searchText()) == SearchCapsule::Escape::clearText) {
                model_.searchText.set(QString());
            } else {
                field_->clearFocus();
                // Set here as well as on FocusOut, so that the capsule already counts as unfocused
                // when left() is emitted.
                focused_.set(false);
                emit left();
            }
            return true;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SearchCapsuleView::mousePressEvent(QMouseEvent*) {
    // The icon and the padding belong to the capsule and not to the field, so a click there has to
    // pass the focus on.
    field_->setFocus(Qt::MouseFocusReason);
}

void SearchCapsuleView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    QPainterPath capsule;
    // A radius of half the height turns both ends into half circles.
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.fillPath(capsule, focused_.get() ? ActiveTheme::focusFill().color() : ActiveTheme::controlFill().color());
    if (focused_.get()) {
        // The border lies inside the edge.
        const QRectF inner = box.adjusted(1, 1, -1, -1);
        QPainterPath border;
        border.addRoundedRect(inner, inner.height() / 2, inner.height() / 2);
        // A pen 2 wide reaches 1 to each side of its path, so the inset of 1 puts the border's
        // outer edge exactly on the capsule's edge.
        painter.strokePath(border, QPen(ActiveTheme::accent().color(), 2));
    }
}

// ----- title strip -----

TitleStripView::TitleStripView(AppModel& model, std::function<void()> toggleSidebar, QWidget* parent)
    : QWidget(parent), model_(model) {
    sidebar_ = new IconButton(QStringLiteral("sidebar.left"), QSize(28, 24), this);
    sidebar_->setIconColour(ActiveTheme::ink());
    sidebar_->setAccessibleName(QStringLiteral("Sidebar"));
    sidebar_->setToolTip(QStringLiteral("Show or hide the sidebar"));
    // Reached with Tab, pressed with Space; a click leaves the focus where it was.
    sidebar_->setFocusPolicy(Qt::TabFocus);
    connect(sidebar_, &IconButton::clicked, this, [toggleSidebar] {
        if (toggleSidebar)
            toggleSidebar();
    });
    search_ = new SearchCapsuleView(model_, this);
    // The capsule's width depends on its expanded state, which only the strip can turn into a new
    // geometry.
    connect(search_, &SearchCapsuleView::expandedChanged, this, &TitleStripView::place);
    connect(&model_, &AppModel::changed, this, [this](ModelProperty property) {
        if (property == ModelProperty::searchInset)
            place();
    });
}

void TitleStripView::resizeEvent(QResizeEvent*) {
    place();
}

// The result depends on the strip's size, the model's inset and the expanded state of the capsule.
// Each of these has its own trigger for this method, and a further input would need one too.
void TitleStripView::place() {
    const int h = height();
    sidebar_->move(0, (h - sidebar_->height()) / 2);
    const double inset = model_.searchInset();
    const double left = TitleStrip::buttonWidth + inset;
    // What is left beside the sidebar button and the inset; SearchCapsule::width() chooses the
    // capsule's width from it.
    const double room = width() - left;
    const double capsule = SearchCapsule::width(search_->expanded(), room);
    search_->setGeometry(qRound(left), (h - search_->height()) / 2, qRound(capsule), search_->height());
}

// ----- toolbar row -----

TitleBar::TitleBar(AppModel& model, std::function<void()> toggleSidebar, QWidget* parent)
    : QWidget(parent), model_(model) {
    setFixedHeight(barHeight);
    strip_ = new TitleStripView(model_, std::move(toggleSidebar), this);
    details_ = new IconButton(QStringLiteral("sidebar.right"), QSize(28, 24), this);
    details_->setFocusPolicy(Qt::TabFocus);
    // Only the property is flipped here. The button's colour and texts follow through the changed
    // signal, as they do when the detail column is toggled elsewhere.
    connect(details_, &IconButton::clicked, this, [this] { model_.showDetail.set(!model_.showDetail()); });
    connect(&model_, &AppModel::changed, this, [this](ModelProperty property) {
        if (property == ModelProperty::showDetail)
            refreshDetailsToggle();
    });
    // The model announces changes, not its starting value, so the first state has to be read here.
    refreshDetailsToggle();
    // The frame of the window calls this after the detail column's edge
    // moved; a bar that is gone does nothing.
    QPointer<TitleBar> self(this);
    // Assigning replaces the function set before, so the model reaches the bar that was built
    // last.
    model_.relayoutTitlebar = [self] {
        if (self)
            self->relayout();
    };
}

void TitleBar::refreshDetailsToggle() {
    const bool shown = model_.showDetail();
    details_->setIconColour(shown ? ActiveTheme::accent() : ActiveTheme::ink());
    details_->setAccessibleName(DetailsToggle::accessibleName(shown));
    details_->setToolTip(DetailsToggle::help(shown));
}

void TitleBar::resizeEvent(QResizeEvent*) {
    relayout();
}

void TitleBar::relayout() {
    const TitleStrip::Layout layout =
        TitleStrip::layout(stripStart, width(), height() / 2.0, model_.contentLeft(), model_.searchInset());
    // Writing the inset lets the strip move its capsule through the changed signal, even when the
    // strip's frame stays the same. Without a new inset the property is left alone.
    if (layout.inset)
        model_.searchInset.set(*layout.inset);
    const QRect frame = layout.frame.toRect();
    if (strip_->geometry() != frame)
        strip_->setGeometry(frame);
    // Keeps 12 pixels free at the right: in a bar 800 wide, a button 28 wide goes to x 760.
    details_->move(width() - 12 - details_->width(), (height() - details_->height()) / 2);
}

// ----- view switch -----

ViewModeToggle::ViewModeToggle(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setAccessibleName(QStringLiteral("View"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(2);
    rows_ = new IconButton(QStringLiteral("list.bullet"), QSize(34, 24), this);
    rows_->setToolTip(QStringLiteral("Rows view"));
    rows_->setAccessibleName(QStringLiteral("Rows"));
    grid_ = new IconButton(QStringLiteral("square.grid.2x2"), QSize(34, 24), this);
    grid_->setToolTip(QStringLiteral("Grid view"));
    grid_->setAccessibleName(QStringLiteral("Grid"));
    layout->addWidget(rows_);
    layout->addWidget(grid_);
    for (IconButton* button : {rows_, grid_})
        button->setFocusPolicy(Qt::TabFocus);
    // A click on the chosen mode toggles its button off and changes nothing
    // in the model, which then says nothing: the buttons are set from the
    // model after every click.
    connect(rows_, &IconButton::clicked, this, [this] {
        model_.viewMode.set(AppModel::ViewMode::rows);
        refresh();
    });
    connect(grid_, &IconButton::clicked, this, [this] {
        model_.viewMode.set(AppModel::ViewMode::grid);
        refresh();
    });
    // Covers changes of the mode that do not come from these two buttons.
    connect(&model_, &AppModel::changed, this, [this](ModelProperty property) {
        if (property == ModelProperty::viewMode)
            refresh();
    });
    refresh();
}

void ViewModeToggle::refresh() {
    const AppModel::ViewMode mode = model_.viewMode();
    // Both buttons are set on every pass, so the one that was chosen before loses its fill and its
    // checked state.
    for (const auto& [button, own] : {std::pair{rows_, AppModel::ViewMode::rows}, std::pair{grid_, AppModel::ViewMode::grid}}) {
        const bool selected = mode == own;
        button->setFill(selected ? std::optional<QColor>(ActiveTheme::accent()) : std::nullopt);
        button->setIconColour(selected ? ActiveTheme::onAccent() : ActiveTheme::muted());
        // A Qt button ignores setChecked(true) until it is checkable, so this has to come first.
        button->setCheckable(true);
        button->setChecked(selected);
    }
}

void ViewModeToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    const QRectF box = QRectF(rect());
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    // A parent paints before its children, so the capsule lies behind the two buttons and shows
    // around the filled one.
    painter.fillPath(capsule, ActiveTheme::controlFill().color());
}
