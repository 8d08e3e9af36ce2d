#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/Date.h"
#include "foundation/URL.h"
#include "foundation/Value.h"
#include "net/HTTPHeaders.h"

namespace net {

// How a request may use cached responses (the platform's numbering). The
// streaming connection never caches; the HTTP client's cache reads this.
enum class URLRequestCachePolicy {
    UseProtocolCachePolicy = 0,
    ReloadIgnoringLocalCacheData = 1,
    ReloadIgnoringLocalAndRemoteCacheData = 4,
    ReturnCacheDataElseLoad = 2,
    ReturnCacheDataDontLoad = 3,
    ReloadRevalidatingCacheData = 5,
};

// An HTTP request as a value: address, method, header fields (names compare
// ignoring case), body, time-out and cache policy.
//
// The time-out is an idle time-out: the request fails when connecting takes
// longer, or when no byte arrives for that long. It never limits the total
// time, since a live stream runs for hours; a request that must end has a
// total time-out of its own (URLSession sets it from its configuration).
class URLRequest {
public:
    static constexpr ns::TimeInterval kDefaultTimeout = 60;

    URLRequest() = default;
    explicit URLRequest(ns::URL url, URLRequestCachePolicy cachePolicy = URLRequestCachePolicy::UseProtocolCachePolicy,
                        ns::TimeInterval timeoutInterval = kDefaultTimeout);

    const ns::URL& url() const { return url_; }
    void setURL(ns::URL url) { url_ = std::move(url); }

    // "GET" unless set; stored in upper case.
    const std::string& httpMethod() const { return method_; }
    void setHTTPMethod(std::string_view method);

    const HTTPHeaders& allHTTPHeaderFields() const { return headers_; }
    std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const { return headers_.value(field); }
    // Sets (or, with an absent value, removes) a field. A value holding CR,
    // LF or NUL, or a name that is not a token, is refused: false, nothing
    // changes.
    bool setValue(std::optional<std::string_view> value, std::string_view field);
    bool addValue(std::string_view value, std::string_view field);

    const ns::Data& httpBody() const { return body_; }
    void setHTTPBody(ns::Data body) { body_ = std::move(body); }

    ns::TimeInterval timeoutInterval() const { return timeout_; }
    void setTimeoutInterval(ns::TimeInterval seconds) { timeout_ = seconds; }

    // The whole transfer's time bound; 0: none (streams).
    ns::TimeInterval totalTimeoutInterval() const { return totalTimeout_; }
    void setTotalTimeoutInterval(ns::TimeInterval seconds) { totalTimeout_ = seconds; }

    URLRequestCachePolicy cachePolicy() const { return cachePolicy_; }
    void setCachePolicy(URLRequestCachePolicy policy) { cachePolicy_ = policy; }

    bool httpShouldHandleCookies() const { return handleCookies_; }
    void setHTTPShouldHandleCookies(bool on) { handleCookies_ = on; }

    bool operator==(const URLRequest& o) const;

private:
    ns::URL url_;
    std::string method_ = "GET";
    HTTPHeaders headers_;
    ns::Data body_;
    ns::TimeInterval timeout_ = kDefaultTimeout;
    ns::TimeInterval totalTimeout_ = 0;
    URLRequestCachePolicy cachePolicy_ = URLRequestCachePolicy::UseProtocolCachePolicy;
    bool handleCookies_ = true;
};

// Whether the engine may request this address: http or https with a host.
bool isLoadableURL(const ns::URL& url);

}  // namespace net
