#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ns {

// An operation: synchronous (main() runs to completion) or asynchronous
// (start() begins work, finish() ends it). Dependencies must finish (or be
// cancelled) before it starts.
class Operation : public std::enable_shared_from_this<Operation> {
public:
    virtual ~Operation();

    void addDependency(std::shared_ptr<Operation> op);
    void cancel();
    bool isCancelled() const { return cancelled_; }
    bool isExecuting() const { return executing_; }
    bool isFinished() const { return finished_; }
    bool isReady() const;
    // Asynchronous operations return true and call finish() when done.
    virtual bool isAsynchronous() const { return false; }
    // Runs after the operation finished, on the thread that finished it.
    void setCompletionBlock(std::function<void()> block);
    const std::string& name() const { return name_; }
    void setName(std::string n) { name_ = std::move(n); }

    // Called by the queue. The default start() calls main() unless cancelled
    // and then finishes (synchronous operations).
    virtual void start();

protected:
    virtual void main() {}
    // Marks an asynchronous operation finished; safe to call once.
    void finish();
    void setExecuting(bool e) { executing_ = e; }

private:
    friend class OperationQueue;
    std::atomic<bool> cancelled_{false}, executing_{false}, finished_{false};
    std::string name_;
    mutable std::mutex mutex_;
    bool finishing_ = false;
    std::vector<std::shared_ptr<Operation>> dependencies_;
    std::vector<std::function<void()>> onFinish_;  // queue hooks
    // Queues of operations that depend on this one: told when it is
    // cancelled or finished, so they look at their dependants again.
    std::vector<std::function<void()>> onChange_;
    std::function<void()> queueWake_;  // the hook of the queue this operation is in
    std::function<void()> completion_;
};

// An operation made of a block.
class BlockOperation : public Operation {
public:
    explicit BlockOperation(std::function<void()> block) : block_(std::move(block)) {}
    static std::shared_ptr<BlockOperation> make(std::function<void()> block) {
        return std::make_shared<BlockOperation>(std::move(block));
    }

protected:
    void main() override {
        if (block_) block_();
    }

private:
    std::function<void()> block_;
};

// Runs operations on background threads with at most maxConcurrentOperationCount
// at a time (-1: as many as the system wants, here 4). The main queue runs on
// the main run loop.
class OperationQueue : public std::enable_shared_from_this<OperationQueue> {
public:
    static constexpr int kDefaultMaxConcurrentOperationCount = -1;
    static std::shared_ptr<OperationQueue> create(std::string name = {});
    static std::shared_ptr<OperationQueue> mainQueue();
    ~OperationQueue();

    void addOperation(std::shared_ptr<Operation> op);
    void addOperationWithBlock(std::function<void()> block);
    void cancelAllOperations();
    void waitUntilAllOperationsAreFinished();
    std::vector<std::shared_ptr<Operation>> operations() const;
    std::size_t operationCount() const;
    void setMaxConcurrentOperationCount(int n);
    int maxConcurrentOperationCount() const;
    void setSuspended(bool s);
    bool isSuspended() const;
    const std::string& name() const { return name_; }

    struct Impl;

private:
    OperationQueue(std::string name, bool main);
    std::string name_;
    std::shared_ptr<Impl> impl_;
};

using OperationPtr = std::shared_ptr<Operation>;
using OperationQueuePtr = std::shared_ptr<OperationQueue>;

}  // namespace ns
