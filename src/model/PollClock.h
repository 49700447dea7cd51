#pragma once

#include <QObject>

#include <chrono>
#include <coroutine>
#include <list>

// Timed pauses of main-thread tasks (the model's folder polls, the
// suggestion tagger's restarts). A pause ends when its time is up, or early
// when the clock goes with its owner: a task is never left waiting for a
// timer that will not fire, and it finds itself cancelled once it resumes.
class PollClock final {
public:
    PollClock() = default;
    ~PollClock();
    PollClock(const PollClock&) = delete;
    PollClock& operator=(const PollClock&) = delete;

    class Pause {
    public:
        Pause(PollClock& clock, std::chrono::milliseconds span) : clock_(clock), span_(span) {}
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting);
        void await_resume() const noexcept {}

    private:
        PollClock& clock_;
        std::chrono::milliseconds span_;
    };

    // Awaited on the thread that owns the clock.
    Pause pause(std::chrono::milliseconds span) { return Pause(*this, span); }

    // How many pauses are running.
    std::size_t waiting() const { return waiting_.size(); }

private:
    std::list<std::coroutine_handle<>> waiting_;
    // The pauses' timers fire through it; they are dropped with it.
    QObject context_;
};
