#pragma once

#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Log.h"
#include "foundation/Value.h"
#include "mapping/ModelObject.h"
#include "mapping/ValueTransformer.h"

namespace mapping {

// Property name to JSON key path ("purchaseInfos.iTunes.urlTemplate" walks
// nested dictionaries).
using KeyPathTable = std::map<std::string, std::string, std::less<>>;

// What a model class offers the adapter (the JSONSerializing protocol):
//   static const KeyPathTable& JSONKeyPathsByPropertyKey();
//   static ValueTransformerPtr JSONTransformerForKey(std::string_view key);  // optional
// JSONTransformerForKey answers the per-property converters
// (<property>JSONTransformer); nullptr for a property without one. Only the
// properties in the table are read from JSON.
template <class M>
concept JSONSerializing = std::derived_from<M, ModelObject> && std::default_initializable<M> && requires {
    { M::JSONKeyPathsByPropertyKey() } -> std::convertible_to<const KeyPathTable&>;
};

// Builds model values from JSON dictionaries and arrays.
//
// For each property of the class's key-path table:
//   - a key that is absent leaves the property at its initial value;
//   - the value (JSON null included) goes through the property's converter
//     when it has one;
//   - the result is stored: null makes an object property absent, and a
//     value that cannot be stored (null for a number or flag, a string for a
//     number, an unknown value of an enumeration) makes the record
//     undecodable: the result is nullptr and the error says which key and why.
class JSONAdapter {
public:
    // One record; nullptr and the error when it does not decode.
    template <JSONSerializing M>
    static std::shared_ptr<M> modelOfClass(const ns::Value& jsonDictionary, ns::Error* error = nullptr) {
        return std::static_pointer_cast<M>(decode(classInfo<M>(), jsonDictionary, error));
    }

    // A list, all or nothing: absent (and the error naming the element) when
    // the input is not an array or any element does not decode.
    template <JSONSerializing M>
    static std::optional<std::vector<std::shared_ptr<M>>> modelsOfClass(const ns::Value& jsonArray,
                                                                        ns::Error* error = nullptr) {
        std::vector<std::shared_ptr<M>> result;
        bool ok = decodeArray(classInfo<M>(), jsonArray, error, [&](std::shared_ptr<ModelObject> m) {
            result.push_back(std::static_pointer_cast<M>(std::move(m)));
        });
        if (!ok) return std::nullopt;
        return result;
    }

    // Reads a dotted key path. Absent (no error) when a key on the way is
    // missing; a JSON null on the way gives null; a value on the way that is
    // not a dictionary fails. Returns false only on failure.
    static bool valueForJSONKeyPath(const ns::Value& json, std::string_view keyPath, std::optional<ns::Value>& out,
                                    ns::Error* error);

    struct ClassInfo {
        struct Entry {
            const Property* property = nullptr;  // nullptr: the table names an unknown property
            std::string propertyKey;
            std::string keyPath;
            ValueTransformerPtr transformer;
        };
        std::string className;
        std::function<std::shared_ptr<ModelObject>()> make;
        std::vector<Entry> entries;
    };

private:
    template <JSONSerializing M>
    static const ClassInfo& classInfo() {
        static const ClassInfo info = [] {
            ClassInfo ci;
            M prototype;
            ci.className = prototype.className();
            ci.make = [] { return std::make_shared<M>(); };
            const PropertyTable& table = prototype.propertyTable();
            for (const auto& [key, path] : M::JSONKeyPathsByPropertyKey()) {
                ClassInfo::Entry e;
                e.property = table.find(key);
                e.propertyKey = key;
                e.keyPath = path;
                if constexpr (requires { M::JSONTransformerForKey(std::string_view{}); })
                    e.transformer = M::JSONTransformerForKey(key);
                ci.entries.push_back(std::move(e));
            }
            return ci;
        }();
        return info;
    }

    static std::shared_ptr<ModelObject> decode(const ClassInfo& info, const ns::Value& json, ns::Error* error);
    static bool decodeArray(const ClassInfo& info, const ns::Value& json, ns::Error* error,
                            const std::function<void(std::shared_ptr<ModelObject>)>& sink);
};

// NSValueTransformer(ModelTransformers)::JSONArrayTransformerWithModelClass:
// each element of a JSON array decoded as a record of the class, in order.
// Elements that do not decode (JSON null included) are left out and logged;
// the list holds only models of the class. A value that is not an array
// fails; null gives no value.
template <JSONSerializing M>
ValueTransformerPtr JSONArrayTransformerWithModelClass() {
    return ValueTransformer::withForward([](const ns::Value& v, ns::Error* error) -> std::optional<ns::Value> {
        if (v.isNull()) return ns::Value();
        const ns::Array* elements = v.getArray();
        if (!elements) {
            if (error)
                *error = modelError(kModelErrorInvalidJSON, "expected an array of records, got " + detail::kindName(v));
            return std::nullopt;
        }
        ns::Array models;
        models.reserve(elements->size());
        for (std::size_t i = 0; i < elements->size(); ++i) {
            ns::Error elementError;
            if (auto m = JSONAdapter::modelOfClass<M>((*elements)[i], &elementError)) {
                models.emplace_back(ns::ObjectPtr(std::move(m)));
            } else {
                ns::Log::info("mapping", "left out element " + std::to_string(i) + ": " +
                                             elementError.localizedDescription());
            }
        }
        return ns::Value(std::move(models));
    });
}

}  // namespace mapping
