#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/URL.h"
#include "net/HTTPHeaders.h"

namespace net {

// The head of an HTTP (or ICY) response as a value.
class HTTPURLResponse {
public:
    HTTPURLResponse() = default;
    HTTPURLResponse(ns::URL url, int statusCode, std::string httpVersion, HTTPHeaders headers);

    // Builds a response from the raw head as a server sent it: the status
    // line ("HTTP/1.1 200 OK", "ICY 200 OK") and the header lines, without
    // line ends. Lines without a colon are skipped; repeated fields combine
    // with ", ", and every line is also kept as received. Absent when the
    // status line carries no three-digit status.
    static std::optional<HTTPURLResponse> fromHead(ns::URL url, std::string_view statusLine,
                                                   const std::vector<std::string>& headerLines);

    const ns::URL& url() const { return url_; }
    int statusCode() const { return statusCode_; }
    // The status line's protocol: "HTTP/1.0", "HTTP/1.1", "HTTP/2", or "ICY"
    // for a SHOUTcast-style status line.
    const std::string& httpVersion() const { return httpVersion_; }

    // Header fields; names compare ignoring case.
    const HTTPHeaders& allHeaderFields() const { return headers_; }
    std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const { return headers_.value(field); }
    // Every header line in arrival order, names as sent (repeated fields such
    // as Set-Cookie stay separate here).
    const std::vector<std::pair<std::string, std::string>>& headerLines() const { return lines_; }

    // Content-Length, or -1 when the length is not known.
    std::int64_t expectedContentLength() const;
    // Type and subtype of Content-Type in lower case ("audio/mpeg"), "" when
    // the response has none.
    std::string MIMEType() const;
    // The charset parameter of Content-Type in lower case, absent when none.
    std::optional<std::string> textEncodingName() const;

    bool isRedirect() const;  // 301, 302, 303, 307 or 308 with a Location

    bool operator==(const HTTPURLResponse& o) const;

private:
    ns::URL url_;
    int statusCode_ = 0;
    std::string httpVersion_;
    HTTPHeaders headers_;
    std::vector<std::pair<std::string, std::string>> lines_;
};

}  // namespace net
