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

// Gives the free memory of every heap back to the system: for a moment of
// rest after a burst of work on many threads, whose heaps keep their freed
// blocks resident otherwise. Takes some milliseconds; never on the GUI
// thread.
void returnFreeMemory();

} // namespace Memory
