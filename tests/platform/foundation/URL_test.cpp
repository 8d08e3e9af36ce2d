#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/URL.h"

using ns::CharacterSet;
using ns::QueryItem;
using ns::URL;

namespace {

URL mustParse(std::string_view text) {
    auto url = URL::parse(text);
    EXPECT_TRUE(url.has_value()) << text;
    return url.value_or(URL());
}

}  // namespace

TEST(URLParse, ComponentsOfValidURLs) {
    struct Case {
        const char* text;
        const char* scheme;
        const char* host;
        std::optional<int> port;
        const char* path;
        std::optional<std::string> query;
        std::optional<std::string> fragment;
    };
    const Case cases[] = {
        {"http://example.com", "http", "example.com", std::nullopt, "", std::nullopt, std::nullopt},
        {"HTTP://Stream.Example.COM:8000/Live/Radio.mp3?x=1#Top", "http", "stream.example.com", 8000,
         "/Live/Radio.mp3", "x=1", "Top"},
        {"https://user:pw@host/a%20b/?", "https", "host", std::nullopt, "/a b", "", std::nullopt},
        {"http://[FE80::1]:8080/x", "http", "fe80::1", 8080, "/x", std::nullopt, std::nullopt},
        {"http://[::ffff:192.0.2.1]/", "http", "::ffff:192.0.2.1", std::nullopt, "/", std::nullopt, std::nullopt},
        {"http://[fe80::1%25eth0]/", "http", "fe80::1%eth0", std::nullopt, "/", std::nullopt, std::nullopt},
        {"http://host:/p", "http", "host", std::nullopt, "/p", std::nullopt, std::nullopt},
        {"vantuo://station/123", "vantuo", "station", std::nullopt, "/123", std::nullopt, std::nullopt},
        {"mailto:someone@example.com", "mailto", "", std::nullopt, "someone@example.com", std::nullopt,
         std::nullopt},
        {"file:///tmp/a%C3%A4.m3u", "file", "", std::nullopt, "/tmp/a\xC3\xA4.m3u", std::nullopt, std::nullopt},
        {"../relative/path?q", "", "", std::nullopt, "../relative/path", "q", std::nullopt},
        {"//cdn.example.com/logo.png", "", "cdn.example.com", std::nullopt, "/logo.png", std::nullopt,
         std::nullopt},
        {"", "", "", std::nullopt, "", std::nullopt, std::nullopt},
        {"http://a/b?q=a:b@c/d?e&f=(1)", "http", "a", std::nullopt, "/b", "q=a:b@c/d?e&f=(1)", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = URL::parse(c.text);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->absoluteString(), c.text);
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->port(), c.port);
        EXPECT_EQ(url->path(), c.path);
        EXPECT_EQ(url->query(), c.query);
        EXPECT_EQ(url->fragment(), c.fragment);
    }
}

TEST(URLParse, UserAndPasswordAreDecoded) {
    auto url = mustParse("ftp://us%40er:p%3Ass@host/");
    EXPECT_EQ(url.user(), "us@er");
    EXPECT_EQ(url.password(), "p:ss");
    EXPECT_EQ(mustParse("http://host/").user(), "");
}

// A password never reaches the console or the log, in whatever form an
// address was typed; what holds none, or only something like one in its
// path, port or query, is shown as it is.
TEST(AddressPassword, IsRemovedInEveryFormAnAddressIsTyped) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://user:secret@host/x", "http://user@host/x"},
        {"HTTPS://user:secret@host:8000/", "HTTPS://user@host:8000/"},
        {"https://:secret@host:8000/", "https://@host:8000/"},
        {"http://u:p@q@host/", "http://u@host/"},
        {"//user:secret@host/x", "//user@host/x"},
        {"user:secret@host/x", "user@host/x"},
        {"user:secret@host:8000", "user@host:8000"},
        {"  http://user:secret@host/", "  http://user@host/"},
        {"http:user:secret@host/x", "http:user@host/x"},
        {"http:\\\\user:secret@host/x", "http:\\\\user@host/x"},
        {"http:///user:secret@host/x", "http:///user@host/x"},
        {"ftp://user:secret@host/\x1b[2J", "ftp://user@host/\x1b[2J"},
        {"http://user:se/cret@host/x", "http://user@host/x"},
        {"http://user:secret@[::1]:8000/", "http://user@[::1]:8000/"},
        {"http://user@host/x", "http://user@host/x"},
        {"http://host/a@b:c", "http://host/a@b:c"},
        {"http://host:8000/a@b", "http://host:8000/a@b"},
        {"http://[::1]:8000/a@b", "http://[::1]:8000/a@b"},
        {"http://host/?to=a:b@c", "http://host/?to=a:b@c"},
        {"not an address", "not an address"},
    };
    for (const auto& [typed, shown] : cases) EXPECT_EQ(ns::addressWithoutPassword(typed), shown) << typed;
}

// A "?" or "#" in a password ends the authority where a reader of the
// address ends it, inside the password, and the "@" comes after it: the
// password is still hidden.
TEST(AddressPassword, IsRemovedWhenItHoldsAQueryOrFragmentMark) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://user:se?cret@127.0.0.1:1/x", "http://user@127.0.0.1:1/x"},
        {"http://user:se#cret@host/x", "http://user@host/x"},
        {"http://user:?secret@host/", "http://user@host/"},
        {"http://user:secret?@host", "http://user@host"},
        {"http://user:s@e?cret@host/x", "http://user@host/x"},
        {"http://user:12?34@host/x", "http://user@host/x"},
        {"http://user:se/c?ret@host/x", "http://user@host/x"},
        {"//user:se?cret@host/x", "//user@host/x"},
        {"user:se#cret@host", "user@host"},
        // What holds none stays, a query with an "@" too.
        {"http://host:8000/?mail=a@b", "http://host:8000/?mail=a@b"},
        {"http://user:secret@host/x?mail=a@b", "http://user@host/x?mail=a@b"},
        {"http://host?a=b:c", "http://host?a=b:c"},
        // Digits and then a "?" may be a port or a password: the "@" after
        // them is taken to end a password.
        {"http://host:8000?mail=a@b", "http://host@b"},
    };
    for (const auto& [typed, shown] : cases) EXPECT_EQ(ns::addressWithoutPassword(typed), shown) << typed;
}

TEST(URLParse, RejectsWhatThePlatformRejects) {
    const char* bad[] = {
        "http://example.com/a b",      // space
        " http://example.com/",        // leading space
        "http://example.com/\t",       // control character
        "http://example.com/\x7f",     // DEL
        "http://example.com/%zz",      // malformed escape
        "http://example.com/%4",       // truncated escape
        "http://example.com/?q=%",     // escape cut off at the end
        "http://exa mple.com/",        // space in the host
        "http://[::1/",                // unclosed IPv6 literal
        "http://[not:an:address]/",    // not IPv6
        "http://[::1]x/",              // junk after the literal
        "http://host:80a/",            // port not a number
        "http://host:99999/",          // port out of range
        "http://host/a#b#c",           // second "#"
        "http://host/a|b",             // "|" is not allowed
        "http://host/\"quoted\"",      // quote
        "http://host/{x}",             // braces
        "http://host/a[0]",            // brackets outside the host
        "http://host/\xC3\xA4",        // raw non-ASCII
    };
    for (const char* text : bad) EXPECT_FALSE(URL::parse(text).has_value()) << text;
}

TEST(URLParse, PathAccessors) {
    struct Case {
        const char* text;
        const char* path;
        const char* last;
        const char* ext;
    };
    const Case cases[] = {
        {"http://a/b/c.m3u", "/b/c.m3u", "c.m3u", "m3u"},
        {"http://a/b/list.PLS?x=y.mp3", "/b/list.PLS", "list.PLS", "PLS"},
        {"http://a/b/dir/", "/b/dir", "dir", ""},
        {"http://a/", "/", "/", ""},
        {"http://a", "", "", ""},
        {"http://a/.hidden", "/.hidden", ".hidden", ""},
        {"http://a/archive.tar.gz", "/archive.tar.gz", "archive.tar.gz", "gz"},
        {"http://a/my%20song.aac", "/my song.aac", "my song.aac", "aac"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = mustParse(c.text);
        EXPECT_EQ(url.path(), c.path);
        EXPECT_EQ(url.lastPathComponent(), c.last);
        EXPECT_EQ(url.pathExtension(), c.ext);
    }
    EXPECT_EQ(mustParse("http://a/my%20song/").percentEncodedPath(), "/my%20song/");
}

// RFC 3986 section 5.4: the normal and abnormal examples.
TEST(URLResolve, RFC3986Examples) {
    auto base = mustParse("http://a/b/c/d;p?q");
    const std::pair<const char*, const char*> cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        // Abnormal examples.
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"},
    };
    for (const auto& [ref, expected] : cases) {
        auto resolved = base.resolve(ref);
        ASSERT_TRUE(resolved.has_value()) << ref;
        EXPECT_EQ(resolved->absoluteString(), expected) << ref;
    }
}

TEST(URLResolve, PlaylistEntriesAgainstTheirPlaylist) {
    auto playlist = mustParse("http://Radio.Example.com:8000/live/list.m3u?token=abc");
    EXPECT_EQ(playlist.resolve("stream.mp3")->absoluteString(), "http://Radio.Example.com:8000/live/stream.mp3");
    EXPECT_EQ(playlist.resolve("https://other.example/s.aac")->absoluteString(), "https://other.example/s.aac");
    EXPECT_EQ(mustParse("http://host").resolve("a")->absoluteString(), "http://host/a");
    // An invalid reference gives nothing rather than a half-built URL.
    EXPECT_FALSE(playlist.resolve("bad path.mp3").has_value());
}

// Against a relative base the result is relative too, and must still read
// back as the same path: a first segment with ":" is no scheme.
TEST(URLResolve, RelativeResultsReadBackAsPaths) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"./pq://a//o", "oo/x", "./pq://a//oo/x"},
        {"a/b", "c:d", "c:d"},  // a reference with a scheme stays one
        {"a/b", "./c:d", "a/c:d"},
        {"b", "./c:d", "./c:d"},
        {"x:y/z", "w", "x:y/w"},
    };
    for (const auto& [base, ref, expected] : cases) {
        auto resolved = mustParse(base).resolve(ref);
        ASSERT_TRUE(resolved) << base << " + " << ref;
        EXPECT_EQ(resolved->absoluteString(), expected) << base << " + " << ref;
        auto again = URL::parse(resolved->absoluteString());
        ASSERT_TRUE(again) << resolved->absoluteString();
        EXPECT_EQ(again->scheme(), resolved->scheme());
    }
}

TEST(URLBuild, AppendingPathComponent) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"http://a/b", "c", "http://a/b/c"},
        {"http://a/b/", "c", "http://a/b/c"},
        {"http://a", "c", "http://a/c"},
        {"http://a/b?q=1#f", "c d", "http://a/b/c%20d?q=1#f"},
        {"http://a/b/", "/c", "http://a/b/c"},
        {"file:///home/u/Documents", "Model.sqlite", "file:///home/u/Documents/Model.sqlite"},
        {"http://a/b", "x?y#z", "http://a/b/x%3Fy%23z"},
    };
    for (const auto& [base, component, expected] : cases)
        EXPECT_EQ(mustParse(base).appendingPathComponent(component).absoluteString(), expected) << base;
}

TEST(URLBuild, QueryItemsRoundTrip) {
    auto base = mustParse("https://api.example.com/search?old=1#frag");
    std::vector<QueryItem> items = {
        {"q", std::string("rock&roll")}, {"sum", std::string("a+b")}, {"name", std::string("Die Ärzte live")},
        {"flag", std::nullopt},           {"empty", std::string("")},
    };
    auto url = base.withQueryItems(items);
    EXPECT_EQ(url.absoluteString(),
              "https://api.example.com/search?q=rock%26roll&sum=a%2Bb&name=Die%20%C3%84rzte%20live&flag&empty=#frag");
    EXPECT_EQ(url.queryItems(), items);
    EXPECT_EQ(base.withQueryItems({}).absoluteString(), "https://api.example.com/search#frag");
}

// An item with an empty name and no value writes nothing of its own, but it
// is still an item: its separator must stay, wherever it stands.
TEST(URLBuild, EmptyItemsKeepTheirPlace) {
    auto base = mustParse("https://api.example.com/search");
    const std::vector<std::vector<QueryItem>> lists = {
        {{"", std::nullopt}, {"a", std::string("1")}},
        {{"a", std::string("1")}, {"", std::nullopt}, {"b", std::nullopt}},
        {{"", std::nullopt}, {"", std::nullopt}, {"", std::string("")}},
    };
    for (const auto& items : lists) EXPECT_EQ(base.withQueryItems(items).queryItems(), items);
    EXPECT_EQ(base.withQueryItems(lists[0]).absoluteString(), "https://api.example.com/search?&a=1");
}

TEST(URLBuild, QueryItemsOfReceivedURLs) {
    auto url = mustParse("vantuo://list.stations?a=1&b=x+y&c&d=&e=%C3%A4&&f=a=b");
    std::vector<QueryItem> expected = {
        {"a", std::string("1")}, {"b", std::string("x+y")}, {"c", std::nullopt},       {"d", std::string("")},
        {"e", std::string("\xC3\xA4")}, {"", std::nullopt}, {"f", std::string("a=b")},
    };
    EXPECT_EQ(url.queryItems(), expected);
    EXPECT_TRUE(mustParse("http://a/?").queryItems().empty());
    EXPECT_TRUE(mustParse("http://a/").queryItems().empty());
}

TEST(URLBuild, FileURL) {
    auto url = URL::fileURL("/tmp/My Music/a#1?.m3u");
    EXPECT_EQ(url.absoluteString(), "file:///tmp/My%20Music/a%231%3F.m3u");
    EXPECT_TRUE(url.isFileURL());
    EXPECT_EQ(url.path(), "/tmp/My Music/a#1?.m3u");
    EXPECT_EQ(url.pathExtension(), "m3u");
    // What fileURL writes parses back to the same URL.
    EXPECT_EQ(URL::parse(url.absoluteString()), url);
    EXPECT_TRUE(URL::fileURL("relative.txt").path().starts_with("/"));
    // A folder's name need not be UTF-8: the file system's path keeps its
    // bytes, where path() (the platform's) keeps them encoded.
    const std::string odd = "/home/bad\xFF\xFEname/Model.sqlite";
    EXPECT_EQ(URL::fileURL(odd).fileSystemPath(), odd);
    EXPECT_EQ(URL::fileURL(odd).path(), "/home/bad%FF%FEname/Model.sqlite");
    EXPECT_EQ(url.fileSystemPath(), "/tmp/My Music/a#1?.m3u");
}

TEST(PercentEncoding, CharacterSets) {
    const std::string all = "aZ09-._~!$&'()*+,;=:@/?#[] %\"<>\xC3\xA4";
    const std::pair<CharacterSet, const char*> cases[] = {
        {CharacterSet::Unreserved,
         "aZ09-._~%21%24%26%27%28%29%2A%2B%2C%3B%3D%3A%40%2F%3F%23%5B%5D%20%25%22%3C%3E%C3%A4"},
        {CharacterSet::URLQueryAllowed, "aZ09-._~!$&'()*+,;=:@/?%23%5B%5D%20%25%22%3C%3E%C3%A4"},
        {CharacterSet::URLPathAllowed, "aZ09-._~!$&'()*+,%3B=:@/%3F%23%5B%5D%20%25%22%3C%3E%C3%A4"},
        {CharacterSet::URLHostAllowed, "aZ09-._~!$&'()*+,;=:%40%2F%3F%23[]%20%25%22%3C%3E%C3%A4"},
        {CharacterSet::URLFragmentAllowed, "aZ09-._~!$&'()*+,;=:@/?%23%5B%5D%20%25%22%3C%3E%C3%A4"},
        {CharacterSet::URLUserAllowed, "aZ09-._~!$&'()*+,;=%3A%40%2F%3F%23%5B%5D%20%25%22%3C%3E%C3%A4"},
    };
    for (const auto& [set, expected] : cases) EXPECT_EQ(ns::percentEncode(all, set), expected);
}

TEST(PercentEncoding, ExplicitAsciiSet) {
    EXPECT_EQ(ns::percentEncode("a b/c.d", "abcd/"), "a%20b/c%2Ed");
    EXPECT_EQ(ns::percentEncode("A1", ""), "%41%31");
    // Bytes beyond ASCII are always encoded, whatever the set lists.
    EXPECT_EQ(ns::percentEncode("\xC3\xA4", "\xC3\xA4"), "%C3%A4");
}

TEST(PercentEncoding, EncodeQueryUsesUnreservedOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"rock&roll", "rock%26roll"}, {"a+b", "a%2Bb"}, {"a b", "a%20b"}, {"x=y", "x%3Dy"},
        {"100%", "100%25"},           {"a/b?c", "a%2Fb%3Fc"}, {"-._~", "-._~"},
    };
    for (const auto& [value, encoded] : cases)
        EXPECT_EQ(ns::encodeQuery({{"k", std::string(value)}}), std::string("k=") + encoded);
    EXPECT_EQ(ns::encodeQuery({{"a", std::string("1")}, {"b", std::string("x&y")}}), "a=1&b=x%26y");
    EXPECT_EQ(ns::encodeQuery({}), "");
}

TEST(PercentEncoding, Decode) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"a%20b", "a b"},
        {"%C3%A4%c3%a4", "\xC3\xA4\xC3\xA4"},
        {"a+b", "a+b"},
        {"plain", "plain"},
        {"", ""},
        {"%", std::nullopt},
        {"%4", std::nullopt},
        {"%G1", std::nullopt},
        {"%C3", std::nullopt},        // truncated sequence
        {"%C3%28", std::nullopt},     // bad continuation byte
        {"%C0%AF", std::nullopt},     // overlong "/"
        {"%ED%A0%80", std::nullopt},  // surrogate
        {"%F4%90%80%80", std::nullopt},  // above U+10FFFF
        {"%F0%9F%93%BB", "\xF0\x9F\x93\xBB"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(ns::percentDecode(text), expected) << text;
}

TEST(PercentEncoding, EncodeDecodeRoundTripsEveryByteSequence) {
    std::string text;
    for (int c = 1; c < 128; ++c) text += static_cast<char>(c);
    text += "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x93\xBB";
    for (auto set : {CharacterSet::Unreserved, CharacterSet::URLQueryAllowed, CharacterSet::URLPathAllowed,
                     CharacterSet::URLHostAllowed, CharacterSet::URLFragmentAllowed, CharacterSet::URLUserAllowed})
        EXPECT_EQ(ns::percentDecode(ns::percentEncode(text, set)), text);
}
