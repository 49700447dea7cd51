#pragma once

// A wheel turn as the window system delivers it to the widget under the
// pointer: spontaneous, so the application hands it on to the parents when
// the widget leaves it.

#include <QCoreApplication>
#include <QSpontaneKeyEvent>
#include <QWheelEvent>
#include <QWidget>

namespace testsupport {

inline void spontaneousWheelDown(QWidget* widget) {
    const QPointF at = widget->rect().center();
    QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    QCoreApplication::instance()->notify(widget, &wheel);
    QCoreApplication::processEvents();
}

} // namespace testsupport
