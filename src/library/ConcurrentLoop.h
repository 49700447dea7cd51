#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// Runs body(i) once for every i below count, spread over the processor's
// cores, and returns when all are done. Each call must write only its own
// slot of a buffer sized before the loop; an exception thrown by body is
// dropped there (it must not cross the thread boundary), so body leaves its
// slot empty instead of throwing.
template <typename Body>
void concurrentLoop(std::size_t count, const Body& body) {
    if (count == 0) {
        return;
    }
    const std::size_t workers = std::min<std::size_t>(count, std::max(1U, std::thread::hardware_concurrency()));
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            try {
                body(i);
            } catch (...) {
            }
        }
    };
    std::vector<std::jthread> threads;
    threads.reserve(workers - 1);
    for (std::size_t t = 1; t < workers; ++t) {
        threads.emplace_back(work);
    }
    work();
}

// Runs produce(i) once for every i below count on the processor's cores, as
// concurrentLoop does, while the calling thread runs consume(i) for each i
// as soon as its produce has returned, in the order they finish: work that
// must stay on one thread (writing to a database) overlaps the parallel work
// instead of waiting for all of it. An exception from produce is dropped as
// in concurrentLoop (consume still runs for that i). An exception from
// consume stops the loop: no further produce starts, and the exception
// reaches the caller once every worker has returned.
template <typename Produce, typename Consume>
void concurrentPipeline(std::size_t count, const Produce& produce, const Consume& consume) {
    if (count == 0) {
        return;
    }
    const std::size_t workers = std::min<std::size_t>(count, std::max(1U, std::thread::hardware_concurrency()));
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stopped{false};
    std::mutex lock;
    std::condition_variable finished;
    std::deque<std::size_t> ready;
    const auto work = [&] {
        for (std::size_t i = next++; i < count && !stopped; i = next++) {
            try {
                produce(i);
            } catch (...) {
            }
            {
                const std::lock_guard guard(lock);
                ready.push_back(i);
            }
            finished.notify_one();
        }
    };
    // Declared after everything the workers use, so on the way out (an
    // exception from consume too) they are stopped and joined first.
    struct Workers {
        std::atomic<bool>& stopped;
        std::vector<std::jthread> threads;
        ~Workers() { stopped = true; }
    } pool{stopped, {}};
    pool.threads.reserve(workers);
    for (std::size_t t = 0; t < workers; ++t) {
        pool.threads.emplace_back(work);
    }
    for (std::size_t consumed = 0; consumed < count; ++consumed) {
        std::size_t i = 0;
        {
            std::unique_lock guard(lock);
            finished.wait(guard, [&] { return !ready.empty(); });
            i = ready.front();
            ready.pop_front();
        }
        consume(i);
    }
}
