/*
 * Turns parameter values into requests. collectPairs flattens a parameter dictionary into
 * name/value pairs, and queryStringFromParameters percent-escapes those pairs and joins them with
 * '&'. requestBySerializingRequest applies the default headers, then either appends that string to
 * the URL (for the methods in uriMethods_) or makes it the body. requestWithMethod and
 * multipartFormRequestWithMethod first parse the address and build a base request from the
 * timeout, cache policy and cookie flag. A default header is applied only where the request lacks
 * that field.
 */
#include "net/HTTPRequestSerializer.h"

#include <utility>
#include <vector>

#include "foundation/Codec.h"
#include "foundation/Format.h"
#include "foundation/URL.h"

namespace net {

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
        // Any type not listed here falls back to its description text; dictionaries and arrays
        // never get here, because collectPairs expands them first.
        default:
            return v.description();
    }
}

void collectPairs(const std::string& key, const ns::Value& value, std::vector<ns::QueryItem>& out) {
    if (const ns::Dictionary* d = value.getDictionary()) {
        // An empty key marks the top level, so top-level names appear bare while nested ones are
        // bracketed: {"a": {"b": 1}} yields the pair "a[b]" = "1".
        for (const auto& [k, sub] : *d) collectPairs(key.empty() ? k : key + "[" + k + "]", sub, out);
    } else if (const ns::Array* a = value.getArray()) {
        // {"ids": [1, 2]} yields "ids[]" = "1" and "ids[]" = "2"; an empty array or dictionary
        // adds no pair at all.
        for (const ns::Value& e : *a) collectPairs(key + "[]", e, out);
    } else {
        // A null leaf gets an absent value here, which queryStringFromParameters later writes as a
        // bare name with no '='.
        out.push_back({key, textOf(value)});
    }
}

ns::Error badURLError(std::string_view text) {
    return ns::Error(ns::kURLErrorDomain, ns::kURLErrorBadURL,
                     ns::Dictionary{{ns::kLocalizedDescriptionKey, ns::Value("bad URL")},
                                    {"NSErrorFailingURLStringKey", ns::Value(std::string(text))}});
}

}  // namespace

std::string HTTPRequestSerializer::percentEscaped(std::string_view text) {
    static const std::string allowed =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~/?";
    return ns::percentEncode(text, allowed);
}

std::vector<ns::QueryItem> HTTPRequestSerializer::queryItemsFromParameters(const ns::Value& parameters) {
    std::vector<ns::QueryItem> items;
    // An array or scalar at the top level produces no pairs, so it encodes to an empty query.
    if (parameters.isDictionary()) collectPairs("", parameters, items);
    return items;
}

std::string HTTPRequestSerializer::queryStringFromParameters(const ns::Value& parameters) {
    std::string query;
    for (const auto& [key, value] : queryItemsFromParameters(parameters)) {
        if (!query.empty()) query += '&';
        query += percentEscaped(key);
        if (value) query += "=" + percentEscaped(*value);
    }
    return query;
}

bool HTTPRequestSerializer::setValue(std::optional<std::string_view> value, std::string_view field) {
    if (!value) {
        // A removal still checks the name, so an invalid name returns false even though there is
        // nothing to remove.
        if (!HTTPHeaders::isValidName(field)) return false;
        headers_.remove(field);
        return true;
    }
    return headers_.set(field, *value);
}

URLRequest HTTPRequestSerializer::baseRequest(std::string_view method, const ns::URL& url) const {
    URLRequest request(url, cachePolicy_, timeout_);
    request.setHTTPMethod(method);
    request.setHTTPShouldHandleCookies(handleCookies_);
    return request;
}

void HTTPRequestSerializer::applyHeaders(URLRequest& request) const {
    for (const auto& [name, value] : headers_) {
        // A field that the request already carries wins over the serializer's default of the same
        // name.
        if (!request.allHTTPHeaderFields().contains(name)) request.setValue(value, name);
    }
}

std::optional<URLRequest> HTTPRequestSerializer::requestWithMethod(std::string_view method, std::string_view URLString,
                                                                   const ns::Value& parameters, ns::Error* error) const {
    auto url = ns::URL::parse(URLString);
    // An address without a scheme, such as "path/x", is refused as a bad URL even if it parses.
    if (!url || url->scheme().empty()) {
        if (error) *error = badURLError(URLString);
        return std::nullopt;
    }
    return requestBySerializingRequest(baseRequest(method, *url), parameters, error);
}

std::optional<URLRequest> HTTPRequestSerializer::requestBySerializingRequest(const URLRequest& request,
                                                                             const ns::Value& parameters,
                                                                             ns::Error* error) const {
    URLRequest r = request;
    applyHeaders(r);
    // Null parameters leave the request with only the default headers: no query, no body and no
    // Content-Type is added.
    if (parameters.isNull()) return r;
    const std::string query = encodedQuery(parameters);
    // The method is looked up by exact spelling, so "get" is not in the default set and sends its
    // parameters as a body.
    if (uriMethods_.count(r.httpMethod())) {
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
    // For body methods, an empty query still sets an empty body and the form Content-Type.
    if (!r.allHTTPHeaderFields().contains("Content-Type"))
        r.setValue("application/x-www-form-urlencoded", "Content-Type");
    r.setHTTPBody(ns::Data(query.begin(), query.end()));
    return r;
}

std::optional<URLRequest> HTTPRequestSerializer::multipartFormRequestWithMethod(
    std::string_view method, std::string_view URLString, const ns::Value& parameters,
    const std::function<void(MultipartFormData&)>& block, ns::Error* error) const {
    auto url = ns::URL::parse(URLString);
    if (!url || url->scheme().empty()) {
        if (error) *error = badURLError(URLString);
        return std::nullopt;
    }
    URLRequest request = baseRequest(method, *url);
    applyHeaders(request);
    MultipartFormData form;
    for (const auto& [key, value] : queryItemsFromParameters(parameters)) {
        // A null parameter becomes a part with empty content; parameters always become parts,
        // never part of the URL, whatever the method.
        const std::string text = value.value_or("");
        form.appendPartWithFormData(ns::Data(text.begin(), text.end()), key);
    }
    if (block) block(form);
    request.setHTTPBody(form.body());
    // Set after applyHeaders, so the form's content type replaces any default or earlier
    // Content-Type.
    request.setValue(form.contentType(), "Content-Type");
    return request;
}

}  // namespace net
