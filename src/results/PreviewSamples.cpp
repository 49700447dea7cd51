/*
 * Answers requests for sample images, plans and reference widths from caches, and on a miss queues
 * the work and signals when it is worth asking again. A new sample is either started at once or
 * held in waiting_ until requests pause; start then makes image and plan in one job, whose
 * completion fills both caches. jobs_ and waiting_ use the same image key, which keeps a sample
 * from being queued twice, and keepOnly thins out both.
 */
#include "results/PreviewSamples.h"

#include "platform/Perf.h"
#include "previews/PreviewRenderer.h"
#include "theme/ActiveTheme.h"

#include <QSet>
#include <QTimer>

PreviewSamples::PreviewSamples(QObject* parent, PreviewQueue* queue, PreviewCache* cache)
    : SampleSource(parent), queue_(queue != nullptr ? *queue : PreviewQueue::shared()),
      cache_(cache != nullptr ? *cache : PreviewCache::shared()),
      wait_([](QObject* context, std::function<void()> then) {
          // The context ties the timer to the object: once that is destroyed the callback does not
          // run.
          QTimer::singleShot(PreviewLoader::waitMilliseconds, context, std::move(then));
      }) {}

PreviewSamples::~PreviewSamples() {
    // Nobody takes these results once the object is gone, so unfinished jobs are cancelled.
    for (const auto& job : std::as_const(jobs_)) {
        job->cancel();
    }
}

PreviewRequest PreviewSamples::previewRequest(const SampleRequest& request) { return request; }

QString PreviewSamples::key(const SampleRequest& request) {
    return PreviewCache::key(previewRequest(request), request.scale, request.dark);
}

// Path a.ttf, face 0, text Ab and false give a.ttf#0|Ab|false. Size, scale and colour are left out
// because the plan is made without them, so one plan serves every size.
QString PreviewSamples::planKey(const QString& path, qint64 faceIndex, const QString& text, bool forceTyped) {
    return path + QLatin1Char('#') + QString::number(faceIndex) + QLatin1Char('|') + text + QLatin1Char('|') +
           (forceTyped ? QLatin1String("true") : QLatin1String("false"));
}

namespace {

// The key under which a request's plan is worked out on its own, when its
// image came from the cache.
QString planJobKey(const SampleRequest& request) {
    // The prefix keeps plan-only jobs apart from image jobs, as both live in jobs_.
    return QStringLiteral("plan|") +
           PreviewSamples::planKey(request.family.repPath, request.family.repFaceIndex, request.text,
                                   request.forceTyped);
}

} // namespace

std::optional<QImage> PreviewSamples::sample(const SampleRequest& request, bool showsPicture) {
    if (request.text.isEmpty() || request.family.repPath.isEmpty()) {
        return std::nullopt;
    }
    const QString key = PreviewSamples::key(request);
    QImage cached = cache_.image(key);
    if (!cached.isNull()) {
        // The image outlived the plan (another view rendered it, or the plan
        // left its cache): the plan is worked out alone.
        const QString planJob = planJobKey(request);
        if (!plans_.get(planKey(request.family.repPath, request.family.repFaceIndex, request.text,
                                request.forceTyped)) &&
            !jobs_.contains(planJob)) {
            start(planJob, request, true);
        }
        // Set on the local copy so the image paints at its logical size: 400 pixels at scale 2
        // cover 200.
        cached.setDevicePixelRatio(request.scale);
        return cached;
    }
    // The sample is already on its way; asking again neither queues it twice nor restarts the
    // pause.
    if (jobs_.contains(key) || waiting_.contains(key)) {
        return std::nullopt;
    }
    // With showsPicture false the render is queued right away; otherwise it joins the pause below.
    if (!showsPicture) {
        start(key, request, false);
        return std::nullopt;
    }
    // Every new request restarts the pause; only the requests still wanted
    // when it passes are rendered.
    waiting_.insert(key, request);
    // The counter is shared by all waiting requests. After three of them, numbered 5, 6 and 7,
    // three timers fire but only the one holding 7 matches, and it starts everything still
    // waiting.
    const std::uint64_t generation = ++generation_;
    wait_(this, [this, generation] {
        if (generation == generation_) {
            startWaiting();
        }
    });
    return std::nullopt;
}

void PreviewSamples::startWaiting() {
    const QHash<QString, SampleRequest> waiting = std::exchange(waiting_, {});
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
        // The image may have reached the cache during the pause, so each key is looked up again
        // before it costs a render.
        if (!jobs_.contains(it.key()) && cache_.image(it.key()).isNull()) {
            start(it.key(), it.value(), false);
        }
    }
}

void PreviewSamples::start(const QString& key, const SampleRequest& request, bool planOnly) {
    // The ink is resolved before queuing, so the job uses the colour of the moment it was started,
    // and the next line makes it fully opaque.
    const QColor ink = ActiveTheme::ink().resolve(request.dark).toRgb();
    const QColor colour = QColor::fromRgbF(ink.redF(), ink.greenF(), ink.blueF(), 1.0);
    // Filled on the queue thread before the job's image comes back.
    auto planned = std::make_shared<std::optional<PreviewRenderer::Plan>>();
    if (!planOnly) {
        ++renders_;
    }
    // The work captures values only and does not touch this object from the queue thread. The
    // completion removes the key, so it has to run after this insert and not within the render
    // call.
    jobs_.insert(key,
                 queue_.render(
                     [path = request.family.repPath, faceIndex = static_cast<int>(request.family.repFaceIndex),
                      text = request.text, size = request.size, width = request.width, scale = request.scale, colour,
                      scaling = request.scaling, rowScale = request.rowScale, forceTyped = request.forceTyped,
                      planOnly, planned] {
                         // Held for the render and the plan: the face closes
                         // once both are made.
                         const std::optional<PreviewFont> held = PreviewRenderer::font(path, faceIndex, 100);
                         // Stays null for a plan-only job, which keeps the completion from storing
                         // it.
                         QImage image;
                         if (!planOnly) {
                             image = Perf::measure("PreviewRenderer.render", [&] {
                                 return PreviewRenderer::render(path, faceIndex, text, size, width, scale, colour,
                                                                scaling, {}, rowScale, forceTyped);
                             });
                         }
                         // The face is open: the plan costs a lookup of its characters.
                         *planned = PreviewRenderer::plan(path, faceIndex, text, forceTyped);
                         return image;
                     },
                     this,
                     [this, key, planned,
                      plan = planKey(request.family.repPath, request.family.repFaceIndex, request.text,
                                     request.forceTyped)](QImage image, bool cancelled) {
                         // The key is left alone here: keepOnly has already erased it, and a newer
                         // job may have taken the same key since.
                         if (cancelled) {
                             return;
                         }
                         jobs_.remove(key);
                         bool news = false;
                         if (const std::optional<PreviewRenderer::Plan>& made = *planned) {
                             // The plan is stored before sampleReady is emitted, so a listener can
                             // read it at once. Its cost is two bytes a character over a fixed 96:
                             // a key of 30 and a text of 10 make 176.
                             plans_.put(plan, SamplePlan{made->text, made->missing, made->total, made->swapped},
                                        96 + 2 * (plan.size() + made->text.size()));
                             news = true;
                         }
                         if (!image.isNull()) {
                             cache_.store(image, key);
                             news = true;
                         }
                         // With neither plan nor image there is no signal, since listeners would
                         // ask again and find nothing new.
                         if (news) {
                             emit sampleReady();
                         }
                     }));
}

void PreviewSamples::keepOnly(const std::vector<SampleRequest>& wanted) {
    QSet<QString> keys;
    for (const SampleRequest& request : wanted) {
        keys.insert(key(request));
        // Both keys are kept, because a wanted sample may have an image job or only a plan job
        // running.
        keys.insert(planJobKey(request));
    }
    for (auto it = jobs_.begin(); it != jobs_.end();) {
        if (!keys.contains(it.key())) {
            // Cancelled before it is erased, as the erase gives up this object's hold on the job.
            it.value()->cancel();
            it = jobs_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        // Waiting requests have no job yet, so dropping them is enough; the timer later starts
        // whatever is left.
        it = keys.contains(it.key()) ? std::next(it) : waiting_.erase(it);
    }
}

std::optional<SamplePlan> PreviewSamples::plan(const QString& path, qint64 faceIndex, const QString& text,
                                               bool forceTyped) {
    // Only looks up and starts nothing; plans are made by the jobs that sample starts.
    return plans_.get(planKey(path, faceIndex, text, forceTyped));
}

double PreviewSamples::referenceWidth(const QString& text) {
    if (const std::optional<double> found = referenceWidths_.get(text)) {
        lastWidth_ = *found;
        return *found;
    }
    // Measured on the queue (it opens the reference face); meanwhile the
    // last measure holds, so typing does not make the grid jump.
    if (measuring_ != text) {
        // Only the latest text is remembered, so repeated calls with it queue a single
        // measurement.
        measuring_ = text;
        auto measured = std::make_shared<double>(0);
        queue_.render(
            [text, measured] {
                *measured = PreviewRenderer::referenceWidth(text);
                // The queue's work returns an image, so the width travels in the shared value and
                // this one stays empty.
                return QImage();
            },
            this,
            [this, text, measured](QImage, bool cancelled) {
                if (cancelled) {
                    return;
                }
                // A text costs its characters and the entry around them.
                referenceWidths_.put(text, *measured, std::int64_t(text.size()) * std::int64_t(sizeof(QChar)) + 64);
                // If typing has gone on, measuring_ names a newer text; clearing it then would let
                // that text be queued a second time.
                if (measuring_ == text) {
                    measuring_.clear();
                }
                emit referenceWidthReady();
            });
    }
    // Before the first measurement there is no last width, and the renderer's estimate for the
    // text stands in.
    return lastWidth_ > 0 ? lastWidth_ : PreviewRenderer::sampleEms(text);
}
