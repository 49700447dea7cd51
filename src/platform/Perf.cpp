/*
 * Marks the start and end of intervals with static probes that a tracer can attach to. begin()
 * gives out an id and counts the interval as open; end() takes the same Interval back, clears its
 * flag and lowers the count. Ids and the count advance even with no tracer attached.
 */
#include "platform/Perf.h"

#include <atomic>

// Probe semaphores: the kernel increments them while a tracer is attached to
// the matching probe, so "enabled" is one memory read.
#define _SDT_HAS_SEMAPHORES 1
#include <sys/sdt.h>

extern "C" {
// STAP_PROBE2 refers to these variables as provider, probe and "_semaphore" joined, so a renamed
// probe needs its semaphore renamed too.
__extension__ unsigned short kestova_interval_begin_semaphore __attribute__((unused, section(".probes")));
__extension__ unsigned short kestova_interval_end_semaphore __attribute__((unused, section(".probes")));
__extension__ unsigned short kestova_interval_double_end_semaphore __attribute__((unused, section(".probes")));
}

namespace Perf {
namespace {
std::atomic<std::uint64_t> nextId{1};
std::atomic<std::size_t> openCount{0};
}

std::size_t openIntervals() {
    return openCount.load(std::memory_order_relaxed);
}

bool enabled() {
    return kestova_interval_begin_semaphore != 0 || kestova_interval_end_semaphore != 0 ||
           kestova_interval_double_end_semaphore != 0;
}

Interval begin(Name name) {
    Interval interval{nextId.fetch_add(1, std::memory_order_relaxed), true};
    openCount.fetch_add(1, std::memory_order_relaxed);
    if (kestova_interval_begin_semaphore != 0) {
        STAP_PROBE2(kestova, interval_begin, name.text, interval.id);
    }
    return interval;
}

void end(Name name, Interval& interval) {
    // A repeated end() must not reach the subtraction: openCount is unsigned and would wrap from 0
    // to a huge value.
    if (!interval.open) {
        if (kestova_interval_double_end_semaphore != 0) {
            STAP_PROBE2(kestova, interval_double_end, name.text, interval.id);
        }
        return;
    }
    interval.open = false;
    openCount.fetch_sub(1, std::memory_order_relaxed);
    if (kestova_interval_end_semaphore != 0) {
        STAP_PROBE2(kestova, interval_end, name.text, interval.id);
    }
}

} // namespace Perf
