/*
 * Turns loosely typed JSON values from the web service into values the store's attributes accept,
 * and writes them onto rows. The readers turn a raw value into a plain value or null. The copy
 * helpers pass that value to assign, which checks it against the attribute's declared type before
 * setValue. at() tells a missing key (nullopt) apart from a JSON null, and that difference decides
 * between clearing an attribute and leaving it as it is.
 */
#include "model/ImportValues.h"

#include <cmath>

#include "foundation/Archive.h"
#include "foundation/Log.h"
#include "foundation/TerminalText.h"

namespace vantuo {

namespace imports {

ns::Value stationId(const ns::Value& v) {
    if (v.isInteger()) {
        auto i = *v.getInt();
        // Zero and negative integers are not ids, so they give null.
        return i >= 1 ? ns::Value(static_cast<long long>(i)) : ns::Value();
    }
    if (v.isDouble()) {
        double d = *v.getDouble();
        // The upper bound keeps the cast to long long in range: 4711.0 gives 4711, while 4711.5,
        // NaN and 0.0 give null.
        if (std::isfinite(d) && d >= 1 && std::trunc(d) == d && d < 9.2e18) return ns::Value(static_cast<long long>(d));
        return {};
    }
    if (const auto* s = v.getString()) {
        // With at most 18 digits the running value stays below 10^18, so it cannot overflow long
        // long. "0000" passes the digit check but yields 0, and so gives null.
        if (s->empty() || s->size() > 18) return {};
        long long i = 0;
        for (char c : *s) {
            if (c < '0' || c > '9') return {};
            i = i * 10 + (c - '0');
        }
        return i >= 1 ? ns::Value(i) : ns::Value();
    }
    return {};
}

ns::Value nonEmptyText(const ns::Value& v) {
    const auto* s = v.getString();
    return s && !s->empty() ? v : ns::Value();
}

ns::Value wrappedText(const ns::Value& v) { return nonEmptyText(v.isDictionary() ? v.get("value") : v); }

std::optional<ns::Value> at(const ns::Value& record, std::string_view path) {
    const ns::Value* current = &record;
    while (true) {
        auto dot = path.find('.');
        auto step = path.substr(0, dot);
        // Each step needs a dictionary to look into: for "station.streamUrls" with a string at
        // "station", the second step returns nullopt.
        if (!current->isDictionary()) return std::nullopt;
        current = current->find(step);
        if (!current) return std::nullopt;
        // The last step returns the value even when it is a JSON null; copy and copyIfPresent
        // treat that differently from absence.
        if (dot == std::string_view::npos) return *current;
        path.remove_prefix(dot + 1);
    }
}

ns::Value firstOf(const ns::Value& v) {
    const auto* a = v.getArray();
    return a && !a->empty() ? a->front() : ns::Value();
}

ns::Array arrayOf(const ns::Value& v) {
    const auto* a = v.getArray();
    return a ? *a : ns::Array();
}

namespace {

// Whether the attribute can hold the value (null always fits).
bool fitsAttribute(const cd::AttributeDescription& a, const ns::Value& v) {
    if (v.isNull()) return true;
    switch (a.type) {
        case cd::AttributeType::Integer:
            // Booleans count as integers. A double counts only when it is whole and within long
            // long range, so 3.0 fits and 3.5 is skipped.
            if (v.isInteger() || v.isBool()) return true;
            if (v.isDouble()) {
                double d = *v.getDouble();
                return std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.2e18;
            }
            return false;
        case cd::AttributeType::Boolean:
        case cd::AttributeType::Double: return v.isNumber();
        case cd::AttributeType::String: return v.isString();
        case cd::AttributeType::Date: return v.isDate();
        case cd::AttributeType::Binary: return v.isData();
        case cd::AttributeType::Transformable: return true;
        case cd::AttributeType::Variant: return v.isNumber() || v.isString();
    }
    return false;
}

}  // namespace

bool assign(const cd::ManagedObjectPtr& row, std::string_view attribute, ns::Value v) {
    if (!row) return false;
    // Looked up once: an import assigns every field of thousands of rows.
    const auto* a = row->entity().attributeNamed(attribute);
    if (!a || !fitsAttribute(*a, v)) {
        ns::Log::debug("import", row->entity().name() + "." + std::string(attribute) +
                                     " skipped: " + ns::quotedInLog(v.description()));
        return false;
    }
    row->setValue(*a, std::move(v));
    return true;
}

void copyUnlessNull(const cd::ManagedObjectPtr& row, std::string_view attribute, std::optional<ns::Value> found) {
    // A present null returns before assign. Absence reaches assign as a null value, which fits
    // every attribute and so clears it.
    if (found && found->isNull()) return;
    assign(row, attribute, found ? std::move(*found) : ns::Value());
}

ns::Value shownText(const ns::Value& text) {
    const std::string* chars = text.getString();
    if (!chars || chars->size() <= kShownTextCharacters) return text;
    return ns::Value(ns::cutWithEllipsis(*chars, kShownTextCharacters));
}

void copy(const cd::ManagedObjectPtr& row, std::string_view attribute, std::optional<ns::Value> found) {
    copyUnlessNull(row, attribute, std::move(found));
}

void copyIfPresent(const cd::ManagedObjectPtr& row, std::string_view attribute, std::optional<ns::Value> found) {
    if (!found || found->isNull()) return;
    assign(row, attribute, std::move(*found));
}

ns::Data archived(const ns::Value& v) {
    auto bytes = ns::Archive::encode(v);
    return ns::Data(bytes.begin(), bytes.end());
}

std::string replacingAll(std::string text, std::string_view what, std::string_view with) {
    // find("") matches at every position and pos would never advance past an empty `with`, so the
    // text comes back unchanged.
    if (what.empty()) return text;
    std::size_t pos = 0;
    while ((pos = text.find(what, pos)) != std::string::npos) {
        text.replace(pos, what.size(), with);
        // Moving past the inserted text keeps it from being searched again: replacing "." with
        // ".." in "a.b" gives "a..b" and stops.
        pos += with.size();
    }
    return text;
}

}  // namespace imports

}  // namespace vantuo
