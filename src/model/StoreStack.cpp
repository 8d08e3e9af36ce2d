/*
 * Keeps one installed stack provider under a mutex. storeStack copies the provider out under the
 * lock and calls it after the lock is released, so a provider may itself install or look up the
 * stack.
 */
#include "model/StoreStack.h"

#include <mutex>
#include <utility>

namespace vantuo {

namespace model {

namespace {

std::mutex g_mutex;
StoreStackProvider g_provider;

}  // namespace

void installStoreStack(StoreStackProvider provider) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_provider = std::move(provider);
}

std::shared_ptr<StoreStack> storeStack() {
    StoreStackProvider provider;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        provider = g_provider;
    }
    // An empty provider, the state before any install, gives nullptr.
    return provider ? provider() : nullptr;
}

void saveStoreStack() {
    if (auto stack = storeStack()) stack->saveContext();
}

}  // namespace model

}  // namespace vantuo
