#include "model/PollClock.h"

#include <QTimer>

#include <utility>

PollClock::~PollClock() {
    // Resumed here, before the timers go with context_; each resumed poll
    // sees that its task was cancelled and ends.
    std::list<std::coroutine_handle<>> pending = std::exchange(waiting_, {});
    for (std::coroutine_handle<> waiting : pending) {
        waiting.resume();
    }
}

void PollClock::Pause::await_suspend(std::coroutine_handle<> waiting) {
    PollClock& clock = clock_;
    const auto entry = clock.waiting_.insert(clock.waiting_.end(), waiting);
    QTimer::singleShot(span_, Qt::PreciseTimer, &clock.context_, [&clock, entry] {
        const std::coroutine_handle<> resumed = *entry;
        clock.waiting_.erase(entry);
        resumed.resume();
    });
}
