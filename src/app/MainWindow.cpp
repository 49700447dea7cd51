#include "app/MainWindow.h"

#include "app/ContentView.h"
#include "app/WindowRules.h"
#include "app/theme/Themed.h"
#include "model/AppModel.h"

#include <QScreen>
#include <QWindow>

MainWindow::MainWindow(AppModel& model, QWidget* parent) : QMainWindow(parent), model_(model) {
    setWindowTitle(QStringLiteral("Kestova"));
    host_ = new Themed([this] { return new ContentView(model_); }, this);
    setCentralWidget(host_);
    connect(&model_, &AppModel::changed, this, [this](ModelProperty property) {
        if (property == ModelProperty::showDetail)
            applyMinimumSize();
    });
    applyMinimumSize();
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
