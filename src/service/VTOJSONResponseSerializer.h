#pragma once

#include <optional>

#include <memory>

#include "foundation/Error.h"
#include "foundation/Value.h"
#include "net/HTTPResponseSerializer.h"

namespace vantuo {

// The session manager's response serializer: the HTTP client's JSON
// validation and decoding (status 200 to 299; "application/json",
// "text/json", "text/javascript"), with every failed reply that has a body
// turned into the application error of the service's "errorCode". The HTTP
// status, content-type or parse failure itself is not kept: a server failure
// without a known "errorCode" reaches the screens as -1, "try again". A
// failed reply without any body keeps the HTTP client's error.
class VTOJSONResponseSerializer : public net::JSONResponseSerializer {
public:
    static std::shared_ptr<VTOJSONResponseSerializer> serializer() {
        return std::make_shared<VTOJSONResponseSerializer>();
    }

    // The decoded object is the base serializer's in every case.
    ns::Value responseObjectForResponse(const net::HTTPURLResponse* response, const ns::Data* data,
                                        ns::Error* error) const override;

    // The application code for a service error code (-1 for unknown codes
    // and 0).
    static long errorCodeForAPIStatusCode(long serviceCode);

    // A service "errorCode" as an integer: a number (a fraction cut off), or
    // a string read as decimal text the way the platform reads one (leading
    // space and sign, digits up to the first other character). Any other
    // value counts as 0.
    static long serviceErrorCodeFromValue(const ns::Value& value);

    // The application error that replaces the HTTP client's error for a
    // failed reply with this body: the body parsed as JSON (fragments
    // allowed); the "errorCode" of an object, 0 for anything else, mapped.
    static ns::Error errorForFailedResponseBody(const ns::Data& body);
};

}  // namespace vantuo
