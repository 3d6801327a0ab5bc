#pragma once

// Allocator tuning is a decision of the program, not of a library: it changes
// every allocation of the process. quorvix makes it at the start of main, and
// the benchmarks make the same one so that they measure what the program runs.
//
// Every page request allocates a reply body and a decoded text of a few
// hundred kilobytes and frees them again. glibc serves blocks of 128 KB and
// more with a fresh mmap and unmaps them on free; its sliding threshold only
// helps requests strictly smaller than the last one freed, so a run of
// same-sized pages maps, faults in and unmaps every page of both buffers on
// every request. On virtual machines a page fault costs 10 us or more, which
// made a 100 KB page cost several times what the transfer itself does.
// Fixed thresholds keep such buffers in the heap, where the next request
// reuses pages that are already mapped; only blocks too large to matter per
// request still get their own mapping, and a heap top larger than the trim
// threshold is still returned to the system.

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qx {

inline void KeepPageBuffersInHeap()
{
#if defined(__GLIBC__)
    // A threshold chosen by hand in the environment stays as it is.
    if (std::getenv("MALLOC_MMAP_THRESHOLD_") != nullptr || std::getenv("MALLOC_TRIM_THRESHOLD_") != nullptr)
        return;
    constexpr int kMapThreshold = 16 * 1024 * 1024;
    constexpr int kTrimThreshold = 2 * kMapThreshold;
    mallopt(M_MMAP_THRESHOLD, kMapThreshold);
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
#endif
}

} // namespace qx
