/*
 * Checks the HTTP message types on hand-built input, with no network involved. The tests cover
 * header maps that match names without regard to case, requests that refuse header fields and
 * methods able to split a request, the rule for which URL schemes can be loaded, response heads
 * parsed from a status line plus raw header lines, and a redirect counter with a hop limit.
 */
#include <gtest/gtest.h>

#include "net/HTTPURLResponse.h"
#include "net/URLConnection.h"
#include "net/URLRequest.h"

namespace {

// Dereferences the parse result without checking it, so it is only for literals that are known to
// parse.
ns::URL url(const char* text) { return *ns::URL::parse(text); }

TEST(HTTPHeaders, NamesCompareIgnoringCaseAndKeepFirstSpelling) {
    net::HTTPHeaders headers;
    EXPECT_TRUE(headers.set("Icy-MetaData", "1"));
    EXPECT_TRUE(headers.set("ICY-METADATA", "0"));
    EXPECT_EQ(headers.size(), 1u);
    EXPECT_EQ(headers.value("icy-metadata"), "0");
    EXPECT_EQ(headers.begin()->first, "Icy-MetaData");
    EXPECT_TRUE(headers.add("accept", "audio/mpeg"));
    EXPECT_TRUE(headers.add("Accept", "*/*"));
    EXPECT_EQ(headers.value("ACCEPT"), "audio/mpeg, */*");
    // remove also matches ignoring case, so one call drops the whole merged field.
    headers.remove("ACCEPT");
    EXPECT_FALSE(headers.contains("accept"));
}

// Every refused case must fail through both setValue and addValue and must leave the header map
// empty.
TEST(URLRequest, RefusesHeaderFieldsThatCouldSplitTheRequest) {
    net::URLRequest request(url("http://radio.example.net/live"));
    struct Case {
        const char* name;
        const char* value;
    };
    // The values carry CRLF, a lone LF or a lone CR. The names contain a space or a colon, or are
    // empty.
    const Case refused[] = {
        {"User-Agent", "Vantuo\r\nX-Injected: 1"},
        {"User-Agent", "Vantuo\nX-Injected: 1"},
        {"User-Agent", "Vantuo\rX"},
        {"Bad Name", "v"},
        {"Bad:Name", "v"},
        {"", "v"},
    };
    for (const Case& c : refused) {
        // Both setters take the value first and the field name second.
        EXPECT_FALSE(request.setValue(c.value, c.name)) << c.name << " / " << c.value;
        EXPECT_FALSE(request.addValue(c.value, c.name)) << c.name << " / " << c.value;
    }
    // The explicit three-byte view keeps the embedded NUL in the value, which a plain C string
    // would have cut off before the check could see it.
    EXPECT_FALSE(request.setValue(std::string_view("a\0b", 3), "User-Agent"));
    EXPECT_TRUE(request.allHTTPHeaderFields().empty());

    EXPECT_TRUE(request.setValue("Vantuo/1.0 (Linux)", "User-Agent"));
    EXPECT_EQ(request.valueForHTTPHeaderField("user-agent"), "Vantuo/1.0 (Linux)");
    // A nullopt value deletes the field, whatever the spelling of its name.
    EXPECT_TRUE(request.setValue(std::nullopt, "USER-AGENT"));
    EXPECT_FALSE(request.valueForHTTPHeaderField("User-Agent"));

    // Methods are stored upper-cased. An input that is not a single token is dropped silently and
    // the earlier method stays.
    request.setHTTPMethod("post");
    EXPECT_EQ(request.httpMethod(), "POST");
    request.setHTTPMethod("GET /evil HTTP/1.1\r\n");
    EXPECT_EQ(request.httpMethod(), "POST") << "a method that is no token is ignored";
}

// Only http and https count as loadable, and the scheme matches regardless of case. A URL with no
// host is refused too.
TEST(URLRequest, LoadableOnlyOverHttpAndHttps) {
    EXPECT_TRUE(net::isLoadableURL(url("http://a.example.net/")));
    EXPECT_TRUE(net::isLoadableURL(url("HTTPS://a.example.net/")));
    for (const char* text : {"ftp://a.example.net/x", "file:///etc/passwd", "mms://a.example.net/", "relative/path",
                             "http:///nohost"}) {
        auto parsed = ns::URL::parse(text);
        // A text that fails to parse and a parsed URL that is refused both count as not loadable.
        EXPECT_FALSE(parsed && net::isLoadableURL(*parsed)) << text;
    }
}

// A status line is a protocol token followed by a three-digit code. ICY is accepted in any case
// and reported upper-cased. A missing code or a four-digit code yields no response.
TEST(HTTPURLResponse, ReadsStatusLinesOfBothProtocols) {
    struct Case {
        const char* statusLine;
        std::optional<int> status;
        const char* version;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK", 200, "HTTP/1.1"},
        {"HTTP/1.0 404 Not Found", 404, "HTTP/1.0"},
        {"HTTP/2 302", 302, "HTTP/2"},
        {"ICY 200 OK", 200, "ICY"},
        {"icy 401 Service Unavailable", 401, "ICY"},
        {"ICY", std::nullopt, ""},
        {"HTTP/1.1 2000 OK", std::nullopt, ""},
        {"HTTP/1.1 OK", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        auto response = net::HTTPURLResponse::fromHead(url("http://a.example.net/"), c.statusLine, {});
        // ASSERT ends the test when presence differs, so *c.status below is only read when both
        // sides have a value.
        ASSERT_EQ(response.has_value(), c.status.has_value()) << c.statusLine;
        if (!response) continue;
        EXPECT_EQ(response->statusCode(), *c.status) << c.statusLine;
        EXPECT_EQ(response->httpVersion(), c.version) << c.statusLine;
    }
}

// Each raw line splits at its first colon and drops the spaces after it. A line with no colon is
// discarded, and repeated names merge with ", " for lookup.
TEST(HTTPURLResponse, HeaderFieldsLengthAndContentType) {
    auto response = net::HTTPURLResponse::fromHead(
        url("http://a.example.net/"), "HTTP/1.1 200 OK",
        {"content-type:  Audio/MPEG ; Charset=\"UTF-8\"", "icy-metaint:16000", "Set-Cookie: a=1", "Set-Cookie: b=2",
         "Content-Length: 1234", "no colon here", "icy-url: http://station.example.net:8000/"});
    ASSERT_TRUE(response);
    EXPECT_EQ(response->valueForHTTPHeaderField("Content-Type"), "Audio/MPEG ; Charset=\"UTF-8\"");
    // The MIME type is lower-cased with its parameters removed. The charset loses its quotes and
    // is lower-cased, so "UTF-8" becomes utf-8.
    EXPECT_EQ(response->MIMEType(), "audio/mpeg");
    EXPECT_EQ(response->textEncodingName(), "utf-8");
    EXPECT_EQ(response->valueForHTTPHeaderField("ICY-METAINT"), "16000");
    EXPECT_EQ(response->valueForHTTPHeaderField("icy-url"), "http://station.example.net:8000/");
    EXPECT_EQ(response->expectedContentLength(), 1234);
    EXPECT_EQ(response->valueForHTTPHeaderField("set-cookie"), "a=1, b=2");
    int cookies = 0;
    // headerLines keeps each received line separately and with its spelling, so both Set-Cookie
    // lines count here.
    for (const auto& [name, value] : response->headerLines()) cookies += name == "Set-Cookie";
    EXPECT_EQ(cookies, 2) << "repeated fields stay separate in the raw lines";

    // A negative Content-Length reads as -1. No Content-Type gives an empty MIME type and no
    // encoding name.
    auto bare = net::HTTPURLResponse::fromHead(url("http://a.example.net/"), "ICY 200 OK", {"Content-Length: -5"});
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->expectedContentLength(), -1);
    EXPECT_EQ(bare->MIMEType(), "");
    EXPECT_FALSE(bare->textEncodingName());
}

// recordHop succeeds kMaxHops times and then refuses. The refused call leaves the count at ten,
// and reset makes hops possible again.
TEST(RedirectChain, StopsAfterTenHops) {
    net::RedirectChain chain;
    for (int hop = 1; hop <= net::RedirectChain::kMaxHops; ++hop) EXPECT_TRUE(chain.recordHop()) << hop;
    EXPECT_FALSE(chain.recordHop());
    EXPECT_EQ(chain.hops(), 10);
    chain.reset();
    EXPECT_TRUE(chain.recordHop());
}

}  // namespace
