/*
 * Models the remote-control buttons. Each RemoteCommand keeps handlers keyed by increasing ids,
 * plus an enabled flag, and the centre owns six commands along with the receiving switch and the
 * event receiver. sendEvent maps a subtype to its command, fires it, then forwards the raw event
 * to the receiver while receiving is on.
 */
#include "media/RemoteCommandCenter.h"

#include <vector>

#include "foundation/SingletonResets.h"

namespace media {

namespace {

// Tests drop the shared instance between cases (tests/support's Sandbox).
[[maybe_unused]] const bool kRemoteCommandsResetRegistered =
    ns::SingletonResets::add("media::RemoteCommandCenter", [] { RemoteCommandCenter::resetForTesting(); });

}  // namespace

RemoteCommand::TargetId RemoteCommand::addTarget(Handler handler) {
    // Ids start at 1 and only grow, and std::map orders by id. Iteration therefore follows the
    // order targets were added, and removed ids are never reused.
    const auto id = nextId_++;
    targets_.emplace(id, std::move(handler));
    return id;
}

void RemoteCommand::removeTarget(TargetId id) { targets_.erase(id); }

void RemoteCommand::removeAllTargets() { targets_.clear(); }

std::optional<RemoteCommandHandlerStatus> RemoteCommand::fire() {
    if (!enabled_ || targets_.empty()) return std::nullopt;
    // A handler may add or remove targets; run those present at the press.
    std::vector<Handler> handlers;
    handlers.reserve(targets_.size());
    // Handlers are copied first, so a target that an earlier handler removes during this press
    // still runs.
    for (const auto& [id, handler] : targets_) handlers.push_back(handler);
    std::optional<RemoteCommandHandlerStatus> status;
    for (auto& handler : handlers) {
        // Empty handlers are skipped and leave the status untouched, so if all are empty the
        // result is absent even though targets exist.
        if (handler) status = handler();
    }
    return status;
}

RemoteCommandCenter& RemoteCommandCenter::sharedCommandCenter() {
    static RemoteCommandCenter center;
    return center;
}

RemoteCommand* RemoteCommandCenter::commandForSubtype(int subtype) {
    switch (subtype) {
        case UIEventSubtypeRemoteControlPlay: return &play_;
        case UIEventSubtypeRemoteControlPause: return &pause_;
        case UIEventSubtypeRemoteControlStop: return &stop_;
        case UIEventSubtypeRemoteControlTogglePlayPause: return &toggle_;
        case UIEventSubtypeRemoteControlNextTrack: return &next_;
        case UIEventSubtypeRemoteControlPreviousTrack: return &previous_;
        default: return nullptr;
    }
}

bool RemoteCommandCenter::sendEvent(int subtype) {
    // The command fires whether or not receiving is on. An unknown subtype fires nothing but can
    // still reach the receiver.
    if (auto* command = commandForSubtype(subtype)) command->fire();
    if (!receiving_ || !receiver_) return false;
    auto receiver = receiver_;  // the receiver may replace itself
    receiver(RemoteControlEvent{EventType::RemoteControl, subtype});
    return true;
}

void RemoteCommandCenter::resetForTesting() {
    auto& c = sharedCommandCenter();
    for (auto* command : {&c.play_, &c.pause_, &c.stop_, &c.toggle_, &c.next_, &c.previous_}) {
        command->removeAllTargets();
        command->setEnabled(true);
    }
    c.receiving_ = false;
    c.receiver_ = nullptr;
}

}  // namespace media
