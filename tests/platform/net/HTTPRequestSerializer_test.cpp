/*
 * Tests how the request serializer turns a parameter tree into a query string, a URL-encoded form
 * body or a multipart body. They also check that its default headers obey the same header rules as
 * a single request. A small multipart reader splits a body at the boundary taken from the
 * request's Content-Type, the way a server reads it, so the tests check the bytes on the wire and
 * not the builder's own view of them.
 */
#include "net/HTTPRequestSerializer.h"

#include <gtest/gtest.h>

#include "support/TestEnvironment.h"

namespace {

using net::HTTPRequestSerializer;

// Copies the body bytes into a string so they can be compared as text.
std::string bodyText(const net::URLRequest& r) { return std::string(r.httpBody().begin(), r.httpBody().end()); }

// Keys come out sorted. A nested dict becomes c[d], an array repeats e[], a null value leaves a
// bare key and true becomes 1. Reserved characters are escaped except / and ?, so "x&y=z" becomes
// x%26y%3Dz.
TEST(HTTPRequestSerializerTest, QueryStringIsSortedNestedAndEscaped) {
    ns::Value parameters = ns::Value::dict({
        {"b", "x&y=z"},
        {"a", 1},
        {"c", ns::Value::dict({{"d", true}})},
        {"e", ns::Value::array({"1", "2"})},
        {"f", ns::Value()},
        {"g", 1.5},
        {"h", "\xC3\xBC /?+#"},
    });
    EXPECT_EQ(HTTPRequestSerializer::queryStringFromParameters(parameters),
              "a=1&b=x%26y%3Dz&c%5Bd%5D=1&e%5B%5D=1&e%5B%5D=2&f&g=1.5&h=%C3%BC%20/?%2B%23");
    EXPECT_EQ(HTTPRequestSerializer::queryStringFromParameters(ns::Value()), "");
}

// GET puts the parameters in the URL. An existing query stays first with the new pairs after it,
// and a fragment stays at the end. POST writes a form body with its Content-Type.
TEST(HTTPRequestSerializerTest, ParametersGoIntoTheQueryOrTheFormBody) {
    auto serializer = HTTPRequestSerializer::serializer();
    // A default header set on the serializer is copied into every request it builds afterwards.
    serializer->setValue("Vantuo 1.0 (iPhone; iPhone OS 10.3; en_US)", "User-Agent");
    const ns::Value parameters = ns::Value::dict({{"apikey", "k"}, {"station", "42"}});

    auto get = serializer->requestWithMethod("GET", "https://api.vantuo.test/info/v2/search/station", parameters);
    ASSERT_TRUE(get);
    EXPECT_EQ(get->url().absoluteString(), "https://api.vantuo.test/info/v2/search/station?apikey=k&station=42");
    EXPECT_TRUE(get->httpBody().empty());
    EXPECT_EQ(get->valueForHTTPHeaderField("User-Agent"), "Vantuo 1.0 (iPhone; iPhone OS 10.3; en_US)");

    auto withQuery = serializer->requestWithMethod("GET", "https://h.test/p?x=1#top", parameters);
    EXPECT_EQ(withQuery->url().absoluteString(), "https://h.test/p?x=1&apikey=k&station=42#top");

    auto noParameters = serializer->requestWithMethod("GET", "https://h.test/p", ns::Value());
    EXPECT_EQ(noParameters->url().absoluteString(), "https://h.test/p");

    auto post = serializer->requestWithMethod("POST", "https://h.test/user/login",
                                              ns::Value::dict({{"login", "a b"}, {"password", "p&w=d"}}));
    ASSERT_TRUE(post);
    EXPECT_EQ(post->httpMethod(), "POST");
    EXPECT_EQ(post->url().absoluteString(), "https://h.test/user/login");
    EXPECT_EQ(post->valueForHTTPHeaderField("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(bodyText(*post), "login=a%20b&password=p%26w%3Dd");

    // A POST with no parameters gets neither a body nor a Content-Type.
    auto emptyPost = serializer->requestWithMethod("POST", "https://h.test/user/logout", ns::Value());
    EXPECT_TRUE(emptyPost->httpBody().empty());
    EXPECT_FALSE(emptyPost->valueForHTTPHeaderField("Content-Type"));

    // A URL that does not parse returns no request and fills the error with the URL domain and the
    // bad-URL code.
    ns::Error error;
    EXPECT_FALSE(serializer->requestWithMethod("GET", "not an address", parameters, &error));
    EXPECT_EQ(error.domain(), ns::kURLErrorDomain);
    EXPECT_EQ(error.code(), ns::kURLErrorBadURL);
}

// Default headers refuse CR/LF values and bad names just as URLRequest does, and a refused header
// leaves the defaults empty.
TEST(HTTPRequestSerializerTest, DefaultHeadersNeverSplitARequest) {
    HTTPRequestSerializer serializer;
    EXPECT_FALSE(serializer.setValue("x\r\nCookie: stolen=1", "User-Agent"));
    EXPECT_FALSE(serializer.setValue("x", "Bad Name"));
    EXPECT_TRUE(serializer.HTTPRequestHeaders().empty());
}

// A multipart body as a server reads it: parts between boundaries.
struct Parsed {
    std::vector<std::pair<std::string, std::string>> parts;  // head, body
    // Set to true only when the closing delimiter with "--" and CRLF ends the body exactly.
    bool wellFormed = false;
};

// The body must start with the delimiter. Each delimiter is followed by CRLF, a head up to a blank
// line and a body up to the next CRLF plus delimiter. For "--B\r\nH\r\n\r\nX\r\n--B--\r\n" the
// head is "H", the body is "X", and the closing "--\r\n" ends at index 20, the string's size.
Parsed parseMultipart(const std::string& body, const std::string& boundary) {
    Parsed result;
    const std::string delimiter = "--" + boundary;
    std::size_t pos = body.find(delimiter);
    // This also rejects npos, so a body without any delimiter stays not well formed.
    if (pos != 0) return result;
    while (true) {
        pos += delimiter.size();
        if (body.compare(pos, 4, "--\r\n") == 0) {
            result.wellFormed = pos + 4 == body.size();
            return result;
        }
        if (body.compare(pos, 2, "\r\n") != 0) return result;
        pos += 2;
        const auto headEnd = body.find("\r\n\r\n", pos);
        // If headEnd is npos the search also yields npos, which the next check catches.
        const auto next = body.find("\r\n" + delimiter, headEnd);
        if (headEnd == std::string::npos || next == std::string::npos) return result;
        result.parts.emplace_back(body.substr(pos, headEnd - pos), body.substr(headEnd + 4, next - headEnd - 4));
        // Leaves pos on the next delimiter so the loop's first step skips over it.
        pos = next + 2;
    }
}

// Parameters become their own parts ahead of the appended parts, in append order. The file data
// holds "--" and a zero byte to show that binary passes through unchanged.
TEST(HTTPRequestSerializerTest, MultipartBodyHasTheParametersThenTheParts) {
    HTTPRequestSerializer serializer;
    const ns::Data jpeg = {0xFF, 0xD8, 0xFF, 0xE0, '-', '-', 0x00, 0xFF, 0xD9};
    auto request = serializer.multipartFormRequestWithMethod(
        "POST", "https://h.test/user/update", ns::Value::dict({{"newsletter", "true"}}), [&](net::MultipartFormData& form) {
            form.appendPartWithFileData(jpeg, "image", "image.jpg", "image/jpeg");
            // The name carries a quote and a CRLF, and these must be percent-escaped so the head
            // stays one line.
            form.appendPartWithFormData(ns::Data{'v'}, "evil\"\r\nX-Injected: 1");
        });
    ASSERT_TRUE(request);
    const std::string type = request->valueForHTTPHeaderField("Content-Type").value_or("");
    ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u) << type;
    // The boundary is the text after the first '=', which is the only '=' in this header.
    const std::string boundary = type.substr(type.find('=') + 1);

    const Parsed parsed = parseMultipart(bodyText(*request), boundary);
    ASSERT_TRUE(parsed.wellFormed);
    ASSERT_EQ(parsed.parts.size(), 3u);
    EXPECT_EQ(parsed.parts[0].first, "Content-Disposition: form-data; name=\"newsletter\"");
    EXPECT_EQ(parsed.parts[0].second, "true");
    EXPECT_NE(parsed.parts[1].first.find("name=\"image\"; filename=\"image.jpg\""), std::string::npos);
    EXPECT_NE(parsed.parts[1].first.find("Content-Type: image/jpeg"), std::string::npos);
    EXPECT_EQ(parsed.parts[1].second, std::string(jpeg.begin(), jpeg.end()));
    // The hostile name stays inside its quotes: one header line, nothing injected.
    EXPECT_EQ(parsed.parts[2].first, "Content-Disposition: form-data; name=\"evil%22%0D%0AX-Injected: 1\"");
}

// The first part contains "--" plus the current boundary, so building the body must pick a new
// boundary that the part no longer contains.
TEST(HTTPRequestSerializerTest, BoundaryIsChosenAgainWhenAPartContainsIt) {
    net::MultipartFormData form;
    const std::string first = form.boundary();
    const std::string trap = "--" + first;
    form.appendPartWithFormData(ns::Data(trap.begin(), trap.end()), "trap");
    // boundary() is read again after body(), because the replacement is chosen by then.
    const ns::Data body = form.body();
    EXPECT_NE(form.boundary(), first);
    const Parsed parsed = parseMultipart(std::string(body.begin(), body.end()), form.boundary());
    ASSERT_TRUE(parsed.wellFormed);
    ASSERT_EQ(parsed.parts.size(), 1u);
    EXPECT_EQ(parsed.parts[0].second, trap);
}

}  // namespace
