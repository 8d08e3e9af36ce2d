#pragma once

// The REST client's operation queues, and whether every one is empty: what
// the integration tests wait for before they look at the store.

#include <vector>

#include "foundation/OperationQueue.h"
#include "service/RadioRestAPI.h"

namespace vantuo::test {

inline std::vector<ns::OperationQueuePtr> restQueues(const RadioRestAPI& api) {
    return {api.sequentialOperationQueue(), api.concurrentOperationQueue(), api.searchQueue(),
            api.nowPlayingQueue(),          api.imageOperationQueue(),      api.jsonSaveOperationQueue()};
}

inline bool restQueuesIdle(const RadioRestAPI& api) {
    for (const auto& q : restQueues(api))
        if (q->operationCount() != 0) return false;
    return true;
}

}  // namespace vantuo::test
