/*
 * Builds converters from JSON values to stored property values. Each ValueTransformer wraps one
 * forward function, and transformedValue runs it. The two withForward factories differ only in
 * whether that function can report failure: the infallible form is wrapped so it ignores the error
 * pointer and never returns absent. The table, address and flag converters are all built through
 * withForward.
 */
#include "mapping/ValueTransformer.h"

#include "foundation/URL.h"
#include "mapping/ModelObject.h"

namespace mapping {

std::optional<ns::Value> ValueTransformer::transformedValue(const ns::Value& value, ns::Error* error) const {
    // An empty function makes the transformer an identity, so the input comes back unchanged and
    // never absent.
    if (!forward_) return value;
    return forward_(value, error);
}

ValueTransformerPtr ValueTransformer::withForward(Function forward) {
    return std::make_shared<const ValueTransformer>(std::move(forward));
}

ValueTransformerPtr ValueTransformer::withForward(std::function<ns::Value(const ns::Value&)> forward) {
    return std::make_shared<const ValueTransformer>(
        [f = std::move(forward)](const ns::Value& v, ns::Error*) -> std::optional<ns::Value> { return f(v); });
}

ValueTransformerPtr valueMappingTransformerWithDictionary(std::vector<std::pair<ns::Value, ns::Value>> table) {
    return ValueTransformer::withForward(
        [table = std::move(table)](const ns::Value& v, ns::Error* error) -> std::optional<ns::Value> {
            // The search runs in table order, so with duplicate keys the first pair wins.
            for (const auto& [key, value] : table)
                if (key == v) return value;
            if (error)
                *error = modelError(kModelErrorInvalidValue,
                                    "value " + (v.isNull() ? std::string("null") : v.toJSON()) +
                                        " is not one of the known values");
            return std::nullopt;
        });
}

ValueTransformerPtr URLValueTransformer() {
    return ValueTransformer::withForward([](const ns::Value& v) -> ns::Value {
        const std::string* s = v.getString();
        // Non-string, empty and unparsable inputs return a default-constructed value, which the
        // infallible wrapper hands back as a present result rather than a failure.
        if (!s || s->empty()) return {};
        auto url = ns::URL::parse(*s);
        if (!url) return {};
        return ns::Value(url->absoluteString());
    });
}

ValueTransformerPtr booleanValueTransformer() {
    return ValueTransformer::withForward([](const ns::Value& v, ns::Error* error) -> std::optional<ns::Value> {
        // Booleans keep their value, and any other number is true unless it is zero: 2.5 gives
        // true, 0 gives false.
        if (v.isNumber()) return ns::Value(v.isBool() ? *v.getBool() : *v.getDouble() != 0);
        if (error)
            *error = modelError(kModelErrorInvalidValue,
                                "expected a boolean number, got " + detail::kindName(v));
        return std::nullopt;
    });
}

}  // namespace mapping
