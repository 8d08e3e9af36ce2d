#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Date.h"
#include "foundation/URL.h"
#include "foundation/Value.h"
#include "net/HTTPHeaders.h"

namespace net {

class HTTPURLResponse;

// Keys of a cookie's property dictionary, as the platform names them. The
// dictionary is a property list (strings, dates), so it can be kept in the
// user defaults or a key-value store and turned back into an equal cookie.
inline constexpr const char* kHTTPCookieName = "Name";
inline constexpr const char* kHTTPCookieValue = "Value";
inline constexpr const char* kHTTPCookieDomain = "Domain";
inline constexpr const char* kHTTPCookiePath = "Path";
inline constexpr const char* kHTTPCookieExpires = "Expires";
inline constexpr const char* kHTTPCookieMaximumAge = "Max-Age";
inline constexpr const char* kHTTPCookieSecure = "Secure";
inline constexpr const char* kHTTPCookieHTTPOnly = "HttpOnly";
inline constexpr const char* kHTTPCookieDiscard = "Discard";
inline constexpr const char* kHTTPCookieOriginURL = "OriginURL";
inline constexpr const char* kHTTPCookieSameSitePolicy = "SameSite";
inline constexpr const char* kHTTPCookieCreated = "Created";
inline constexpr const char* kHTTPCookieVersion = "Version";

// One cookie (RFC 6265). A domain cookie keeps its domain with a leading dot
// (".vantuo.test": the host and every subdomain); a host-only cookie keeps
// the bare host it came from and goes back to that host only.
class HTTPCookie {
public:
    // Longest name plus value accepted (browsers agree on 4096 bytes).
    static constexpr std::size_t kMaxCookieSize = 4096;

    // The platform's cookieWithProperties:. Needs Name, Value and Path, and
    // Domain or OriginURL (whose host makes a host-only cookie). Expires is a
    // date or an HTTP date text; Max-Age (seconds) wins over it. Secure,
    // HttpOnly and Discard read "TRUE"/"true"/"YES"/"1" or a boolean. Absent
    // when a required entry is missing or a name or value could break the
    // Cookie header (";", control characters).
    static std::optional<HTTPCookie> cookieWithProperties(const ns::Dictionary& properties);

    // Parses one Set-Cookie value received from `url` (RFC 6265 section 5.2
    // and the checks of 5.3). Absent when the cookie must be ignored: no
    // "=", an empty name, a Domain that does not cover the host (or a
    // single-label domain such as "com"), a Secure cookie over plain http,
    // too long, control characters.
    static std::optional<HTTPCookie> parseSetCookie(std::string_view setCookie, const ns::URL& url,
                                                    ns::Date now = ns::Date::now());
    // Every acceptable cookie of the response's Set-Cookie lines.
    static std::vector<HTTPCookie> cookiesWithResponseHeaderFields(const HTTPURLResponse& response,
                                                                   const ns::URL& url);
    static std::vector<HTTPCookie> cookiesWithSetCookieValues(const std::vector<std::string>& setCookieValues,
                                                              const ns::URL& url);
    // One "Cookie" field joining the cookies ("a=1; b=2"); empty headers for
    // no cookies.
    static HTTPHeaders requestHeaderFieldsWithCookies(const std::vector<HTTPCookie>& cookies);

    // RFC 6265 cookie-date (section 5.1.1): lenient about order and
    // separators; absent for an impossible date.
    static std::optional<ns::Date> parseCookieDate(std::string_view text);

    const std::string& name() const { return name_; }
    const std::string& value() const { return value_; }
    const std::string& domain() const { return domain_; }
    const std::string& path() const { return path_; }
    // Absent for a session cookie (kept until the process ends).
    const std::optional<ns::Date>& expiresDate() const { return expires_; }
    bool isSessionOnly() const { return !expires_.has_value(); }
    bool isSecure() const { return secure_; }
    bool isHTTPOnly() const { return httpOnly_; }
    bool isHostOnly() const { return domain_.empty() || domain_.front() != '.'; }
    const std::string& sameSitePolicy() const { return sameSite_; }
    ns::Date creationDate() const { return created_; }

    // The property dictionary (property-list values only): Name, Value,
    // Domain, Path, Created, Version "0", Expires (persistent cookies),
    // Secure/HttpOnly/Discard "TRUE" when set, SameSite when set.
    ns::Dictionary properties() const;

    bool isExpired(ns::Date now = ns::Date::now()) const;
    // Whether the cookie goes with a request for `url`: domain (exact for a
    // host-only cookie), path and, for a Secure cookie, https.
    bool matchesURL(const ns::URL& url) const;
    // Same name, domain and path: the second replaces the first.
    bool sameIdentity(const HTTPCookie& other) const;

    bool operator==(const HTTPCookie& o) const;

    // Exposed for the storage and tests.
    static bool domainMatches(std::string_view host, std::string_view domain);
    static bool pathMatches(std::string_view requestPath, std::string_view cookiePath);
    static std::string defaultPath(const ns::URL& url);

private:
    friend class HTTPCookieStorage;

    std::string name_, value_, domain_, path_ = "/";
    std::optional<ns::Date> expires_;
    bool secure_ = false, httpOnly_ = false;
    std::string sameSite_;
    ns::Date created_;
};

}  // namespace net
