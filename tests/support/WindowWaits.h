#pragma once

// QTest's window waits with the tests' shared limit in place of their 5
// seconds: on a loaded machine a window can take longer to show.

#include "SpinUntil.h"

#include <QTest>
#include <QWidget>
#include <QWindow>

namespace testsupport {

inline bool exposed(QWidget* window) {
    return QTest::qWaitForWindowExposed(window, int(waitLimit.count()));
}

inline bool exposed(QWindow* window) {
    return QTest::qWaitForWindowExposed(window, int(waitLimit.count()));
}

inline bool active(QWidget* window) {
    return QTest::qWaitForWindowActive(window, int(waitLimit.count()));
}

inline bool active(QWindow* window) {
    return QTest::qWaitForWindowActive(window, int(waitLimit.count()));
}

} // namespace testsupport
