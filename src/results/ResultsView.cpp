/*
 * Stacks the banners over one of three pages and keeps them in step with the model. Model changes
 * pass through update(), which lets through the properties that matter here, to refresh(), which
 * sets the banners' visibility and picks the page afresh from the model's current state. The grid
 * page serves both rows and grid mode, and is the one whose keyboard focus is reported to the
 * window. Context menus from the table and the grid meet in showMenu().
 */
#include "results/ResultsView.h"

#include "results/EmptyResultsView.h"
#include "results/FamilyContextMenu.h"
#include "results/FamilyGridView.h"
#include "results/FamilyTable.h"

#include <QApplication>
#include <QStackedWidget>
#include <QVBoxLayout>

// Both rows and grid mode answer grid: the one widget draws either, so switching between them does
// not change the page.
ResultsView::Content ResultsView::content(bool visibleEmpty, AppModel::ViewMode mode) {
    if (visibleEmpty) {
        return Content::empty;
    }
    return mode == AppModel::ViewMode::list ? Content::table : Content::grid;
}

bool ResultsView::showsFolderBanner(const std::optional<AppModel::OpenFailure>& failure, bool visibleEmpty) {
    return failure.has_value() && !visibleEmpty;
}

// A null source is replaced by one without samples, because the grid takes a reference and needs
// an object behind it.
ResultsView::ResultsView(AppModel& model, std::shared_ptr<SampleSource> samples, QWidget* parent)
    : QWidget(parent), model_(model), samples_(samples ? std::move(samples) : std::make_shared<NoSamples>()) {
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    folderBanner_ = new FolderBanner(model_, this);
    column_->addWidget(folderBanner_);

    stack_ = new QStackedWidget(this);
    empty_ = new EmptyResultsView(model_, stack_);
    table_ = new FamilyTable(model_, stack_);
    grid_ = new FamilyGridView(model_, *samples_, stack_);
    grid_->onContextMenu = [this](const FamilySummary& family, const QPoint& at) { showMenu(family, at); };
    table_->onContextMenu = [this](const FamilySummary& family, const QPoint& at) { showMenu(family, at); };
    // A catalog row's sample needs its preview file: fetched while it is on
    // screen, forgotten when it scrolls away before its turn.
    grid_->onSampleShown = [this](const FamilySummary& family) { model_.queueGooglePreview(family); };
    grid_->onSampleHidden = [this](const FamilySummary& family) { model_.dequeueGooglePreview(family); };
    stack_->addWidget(empty_);
    stack_->addWidget(table_);
    stack_->addWidget(grid_);
    column_->addWidget(stack_, 1);

    connect(grid_, &FamilyGridView::focusChanged, this, [this](bool focused) { setFocused(focused); });
    // Connected before the first refresh(), which brings the pages and banners in line with the
    // model as it stands.
    connect(&model_, &AppModel::changed, this, &ResultsView::update);
    refresh();
}

ResultsView::~ResultsView() = default;

// Passing null just removes the old banner. The old one is deleted through the event loop, since
// this call may come from one of its own signals. Inserting the new one makes it a child of this
// view.
void ResultsView::setProviderBanner(QWidget* banner) {
    if (providerBanner_) {
        providerBanner_->deleteLater();
    }
    providerBanner_ = banner;
    if (banner) {
        // Index 1 is right below the folder banner, which holds index 0 from construction on.
        column_->insertWidget(1, banner);
    }
    refresh();
}

void ResultsView::setLinkBanner(QWidget* banner) {
    if (linkBanner_) {
        linkBanner_->deleteLater();
    }
    linkBanner_ = banner;
    if (banner) {
        // Placed by the stack's position, so it lands directly above the list whether or not a
        // provider banner is there.
        column_->insertWidget(column_->indexOf(stack_), banner);
    }
    refresh();
}

QWidget* ResultsView::currentContent() const { return stack_->currentWidget(); }

void ResultsView::update(ModelProperty property) {
    switch (property) {
    case ModelProperty::visible:
    case ModelProperty::viewMode:
    case ModelProperty::openFailure:
    case ModelProperty::linkProgress:
    case ModelProperty::filter: refresh(); break;
    default: break;
    }
}

void ResultsView::refresh() {
    const bool visibleEmpty = model_.visible().empty();
    const bool banner = showsFolderBanner(model_.openFailure(), visibleEmpty);
    if (banner) {
        // The failure can be read here because the banner shows just when there is one. It is set
        // before the banner becomes visible.
        folderBanner_->setFailure(*model_.openFailure());
    }
    // This has to run before the banner is hidden: Qt moves the focus on by itself when the
    // focused widget hides. The page that gets it is the one still showing, as the switch comes
    // further down.
    QWidget* focus = QApplication::focusWidget();
    if (!banner && focus && (focus == folderBanner_ || folderBanner_->isAncestorOf(focus))) {
        // The banner's buttons go with the banner (Try Again, Clear List):
        // the list keeps the keys rather than the next control in the window.
        stack_->currentWidget()->setFocus(Qt::OtherFocusReason);
    }
    folderBanner_->setVisible(banner);
    if (providerBanner_) {
        providerBanner_->setVisible(model_.shownProvider().has_value());
    }
    if (linkBanner_) {
        linkBanner_->setVisible(model_.linkProgress().has_value());
    }
    QWidget* next = grid_;
    switch (content(visibleEmpty, model_.viewMode())) {
    case Content::empty: next = empty_; break;
    case Content::table: next = table_; break;
    case Content::grid: next = grid_; break;
    }
    // Focus is offered to the grid just on a real change of page, so an ordinary model update does
    // not pull it from elsewhere. During construction the view is not visible yet and takes no
    // focus.
    if (stack_->currentWidget() != next) {
        stack_->setCurrentWidget(next);
        if (next == grid_ && isVisible()) {
            grid_->takeFocusIfFree();
        }
    }
    // Clears the flag when another page shows, without waiting for the grid to report that it lost
    // focus.
    if (next != grid_) {
        setFocused(false);
    }
}

// A focus report from the grid counts just while it is the current page. The signal goes out on a
// real change, after the field is set, so a receiver that asks resultsHaveFocus() gets the new
// value.
void ResultsView::setFocused(bool focused) {
    focused = focused && stack_->currentWidget() == grid_;
    if (focused == focused_) {
        return;
    }
    focused_ = focused;
    emit resultsHaveFocusChanged(focused_);
}

// The services are read when the menu opens, so ones set after construction reach the menus of
// both pages.
void ResultsView::showMenu(const FamilySummary& family, const QPoint& globalPos) {
    FamilyContextMenu::popup(model_, family, services_, this, globalPos);
}
