/*
 * Exercises the helpers from NSArray+FunctionalContainers on std::vector and ns::Array inputs:
 * mapping that drops empty results, filtering and searching, duplicate removal, left folds,
 * removing the first element and counting up. Item makes distinct objects that compare equal, so a
 * test can tell which of several equal elements a helper kept or found.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Value.h"
#include "system/NSArray+FunctionalContainers.h"

using namespace vantuo;

namespace {

// Equal by value, told apart by tag: distinct objects that compare equal.
struct Item {
    int value;
    int tag;
    // Equality looks at value only, so tag shows which of the equal items a helper returned.
    bool operator==(const Item& o) const { return value == o.value; }
};

}  // namespace

TEST(ArrayHelpers, MapDropsNothingResults) {
    const std::vector<int> numbers = {1, 2, 3, 4};
    // nullopt results are dropped and the rest unwrapped: {1, 2, 3, 4} gives {2, 4}.
    auto evens = fut_map(numbers, [](int n) -> std::optional<int> {
        if (n % 2) return std::nullopt;
        return n;
    });
    EXPECT_EQ(evens, (std::vector<int>{2, 4}));
    auto texts = fut_map(numbers, [](int n) { return std::to_string(n * 10); });
    EXPECT_EQ(texts, (std::vector<std::string>{"10", "20", "30", "40"}));
    // Null pointer results are dropped too, leaving pointers for 3 and 4, so pointers[1] holds 4.
    auto pointers = fut_map(numbers, [](int n) { return n > 2 ? std::make_shared<int>(n) : nullptr; });
    ASSERT_EQ(pointers.size(), 2u);
    EXPECT_EQ(*pointers[1], 4);

    // Over JSON values, a null result is nothing.
    const ns::Array json = {ns::Value::dict({{"id", 7}}), ns::Value(), ns::Value::dict({{"id", 9}})};
    // The middle element is a null Value, and the expected {7, 9} shows that its result was
    // dropped.
    auto ids = fut_map(json, [](const ns::Value& v) { return v.get("id"); });
    EXPECT_EQ(ids, (ns::Array{7, 9}));

    // The index comes with each element; index 1 is dropped and each kept string has its own index
    // appended.
    auto indexed = fut_mapIndexed(std::vector<std::string>{"a", "b", "c"},
                                  [](const std::string& s, std::size_t i) -> std::optional<std::string> {
                                      if (i == 1) return std::nullopt;
                                      return s + std::to_string(i);
                                  });
    EXPECT_EQ(indexed, (std::vector<std::string>{"a0", "c2"}));
}

TEST(ArrayHelpers, FilterAndSearch) {
    const std::vector<int> numbers = {5, 8, 3, 8, 10};
    EXPECT_EQ(fut_filter(numbers, [](int n) { return n > 4; }), (std::vector<int>{5, 8, 8, 10}));
    // The first even number in {5, 8, 3, 8, 10} is 8, at index 1.
    EXPECT_EQ(fut_firstPassing(numbers, [](int n) { return n % 2 == 0; }), 8);
    EXPECT_EQ(fut_firstPassing(numbers, [](int n) { return n > 100; }), std::nullopt);
    EXPECT_EQ(fut_firstIndexPassing(numbers, [](int n) { return n == 3; }), 2u);
    EXPECT_EQ(fut_firstIndexPassing(numbers, [](int n) { return n > 100; }), kNotFound);
    EXPECT_EQ(kNotFound, 9223372036854775807ull);

    // The index is that of the first element equal to the passing one.
    const std::vector<Item> items = {{1, 1}, {2, 2}, {1, 3}};
    // Only items[2] passes (tag 3), but it equals items[0] by value, so 0 is reported.
    EXPECT_EQ(fut_firstIndexPassing(items, [](const Item& i) { return i.tag == 3; }), 0u);
}

TEST(ArrayHelpers, FilterDuplicates) {
    EXPECT_EQ(fut_filterDuplicates(std::vector<int>{1, 2, 1, 3}), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(fut_filterDuplicates(std::vector<int>{}), std::vector<int>{});
    // The first of equal elements stays.
    auto unique = fut_filterDuplicates(std::vector<Item>{{1, 1}, {1, 2}, {2, 3}});
    ASSERT_EQ(unique.size(), 2u);
    EXPECT_EQ(unique[0].tag, 1);

    ns::Value noRepeats(ns::Array{1, 2, 3});
    ns::Value same = fut_filterDuplicates(noRepeats);
    // getArray compares as pointers here, so without repeats the result shares the receiver's
    // storage.
    EXPECT_EQ(same.getArray(), noRepeats.getArray());  // the very same array
    ns::Value repeats(ns::Array{1, "a", 1, "a"});
    // Repeats are found across mixed element types, numbers and strings alike.
    EXPECT_EQ(fut_filterDuplicates(repeats), ns::Value(ns::Array{1, "a"}));
    EXPECT_EQ(*repeats.getArray(), (ns::Array{1, "a", 1, "a"}));  // receiver unchanged
}

TEST(ArrayHelpers, FoldAndRest) {
    const std::vector<int> numbers = {1, 2, 3, 4};
    // Folds from the left: (((0*10+1)*10+2)*10+3)*10+4 is 1234.
    EXPECT_EQ(fut_foldl(numbers, [](int acc, int n) { return acc * 10 + n; }, 0), 1234);
    // An empty input returns the initial value untouched.
    EXPECT_EQ(fut_foldl(std::vector<int>{}, [](int acc, int n) { return acc + n; }, 42), 42);
    auto joined = fut_foldl(numbers, [](std::string acc, int n) { return acc + std::to_string(n); }, std::string(">"));
    EXPECT_EQ(joined, ">1234");
    // A long list folds without exhausting the stack.
    std::vector<int> many(1000000, 1);
    // The accumulator takes the type of the initial value, long here.
    EXPECT_EQ(fut_foldl(many, [](long acc, int n) { return acc + n; }, 0L), 1000000L);

    EXPECT_EQ(arrayByRemovingFirstObject(numbers), (std::vector<int>{2, 3, 4}));
    // One element and no elements both give an empty result, with no error.
    EXPECT_TRUE(arrayByRemovingFirstObject(std::vector<int>{1}).empty());
    EXPECT_TRUE(arrayByRemovingFirstObject(std::vector<int>{}).empty());

    // Counts from 0 up to n-1 as an ns::Array; n of 0 gives an empty one.
    EXPECT_EQ(fut_numbersBelow(3), (ns::Array{0, 1, 2}));
    EXPECT_TRUE(fut_numbersBelow(0).empty());
}
