/*
 * Copy-with-change helpers for dictionaries. The ns::Dictionary forms copy the dictionary and edit
 * the copy. The ns::Value forms read the receiver through entriesOf, so a value that is not a
 * dictionary acts as an empty one, and they return the receiver itself when the change would leave
 * it as it is.
 */
#include "system/NSDictionary+FunctionalContainers.h"

#include <string>

namespace vantuo {

namespace {

// A single function-local static, so entriesOf can return a reference for values that are not
// dictionaries without leaving it dangling.
const ns::Dictionary& emptyDictionary() {
    static const ns::Dictionary empty;
    return empty;
}

const ns::Dictionary& entriesOf(const ns::Value& d) {
    const ns::Dictionary* entries = d.getDictionary();
    return entries ? *entries : emptyDictionary();
}

}  // namespace

ns::Dictionary dictionaryBySettingValue(const ns::Dictionary& d, const ns::Value& value, std::string_view key) {
    ns::Dictionary out = d;
    if (value.isNull()) {
        if (auto it = out.find(key); it != out.end()) out.erase(it);
    } else {
        out.insert_or_assign(std::string(key), value);
    }
    return out;
}

ns::Value dictionaryBySettingValue(const ns::Value& d, const ns::Value& value, std::string_view key) {
    const ns::Dictionary& entries = entriesOf(d);
    auto it = entries.find(key);
    // Example: for {a: 1}, setting a to 1, or setting the absent key b to null, leaves it
    // unchanged; setting a to 2 does not.
    bool unchanged = it == entries.end() ? value.isNull() : it->second == value;
    if (unchanged && d.isDictionary()) return d;
    return ns::Value(dictionaryBySettingValue(entries, value, key));
}

ns::Dictionary dictionaryBySettingValuesForKeysWithDictionary(const ns::Dictionary& d, const ns::Dictionary& other) {
    ns::Dictionary out = d;
    for (const auto& [key, value] : other) {
        if (value.isNull())
            out.erase(key);
        else
            out.insert_or_assign(key, value);
    }
    return out;
}

ns::Value dictionaryBySettingValuesForKeysWithDictionary(const ns::Value& d, const ns::Dictionary& other) {
    if (other.empty() && d.isDictionary()) return d;
    return ns::Value(dictionaryBySettingValuesForKeysWithDictionary(entriesOf(d), other));
}

}  // namespace vantuo
