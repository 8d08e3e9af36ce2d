#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Value.h"

namespace mapping {

// Converts one JSON value into the value a model property stores. Null in
// stands for "no value" (JSON null), null out gives the property no value
// (which a number or flag cannot store). A conversion that fails returns
// absent and sets the error; the record being decoded then fails.
class ValueTransformer {
public:
    using Function = std::function<std::optional<ns::Value>(const ns::Value& value, ns::Error* error)>;

    explicit ValueTransformer(Function forward) : forward_(std::move(forward)) {}

    std::optional<ns::Value> transformedValue(const ns::Value& value, ns::Error* error = nullptr) const;

    // A conversion that may fail.
    static std::shared_ptr<const ValueTransformer> withForward(Function forward);
    // A conversion that never fails (null out means "no value").
    static std::shared_ptr<const ValueTransformer> withForward(std::function<ns::Value(const ns::Value&)> forward);

private:
    Function forward_;
};

using ValueTransformerPtr = std::shared_ptr<const ValueTransformer>;

// The mapper's standard converters.

// A table of values: each input equal to a key gives the key's value. Any
// other input, null included, fails the record (an enumeration's value
// outside its table cannot be stored).
ValueTransformerPtr valueMappingTransformerWithDictionary(std::vector<std::pair<ns::Value, ns::Value>> table);

// A string made into an address (its absolute string in the result). An
// empty or invalid string, and any value that is not a string, gives no
// address: a broken logo address leaves the logo out, not the record.
ValueTransformerPtr URLValueTransformer();

// A number (JSON true/false or 0/1) as a flag; null or anything else fails.
ValueTransformerPtr booleanValueTransformer();

}  // namespace mapping
