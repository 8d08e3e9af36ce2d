/*
 * Implements the members of the request value type that are not inline: the method is upper-cased
 * and checked as a token, header fields are set or removed through HTTPHeaders, equality compares
 * every stored field, and the loadability test accepts only http or https addresses that have a
 * host.
 */
#include "net/URLRequest.h"

#include <algorithm>
#include <cctype>

namespace net {

URLRequest::URLRequest(ns::URL url, URLRequestCachePolicy cachePolicy, ns::TimeInterval timeoutInterval)
    : url_(std::move(url)), timeout_(timeoutInterval), cachePolicy_(cachePolicy) {}

void URLRequest::setHTTPMethod(std::string_view method) {
    // Example: "post" is stored as "POST". A method that fails the token check leaves the previous
    // one in place, which is "GET" by default, and nothing reports the refusal.
    std::string upper(method);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // The method goes onto the request line: only a token is accepted.
    if (HTTPHeaders::isValidName(upper)) method_ = std::move(upper);
}

bool URLRequest::setValue(std::optional<std::string_view> value, std::string_view field) {
    // An absent value removes the field, but only after the name passes the same check, so a bad
    // name gives false instead of silently doing nothing.
    if (!value) {
        if (!HTTPHeaders::isValidName(field)) return false;
        headers_.remove(field);
        return true;
    }
    return headers_.set(field, *value);
}

bool URLRequest::addValue(std::string_view value, std::string_view field) { return headers_.add(field, value); }

bool URLRequest::operator==(const URLRequest& o) const {
    // Every stored field takes part, including the total time-out and the cookie flag, so two
    // requests that differ only there are unequal.
    return url_ == o.url_ && method_ == o.method_ && headers_ == o.headers_ && body_ == o.body_ &&
           timeout_ == o.timeout_ && totalTimeout_ == o.totalTimeout_ && cachePolicy_ == o.cachePolicy_ && handleCookies_ == o.handleCookies_;
}

bool isLoadableURL(const ns::URL& url) {
    const std::string scheme = url.scheme();
    return (scheme == "http" || scheme == "https") && !url.host().empty();
}

}  // namespace net
