/*
 * Parses Set-Cookie header values and cookie property dictionaries into HTTPCookie values, and
 * decides whether a stored cookie goes with a request. parseSetCookie splits the name=value pair
 * from its attributes and reads dates through parseCookieDate. It then settles domain and path,
 * and drops cookies that fail the domain, Secure, size or UTF-8 checks. cookieWithProperties
 * builds the same kind of cookie from a dictionary, and properties() writes one back. matchesURL
 * combines domainMatches, pathMatches and the Secure flag for outgoing requests, and
 * requestHeaderFieldsWithCookies joins the chosen cookies into one Cookie field.
 */
#include "net/HTTPCookie.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "foundation/Codec.h"
#include "net/HTTPURLResponse.h"

namespace net {

namespace {

// Strips only spaces and tabs from both ends; other control characters stay in the text, so
// hasForbiddenOctet still sees them.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// ASCII lower-casing copy; each char goes through unsigned char first because std::tolower is
// undefined for negative values other than EOF, which bytes above 0x7f give where char is signed.
std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// ASCII digits only, independent of the locale, unlike std::isdigit.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Characters that may never appear in a cookie's name or value: they would
// end the pair early or split the header (RFC 6265bis, 5.6 step 3).
bool hasForbiddenOctet(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; });
}

// A domain the cookie can be kept under and sent back to: the same test
// when a server sets the cookie and when the store reads it back, so that a
// cookie is never accepted only to be lost on the next start.
bool isUsableCookieDomain(std::string_view domain) {
    return !domain.empty() && domain != "." && !hasForbiddenOctet(domain) &&
           domain.find_first_of("; ,\t") == std::string_view::npos;
}

// The jar's file is JSON, whose text is UTF-8: a cookie whose texts are not
// would come back from it with bytes replaced, a different cookie, so it is
// refused when set, as a cookie the file could not keep.
bool keepsItsTexts(const HTTPCookie& c) {
    return ns::Codec::isValidUTF8(c.name()) && ns::Codec::isValidUTF8(c.value()) &&
           ns::Codec::isValidUTF8(c.domain()) && ns::Codec::isValidUTF8(c.path()) &&
           ns::Codec::isValidUTF8(c.sameSitePolicy());
}

bool isIPAddress(std::string_view host) {
    if (host.find(':') != std::string_view::npos) return true;  // IPv6 (brackets already removed)
    if (host.empty()) return false;
    return std::all_of(host.begin(), host.end(), [](char c) { return isDigit(c) || c == '.'; });
}

// Days since 1970-01-01 of a proleptic Gregorian date.
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    // Shifts the year to start in March so a leap day falls at its end. Worked: 1970-01-01 becomes
    // year 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// month must be 1..12; parseCookieDate calls this only after monthFromToken found one. February
// has 29 days in 2024 and 2000, 28 in 2023 and 1900.
int daysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2) {
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return leap ? 29 : 28;
    }
    return days[month - 1];
}

// Tab, space through '/', ';' through '@', '[' through '`' and '{' through '~' separate tokens;
// digits, letters and ':' stay inside them, which keeps a time such as "07:28:00" as one token.
bool isDateDelimiter(unsigned char c) {
    return c == 0x09 || (c >= 0x20 && c <= 0x2f) || (c >= 0x3b && c <= 0x40) || (c >= 0x5b && c <= 0x60) ||
           (c >= 0x7b && c <= 0x7e);
}

// Reads 1 to maxDigits digits at the start; the token may go on only with a
// non-digit. Returns the number of digits read (0: no match).
std::size_t leadingNumber(std::string_view s, std::size_t minDigits, std::size_t maxDigits, int& out) {
    std::size_t n = 0;
    while (n < s.size() && isDigit(s[n])) ++n;
    if (n < minDigits || n > maxDigits) return 0;
    std::from_chars(s.data(), s.data() + n, out);
    return n;
}

// Needs exactly three 1-2 digit fields joined by ':' and no digit after the last; trailing
// non-digits are allowed. "7:05:09" gives 7, 5, 9, while "07:28" and "07:28:001" fail. The outputs
// are written only on success.
bool parseTimeToken(std::string_view token, int& h, int& m, int& s) {
    int values[3];
    std::size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        const std::size_t n = leadingNumber(token.substr(pos), 1, 2, values[i]);
        if (n == 0) return false;
        pos += n;
        if (i < 2) {
            if (pos >= token.size() || token[pos] != ':') return false;
            ++pos;
        }
    }
    if (pos < token.size() && isDigit(token[pos])) return false;
    h = values[0];
    m = values[1];
    s = values[2];
    return true;
}

// Matches on the first three letters, ignoring case, so "Oct" and "October" both give 10; 0 means
// no month.
int monthFromToken(std::string_view token) {
    static constexpr const char* months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                             "jul", "aug", "sep", "oct", "nov", "dec"};
    if (token.size() < 3) return 0;
    const std::string prefix = lower(token.substr(0, 3));
    for (int i = 0; i < 12; ++i) {
        if (prefix == months[i]) return i + 1;
    }
    return 0;
}

// Booleans and numbers go by asBool; strings are true only for "true", "yes" or "1" in any case
// after trimming; a missing entry, other texts and other value kinds are false.
bool truthy(const ns::Value* v) {
    if (!v) return false;
    if (v->isBool() || v->isInteger() || v->isDouble()) return v->asBool();
    if (const std::string* s = v->getString()) {
        const std::string l = lower(trim(*s));
        return l == "true" || l == "yes" || l == "1";
    }
    return false;
}

std::string requestPath(const ns::URL& url) {
    std::string path = url.percentEncodedPath();
    return path.empty() ? "/" : path;
}

}  // namespace

// Each token fills the first still-missing field it fits, tried in the order time, day, month,
// year; a token that fits none, such as a weekday or "GMT", is skipped, and a field once found is
// never overwritten. For "Wed, 21 Oct 2015 07:28:00 GMT": "21" is the day, "Oct" is month 10,
// "2015" is the year (four digits cannot be a day), and "07:28:00" is the time.
std::optional<ns::Date> HTTPCookie::parseCookieDate(std::string_view text) {
    bool foundTime = false, foundDay = false, foundMonth = false, foundYear = false;
    int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isDateDelimiter(static_cast<unsigned char>(text[i]))) ++i;
        std::size_t j = i;
        while (j < text.size() && !isDateDelimiter(static_cast<unsigned char>(text[j]))) ++j;
        const std::string_view token = text.substr(i, j - i);
        i = j;
        if (token.empty()) continue;
        int a = 0, b = 0, c = 0;
        if (!foundTime && parseTimeToken(token, a, b, c)) {
            foundTime = true;
            hour = a;
            minute = b;
            second = c;
            continue;
        }
        if (!foundDay) {
            const std::size_t n = leadingNumber(token, 1, 2, a);
            if (n && (n == token.size() || !isDigit(token[n]))) {
                foundDay = true;
                day = a;
                continue;
            }
        }
        if (!foundMonth) {
            if (int m = monthFromToken(token)) {
                foundMonth = true;
                month = m;
                continue;
            }
        }
        if (!foundYear) {
            const std::size_t n = leadingNumber(token, 2, 4, a);
            if (n && (n == token.size() || !isDigit(token[n]))) {
                foundYear = true;
                year = a;
                continue;
            }
        }
    }
    if (!foundTime || !foundDay || !foundMonth || !foundYear) return std::nullopt;
    // Two-digit years: 70-99 become 1970-1999 and 0-69 become 2000-2069, so "15" means 2015;
    // three- and four-digit years stand as read.
    if (year >= 70 && year <= 99) year += 1900;
    if (year >= 0 && year <= 69) year += 2000;
    if (day < 1 || day > 31 || year < 1601 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    // Rejects days past the month's end, e.g. 31 Apr or 29 Feb 2023, while 29 Feb 2024 passes.
    if (day > daysInMonth(year, month)) return std::nullopt;
    const long long days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // Seconds since 1970 at UTC; any zone token was skipped above.
    return ns::Date(static_cast<double>(days) * 86400.0 + hour * 3600.0 + minute * 60.0 + second);
}

bool HTTPCookie::domainMatches(std::string_view host, std::string_view domain) {
    if (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
    if (host.empty() || domain.empty()) return false;
    if (equalsIgnoringCase(host, domain)) return true;
    if (isIPAddress(host)) return false;
    return host.size() > domain.size() && host[host.size() - domain.size() - 1] == '.' &&
           equalsIgnoringCase(host.substr(host.size() - domain.size()), domain);
}

// Case-sensitive prefix match that must end on a segment boundary: cookie path "/docs" matches
// "/docs" and "/docs/a" but not "/docsx"; "/docs/" matches "/docs/a" through its own trailing
// slash.
bool HTTPCookie::pathMatches(std::string_view requestPath, std::string_view cookiePath) {
    if (requestPath == cookiePath) return true;
    if (requestPath.size() > cookiePath.size() && requestPath.substr(0, cookiePath.size()) == cookiePath) {
        return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
    }
    return false;
}

// The request path's directory: "/a/b/c" gives "/a/b", "/a" gives "/", and an empty or relative
// path gives "/".
std::string HTTPCookie::defaultPath(const ns::URL& url) {
    const std::string path = url.percentEncodedPath();
    if (path.empty() || path.front() != '/') return "/";
    const auto slash = path.rfind('/');
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Only the text before the first ';' is the pair, and only the first '=' in it splits it, so
// "a=b=c" sets value "b=c". Attributes are then read left to right. A later parsable Expires,
// Max-Age, Path or SameSite replaces an earlier one, while an empty Domain leaves an earlier one
// in place.
std::optional<HTTPCookie> HTTPCookie::parseSetCookie(std::string_view setCookie, const ns::URL& url, ns::Date now) {
    const std::string host = url.host();
    if (host.empty()) return std::nullopt;

    const auto semicolon = setCookie.find(';');
    const std::string_view pair = setCookie.substr(0, semicolon);
    const auto equals = pair.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view name = trim(pair.substr(0, equals));
    const std::string_view value = trim(pair.substr(equals + 1));
    // The size limit covers the trimmed name and value together.
    if (name.empty() || name.size() + value.size() > kMaxCookieSize) return std::nullopt;
    if (hasForbiddenOctet(name) || hasForbiddenOctet(value)) return std::nullopt;

    HTTPCookie cookie;
    cookie.name_ = std::string(name);
    cookie.value_ = std::string(value);
    cookie.created_ = now;

    std::optional<ns::Date> expires, maxAgeExpiry;
    std::string domainAttribute;
    std::optional<std::string> pathAttribute;
    std::string_view rest = semicolon == std::string_view::npos ? std::string_view() : setCookie.substr(semicolon + 1);
    while (!rest.empty()) {
        const auto next = rest.find(';');
        const std::string_view av = rest.substr(0, next);
        rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
        const auto eq = av.find('=');
        const std::string attr = lower(trim(av.substr(0, eq)));
        const std::string_view attrValue = eq == std::string_view::npos ? std::string_view() : trim(av.substr(eq + 1));
        if (attr == "expires") {
            // An unparsable Expires is ignored and leaves any earlier one.
            if (auto d = parseCookieDate(attrValue)) expires = d;
        } else if (attr == "max-age") {
            // Max-Age must be an optional '-' and then digits only; "+5" or "1.5" skips the
            // attribute.
            if (attrValue.empty() || !(isDigit(attrValue.front()) || attrValue.front() == '-')) continue;
            const std::string_view digits = attrValue.front() == '-' ? attrValue.substr(1) : attrValue;
            if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isDigit)) continue;
            double delta = 0;
            // The 1e12 cap during accumulation stops a long digit string from growing without
            // bound; the min with distantFuture below keeps the date in range.
            for (char c : digits) delta = std::min(delta * 10 + (c - '0'), 1e12);
            if (attrValue.front() == '-') delta = -delta;
            // Zero or negative Max-Age means already expired: distantPast makes the storage delete
            // any stored cookie of the same identity.
            maxAgeExpiry = delta <= 0 ? ns::Date::distantPast()
                                      : std::min(now.addingTimeInterval(delta), ns::Date::distantFuture());
        } else if (attr == "domain") {
            std::string_view d = attrValue;
            if (!d.empty() && d.front() == '.') d.remove_prefix(1);
            // A Domain of "." or empty sets nothing, so without another Domain the cookie becomes
            // host-only.
            if (!d.empty()) domainAttribute = lower(d);
        } else if (attr == "path") {
            // A Path not starting with '/' drops any earlier Path, so the default path is used.
            if (!attrValue.empty() && attrValue.front() == '/') pathAttribute = std::string(attrValue);
            else pathAttribute.reset();
        } else if (attr == "secure") {
            cookie.secure_ = true;
        } else if (attr == "httponly") {
            cookie.httpOnly_ = true;
        } else if (attr == "samesite") {
            cookie.sameSite_ = lower(attrValue);
        }
    }

    // Max-Age wins over Expires whatever their order in the header.
    cookie.expires_ = maxAgeExpiry ? maxAgeExpiry : expires;

    // Take host "shop.example.test": Domain=example.test gives ".example.test", Domain=com is
    // refused, and Domain=other.test fails domainMatches and is refused; any differing Domain on
    // an IP host is refused.
    if (!domainAttribute.empty() && domainAttribute != host) {
        // A Domain must cover the host; a single label ("com", "test") would
        // hand the cookie to every site under it.
        if (isIPAddress(host) || domainAttribute.find('.') == std::string::npos) return std::nullopt;
        if (!domainMatches(host, domainAttribute)) return std::nullopt;
        cookie.domain_ = "." + domainAttribute;
    } else if (!domainAttribute.empty() && domainAttribute.find('.') != std::string::npos && !isIPAddress(host)) {
        cookie.domain_ = "." + domainAttribute;
    } else {
        // No usable Domain: a host-only cookie, kept under the bare host without a leading dot.
        cookie.domain_ = host;
    }
    if (!isUsableCookieDomain(cookie.domain_)) return std::nullopt;
    cookie.path_ = pathAttribute ? *pathAttribute : defaultPath(url);

    // A cookie that claims Secure but came over plain http could overwrite a
    // secure one of an https origin.
    if (cookie.secure_ && url.scheme() != "https") return std::nullopt;
    if (!keepsItsTexts(cookie)) return std::nullopt;
    return cookie;
}

std::vector<HTTPCookie> HTTPCookie::cookiesWithSetCookieValues(const std::vector<std::string>& values,
                                                               const ns::URL& url) {
    std::vector<HTTPCookie> cookies;
    // One timestamp for the whole batch, so all cookies of one response share a creation date;
    // values that parse to no cookie are dropped silently.
    const ns::Date now = ns::Date::now();
    for (const std::string& v : values) {
        if (auto c = parseSetCookie(v, url, now)) cookies.push_back(std::move(*c));
    }
    return cookies;
}

std::vector<HTTPCookie> HTTPCookie::cookiesWithResponseHeaderFields(const HTTPURLResponse& response,
                                                                    const ns::URL& url) {
    std::vector<std::string> values;
    // Header names compare ignoring case, and each Set-Cookie line stays a separate value, in the
    // response's order.
    for (const auto& [name, value] : response.headerLines()) {
        if (equalsIgnoringCase(name, "Set-Cookie")) values.push_back(value);
    }
    return cookiesWithSetCookieValues(values, url);
}

// Joins name=value pairs in the given order with no quoting; parseSetCookie and
// cookieWithProperties already refuse ';' and control characters in names and values.
HTTPHeaders HTTPCookie::requestHeaderFieldsWithCookies(const std::vector<HTTPCookie>& cookies) {
    HTTPHeaders headers;
    std::string line;
    for (const HTTPCookie& c : cookies) {
        if (!line.empty()) line += "; ";
        line += c.name_ + "=" + c.value_;
    }
    if (!line.empty()) headers.set("Cookie", line);
    return headers;
}

// text() accepts a string or a number, the number turned into its text, so a numeric Max-Age
// works; flag() reads an entry through truthy.
std::optional<HTTPCookie> HTTPCookie::cookieWithProperties(const ns::Dictionary& properties) {
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = properties.find(key);
        if (it == properties.end()) return std::nullopt;
        if (const std::string* s = it->second.getString()) return *s;
        if (it->second.isNumber()) return it->second.asString();
        return std::nullopt;
    };
    auto flag = [&](const char* key) {
        auto it = properties.find(key);
        return truthy(it == properties.end() ? nullptr : &it->second);
    };

    const auto name = text(kHTTPCookieName);
    const auto value = text(kHTTPCookieValue);
    const auto path = text(kHTTPCookiePath);
    if (!name || name->empty() || !value || !path) return std::nullopt;
    // Also refuses ';' in either and '=' in the name, which parseSetCookie's splitting already
    // rules out for parsed cookies.
    if (hasForbiddenOctet(*name) || hasForbiddenOctet(*value) || name->find_first_of(";=") != std::string::npos ||
        value->find(';') != std::string::npos || name->size() + value->size() > kMaxCookieSize)
        return std::nullopt;

    HTTPCookie cookie;
    cookie.name_ = *name;
    cookie.value_ = *value;
    // An empty Path becomes "/"; a non-empty one is taken as given.
    cookie.path_ = path->empty() ? "/" : *path;

    // A given Domain is only lower-cased: a leading dot makes a domain cookie, its absence a
    // host-only one. Without a Domain, the OriginURL's host makes a host-only cookie; with
    // neither, or with an OriginURL that has no host, there is no cookie.
    if (auto domain = text(kHTTPCookieDomain); domain && !domain->empty() && *domain != ".") {
        cookie.domain_ = lower(*domain);
    } else if (auto origin = text(kHTTPCookieOriginURL)) {
        auto url = ns::URL::parse(*origin);
        if (!url || url->host().empty()) return std::nullopt;
        cookie.domain_ = url->host();
    } else {
        return std::nullopt;
    }
    if (!isUsableCookieDomain(cookie.domain_)) return std::nullopt;

    const ns::Date now = ns::Date::now();
    auto created = properties.find(kHTTPCookieCreated);
    // A Created entry counts only as a date value; otherwise the cookie is dated now.
    cookie.created_ = created != properties.end() && created->second.getDate() ? *created->second.getDate() : now;

    // The whole trimmed text must parse as a number: zero or less gives distantPast, and a
    // positive value is capped as in parseSetCookie. A text that fails to parse is ignored, and
    // Expires is read instead.
    if (auto maxAge = text(kHTTPCookieMaximumAge)) {
        double seconds = 0;
        const std::string t(trim(*maxAge));
        auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), seconds);
        if (ec == std::errc() && p == t.data() + t.size())
            cookie.expires_ = seconds <= 0 ? ns::Date::distantPast()
                                           : std::min(now.addingTimeInterval(std::min(seconds, 1e12)),
                                                      ns::Date::distantFuture());
    }
    if (!cookie.expires_) {
        auto it = properties.find(kHTTPCookieExpires);
        if (it != properties.end()) {
            // Expires may be a date or a cookie-date text; a text that does not parse leaves a
            // session cookie.
            if (auto d = it->second.getDate()) cookie.expires_ = *d;
            else if (const std::string* s = it->second.getString()) cookie.expires_ = parseCookieDate(*s);
        }
    }
    // Discard overrides both Max-Age and Expires; properties() writes it exactly for session
    // cookies, so they come back as session cookies.
    if (flag(kHTTPCookieDiscard)) cookie.expires_.reset();
    cookie.secure_ = flag(kHTTPCookieSecure);
    cookie.httpOnly_ = flag(kHTTPCookieHTTPOnly);
    if (auto sameSite = text(kHTTPCookieSameSitePolicy)) cookie.sameSite_ = lower(*sameSite);
    // No scheme is known here, so a Secure cookie passes without the https check that
    // parseSetCookie makes.
    if (!keepsItsTexts(cookie)) return std::nullopt;
    return cookie;
}

// Dates stay date values and flags become "TRUE" texts, both of which cookieWithProperties reads
// back; Max-Age is never written, so the absolute expiry is what survives.
ns::Dictionary HTTPCookie::properties() const {
    ns::Dictionary d;
    d[kHTTPCookieName] = name_;
    d[kHTTPCookieValue] = value_;
    d[kHTTPCookieDomain] = domain_;
    d[kHTTPCookiePath] = path_;
    d[kHTTPCookieCreated] = created_;
    d[kHTTPCookieVersion] = "0";
    if (expires_) d[kHTTPCookieExpires] = *expires_;
    else d[kHTTPCookieDiscard] = "TRUE";
    if (secure_) d[kHTTPCookieSecure] = "TRUE";
    if (httpOnly_) d[kHTTPCookieHTTPOnly] = "TRUE";
    if (!sameSite_.empty()) d[kHTTPCookieSameSitePolicy] = sameSite_;
    return d;
}

// A session cookie never expires here; an expiry equal to now already counts as expired.
bool HTTPCookie::isExpired(ns::Date now) const { return expires_ && *expires_ <= now; }

bool HTTPCookie::matchesURL(const ns::URL& url) const {
    const std::string host = url.host();
    if (host.empty()) return false;
    // Host-only cookies need the exact host, ignoring case; domain cookies also match subdomains
    // through domainMatches.
    if (isHostOnly() ? !equalsIgnoringCase(host, domain_) : !domainMatches(host, domain_)) return false;
    if (!pathMatches(requestPath(url), path_)) return false;
    if (secure_ && url.scheme() != "https") return false;
    return true;
}

bool HTTPCookie::sameIdentity(const HTTPCookie& other) const {
    // Name and path compare case-sensitively and the domain ignoring case; value, expiry and flags
    // take no part.
    return name_ == other.name_ && equalsIgnoringCase(domain_, other.domain_) && path_ == other.path_;
}

// Unlike sameIdentity, compares every field, the creation date included, and the domain
// case-sensitively.
bool HTTPCookie::operator==(const HTTPCookie& o) const {
    return name_ == o.name_ && value_ == o.value_ && domain_ == o.domain_ && path_ == o.path_ &&
           expires_ == o.expires_ && secure_ == o.secure_ && httpOnly_ == o.httpOnly_ && sameSite_ == o.sameSite_ &&
           created_ == o.created_;
}

}  // namespace net
