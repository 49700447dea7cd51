/*
 * Leads a SIGTERM into the ordinary quit and puts a guard around event delivery. The signal
 * handler writes to a pipe, a notifier in the event loop drains it and calls quit(), and
 * aboutToQuit then runs the clean-up of the model given to setModel. The flag cleanedUp_ is shared
 * by setModel and runQuitCleanup and holds the clean-up to one run per model.
 */
#include "app/KestovaApplication.h"

#include "app/CrashLog.h"
#include "model/AppModel.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// SIGTERM only writes a byte into this pipe; the event loop reads it and
// quits the ordinary way, so the quit clean-up runs on the main thread.
int terminatePipe[2] = {-1, -1};

void onTerminateSignal(int) {
    // The signal may land between another call and its check of errno, so the value is put back. A
    // handler may call only async-signal-safe functions, and write is one.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(terminatePipe[1], &byte, 1);
    errno = saved;
}

bool openTerminatePipe() {
    if (terminatePipe[0] >= 0) {
        return true;
    }
    // Both ends are non-blocking: a full pipe cannot hang the handler, and the drain loop in
    // onTerminateRequest ends on an empty pipe instead of waiting.
    if (::pipe2(terminatePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        terminatePipe[0] = terminatePipe[1] = -1;
        return false;
    }
    struct sigaction action {};
    action.sa_handler = onTerminateSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    return true;
}

} // namespace

KestovaApplication::KestovaApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setQuitOnLastWindowClosed(true);
    connect(this, &QCoreApplication::aboutToQuit, this, &KestovaApplication::runQuitCleanup);
    if (openTerminatePipe()) {
        terminateNotifier_ = new QSocketNotifier(terminatePipe[0], QSocketNotifier::Read, this);
        connect(terminateNotifier_, &QSocketNotifier::activated, this, &KestovaApplication::onTerminateRequest);
    }
}

KestovaApplication::~KestovaApplication() = default;

void KestovaApplication::setModel(AppModel* model) {
    // Each main window sets the same model when first shown; that must not make a finished
    // clean-up run again.
    if (model != model_.data()) {
        cleanedUp_ = false;
    }
    model_ = model;
}

AppModel* KestovaApplication::model() const {
    return static_cast<AppModel*>(model_.data());
}

void KestovaApplication::runQuitCleanup() {
    if (cleanedUp_) {
        return;
    }
    // Set before the call, so a second request during prepareToQuit returns at once.
    cleanedUp_ = true;
    if (AppModel* current = model()) {
        current->prepareToQuit();
    }
}

void KestovaApplication::onTerminateRequest() {
    char bytes[16];
    // The notifier keeps firing while bytes are left. After 20 signals this reads 16 bytes, then
    // 4, then fails and stops.
    while (::read(terminatePipe[0], bytes, sizeof bytes) > 0) {
    }
    quit();
}

bool KestovaApplication::isAlertWindow(const QObject* window) {
    if (window == nullptr) {
        return false;
    }
    if (qobject_cast<const QMessageBox*>(window) != nullptr) {
        return true;
    }
    // Base classes count too: a plainly named subclass of a class with "Alert" in its name is
    // still an alert.
    for (const QMetaObject* type = window->metaObject(); type != nullptr; type = type->superClass()) {
        if (QLatin1StringView(type->className()).contains(QLatin1StringView("Alert"))) {
            return true;
        }
    }
    return false;
}

bool KestovaApplication::notify(QObject* receiver, QEvent* event) {
    if (event->type() == QEvent::WindowActivate && receiver->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(receiver);
        if (widget->isWindow() && isAlertWindow(widget)) {
            // After this turn of the event loop, when the window has set its
            // own focus, take it away again.
            QTimer::singleShot(0, widget, [widget] {
                if (QWidget* focused = widget->focusWidget()) {
                    focused->clearFocus();
                }
            });
        }
    }
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        const CrashLog::ExceptionInfo info = CrashLog::currentException();
        CrashLog::write(QStringLiteral("exception"),
                        CrashLog::exceptionText(QStringLiteral("Exception caught by Qt: "), info.name, info.reason,
                                                CrashLog::currentStack()));
        // The program ends as it would have without the report.
        std::abort();
    }
}
