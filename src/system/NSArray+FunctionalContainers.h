#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/Value.h"
#include "system/FunctionalContainersDetail.h"

// Functional operations on arrays: std::vector of any element type
// (ns::Array included), plus forms on an ns::Value holding an array that
// hand back the very same value where nothing changes. None changes its
// argument.
namespace vantuo {

// The index that means "not found" (the largest signed 64-bit value).
inline constexpr std::size_t kNotFound = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());

// 0, 1, ..., n - 1 as numbers; empty for 0.
inline ns::Array fut_numbersBelow(std::uint64_t n) {
    ns::Array out;
    out.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) out.emplace_back(static_cast<unsigned long long>(i));
    return out;
}

// The first element that passes, in order; nothing when none does.
template <class T, class Pred>
std::optional<T> fut_firstPassing(const std::vector<T>& a, Pred&& pred) {
    for (const auto& e : a)
        if (pred(e)) return e;
    return std::nullopt;
}

// The index of the first element equal to the first passing element (so an
// equal element earlier in the array gives the earlier index); kNotFound
// when none passes.
template <class T, class Pred>
std::size_t fut_firstIndexPassing(const std::vector<T>& a, Pred&& pred) {
    for (const auto& e : a) {
        if (!pred(e)) continue;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i] == e) return i;
    }
    return kNotFound;
}

// The block's results in order; a result that is nothing (empty optional,
// null pointer, null Value) is left out, so mapping also filters.
template <class T, class F>
auto fut_map(const std::vector<T>& a, F&& f) {
    using R = functional_detail::ResultOf<F, const T&>;
    std::vector<typename R::type> out;
    out.reserve(a.size());
    for (const auto& e : a) {
        auto r = f(e);
        if (!R::isNothing(r)) out.push_back(R::take(std::move(r)));
    }
    return out;
}

// As fut_map, the block also given the element's index.
template <class T, class F>
auto fut_mapIndexed(const std::vector<T>& a, F&& f) {
    using R = functional_detail::ResultOf<F, const T&, std::size_t>;
    std::vector<typename R::type> out;
    out.reserve(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto r = f(a[i], i);
        if (!R::isNothing(r)) out.push_back(R::take(std::move(r)));
    }
    return out;
}

// The passing elements in order.
template <class T, class Pred>
std::vector<T> fut_filter(const std::vector<T>& a, Pred&& pred) {
    std::vector<T> out;
    out.reserve(a.size());
    for (const auto& e : a)
        if (pred(e)) out.push_back(e);
    return out;
}

// The elements in order without later repeats (by the elements' ==).
template <class T>
std::vector<T> fut_filterDuplicates(const std::vector<T>& a) {
    std::vector<T> out;
    out.reserve(a.size());
    for (const auto& e : a) {
        bool seen = false;
        for (const auto& kept : out)
            if (kept == e) {
                seen = true;
                break;
            }
        if (!seen) out.push_back(e);
    }
    return out;
}

// The left fold: start for an empty array, else the fold of the rest with
// f(start, first) as the new start. Iterates, so long arrays cannot exhaust
// the stack.
template <class T, class Acc, class F>
Acc fut_foldl(const std::vector<T>& a, F&& f, Acc start) {
    for (const auto& e : a) start = f(std::move(start), e);
    return start;
}

// A copy without the first element; empty for fewer than two elements.
template <class T>
std::vector<T> arrayByRemovingFirstObject(const std::vector<T>& a) {
    if (a.size() < 2) return {};
    return std::vector<T>(a.begin() + 1, a.end());
}

// The array value itself when it has no repeats, else a new array value
// without them. A value that is not an array comes back unchanged.
ns::Value fut_filterDuplicates(const ns::Value& array);

}  // namespace vantuo
