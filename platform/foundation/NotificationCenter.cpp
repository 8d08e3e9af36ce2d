/*
 * Keeps observers as shared entries in a locked list, delivers each post to a snapshot of the
 * matching entries, and lets move-only tokens remove them by id. Removing sets an entry's atomic
 * flag before dropping it, so a post that already holds the entry, or an async block queued for
 * it, checks the flag and skips the handler. NotificationQueue buffers WhenIdle and ASAP
 * notifications in two vectors, drops ones that coalesce with anything already queued, and keeps
 * at most one flush per style pending on the main run loop; the flush posts its batch through the
 * center.
 */
#include "foundation/NotificationCenter.h"

#include <algorithm>
#include <atomic>

#include "foundation/RunLoop.h"

namespace ns {

// Held by shared_ptr so that a post's snapshot and queued async blocks keep the entry alive after
// removal; `removed` is atomic because it is read without the mutex.
struct NotificationCenter::Entry {
    std::uint64_t id;
    std::string name;
    const void* sender;
    DispatchQueuePtr queue;
    Handler handler;
    std::atomic<bool> removed{false};

    // An empty name and a null sender are wildcards: an entry with name "" and sender s matches
    // every name posted by s.
    bool matches(const Notification& n) const {
        return (name.empty() || name == n.name) && (sender == nullptr || sender == n.sender);
    }
};

NotificationCenter::Token::Token(Token&& other) noexcept : center_(other.center_), id_(other.id_) {
    other.center_ = nullptr;
    other.id_ = 0;
}

// The observer this token already holds is removed first, so assigning over a live token cannot
// leave its observer registered.
NotificationCenter::Token& NotificationCenter::Token::operator=(Token&& other) noexcept {
    if (this != &other) {
        remove();
        center_ = other.center_;
        id_ = other.id_;
        other.center_ = nullptr;
        other.id_ = 0;
    }
    return *this;
}

NotificationCenter::Token::~Token() { remove(); }

// Clearing both fields makes a second remove(), or the destructor after it, do nothing; ids start
// at 1, so 0 means no observer.
void NotificationCenter::Token::remove() {
    if (center_ && id_) center_->removeObserver(id_);
    center_ = nullptr;
    id_ = 0;
}

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* center = new NotificationCenter();  // lives for the process
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, const void* sender,
                                                          DispatchQueuePtr queue, Handler handler) {
    auto entry = std::make_shared<Entry>();
    entry->name = std::move(name);
    entry->sender = sender;
    entry->queue = std::move(queue);
    entry->handler = std::move(handler);
    std::lock_guard lock(mutex_);
    // The id is taken under the lock, so concurrent adds get distinct, increasing ids.
    entry->id = nextId_++;
    entries_.push_back(entry);
    return Token(this, entry->id);
}

void NotificationCenter::post(const Notification& n) {
    // Matching entries are copied under the lock and handlers run after it is released, so a
    // handler may add or remove observers without disturbing this loop; entries added now wait for
    // the next post.
    std::vector<std::shared_ptr<Entry>> snapshot;
    {
        std::lock_guard lock(mutex_);
        snapshot.reserve(entries_.size());
        for (auto& e : entries_) {
            if (e->matches(n)) snapshot.push_back(e);
        }
    }
    for (auto& e : snapshot) {
        if (e->removed.load()) continue;  // removed by an earlier observer of this post
        if (e->queue) {
            // The block owns the entry and a copy of the notification, so it can run after post
            // returns, and it checks the flag again at that time.
            e->queue->async([e, n] {
                if (!e->removed.load()) e->handler(n);
            });
        } else {
            e->handler(n);
        }
    }
}

void NotificationCenter::post(std::string name, const void* sender, Value userInfo) {
    Notification n;
    n.name = std::move(name);
    n.sender = sender;
    n.userInfo = std::move(userInfo);
    post(n);
}

void NotificationCenter::removeObserver(std::uint64_t id) {
    // Declared before the lock, so the entry, and whatever its handler captured, is destroyed
    // after the mutex is released.
    std::shared_ptr<Entry> dropped;
    std::lock_guard lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(), [id](auto& e) { return e->id == id; });
    // An id that is already gone, as after removeAllObservers, is ignored.
    if (it == entries_.end()) return;
    (*it)->removed = true;
    dropped = std::move(*it);
    entries_.erase(it);
}

void NotificationCenter::removeAllObservers() {
    std::vector<std::shared_ptr<Entry>> dropped;
    std::lock_guard lock(mutex_);
    for (auto& e : entries_) e->removed = true;
    dropped.swap(entries_);
}

// ---------------------------------------------------------------------------

namespace {

// With no flag set every pair coalesces; with CoalesceOnName alone, "a" from two different senders
// coalesces.
bool coalesces(const Notification& a, const Notification& b, unsigned coalesce) {
    if ((coalesce & NotificationQueue::CoalesceOnName) && a.name != b.name) return false;
    if ((coalesce & NotificationQueue::CoalesceOnSender) && a.sender != b.sender) return false;
    return true;
}

}  // namespace

NotificationQueue::NotificationQueue(NotificationCenter& center) : center_(center) {}

NotificationQueue& NotificationQueue::defaultQueue() {
    static NotificationQueue* queue = new NotificationQueue(NotificationCenter::defaultCenter());
    return *queue;
}

// Now drops matching queued notifications and posts at once; the other styles drop the new
// notification if it coalesces with one in either list, so the queued one keeps its place and
// style.
void NotificationQueue::enqueue(Notification n, PostingStyle style, unsigned coalesce) {
    if (style == PostingStyle::Now) {
        if (coalesce != CoalesceNone) dequeueMatching(n, coalesce);
        center_.post(n);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (coalesce != CoalesceNone) {
            auto match = [&](const Notification& queued) { return coalesces(queued, n, coalesce); };
            if (std::any_of(idle_.begin(), idle_.end(), match) || std::any_of(asap_.begin(), asap_.end(), match))
                return;
        }
        (style == PostingStyle::WhenIdle ? idle_ : asap_).push_back(std::move(n));
    }
    // Called after the lock is released because schedule() takes the same non-recursive mutex.
    schedule(style);
}

void NotificationQueue::dequeueMatching(const Notification& n, unsigned coalesce) {
    std::lock_guard lock(mutex_);
    auto match = [&](const Notification& queued) { return coalesces(queued, n, coalesce); };
    std::erase_if(idle_, match);
    std::erase_if(asap_, match);
}

void NotificationQueue::clear() {
    std::lock_guard lock(mutex_);
    idle_.clear();
    asap_.clear();
    // Clearing the flags lets the next enqueue post a fresh flush even while an older one is still
    // pending.
    idleScheduled_ = asapScheduled_ = false;
}

void NotificationQueue::schedule(PostingStyle style) {
    const bool idle = style == PostingStyle::WhenIdle;
    {
        std::lock_guard lock(mutex_);
        bool& scheduled = idle ? idleScheduled_ : asapScheduled_;
        // Only one flush per style is pending; notifications queued before it runs join its batch.
        if (scheduled) return;
        scheduled = true;
    }
    // The flush captures `this`, so the queue must outlive it.
    auto flush = [this, idle] {
        std::vector<Notification> batch;
        {
            std::lock_guard lock(mutex_);
            (idle ? idleScheduled_ : asapScheduled_) = false;
            // Resetting the flag and taking the batch under one lock means any later enqueue
            // schedules a new flush instead of being lost.
            batch.swap(idle ? idle_ : asap_);
        }
        // Notifications that observers queue now wait for the next round.
        for (auto& n : batch) center_.post(n);
    };
    if (idle) {
        RunLoop::main().postWhenIdle(flush);
    } else {
        RunLoop::main().post(flush);
    }
}

}  // namespace ns
