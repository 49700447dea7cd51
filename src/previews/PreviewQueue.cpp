/*
 * Runs preview renders on a bounded thread pool and brings each result back to its owner. A job's
 * callback doubles as its state: whoever takes it out under the lock, cancel or run, is the one
 * that calls it, after unlocking. When the count of unfinished renders falls to zero, a delayed
 * cleanup is scheduled and skipped if another render came in meanwhile.
 */
#include "previews/PreviewQueue.h"

#include "platform/Memory.h"
#include "previews/PreviewCache.h"
#include "render/FallbackFaces.h"
#include "render/GlyphImages.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

// The QPointer becomes null when its object dies, so hasContext_ records separately whether a
// context was given at all.
PreviewJob::PreviewJob(QObject* receiver, QObject* context, Done done)
    : done_(std::move(done)), receiver_(receiver), context_(context), hasContext_(context != nullptr) {}

void PreviewJob::resume(Done done, QImage image, bool cancelled) {
    // Empty when the other side has already taken the callback, for instance when cancel finds the
    // work started.
    if (!done) {
        return;
    }
    if (!hasContext_) {
        done(std::move(image), cancelled);
        return;
    }
    // The context is checked where it lives, so it cannot go while it is used.
    QMetaObject::invokeMethod(
        receiver_,
        [context = context_, done = std::move(done), image = std::move(image), cancelled]() mutable {
            if (context) {
                done(std::move(image), cancelled);
            }
        },
        Qt::QueuedConnection);
}

void PreviewJob::cancel() {
    Done taken;
    {
        const std::lock_guard guard(lock_);
        cancelled_ = true;
        if (!started_) {
            taken = std::move(done_);
            done_ = nullptr;
        }
    }
    resume(std::move(taken), QImage(), true);
}

bool PreviewJob::isCancelled() const {
    const std::lock_guard guard(lock_);
    return cancelled_;
}

void PreviewJob::run(const std::function<QImage()>& work) {
    {
        const std::lock_guard guard(lock_);
        if (cancelled_ || !done_) {
            return;
        }
        started_ = true;
    }
    // Runs without the lock, so cancel and isCancelled never wait for a render.
    QImage image = work();
    Done taken;
    bool cancelled = false;
    {
        const std::lock_guard guard(lock_);
        taken = std::move(done_);
        done_ = nullptr;
        cancelled = cancelled_;
    }
    resume(std::move(taken), std::move(image), cancelled);
}

PreviewQueue& PreviewQueue::shared() {
    // Built before the post routine is registered; the flag's static initialiser registers that
    // routine only once.
    static PreviewQueue queue;
    static const bool drainsWithTheApplication = [] {
        qAddPostRoutine([] { PreviewQueue::shared().drain(); });
        return true;
    }();
    Q_UNUSED(drainsWithTheApplication);
    return queue;
}

void PreviewQueue::drain() {
    pool_.clear();
    pool_.waitForDone();
}

int PreviewQueue::concurrency(int processors) { return processors < 3 ? 2 : processors; }

PreviewQueue::PreviewQueue(int processors) {
    pool_.setObjectName(QStringLiteral("kestova.previews"));
    pool_.setMaxThreadCount(concurrency(processors > 0 ? processors : QThread::idealThreadCount()));
}

// The pool's tasks use this object, so they must end before its members go.
PreviewQueue::~PreviewQueue() { pool_.waitForDone(); }

std::shared_ptr<PreviewJob> PreviewQueue::render(Work work, QObject* context, PreviewJob::Done done) {
    auto job = std::make_shared<PreviewJob>(&receiver_, context, std::move(done));
    // Counted before the task is queued, so a quick task cannot take the count below zero.
    ++running_;
    pool_.start([this, job, work = std::move(work)] {
        job->run(work);
        finished();
    });
    return job;
}

void PreviewQueue::finished() {
    if (--running_ != 0) {
        return;
    }
    const std::uint64_t rest = ++rests_;
    // The timer needs a thread with an event loop, which pool threads lack, so it is started on
    // the receiver's thread.
    QMetaObject::invokeMethod(
        &receiver_,
        [this, rest] {
            QTimer::singleShot(restMilliseconds, &receiver_, [this, rest] {
                // Still the same rest: nothing ran since.
                if (running_ == 0 && rests_ == rest) {
                    pool_.start([] {
                        // Glyph images and fallback faces serve bursts of
                        // renders; at rest only the previews shown last stay.
                        PreviewCache::shared().rest();
                        GlyphImages::clear();
                        FallbackFaces::release();
                        Memory::returnFreeMemory();
                    });
                }
            });
        },
        Qt::QueuedConnection);
}
