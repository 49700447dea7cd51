#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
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
