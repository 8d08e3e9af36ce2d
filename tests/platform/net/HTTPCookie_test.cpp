/*
 * Tests cookie handling from header to disk. HTTPCookie::parseSetCookie turns a Set-Cookie value
 * and the response URL into a cookie or nothing; properties() and cookieWithProperties convert it
 * to and from the dictionary form the store keeps, and must accept the same cookies. matchesURL
 * and requestHeaderFieldsWithCookies decide what is sent back. HTTPCookieStorage replaces cookies,
 * drops expired ones, limits each domain and the whole jar, and writes persistent cookies to
 * defaultFilePath; each test reloads that file after resetSharedForTesting. The Sandbox fixture's
 * advance() moves the clock forward so that expiry and age order can be tested.
 */
#include "net/HTTPCookie.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/Paths.h"
#include "net/HTTPCookieStorage.h"
#include "net/HTTPURLResponse.h"
#include "support/TestEnvironment.h"

namespace {

using net::HTTPCookie;
using net::HTTPCookieStorage;

// The parse result is dereferenced unchecked, so every literal passed in must be a valid URL.
ns::URL url(const char* text) { return *ns::URL::parse(text); }

class CookieTest : public vantuo::test::Sandbox {};

// domain, path, secure and session are compared only when accepted is true; refused rows leave
// them empty.
struct ParseCase {
    const char* url;
    const char* setCookie;
    bool accepted;
    const char* domain;
    const char* path;
    bool secure;
    bool session;
};

TEST_F(CookieTest, SetCookieIsParsedAfterRFC6265) {
    // Without a Path, the default is the request path up to its last slash: "/info/v2/user/login"
    // gives "/info/v2/user", and "/login" gives "/". A Domain attribute is lowercased and stored
    // with a leading dot. It is refused unless the host lies under it, so "pi.vantuo.test" fails
    // for "api.vantuo.test". Secure is refused over http. A non-numeric Max-Age or a relative Path
    // is ignored, and an IP host keeps its Domain without a dot.
    const ParseCase cases[] = {
        {"https://api.vantuo.test/info/v2/user/login", "a=1; Path=/; HttpOnly", true, "api.vantuo.test", "/", false, true},
        {"https://api.vantuo.test/info/v2/user/login", "a=1", true, "api.vantuo.test", "/info/v2/user", false, true},
        {"https://api.vantuo.test/login", "a=1", true, "api.vantuo.test", "/", false, true},
        {"https://api.vantuo.test/x", "a=1; Domain=vantuo.test", true, ".vantuo.test", "/", false, true},
        {"https://api.vantuo.test/x", "a=1; Domain=.VANTUO.test", true, ".vantuo.test", "/", false, true},
        {"https://api.vantuo.test/x", "a=1; Domain=api.vantuo.test", true, ".api.vantuo.test", "/", false, true},
        {"https://api.vantuo.test/x", "a=1; Domain=other.test", false, "", "", false, false},
        {"https://api.vantuo.test/x", "a=1; Domain=test", false, "", "", false, false},
        {"https://api.vantuo.test/x", "a=1; Domain=pi.vantuo.test", false, "", "", false, false},
        {"http://api.vantuo.test/x", "a=1; Secure", false, "", "", false, false},
        {"https://api.vantuo.test/x", "a=1; secure", true, "api.vantuo.test", "/", true, true},
        {"https://api.vantuo.test/x", "noequals", false, "", "", false, false},
        {"https://api.vantuo.test/x", "=value", false, "", "", false, false},
        {"https://api.vantuo.test/x", "a=b\x01c", false, "", "", false, false},
        {"https://api.vantuo.test/a/b", "a=1; Path=relative", true, "api.vantuo.test", "/a", false, true},
        {"https://api.vantuo.test/x", "a=1; Max-Age=60", true, "api.vantuo.test", "/", false, false},
        {"https://api.vantuo.test/x", "a=1; Max-Age=abc", true, "api.vantuo.test", "/", false, true},
        {"http://127.0.0.1:8080/x", "a=1; Domain=127.0.0.1", true, "127.0.0.1", "/", false, true},
        {"http://127.0.0.1:8080/x", "a=1; Domain=0.0.1", false, "", "", false, false},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(std::string(c.url) + "  " + c.setCookie);
        // ASSERT stops the loop at the first accept/refuse mismatch, so the property checks never
        // run on a missing cookie.
        auto cookie = HTTPCookie::parseSetCookie(c.setCookie, url(c.url));
        ASSERT_EQ(cookie.has_value(), c.accepted);
        if (!cookie) continue;
        EXPECT_EQ(cookie->name(), "a");
        EXPECT_EQ(cookie->domain(), c.domain);
        EXPECT_EQ(cookie->path(), c.path);
        EXPECT_EQ(cookie->isSecure(), c.secure);
        EXPECT_EQ(cookie->isSessionOnly(), c.session);
    }
}

TEST_F(CookieTest, ExpiryFromMaxAgeWinsOverExpiresAndZeroExpires) {
    const ns::Date now = ns::Date::now();
    // No now is passed here, so isExpired compares the past Expires date with the real clock.
    auto withExpires = HTTPCookie::parseSetCookie("a=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT", url("https://h.test/"));
    ASSERT_TRUE(withExpires && withExpires->expiresDate());
    // 1445412480 is that header date in seconds since 1970, showing the date is read as GMT.
    EXPECT_EQ(withExpires->expiresDate()->timeIntervalSince1970(), 1445412480);
    EXPECT_TRUE(withExpires->isExpired());

    // In both orders the expiry is now plus 3600, so Max-Age wins over Expires wherever it
    // appears.
    for (const char* text : {"a=1; Max-Age=3600; Expires=Wed, 21 Oct 2015 07:28:00 GMT",
                             "a=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT; Max-Age=3600"}) {
        // Passing now fixes the parse time, so the expected date can be compared exactly.
        auto c = HTTPCookie::parseSetCookie(text, url("https://h.test/"), now);
        ASSERT_TRUE(c && c->expiresDate());
        EXPECT_EQ(*c->expiresDate(), now.addingTimeInterval(3600)) << text;
    }
    // A Max-Age of zero or below gives a cookie that is already expired at now, which is how a
    // server deletes one.
    for (const char* text : {"a=1; Max-Age=0", "a=1; Max-Age=-5"}) {
        auto c = HTTPCookie::parseSetCookie(text, url("https://h.test/"), now);
        ASSERT_TRUE(c);
        EXPECT_TRUE(c->isExpired(now)) << text;
    }
}

// Several header date styles are accepted: the weekday form, the dashed form with a two-digit year
// ("94" read as 1994, "70" as 1970), the asctime form, and one with no weekday or zone. An
// impossible day (31 February), hour 25 or a year before 1601 gives nothing.
TEST_F(CookieTest, CookieDatesAreReadLeniently) {
    const struct {
        const char* text;
        std::optional<double> seconds;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
        {"Sun Nov  6 08:49:37 1994", 784111777},
        {"06 nov 1994 08:49:37", 784111777},
        {"Thu, 01-Jan-70 00:00:01 GMT", 1},
        {"Fri, 01 Jan 2038 00:00:00 GMT", 2145916800},
        {"Wed, 31 Feb 2016 00:00:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 25:00:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1600 08:49:37 GMT", std::nullopt},
        {"tomorrow", std::nullopt},
    };
    for (const auto& c : cases) {
        auto date = HTTPCookie::parseCookieDate(c.text);
        ASSERT_EQ(date.has_value(), c.seconds.has_value()) << c.text;
        if (date) {
            EXPECT_EQ(date->timeIntervalSince1970(), *c.seconds) << c.text;
        }
    }
}

TEST_F(CookieTest, CookiesGoOnlyWhereTheyMatch) {
    // Each test cookie is set from the root of api.vantuo.test, so only its attributes differ.
    auto make = [](const char* from, const char* header) { return *HTTPCookie::parseSetCookie(header, url(from)); };
    const HTTPCookie hostOnly = make("https://api.vantuo.test/", "a=1; Path=/");
    const HTTPCookie domain = make("https://api.vantuo.test/", "a=1; Domain=vantuo.test; Path=/");
    const HTTPCookie path = make("https://api.vantuo.test/", "a=1; Path=/info");
    const HTTPCookie slashPath = make("https://api.vantuo.test/", "a=1; Path=/info/");
    const HTTPCookie secure = make("https://api.vantuo.test/", "a=1; Path=/; Secure");
    const struct {
        const HTTPCookie* cookie;
        const char* url;
        bool matches;
    } cases[] = {
        {&hostOnly, "https://api.vantuo.test/x", true},
        {&hostOnly, "https://API.vantuo.test/x", true},
        {&hostOnly, "https://sub.api.vantuo.test/x", false},
        {&hostOnly, "https://vantuo.test/x", false},
        {&hostOnly, "https://www.vantuo.test/x", false},
        {&domain, "https://www.vantuo.test/x", true},
        {&domain, "https://vantuo.test/", true},
        {&domain, "https://evilvantuo.test/", false},
        {&path, "https://api.vantuo.test/info", true},
        {&path, "https://api.vantuo.test/info/v2/x", true},
        {&path, "https://api.vantuo.test/infox", false},
        {&path, "https://api.vantuo.test/", false},
        {&slashPath, "https://api.vantuo.test/info/v2", true},
        {&slashPath, "https://api.vantuo.test/info", false},
        {&secure, "https://api.vantuo.test/", true},
        {&secure, "http://api.vantuo.test/", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.cookie->matchesURL(url(c.url)), c.matches) << c.url;
}

TEST_F(CookieTest, PropertiesRoundTripAndReadThePlatformForms) {
    auto cookie = HTTPCookie::parseSetCookie("vantuo-stay-loggedin=abc; Path=/; Max-Age=600; Secure; HttpOnly",
                                             url("https://api.vantuo.test/info/v2/user/login"));
    ASSERT_TRUE(cookie);
    // Rebuilding from properties() must give an equal cookie with equal properties, flags and
    // expiry included.
    auto again = HTTPCookie::cookieWithProperties(cookie->properties());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *cookie);
    EXPECT_EQ(again->properties(), cookie->properties());

    // The form other stores write: strings for the flags, a text date, an origin instead of a domain.
    auto stored = HTTPCookie::cookieWithProperties(ns::Dictionary{
        {"Name", ns::Value("n")},
        {"Value", ns::Value("v")},
        {"Path", ns::Value("/")},
        {"OriginURL", ns::Value("https://api.vantuo.test/info/v2/user/account")},
        {"Secure", ns::Value("TRUE")},
        {"Expires", ns::Value("Fri, 01 Jan 2038 00:00:00 GMT")},
    });
    ASSERT_TRUE(stored);
    // OriginURL supplies the host, so the cookie is host-only for api.vantuo.test; the text "TRUE"
    // means Secure, and the text date is parsed like a header date.
    EXPECT_EQ(stored->domain(), "api.vantuo.test");
    EXPECT_TRUE(stored->isHostOnly());
    EXPECT_TRUE(stored->isSecure());
    EXPECT_EQ(stored->expiresDate()->timeIntervalSince1970(), 2145916800);

    // Entries that could break the Cookie header, or missing ones, make no cookie.
    EXPECT_FALSE(HTTPCookie::cookieWithProperties(ns::Dictionary{{"Name", ns::Value("n")}, {"Value", ns::Value("v")}}));
    // A value holding ";" would smuggle a second cookie into the Cookie header, and a name with CR
    // LF would start a new header line.
    EXPECT_FALSE(HTTPCookie::cookieWithProperties(ns::Dictionary{
        {"Name", ns::Value("n")}, {"Value", ns::Value("v; admin=1")}, {"Path", ns::Value("/")}, {"Domain", ns::Value("h.test")}}));
    EXPECT_FALSE(HTTPCookie::cookieWithProperties(ns::Dictionary{
        {"Name", ns::Value("n\r\nX")}, {"Value", ns::Value("v")}, {"Path", ns::Value("/")}, {"Domain", ns::Value("h.test")}}));
}

// A host can be something no cookie can be kept under ("." or a name with
// ";" or ","): such a cookie is refused when it is set, the same test as when
// the store reads it back, so a cookie accepted today is never lost on the
// next start.
TEST_F(CookieTest, WhatIsAcceptedIsWhatTheStoreCanRestore) {
    // Hosts ".", ";" and "a,b" are refused; an ordinary name and an IP with a port are accepted.
    const std::pair<const char*, bool> origins[] = {
        {"http://./", false},     {"http://;/", false},          {"http://a,b/", false},
        {"http://www.vantuo.test/", true}, {"http://127.0.0.1:8080/", true},
    };
    for (const auto& [origin, accepted] : origins) {
        // For every cookie that parseSetCookie accepts, whatever the Domain attribute, the
        // properties must be readable again; refused cookies are skipped.
        for (const char* setCookie : {"a=1", "a=1; Domain=vantuo.test", "a=1; Domain=."}) {
            auto cookie = HTTPCookie::parseSetCookie(setCookie, url(origin));
            if (cookie) {
                EXPECT_TRUE(HTTPCookie::cookieWithProperties(cookie->properties())) << origin << " " << setCookie;
            }
        }
        EXPECT_EQ(HTTPCookie::parseSetCookie("a=1", url(origin)).has_value(), accepted) << origin;
    }
    // The store's file is UTF-8 text: a cookie whose texts are not would
    // come back with bytes replaced, so it is refused when set.
    const ns::URL origin = url("https://api.vantuo.test/");
    // These texts are not valid UTF-8, in the value, the name, the path and an unread attribute
    // alike.
    for (const char* setCookie : {"a=caf\xE9", "caf\xE9=1", "a=1; Path=/caf\xE9", "a=1; SameSite=L\xE4x"}) {
        EXPECT_FALSE(HTTPCookie::parseSetCookie(setCookie, origin)) << setCookie;
        std::vector<std::string> values = {setCookie};
        // The bulk path applies the same refusal and returns an empty list.
        EXPECT_TRUE(HTTPCookie::cookiesWithSetCookieValues(values, origin).empty()) << setCookie;
    }
    // The same characters written as valid UTF-8 are accepted.
    EXPECT_TRUE(HTTPCookie::parseSetCookie("a=caf\xC3\xA9; Path=/caf\xC3\xA9", origin));
    EXPECT_FALSE(HTTPCookie::cookieWithProperties(ns::Dictionary{
        {"Name", ns::Value("n")}, {"Value", ns::Value("v")}, {"Path", ns::Value("/")}, {"Domain", ns::Value("h\xFF.test")}}));
    // A stored Max-Age of any size gives a date the store can write.
    auto huge = HTTPCookie::cookieWithProperties(ns::Dictionary{{"Name", ns::Value("n")}, {"Value", ns::Value("v")},
                                                                {"Path", ns::Value("/")}, {"Domain", ns::Value("h.test")},
                                                                {"Max-Age", ns::Value("1e300")}});
    ASSERT_TRUE(huge);
    EXPECT_LE(*huge->expiresDate(), ns::Date::distantFuture());
}

TEST_F(CookieTest, ResponseCookiesBecomeOneRequestHeader) {
    // Of the four header lines, "broken" has no "=" and Content-Type is no cookie, which leaves
    // two.
    net::HTTPURLResponse response = *net::HTTPURLResponse::fromHead(
        url("https://api.vantuo.test/info/v2/user/login"), "HTTP/1.1 200 OK",
        {"Set-Cookie: a=1; Path=/", "Set-Cookie: b=2; Path=/info", "Set-Cookie: broken", "Content-Type: text/plain"});
    auto cookies = HTTPCookie::cookiesWithResponseHeaderFields(response, response.url());
    ASSERT_EQ(cookies.size(), 2u);

    HTTPCookieStorage jar;
    jar.setCookies(cookies, response.url());
    auto forRequest = jar.cookiesForURL(url("https://api.vantuo.test/info/v2/search"));
    ASSERT_EQ(forRequest.size(), 2u);
    // For the same request, the cookie with the longer path comes first, and the header joins
    // name=value pairs with "; ".
    EXPECT_EQ(forRequest[0].name(), "b");  // the longer path first
    EXPECT_EQ(HTTPCookie::requestHeaderFieldsWithCookies(forRequest).value("Cookie"), "b=2; a=1");
    // No cookies give no fields at all, not an empty Cookie header.
    EXPECT_TRUE(HTTPCookie::requestHeaderFieldsWithCookies({}).empty());
}

TEST_F(CookieTest, StorageReplacesExpiresAndHonoursThePolicy) {
    HTTPCookieStorage jar;
    const ns::URL origin = url("https://api.vantuo.test/");
    jar.setCookies({*HTTPCookie::parseSetCookie("s=1; Path=/", origin)}, origin);
    // The creation date is read before the clock moves, so the check after the replacement can
    // show it was kept.
    const ns::Date created = jar.cookies().at(0).creationDate();
    advance(10);
    // Same name, domain and path: the new value replaces the old one and keeps the first creation
    // date.
    jar.setCookies({*HTTPCookie::parseSetCookie("s=2; Path=/", origin)}, origin);
    ASSERT_EQ(jar.cookies().size(), 1u);
    EXPECT_EQ(jar.cookies()[0].value(), "2");
    EXPECT_EQ(jar.cookies()[0].creationDate(), created);

    // Max-Age=0 for an existing name removes the cookie instead of storing it.
    jar.setCookies({*HTTPCookie::parseSetCookie("s=; Path=/; Max-Age=0", origin)}, origin);
    EXPECT_TRUE(jar.cookies().empty());

    jar.setCookies({*HTTPCookie::parseSetCookie("t=1; Path=/; Max-Age=60", origin)}, origin);
    // One second past its 60-second Max-Age, the cookie is left out of cookiesForURL.
    advance(61);
    EXPECT_TRUE(jar.cookiesForURL(origin).empty()) << "an expired cookie is never sent";

    // With Never, new cookies are dropped and the jar stays empty.
    jar.setCookieAcceptPolicy(net::HTTPCookieAcceptPolicy::Never);
    jar.setCookies({*HTTPCookie::parseSetCookie("u=1", origin)}, origin);
    EXPECT_TRUE(jar.cookies().empty());
}

TEST_F(CookieTest, OneDomainCannotGrowTheJarWithoutEnd) {
    HTTPCookieStorage jar;
    const ns::URL origin = url("https://api.vantuo.test/");
    // One cookie more than kMaxCookiesPerDomain, each a second apart, so c0 is the oldest.
    for (std::size_t i = 0; i <= HTTPCookieStorage::kMaxCookiesPerDomain; ++i) {
        jar.setCookie(*HTTPCookie::parseSetCookie("c" + std::to_string(i) + "=1; Path=/", origin));
        advance(1);
    }
    const auto cookies = jar.cookies();
    EXPECT_EQ(cookies.size(), HTTPCookieStorage::kMaxCookiesPerDomain);
    // The jar stays at the limit by evicting the oldest cookie, c0.
    EXPECT_TRUE(std::none_of(cookies.begin(), cookies.end(), [](const HTTPCookie& c) { return c.name() == "c0"; }));
}

// A folder in the cookie file's place while the program runs: nothing is
// saved, and that is told once for the run of failed saves (also when the
// failure came before anyone listened, as at launch); once a save
// succeeds, the next failure is told again. One met at the start is moved
// aside. A pipe there is read without waiting and replaced.
TEST_F(CookieTest, ACookieFileThatCannotBeWrittenIsToldOnce) {
    const auto file = HTTPCookieStorage::defaultFilePath();
    const ns::URL origin = url("https://api.vantuo.test/info/v2/user/login");
    const auto set = [&](const char* value) {
        HTTPCookieStorage::shared()->setCookies(
            {*HTTPCookie::parseSetCookie(std::string("vantuo-stay-loggedin=") + value + "; Path=/; Max-Age=86400", origin)},
            origin);
    };
    // The shared jar is created before the folder takes the file's place, so the folder is met by
    // a save while running and not at start, where it would be moved aside.
    HTTPCookieStorage::shared();
    std::filesystem::create_directories(file);
    std::vector<std::filesystem::path> told;
    set("before-anyone-listens");
    // The first failure happened with no handler set; it is reported as soon as one is installed.
    HTTPCookieStorage::setSaveFailureHandler([&told](const std::filesystem::path& f) { told.push_back(f); });
    EXPECT_EQ(told, std::vector<std::filesystem::path>{file});
    set("again");
    // A second failed save in the same run is not reported again.
    EXPECT_EQ(told.size(), 1u);
    // Removing the folder lets the next save succeed, which ends the run of failures, so the next
    // failure is reported.
    std::filesystem::remove(file);
    set("saved");
    std::filesystem::remove(file);
    std::filesystem::create_directories(file);
    set("not saved");
    EXPECT_EQ(told.size(), 2u);
    // The handler is cleared so the lambda, which holds a reference to the local told, is not left
    // installed.
    HTTPCookieStorage::setSaveFailureHandler(nullptr);

    std::filesystem::remove(file);
    // A pipe now sits where the file should be; the reset makes the next shared() read it as at a
    // start.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    HTTPCookieStorage::resetSharedForTesting();
    // Reading the pipe does not wait for a writer and gives an empty jar.
    EXPECT_TRUE(HTTPCookieStorage::shared()->cookies().empty());
    set("kept");
    // symlink_status is used so the check sees the entry itself: the pipe has been replaced by a
    // regular file.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)));

    std::filesystem::remove(file);
    std::filesystem::create_directories(file);
    // This time the folder is there when the jar starts; it is moved beside the file under
    // ".not-a-file" and a regular file is written in its place.
    HTTPCookieStorage::resetSharedForTesting();
    set("after a start");
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)));
    EXPECT_TRUE(std::filesystem::is_directory(ns::besideFile(file, ".not-a-file")));
}

TEST_F(CookieTest, PersistentCookiesSurviveARestartInAnOwnerOnlyFile) {
    const auto file = HTTPCookieStorage::defaultFilePath();
    const ns::URL origin = url("https://api.vantuo.test/info/v2/user/login");
    {
        auto jar = HTTPCookieStorage::shared();
        jar->setCookies({*HTTPCookie::parseSetCookie("vantuo-stay-loggedin=persistent-secret; Path=/; Max-Age=86400; Secure",
                                                     origin),
                         *HTTPCookie::parseSetCookie("session=session-secret; Path=/", origin)},
                        origin);
    }
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Only the owner may read or write the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string text = ns::readFile(file).value_or("");
    EXPECT_EQ(text.find("session-secret"), std::string::npos) << "session cookies stay in memory";

    // The reset makes the next shared() load the file as a fresh start would.
    HTTPCookieStorage::resetSharedForTesting();
    auto restarted = HTTPCookieStorage::shared();
    // The saved cookie has Path=/, so it also matches the account URL; only the persistent cookie
    // survives.
    auto cookies = restarted->cookiesForURL(url("https://api.vantuo.test/info/v2/user/account"));
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_EQ(cookies[0].value(), "persistent-secret");
    EXPECT_TRUE(cookies[0].isSecure());

    // A jar of more long cookies than the file may hold (3,000 of 4 KB,
    // from 60 sites) keeps the newest in a file the next start reads.
    HTTPCookieStorage::resetSharedForTesting();
    {
        std::vector<HTTPCookie> many;
        for (std::size_t i = 0; i < HTTPCookieStorage::kMaxCookies; ++i) {
            // i % 60 spreads the cookies over sixty sites, and each is set a second after the
            // last, so a higher number is newer.
            const ns::URL site = url(("https://site" + std::to_string(i % 60) + ".test/").c_str());
            many.push_back(*HTTPCookie::parseSetCookie(
                "c" + std::to_string(i) + "=" + std::string(4000, 'v') + "; Max-Age=86400", site));
            advance(1);
        }
        HTTPCookieStorage::shared()->setCookies(many, origin);
        EXPECT_EQ(HTTPCookieStorage::shared()->cookies().size(), HTTPCookieStorage::kMaxCookies);
    }
    // The written file stays within kMaxFileBytes even though the jar holds more than that.
    EXPECT_LE(ns::readFile(file).value_or("").size(), HTTPCookieStorage::kMaxFileBytes);
    HTTPCookieStorage::resetSharedForTesting();
    const auto kept = HTTPCookieStorage::shared()->cookies();
    // Trimming keeps more than half the cookies, keeps the newest, c2999, and drops the oldest,
    // c0.
    EXPECT_GT(kept.size(), HTTPCookieStorage::kMaxCookies / 2);
    EXPECT_TRUE(std::any_of(kept.begin(), kept.end(), [](const HTTPCookie& c) { return c.name() == "c2999"; }));
    EXPECT_TRUE(std::none_of(kept.begin(), kept.end(), [](const HTTPCookie& c) { return c.name() == "c0"; }));

    // A damaged file is an empty jar, not a crash.
    HTTPCookieStorage::resetSharedForTesting();
    // Truncated JSON with a wrongly typed entry, written with the same owner-only mode.
    ASSERT_TRUE(ns::writeFileAtomically(file, "{\"cookies\": [ {\"name\": 5}, \"x\" ", 0600));
    EXPECT_TRUE(HTTPCookieStorage::shared()->cookies().empty());
    // A final reset leaves no shared jar holding this state for later tests.
    HTTPCookieStorage::resetSharedForTesting();
}

}  // namespace
