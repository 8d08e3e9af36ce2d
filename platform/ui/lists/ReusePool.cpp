/*
 * Hands out views by reuse identifier, preferring a parked view over a fresh one from the
 * registered factory. Views are parked with an optional index path, so the view that last showed a
 * given element can be returned to it. Parking and dequeuing both require a registered factory.
 */
#include "ui/lists/ReusePool.h"

#include <algorithm>
#include <iterator>

namespace ui {

void ReusePool::registerFactory(const std::string& identifier, Factory factory) {
    // Views parked under the old factory are dropped even when the same factory is registered
    // again.
    parked_.erase(identifier);
    if (factory)
        factories_[identifier] = std::move(factory);
    else
        factories_.erase(identifier);
}

bool ReusePool::isRegistered(const std::string& identifier) const { return factories_.contains(identifier); }

UIViewPtr ReusePool::dequeue(const std::string& identifier, bool* reused, std::optional<NSIndexPath> element) {
    if (reused) *reused = false;
    auto f = factories_.find(identifier);
    if (f == factories_.end()) return nullptr;
    if (auto p = parked_.find(identifier); p != parked_.end() && !p->second.empty()) {
        auto& views = p->second;
        auto own = element ? std::find_if(views.begin(), views.end(), [&](const Parked& v) { return v.element == element; })
                           : views.end();
        // Without an element match, the most recently parked view is taken.
        if (own == views.end()) own = std::prev(views.end());
        UIViewPtr view = std::move(own->view);
        views.erase(own);
        if (reused) *reused = true;
        return view;
    }
    UIViewPtr view = f->second();
    // Only non-null views count as created, and reused ones never do.
    if (view) ++created_;
    return view;
}

void ReusePool::enqueue(const std::string& identifier, UIViewPtr view, std::optional<NSIndexPath> element) {
    // Null views and identifiers without a factory are dropped here.
    if (!view || !factories_.contains(identifier)) return;
    parked_[identifier].push_back({std::move(view), element});
}

std::size_t ReusePool::parkedCount(const std::string& identifier) const {
    auto p = parked_.find(identifier);
    return p == parked_.end() ? 0 : p->second.size();
}

void ReusePool::clear() {
    parked_.clear();
    created_ = 0;
}

}  // namespace ui
