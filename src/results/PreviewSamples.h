#pragma once

#include "previews/PreviewCache.h"
#include "previews/PreviewLoader.h"
#include "previews/PreviewQueue.h"
#include "render/LruCache.h"
#include "results/SampleSource.h"

#include <QHash>

#include <limits>
#include <memory>

// The results list's samples from the preview pipeline: images from the
// preview cache, rendered on the preview queue when missing, each render
// bringing the face's plan for the text with it; plans and reference widths
// are worked out on the queue, never with a face opened on the main thread. Renders of
// cells that scrolled away are cancelled and, when not started, never run.
// A cell that shows an older picture waits for the preview views' resting
// pause before its render starts. Main thread only.
class PreviewSamples final : public SampleSource {
    Q_OBJECT
public:
    explicit PreviewSamples(QObject* parent = nullptr, PreviewQueue* queue = nullptr, PreviewCache* cache = nullptr);
    ~PreviewSamples() override;

    // Replaces the resting pause's timer (tests hold the pause themselves).
    void setWait(PreviewLoader::Wait wait) { wait_ = std::move(wait); }

    std::optional<QImage> sample(const SampleRequest& request, bool showsPicture) override;
    void keepOnly(const std::vector<SampleRequest>& wanted) override;
    std::optional<SamplePlan> plan(const QString& path, qint64 faceIndex, const QString& text,
                                   bool forceTyped) override;
    double referenceWidth(const QString& text) override;

    // Renders waiting for the pause, on the queue or running.
    int pending() const { return static_cast<int>(jobs_.size() + waiting_.size()); }
    // Renders handed to the queue so far (a plan alone is not counted).
    int renders() const { return renders_; }
    // The reference widths are kept by text, one for each sample text typed
    // (each keystroke's), up to this many bytes of texts; the least recently
    // asked for are measured again when asked for.
    static constexpr std::int64_t referenceWidthBytes = 256 * 1024;
    std::int64_t referenceWidthsHeld() const { return referenceWidths_.totalCost(); }

    static PreviewRequest previewRequest(const SampleRequest& request);
    static QString key(const SampleRequest& request);
    static QString planKey(const QString& path, qint64 faceIndex, const QString& text, bool forceTyped);

private:
    // Renders the image (unless `planOnly`) and the plan on the queue.
    void start(const QString& key, const SampleRequest& request, bool planOnly);
    void startWaiting();

    PreviewQueue& queue_;
    PreviewCache& cache_;
    PreviewLoader::Wait wait_;
    QHash<QString, std::shared_ptr<PreviewJob>> jobs_;
    QHash<QString, SampleRequest> waiting_;
    std::uint64_t generation_ = 0;
    LruCache<QString, SamplePlan> plans_{std::numeric_limits<std::size_t>::max(), 1024 * 1024};
    LruCache<QString, double> referenceWidths_{std::numeric_limits<std::size_t>::max(), referenceWidthBytes};
    // The text being measured on the queue, and the last measure made.
    QString measuring_;
    double lastWidth_ = 0;
    int renders_ = 0;
};
