/*
 * Keeps packets oldest first together with a running count of their bytes not yet copied out:
 * adding counts a packet's remaining length, popping subtracts it, and clearing sets it to zero.
 */
#include "playback/engine/QZAudioQueue.h"

namespace vantuo {

void QZAudioQueue::addPacket(std::unique_ptr<QZAudioPacket> packet) {
    if (!packet) return;
    bytes_ += packet->remainingLength();
    packets_.push_back(std::move(packet));
}

QZAudioPacket* QZAudioQueue::peak() const { return packets_.empty() ? nullptr : packets_.front().get(); }

std::unique_ptr<QZAudioPacket> QZAudioQueue::pop() {
    if (packets_.empty()) return nullptr;
    auto p = std::move(packets_.front());
    packets_.pop_front();
    // Subtracts only what remains, so bytes already taken off through consumedFromHead are not
    // counted twice.
    bytes_ -= p->remainingLength();
    return p;
}

void QZAudioQueue::removeAllPackets() {
    packets_.clear();
    bytes_ = 0;
}

}  // namespace vantuo
