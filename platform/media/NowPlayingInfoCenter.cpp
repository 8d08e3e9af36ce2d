/*
 * Keeps the now-playing dictionary in a function-local static center. One mutex guards both the
 * stored info and its update counter, so reads, writes and the test reset see them together.
 */
#include "media/NowPlayingInfoCenter.h"

#include "foundation/SingletonResets.h"

namespace media {

namespace {

// Tests drop the shared instance between cases (tests/support's Sandbox).
[[maybe_unused]] const bool kNowPlayingResetRegistered =
    ns::SingletonResets::add("media::NowPlayingInfoCenter", [] { NowPlayingInfoCenter::resetForTesting(); });

}  // namespace

NowPlayingInfoCenter& NowPlayingInfoCenter::defaultCenter() {
    static NowPlayingInfoCenter center;
    return center;
}

std::optional<ns::Dictionary> NowPlayingInfoCenter::nowPlayingInfo() const {
    std::lock_guard lock(mutex_);
    return info_;
}

void NowPlayingInfoCenter::setNowPlayingInfo(std::optional<ns::Dictionary> info) {
    std::lock_guard lock(mutex_);
    info_ = std::move(info);
    // Every set is counted, including setting absent or the same dictionary again.
    ++updates_;
}

std::size_t NowPlayingInfoCenter::updateCount() const {
    std::lock_guard lock(mutex_);
    return updates_;
}

void NowPlayingInfoCenter::resetForTesting() {
    auto& center = defaultCenter();
    std::lock_guard lock(center.mutex_);
    center.info_.reset();
    center.updates_ = 0;
}

}  // namespace media
