#pragma once

// Bookkeeping shared by the dispatch queues, the operation queues and the
// main run loop; not part of the foundation's public surface.

namespace ns::detail {

// Counts a block queued or running on a background queue (or a background
// operation from dispatch until it finished). The run loop's idle test and
// DispatchQueue::drainAll wait for the count to reach zero.
void backgroundWorkBegin();
void backgroundWorkEnd();

// Runs the blocks already posted to the main run loop (main thread only).
// Returns whether any ran.
bool runMainPostedBlocks();

}  // namespace ns::detail
