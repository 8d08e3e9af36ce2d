#pragma once

#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "foundation/Value.h"
#include "system/FunctionalContainersDetail.h"

// Functional operations on dictionaries: std::map of any types
// (ns::Dictionary included), plus copy-with-change forms on an ns::Value
// holding a dictionary that hand back the very same value where nothing
// changes. None changes its argument.
namespace vantuo {

// The key of the first entry, in key order, whose value passes; nothing when
// none does.
template <class K, class V, class C, class Pred>
std::optional<K> fut_anyKeyWithObjectPassing(const std::map<K, V, C>& d, Pred&& pred) {
    for (const auto& [key, value] : d)
        if (pred(value)) return key;
    return std::nullopt;
}

// The entries whose key passes.
template <class K, class V, class C, class Pred>
std::map<K, V, C> fut_filterByKeys(const std::map<K, V, C>& d, Pred&& pred) {
    std::map<K, V, C> out;
    for (const auto& [key, value] : d)
        if (pred(key)) out.emplace(key, value);
    return out;
}

// The same keys with the block's results; a key whose result is nothing is
// dropped.
template <class K, class V, class C, class F>
auto fut_mapValues(const std::map<K, V, C>& d, F&& f) {
    using R = functional_detail::ResultOf<F, const V&>;
    std::map<K, typename R::type, C> out;
    for (const auto& [key, value] : d) {
        auto r = f(value);
        if (!R::isNothing(r)) out.emplace(key, R::take(std::move(r)));
    }
    return out;
}

// A copy with the key set to the value; a null value removes the key.
ns::Dictionary dictionaryBySettingValue(const ns::Dictionary& d, const ns::Value& value, std::string_view key);
// The receiver itself when its value for the key already equals the value
// (or the key is absent and the value null); else a new dictionary value.
// A receiver that is not a dictionary counts as an empty one.
ns::Value dictionaryBySettingValue(const ns::Value& d, const ns::Value& value, std::string_view key);

// A copy overlaid with the other dictionary's entries (the other wins); a
// null value there removes the key.
ns::Dictionary dictionaryBySettingValuesForKeysWithDictionary(const ns::Dictionary& d, const ns::Dictionary& other);
// The receiver itself when the other dictionary is empty.
ns::Value dictionaryBySettingValuesForKeysWithDictionary(const ns::Value& d, const ns::Dictionary& other);

}  // namespace vantuo
