/*
 * Arranges the main window's content: a title bar above a splitter that holds the sidebar and the
 * detail column. The detail column places the results and an optional pane by hand, while the
 * other levels rely on box layouts and the splitter. Model changes decide whether the pane, the
 * rule and the banner are shown. In the other direction, the detail column's left edge is written
 * to the model whenever it has moved enough, and the title bar is then laid out again.
 */
#include "app/ContentView.h"

#include "app/ContentParts.h"
#include "app/DetailsPane.h"
#include "app/TitleBar.h"
#include "app/TopBar.h"
#include "theme/ActiveTheme.h"
#include "model/AppModel.h"
#include "results/EmptyResultsView.h"
#include "results/ResultsView.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QSplitterHandle>
#include <QVBoxLayout>

namespace {

class QuietHandle final : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent*) override {} // the divider is not drawn
};

class Rule final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), ActiveTheme::rule().color()); }
};

} // namespace

// ----- detail column -----

DetailColumn::DetailColumn(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    results_ = new ResultsColumn(model_, this);
    connect(&model_, &AppModel::changed, this, [this](ModelProperty property) {
        if (property == ModelProperty::showDetail)
            showPane(model_.showDetail());
    });
    // The signal reports only later changes, so the first state is read here.
    showPane(model_.showDetail());
}

// Acts only when the flag and the pane's existence differ, so repeated calls neither build a
// second pane nor delete one twice.
void DetailColumn::showPane(bool shown) {
    if (shown && !pane_) {
        pane_ = new DetailsPane(model_, this);
        // A child added to a parent that is already visible stays hidden until it is shown.
        pane_->show();
    } else if (!shown && pane_) {
        // The grab area is reached through the pane, so it has to be deleted while the pane still
        // exists.
        delete pane_->grabArea();
        delete pane_;
        pane_ = nullptr;
    }
    // Tells the splitter that the minimum width has changed. The column's own size may stay the
    // same and bring no resize event, so the children are also placed directly.
    updateGeometry();
    place();
}

QSize DetailColumn::minimumSizeHint() const {
    const int pane = pane_ ? int(DetailsPaneRules::minimumWidth) : 0;
    const QSize results = results_->minimumSizeHint();
    return QSize(results.width() + pane, results.height());
}

void DetailColumn::place() {
    const int w = width();
    const int h = height();
    if (!pane_) {
        results_->setGeometry(0, 0, w, h);
        return;
    }
    // The pane is sized first: its stored width when there is room, else
    // what the results column's minimum leaves, but never below 230.
    const double preferred = pane_->preferredWidth();
    const int resultsMinimum = results_->minimumSizeHint().width();
    const double room = w - resultsMinimum;
    // With a width of 1000 and a results minimum of 600, room is 400: a preferred 300 is kept,
    // while 500 is cut to 400. With a width of 700, room is only 100, so the pane takes its
    // minimum of 230 and the results get 470.
    const int paneWidth = int(std::max(DetailsPaneRules::minimumWidth, std::min(preferred, room)));
    results_->setGeometry(0, 0, std::max(0, w - paneWidth), h);
    pane_->setGeometry(w - paneWidth, 0, paneWidth, h);
    pane_->placeGrabArea();
}

void DetailColumn::resizeEvent(QResizeEvent*) {
    place();
}

bool DetailColumn::event(QEvent* event) {
    // Without a layout of its own, the column must answer this event itself; it arrives when a
    // child's size hints change.
    if (event->type() == QEvent::LayoutRequest)
        place();
    return QWidget::event(event);
}

void DetailColumn::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), ActiveTheme::paper().color());
}

// ----- results column -----

ResultsColumn::ResultsColumn(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    topBar_ = new TopBar(model_, this);
    column->addWidget(topBar_);
    rule_ = new Rule(this);
    rule_->setFixedHeight(1);
    column->addWidget(rule_);
    banner_ = ContentParts::missingBanner(model_, this);
    if (banner_)
        column->addWidget(banner_);
    results_ = ContentParts::results(model_, this);
    column->addWidget(results_, 1);
    // Parented to the results and not added to the column, so it takes no room in the layout.
    toast_ = ContentParts::toast(model_, results_);
    connect(&model_, &AppModel::changed, this, [this](ModelProperty property) {
        if (property == ModelProperty::viewMode || property == ModelProperty::missingActive)
            refresh();
    });
    refresh();
}

void ResultsColumn::refresh() {
    rule_->setVisible(model_.viewMode() != AppModel::ViewMode::grid);
    if (banner_)
        banner_->setVisible(!model_.missingActive().isEmpty());
}

void ResultsColumn::placeToast() {
    // Raised again at each resize, so that widgets added to the results later do not stay above
    // it.
    if (!toast_)
        return;
    // The toast covers the results and places its capsule itself.
    toast_->raise();
}

void ResultsColumn::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeToast();
}

// ----- splitter -----

QuietSplitter::QuietSplitter(QWidget* parent) : QSplitter(Qt::Horizontal, parent) {
    setHandleWidth(4);
    // A drag stops at a child's minimum width instead of folding it away; the sidebar is hidden
    // through toggleSidebar.
    setChildrenCollapsible(false);
}

QSplitterHandle* QuietSplitter::createHandle() {
    return new QuietHandle(orientation(), this);
}

// ----- root -----

ContentView::ContentView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), columns_(this, SidebarColumns::Visibility::all) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    titleBar_ = new TitleBar(model_, [this] { toggleSidebar(); }, this);
    column->addWidget(titleBar_);
    split_ = new QuietSplitter(this);
    sidebar_ = ContentParts::sidebar(model_, split_);
    sidebar_->setMinimumWidth(SidebarColumns::minimumWidth);
    sidebar_->setMaximumWidth(SidebarColumns::maximumWidth);
    detail_ = new DetailColumn(model_, split_);
    split_->addWidget(sidebar_);
    split_->addWidget(detail_);
    // Stretch 0 against 1 lets the detail column take up changes of the window's width while the
    // sidebar keeps its own.
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    split_->setSizes({SidebarColumns::idealWidth, 1060});
    column->addWidget(split_, 1);
    columns_.observe([this](const SidebarColumns::Visibility& visibility) {
        // Hiding the sidebar gives its room to the detail column, whose move then reaches probe
        // through the event filter.
        sidebar_->setVisible(visibility == SidebarColumns::Visibility::all);
    });
    detail_->installEventFilter(this);
    // Leaving the search with Escape gives the keys back to the list, the
    // window's default focus, so the arrows move through it at once.
    connect(titleBar_->strip()->search(), &SearchCapsuleView::left, this, [this] {
        auto* results = findChild<ResultsView*>();
        QWidget* list = results ? results->currentContent() : nullptr;
        // The empty view is passed over, and focus is not taken from a widget that already holds
        // it.
        if (list && list != results->emptyView() && list->isVisible() && !QApplication::focusWidget())
            list->setFocus(Qt::OtherFocusReason);
    });
}

void ContentView::toggleSidebar() {
    columns_.set(SidebarColumns::toggled(columns_.get()));
}

bool ContentView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == detail_ &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show))
        probe();
    // The events are only observed; the detail column still receives them.
    return QWidget::eventFilter(watched, event);
}

void ContentView::probe() {
    const double edge = detail_->mapTo(window(), QPoint(0, 0)).x();
    // A value comes back only when the edge needs storing, so the many events of a drag or resize
    // do not each lay out the title bar.
    if (const auto stored = ContentEdge::update(edge, model_.contentLeft())) {
        // Stored before the callback runs, so that the new layout can read the new edge.
        model_.contentLeft.set(*stored);
        if (model_.relayoutTitlebar)
            model_.relayoutTitlebar();
    }
}

void ContentView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), ActiveTheme::paper().color());
}
