#pragma once

// How the process's memory allocator holds on to freed memory.
namespace Memory {

// Fixes the allocator's thresholds for the whole process; call once, first
// thing in main, before any thread allocates.
//
// Left to itself, glibc raises its mmap threshold to the size of every large
// block it frees (the whole outline table of a CJK collection is about
// 20 MB) and its trim threshold to twice that, and it gives back the free
// top of a worker thread's heap only past the trim threshold (malloc_trim
// does not look at it either). After a first index read on every core, each
// worker's heap would stay resident at the size it once reached. With fixed
// thresholds large blocks are mapped and unmapped on their own, and a heap's
// free top is returned once it passes a megabyte.
void fixAllocatorThresholds();

} // namespace Memory
