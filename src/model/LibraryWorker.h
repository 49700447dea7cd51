#pragma once

#include "model/SerialQueue.h"

#include <QMetaObject>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace worker_detail {

// The outcome of one job: its value or its error, never both.
template <typename R>
struct Outcome {
    std::optional<R> value;
    std::exception_ptr error;

    template <typename Job, typename Store>
    void fill(Job& job, Store& store) noexcept {
        try {
            value.emplace(job(store));
        } catch (...) {
            error = std::current_exception();
        }
    }
    R take() {
        if (error) {
            std::rethrow_exception(error);
        }
        return std::move(*value);
    }
};

template <>
struct Outcome<void> {
    std::exception_ptr error;

    template <typename Job, typename Store>
    void fill(Job& job, Store& store) noexcept {
        try {
            job(store);
        } catch (...) {
            error = std::current_exception();
        }
    }
    void take() {
        if (error) {
            std::rethrow_exception(error);
        }
    }
};

} // namespace worker_detail

// The one road to a store that may be used on one thread only (the library
// index and its database): every job runs on the worker's own serial queue,
// one at a time, in the order the jobs were handed in. The awaiting code
// resumes on the thread that made the worker (the main thread) with exactly
// one outcome per job: the job's value, or the error the job threw.
//
// Hold a worker through std::shared_ptr (see make): a running job keeps its
// worker alive, so a worker that is replaced still finishes the jobs already
// handed to it. The store is destroyed on the queue, after the last job.
template <typename Store>
class BasicLibraryWorker final : public std::enable_shared_from_this<BasicLibraryWorker<Store>> {
public:
    static inline const QString queueLabel = QStringLiteral("kestova.library");

    explicit BasicLibraryWorker(std::unique_ptr<Store> library)
        : library_(std::move(library)), queue_(queueLabel), home_(std::make_unique<QObject>()) {}

    static std::shared_ptr<BasicLibraryWorker> make(std::unique_ptr<Store> library) {
        return std::make_shared<BasicLibraryWorker>(std::move(library));
    }

    ~BasicLibraryWorker() {
        // Let the store go on its own thread, after every job handed in.
        auto last = std::make_shared<std::unique_ptr<Store>>(std::move(library_));
        queue_.post([last] { last->reset(); });
    }

    BasicLibraryWorker(const BasicLibraryWorker&) = delete;
    BasicLibraryWorker& operator=(const BasicLibraryWorker&) = delete;

    const QString& label() const { return queue_.label(); }

    // Runs job(store) on the queue and gives back its value or rethrows its
    // error in the awaiting coroutine. The job always runs to its end, also
    // when the awaiting code has lost interest meanwhile; code that can be
    // superseded checks for that itself once it has the outcome.
    //
    // A job gets only the store and the values it captured; it must not touch
    // the caller's state, nor wait for another job.
    //
    // With g++ 12, hand in a named job (auto job = [...]; co_await
    // worker.run(std::move(job))): a lambda with captures written inside the
    // co_await expression is destroyed twice.
    template <typename Job>
    auto run(Job job) -> QCoro::Task<std::invoke_result_t<Job&, Store&>> {
        using R = std::invoke_result_t<Job&, Store&>;
        auto keepAlive = this->weak_from_this().lock();
        // A named awaiter: g++ 12 destroys a braced temporary inside a
        // co_await expression twice.
        Awaiter<Job, R> awaiter{this, std::move(job)};
        if constexpr (std::is_void_v<R>) {
            co_await awaiter;
        } else {
            co_return co_await awaiter;
        }
    }

    // Runs job(store) on the queue after every job handed in before it, and
    // blocks the calling thread until it has ended. For the clean-up at quit.
    // Called from inside a job it runs the job at once, since waiting there
    // would wait for itself.
    template <typename Job>
    auto runSync(Job job) -> std::invoke_result_t<Job&, Store&> {
        using R = std::invoke_result_t<Job&, Store&>;
        if (queue_.isCurrent()) {
            return job(*library_);
        }
        worker_detail::Outcome<R> outcome;
        std::promise<void> done;
        queue_.post([&] {
            outcome.fill(job, *library_);
            done.set_value();
        });
        done.get_future().wait();
        return outcome.take();
    }

private:
    template <typename Job, typename R>
    struct Awaiter {
        BasicLibraryWorker* worker;
        Job job;
        worker_detail::Outcome<R> outcome{};

        bool await_ready() const noexcept { return false; }

        void await_suspend(std::coroutine_handle<> awaiting) {
            worker->queue_.post([this, awaiting] {
                outcome.fill(job, *worker->library_);
                // Nothing here may touch this awaiter after the resume is
                // posted: the coroutine frame that holds it may be gone.
                QMetaObject::invokeMethod(
                    worker->home_.get(), [awaiting] { awaiting.resume(); }, Qt::QueuedConnection);
            });
        }

        R await_resume() { return outcome.take(); }
    };

    std::unique_ptr<Store> library_;
    SerialQueue queue_;
    // Lives on the thread that made the worker; awaiting code resumes there.
    std::unique_ptr<QObject> home_;
};
