/*
 * Tests the JSON response serializer. For each combination of status and content type it checks
 * the object and error it returns, and it also exercises the options for bare JSON fragments and
 * null-valued keys. Helpers build a response head from a status and an optional Content-Type, run
 * the serializer, and record an error only when the serializer filled in a domain. A subclass at
 * the end wraps the base decoding and replaces its error with one built from the body.
 */
#include "net/HTTPResponseSerializer.h"

#include <gtest/gtest.h>

namespace {

using net::JSONResponseSerializer;

// Builds the status line "HTTP/1.1 <status> X". A null contentType leaves the header out, and the
// dereference relies on fromHead accepting a three-digit status.
net::HTTPURLResponse response(int status, const char* contentType) {
    std::vector<std::string> lines;
    if (contentType) lines.push_back(std::string("Content-Type: ") + contentType);
    return *net::HTTPURLResponse::fromHead(*ns::URL::parse("https://api.vantuo.test/info/v2/user/login"),
                                           "HTTP/1.1 " + std::to_string(status) + " X", lines);
}

ns::Data bytes(std::string_view s) { return ns::Data(s.begin(), s.end()); }

struct Outcome {
    ns::Value object;
    std::optional<ns::Error> error;
};

// The error counts as reported only when its domain is non-empty after the call.
Outcome serialize(const JSONResponseSerializer& s, int status, const char* type, const ns::Data* data) {
    const auto r = response(status, type);
    ns::Error error;
    Outcome out;
    out.object = s.responseObjectForResponse(&r, data, &error);
    if (!error.domain().empty()) out.error = error;
    return out;
}

// Looks up the entry stored under kUnderlyingErrorKey and compares its domain and code fields with
// the ones given.
bool hasUnderlying(const ns::Error& e, const char* domain, long code) {
    auto it = e.userInfo().find(net::kUnderlyingErrorKey);
    return it != e.userInfo().end() && it->second.get("domain").asString() == domain && it->second.get("code").asInt() == code;
}

// Covers good and failing statuses, right and wrong content types, a malformed body, an empty body
// and a missing body.
TEST(JSONResponseSerializerTest, DecodesWhatItAcceptsAndReportsTheRest) {
    JSONResponseSerializer serializer;
    const ns::Data object = bytes(R"({"success": 1, "user": {"name": "x"}})");
    const ns::Data errorBody = bytes(R"({"errorCode": 311, "errorMessage": "Invalid credentials"})");
    const ns::Data html = bytes("<html><body>Bad gateway</body></html>");
    const ns::Data broken = bytes(R"({"pageItems": [{"id": 1)");
    const ns::Data empty;

    // 2xx JSON: the object, no error.
    auto ok = serialize(serializer, 200, "application/json; charset=utf-8", &object);
    EXPECT_FALSE(ok.error);
    EXPECT_EQ(ok.object.get("user").get("name").asString(), "x");
    // text/javascript is also accepted for a 2xx status.
    EXPECT_FALSE(serialize(serializer, 201, "text/javascript", &object).error);

    // A failure status still decodes its JSON body, and the error carries the response and body.
    auto failed = serialize(serializer, 400, "application/json", &errorBody);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->domain(), net::kURLResponseSerializationErrorDomain);
    EXPECT_EQ(failed.error->code(), ns::kURLErrorBadServerResponse);
    // The description combines the status text with the numeric code.
    EXPECT_EQ(failed.error->localizedDescription(), "Request failed: bad request (400)");
    EXPECT_EQ(failed.object.get("errorCode").asInt(), 311);
    // The response that produced the error can be recovered from the error itself, together with
    // the raw body under the data key.
    auto carried = net::responseOfError(*failed.error);
    ASSERT_TRUE(carried);
    EXPECT_EQ(carried->statusCode(), 400);
    EXPECT_EQ(*failed.error->userInfo().at(net::kURLResponseSerializationErrorDataKey).getData(), errorBody);

    // A wrong content type is not read at all.
    auto wrongType = serialize(serializer, 200, "text/html", &object);
    ASSERT_TRUE(wrongType.error);
    EXPECT_EQ(wrongType.error->code(), ns::kURLErrorCannotDecodeContentData);
    EXPECT_TRUE(wrongType.object.isNull());

    // Both wrong: the status error, with the content-type error under it.
    auto both = serialize(serializer, 502, "text/html", &html);
    ASSERT_TRUE(both.error);
    EXPECT_EQ(both.error->code(), ns::kURLErrorBadServerResponse);
    EXPECT_TRUE(hasUnderlying(*both.error, net::kURLResponseSerializationErrorDomain, ns::kURLErrorCannotDecodeContentData));
    EXPECT_TRUE(both.object.isNull());

    // Malformed JSON: a clear parse error, alone or under the status error.
    auto malformed = serialize(serializer, 200, "application/json", &broken);
    ASSERT_TRUE(malformed.error);
    EXPECT_EQ(malformed.error->domain(), ns::kCocoaErrorDomain);
    EXPECT_EQ(malformed.error->code(), net::kPropertyListReadCorruptError);
    EXPECT_TRUE(malformed.object.isNull());
    auto malformedFailure = serialize(serializer, 500, "application/json", &broken);
    ASSERT_TRUE(malformedFailure.error);
    EXPECT_EQ(malformedFailure.error->code(), ns::kURLErrorBadServerResponse);
    EXPECT_TRUE(hasUnderlying(*malformedFailure.error, ns::kCocoaErrorDomain, net::kPropertyListReadCorruptError));

    // An empty body is nothing, not an error; with a failure status only the status counts.
    auto nothing = serialize(serializer, 200, "application/json", &empty);
    EXPECT_FALSE(nothing.error);
    EXPECT_TRUE(nothing.object.isNull());
    auto emptyFailure = serialize(serializer, 500, nullptr, &empty);
    ASSERT_TRUE(emptyFailure.error);
    EXPECT_EQ(emptyFailure.error->code(), ns::kURLErrorBadServerResponse);
    auto noBody = serialize(serializer, 500, "application/json", nullptr);
    ASSERT_TRUE(noBody.error);
    EXPECT_EQ(noBody.error->code(), ns::kURLErrorBadServerResponse);
}

// A bare 42 fails by default and decodes once fragments are allowed.
TEST(JSONResponseSerializerTest, FragmentsAndNullsAsConfigured) {
    JSONResponseSerializer serializer;
    const ns::Data fragment = bytes("42");
    EXPECT_TRUE(serialize(serializer, 200, "application/json", &fragment).error);
    serializer.setAllowsFragments(true);
    auto allowed = serialize(serializer, 200, "application/json", &fragment);
    EXPECT_FALSE(allowed.error);
    EXPECT_EQ(allowed.object.asInt(), 42);

    const ns::Data withNulls = bytes(R"({"a": null, "b": [{"c": null, "d": 1}]})");
    // Keys with null values stay by default. With removal switched on, they are stripped at every
    // depth, including dicts inside arrays.
    EXPECT_TRUE(serialize(serializer, 200, "application/json", &withNulls).object.contains("a"));
    serializer.setRemovesKeysWithNullValues(true);
    auto stripped = serialize(serializer, 200, "application/json", &withNulls).object;
    EXPECT_FALSE(stripped.contains("a"));
    EXPECT_FALSE(stripped.get("b")[0].contains("c"));
    EXPECT_EQ(stripped.get("b")[0].get("d").asInt(), 1);
}

// The application's serializer keeps the base's decoding and replaces its
// error by one made from the body.
class ServiceErrorSerializer : public JSONResponseSerializer {
public:
    // Runs the base into a local error. If the base reported an error and a body exists, it
    // reparses the body itself and builds a new error from its errorCode, or 0 when parsing fails.
    // The base's object is returned unchanged.
    ns::Value responseObjectForResponse(const net::HTTPURLResponse* r, const ns::Data* data, ns::Error* error) const override {
        ns::Error base;
        ns::Value object = JSONResponseSerializer::responseObjectForResponse(r, data, &base);
        if (!base.domain().empty() && data) {
            auto reread = parseJSON(*data, true, nullptr);
            const long code = reread ? reread->get("errorCode").asInt() : 0;
            // A null error pointer is allowed, and then the replacement error is discarded.
            if (error) *error = ns::Error("ServiceErrorDomain", code, "service error");
        }
        return object;
    }
};

// At 200 with text/html the base flags the content type, so the error returned is the service
// error with code 304.
TEST(JSONResponseSerializerTest, CanBeSubclassed) {
    ServiceErrorSerializer serializer;
    const ns::Data body = bytes(R"({"errorCode": 304})");
    auto r = response(200, "text/html");
    ns::Error error;
    serializer.responseObjectForResponse(&r, &body, &error);
    EXPECT_EQ(error.domain(), "ServiceErrorDomain");
    EXPECT_EQ(error.code(), 304);
}

}  // namespace
