/*
 * Draws single glyphs into small images and caches them for reuse. A pen position is split into
 * whole pixels and quarter pixels: the quarters affect the drawing and belong to the key, while
 * the whole part goes back to the caller, so one image serves many positions. glyph() goes through
 * the sharded cache, and glyphOnce() draws the same way without it.
 */
#include "render/GlyphImages.h"

#include "render/LruCache.h"

#include <QPainter>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Holds what the pixels depend on. A new input to draw() must be added here and to the hash, or
// glyphs that differ would share an image. Size is in 64ths, so 12.5 is stored as 800.
struct Key {
    std::uint64_t face = 0;
    std::size_t axes = 0;
    unsigned glyph = 0;
    long long size = 0;
    int quarterX = 0;
    int quarterY = 0;
    QRgb colour = 0;

    bool operator==(const Key&) const = default;
};

} // namespace

template <>
struct std::hash<Key> {
    std::size_t operator()(const Key& k) const noexcept {
        std::size_t h = std::hash<std::uint64_t>()(k.face);
        const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        mix(k.axes);
        mix(k.glyph);
        mix(static_cast<std::size_t>(k.size));
        // Both quarters run from 0 to 3, so this packs them into a distinct number from 0 to 15.
        mix(static_cast<std::size_t>(k.quarterX * 4 + k.quarterY));
        mix(k.colour);
        return h;
    }
};

namespace GlyphImages {
namespace {

// Keyed by the face's serial number, so an entry keeps no face open.
using Entry = Drawn;

// Shards, so that threads drawing at once seldom wait for one another.
constexpr std::size_t shardCount = 16;

struct Shards {
    std::vector<std::unique_ptr<LruCache<Key, Entry>>> caches;
    Shards() {
        for (std::size_t i = 0; i < shardCount; ++i) {
            // The entry count is left unbounded, so bytes are the limit. Each shard has a
            // sixteenth of byteLimit to itself, and a busy one cannot borrow room from the others.
            caches.push_back(std::make_unique<LruCache<Key, Entry>>(std::numeric_limits<std::size_t>::max(),
                                                                     byteLimit / std::int64_t(shardCount)));
        }
    }
};

Shards& shards() {
    static Shards all;
    return all;
}

LruCache<Key, Entry>& cache(const Key& key) {
    return *shards().caches[std::hash<Key>()(key) % shardCount];
}

std::size_t axesHash(const AxisValues& axes) {
    std::size_t h = 0;
    for (const auto& [id, value] : axes) {
        h = h * 31 + std::hash<std::int64_t>()(id);
        h = h * 31 + std::hash<double>()(value);
    }
    return h;
}

Drawn draw(const PreviewFont& font, unsigned glyph, double fx, double fy, const QColor& colour) {
    const QPainterPath outline = font.face->glyphPath(font.hb.get(), glyph, font.axes.empty());
    if (outline.isEmpty()) {
        return {};
    }
    const double s = font.scale();
    // Outlines have y pointing up and images have it pointing down, hence the negative vertical
    // scale.
    const QTransform place(s, 0, 0, -s, fx, fy);
    const QRectF box = place.mapRect(outline.boundingRect());
    // Rounds outwards and adds a pixel on each side for antialiased edges: a box from 0.3 to 7.2
    // gives -1 to 9, an image 10 pixels wide.
    const int left = static_cast<int>(std::floor(box.left())) - 1;
    const int top = static_cast<int>(std::floor(box.top())) - 1;
    const int right = static_cast<int>(std::ceil(box.right())) + 1;
    const int bottom = static_cast<int>(std::ceil(box.bottom())) + 1;
    if (right - left <= 0 || bottom - top <= 0 || right - left > 16000 || bottom - top > 16000) {
        return {};
    }
    Drawn drawn;
    drawn.image = QImage(right - left, bottom - top, QImage::Format_ARGB32_Premultiplied);
    if (drawn.image.isNull()) {
        return {};
    }
    drawn.image.fill(Qt::transparent);
    drawn.offset = QPoint(left, top);
    QPainter painter(&drawn.image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Qt applies the left transform first: the outline is scaled and placed, then shifted so that
    // the box's corner lands on the image's origin.
    painter.setTransform(place * QTransform::fromTranslate(-left, -top));
    painter.fillPath(outline, colour);
    painter.end();
    return drawn;
}

// The pen to the nearest quarter pixel: its whole-pixel part in `whole`,
// the quarters that remain in `qx` and `qy`.
void placePen(QPointF pen, QPoint& whole, int& qx, int& qy) {
    // Rounding comes before the split, so 10.9 becomes 11 with 0 quarters. Floor keeps the
    // quarters from going negative: -0.3 rounds to -0.25, giving whole -1 and 3 quarters.
    const double x = std::round(pen.x() * 4) / 4;
    const double y = std::round(pen.y() * 4) / 4;
    const double wx = std::floor(x);
    const double wy = std::floor(y);
    qx = static_cast<int>((x - wx) * 4);
    qy = static_cast<int>((y - wy) * 4);
    whole = QPoint(static_cast<int>(wx), static_cast<int>(wy));
}

} // namespace

Drawn glyph(const PreviewFont& font, unsigned glyph, QPointF pen, const QColor& colour, QPoint& whole) {
    int qx = 0;
    int qy = 0;
    placePen(pen, whole, qx, qy);
    const Key key{font.face->serial(), axesHash(font.axes), glyph, std::llround(font.size * 64), qx, qy, colour.rgba()};
    // `whole` is already set by now, so a hit and a miss both leave it valid. The image's offset
    // counts from that pixel.
    if (std::optional<Entry> found = cache(key).get(key)) {
        return *found;
    }
    Drawn drawn = draw(font, glyph, qx / 4.0, qy / 4.0, colour);
    // Empty results are stored too, so a glyph without an outline is not retried each time. The
    // extra 64 gives such entries a cost above zero.
    cache(key).put(key, drawn, drawn.image.sizeInBytes() + 64);
    return drawn;
}

// Neither reads nor fills the cache, so a one-off drawing pushes no other glyph out.
Drawn glyphOnce(const PreviewFont& font, unsigned glyph, QPointF pen, const QColor& colour, QPoint& whole) {
    int qx = 0;
    int qy = 0;
    placePen(pen, whole, qx, qy);
    return draw(font, glyph, qx / 4.0, qy / 4.0, colour);
}

std::int64_t totalBytes() {
    // Shards are added one after another, so the sum may mix moments while other threads draw.
    std::int64_t total = 0;
    for (const auto& shard : shards().caches) {
        total += shard->totalCost();
    }
    return total;
}

void clear() {
    for (const auto& shard : shards().caches) {
        shard->clear();
    }
}

} // namespace GlyphImages
