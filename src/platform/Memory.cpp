/*
 * Tunes glibc's malloc through mallopt, where setting either threshold also stops its automatic
 * adjustment.
 */
#include "platform/Memory.h"

#include <malloc.h>

namespace Memory {

void fixAllocatorThresholds() {
    constexpr int megabyte = 1024 * 1024;
    ::mallopt(M_MMAP_THRESHOLD, megabyte);
    ::mallopt(M_TRIM_THRESHOLD, megabyte);
}

void returnFreeMemory() { ::malloc_trim(0); }

} // namespace Memory
