/*
 * Removes later repeats from an array value, and hands back the same value when it has none or
 * holds no array.
 */
#include "system/NSArray+FunctionalContainers.h"

namespace vantuo {

ns::Value fut_filterDuplicates(const ns::Value& array) {
    const ns::Array* elements = array.getArray();
    if (!elements) return array;
    ns::Array unique = fut_filterDuplicates(*elements);
    if (unique.size() == elements->size()) return array;
    return ns::Value(std::move(unique));
}

}  // namespace vantuo
