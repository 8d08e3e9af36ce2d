// The fake web service answers the routes with the shapes the clients read.
#include "support/fakeservice/FakeWebService.h"

#include <gtest/gtest.h>

#include "net/HTTPSessionManager.h"
#include "ServiceFixture.h"

namespace {

using vantuo::test::FakeResponse;
using vantuo::test::ServiceTest;

// Each test gets a new session manager aimed at the fake service's API base. It issues requests
// through call, which blocks until the reply arrives.
class FakeWebServiceTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // Routes in the tests are relative to this base. The config requests pass full URLs
        // instead.
        manager_ = std::make_shared<net::HTTPSessionManager>(url(service_->apiURL("")));
    }
    void TearDown() override {
        // The manager is released before the base fixture's teardown runs.
        manager_.reset();
        ServiceTest::TearDown();
    }

    // The decoded reply, or the error.
    ns::Value call(const char* method, const std::string& route, ns::Value parameters = {},
                   std::optional<ns::Error>* error = nullptr) {
        // Either callback sets done. On failure, result stays an empty value.
        bool done = false;
        ns::Value result;
        auto ok = [&](const std::shared_ptr<net::URLSessionDataTask>&, const ns::Value& v) {
            result = v;
            done = true;
        };
        auto fail = [&](const std::shared_ptr<net::URLSessionDataTask>&, const ns::Error& e) {
            // With an error slot, a failure is an expected outcome handed back to the test;
            // without one, it fails the test.
            if (error) *error = e;
            else ADD_FAILURE() << route << ": " << e.localizedDescription();
            done = true;
        };
        // Any method other than "GET" is sent as POST.
        if (std::string(method) == "GET") manager_->GET(route, parameters, ok, fail);
        else manager_->POST(route, parameters, ok, fail);
        // A timeout fails the test, names the route and returns the empty result.
        EXPECT_TRUE(waitFor([&] { return done; })) << route;
        return result;
    }

    static std::vector<std::string> names(const ns::Value& stations) {
        std::vector<std::string> out;
        // A value that is not an array yields an empty list.
        for (const ns::Value& s : stations.getArray() ? *stations.getArray() : ns::Array{})
            out.push_back(s.get("name").asString());
        return out;
    }

    std::shared_ptr<net::HTTPSessionManager> manager_;
};

// Each match carries the station both as a nested "station" object and as flat fields such as
// "name.value".
TEST_F(FakeWebServiceTest, GroupedListsCarryBothEntryShapesAndPage) {
    auto reply = call("GET", "search/stationsbygenre", ns::Value::dict({{"genre", "Rock"}, {"sorttype", "RANK"}}));
    const ns::Value category = reply.get("categories")[0];
    EXPECT_EQ(category.get("name").asString(), "Rock");
    EXPECT_EQ(category.get("numberMatches").asInt(), 1);
    const ns::Value match = category.get("matches")[0];
    EXPECT_EQ(match.get("station").get("name").asString(), "Vantuo Rock");
    EXPECT_EQ(match.valueForKeyPath("name.value")->asString(), "Vantuo Rock");
    EXPECT_EQ(match.valueForKeyPath("subdomain.value")->asString(), "vantuorock");
    EXPECT_EQ(match.valueForKeyPath("nowPlaying.title")->asString(), "Queen - Bohemian Rhapsody");
    // The placeholders of the fixtures point at this service.
    EXPECT_EQ(match.get("station").get("logo100x100").asString(),
              service_->staticBaseURL() + "/logos/vantuorock-100.png");

    auto page2 = call("GET", "search/stationsbycountry",
                      ns::Value::dict({{"country", "Germany"}, {"sorttype", "RANK"}, {"pageindex", 2}, {"sizeperpage", 1}}));
    // With one item per page, page 2 holds one match, while numberMatches still counts all 3
    // German stations.
    EXPECT_EQ(page2.get("categories")[0].get("numberMatches").asInt(), 3);
    ASSERT_EQ(page2.get("categories")[0].get("matches").size(), 1u);
    EXPECT_EQ(page2.get("categories")[0].get("matches")[0].valueForKeyPath("station.name")->asString(), "Pop München");

    auto podcasts = call("GET", "search/stations",
                         ns::Value::dict({{"facets", "stationType:PODCAST,country:Germany"}, {"query", ""}}));
    EXPECT_EQ(podcasts.get("categories")[0].get("matches").size(), 1u);
    // A query that matches nothing gives an empty categories array, not an error.
    EXPECT_TRUE(call("GET", "search/stations", ns::Value::dict({{"query", "zzz"}})).get("categories").size() == 0);
}

TEST_F(FakeWebServiceTest, StationsSongsAndFilterValues) {
    EXPECT_EQ(call("GET", "search/station", ns::Value::dict({{"station", "vantuojazz"}})).get("id").asInt(), 1002);
    std::optional<ns::Error> error;
    // An unknown station is answered with HTTP 400; the status is read from the response attached
    // to the error.
    call("GET", "search/station", ns::Value::dict({{"station", "999"}}), &error);
    ASSERT_TRUE(error);
    EXPECT_EQ(net::responseOfError(*error)->statusCode(), 400);

    auto playlist = call("GET", "search/nowPlaying", ns::Value::dict({{"station", "1001"}, {"numberoftitles", "2"}}));
    EXPECT_EQ(playlist.size(), 2u);
    // numberoftitles is accepted as a string or a number. A station with no titles still gets an
    // empty array.
    auto now = call("GET", "search/nowplayingbystations", ns::Value::dict({{"stations", "1001,1004"}, {"numberoftitles", 1}}));
    EXPECT_EQ(now.get("1001").size(), 1u);
    EXPECT_TRUE(now.get("1004").isArray());
    EXPECT_EQ(now.get("1004").size(), 0u);

    auto episodes = call("GET", "search/podcastepisodes", ns::Value::dict({{"station", "2001"}, {"end", "1"}}));
    EXPECT_EQ(episodes.get("podcastUrls").size(), 2u);
    EXPECT_EQ(call("GET", "search/getTopics").size(), 3u);
    EXPECT_EQ(call("GET", "search/getcities", ns::Value::dict({{"country", "Germany"}})).size(), 2u);
    EXPECT_EQ(call("GET", "search/getshortlist", ns::Value::dict({{"list", "genre"}, {"sizeperpage", 2}})).size(), 2u);
    EXPECT_EQ(call("GET", "search/editorstips").size(), 3u);
    // Numeric ids and subdomain names can be mixed in one list.
    EXPECT_EQ(call("GET", "search/stationList", ns::Value::dict({{"stations", "1001,vantuotalk"}})).get("items").size(), 2u);
}

TEST_F(FakeWebServiceTest, FavouritesFollowTheListenersChanges) {
    for (const char* id : {"1001", "1002", "2001"})
        EXPECT_EQ(call("POST", "user/addstationbookmark", ns::Value::dict({{"station", id}})).get("success").asInt(), 1);
    // After the move, 1002 (Vantuo Jazz) is listed ahead of 1001. 2001 is a podcast, so it appears
    // only in the podcast list.
    call("POST", "user/movestationbookmark", ns::Value::dict({{"station", "1002"}}));
    auto stations = call("GET", "user/bookmarks", ns::Value::dict({{"list", "STATION"}}));
    EXPECT_TRUE(stations.get("podcastBookmarks").isNull());
    EXPECT_EQ(names(stations.get("stationBookmarks").get("pageItems")), (std::vector<std::string>{"Vantuo Jazz", "Vantuo Rock"}));
    auto podcasts = call("GET", "user/bookmarks", ns::Value::dict({{"list", "PODCAST"}}));
    EXPECT_TRUE(podcasts.get("stationBookmarks").isNull());
    EXPECT_EQ(names(podcasts.get("podcastBookmarks").get("pageItems")), (std::vector<std::string>{"Vantuo Talk"}));
    // Without a list parameter, the station total is still 2.
    EXPECT_EQ(call("GET", "user/bookmarks").valueForKeyPath("stationBookmarks.totalItemCount")->asInt(), 2);

    // Removing a station that was never bookmarked is refused in the body, with success 0 and an
    // errorCode, not with an HTTP error.
    auto refused = call("POST", "user/removestationbookmark", ns::Value::dict({{"station", "1003"}}));
    EXPECT_EQ(refused.get("success").asInt(), 0);
    EXPECT_TRUE(refused.contains("errorCode"));

    call("POST", "user/addsongbookmark", ns::Value::dict({{"streamtitle", "Queen - Bohemian Rhapsody"}}));
    call("POST", "user/addsongbookmark", ns::Value::dict({{"streamtitle", "Unknown - Song"}}));
    auto songs = call("GET", "user/bookmarks", ns::Value::dict({{"list", "SONG"}}));
    const ns::Value items = songs.valueForKeyPath("songBookmarks.pageItems").value_or(ns::Value());
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].valueForKeyPath("songInfo.songName")->asString(), "Bohemian Rhapsody");
    // A title the catalogue does not know is kept, but with a null songInfo.
    EXPECT_TRUE(items[1].get("songInfo").isNull());

    // Playing a station records it in the recents.
    call("GET", "user/playlog", ns::Value::dict({{"station", "1003"}}));
    EXPECT_EQ(names(call("GET", "user/recents").get("pageItems")), (std::vector<std::string>{"Pop München"}));
}

TEST_F(FakeWebServiceTest, AccountsRegisterLogInAndOut) {
    // Before any registration, the account is anonymous.
    EXPECT_EQ(call("GET", "user/account").get("userType").asString(), "ANONYMOUS_FTU");
    std::optional<ns::Error> error;
    call("POST", "user/register",
         ns::Value::dict({{"email", "not-an-address"}, {"login", "new"}, {"password", "secret1"}, {"termsofuse", "true"},
                          {"dataprotect", "true"}, {"newsletter", "false"}}),
         &error);
    ASSERT_TRUE(error);
    // The rejected body travels in the error's userInfo; the test only looks for the code 322 in
    // it.
    const ns::Data* body = error->userInfo().at(net::kURLResponseSerializationErrorDataKey).getData();
    EXPECT_NE(std::string(body->begin(), body->end()).find("322"), std::string::npos);

    auto created = call("POST", "user/register",
                        ns::Value::dict({{"email", "new@example.org"}, {"login", "new"}, {"password", "secret1"},
                                         {"termsofuse", "true"}, {"dataprotect", "true"}, {"newsletter", "false"}}));
    // Registering also logs the new user in, as the next account call shows.
    EXPECT_EQ(created.get("userType").asString(), "REGULAR");
    EXPECT_EQ(call("GET", "user/account").get("userName").asString(), "new");
    // Logging out leaves an anonymous user of a different type from the first one. Logging in with
    // the same credentials returns the account.
    EXPECT_EQ(call("POST", "user/logout").get("userType").asString(), "ANONYMOUS_RU");
    EXPECT_EQ(call("GET", "user/account").get("userType").asString(), "ANONYMOUS_RU");
    EXPECT_EQ(call("POST", "user/login", ns::Value::dict({{"login", "new"}, {"password", "secret1"}})).get("email").asString(),
              "new@example.org");
}

TEST_F(FakeWebServiceTest, ScriptsOverrideARouteForAWhile) {
    // The override covers one request: the first call gets 503 and the second is served from the
    // catalogue again, and the count includes both.
    service_->script("search/getgenres", FakeResponse::error(503, 0, "maintenance"), 1);
    std::optional<ns::Error> error;
    call("GET", "search/getgenres", {}, &error);
    ASSERT_TRUE(error);
    EXPECT_EQ(net::responseOfError(*error)->statusCode(), 503);
    EXPECT_EQ(call("GET", "search/getgenres").size(), 6u) << "back to the catalogue";
    EXPECT_EQ(service_->requestCount("search/getgenres"), 2u);

    // These paths live under the web base, not the API base, so the full URL is passed.
    auto config = call("GET", service_->webBaseURL() + "/iOS_config/de/ios-app-configuration.json");
    EXPECT_EQ(config.get("noPrerollsBeforeMinutesOfStreaming").asInt(), 5);
    EXPECT_EQ(call("GET", service_->webBaseURL() + "/iOS_config/en/highlights.json").size(), 3u);
}

// A port another service holds is not free: a second service asked for it
// listens elsewhere, and the first one's clients still reach only it.
TEST_F(FakeWebServiceTest, APreferredPortAnotherServiceHoldsIsLeftToIt) {
    vantuo::test::FakeWebService second;
    // The second service is asked for the port the first one holds. It still starts, but listens
    // on a different port.
    second.setPreferredPort(service_->port());
    ASSERT_TRUE(second.start()) << second.lastError();
    EXPECT_NE(second.port(), service_->port());
    EXPECT_EQ(call("GET", "search/station", ns::Value::dict({{"station", "vantuojazz"}})).get("id").asInt(), 1002);
    EXPECT_TRUE(second.requests().empty()) << "a request to the first service reached the second";
    second.stop();
}

}  // namespace
