#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

// One render handed to the preview queue. Its owner cancels it when the
// image is no longer wanted (the view went away, or asks for another one).
class PreviewJob final {
public:
    using Done = std::function<void(QImage image, bool cancelled)>;

    // Cancelled before it started, the work never runs and the owner hears
    // at once, with a null image; after it started, the work finishes and
    // its image reaches the owner marked cancelled, to be dropped.
    void cancel();
    bool isCancelled() const;

    PreviewJob(QObject* receiver, QObject* context, Done done);

private:
    friend class PreviewQueue;
    // Runs the work unless cancelled; on a queue thread.
    void run(const std::function<QImage()>& work);
    void resume(Done done, QImage image, bool cancelled);

    mutable std::mutex lock_;
    // Present while the owner waits for this job.
    Done done_;
    bool started_ = false;
    bool cancelled_ = false;
    // Lives on the thread the queue was made on; owners are called there,
    // where their context is checked.
    QObject* receiver_ = nullptr;
    QPointer<QObject> context_;
    bool hasContext_ = false;
};

// The bounded pool on which every preview renders ("kestova.previews"): as
// many renders at once as the machine has processors, but 2 below 3. Each
// render's owner hears exactly once; a render cancelled before it starts
// never runs; no lock is held while rendering or while the owner hears.
class PreviewQueue final {
public:
    using Work = std::function<QImage()>;

    static PreviewQueue& shared();
    // Renders at once for a processor count.
    static int concurrency(int processors);

    // A queue for this many processors (the machine's when not given); made
    // on the thread that hears of finished renders.
    explicit PreviewQueue(int processors = 0);
    ~PreviewQueue();
    PreviewQueue(const PreviewQueue&) = delete;
    PreviewQueue& operator=(const PreviewQueue&) = delete;

    int maxConcurrent() const { return pool_.maxThreadCount(); }

    // Runs `work` on a queue thread and calls `done` once: on the thread the
    // queue was made on (the main thread) unless `context` is gone by then,
    // or, when `context` is null, on whichever thread finishes the job. The
    // work must not touch widgets or the model: it gets values only.
    std::shared_ptr<PreviewJob> render(Work work, QObject* context, PreviewJob::Done done);

    // Waits until every render that started has finished (for tests and shutdown).
    bool waitForDone(int milliseconds = -1) { return pool_.waitForDone(milliseconds); }

    // Drops the renders not yet started and waits for the running ones. The
    // shared queue drains when the application object goes, while everything
    // a render uses is still there: left to the end of the process, a render
    // could still be running while the process's statics are torn down.
    void drain();

    // Once the queue has rested this long after its last render, the
    // shared preview store keeps only the images shown last, the glyph
    // images and fallback faces that served the renders are let go, and the
    // memory its threads freed goes back to the system.
    static constexpr int restMilliseconds = 2000;

private:
    void finished();

    QObject receiver_;
    QThreadPool pool_;
    // Renders handed to the pool and not yet finished; the last one to
    // finish counts a new rest.
    std::atomic<int> running_{0};
    std::atomic<std::uint64_t> rests_{0};
};
