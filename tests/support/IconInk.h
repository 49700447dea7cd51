#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>

#include <cstdlib>

namespace testsupport {

// The colour an icon is drawn in: that of its pixels where they are most
// opaque, so its soft edges do not count.
inline QColor inkOf(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    QRgb best = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > qAlpha(best)) {
                best = image.pixel(x, y);
            }
        }
    }
    return QColor(best);
}

// True when each channel of the two colours is within 12 of the other's.
inline bool nearColour(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 12 && std::abs(a.green() - b.green()) <= 12 &&
           std::abs(a.blue() - b.blue()) <= 12;
}

} // namespace testsupport
