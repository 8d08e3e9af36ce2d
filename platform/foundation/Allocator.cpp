#include "foundation/Allocator.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ns {

void configureAllocatorForBulkWork() {
#if defined(__GLIBC__)
    // Free memory at the top of a heap is returned only beyond 32 MB, and a
    // heap grows by 8 MB at a time beyond what the request needs. Setting
    // the trim bound turns off the allocator's own moving of the mmap()
    // bound, so that one is fixed here: blocks up to 4 MB (an import's
    // change lists, a reply's arrays) come from the heap and are reused.
    mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TOP_PAD, 8 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
#endif
}

}  // namespace ns
