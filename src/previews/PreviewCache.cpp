/*
 * Keeps rendered previews in a bounded store and builds the keys that decide which requests share
 * an image.
 */
#include "previews/PreviewCache.h"

#include <array>
#include <charconv>
#include <cmath>

double PreviewRequest::frameHeight() const { return rowScale * size * heightFactor(scaling); }

PreviewCache& PreviewCache::shared() {
    static PreviewCache cache;
    return cache;
}

PreviewCache::PreviewCache(std::size_t count, std::int64_t cost) : cache_(count, cost) {}

QImage PreviewCache::image(const QString& key) const { return cache_.get(key).value_or(QImage()); }

// Null images are not stored, since image() returns a null one to mean that the key is absent.
void PreviewCache::store(const QImage& image, const QString& key) {
    if (!image.isNull()) {
        cache_.put(key, image, cost(image));
    }
}

void PreviewCache::clear() { cache_.clear(); }

std::int64_t PreviewCache::cost(const QImage& image) {
    // Widened before multiplying, so the product is computed in 64 bits.
    return static_cast<std::int64_t>(image.bytesPerLine()) * image.height();
}

QString shortestDecimal(double value) {
    std::array<char, 64> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (error != std::errc()) {
        return QString::number(value);
    }
    QString text = QString::fromLatin1(buffer.data(), end - buffer.data());
    // Exponent forms such as "1e+20" and non-finite values stay as they are.
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) {
        text += QLatin1String(".0");
    }
    return text;
}

namespace {

QString truncated(double value) {
    // Converting a non-finite value to an integer would be undefined.
    if (!std::isfinite(value)) {
        return QStringLiteral("0");
    }
    return QString::number(static_cast<long long>(std::trunc(value)));
}

} // namespace

// Widths of 600 up to but not including 640 all give 15, so small resizes reuse an image. With
// shrinkToFit, 630.4 gives "g630"; the letter keeps the two kinds of width apart.
QString PreviewCache::key(const PreviewRequest& r, double scale, bool dark) {
    const QString widthPart =
        r.shrinkToFit ? QLatin1Char('g') + truncated(r.width) : truncated(r.width / 40);
    const QString bar = QStringLiteral("|");
    return r.family.repPath + QLatin1Char('#') + QString::number(r.family.repFaceIndex) + bar + r.text + bar +
           truncated(r.size) + bar + widthPart + bar + shortestDecimal(scale) + bar +
           (dark ? QLatin1String("true") : QLatin1String("false")) + bar + toString(r.scaling) + bar +
           shortestDecimal(r.rowScale) + bar + (r.forceTyped ? QLatin1String("true") : QLatin1String("false"));
}
