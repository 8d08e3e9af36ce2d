#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/DispatchQueue.h"

namespace au {

// Forwards each message to every listener, asynchronously on the queue the
// listener was added with. Listeners are not owned: one that has gone away
// by the time a message is delivered is skipped.
template <class Listener>
class MulticastDelegate {
public:
    void addDelegate(std::weak_ptr<Listener> listener, ns::DispatchQueuePtr queue) {
        std::lock_guard lock(mutex_);
        entries_.push_back({std::move(listener), std::move(queue)});
    }
    void removeDelegate(const Listener* listener) {
        std::lock_guard lock(mutex_);
        std::erase_if(entries_, [&](const Entry& e) {
            auto l = e.listener.lock();
            return !l || l.get() == listener;
        });
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }
    // message(Listener&) runs once per listener on its queue.
    template <class Message>
    void invoke(Message message) {
        std::vector<Entry> entries;
        {
            std::lock_guard lock(mutex_);
            entries = entries_;
        }
        for (const Entry& e : entries) {
            e.queue->async([listener = e.listener, message] {
                if (auto l = listener.lock()) message(*l);
            });
        }
    }

private:
    struct Entry {
        std::weak_ptr<Listener> listener;
        ns::DispatchQueuePtr queue;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace au
