/*
 * Tests ns::Observable's delivery to observers and the life of its subscriptions. observe calls
 * the observer at once with the current value unless its second argument is false, and every set
 * notifies, even when the value is unchanged.
 */
#include "foundation/Observable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ObservableTest, DeliversInitialValueThenEveryChange) {
    ns::Observable<std::string> title("a");
    std::vector<std::string> seen;
    auto sub = title.observe([&](const std::string& v) { seen.push_back(v); });
    title.set("b");
    title.set("b");
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "b"})) << "a set of the same value notifies too";
    std::vector<std::string> later;
    // Passing false skips the initial delivery, so this observer only sees later sets.
    auto quiet = title.observe([&](const std::string& v) { later.push_back(v); }, false);
    title.set("c");
    EXPECT_EQ(later, (std::vector<std::string>{"c"}));
    EXPECT_EQ(title.get(), "c");
}

TEST(ObservableTest, ObserverCancelledDuringDeliveryIsNotCalledAndSubscriptionMayOutliveTheValue) {
    ns::Observable<int> value(0);
    ns::Observable<int>::Subscription second;
    int firstCalls = 0, secondCalls = 0;
    auto first = value.observe(
        [&](const int&) {
            ++firstCalls;
            // Cancelling second from inside first's call, before second's turn in the same set,
            // keeps second from being called at all.
            second.cancel();
        },
        false);
    second = value.observe([&](const int&) { ++secondCalls; }, false);
    value.set(1);
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 0);

    ns::Observable<int>::Subscription orphan;
    {
        ns::Observable<int> shortLived(1);
        orphan = shortLived.observe([](const int&) {});
    }
    // The subscription outlives its observable; cancelling it afterwards must have no effect.
    orphan.cancel();  // the observable is gone: nothing to do, nothing to crash
}

}  // namespace
