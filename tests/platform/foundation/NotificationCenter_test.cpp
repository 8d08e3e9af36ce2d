/*
 * Tests NotificationCenter's matching of observers by name and sender, the life of their tokens,
 * and NotificationQueue's posting styles and coalescing. Each test uses the shared defaultCenter
 * and defaultQueue inside the Sandbox fixture, and observers record what they receive into seen.
 * Deliveries bound to a dispatch queue, and queued notifications other than Now, only happen when
 * the test drains the main loop with runUntilIdle, so expectations are checked both before and
 * after that call.
 */
#include "foundation/NotificationCenter.h"

#include <atomic>
#include <string>
#include <vector>

#include "foundation/DispatchQueue.h"
#include "foundation/RunLoop.h"
#include "support/TestEnvironment.h"

namespace {

using ns::Notification;
using ns::NotificationCenter;
using ns::NotificationQueue;
using Style = NotificationQueue::PostingStyle;

class NotificationCenterTest : public vantuo::test::Sandbox {
protected:
    NotificationCenter& center() { return NotificationCenter::defaultCenter(); }
    NotificationQueue& queue() { return NotificationQueue::defaultQueue(); }
    // An empty name matches every notification, as the catch-all observers show; a null sender
    // matches every sender.
    NotificationCenter::Token record(std::string name, const void* sender = nullptr) {
        return center().addObserver(std::move(name), sender, nullptr, [this](const Notification& n) {
            seen.push_back(n.name);
        });
    }
    std::vector<std::string> seen;
    // Only the addresses of a and b matter: they are two distinct senders.
    int a = 0, b = 0;  // senders
};

TEST_F(NotificationCenterTest, ObserversFilterOnNameAndSender) {
    auto all = center().addObserver("", nullptr, nullptr, [&](const Notification& n) { seen.push_back("all:" + n.name); });
    auto byName = record("Changed");
    auto bySender = center().addObserver("Changed", &a, nullptr, [&](const Notification& n) {
        seen.push_back("fromA:" + n.name);
        EXPECT_EQ(n.userInfo.get("key").asString(), "v");
    });
    center().post("Changed", &a, ns::Value::dict({{"key", "v"}}));
    center().post("Changed", &b);
    center().post("Other");
    // For each post, matching observers run in the order they were added; the observer filtered on
    // &a misses the post from &b, and "Other" reaches only the catch-all.
    EXPECT_EQ(seen, (std::vector<std::string>{"all:Changed", "Changed", "fromA:Changed", "all:Changed", "Changed",
                                              "all:Other"}));
}

TEST_F(NotificationCenterTest, TokenRemovesOnDestructionAndMoveKeepsOneObserver) {
    NotificationCenter::Token kept;
    {
        auto token = record("N");
        // Moving keeps one registration: the moved-from token's destruction removes nothing, and a
        // post still reaches the observer once.
        kept = std::move(token);
    }
    center().post("N");
    EXPECT_EQ(seen.size(), 1u);
    kept.remove();
    EXPECT_FALSE(kept);
    center().post("N");
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(NotificationCenterTest, ObserverRemovedDuringAPostIsNotCalledAndOneAddedWaitsForTheNext) {
    NotificationCenter::Token second, added;
    auto first = center().addObserver("N", nullptr, nullptr, [&](const Notification&) {
        seen.push_back("first");
        second.remove();
        if (!added) added = record("N");
    });
    second = center().addObserver("N", nullptr, nullptr, [&](const Notification&) { seen.push_back("second"); });
    center().post("N");
    // first removes second before second's turn in the same post, so second is not called; the
    // observer first adds is not called until the next post.
    EXPECT_EQ(seen, (std::vector<std::string>{"first"}));
    center().post("N");
    // On the second post first runs again (added is already set, so nothing new is added), then
    // the observer added last time records "N".
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "first", "N"}));
}

TEST_F(NotificationCenterTest, ObserverWithAQueueIsCalledThereAndNotAfterRemoval) {
    std::vector<std::string> labels;
    auto token = center().addObserver("N", nullptr, ns::DispatchQueue::main(), [&](const Notification&) {
        labels.push_back(ns::DispatchQueue::currentLabel());
    });
    // A post from another thread queues the delivery onto the main queue, so nothing is seen until
    // the loop is drained.
    std::thread([&] { center().post("N"); }).join();
    EXPECT_TRUE(labels.empty());
    runUntilIdle();
    EXPECT_EQ(labels, (std::vector<std::string>{"main"}));

    center().post("N");
    // Removing the token before the queue drains drops the delivery that was already queued.
    token.remove();  // before the main queue got to it
    runUntilIdle();
    EXPECT_EQ(labels.size(), 1u);
}

TEST_F(NotificationCenterTest, QueueCoalescesPendingNotifications) {
    auto token = center().addObserver("", nullptr, nullptr, [&](const Notification& n) {
        seen.push_back(n.name + (n.sender == &a ? "@a" : n.sender == &b ? "@b" : ""));
    });
    struct Case {
        const char* what;
        unsigned coalesce;
        std::vector<std::string> expected;
    } cases[] = {
        {"none", NotificationQueue::CoalesceNone, {"X@a", "X@b", "X@a", "Y@a"}},
        {"name", NotificationQueue::CoalesceOnName, {"X@a", "Y@a"}},
        {"sender", NotificationQueue::CoalesceOnSender, {"X@a", "X@b"}},
        {"both", NotificationQueue::CoalesceOnName | NotificationQueue::CoalesceOnSender, {"X@a", "X@b", "Y@a"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        // All four are enqueued before the drain, so they are pending together and can coalesce.
        for (auto [name, sender] : {std::pair{"X", &a}, {"X", &b}, {"X", &a}, {"Y", &a}}) {
            queue().enqueue(Notification{name, sender, {}, {}}, Style::WhenIdle, c.coalesce);
        }
        runUntilIdle();
        EXPECT_EQ(seen, c.expected);
    }
}

TEST_F(NotificationCenterTest, WhenIdleWaitsForOtherWorkAsapDoesNotAndNowIsImmediate) {
    auto token = center().addObserver("", nullptr, nullptr, [&](const Notification& n) { seen.push_back(n.name); });
    queue().enqueue({"idle", nullptr, {}, {}}, Style::WhenIdle);
    queue().enqueue({"asap", nullptr, {}, {}}, Style::ASAP);
    ns::RunLoop::main().post([&] {
        seen.push_back("block");
        ns::RunLoop::main().post([&] { seen.push_back("later block"); });
    });
    queue().enqueue({"now", nullptr, {}, {}}, Style::Now);
    // Style::Now delivers inside enqueue itself; the others wait for the run loop.
    EXPECT_EQ(seen, (std::vector<std::string>{"now"}));
    runUntilIdle();
    // ASAP comes before the posted block, while WhenIdle waits even for the block that the first
    // block posted.
    EXPECT_EQ(seen, (std::vector<std::string>{"now", "asap", "block", "later block", "idle"}));

    // Once posted, a notification no longer coalesces with new ones.
    seen.clear();
    queue().enqueue({"idle", nullptr, {}, {}}, Style::WhenIdle);
    runUntilIdle();
    queue().enqueue({"idle", nullptr, {}, {}}, Style::WhenIdle);
    runUntilIdle();
    // The second idle notification is delivered on its own because the first was already posted.
    EXPECT_EQ(seen, (std::vector<std::string>{"idle", "idle"}));
}

TEST_F(NotificationCenterTest, DequeueMatchingDropsQueuedNotifications) {
    auto token = record("");
    queue().enqueue({"X", &a, {}, {}}, Style::WhenIdle);
    queue().enqueue({"Y", &a, {}, {}}, Style::ASAP);
    // Matching on name alone drops the queued X even though its sender differs from the null one
    // given; Y stays.
    queue().dequeueMatching({"X", nullptr, {}, {}}, NotificationQueue::CoalesceOnName);
    runUntilIdle();
    EXPECT_EQ(seen, (std::vector<std::string>{"Y"}));
}

}  // namespace
