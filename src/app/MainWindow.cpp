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

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <xcb/xcb.h>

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
    // Again when the window moves to another screen and when any screen's
    // geometry changes (a screen added, removed or rearranged can move this
    // one); a resize or a move within a screen fits nothing.
    if (QWindow* handle = windowHandle())
        connect(handle, &QWindow::screenChanged, this, [this] { fitToScreen(); });
    for (QScreen* screen : QGuiApplication::screens())
        watchScreen(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watchScreen(screen);
        fitToScreen();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, [this] { fitToScreen(); });
}

bool MainWindow::event(QEvent* event) {
    const bool handled = QMainWindow::event(event);
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::ActivationChange)
        refitIfFramed();
    return handled;
}

void MainWindow::refitIfFramed() {
    // A window manager adds its frame after the window is shown, and the
    // first fit could only count the inside; once the frame is known, and
    // whenever it changes, the whole window is fitted again.
    if (watching_ && decorations() != fittedDecorations_)
        fitToScreen();
}

bool MainWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    // Under X11 the window manager reports its frame in a property of the
    // window (its frame extents) and nothing tells the widget: any property
    // change of this window is a moment to look again, once Qt has read it.
    if (watching_ && eventType == "xcb_generic_event_t") {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
            reinterpret_cast<const xcb_property_notify_event_t*>(event)->window == xcb_window_t(winId()))
            QMetaObject::invokeMethod(this, [this] { refitIfFramed(); }, Qt::QueuedConnection);
    }
    return QMainWindow::nativeEvent(eventType, message, result);
}

void MainWindow::watchScreen(QScreen* screen) {
    if (!screen)
        return;
    connect(screen, &QScreen::availableGeometryChanged, this, [this] { fitToScreen(); });
    connect(screen, &QScreen::geometryChanged, this, [this] { fitToScreen(); });
}

QMargins MainWindow::decorations() const {
    // Asked of the window itself: the widget's own frame geometry is brought
    // up to date only by a move or a resize, and a window manager may frame
    // the window without either.
    if (const QWindow* handle = windowHandle())
        return handle->frameMargins();
    const QRect frame = frameGeometry();
    const QRect inner = geometry();
    return QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                    frame.bottom() - inner.bottom());
}

void MainWindow::fitToScreen() {
    if (isFullScreen())
        return;
    QScreen* screen = windowHandle() ? windowHandle()->screen() : this->screen();
    if (!screen)
        return;
    // The frame with the window manager's decorations goes inside the visible
    // area; the minimum is the content's plus the same decorations.
    const QMargins frameMargins = decorations();
    fittedDecorations_ = frameMargins;
    const QRect frame = geometry().marginsAdded(frameMargins);
    const QSizeF minimum(minimumWidth() + frameMargins.left() + frameMargins.right(),
                         minimumHeight() + frameMargins.top() + frameMargins.bottom());
    const QRectF fitted = WindowFit::fit(QRectF(frame), QRectF(screen->availableGeometry()), minimum);
    if (fitted == QRectF(frame))
        return;
    ++fits_;
    const QRect target = fitted.toAlignedRect();
    setGeometry(target.marginsRemoved(frameMargins));
}
