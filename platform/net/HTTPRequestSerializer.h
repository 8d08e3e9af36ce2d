#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>
#include <string>
#include <string_view>

#include "foundation/Error.h"
#include "foundation/URL.h"
#include "foundation/Value.h"
#include "net/HTTPHeaders.h"
#include "net/MultipartFormData.h"
#include "net/URLRequest.h"

namespace net {

inline constexpr const char* kURLRequestSerializationErrorDomain = "vantuo.net.error.serialization.request";

// The HTTP client's plain request serializer: parameters (a dictionary, or
// null for none) go into the query string for GET, HEAD and DELETE and into
// an "application/x-www-form-urlencoded" body otherwise. Keys are written in
// sorted order; nested dictionaries as "key[sub]=", arrays as "key[]=";
// numbers as their shortest text (a boolean as 1 or 0); a null value as the
// bare key. Every name and value is percent-encoded (only unreserved
// characters, "/" and "?" stay), so no value can add a parameter of its own.
class HTTPRequestSerializer {
public:
    static std::shared_ptr<HTTPRequestSerializer> serializer() { return std::make_shared<HTTPRequestSerializer>(); }
    virtual ~HTTPRequestSerializer() = default;

    // Header fields set on every request that does not set them itself.
    const HTTPHeaders& HTTPRequestHeaders() const { return headers_; }
    // An absent value removes the field; false for a refused name or value.
    bool setValue(std::optional<std::string_view> value, std::string_view field);

    const std::set<std::string>& HTTPMethodsEncodingParametersInURI() const { return uriMethods_; }
    void setHTTPMethodsEncodingParametersInURI(std::set<std::string> methods) { uriMethods_ = std::move(methods); }

    ns::TimeInterval timeoutInterval() const { return timeout_; }
    void setTimeoutInterval(ns::TimeInterval seconds) { timeout_ = seconds; }
    URLRequestCachePolicy cachePolicy() const { return cachePolicy_; }
    void setCachePolicy(URLRequestCachePolicy p) { cachePolicy_ = p; }
    bool HTTPShouldHandleCookies() const { return handleCookies_; }
    void setHTTPShouldHandleCookies(bool on) { handleCookies_ = on; }

    // A request for the address with the parameters; absent with `error`
    // set when the address does not parse.
    std::optional<URLRequest> requestWithMethod(std::string_view method, std::string_view URLString,
                                                const ns::Value& parameters, ns::Error* error = nullptr) const;
    // A multipart request: the parameters become form parts first, then the
    // block appends its own.
    std::optional<URLRequest> multipartFormRequestWithMethod(std::string_view method, std::string_view URLString,
                                                             const ns::Value& parameters,
                                                             const std::function<void(MultipartFormData&)>& block,
                                                             ns::Error* error = nullptr) const;
    // Puts the parameters into a request (query or body) and the default
    // header fields onto it.
    virtual std::optional<URLRequest> requestBySerializingRequest(const URLRequest& request, const ns::Value& parameters,
                                                                  ns::Error* error = nullptr) const;

    static std::string queryStringFromParameters(const ns::Value& parameters);
    static std::string percentEscaped(std::string_view text);
    // The parameters as name/value pairs in key order: nested dictionaries as
    // "key[sub]", arrays as "key[]", numbers as their shortest text, flags as
    // 1 or 0, null as a bare name. Not yet percent-encoded.
    static std::vector<ns::QueryItem> queryItemsFromParameters(const ns::Value& parameters);

protected:
    // The query string or form body for the parameters; a subclass may
    // encode them differently.
    virtual std::string encodedQuery(const ns::Value& parameters) const { return queryStringFromParameters(parameters); }
    URLRequest baseRequest(std::string_view method, const ns::URL& url) const;
    void applyHeaders(URLRequest& request) const;

private:
    HTTPHeaders headers_;
    std::set<std::string> uriMethods_ = {"GET", "HEAD", "DELETE"};
    ns::TimeInterval timeout_ = URLRequest::kDefaultTimeout;
    URLRequestCachePolicy cachePolicy_ = URLRequestCachePolicy::UseProtocolCachePolicy;
    bool handleCookies_ = true;
};

}  // namespace net
