/*
 * Parses and queries the head of an HTTP or ICY response. fromHead splits the status line and
 * header lines into a status code, a protocol and fields. It keeps both the combined HTTPHeaders
 * and the raw lines_. The accessors read Content-Length and Content-Type from the combined fields
 * on every call.
 */
#include "net/HTTPURLResponse.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace net {

namespace {

// Strips spaces and tabs at both ends, and CR and LF at the end only.
std::string_view trimHeaderText(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

std::string lowered(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char keeps std::tolower defined for bytes above 0x7F.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

HTTPURLResponse::HTTPURLResponse(ns::URL url, int statusCode, std::string httpVersion, HTTPHeaders headers)
    : url_(std::move(url)), statusCode_(statusCode), httpVersion_(std::move(httpVersion)), headers_(std::move(headers)) {
    // With no raw head available, lines_ gets one entry per stored field, in the header map's
    // iteration order.
    for (const auto& [name, value] : headers_) lines_.emplace_back(name, value);
}

std::optional<HTTPURLResponse> HTTPURLResponse::fromHead(ns::URL url, std::string_view statusLine,
                                                         const std::vector<std::string>& headerLines) {
    statusLine = trimHeaderText(statusLine);
    const auto space = statusLine.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view version = statusLine.substr(0, space);
    // For "HTTP/1.1 200 OK", version is "HTTP/1.1" and rest is "200 OK". The status must be
    // exactly three digits followed by the end or a space, so "HTTP/1.1 2000" and "HTTP/1.1 OK"
    // give no response.
    std::string_view rest = trimHeaderText(statusLine.substr(space + 1));
    if (rest.size() < 3 || !std::all_of(rest.begin(), rest.begin() + 3, [](char c) { return c >= '0' && c <= '9'; }) ||
        (rest.size() > 3 && rest[3] != ' '))
        return std::nullopt;
    int status = 0;
    std::from_chars(rest.data(), rest.data() + 3, status);

    HTTPURLResponse response;
    response.url_ = std::move(url);
    response.statusCode_ = status;
    // Any casing of ICY is stored as "ICY".
    response.httpVersion_ = equalsIgnoringCase(version, "ICY") ? "ICY" : std::string(version);
    for (const std::string& line : headerLines) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string_view name = trimHeaderText(std::string_view(line).substr(0, colon));
        const std::string_view value = trimHeaderText(std::string_view(line).substr(colon + 1));
        // A line that HTTPHeaders::add rejects is left out of lines_ as well.
        if (!response.headers_.add(name, value)) continue;
        response.lines_.emplace_back(std::string(name), std::string(value));
    }
    return response;
}

std::int64_t HTTPURLResponse::expectedContentLength() const {
    const auto text = headers_.value("Content-Length");
    if (!text) return -1;
    const std::string_view digits = trimHeaderText(*text);
    std::int64_t length = -1;
    // The whole trimmed text must parse. "12 " gives 12, while "12abc", "-5" and an out-of-range
    // number give -1.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
    if (ec != std::errc() || end != digits.data() + digits.size() || length < 0) return -1;
    return length;
}

std::string HTTPURLResponse::MIMEType() const {
    const auto type = headers_.value("Content-Type");
    if (!type) return {};
    // Only the part before the first ';' counts: "Text/HTML; charset=UTF-8" gives "text/html".
    return lowered(trimHeaderText(std::string_view(*type).substr(0, type->find(';'))));
}

std::optional<std::string> HTTPURLResponse::textEncodingName() const {
    const auto type = headers_.value("Content-Type");
    if (!type) return std::nullopt;
    std::string_view params = *type;
    // Walks the ';'-separated parameters, and the first charset parameter decides, with its quotes
    // removed. text/html; Charset="UTF-8" gives "utf-8". An empty value gives absent without
    // looking further.
    for (auto semicolon = params.find(';'); semicolon != std::string_view::npos; semicolon = params.find(';')) {
        params.remove_prefix(semicolon + 1);
        std::string_view param = trimHeaderText(params.substr(0, params.find(';')));
        const auto eq = param.find('=');
        if (eq == std::string_view::npos || !equalsIgnoringCase(trimHeaderText(param.substr(0, eq)), "charset")) continue;
        std::string_view value = trimHeaderText(param.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value.empty()) return std::nullopt;
        return lowered(value);
    }
    return std::nullopt;
}

bool HTTPURLResponse::isRedirect() const {
    const bool redirectStatus =
        statusCode_ == 301 || statusCode_ == 302 || statusCode_ == 303 || statusCode_ == 307 || statusCode_ == 308;
    // A listed status without a Location header is not a redirect, and neither is any other 3xx
    // code such as 304.
    return redirectStatus && headers_.contains("Location");
}

bool HTTPURLResponse::operator==(const HTTPURLResponse& o) const {
    // lines_ is not compared, so a response built from a map and one built from a raw head can
    // compare equal.
    return url_ == o.url_ && statusCode_ == o.statusCode_ && httpVersion_ == o.httpVersion_ && headers_ == o.headers_;
}

}  // namespace net
