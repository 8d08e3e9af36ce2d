/*
 * Wraps a platform reachability target for an IPv4 address and turns its flags into the engine's
 * three network kinds. The factories build the target, hold the wrapper in a shared_ptr and give
 * it a key; that key alone decides equality and hash, so two watchers of one address compare
 * equal. startNotifier links the target's callback to reachabilityChanged, which posts the change
 * notification; stopNotifier, also run by the destructor, unschedules it.
 */
#include "playback/engine/QZReachability.h"

#include <cstdio>

#include "foundation/NotificationCenter.h"

namespace vantuo {

std::shared_ptr<QZReachability> QZReachability::reachabilityForInternetConnection() {
    sockaddr_in zero{};
    zero.sin_family = AF_INET;
    // The all-zero address with family AF_INET asks about the internet in general; its dotted key
    // is replaced by the fixed one.
    auto reachability = reachabilityWithAddress(zero);
    if (reachability) reachability->setKey(kInternetConnectionKey);
    return reachability;
}

std::shared_ptr<QZReachability> QZReachability::reachabilityWithAddress(const sockaddr_in& address) {
    auto target = net::Reachability::withAddress(address);
    if (!target) return nullptr;
    auto reachability = std::shared_ptr<QZReachability>(new QZReachability(std::move(target)));
    reachability->setKey(makeAddressKey(address));
    return reachability;
}

std::string QZReachability::makeAddressKey(const sockaddr_in& address) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&address.sin_addr.s_addr);
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

QZReachability::~QZReachability() {
    stopNotifier();
    setKey({});
}

bool QZReachability::startNotifier() {
    // shared_from_this requires the object to be held by a shared_ptr, which the factories ensure;
    // the weak capture lets the callback run after the watcher is gone without reviving it.
    std::weak_ptr<QZReachability> weak = std::static_pointer_cast<QZReachability>(shared_from_this());
    target_->setCallback([weak](std::uint32_t) {
        if (auto self = weak.lock()) self->reachabilityChanged();
    });
    return target_->scheduleOnMainRunLoop();
}

void QZReachability::stopNotifier() { target_->unschedule(); }

void QZReachability::reachabilityChanged() {
    ns::Notification note;
    note.name = kQZNetworkReachabilityChangedNotification;
    note.sender = this;
    note.object = ns::Value(shared_from_this());
    ns::NotificationCenter::defaultCenter().post(note);
}

QZNetworkStatus QZReachability::currentReachabilityStatus() const {
    const auto flags = target_->flags();
    if (!flags) return QZNotReachable;
    return networkStatusForFlags(*flags);
}

QZNetworkStatus QZReachability::networkStatusForFlags(std::uint32_t flags) {
    if (!(flags & net::kReachabilityFlagsReachable)) return QZNotReachable;
    if (flags & net::kReachabilityFlagsIsWWAN) return QZReachableViaWWAN;
    // With Reachable|IsDirect, masking leaves 0, so the result is WiFi.
    flags &= ~(net::kReachabilityFlagsReachable | net::kReachabilityFlagsIsLocalAddress |
               net::kReachabilityFlagsIsDirect);
    // Both of these flags alone means reaching needs a connection that is not there yet.
    if (flags == (net::kReachabilityFlagsConnectionRequired | net::kReachabilityFlagsTransientConnection))
        return QZNotReachable;
    if (flags & net::kReachabilityFlagsTransientConnection) return QZReachableViaWiFi;
    if (flags == 0) return QZReachableViaWiFi;
    if (flags & net::kReachabilityFlagsConnectionRequired) return QZReachableViaWiFi;
    return QZNotReachable;
}

std::string QZReachability::key() const {
    std::lock_guard lock(keyMutex_);
    return key_;
}

void QZReachability::setKey(std::string key) {
    std::lock_guard lock(keyMutex_);
    key_ = std::move(key);
}

bool QZReachability::equals(const ns::Object& other) const {
    const auto* o = dynamic_cast<const QZReachability*>(&other);
    // Must match hash(), which also uses only the key.
    return o && (o == this || o->key() == key());
}

std::size_t QZReachability::hash() const { return std::hash<std::string>()(key()); }

}  // namespace vantuo
