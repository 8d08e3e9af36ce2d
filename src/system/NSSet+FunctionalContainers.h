#pragma once

#include <map>
#include <optional>
#include <set>
#include <utility>

#include "system/FunctionalContainersDetail.h"

// Functional operations on sets (std::set; enumeration order is the set's
// order). None changes its argument.
namespace vantuo {

// The first element, in enumeration order, that passes; nothing when none does.
template <class T, class C, class Pred>
std::optional<T> fut_anyPassing(const std::set<T, C>& s, Pred&& pred) {
    for (const auto& e : s)
        if (pred(e)) return e;
    return std::nullopt;
}

template <class T, class C, class Pred>
std::set<T, C> fut_filter(const std::set<T, C>& s, Pred&& pred) {
    std::set<T, C> out(s.key_comp());
    for (const auto& e : s)
        if (pred(e)) out.insert(e);
    return out;
}

// The set of the block's results that are not nothing.
template <class T, class C, class F>
auto fut_map(const std::set<T, C>& s, F&& f) {
    using R = functional_detail::ResultOf<F, const T&>;
    std::set<typename R::type> out;
    for (const auto& e : s) {
        auto r = f(e);
        if (!R::isNothing(r)) out.insert(R::take(std::move(r)));
    }
    return out;
}

// All entries of the dictionaries the block returns, merged in enumeration
// order: a later entry replaces an earlier one under the same key. Works for
// any map type the block returns (ns::Dictionary included).
template <class T, class C, class F>
auto fut_mapToDict(const std::set<T, C>& s, F&& f) {
    std::remove_cvref_t<std::invoke_result_t<F, const T&>> out;
    for (const auto& e : s)
        for (auto& [key, value] : f(e)) out.insert_or_assign(key, value);
    return out;
}

// The largest element by the set's own order; nothing for an empty set.
template <class T, class C>
std::optional<T> fut_max(const std::set<T, C>& s) {
    if (s.empty()) return std::nullopt;
    return *s.rbegin();
}

// The set without the object (an equal copy when the object is not in it).
template <class T, class C>
std::set<T, C> fut_setByRemovingObject(const std::set<T, C>& s, const T& object) {
    std::set<T, C> out = s;
    out.erase(object);
    return out;
}

}  // namespace vantuo
