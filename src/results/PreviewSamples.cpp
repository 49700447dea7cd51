#include "results/PreviewSamples.h"

#include "theme/ActiveTheme.h"
#include "platform/Perf.h"
#include "previews/PreviewRenderer.h"

#include <QSet>

PreviewSamples::PreviewSamples(QObject* parent, PreviewQueue* queue, PreviewCache* cache)
    : SampleSource(parent), queue_(queue != nullptr ? *queue : PreviewQueue::shared()),
      cache_(cache != nullptr ? *cache : PreviewCache::shared()) {}

PreviewSamples::~PreviewSamples() {
    for (const auto& job : jobs_) {
        job->cancel();
    }
}

PreviewRequest PreviewSamples::previewRequest(const SampleRequest& request) {
    return request;
}

QString PreviewSamples::key(const SampleRequest& request) {
    return PreviewCache::key(previewRequest(request), request.scale, request.dark);
}

std::optional<QImage> PreviewSamples::sample(const SampleRequest& request) {
    const QString key = PreviewSamples::key(request);
    QImage cached = cache_.image(key);
    if (!cached.isNull()) {
        cached.setDevicePixelRatio(request.scale);
        return cached;
    }
    if (jobs_.contains(key) || request.text.isEmpty() || request.family.repPath.isEmpty()) {
        return std::nullopt;
    }
    const QColor ink = ActiveTheme::ink().resolve(request.dark).toRgb();
    const QColor colour = QColor::fromRgbF(ink.redF(), ink.greenF(), ink.blueF(), 1.0);
    jobs_.insert(key, queue_.render(
                          [path = request.family.repPath, faceIndex = static_cast<int>(request.family.repFaceIndex),
                           text = request.text, size = request.size, width = request.width, scale = request.scale,
                           colour, scaling = request.scaling, rowScale = request.rowScale,
                           forceTyped = request.forceTyped] {
                              return Perf::measure("PreviewRenderer.render", [&] {
                                  return PreviewRenderer::render(path, faceIndex, text, size, width, scale, colour,
                                                                 scaling, {}, rowScale, forceTyped);
                              });
                          },
                          this,
                          [this, key](QImage image, bool cancelled) {
                              if (cancelled) {
                                  return;
                              }
                              jobs_.remove(key);
                              if (!image.isNull()) {
                                  cache_.store(image, key);
                                  emit sampleReady();
                              }
                          }));
    return std::nullopt;
}

void PreviewSamples::keepOnly(const std::vector<SampleRequest>& wanted) {
    QSet<QString> keys;
    for (const SampleRequest& request : wanted) {
        keys.insert(key(request));
    }
    for (auto it = jobs_.begin(); it != jobs_.end();) {
        if (!keys.contains(it.key())) {
            it.value()->cancel();
            it = jobs_.erase(it);
        } else {
            ++it;
        }
    }
}

std::optional<SamplePlan> PreviewSamples::plan(const QString& path, qint64 faceIndex, const QString& text,
                                               bool forceTyped) {
    const std::optional<PreviewRenderer::Plan> made =
        PreviewRenderer::plan(path, static_cast<int>(faceIndex), text, forceTyped);
    if (!made) {
        return std::nullopt;
    }
    return SamplePlan{made->text, made->missing, made->total, made->swapped};
}

double PreviewSamples::referenceWidth(const QString& text) {
    const auto found = referenceWidths_.constFind(text);
    if (found != referenceWidths_.constEnd()) {
        return *found;
    }
    const double ems = PreviewRenderer::referenceWidth(text);
    referenceWidths_.insert(text, ems);
    return ems;
}
