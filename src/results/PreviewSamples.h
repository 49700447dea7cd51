#pragma once

#include "previews/PreviewCache.h"
#include "previews/PreviewQueue.h"
#include "results/SampleSource.h"

#include <QHash>

#include <memory>

// The results list's samples from the preview pipeline: images from the
// preview cache, rendered on the preview queue when missing, plans and
// reference widths from the renderer. Renders of cells that scrolled away
// are cancelled and, when not started, never run. Main thread only.
class PreviewSamples final : public SampleSource {
    Q_OBJECT
public:
    explicit PreviewSamples(QObject* parent = nullptr, PreviewQueue* queue = nullptr, PreviewCache* cache = nullptr);
    ~PreviewSamples() override;

    std::optional<QImage> sample(const SampleRequest& request) override;
    void keepOnly(const std::vector<SampleRequest>& wanted) override;
    std::optional<SamplePlan> plan(const QString& path, qint64 faceIndex, const QString& text,
                                   bool forceTyped) override;
    double referenceWidth(const QString& text) override;

    // Renders waiting or running, by key.
    int pending() const { return static_cast<int>(jobs_.size()); }

    static PreviewRequest previewRequest(const SampleRequest& request);
    static QString key(const SampleRequest& request);

private:
    PreviewQueue& queue_;
    PreviewCache& cache_;
    QHash<QString, std::shared_ptr<PreviewJob>> jobs_;
    QHash<QString, double> referenceWidths_;
};
