#pragma once

// Waits of the tests: each turns the event loop (or, for threads of their
// own, polls) until a state holds. The limit only ends a case that would
// never finish; on a loaded machine states come late, so every wait shares
// the one generous limit instead of a short one of its own.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QtCore/qtestsupport_core.h>

#include <chrono>
#include <functional>
#include <thread>
#include <utility>

namespace testsupport {

inline constexpr std::chrono::milliseconds waitLimit{60000};

inline bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = waitLimit) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// QTest's wait (which also runs deferred deletes), with the shared limit in
// place of its 5 seconds.
template <typename Done>
bool waitFor(Done done) {
    return QTest::qWaitFor(std::move(done), int(waitLimit.count()));
}

// For states reached on other threads while this one must not turn its
// event loop: looks every few milliseconds.
inline bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = waitLimit) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count()) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace testsupport
