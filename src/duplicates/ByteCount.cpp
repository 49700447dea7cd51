/*
 * Writes a byte count as short text in the user's locale. fileStyle answers zero and counts below
 * 1000 directly; for the rest it climbs the units until the rounded value is below 1000, and
 * number formats that value.
 */
#include "duplicates/ByteCount.h"

#include "records/Text.h"

#include <QLocale>

#include <cmath>

namespace ByteCount {

namespace {

// The value rounded to `decimals` places, without trailing zeros.
QString number(double value, int decimals) {
    QString text = Text::userLocale().toString(value, 'f', decimals);
    // Whole numbers must keep their zeros: without this check 120 would be cut to 12.
    if (decimals > 0) {
        const QString point = Text::userLocale().decimalPoint();
        while (text.endsWith(QLatin1Char('0'))) {
            text.chop(1);
        }
        if (text.endsWith(point)) {
            text.chop(point.size());
        }
    }
    return text;
}

} // namespace

QString fileStyle(std::int64_t bytes) {
    if (bytes == 0) {
        return QStringLiteral("Zero KB");
    }
    // Converted to double before taking the magnitude, because the smallest 64-bit integer has no
    // positive counterpart.
    const double magnitude = std::abs(double(bytes));
    if (magnitude < 1000) {
        return Text::userLocale().toString(qlonglong(bytes)) + (magnitude == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    }
    struct Unit {
        const char* name;
        double size;
        int decimals;
    };
    static const Unit units[] = {
        {"KB", 1e3, 0}, {"MB", 1e6, 1}, {"GB", 1e9, 2}, {"TB", 1e12, 2}, {"PB", 1e15, 2},
    };
    const std::size_t count = std::size(units);
    for (std::size_t i = 0; i < count; ++i) {
        // 1,500,000 bytes are 1500 in KB, too many, then 1.5 in MB, which is written. The last
        // unit takes whatever is left, however large.
        const double value = double(bytes) / units[i].size;
        const double scale = std::pow(10.0, units[i].decimals);
        const double rounded = std::round(value * scale) / scale;
        // 999,999 bytes round to 1,000 KB: write them as 1 MB instead.
        if (std::abs(rounded) < 1000 || i + 1 == count) {
            return number(rounded, units[i].decimals) + QLatin1Char(' ') + QLatin1String(units[i].name);
        }
    }
    return {};
}

} // namespace ByteCount
