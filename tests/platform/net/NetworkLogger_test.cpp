#include "net/NetworkLogger.h"

#include <gtest/gtest.h>

namespace {

using net::NetworkLogger;

ns::Data bodyBytes(std::string_view s) { return ns::Data(s.begin(), s.end()); }

void expectAbsent(const std::string& text, std::initializer_list<const char*> secrets) {
    for (const char* s : secrets) EXPECT_EQ(text.find(s), std::string::npos) << "'" << s << "' leaked in: " << text;
}

TEST(NetworkLoggerTest, SensitiveNames) {
    for (const char* name : {"apikey", "APIKEY", "api_key", "X-Api-Key", "password", "newPassword", "accesstoken",
                             "access_token", "id_token", "refreshToken", "Cookie", "Set-Cookie", "Authorization",
                             "email", "userEmail", "client_secret", "pwd", "key"}) {
        EXPECT_TRUE(NetworkLogger::isSensitiveName(name)) << name;
    }
    for (const char* name : {"station", "locale", "login", "query", "sessionuuid", "Content-Type", "User-Agent",
                             "streamtitle", "pageindex"}) {
        EXPECT_FALSE(NetworkLogger::isSensitiveName(name)) << name;
    }
}

TEST(NetworkLoggerTest, AddressesKeepTheirShapeWithoutSecrets) {
    const std::string url =
        "https://api.vantuo.test/info/v2/user/playlog?apikey=0123456789abcdef0123456789abcdef01234567&station=42"
        "&email=fan%40example.org&query=john%40example.com&sessionuuid=5F3C&locale=de_DE#token=frag-secret";
    const std::string shown = NetworkLogger::redactURL(url);
    expectAbsent(shown, {"0123456789abcdef", "fan%40example.org", "john%40example.com", "frag-secret"});
    EXPECT_NE(shown.find("station=42"), std::string::npos);
    EXPECT_NE(shown.find("sessionuuid=5F3C"), std::string::npos);
    EXPECT_NE(shown.find("apikey=<redacted>"), std::string::npos);
    EXPECT_EQ(shown.rfind("https://api.vantuo.test/info/v2/user/playlog?", 0), 0u);

    const std::string withUser = NetworkLogger::redactURL("https://listener:hunter2@h.test/path/mail@example.org");
    expectAbsent(withUser, {"hunter2", "listener", "mail@example.org"});
    EXPECT_EQ(withUser.rfind("https://<redacted>@h.test/path/", 0), 0u);
    // A Location may name its next address without a scheme.
    EXPECT_EQ(NetworkLogger::redactURL("//listener:hunter2@h.test/next"), "//<redacted>@h.test/next");

    // A password with a "?" or "#" in it runs past where a query or a
    // fragment would begin.
    for (const char* typed : {"http://listener:pw?hunter2@127.0.0.1:1/x", "http://listener:pw#hunter2@h.test/x",
                              "http://listener:hunter2?@h.test", "http://listener:12?hunter2@h.test/x",
                              "http://listener:p@w?hunter2@h.test/x"}) {
        const std::string shown = NetworkLogger::redactURL(typed);
        expectAbsent(shown, {"hunter2", "pw", "listener"});
        EXPECT_EQ(shown.rfind("http://<redacted>@", 0), 0u) << shown;
    }
}

TEST(NetworkLoggerTest, HeaderFieldsWithCredentialsAreHidden) {
    net::HTTPHeaders headers{{"Cookie", "vantuo-stay-loggedin=cookie-secret"},
                             {"Set-Cookie", "vantuo-stay-loggedin=cookie-secret; Path=/"},
                             {"Authorization", "Bearer bearer-secret"},
                             {"X-Api-Key", "key-secret"},
                             {"Location", "https://h.test/next?apikey=loc-secret&page=2"},
                             {"User-Agent", "Vantuo 1.0"}};
    const net::HTTPHeaders shown = NetworkLogger::redactHeaders(headers);
    std::string all;
    for (const auto& [name, value] : shown) all += name + ": " + value + "\n";
    expectAbsent(all, {"cookie-secret", "bearer-secret", "key-secret", "loc-secret"});
    EXPECT_EQ(shown.value("User-Agent"), "Vantuo 1.0");
    EXPECT_EQ(shown.value("Location"), "https://h.test/next?apikey=<redacted>&page=2");
}

TEST(NetworkLoggerTest, BodiesAreRedactedByTheirType) {
    const std::string form = NetworkLogger::redactBody(
        bodyBytes("login=listener&password=p%40ss-secret&email=a%40b.de&apikey=form-key&station=42"),
        "application/x-www-form-urlencoded");
    expectAbsent(form, {"p%40ss-secret", "a%40b.de", "form-key"});
    EXPECT_NE(form.find("login=listener"), std::string::npos);
    EXPECT_NE(form.find("station=42"), std::string::npos);

    const std::string json = NetworkLogger::redactBody(
        bodyBytes(R"({"password": "json-secret", "accessToken": "tok-secret", "user": {"email": "e@x.de", "userName": "n"},
                  "note": "write to me@example.org", "list": [{"apikey": "k-secret"}]})"),
        "application/json; charset=utf-8");
    expectAbsent(json, {"json-secret", "tok-secret", "e@x.de", "me@example.org", "k-secret"});
    EXPECT_NE(json.find("\"userName\""), std::string::npos);

    const std::string brokenJSON =
        NetworkLogger::redactBody(bodyBytes(R"({"password": "broken-secret", "email": "x@y.de")"), "application/json");
    expectAbsent(brokenJSON, {"broken-secret", "x@y.de"});

    const std::string text = NetworkLogger::redactBody(
        bodyBytes("failed for john@example.org: apikey=text-key; Authorization: Bearer text-bearer\nnext line"), "text/plain");
    expectAbsent(text, {"john@example.org", "text-key", "text-bearer"});
    EXPECT_NE(text.find("next line"), std::string::npos);

    EXPECT_EQ(NetworkLogger::redactBody(bodyBytes("--b\r\npassword\r\n"), "multipart/form-data; boundary=b"),
              "<multipart body, 15 bytes>");
    EXPECT_EQ(NetworkLogger::redactBody(ns::Data{0xFF, 0xD8, 0x00, 0x01}, "image/jpeg"), "<4 bytes of binary data>");

    const std::string longBody(5000, 'x');
    const std::string cut = NetworkLogger::redactBody(bodyBytes(longBody), "text/plain", 100);
    EXPECT_LT(cut.size(), 140u);
    EXPECT_NE(cut.find("(5000 bytes)"), std::string::npos);
}

TEST(NetworkLoggerTest, FreeTextKeepsOrdinaryWords) {
    EXPECT_EQ(NetworkLogger::redactText("Request failed: not found (404)"), "Request failed: not found (404)");
    EXPECT_EQ(NetworkLogger::redactText("user@host without a domain dot"), "user@host without a domain dot");
    EXPECT_EQ(NetworkLogger::redactText("mail me: a.b+c@example.co.uk."), "mail me: <redacted>.");
    EXPECT_EQ(NetworkLogger::redactText("\"password\":\"x\\\"y\",\"n\":1"), "\"password\":\"<redacted>\",\"n\":1");
}

}  // namespace
