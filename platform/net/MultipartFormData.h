#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/Value.h"
#include "net/HTTPHeaders.h"

namespace net {

// The body of a "multipart/form-data" request (RFC 7578), built in memory.
// Names and file names are quoted with '"', CR and LF percent-encoded, so
// no value can end its header line or the part early; the boundary is
// chosen again if a part happens to contain it.
class MultipartFormData {
public:
    MultipartFormData();

    void appendPartWithFileData(const ns::Data& data, std::string_view name, std::string_view fileName,
                                std::string_view mimeType);
    void appendPartWithFormData(const ns::Data& data, std::string_view name);
    // A part with headers of its own (Content-Disposition and the like).
    void appendPartWithHeaders(const HTTPHeaders& headers, const ns::Data& body);

    std::size_t partCount() const { return parts_.size(); }
    // The finished body; fixes the boundary.
    ns::Data body();
    const std::string& boundary() const { return boundary_; }
    // "multipart/form-data; boundary=..." for the boundary body() used.
    std::string contentType() const;

    // A name or file name as it goes between quotes in a header.
    static std::string quotedHeaderValue(std::string_view text);

private:
    struct Part {
        HTTPHeaders headers;
        ns::Data body;
    };
    bool boundaryOccursInParts() const;
    static std::string makeBoundary();

    std::vector<Part> parts_;
    std::string boundary_;
};

}  // namespace net
