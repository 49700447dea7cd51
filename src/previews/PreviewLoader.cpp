/*
 * Gets the image for a request from the cache or from a job on the queue, and paints the best
 * picture held meanwhile. show() records the request and calls load(), which takes a cached image,
 * renders at once or renders after a wait. Each load() or stop() raises generation_, so a wait or
 * job left from earlier finds another number and does nothing.
 */
#include "previews/PreviewLoader.h"

#include "theme/ActiveTheme.h"
#include "platform/Perf.h"
#include "previews/PreviewRenderer.h"

#include <QPainter>
#include <QTimer>

PreviewLoader::PreviewLoader(QObject* parent, PreviewQueue* queue, PreviewCache* cache)
    : QObject(parent), queue_(queue != nullptr ? *queue : PreviewQueue::shared()),
      cache_(cache != nullptr ? *cache : PreviewCache::shared()), wait_([](QObject* context, std::function<void()> then) {
          QTimer::singleShot(waitMilliseconds, context, std::move(then));
      }) {}

PreviewLoader::~PreviewLoader() {
    if (job_) {
        job_->cancel();
    }
}

void PreviewLoader::show(const PreviewRequest& request, double scale, bool dark) {
    const QString key = PreviewCache::key(request, scale, dark);
    // A new theme keeps the key; it renders again only when its ink differs.
    const QRgb ink = ActiveTheme::ink().resolve(dark).rgb();
    // Stored before the early return, so painting uses the latest size and scale even when the key
    // is unchanged.
    request_ = request;
    scale_ = scale;
    dark_ = dark;
    if (key == key_ && active_ && ink == ink_) {
        return;
    }
    key_ = key;
    ink_ = ink;
    active_ = true;
    load();
    emit changed();
}

// The last image stays, and a later show() loads again even for the same key.
void PreviewLoader::stop() {
    active_ = false;
    ++generation_;
    if (job_) {
        job_->cancel();
        job_.reset();
    }
}

void PreviewLoader::load() {
    const std::uint64_t generation = ++generation_;
    if (job_) {
        job_->cancel();
        job_.reset();
    }
    const QImage cached = cache_.image(key_);
    if (!cached.isNull()) {
        image_ = cached;
        imageSize_ = request_.size;
        return;
    }
    // With a picture to show meanwhile, rendering waits, so a run of quick changes renders only
    // the last. With none, it starts at once.
    if (!image_.isNull()) {
        wait_(this, [this, generation] {
            if (generation == generation_) {
                render(generation);
            }
        });
        return;
    }
    render(generation);
}

void PreviewLoader::render(std::uint64_t generation) {
    const QColor ink = ActiveTheme::ink().resolve(dark_).toRgb();
    const QColor colour = QColor::fromRgbF(ink.redF(), ink.greenF(), ink.blueF(), 1.0);
    // The job gets copies, as the members may change before it runs.
    const PreviewRequest r = request_;
    const double scale = scale_;
    const QString key = key_;
    job_ = queue_.render(
        [path = r.family.repPath, faceIndex = static_cast<int>(r.family.repFaceIndex), text = r.text, size = r.size,
         width = r.width, scale, colour, scaling = r.scaling, rowScale = r.rowScale, forceTyped = r.forceTyped] {
            return Perf::measure("PreviewRenderer.render", [&] {
                return PreviewRenderer::render(path, faceIndex, text, size, width, scale, colour, scaling, {}, rowScale,
                                               forceTyped);
            });
        },
        this,
        [this, generation, key, size = r.size](QImage image, bool cancelled) {
            if (cancelled || generation != generation_) {
                return;
            }
            job_.reset();
            // A failed render leaves the earlier picture in place.
            if (image.isNull()) {
                return;
            }
            cache_.store(image, key);
            image_ = std::move(image);
            imageSize_ = size;
            emit changed();
        });
}

std::optional<PreviewLoader::Picture> PreviewLoader::picture() const {
    if (!key_.isEmpty()) {
        const QImage cached = cache_.image(key_);
        if (!cached.isNull()) {
            return Picture{cached, 1};
        }
    }
    if (image_.isNull()) {
        return std::nullopt;
    }
    // Until the new image arrives the old one is stretched to the new size: one made at 24 points
    // is drawn at factor 2 for 48.
    return Picture{image_, imageSize_ > 0 ? request_.size / imageSize_ : 1.0};
}

void PreviewLoader::paint(QPainter& painter, const QRectF& frame) const {
    const std::optional<Picture> shown = picture();
    if (!shown || !(scale_ > 0)) {
        return;
    }
    // Converts pixels to points: 200 pixels at scale 2 and stretch 1.5 make 150 points.
    const double width = shown->image.width() / scale_ * shown->stretch;
    const double height = shown->image.height() / scale_ * shown->stretch;
    // Aligned left and centred vertically; the clip cuts off what exceeds the frame.
    const QRectF target(frame.left(), frame.center().y() - height / 2, width, height);
    painter.save();
    painter.setClipRect(frame, Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, shown->stretch != 1);
    painter.drawImage(target, shown->image);
    painter.restore();
}

QString PreviewLoader::accessibleName() const { return QStringLiteral("Preview of ") + request_.family.name; }
