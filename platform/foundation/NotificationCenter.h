#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/DispatchQueue.h"
#include "foundation/Value.h"

namespace ns {

// A named broadcast. `sender` identifies the posting object for observers
// that filter on it (compared by address only, never dereferenced); `object`
// optionally carries it as a value.
struct Notification {
    std::string name;
    const void* sender = nullptr;
    Value object;
    Value userInfo;  // a dictionary or null
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    // Removes the observer when destroyed (or when remove() is called).
    class Token {
    public:
        Token() = default;
        Token(Token&&) noexcept;
        Token& operator=(Token&&) noexcept;
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;
        ~Token();
        void remove();
        explicit operator bool() const { return id_ != 0; }

    private:
        friend class NotificationCenter;
        Token(NotificationCenter* c, std::uint64_t id) : center_(c), id_(id) {}
        NotificationCenter* center_ = nullptr;
        std::uint64_t id_ = 0;
    };

    static NotificationCenter& defaultCenter();

    // name "" observes every name; sender nullptr observes every sender.
    // queue nullptr runs the handler on the posting thread, synchronously;
    // otherwise it is dispatched asynchronously onto the queue.
    [[nodiscard]] Token addObserver(std::string name, const void* sender, DispatchQueuePtr queue, Handler handler);

    // Synchronous delivery on the calling thread (observers with a queue get
    // an async dispatch). Observers added or removed during a post take
    // effect for the next post; a removed observer is never called afterwards.
    void post(const Notification& n);
    void post(std::string name, const void* sender = nullptr, Value userInfo = {});

    // Removes every observer (tests).
    void removeAllObservers();

private:
    void removeObserver(std::uint64_t id);
    struct Entry;
    std::recursive_mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;
    std::uint64_t nextId_ = 1;
};

// Posting styles and coalescing as the platform's notification queue has
// them; the default queue belongs to the main run loop.
class NotificationQueue {
public:
    enum class PostingStyle { WhenIdle, ASAP, Now };
    enum Coalescing : unsigned { CoalesceNone = 0, CoalesceOnName = 1, CoalesceOnSender = 2 };

    static NotificationQueue& defaultQueue();

    // A notification that coalesces with one already queued (same name
    // and/or sender, as chosen) is dropped. Now posts at once.
    void enqueue(Notification n, PostingStyle style, unsigned coalesce = CoalesceOnName | CoalesceOnSender);
    void dequeueMatching(const Notification& n, unsigned coalesce);
    void clear();  // tests

    explicit NotificationQueue(NotificationCenter& center);

private:
    void schedule(PostingStyle style);
    NotificationCenter& center_;
    std::mutex mutex_;
    std::vector<Notification> idle_, asap_;
    bool idleScheduled_ = false, asapScheduled_ = false;
};

}  // namespace ns
