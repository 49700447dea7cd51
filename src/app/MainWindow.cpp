#include "app/MainWindow.h"

#include "app/AppRules.h"
#include "app/ContentView.h"
#include "app/DetailsPane.h"
#include "app/FileDrop.h"
#include "app/SheetPresenter.h"
#include "settings/LinkViews.h"
#include "app/WindowFitter.h"
#include "app/WindowRules.h"
#include "theme/Themed.h"
#include "browser/SmartCollectionNameSheet.h"
#include "library/SampleFonts.h"
#include "model/AppModel.h"
#include "platform/UserDefaults.h"
#include "results/ResultsView.h"

#include <QWindow>

MainWindow::MainWindow(AppModel& model, QWidget* parent) : QMainWindow(parent), model_(model) {
    setWindowTitle(QStringLiteral("Kestova"));
    host_ = new Themed([this] { return new ContentView(model_); }, this);
    setCentralWidget(host_);
    drop_ = new FileDrop(this, [this](const QStringList& paths) { model_.importDropped(paths); });
    presenter_ = new SheetPresenter(this, model_, model_.defaults(), SampleFonts::folder());
    presenter_->setLinkSheetFactory([this](QWidget* parent) -> QDialog* { return new AddLinkSheet(model_, parent); });
    presenter_->setDeleteSheetFactory([](QWidget* parent, const SheetPresenter::DeleteTexts& texts,
                                         std::function<void()> confirm) -> QDialog* {
        return new DeleteSheet(texts.title, texts.message, texts.actionLabel, std::move(confirm), parent);
    });
    presenter_->setSmartSheetFactory([this](QWidget* parent, const AppModel::SmartPrompt& prompt) -> QDialog* {
        return new SmartCollectionNameSheet(model_, prompt, parent);
    });
    presenter_->setConfirmGoogleAdd([this](const PendingGoogleAdd& pending) { model_.confirmGoogleAdd(pending); });
    connect(&model_, &AppModel::changed, this, [this](ModelProperty property) {
        if (property == ModelProperty::showDetail)
            applyMinimumSize();
    });
    applyMinimumSize();
    connect(host_, &Themed::built, this, [this] { contentBuilt(); });
    contentBuilt();
    resize(SplitFrames::defaultWidth, SplitFrames::defaultHeight);
    // Made after the first size: it fits the window when it is first shown.
    fitter_ = new WindowFitter(this);
}

void MainWindow::contentBuilt() {
    ContentView* view = content();
    if (!view)
        return;
    applySplit();
    connect(view->splitter(), &QSplitter::splitterMoved, this, [this] { saveSplit(); });
    if (auto* results = view->findChild<ResultsView*>()) {
        results->setMenuServices(menuServices_);
        connect(results, &ResultsView::resultsHaveFocusChanged, this, [this](bool focused) {
            resultsHaveFocus_ = focused;
            emit resultsHaveFocusChanged(focused);
        });
    }
}

void MainWindow::setMenuServices(FamilyMenu::Services services) {
    menuServices_ = std::move(services);
    if (ContentView* view = content()) {
        if (auto* results = view->findChild<ResultsView*>())
            results->setMenuServices(menuServices_);
    }
}

void MainWindow::applySplit() {
    ContentView* view = content();
    if (!view)
        return;
    // The stored layout, or the ideal width; kept within the sidebar's limits.
    const double stored =
        SplitFrames::sidebarWidth(model_.defaults().value(SplitFrames::key)).value_or(SidebarColumns::idealWidth);
    const int sidebar = std::clamp(qRound(stored), SidebarColumns::minimumWidth, SidebarColumns::maximumWidth);
    const int total = std::max(view->splitter()->width(), width());
    view->splitter()->setSizes({sidebar, std::max(1, total - sidebar - view->splitter()->handleWidth())});
}

void MainWindow::saveSplit() {
    ContentView* view = content();
    if (!view || !view->sidebar()->isVisible())
        return;
    const QList<int> sizes = view->splitter()->sizes();
    if (sizes.size() == 2)
        model_.defaults().setValue(SplitFrames::key, SplitFrames::frames(sizes[0], sizes[1], view->splitter()->height()));
}

ContentView* MainWindow::content() const {
    return static_cast<ContentView*>(host_->content());
}

void MainWindow::applyMinimumSize() {
    const int content = host_ ? host_->minimumSizeHint().width() : 0;
    const QSize minimum = MainWindowSize::minimum(model_.showDetail(), content).toSize();
    if (minimumSize() != minimum)
        setMinimumSize(minimum);
}

bool MainWindow::event(QEvent* event) {
    const bool done = QMainWindow::event(event);
    // The content's least width changes with the sidebar, the pane and the
    // view mode: the window's minimum follows it.
    if (event->type() == QEvent::LayoutRequest)
        applyMinimumSize();
    return done;
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (splitAfterShow_)
        return;
    splitAfterShow_ = true;
    // The sidebar's width is set again now that the window has its size.
    applySplit();
    // The window opens with the list in focus. Left to itself, the first
    // activation (after the welcome, say) gives the focus to the first
    // control that takes it, the search field, which keeps Return.
    if (ContentView* view = content()) {
        if (auto* results = view->findChild<ResultsView*>(); results && results->currentContent())
            results->currentContent()->setFocus(Qt::OtherFocusReason);
    }
}

void MainWindow::fitToScreen() {
    fitter_->fit();
}

int MainWindow::fits() const {
    return fitter_->fits();
}
