/*
 * Answers the desktop shell's defaults from the running QCoreApplication, which must exist.
 */
#include "model/FolderShell.h"

#include <QCoreApplication>

QString DesktopShell::executable() const {
    return QCoreApplication::applicationFilePath();
}

void DesktopShell::terminate() {
    QCoreApplication::quit();
}
