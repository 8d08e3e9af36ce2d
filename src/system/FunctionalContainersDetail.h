#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "foundation/Value.h"

// What the functional container helpers count as "no value" in a block's
// result: an empty optional, a null pointer, a null ns::Value. Any other
// result is a value.
namespace vantuo::functional_detail {

template <class T>
struct Result {
    using type = T;
    static bool isNothing(const T&) { return false; }
    static T take(T&& v) { return std::move(v); }
};
template <class T>
struct Result<std::optional<T>> {
    using type = T;
    static bool isNothing(const std::optional<T>& v) { return !v.has_value(); }
    static T take(std::optional<T>&& v) { return std::move(*v); }
};
template <class T>
struct Result<std::shared_ptr<T>> {
    using type = std::shared_ptr<T>;
    static bool isNothing(const std::shared_ptr<T>& v) { return v == nullptr; }
    static std::shared_ptr<T> take(std::shared_ptr<T>&& v) { return std::move(v); }
};
template <>
struct Result<ns::Value> {
    using type = ns::Value;
    static bool isNothing(const ns::Value& v) { return v.isNull(); }
    static ns::Value take(ns::Value&& v) { return std::move(v); }
};

template <class F, class... Args>
using ResultOf = Result<std::remove_cvref_t<std::invoke_result_t<F, Args...>>>;

}  // namespace vantuo::functional_detail
