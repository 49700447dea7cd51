#pragma once

#include "previews/PreviewCache.h"
#include "previews/PreviewQueue.h"

#include <QImage>
#include <QObject>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>

class QPainter;

// The state behind one one-line preview on screen (a results row or cell, a
// style row of the detail pane, a comparison pane): shows the cached image
// for its key at once; otherwise keeps the picture it already shows,
// stretched to the new size, while the new image renders on the preview
// queue, then stores and shows it. A render for an earlier key that comes
// back late is dropped. Views that draw many previews (item delegates) keep
// one loader per visible row; PreviewView wraps one in a widget. Main thread
// only.
//
//     loader.show(request, devicePixelRatio, dark);   // on every change
//     connect(&loader, &PreviewLoader::changed, ...);  // repaint
//     loader.paint(painter, frame);                    // in paint
//     loader.stop();                                   // scrolled away
class PreviewLoader final : public QObject {
    Q_OBJECT
public:
    // Runs `then` after the pause that lets a burst of changes (a slider
    // drag) render only the value it rests on.
    using Wait = std::function<void(QObject* context, std::function<void()> then)>;
    static constexpr int waitMilliseconds = 80;

    explicit PreviewLoader(QObject* parent = nullptr, PreviewQueue* queue = nullptr, PreviewCache* cache = nullptr);
    ~PreviewLoader() override;

    // Replaces the 80-millisecond timer (tests hold the pause themselves).
    void setWait(Wait wait) { wait_ = std::move(wait); }

    // What to show, at `scale` pixels per point, in the light or dark
    // appearance. A request with a new key cancels the render running for
    // the old one and starts its own; the same key again changes nothing.
    void show(const PreviewRequest& request, double scale, bool dark);
    // Cancels the running render (the view left the screen); the picture
    // stays. The next show starts again.
    void stop();

    const PreviewRequest& request() const { return request_; }
    // The key of what is asked for now; empty before the first show.
    const QString& key() const { return key_; }

    // What to draw now: the image and how much it is stretched (the size
    // asked for over the size it was rendered at).
    struct Picture {
        QImage image;
        double stretch = 1;
    };
    std::optional<Picture> picture() const;

    // Draws the picture at the display scale in the frame: at its leading
    // edge, centred vertically, stretched about the middle of its leading
    // edge, clipped to the frame.
    void paint(QPainter& painter, const QRectF& frame) const;

    // "Preview of " and the family's name.
    QString accessibleName() const;

signals:
    // The picture changed; repaint.
    void changed();

private:
    void load();
    void render(std::uint64_t generation);

    PreviewQueue& queue_;
    PreviewCache& cache_;
    Wait wait_;
    PreviewRequest request_;
    double scale_ = 1;
    bool dark_ = false;
    QString key_;
    QRgb ink_ = 0;
    bool active_ = false;
    std::uint64_t generation_ = 0;
    std::shared_ptr<PreviewJob> job_;
    QImage image_;
    double imageSize_ = 0;
};
