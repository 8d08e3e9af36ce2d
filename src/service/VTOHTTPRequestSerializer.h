#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/Error.h"
#include "foundation/Value.h"
#include "net/HTTPRequestSerializer.h"

namespace vantuo {

// The HTTP client's plain request serializer (query string for GET, HEAD and
// DELETE, a form-encoded body otherwise), with every name and value
// percent-encoded to unreserved characters only. A search for "rock&roll",
// "a+b" or "50/50?" reaches the service exactly as typed, whatever the
// service's decoder makes of "+", "/" or "?".
class VTOHTTPRequestSerializer : public net::HTTPRequestSerializer {
public:
    static std::shared_ptr<VTOHTTPRequestSerializer> serializer() {
        return std::make_shared<VTOHTTPRequestSerializer>();
    }

    // "a=1&b=x%26y": the dictionary's entries in key order (nested
    // dictionaries as "key[sub]", arrays as "key[]"; numbers as their
    // shortest text, flags as 1 or 0; null as the bare name).
    static std::string queryString(const ns::Value& parameters);

protected:
    std::string encodedQuery(const ns::Value& parameters) const override { return queryString(parameters); }
};

}  // namespace vantuo
