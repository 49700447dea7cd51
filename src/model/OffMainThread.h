#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>
#include <thread>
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

// Runs body on a thread made for it alone: for work that can take minutes
// (downloads), which would otherwise hold a thread of the shared pool.
template <typename Body>
QFuture<std::invoke_result_t<Body&>> onThreadOfItsOwn(Body body) {
    using Result = std::invoke_result_t<Body&>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    std::thread([promise, body = std::move(body)]() mutable {
        promise->addResult(body());
        promise->finish();
    }).detach();
    return future;
}
