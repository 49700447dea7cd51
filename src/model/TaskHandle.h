#pragma once

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <memory>
#include <utility>

// What a running main-thread task checks each time it is back on the main
// thread: whether it was cancelled, or whether the object it works for is
// gone. Cancelling only marks the task; it stops at its next check.
class CancelToken final {
public:
    bool isCancelled() const { return !state_ || state_->cancelled || state_->context.isNull(); }

private:
    friend class TaskHandle;
    struct State {
        QPointer<QObject> context;
        bool cancelled = false;
        bool finished = false;
    };
    explicit CancelToken(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

// The handle of a cancellable main-thread task, or none. The task runs on
// when its handle is dropped or replaced; only cancel() asks it to stop.
class TaskHandle final {
public:
    TaskHandle() = default;

    // Starts body(token) at once, as a coroutine working for context. body is
    // kept alive, with what it captured, until its coroutine has ended.
    template <typename Body>
    static TaskHandle start(QObject* context, Body body) {
        auto state = std::make_shared<CancelToken::State>();
        state->context = context;
        TaskHandle handle;
        handle.state_ = state;
        run(std::move(state), std::move(body));
        return handle;
    }

    // True while a task is held (running or ended).
    bool isHeld() const { return state_ != nullptr; }
    bool isFinished() const { return state_ && state_->finished; }
    bool isCancelled() const { return state_ && state_->cancelled; }
    void cancel() {
        if (state_) {
            state_->cancelled = true;
        }
    }
    // Cancels and lets go of the task.
    void reset() {
        cancel();
        state_.reset();
    }

private:
    template <typename Body>
    static QCoro::Task<void> run(std::shared_ptr<CancelToken::State> state, Body body) {
        try {
            // Named, not temporaries: g++ 12 may destroy temporaries of a
            // co_await expression twice.
            const CancelToken token(state);
            QCoro::Task<void> task = body(token);
            co_await task;
        } catch (...) {
            // A main-thread task reports its own failures; nothing escapes
            // into the event loop.
        }
        state->finished = true;
    }

    std::shared_ptr<CancelToken::State> state_;
};

// Lets a started task run on by itself: its coroutine keeps its own frame.
inline void detach(QCoro::Task<void> task) {
    (void)task;
}
