/*
 * Builds a multipart/form-data body in memory from parts kept in the order they were appended.
 * Each append call stores a part's headers and body in parts_. body() then picks a boundary that
 * appears in no part and writes all parts out. contentType() reports the current boundary, so it
 * matches the body only when read after body().
 */
#include "net/MultipartFormData.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace net {

MultipartFormData::MultipartFormData() : boundary_(makeBoundary()) {}

std::string MultipartFormData::makeBoundary() {
    std::random_device rd;
    char text[48];
    // Three values from std::random_device, each printed as at least eight hex digits after
    // "Boundary+". The 48-byte buffer holds that text.
    std::snprintf(text, sizeof text, "Boundary+%08X%08X%08X", rd(), rd(), rd());
    return text;
}

// Percent-encodes quote, CR, LF and NUL, so a"b becomes a%22b. A name therefore cannot close its
// quotes or end its header line.
std::string MultipartFormData::quotedHeaderValue(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '"') out += "%22";
        else if (c == '\r') out += "%0D";
        else if (c == '\n') out += "%0A";
        else if (c == '\0') out += "%00";
        else out += c;
    }
    return out;
}

void MultipartFormData::appendPartWithFileData(const ns::Data& data, std::string_view name, std::string_view fileName,
                                               std::string_view mimeType) {
    HTTPHeaders headers;
    headers.set("Content-Disposition", "form-data; name=\"" + quotedHeaderValue(name) + "\"; filename=\"" +
                                           quotedHeaderValue(fileName) + "\"");
    // When HTTPHeaders::set refuses mimeType, the part is typed application/octet-stream instead.
    if (!headers.set("Content-Type", mimeType)) headers.set("Content-Type", "application/octet-stream");
    parts_.push_back(Part{std::move(headers), data});
}

void MultipartFormData::appendPartWithFormData(const ns::Data& data, std::string_view name) {
    HTTPHeaders headers;
    headers.set("Content-Disposition", "form-data; name=\"" + quotedHeaderValue(name) + "\"");
    parts_.push_back(Part{std::move(headers), data});
}

void MultipartFormData::appendPartWithHeaders(const HTTPHeaders& headers, const ns::Data& body) {
    parts_.push_back(Part{headers, body});
}

bool MultipartFormData::boundaryOccursInParts() const {
    const std::string marker = "--" + boundary_;
    for (const Part& p : parts_) {
        if (std::search(p.body.begin(), p.body.end(), marker.begin(), marker.end()) != p.body.end()) return true;
    }
    return false;
}

ns::Data MultipartFormData::body() {
    // Up to 16 fresh boundaries are tried while any part contains "--" followed by the boundary.
    // After that, the last boundary is used as is.
    for (int attempt = 0; attempt < 16 && boundaryOccursInParts(); ++attempt) boundary_ = makeBoundary();
    ns::Data out;
    auto append = [&out](std::string_view s) { out.insert(out.end(), s.begin(), s.end()); };
    for (const Part& p : parts_) {
        append("--" + boundary_ + "\r\n");
        // Each part is a delimiter line, its header lines, a blank line, the body and CRLF. The
        // closing delimiter ends with "--".
        for (const auto& [name, value] : p.headers) append(name + ": " + value + "\r\n");
        append("\r\n");
        out.insert(out.end(), p.body.begin(), p.body.end());
        append("\r\n");
    }
    append("--" + boundary_ + "--\r\n");
    return out;
}

std::string MultipartFormData::contentType() const { return "multipart/form-data; boundary=" + boundary_; }

}  // namespace net
