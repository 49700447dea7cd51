#include "kestova/config.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    // No window exists yet, so the program needs no display to start.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral(KESTOVA_PRODUCT_NAME));
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTOVA_VERSION));
    std::printf("Kestova %s has no window to show yet.\n", KESTOVA_VERSION);
    return 0;
}
