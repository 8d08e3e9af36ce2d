#pragma once

// What a piece of work costs, measured rather than counted: the heap it
// keeps and the CPU time of the thread that did it. Thread CPU time does not
// grow when other programs share the cores, so a bound on it holds on a busy
// machine, where a bound on wall time would not.

#include <malloc.h>
#include <time.h>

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

}  // namespace vantuo::test
