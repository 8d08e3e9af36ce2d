/*
 * Routes the head unit's queue request to a weakly held delegate stored in a process-lifetime
 * singleton. When no delegate is alive, it reports a no-delegate error instead.
 */
#include "media/PlayableContentManager.h"

namespace media {

PlayableContentManager& PlayableContentManager::shared() {
    static PlayableContentManager* manager = new PlayableContentManager();
    return *manager;
}

void PlayableContentManager::setDelegate(std::weak_ptr<PlayableContentDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<PlayableContentDelegate> PlayableContentManager::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void PlayableContentManager::initializePlaybackQueue(const std::vector<std::string>& contentItems,
                                                     std::function<void(std::optional<ns::Error>)> completion) {
    // delegate() returns a strong reference taken under the mutex, so the delegate stays alive for
    // the call, which runs after the lock is released.
    if (auto target = delegate()) {
        target->initializePlaybackQueue(*this, contentItems, std::move(completion));
        return;
    }
    // With no completion supplied, the missing delegate goes unreported.
    if (completion)
        completion(ns::Error(kPlayableContentErrorDomain, kPlayableContentErrorNoDelegate,
                             std::string("Nothing answers for the application's playable content.")));
}

void PlayableContentManager::resetForTesting() { shared().setDelegate({}); }

}  // namespace media
