#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>
#include <type_traits>
#include <utility>

// Runs body on a thread of the shared pool; the future gives its result. A
// main-thread task that awaits it resumes on the main thread, so the window
// never waits on a slow or hung drive or a large font file.
template <typename Body>
QFuture<std::invoke_result_t<Body&>> offMainThread(Body body) {
    using Result = std::invoke_result_t<Body&>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, body = std::move(body)]() mutable {
        promise->addResult(body());
        promise->finish();
    });
    return future;
}
