#include "service/VTOHTTPRequestSerializer.h"

#include <utility>
#include <vector>

#include "foundation/Codec.h"
#include "foundation/Format.h"
#include "foundation/URL.h"

namespace {

std::optional<std::string> textOf(const ns::Value& v) {
    switch (v.type()) {
        case ns::Value::Type::Null:
            return std::nullopt;
        case ns::Value::Type::Bool:
            return std::string(*v.getBool() ? "1" : "0");
        case ns::Value::Type::Integer:
            return std::to_string(*v.getInt());
        case ns::Value::Type::Double:
            return ns::formatv("%@", *v.getDouble());
        case ns::Value::Type::String:
            return *v.getString();
        case ns::Value::Type::Date:
            return ns::Codec::formatISO8601UTC(*v.getDate());
        case ns::Value::Type::Data:
            return ns::Codec::base64Encode(*v.getData());
        default:
            return v.description();
    }
}

void collect(const std::string& key, const ns::Value& value, std::vector<ns::QueryItem>& out) {
    if (const ns::Dictionary* d = value.getDictionary()) {
        for (const auto& [k, sub] : *d) collect(key.empty() ? k : key + "[" + k + "]", sub, out);
    } else if (const ns::Array* a = value.getArray()) {
        for (const ns::Value& e : *a) collect(key + "[]", e, out);
    } else {
        out.push_back({key, textOf(value)});
    }
}

ns::Error badURLError(const std::string& text) {
    return ns::Error(ns::kURLErrorDomain, ns::kURLErrorBadURL,
                     ns::Dictionary{{ns::kLocalizedDescriptionKey, ns::Value("bad URL")},
                                    {"NSErrorFailingURLStringKey", ns::Value(text)}});
}

}  // namespace

std::string VTOHTTPRequestSerializer::queryString(const ns::Value& parameters) {
    std::vector<ns::QueryItem> items;
    if (parameters.isDictionary()) collect("", parameters, items);
    return ns::encodeQuery(items);
}

std::optional<net::URLRequest> VTOHTTPRequestSerializer::requestBySerializingRequest(const net::URLRequest& request,
                                                                                     const ns::Value& parameters,
                                                                                     ns::Error* error) const {
    net::URLRequest r = request;
    applyHeaders(r);
    if (parameters.isNull()) return r;
    const std::string query = queryString(parameters);
    if (HTTPMethodsEncodingParametersInURI().count(r.httpMethod())) {
        if (query.empty()) return r;
        const std::string& text = r.url().absoluteString();
        const auto hash = text.find('#');
        std::string head = text.substr(0, hash);
        const std::string tail = hash == std::string::npos ? std::string() : text.substr(hash);
        head += (r.url().query() ? "&" : "?") + query;
        auto url = ns::URL::parse(head + tail);
        if (!url) {
            if (error) *error = badURLError(head + tail);
            return std::nullopt;
        }
        r.setURL(*url);
        return r;
    }
    if (!r.allHTTPHeaderFields().contains("Content-Type"))
        r.setValue("application/x-www-form-urlencoded", "Content-Type");
    r.setHTTPBody(ns::Data(query.begin(), query.end()));
    return r;
}
