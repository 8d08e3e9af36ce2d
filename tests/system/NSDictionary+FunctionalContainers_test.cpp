/*
 * Tests the dictionary helpers on std::map, ns::Value and ns::Dictionary: searching values,
 * filtering keys, mapping values with dropped empty results, and setting or overlaying values.
 * Where nothing changes the result shares the receiver's storage, and setting a null value removes
 * the key.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "foundation/Value.h"
#include "system/NSDictionary+FunctionalContainers.h"

using namespace vantuo;

TEST(DictionaryHelpers, SearchFilterAndMap) {
    const std::map<std::string, int> d = {{"a", 1}, {"b", 20}, {"c", 30}};
    // Only "b" and "c" pass; the expectation pins "b", the first of them in the map's sorted key
    // order.
    EXPECT_EQ(fut_anyKeyWithObjectPassing(d, [](int v) { return v > 10; }), "b");
    EXPECT_EQ(fut_anyKeyWithObjectPassing(d, [](int v) { return v > 100; }), std::nullopt);
    EXPECT_EQ(fut_filterByKeys(d, [](const std::string& k) { return k != "b"; }),
              (std::map<std::string, int>{{"a", 1}, {"c", 30}}));
    // The nullopt result for "a" drops that key; the other values are unwrapped.
    auto halves = fut_mapValues(d, [](int v) -> std::optional<double> {
        if (v < 10) return std::nullopt;
        return v / 2.0;
    });
    EXPECT_EQ(halves, (std::map<std::string, double>{{"b", 10.0}, {"c", 15.0}}));
}

TEST(DictionaryHelpers, SettingOneValue) {
    ns::Value info = ns::Value::dict({{"code", 3}, {"message", "old"}});

    // Setting a value equal to the stored one returns the receiver's storage, checked here by
    // pointer comparison.
    ns::Value same = dictionaryBySettingValue(info, ns::Value(3), "code");
    EXPECT_EQ(same.getDictionary(), info.getDictionary());  // the very same dictionary

    ns::Value changed = dictionaryBySettingValue(info, ns::Value("new"), "message");
    EXPECT_NE(changed.getDictionary(), info.getDictionary());
    EXPECT_EQ(changed, ns::Value::dict({{"code", 3}, {"message", "new"}}));
    EXPECT_EQ(info.get("message"), ns::Value("old"));  // receiver unchanged

    // A null value removes the key; removing a key that is absent leaves the storage shared.
    ns::Value removed = dictionaryBySettingValue(info, ns::Value(), "message");
    EXPECT_EQ(removed, ns::Value::dict({{"code", 3}}));
    EXPECT_EQ(dictionaryBySettingValue(info, ns::Value(), "absent").getDictionary(), info.getDictionary());

    // A number equal in value is the same value.
    EXPECT_EQ(dictionaryBySettingValue(info, ns::Value(3.0), "code").getDictionary(), info.getDictionary());

    // Without a receiver dictionary the result is a new one.
    EXPECT_EQ(dictionaryBySettingValue(ns::Value(), ns::Value(1), "k"), ns::Value::dict({{"k", 1}}));

    ns::Dictionary plain = {{"a", 1}};
    // Given a plain Dictionary, the helper returns a Dictionary rather than a Value.
    EXPECT_EQ(dictionaryBySettingValue(plain, ns::Value(2), "b"), (ns::Dictionary{{"a", 1}, {"b", 2}}));
    EXPECT_EQ(dictionaryBySettingValue(plain, ns::Value(), "a"), ns::Dictionary{});
}

TEST(DictionaryHelpers, OverlayingADictionary) {
    ns::Value params = ns::Value::dict({{"locale", "de"}, {"page", 1}, {"limit", 20}});

    // An empty overlay returns the receiver's own storage.
    EXPECT_EQ(dictionaryBySettingValuesForKeysWithDictionary(params, {}).getDictionary(), params.getDictionary());

    // The overlay replaces page, adds q, and removes limit through its null value.
    ns::Value merged = dictionaryBySettingValuesForKeysWithDictionary(
        params, ns::Dictionary{{"page", 2}, {"q", "rock"}, {"limit", ns::Value()}});
    EXPECT_EQ(merged, ns::Value::dict({{"locale", "de"}, {"page", 2}, {"q", "rock"}}));
    // params keeps its old page and all three keys after the merge.
    EXPECT_EQ(params.get("page"), ns::Value(1));
    EXPECT_EQ(params.size(), 3u);
}
