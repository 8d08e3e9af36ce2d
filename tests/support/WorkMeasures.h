#pragma once

// What a piece of work costs, measured rather than counted: the heap it
// keeps and the CPU time of the thread that did it. Thread CPU time does not
// grow when other programs share the cores, so a bound on it holds on a busy
// machine, where a bound on wall time would not.

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTUO_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VANTUO_TEST_ASAN 1
#endif
#ifdef VANTUO_TEST_ASAN
#include <sanitizer/allocator_interface.h>
#endif

namespace vantuo::test {

// Bytes allocated and not yet freed, by the sanitizer's allocator where it
// runs, else by the C library's.
inline std::size_t heapInUse() {
#ifdef VANTUO_TEST_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// CPU seconds the calling thread has used.
inline double threadCPUSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// CPU seconds every thread of the process has used: for work the caller
// waits for on another thread (a context's queue, an operation queue).
inline double processCPUSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Two pieces of work of one size, compared by their CPU time: `measure(false)`
// runs the harmless one, `measure(true)` the costly one, each returning the
// seconds it used. A busy machine only ever adds to a reading (shared caches,
// reclaimed pages), so while the costly one reads over `factor` times the
// harmless one plus `slack`, both are measured again, up to `readings` times,
// and the least reading of each counts: a cost that truly grows with a shape
// stays over every time.
struct ComparedCPU {
    double costly = 0;
    double harmless = 0;
    double bound = 0;  // `factor` times the harmless reading plus `slack`
};

template <class Measure>
ComparedCPU compareCPU(Measure&& measure, double factor, double slack, int readings = 3) {
    ComparedCPU c;
    c.harmless = measure(false);
    c.costly = measure(true);
    for (int i = 1; i < readings && c.costly >= factor * c.harmless + slack; ++i) {
        c.harmless = std::min(c.harmless, measure(false));
        c.costly = std::min(c.costly, measure(true));
    }
    c.bound = factor * c.harmless + slack;
    return c;
}

}  // namespace vantuo::test
