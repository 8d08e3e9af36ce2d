/*
 * Decodes JSON values into model objects described by a ClassInfo, which has one mapping entry per
 * property. decode() walks the entries in order: it looks up each key path with
 * valueForJSONKeyPath, runs the optional transformer and sets the property. decodeArray() calls
 * decode() for each element and passes each result to a sink. Any failure stops the work at once
 * and returns an error whose description withContext prefixes with where it happened.
 */
#include "mapping/JSONAdapter.h"

#include <exception>

namespace mapping {

namespace {

ns::Error withContext(const ns::Error& inner, const std::string& prefix, ns::Dictionary extra) {
    ns::Dictionary info = inner.userInfo();
    // Keys in extra overwrite the inner error's keys of the same name.
    for (auto& [k, v] : extra) info[k] = std::move(v);
    info[ns::kLocalizedDescriptionKey] = ns::Value(prefix + inner.localizedDescription());
    // An inner error with no domain or a zero code takes the model domain and
    // kModelErrorInvalidValue.
    return ns::Error(inner.domain().empty() ? kModelErrorDomain : inner.domain(),
                     inner.code() ? inner.code() : kModelErrorInvalidValue, std::move(info));
}

}  // namespace

bool JSONAdapter::valueForJSONKeyPath(const ns::Value& json, std::string_view keyPath, std::optional<ns::Value>& out,
                                      ns::Error* error) {
    // Reset first, so that a true return with out still empty means the path is absent.
    out.reset();
    const ns::Value* current = &json;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = keyPath.find('.', start);
        std::string_view key = keyPath.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // With {"a":{"b":null}}, the path "a.b.c" stops at the null and yields null rather than an
        // error.
        if (current->isNull()) {
            // A null on the way ends the path with null.
            out = ns::Value();
            return true;
        }
        if (!current->isDictionary()) {
            // The message names the part already walked. For {"a":5} and "a.b" it names "a" and
            // its kind; a root that is not a dictionary gives an empty quoted path.
            if (error)
                *error = modelError(kModelErrorInvalidJSON, "\"" + std::string(keyPath.substr(0, start ? start - 1 : 0)) +
                                                                "\" is " + detail::kindName(*current) +
                                                                ", not a dictionary");
            return false;
        }
        current = current->find(key);
        // A missing key anywhere on the path returns true with out left empty.
        if (!current) return true;  // absent
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    out = *current;
    return true;
}

std::shared_ptr<ModelObject> JSONAdapter::decode(const ClassInfo& info, const ns::Value& json, ns::Error* error) {
    if (!json.isDictionary()) {
        if (error)
            *error = modelError(kModelErrorInvalidJSON,
                                "cannot decode " + info.className + ": expected a JSON dictionary, got " +
                                    detail::kindName(json));
        return nullptr;
    }
    // The model is made before any entry is read; on a failure it is dropped and nullptr is
    // returned.
    auto model = info.make();
    for (const auto& entry : info.entries) {
        // The error's context is built only when the record fails.
        auto context = [&] {
            return ns::Dictionary{{"property", ns::Value(entry.propertyKey)}, {"keyPath", ns::Value(entry.keyPath)}};
        };
        auto prefix = [&] {
            return "cannot decode " + info.className + "." + entry.propertyKey + " from \"" + entry.keyPath + "\": ";
        };
        if (!entry.property) {
            if (error)
                *error = modelError(kModelErrorInvalidMapping, prefix() + "the class has no such property", context());
            return nullptr;
        }
        std::optional<ns::Value> value;
        ns::Error inner;
        if (!valueForJSONKeyPath(json, entry.keyPath, value, &inner)) {
            if (error) *error = withContext(inner, prefix(), context());
            return nullptr;
        }
        // Only absence skips: a JSON null that is present still goes to the transformer and the
        // setter.
        if (!value) continue;  // absent: the property keeps its initial value
        if (entry.transformer) {
            std::optional<ns::Value> transformed;
            try {
                transformed = entry.transformer->transformedValue(*value, &inner);
            } catch (const std::exception& e) {
                // A converter that throws fails its record, not the caller.
                inner = modelError(kModelErrorInvalidValue, std::string("converter failed: ") + e.what());
            }
            // A transformer that returns nothing fails the record with whatever error it wrote
            // into inner.
            if (!transformed) {
                if (error) *error = withContext(inner, prefix(), context());
                return nullptr;
            }
            value = std::move(*transformed);
        }
        std::string reason;
        if (!entry.property->set(*model, *value, &reason)) {
            if (error) *error = modelError(kModelErrorInvalidValue, prefix() + reason, context());
            return nullptr;
        }
    }
    return model;
}

bool JSONAdapter::decodeArray(const ClassInfo& info, const ns::Value& json, ns::Error* error,
                              const std::function<void(std::shared_ptr<ModelObject>)>& sink) {
    const ns::Array* elements = json.getArray();
    if (!elements) {
        if (error)
            *error = modelError(kModelErrorInvalidJSON, "cannot decode a list of " + info.className +
                                                            ": expected a JSON array, got " + detail::kindName(json));
        return false;
    }
    // Elements before a failing one have already gone to the sink, so the caller may hold part of
    // the list when false comes back.
    for (std::size_t i = 0; i < elements->size(); ++i) {
        ns::Error inner;
        auto model = decode(info, (*elements)[i], &inner);
        if (!model) {
            if (error)
                *error = withContext(inner, "element " + std::to_string(i) + ": ",
                                     {{"index", ns::Value(static_cast<long long>(i))}});
            return false;
        }
        sink(std::move(model));
    }
    return true;
}

}  // namespace mapping
