#pragma once

#include "model/PreviewSettings.h"
#include "render/LruCache.h"
#include "records/LibraryRecords.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <limits>

// What a one-line preview of a family shows: the face (the family's
// representative face), the sample text and how it is sized. Views fill one
// in and hand it to a PreviewLoader or PreviewView.
struct PreviewRequest {
    FamilySummary family;
    // The sample; an empty text renders nothing.
    QString text;
    // Point size.
    double size = 48;
    // Width available, in points.
    double width = 0;
    PreviewScaling scaling = PreviewScaling::trueSize;
    // A factor on the height of the frame and the bitmap, not on the size.
    double rowScale = 1;
    // Draw the typed text even when the face has none of it.
    bool forceTyped = false;
    // Key the image on the exact whole-point width (grid cells) rather than
    // on 40-point steps of it.
    bool shrinkToFit = false;

    bool operator==(const PreviewRequest&) const = default;

    // The frame's height in points: rowScale × size × the scaling's height factor.
    double frameHeight() const;
};

// The process-wide store of rendered previews: at most 12 MiB of pixels (an
// image costs its bytes per line times its height), least recently used
// first out: some screens of rows to scroll back to, not every row ever
// shown; at rest, 4 MiB, the images shown last. Safe from any thread; views
// read and write it on the main thread. The theme store empties it when the
// theme changes.
class PreviewCache final {
public:
    static constexpr std::size_t countLimit = std::numeric_limits<std::size_t>::max();
    static constexpr std::int64_t costLimit = 12LL * 1024 * 1024;
    static constexpr std::int64_t restingCost = 4LL * 1024 * 1024;

    static PreviewCache& shared();
    PreviewCache(std::size_t count = countLimit, std::int64_t cost = costLimit);

    // The cached image, or a null one.
    QImage image(const QString& key) const;
    void store(const QImage& image, const QString& key);
    void clear();
    // Keeps only the images last asked for, up to the resting bound.
    void rest() { cache_.trim(restingCost); }

    // How many images are kept and what they cost.
    std::size_t count() const { return cache_.count(); }
    std::int64_t totalCost() const { return cache_.totalCost(); }

    // The nine-field key of a request shown at `scale` pixels per point in
    // the light or dark appearance, such as
    // "/f.ttf#0|AaBbCcDdEeFfGg|48|15|2.0|false|True size|0.95|false".
    static QString key(const PreviewRequest& request, double scale, bool dark);
    static std::int64_t cost(const QImage& image);

private:
    mutable LruCache<QString, QImage> cache_;
};

// A number as the shortest decimal that reads back as the same value, whole
// numbers with one decimal zero ("2.0", "0.85").
QString shortestDecimal(double value);
