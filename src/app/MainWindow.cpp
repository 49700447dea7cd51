#include "app/MainWindow.h"

#include "app/AppRules.h"
#include "app/ContentView.h"
#include "app/DetailsPane.h"
#include "app/FileDrop.h"
#include "app/SheetPresenter.h"
#include "settings/LinkViews.h"
#include "app/WindowRules.h"
#include "theme/Themed.h"
#include "browser/SmartCollectionNameSheet.h"
#include "library/SampleFonts.h"
#include "model/AppModel.h"
#include "platform/UserDefaults.h"
#include "results/ResultsView.h"

#include <QScreen>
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
    setMinimumSize(MainWindowSize::minimum(model_.showDetail()).toSize());
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (watching_)
        return;
    watching_ = true;
    fitToScreen();
    // The sidebar's width is set again now that the window has its size.
    applySplit();
    // Again when the window moves to another screen, and when the screens'
    // layout changes; a resize or a move within a screen fits nothing.
    if (QWindow* handle = windowHandle()) {
        connect(handle, &QWindow::screenChanged, this, [this](QScreen* screen) {
            watchScreen(screen);
            fitToScreen();
        });
        watchScreen(handle->screen());
    }
}

void MainWindow::watchScreen(QScreen* screen) {
    disconnect(screenConnection_);
    if (screen)
        screenConnection_ = connect(screen, &QScreen::availableGeometryChanged, this, [this] { fitToScreen(); });
}

void MainWindow::fitToScreen() {
    if (isFullScreen())
        return;
    QScreen* screen = windowHandle() ? windowHandle()->screen() : this->screen();
    if (!screen)
        return;
    // The frame with the window manager's decorations goes inside the visible
    // area; the minimum is the content's plus the same decorations.
    const QRect frame = frameGeometry();
    const QRect inner = geometry();
    const QMargins decorations(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                               frame.bottom() - inner.bottom());
    const QSizeF minimum(minimumWidth() + decorations.left() + decorations.right(),
                         minimumHeight() + decorations.top() + decorations.bottom());
    const QRectF fitted = WindowFit::fit(QRectF(frame), QRectF(screen->availableGeometry()), minimum);
    if (fitted == QRectF(frame))
        return;
    ++fits_;
    const QRect target = fitted.toAlignedRect();
    setGeometry(target.marginsRemoved(decorations));
}
