#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "foundation/Error.h"
#include "foundation/Object.h"
#include "foundation/Value.h"
#include "net/HTTPURLResponse.h"

namespace net {

// Errors of the response serializers. A failed validation carries the
// response (as an HTTPURLResponseObject) and the body in its user info, so
// callers can read the server's own error reply.
inline constexpr const char* kURLResponseSerializationErrorDomain = "vantuo.net.error.serialization.response";
inline constexpr const char* kURLResponseSerializationErrorResponseKey =
    "vantuo.net.serialization.response.error.response";
inline constexpr const char* kURLResponseSerializationErrorDataKey = "vantuo.net.serialization.response.error.data";
inline constexpr const char* kUnderlyingErrorKey = "NSUnderlyingError";
inline constexpr const char* kErrorFailingURLKey = "NSErrorFailingURLKey";
inline constexpr const char* kDebugDescriptionErrorKey = "NSDebugDescription";
// The platform's JSON reading error (NSCocoaErrorDomain).
inline constexpr long kPropertyListReadCorruptError = 3840;

// An HTTP response inside a Value (an error's user info).
class HTTPURLResponseObject : public ns::Object {
public:
    explicit HTTPURLResponseObject(HTTPURLResponse response) : response_(std::move(response)) {}
    std::string className() const override { return "NSHTTPURLResponse"; }
    std::optional<ns::Value> valueForKey(std::string_view key) const override;
    const HTTPURLResponse& response() const { return response_; }

private:
    HTTPURLResponse response_;
};

// The response an error's user info carries (kURLResponseSerializationErrorResponseKey).
std::optional<HTTPURLResponse> responseOfError(const ns::Error& error);
// The platform's short reason text of a status ("not found").
std::string localizedStringForStatusCode(int statusCode);

// Checks a response and turns its body into an object. The base class
// accepts any content type and hands back the body as data.
class HTTPResponseSerializer {
public:
    static std::shared_ptr<HTTPResponseSerializer> serializer() { return std::make_shared<HTTPResponseSerializer>(); }
    HTTPResponseSerializer();
    virtual ~HTTPResponseSerializer() = default;

    // 200 to 299 unless set.
    const std::set<int>& acceptableStatusCodes() const { return statusCodes_; }
    void setAcceptableStatusCodes(std::set<int> codes) { statusCodes_ = std::move(codes); }
    // MIME types (lower case); absent accepts any.
    const std::optional<std::set<std::string>>& acceptableContentTypes() const { return contentTypes_; }
    void setAcceptableContentTypes(std::optional<std::set<std::string>> types) { contentTypes_ = std::move(types); }

    // False with `error` set for an unacceptable content type (code
    // kURLErrorCannotDecodeContentData; a response with neither type nor
    // body passes) or status (kURLErrorBadServerResponse; the content-type
    // error, when there is one too, is its underlying error).
    virtual bool validateResponse(const HTTPURLResponse* response, const ns::Data* data, ns::Error* error) const;
    // `data` is null when there is no body at all (not even an empty one).
    // The result is null when there is nothing to give.
    virtual ns::Value responseObjectForResponse(const HTTPURLResponse* response, const ns::Data* data,
                                                ns::Error* error) const;

private:
    std::set<int> statusCodes_;
    std::optional<std::set<std::string>> contentTypes_;
};

// Decodes JSON replies: content types "application/json", "text/json" and
// "text/javascript" and status 200 to 299 unless set. A body of a wrong
// content type is not decoded (null with the validation error); a body of
// an unacceptable status is still decoded (the object with the status
// error); an empty body gives null; malformed JSON gives NSCocoaErrorDomain
// 3840 (as the underlying error of a validation error when there is one).
// Subclasses override responseObjectForResponse and call this one first.
class JSONResponseSerializer : public HTTPResponseSerializer {
public:
    static std::shared_ptr<JSONResponseSerializer> serializer() { return std::make_shared<JSONResponseSerializer>(); }
    JSONResponseSerializer();

    // Accept a top-level value that is neither an object nor an array.
    bool allowsFragments() const { return allowFragments_; }
    void setAllowsFragments(bool on) { allowFragments_ = on; }
    bool removesKeysWithNullValues() const { return removeNulls_; }
    void setRemovesKeysWithNullValues(bool on) { removeNulls_ = on; }

    ns::Value responseObjectForResponse(const HTTPURLResponse* response, const ns::Data* data,
                                        ns::Error* error) const override;

    // Parses JSON text (NSCocoaErrorDomain 3840 on failure).
    static std::optional<ns::Value> parseJSON(const ns::Data& data, bool allowFragments, ns::Error* error);

private:
    bool allowFragments_ = false;
    bool removeNulls_ = false;
};

}  // namespace net
