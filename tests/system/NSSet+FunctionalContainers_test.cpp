/*
 * Checks the set helpers. fut_anyPassing returns a passing element or nullopt. fut_filter keeps
 * the elements the predicate accepts. fut_map drops the elements mapped to nullopt. fut_max
 * returns the largest element, or nullopt for an empty set. fut_setByRemovingObject leaves the set
 * unchanged when the element is absent. fut_mapToDict merges the per-element dictionaries into
 * one.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>

#include "foundation/Value.h"
#include "system/NSSet+FunctionalContainers.h"

using namespace vantuo;

TEST(SetHelpers, SearchFilterMap) {
    const std::set<int> s = {3, 7, 5};
    // Both 5 and 7 pass, and 5 is expected: it is the first of the two in the set's ascending
    // order.
    EXPECT_EQ(fut_anyPassing(s, [](int n) { return n > 4; }), 5);
    EXPECT_EQ(fut_anyPassing(s, [](int n) { return n > 10; }), std::nullopt);
    EXPECT_EQ(fut_filter(s, [](int n) { return n != 5; }), (std::set<int>{3, 7}));
    // 3 maps to nullopt and is dropped. 5 and 7 both map to 1, which the result set keeps only
    // once.
    auto mapped = fut_map(s, [](int n) -> std::optional<int> {
        if (n == 3) return std::nullopt;
        return n % 2;
    });
    EXPECT_EQ(mapped, std::set<int>{1});
}

TEST(SetHelpers, MaxAndRemoval) {
    EXPECT_EQ(fut_max(std::set<int>{3, 7, 5}), 7);
    EXPECT_EQ(fut_max(std::set<int>{4}), 4);
    EXPECT_EQ(fut_max(std::set<int>{}), std::nullopt);
    const std::set<std::string> s = {"a", "b"};
    EXPECT_EQ(fut_setByRemovingObject(s, std::string("a")), std::set<std::string>{"b"});
    EXPECT_EQ(fut_setByRemovingObject(s, std::string("z")), s);
}

// Elements are visited in ascending order, so "last" ends up holding 3, the value from the final
// element.
TEST(SetHelpers, MapToDictMergesInOrder) {
    const std::set<int> s = {1, 2, 3};
    auto merged = fut_mapToDict(s, [](int n) {
        ns::Dictionary d;
        d.emplace("n" + std::to_string(n), n);
        d.insert_or_assign("last", n);  // later entries replace earlier ones
        return d;
    });
    EXPECT_EQ(merged, (ns::Dictionary{{"n1", 1}, {"n2", 2}, {"n3", 3}, {"last", 3}}));
}
