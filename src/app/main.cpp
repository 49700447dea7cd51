#include "kestova/config.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral(KESTOVA_PRODUCT_NAME));
    QApplication::setApplicationVersion(QStringLiteral(KESTOVA_VERSION));
    std::printf("Kestova %s has no window to show yet.\n", KESTOVA_VERSION);
    return 0;
}
