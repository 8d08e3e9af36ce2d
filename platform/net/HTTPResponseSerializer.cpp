/*
 * Checks HTTP responses and turns their bodies into values. validateResponse tests the MIME type
 * against the acceptable types, when any are set, and the status against statusCodes_, which is
 * 200 to 299 by default. Its errors carry the failing URL, the body and the response, wrapped in
 * HTTPURLResponseObject so responseOfError can get it back. When both checks fail, the status
 * error nests the content-type error as its underlying error. The base serializer returns the raw
 * body. The JSON subclass skips parsing after a content-type failure, treats empty or
 * whitespace-only bodies as no object, and can strip nulls after parsing.
 */
#include "net/HTTPResponseSerializer.h"

#include "foundation/Format.h"

namespace net {

namespace {

ns::Value withoutNulls(const ns::Value& v) {
    if (const ns::Dictionary* d = v.getDictionary()) {
        ns::Dictionary out;
        for (const auto& [k, sub] : *d) {
            // Only dictionary entries holding null are dropped; nulls in arrays stay. {"a": null,
            // "b": [null, {"c": null}]} becomes {"b": [null, {}]}.
            if (!sub.isNull()) out[k] = withoutNulls(sub);
        }
        return ns::Value(std::move(out));
    }
    if (const ns::Array* a = v.getArray()) {
        ns::Array out;
        out.reserve(a->size());
        for (const ns::Value& e : *a) out.push_back(withoutNulls(e));
        return ns::Value(std::move(out));
    }
    return v;
}

bool onlyWhitespace(const ns::Data& data) {
    for (std::uint8_t c : data) {
        // Only space, tab, CR and LF count; empty data also returns true.
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    }
    return true;
}

// Searches only one level: the error itself, then the dictionary stored under kUnderlyingErrorKey
// in the form errorValue writes. Errors nested deeper are not found.
bool hasCodeInChain(const ns::Error& e, long code, const char* domain) {
    if (e.code() == code && e.domain() == domain) return true;
    auto it = e.userInfo().find(kUnderlyingErrorKey);
    if (it == e.userInfo().end()) return false;
    if (const ns::Dictionary* d = it->second.getDictionary()) {
        auto dc = d->find("code");
        auto dd = d->find("domain");
        return dc != d->end() && dd != d->end() && dc->second.asInt() == code && dd->second.asString() == domain;
    }
    return false;
}

// Errors inside a user info travel as a dictionary of domain, code and user
// info (a Value holds no Error), the way an archive would keep them.
ns::Value errorValue(const ns::Error& e) {
    return ns::Value(ns::Dictionary{{"domain", ns::Value(e.domain())},
                                    {"code", ns::Value(static_cast<long long>(e.code()))},
                                    {"userInfo", ns::Value(e.userInfo())}});
}

ns::Error withUnderlying(const ns::Error& error, const ns::Error& underlying) {
    ns::Dictionary info = error.userInfo();
    // An underlying error that is already present is kept, not replaced.
    if (!info.count(kUnderlyingErrorKey)) info[kUnderlyingErrorKey] = errorValue(underlying);
    return ns::Error(error.domain(), error.code(), std::move(info));
}

}  // namespace

std::optional<ns::Value> HTTPURLResponseObject::valueForKey(std::string_view key) const {
    // Exposes the wrapped response's fields by key name; any other key yields absent.
    if (key == "statusCode") return ns::Value(response_.statusCode());
    if (key == "URL") return ns::Value(response_.url().absoluteString());
    if (key == "MIMEType") return ns::Value(response_.MIMEType());
    if (key == "allHeaderFields") {
        ns::Dictionary d;
        for (const auto& [name, value] : response_.allHeaderFields()) d[name] = value;
        return ns::Value(std::move(d));
    }
    return std::nullopt;
}

std::optional<HTTPURLResponse> responseOfError(const ns::Error& error) {
    auto it = error.userInfo().find(kURLResponseSerializationErrorResponseKey);
    if (it == error.userInfo().end()) return std::nullopt;
    // A value under the key that does not hold an HTTPURLResponseObject gives absent, as a missing
    // key does.
    auto object = it->second.getObjectAs<HTTPURLResponseObject>();
    if (!object) return std::nullopt;
    return object->response();
}

std::string localizedStringForStatusCode(int status) {
    switch (status) {
        case 200: return "no error";
        case 201: return "created";
        case 202: return "accepted";
        case 204: return "no content";
        case 301: return "moved permanently";
        case 302: return "found";
        case 303: return "see other";
        case 304: return "not modified";
        case 307: return "temporarily redirected";
        case 308: return "permanently redirected";
        case 400: return "bad request";
        case 401: return "unauthorized";
        case 402: return "payment required";
        case 403: return "forbidden";
        case 404: return "not found";
        case 405: return "method not allowed";
        case 406: return "unacceptable";
        case 408: return "request timed out";
        case 409: return "conflict";
        case 410: return "no longer exists";
        case 413: return "request too large";
        case 415: return "unsupported media type";
        case 429: return "too many requests";
        case 500: return "internal server error";
        case 501: return "unimplemented";
        case 502: return "bad gateway";
        case 503: return "service unavailable";
        case 504: return "gateway timed out";
        default: break;
    }
    // Codes missing from the table fall back to their class: 418 reads "client error", while
    // anything below 100 or at 500 and above reads "server error".
    if (status >= 100 && status < 200) return "informational";
    if (status >= 200 && status < 300) return "success";
    if (status >= 300 && status < 400) return "redirected";
    if (status >= 400 && status < 500) return "client error";
    return "server error";
}

HTTPResponseSerializer::HTTPResponseSerializer() {
    for (int s = 200; s < 300; ++s) statusCodes_.insert(s);
}

bool HTTPResponseSerializer::validateResponse(const HTTPURLResponse* response, const ns::Data* data,
                                              ns::Error* error) const {
    // A null response passes without any check, and the error is left untouched.
    if (!response) return true;
    std::optional<ns::Error> failure;
    const std::string mime = response->MIMEType();
    const bool empty = !data || data->empty();
    auto userInfo = [&](std::string description) {
        ns::Dictionary info{{ns::kLocalizedDescriptionKey, ns::Value(std::move(description))},
                            {kErrorFailingURLKey, ns::Value(response->url().absoluteString())},
                            {kURLResponseSerializationErrorResponseKey,
                             ns::Value(std::make_shared<HTTPURLResponseObject>(*response))}};
        // The body is attached whenever a data pointer is given, even an empty one.
        if (data) info[kURLResponseSerializationErrorDataKey] = ns::Value(*data);
        return info;
    };
    // An unset type list accepts every MIME type. A response with neither a MIME type nor a body,
    // such as a 204, passes even when a list is set.
    if (contentTypes_ && !contentTypes_->count(mime) && !(mime.empty() && empty)) {
        failure = ns::Error(kURLResponseSerializationErrorDomain, ns::kURLErrorCannotDecodeContentData,
                            userInfo(ns::formatv("Request failed: unacceptable content-type: %@", mime)));
    }
    if (!statusCodes_.count(response->statusCode())) {
        ns::Error statusError(kURLResponseSerializationErrorDomain, ns::kURLErrorBadServerResponse,
                              userInfo(ns::formatv("Request failed: %@ (%ld)",
                                                   localizedStringForStatusCode(response->statusCode()),
                                                   response->statusCode())));
        // When both checks fail, the status error is the outer one and the content-type error
        // becomes its underlying error, which hasCodeInChain later finds.
        failure = failure ? withUnderlying(statusError, *failure) : statusError;
    }
    // On success, *error is not written, so a caller's earlier value stays.
    if (failure && error) *error = *failure;
    return !failure;
}

ns::Value HTTPResponseSerializer::responseObjectForResponse(const HTTPURLResponse* response, const ns::Data* data,
                                                            ns::Error* error) const {
    // The body is returned whether or not validation passed; only *error reports the failure. A
    // null data pointer gives a null value.
    validateResponse(response, data, error);
    return data ? ns::Value(*data) : ns::Value();
}

JSONResponseSerializer::JSONResponseSerializer() {
    setAcceptableContentTypes(std::set<std::string>{"application/json", "text/json", "text/javascript"});
}

std::optional<ns::Value> JSONResponseSerializer::parseJSON(const ns::Data& data, bool allowFragments, ns::Error* error) {
    std::string message;
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    auto value = ns::Value::fromJSON(text, &message);
    // A top-level scalar such as 3 or "x" is refused unless fragments are allowed, and it is
    // reported with the same error as malformed text.
    if (value && !allowFragments && !value->isDictionary() && !value->isArray()) {
        value.reset();
        message = "JSON text did not start with array or object and option to allow fragments not set.";
    }
    if (!value && error) {
        *error = ns::Error(ns::kCocoaErrorDomain, kPropertyListReadCorruptError,
                           ns::Dictionary{{ns::kLocalizedDescriptionKey,
                                           ns::Value("The data couldn't be read because it isn't in the correct format.")},
                                          {kDebugDescriptionErrorKey, ns::Value(message)}});
    }
    return value;
}

ns::Value JSONResponseSerializer::responseObjectForResponse(const HTTPURLResponse* response, const ns::Data* data,
                                                            ns::Error* error) const {
    ns::Error validation;
    const bool valid = validateResponse(response, data, &validation);
    // A status failure alone does not stop parsing: a 404 with a valid JSON body returns the
    // parsed object with *error set to the status error.
    if (!valid) {
        if (error) *error = validation;
        // A body of the wrong type is not read at all.
        if (hasCodeInChain(validation, ns::kURLErrorCannotDecodeContentData, kURLResponseSerializationErrorDomain))
            return {};
    }
    // A missing, empty or whitespace-only body gives a null value without a parse error; *error
    // holds only a validation failure, if there was one.
    if (!data || data->empty() || onlyWhitespace(*data)) return {};
    ns::Error parseError;
    auto value = parseJSON(*data, allowFragments_, &parseError);
    if (!value) {
        // After a status failure, the parse error is attached beneath the status error, so the
        // caller sees both.
        if (error) *error = valid ? parseError : withUnderlying(validation, parseError);
        return {};
    }
    return removeNulls_ ? withoutNulls(*value) : *value;
}

}  // namespace net
