#pragma once

#include <optional>
#include <string>

#include "foundation/Value.h"

namespace ns {

inline constexpr const char* kLocalizedDescriptionKey = "NSLocalizedDescription";
inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";
inline constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";

// URL loading error codes as the platform numbers them.
enum URLErrorCode : long {
    kURLErrorUnknown = -1,
    kURLErrorCancelled = -999,
    kURLErrorBadURL = -1000,
    kURLErrorTimedOut = -1001,
    kURLErrorUnsupportedURL = -1002,
    kURLErrorCannotFindHost = -1003,
    kURLErrorCannotConnectToHost = -1004,
    kURLErrorNetworkConnectionLost = -1005,
    kURLErrorHTTPTooManyRedirects = -1007,
    kURLErrorResourceUnavailable = -1008,
    kURLErrorNotConnectedToInternet = -1009,
    kURLErrorBadServerResponse = -1011,
    kURLErrorCannotDecodeContentData = -1016,
    kURLErrorCannotParseResponse = -1017,
    kURLErrorSecureConnectionFailed = -1200,
    kURLErrorServerCertificateUntrusted = -1202,
};

// An expected failure: domain, code, localized message and user info.
class Error {
public:
    Error() = default;
    Error(std::string domain, long code, Dictionary userInfo = {});
    Error(std::string domain, long code, std::string localizedDescription);

    const std::string& domain() const { return domain_; }
    long code() const { return code_; }
    const Dictionary& userInfo() const { return userInfo_; }
    // The user info's "NSLocalizedDescription", else a generic text naming
    // domain and code.
    std::string localizedDescription() const;

    bool operator==(const Error& o) const {
        return domain_ == o.domain_ && code_ == o.code_ && userInfo_ == o.userInfo_;
    }

private:
    std::string domain_;
    long code_ = 0;
    Dictionary userInfo_;
};

}  // namespace ns
