#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/Date.h"

namespace ns {

// Serial and global dispatch queues. The main queue posts to the main run
// loop; other queues are real threads in the program. `after` runs through a
// timer of the main run loop, so a manual clock governs it too.
class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    using Block = std::function<void()>;
    enum class QoS { Background, Utility, Default, UserInitiated, UserInteractive };

    static std::shared_ptr<DispatchQueue> main();
    static std::shared_ptr<DispatchQueue> global(QoS qos = QoS::Default);
    // A new serial queue with its own worker thread (started lazily, ended
    // when the last reference goes away and the queue is empty).
    static std::shared_ptr<DispatchQueue> serial(std::string label);
    // A concurrent queue.
    static std::shared_ptr<DispatchQueue> concurrent(std::string label, int width = 4);

    virtual ~DispatchQueue() = default;
    const std::string& label() const { return label_; }

    virtual void async(Block block) = 0;
    // Runs the block on the queue and waits for it. Calling sync on the queue
    // one is already running on is a programming error and aborts (as it
    // deadlocks on the platform), except for the main queue on the main
    // thread, which runs the block at once.
    virtual void sync(const Block& block) = 0;
    void after(TimeInterval seconds, Block block);
    // True when the calling thread is running a block of this queue.
    virtual bool isCurrent() const = 0;

    // Label of the queue the calling thread is running, "" when none;
    // "com.apple.main-thread" is not used: the main queue's label is "main".
    static std::string currentLabel();

    // Waits until every non-main queue is empty and idle (tests).
    static void drainAll();
    // Number of blocks queued or running on background queues (for the run
    // loop's idle test).
    static long backgroundWork();

protected:
    explicit DispatchQueue(std::string label) : label_(std::move(label)) {}

private:
    std::string label_;
};

using DispatchQueuePtr = std::shared_ptr<DispatchQueue>;

// dispatch_once.
using OnceFlag = std::once_flag;
template <class F>
void dispatchOnce(OnceFlag& flag, F&& f) { std::call_once(flag, std::forward<F>(f)); }

}  // namespace ns
