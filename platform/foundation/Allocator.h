#pragma once

namespace ns {

// Sets the process's allocator up for the store's bulk work. A catalogue
// import makes and frees several megabytes of objects per batch; with the
// allocator's defaults every batch grows the heap again (fresh pages, page
// faults) and every free of the batch's last block hands the pages back to
// the kernel, on whichever thread frees it (the main thread, when a merge
// lets go of an import's change lists). Here freed memory is kept for reuse
// up to a bound and the heap grows in larger steps.
//
// Process-wide: call it once, early in main(), before other threads start.
// Benchmarks that measure the application's paths call it too.
void configureAllocatorForBulkWork();

}  // namespace ns
