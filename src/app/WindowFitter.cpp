#include "app/WindowFitter.h"

#include "app/WindowRules.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <xcb/xcb.h>

WindowFitter::WindowFitter(QWidget* window) : QObject(window), window_(window) {
    window->installEventFilter(this);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowFitter::~WindowFitter() {
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

bool WindowFitter::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_)
        return false;
    switch (event->type()) {
    case QEvent::Show:
        if (!watching_)
            start();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::ActivationChange: refitIfFramed(); break;
    default: break;
    }
    return false;
}

bool WindowFitter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    // Under X11 the window manager reports its frame in a property of the
    // window (its frame extents) and nothing tells the widget: any property
    // change of this window is a moment to look again, once Qt has read it.
    if (!watching_ || !window_ || eventType != "xcb_generic_event_t" || !window_->testAttribute(Qt::WA_WState_Created))
        return false;
    // Being put into the frame (reparented) and being moved or resized by
    // the window manager count as well: on a busy machine the frame may
    // arrive in that order, with no property change after the window shows.
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const xcb_window_t self = xcb_window_t(window_->winId());
    bool ours = false;
    switch (event->response_type & 0x7f) {
    case XCB_PROPERTY_NOTIFY: ours = reinterpret_cast<const xcb_property_notify_event_t*>(event)->window == self; break;
    case XCB_REPARENT_NOTIFY: ours = reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window == self; break;
    case XCB_CONFIGURE_NOTIFY:
        ours = reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window == self;
        break;
    default: break;
    }
    if (ours)
        QMetaObject::invokeMethod(this, [this] { refitIfFramed(); }, Qt::QueuedConnection);
    return false;
}

void WindowFitter::start() {
    watching_ = true;
    fit();
    if (QWindow* handle = window_->windowHandle())
        connect(handle, &QWindow::screenChanged, this, [this] { fit(); });
    for (QScreen* screen : QGuiApplication::screens())
        watchScreen(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watchScreen(screen);
        fit();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, [this] { fit(); });
}

void WindowFitter::watchScreen(QScreen* screen) {
    if (!screen)
        return;
    connect(screen, &QScreen::availableGeometryChanged, this, [this] { fit(); });
    connect(screen, &QScreen::geometryChanged, this, [this] { fit(); });
}

void WindowFitter::refitIfFramed() {
    // A window manager adds its frame after the window is shown, and the
    // first fit could only count the inside; once the frame is known, and
    // whenever it changes, the whole window is fitted again.
    if (!watching_ || !window_)
        return;
    if (decorations() != fitted_) {
        fit();
        return;
    }
    // A window manager may still apply a size asked for before the frame was
    // known, after the fit that counted the frame: a window grown past the
    // visible area is fitted again. One moved partly out stays where it is put.
    QScreen* screen = window_->windowHandle() ? window_->windowHandle()->screen() : window_->screen();
    if (!screen)
        return;
    const QSize frame = window_->geometry().marginsAdded(fitted_).size();
    const QSize visible = screen->availableGeometry().size();
    if (frame.width() > visible.width() || frame.height() > visible.height())
        fit();
}

QMargins WindowFitter::decorations() const {
    // Asked of the window itself: the widget's own frame geometry is brought
    // up to date only by a move or a resize, and a window manager may frame
    // the window without either.
    if (const QWindow* handle = window_->windowHandle())
        return handle->frameMargins();
    const QRect frame = window_->frameGeometry();
    const QRect inner = window_->geometry();
    return QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                    frame.bottom() - inner.bottom());
}

void WindowFitter::fit() {
    if (!window_ || window_->isFullScreen())
        return;
    QScreen* screen = window_->windowHandle() ? window_->windowHandle()->screen() : window_->screen();
    if (!screen)
        return;
    // The frame with the window manager's decorations goes inside the visible
    // area; the minimum is the content's plus the same decorations.
    const QMargins frameMargins = decorations();
    fitted_ = frameMargins;
    const QRect frame = window_->geometry().marginsAdded(frameMargins);
    const QSizeF minimum(window_->minimumWidth() + frameMargins.left() + frameMargins.right(),
                         window_->minimumHeight() + frameMargins.top() + frameMargins.bottom());
    const QRectF fitted = WindowFit::fit(QRectF(frame), QRectF(screen->availableGeometry()), minimum);
    if (fitted == QRectF(frame))
        return;
    ++fits_;
    window_->setGeometry(fitted.toAlignedRect().marginsRemoved(frameMargins));
}
