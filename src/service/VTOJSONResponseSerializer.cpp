/*
 * Wraps the JSON response serializer so that a failed reply with a body reports the application
 * error mapped from the body's "errorCode" instead of the base error. Decoding goes through the
 * base class. When its error carries a domain, errorForFailedResponseBody parses the body,
 * serviceErrorCodeFromValue turns the code into a long, and errorCodeForAPIStatusCode maps it to
 * the application code.
 */
#include "service/VTOJSONResponseSerializer.h"

#include <cmath>
#include <limits>
#include <string_view>

#include "service/NSError+Radio.h"

namespace vantuo {

namespace {

// NaN becomes 0 and out-of-range doubles saturate, since casting them to long would be undefined;
// 1e30 gives the long maximum and 42.9 gives 42.
long clampToLong(double d) {
    if (std::isnan(d)) return 0;
    if (d >= static_cast<double>(std::numeric_limits<long>::max())) return std::numeric_limits<long>::max();
    if (d <= static_cast<double>(std::numeric_limits<long>::min())) return std::numeric_limits<long>::min();
    return static_cast<long>(d);
}

long decimalPrefix(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long value = 0;
    constexpr long kMax = std::numeric_limits<long>::max();
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const long digit = text[i] - '0';
        // Overflow is checked before the multiply and saturates by sign, so "99999999999999999999"
        // gives the long maximum and its negative the long minimum.
        if (value > (kMax - digit) / 10) return negative ? std::numeric_limits<long>::min() : kMax;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

}  // namespace

ns::Value VTOJSONResponseSerializer::responseObjectForResponse(const net::HTTPURLResponse* response,
                                                               const ns::Data* data, ns::Error* error) const {
    ns::Error baseError;
    ns::Value object = JSONResponseSerializer::responseObjectForResponse(response, data, &baseError);
    // An empty domain means the base serializer reported no error.
    const bool failed = !baseError.domain().empty();
    if (failed && data) {
        if (error) *error = errorForFailedResponseBody(*data);
    } else if (failed && error) {
        *error = baseError;
    }
    return object;
}

long VTOJSONResponseSerializer::errorCodeForAPIStatusCode(long serviceCode) {
    return vantuo::vto_errorCodeForServiceCode(serviceCode);
}

long VTOJSONResponseSerializer::serviceErrorCodeFromValue(const ns::Value& value) {
    if (value.isDouble()) return clampToLong(*value.getDouble());
    if (value.isNumber()) return static_cast<long>(value.asInt());
    if (const std::string* text = value.getString()) return decimalPrefix(*text);
    return 0;
}

ns::Error VTOJSONResponseSerializer::errorForFailedResponseBody(const ns::Data& body) {
    long serviceCode = 0;
    // The body's bytes are viewed as text for the parser without being copied.
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    if (auto json = ns::Value::fromJSON(text); json && json->isDictionary()) {
        if (const ns::Value* code = json->find("errorCode")) serviceCode = serviceErrorCodeFromValue(*code);
    }
    // A body that is not a JSON object, or one without "errorCode", is mapped from 0.
    return vantuo::vto_errorWithCode(errorCodeForAPIStatusCode(serviceCode));
}

}  // namespace vantuo
