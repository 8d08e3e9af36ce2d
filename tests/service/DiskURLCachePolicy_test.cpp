/*
 * Tests DiskURLCache's policy for replies of the service's API. The policy table matches a route
 * by path and query parameter to an entry with a key, filters and a lifetime. Only plain reads
 * that are not service failures are stored, and the headers are rewritten on the way in. Each
 * stored list page gets a refresh time, saved beside the cached files. Keys can be invalidated or
 * discarded, the account reply is bounded by the login cookie, and a change of system, locale or
 * build empties the cache. Each test builds the cache through the fixture, stores replies with
 * serve and calls settle before it asserts, so the cache's queued disk work has finished first.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Archive.h"
#include "foundation/Bundle.h"
#include "net/HTTPCookie.h"
#include "service/DiskURLCache.h"
#include "service/DiskURLCacheFixture.h"
#include "support/ChildProcess.h"
#include "support/RealTime.h"

// The process environment, copied into the child's environment in the kill test so that it
// inherits every setting of this run.
extern char** environ;

using namespace vantuo;

namespace {

using vantuo::test::DiskURLCacheFixture;

class DiskURLCachePolicyTest : public DiskURLCacheFixture {
protected:
    static std::string api(const std::string& route) { return std::string(kBase) + route; }

    // Stores a reply of the service for the route as the URL loading system
    // would, and lets the cache finish.
    void serve(const std::string& address, std::vector<std::pair<std::string, std::string>> headers = {},
               std::string body = "{\"success\":1}") {
        // The status is always 200 here; tests that need another status call storeCachedResponse
        // directly.
        cache_->storeCachedResponse(response(address, 200, std::move(headers), std::move(body)), request(address));
        settle();
    }
};

TEST_F(DiskURLCachePolicyTest, AddressesFindTheirPolicyEntry) {
    auto cache = makeCache();
    struct Case {
        std::string route;
        std::optional<std::string> key;
    };
    // Routes match on the path plus a named parameter's value, whatever the parameter order. The
    // value must be exactly SONG, STATION or PODCAST, and a missing parameter, a bare "genre" or a
    // differently named parameter matches nothing.
    const std::vector<Case> cases = {
        {"user/account", "user_account"},
        {"user/bookmarks?list=SONG&apikey=k", "user_mysongs"},
        {"user/bookmarks?apikey=k&list=STATION&sortalphabetical=false", "user_mystations"},
        {"user/bookmarks?list=PODCAST", "user_mypodcasts"},
        {"user/bookmarks?list=STATIONS", std::nullopt},
        {"user/bookmarks?playlist=STATION", std::nullopt},
        {"user/bookmarks", std::nullopt},
        {"search/stationsbygenre?genre=Rock&pageindex=3", "search_genre"},
        {"search/stationsbygenre?subgenre=Rock", std::nullopt},
        {"search/stationsbygenre?genre", std::nullopt},
        {"search/stationsbytopic?topic=News", "search_topic"},
        {"search/stationsbycountry?country=Germany", "search_country"},
        {"search/stationsbylanguage?language=German", "search_language"},
        {"search/stationsbycity?city=Hamburg", "search_city"},
        {"search/stationsbyfamily?family=x&stationtype=podcast", "search_family"},
        {"search/othersbookmarked?station=4711", "search_similarstations"},
        {"search/recommended?sorttype=RANK", "search_recommended"},
        {"user/recents", "user_recents"},
        {"search/editorstips", "search_editortips"},
        {"search/topstations", "search_topstations"},
        // The podcast list is also a search with an empty query: the more
        // specific podcast entry wins.
        {"search/stations?facets=stationType%3APODCAST%2Ccountry%3AGermany&query=&sorttype=RANK", "search_podcasts"},
        {"search/stations?query=&facets=stationType%3APODCAST", "search_podcasts"},
        {"search/stations?query=jazz&sorttype=RANK", "search_stations"},
        {"search/stations?facets=stationType%3ARADIO&query=", "search_stations"},
        {"search/station?station=4711", "search_station"},
        {"editorial/articlesbyclient", "editorial_articles"},
        {"editorial/articlesbycategory?category=music", "editorial_articlesbycategory"},
        {"search/getshortlist?list=a", "search_getshortlist"},
        {"search/localstations?latitude=1", "search_localstations"},
        {"search/nowplaying", std::nullopt},
    };
    // A route without an entry gives a null Value. A match gives a dictionary whose key names the
    // entry and whose useCache is true.
    for (const auto& c : cases) {
        const ns::Value entry = cache->cacheInfoForUrl(api(c.route));
        if (!c.key) {
            EXPECT_TRUE(entry.isNull()) << c.route << " matched " << entry;
            continue;
        }
        EXPECT_EQ(entry.get("key").asString(), *c.key) << c.route;
        EXPECT_TRUE(entry.get("useCache").asBool()) << c.route;
    }
    // Entries carry their own extras: songFilter 200 for songs with no stationFilter,
    // stationFilter 2 for genres, and maxage as text, 86400 for local stations and 259200 for top
    // stations.
    const ns::Value songs = cache->cacheInfoForUrl(api("user/bookmarks?list=SONG"));
    EXPECT_EQ(songs.get("songFilter").asInt(), 200);
    EXPECT_FALSE(songs.contains("stationFilter"));
    EXPECT_EQ(cache->cacheInfoForUrl(api("search/stationsbygenre?genre=Pop")).get("stationFilter").asInt(), 2);
    EXPECT_EQ(cache->cacheInfoForUrl(api("search/localstations")).get("maxage").asString(), "86400");
    EXPECT_EQ(cache->cacheInfoForUrl(api("search/topstations")).get("maxage").asString(), "259200");
}

TEST_F(DiskURLCachePolicyTest, NoCacheAddressesAreNeverStoredOrServed) {
    auto cache = makeCache();
    // Every route here is reported as noCache. Even a reply with a max-age and an Etag is neither
    // written nor served, and it adds nothing to refreshInfo.
    for (const std::string route : {"search/nowplayingbystations?stations=a", "user/login", "user/loginFB",
                                    "user/addstationbookmark", "user/removestationbookmark", "user/playlog?station=1",
                                    "user/resetpassword?email=a%40b.test", "pushmetadata/pushplayingsong?song=x"}) {
        const std::string address = api(route);
        EXPECT_TRUE(cache->noCache(address)) << route;
        serve(address, {{"Cache-Control", "max-age=3600"}, {"Etag", "\"1\""}});
        EXPECT_FALSE(onDisk(address)) << route;
        EXPECT_FALSE(cache->cachedResponseForRequest(request(address))) << route;
    }
    EXPECT_FALSE(cache->noCache(api("search/stationsbygenre?genre=Rock")));
    EXPECT_TRUE(cache->refreshInfo().empty());
}

TEST_F(DiskURLCachePolicyTest, OnlyPlainReadsAreCached) {
    auto cache = makeCache();
    const std::string address = api("search/topstations");
    // The POST reply is not stored. Once a GET reply is stored, only GET requests are answered
    // from it.
    net::URLRequest post = request(address);
    post.setHTTPMethod("POST");
    cache->storeCachedResponse(response(address, 200, {{"Cache-Control", "max-age=3600"}}), post);
    settle();
    EXPECT_FALSE(onDisk(address));
    EXPECT_FALSE(cache->cachedResponseForRequest(request(address)));

    serve(address);
    EXPECT_TRUE(cache->cachedResponseForRequest(request(address)));
    EXPECT_FALSE(cache->cachedResponseForRequest(post));
}

TEST_F(DiskURLCachePolicyTest, StoredListCarriesThePolicyLifetimeWhateverTheServerSent) {
    // The memory capacity is 0 in this test.
    auto cache = makeCache(DiskURLCache::kDefaultDiskCapacity, 0);
    const std::string genre = api("search/stationsbygenre?genre=Rock");
    const std::string local = api("search/localstations?latitude=53.5");
    // The server's own lifetime, privacy and Etag are ignored. The stored copy gets the policy's
    // max-age, which is 259200 for genres and 86400 for local stations, loses its Etag and gains
    // "VTO-Cache: true".
    serve(genre, {{"Cache-Control", "private, max-age=0"}, {"Etag", "\"abc\""}}, "rock");
    serve(local, {{"Cache-Control", "no-cache"}});

    auto read = cache->cachedResponseForRequest(request(genre));
    ASSERT_TRUE(read);
    EXPECT_EQ(bodyOf(*read), "rock");
    const auto& r = read->response();
    EXPECT_EQ(r.valueForHTTPHeaderField("Cache-Control"), "max-age=259200");
    EXPECT_FALSE(r.valueForHTTPHeaderField("Etag"));
    EXPECT_EQ(r.valueForHTTPHeaderField("VTO-Cache"), "true");
    EXPECT_EQ(r.httpVersion(), "1.1");
    EXPECT_EQ(r.statusCode(), 200);
    EXPECT_EQ(read->storagePolicy(), net::URLCacheStoragePolicy::Allowed);

    auto localRead = cache->cachedResponseForRequest(request(local));
    ASSERT_TRUE(localRead);
    EXPECT_EQ(localRead->response().valueForHTTPHeaderField("Cache-Control"), "max-age=86400");

    // What came out of the cache is never stored again.
    const auto before = std::filesystem::last_write_time(fileFor(genre));
    const auto refreshBefore = cache->refreshInfo();
    advance(10);
    cache->storeCachedResponse(*read, request(genre));
    settle();
    EXPECT_EQ(std::filesystem::last_write_time(fileFor(genre)), before);
    EXPECT_EQ(cache->refreshInfo(), refreshBefore);
}

TEST_F(DiskURLCachePolicyTest, ServerNoStoreWinsOverThePolicy) {
    auto cache = makeCache();
    const std::string genre = api("search/stationsbygenre?genre=Rock");
    // The server's no-store beats a matching policy entry: no file, no answer and no refresh
    // entry.
    serve(genre, {{"Cache-Control", "no-store"}});
    EXPECT_FALSE(onDisk(genre));
    EXPECT_FALSE(cache->cachedResponseForRequest(request(genre)));
    EXPECT_TRUE(cache->refreshInfo().empty());
}

TEST_F(DiskURLCachePolicyTest, RefreshKeysAndTimesOfStoredListPages) {
    auto cache = makeCache();
    const ns::Date start = ns::Date::now();
    // A refresh key is the entry key, then "-" and the matched parameter's value, then ":" and the
    // pageindex when there is one. Bookmarks are due after 600 seconds even with a server max-age
    // of 86400. A genre takes the server's max-age of 1234. With no max-age the lifetime is 86400,
    // and max-age=0 makes the page due at once while it is still written to disk.
    serve(api("user/bookmarks?list=STATION&pageindex=2&sortalphabetical=false"), {{"Cache-Control", "max-age=86400"}});
    serve(api("user/bookmarks?list=SONG"));
    serve(api("search/stationsbygenre?genre=Rock&pageindex=3"), {{"Cache-Control", "private, max-age=1234"}});
    // The encoded "Hip%20Hop" is stored decoded, as "Hip Hop", in both the refresh key and
    // queryValue.
    serve(api("search/stationsbygenre?genre=Hip%20Hop"));
    serve(api("search/topstations?pageindex=1"), {{"Cache-Control", "public"}});
    serve(api("search/localstations"), {{"Cache-Control", "max-age=0"}});

    const ns::Dictionary info = cache->refreshInfo();
    struct Case {
        std::string refreshKey, key;
        double expiresIn;
        std::optional<std::string> queryValue, page;
    };
    const std::vector<Case> cases = {
        {"user_mystations-STATION:2", "user_mystations", 600, "STATION", "2"},
        {"user_mysongs-SONG", "user_mysongs", 600, "SONG", std::nullopt},
        {"search_genre-Rock:3", "search_genre", 1234, "Rock", "3"},
        {"search_genre-Hip Hop", "search_genre", 86400, "Hip Hop", std::nullopt},
        {"search_topstations:1", "search_topstations", 86400, std::nullopt, "1"},
        // Refreshed at once, although kept for a day.
        {"search_localstations", "search_localstations", 0, std::nullopt, std::nullopt},
    };
    EXPECT_EQ(info.size(), cases.size());
    for (const auto& c : cases) {
        auto it = info.find(c.refreshKey);
        ASSERT_NE(it, info.end()) << c.refreshKey;
        const ns::Value& entry = it->second;
        EXPECT_EQ(entry.get("key").asString(), c.key);
        EXPECT_EQ(entry.get("expires").getDate(), start.addingTimeInterval(c.expiresIn)) << c.refreshKey;
        EXPECT_EQ(entry.contains("queryValue"), c.queryValue.has_value()) << c.refreshKey;
        if (c.queryValue) {
            EXPECT_EQ(entry.get("queryValue").asString(), *c.queryValue);
        }
        EXPECT_EQ(entry.contains("pageindex"), c.page.has_value()) << c.refreshKey;
        if (c.page) {
            EXPECT_EQ(entry.get("pageindex").asString(), *c.page);
        }
    }
    EXPECT_TRUE(onDisk(api("search/localstations")));

    // Saved for the next launch.
    auto saved = ns::Archive::readFile(folder() / "refreshInfo.dict");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->size(), cases.size());
    EXPECT_EQ(saved->get("search_genre-Rock:3"), ns::Value(info.at("search_genre-Rock:3")));
}

TEST_F(DiskURLCachePolicyTest, RefreshTimeIsRecordedEvenWhenTheReplyIsNotKept) {
    auto cache = makeCache();
    const std::string address = api("search/topstations");
    // A 404 reply is kept off disk, yet its route still gets a refresh entry, so it is asked for
    // again later.
    cache_->storeCachedResponse(response(address, 404, {}), request(address));
    settle();
    EXPECT_FALSE(onDisk(address));
    EXPECT_EQ(cache->refreshInfo().count("search_topstations"), 1u);
}

// A list due for a refresh is not served while online, yet kept until its
// new reply replaces it: offline, from memory or after a relaunch from
// disk, it still shows.
TEST_F(DiskURLCachePolicyTest, InvalidatedListIsKeptUntilReplacedAndServedOnlyOffline) {
    auto cache = makeCache();
    const std::string recents = api("user/recents?sorttype=RANK");
    serve(recents, {}, "recent");
    // An invalidated key reads as not in use, and so does an unknown one, even after invalidating
    // it. Keys that were never touched stay in use.
    cache->invalidateCacheForKey("user_recents");
    cache->invalidateCacheForKey("no_such_key");
    EXPECT_FALSE(cache->useCacheForKey("user_recents"));
    EXPECT_TRUE(cache->useCacheForKey("user_mystations"));
    EXPECT_FALSE(cache->useCacheForKey("no_such_key"));

    auto servedOffline = [&](const std::string& body) {
        cache->setConnected(false);
        auto offline = cache->cachedResponseForRequest(request(recents));
        return offline && bodyOf(*offline) == body;
    };
    EXPECT_TRUE(servedOffline("recent")) << "from memory";
    // The relaunched cache is invalidated again before the disk copy is tested offline.
    cache = relaunch();
    cache->invalidateCacheForKey("user_recents");
    EXPECT_TRUE(servedOffline("recent")) << "from disk";

    // Online: nothing is served, and the copy stays until the new reply.
    cache->setConnected(true);
    EXPECT_FALSE(cache->cachedResponseForRequest(request(recents)));
    settle();
    EXPECT_TRUE(onDisk(recents));
    serve(recents, {}, "newer");
    // The qualified call runs only net::URLCache's version, not DiskURLCache's, so the file
    // written by the last serve is left for the offline read.
    cache->net::URLCache::removeAllCachedResponses();
    EXPECT_TRUE(servedOffline("newer"));
}

// A list the application changed itself (a favourite saved) is not shown
// even while the cache believes itself offline, as a new home does until an
// account refresh; a list merely due for a refresh still is. The kept copy
// stays on disk until a new reply replaces it whole.
TEST_F(DiskURLCachePolicyTest, DiscardedListIsServedNeitherOnlineNorOfflineButKeptUntilReplaced) {
    auto cache = makeCache();
    const std::string stations = api("user/bookmarks?list=STATION");
    const std::string podcasts = api("user/bookmarks?list=PODCAST");
    serve(stations, {}, "no station");
    serve(podcasts, {}, "no podcast");
    // Discarding is stricter than invalidating: the discarded stations list goes unserved in both
    // states, while the invalidated podcasts list is checked offline below.
    cache->discardCacheForKey("user_mystations");
    cache->discardCacheForKey("no_such_key");
    cache->invalidateCacheForKey("user_mypodcasts");
    EXPECT_FALSE(cache->useCacheForKey("user_mystations"));
    EXPECT_FALSE(cache->useCacheForKey("no_such_key"));

    // Neither state serves the discarded list, and in both states the file stays until the next
    // serve overwrites it.
    for (const bool connected : {false, true}) {
        SCOPED_TRACE(connected ? "online" : "offline");
        cache->setConnected(connected);
        EXPECT_FALSE(cache->cachedResponseForRequest(request(stations)));
        settle();
        EXPECT_TRUE(onDisk(stations));
        // A fresh reply is kept, yet not served: the next request asks again.
        serve(stations, {}, "one station");
    }
    // The archived file holds the latest body under "data", which shows the last reply was written
    // even though it was never served.
    auto kept = ns::Archive::readFile(fileFor(stations));
    ASSERT_TRUE(kept);
    const ns::Data* keptBody = kept->get("data").getData();
    ASSERT_TRUE(keptBody);
    EXPECT_EQ(std::string(keptBody->begin(), keptBody->end()), "one station");
    // The merely invalidated list: offline, its memory copy still answers.
    cache->setConnected(false);
    auto offline = cache->cachedResponseForRequest(request(podcasts));
    ASSERT_TRUE(offline);
    EXPECT_EQ(bodyOf(*offline), "no podcast");
}

// A run that ends after the listener's change, before the list asked again
// arrived: the next start still has the kept list to show offline, and its
// page is due, so it is asked for again once online. Once the new reply is
// on disk, its page is due only when the list's own time comes.
TEST_F(DiskURLCachePolicyTest, AChangedListIsDueUntilItsNewReplyIsOnDisk) {
    auto cache = makeCache();
    const std::string stations = api("user/bookmarks?list=STATION&pageindex=1");
    const std::string refreshKey = "user_mystations-STATION:1";
    // Gives the seconds until the page's refresh time, or -1 after a failed expectation when the
    // page has no entry.
    auto expiresIn = [&](const std::shared_ptr<DiskURLCache>& c) {
        const ns::Dictionary info = c->refreshInfo();
        auto it = info.find(refreshKey);
        EXPECT_NE(it, info.end());
        if (it == info.end()) return -1.0;
        return it->second.get("expires").getDate()->timeIntervalSinceNow();
    };
    serve(stations, {}, "three stations");
    EXPECT_NEAR(expiresIn(cache), 600, 0.01);
    cache->discardCacheForKey("user_mystations");
    // The re-ask looks in the cache first; then the run ends.
    cache->setConnected(true);
    EXPECT_FALSE(cache->cachedResponseForRequest(request(stations)));
    // The refresh time was written as due when the list was discarded, so the next start sees the
    // page due while the old body is still on disk.
    cache = relaunch();
    EXPECT_LE(expiresIn(cache), 0) << "the changed list is not due at the next start";
    auto offline = cache->cachedResponseForRequest(request(stations));
    ASSERT_TRUE(offline) << "the next start has no list to show";
    EXPECT_EQ(bodyOf(*offline), "three stations");

    cache->discardCacheForKey("user_mystations");
    EXPECT_LE(expiresIn(cache), 0);
    serve(stations, {}, "four stations");
    // Only a new reply written to disk resets the page to the usual 600 seconds, and that time
    // survives a relaunch.
    EXPECT_NEAR(expiresIn(cache), 600, 0.01);
    cache = relaunch();
    EXPECT_NEAR(expiresIn(cache), 600, 0.01);
    auto next = cache->cachedResponseForRequest(request(stations));
    ASSERT_TRUE(next);
    EXPECT_EQ(bodyOf(*next), "four stations");
}

// The kill test's child: in the home it is given, it makes the change a
// favourite's add makes to the kept lists and, at the moment it is told,
// says so and waits to be killed.
constexpr const char* kKillHomeVariable = "VANTUO_CACHE_KILL_HOME";
// The child gets the parent's home and the moment to stop at through these two environment
// variables, and reports reaching that moment with the marker on its standard output.
constexpr const char* kKillMomentVariable = "VANTUO_CACHE_KILL_MOMENT";
constexpr const char* kKillMarker = "cache kill child: at the moment";
constexpr const char* kKilledList = "user/bookmarks?list=STATION&pageindex=1";

class CacheKillChild : public DiskURLCacheFixture {
protected:
    // The home this program made for itself stays empty, and this process
    // does not live to remove it: it goes first.
    void SetUp() override {
        // Only when it runs as the kill child, and only for a home under /tmp/vantuo-test-, is the
        // child's own home removed before the fixture's SetUp can use it.
        const char* own = std::getenv("VANTUO_HOME");
        if (std::getenv(kKillHomeVariable) && own && std::string(own).rfind("/tmp/vantuo-test-", 0) == 0) {
            std::error_code ec;
            std::filesystem::remove_all(own, ec);
        }
        DiskURLCacheFixture::SetUp();
    }
};

TEST_F(CacheKillChild, ChangesTheFavouritesAndWaitsToBeKilled) {
    const char* shared = std::getenv(kKillHomeVariable);
    const char* moment = std::getenv(kKillMomentVariable);
    // Run directly, without both variables, this test does nothing.
    if (!shared || !moment) GTEST_SKIP() << "runs as the child of ARunKilledAfterAFavouriteChange only";
    std::error_code ec;
    // The child gives up its own home for the parent's. Paths and the user defaults are reset so
    // that the cache made next reads the parent's files.
    std::filesystem::remove_all(home(), ec);
    ::setenv("VANTUO_HOME", shared, 1);
    ns::Paths::reset();
    ns::UserDefaults::discardStandard();
    auto cache = makeCache();
    const std::string stations = std::string(kBase) + kKilledList;
    cache->setConnected(true);
    // The store's word after a confirmed add: the kept lists miss it.
    cache->discardCacheForKey("user_mystations");
    // Then it asks for them again, through the cache first.
    if (std::string(moment) == "asked again") EXPECT_FALSE(cache->cachedResponseForRequest(request(stations)));
    settle();
    // The marker is printed only after settle, so all queued disk work of the change is done
    // before the parent kills the child; pause then waits for SIGKILL.
    std::cout << kKillMarker << std::endl;
    for (;;) ::pause();
}

// A run killed after the listener's change, before the list asked again
// arrived (as a crash or a power cut ends it): the next start still shows
// the kept list offline, and the list is due, so it is asked for again as
// soon as the start is online.
TEST_F(DiskURLCachePolicyTest, ARunKilledAfterAFavouriteChangeLeavesTheListAndAsksAgain) {
    const std::string stations = api(kKilledList);
    // The first moment stops right after the discard; the second also makes the online lookup that
    // finds nothing.
    for (const std::string moment : {"the change told", "asked again"}) {
        SCOPED_TRACE(moment);
        auto cache = makeCache();
        serve(stations, {}, "three stations");
        // Every file as the child reads it.
        cache_.reset();
        settle();
        restart();
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.push_back(*e);
        env.push_back(std::string(kKillHomeVariable) + "=" + home().string());
        env.push_back(std::string(kKillMomentVariable) + "=" + moment);
        testsupport::ChildProcess::Options options;
        options.captureStdout = true;
        options.stopSignal = SIGKILL;
        // The filter runs only the CacheKillChild tests of this same program, with the extended
        // environment.
        testsupport::ChildProcess child(testsupport::thisTestProgram("CacheKillChild.*"),
                                        std::move(env), options);
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(child.readUntil(kKillMarker, vantuo::test::kRealTimeBound)) << child.output();
        child.signal(SIGKILL);
        ASSERT_TRUE(child.waitForEnd(vantuo::test::kRealTimeBound)) << child.output();
        // The child must have died by SIGKILL, not ended or been skipped, for the files to be
        // those of a cut-off run.
        ASSERT_TRUE(WIFSIGNALED(child.status()) && WTERMSIG(child.status()) == SIGKILL) << child.output();

        // A fresh launch over what the killed child left must find the page due and still serve
        // the old list offline.
        cache = relaunch();
        const ns::Dictionary info = cache->refreshInfo();
        const auto page = info.find("user_mystations-STATION:1");
        ASSERT_NE(page, info.end());
        EXPECT_LE(page->second.get("expires").getDate()->timeIntervalSinceNow(), 0)
            << "the next start takes the list from before the change for a fresh one";
        cache->setConnected(false);
        auto offline = cache->cachedResponseForRequest(request(stations));
        ASSERT_TRUE(offline) << "the next start has no list to show";
        EXPECT_EQ(bodyOf(*offline), "three stations");
        // The cache folder is emptied and the state restarted, so the next moment begins with
        // nothing stored.
        cache_.reset();
        settle();
        std::filesystem::remove_all(folder());
        restart();
    }
}

// The service's failure, whatever the status, is an answer of its moment:
// never kept (memory or disk, nor in place of a good list) and never
// served; a reply that merely mentions the words is data.
TEST_F(DiskURLCachePolicyTest, ServiceFailuresAreNeverKeptOrServed) {
    auto cache = makeCache();
    const std::string stations = api("user/bookmarks?list=STATION");
    const std::string genre = api("search/stationsbygenre?genre=Rock");
    const std::string good = R"({"stationBookmarks":{"pageItems":[]}})";
    serve(stations, {}, good);
    struct Case {
        const char* what;
        int status;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        bool kept;
    };
    // A top-level errorCode, even one given as text, or a success other than 1 makes a reply a
    // failure, whatever its status or Etag. An errorCode of 0 with success 1 does not. The same
    // words nested inside a list, or a top-level array, are plain data.
    const std::vector<Case> cases = {
        {"an expired session, status 200", 200, {}, R"({"errorCode":311,"errorMessage":"Invalid credentials"})", false},
        {"a success that is not 1", 200, {}, R"(  {"success":0})", false},
        {"a code as text", 200, {}, R"({"errorCode":"311"})", false},
        {"a failure with an Etag", 400, {{"Etag", "\"e\""}}, R"({"errorCode":5,"success":0})", false},
        {"success with a zero code", 200, {}, R"({"success":1,"errorCode":0})", true},
        {"the words inside a list", 200, {}, R"({"pageItems":[{"name":"success","errorCode":7}]})", true},
        {"an array", 200, {}, R"([{"errorCode":7}])", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& address : {stations, genre}) {
            // Each case is stored over both a bookmark list and a genre list.
            cache->storeCachedResponse(response(address, c.status, c.headers, c.body), request(address));
            settle();
            auto served = cache->cachedResponseForRequest(request(address));
            EXPECT_EQ(served && bodyOf(*served) == c.body, c.kept) << address;
            // The base class's lookup checks the memory store alone, so a failure must be missing
            // there too.
            auto inMemory = cache->net::URLCache::cachedResponseForRequest(request(address));
            EXPECT_EQ(inMemory && bodyOf(*inMemory) == c.body, c.kept) << address;
            // A failure must not displace the good stations list stored before the loop.
            if (address == stations && !c.kept) {
                EXPECT_TRUE(served && bodyOf(*served) == good) << "the good list was not kept";
            }
        }
        // A kept case overwrote the stations list, so the good list is stored again for the next
        // case.
        if (c.kept) serve(stations, {}, good);
        // The static check must agree with the stored outcome for every case.
        EXPECT_EQ(DiskURLCache::reportsServiceFailure(response(genre, c.status, c.headers, c.body)), !c.kept);
    }
}

// A failure an earlier version kept is no answer: the lookup drops it.
TEST_F(DiskURLCachePolicyTest, AFailureKeptByAnEarlierVersionIsDroppedWhenRead) {
    auto cache = makeCache();
    const std::string stations = api("user/bookmarks?list=STATION");
    serve(stations, {}, R"({"stationBookmarks":{"pageItems":[]}})");
    auto file = ns::Archive::readFile(fileFor(stations));
    ASSERT_TRUE(file);
    const std::string failure = R"({"errorCode":311,"errorMessage":"Invalid credentials"})";
    // The archived file's body is replaced with a failure body and written back with mode 0600, so
    // that the next launch reads a failure from disk.
    file->set("data", ns::Value(ns::Data(failure.begin(), failure.end())));
    ASSERT_TRUE(ns::Archive::writeFile(fileFor(stations), *file, 0600));
    cache = relaunch();
    EXPECT_FALSE(cache->cachedResponseForRequest(request(stations)));
    settle();
    // Reading the failure does more than refuse it: after settle the file itself is gone.
    EXPECT_FALSE(onDisk(stations));
}

TEST_F(DiskURLCachePolicyTest, ListWrittenToDiskIsAnnouncedOnTheMainThread) {
    auto cache = makeCache();
    std::vector<ns::Value> updates;
    std::vector<bool> onMain;
    // Each announcement is recorded along with whether it arrived on the main thread.
    auto subscription = cache->cacheUpdate().subscribe([&](const ns::Value& entry) {
        updates.push_back(entry);
        onMain.push_back(ns::RunLoop::isMainThread());
    });
    serve(api("search/stationsbygenre?genre=Rock"));
    // Of these four stores, only the genre and recents replies are announced: the unknown route
    // has no policy entry, and topstations was sent no-store.
    serve(api("static/unknown.json"), {{"Cache-Control", "max-age=3600"}});
    serve(api("search/topstations"), {{"Cache-Control", "no-store"}});
    cache->invalidateCacheForKey("user_recents");
    serve(api("user/recents"));
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].get("key").asString(), "search_genre");
    EXPECT_EQ(updates[0].get("stationFilter").asInt(), 2);
    EXPECT_TRUE(updates[0].get("useCache").asBool());
    // The entry copy says "in use"; the table keeps the key invalidated.
    EXPECT_EQ(updates[1].get("key").asString(), "user_recents");
    EXPECT_TRUE(updates[1].get("useCache").asBool());
    EXPECT_FALSE(cache->useCacheForKey("user_recents"));
    EXPECT_EQ(onMain, (std::vector<bool>{true, true}));
    subscription.dispose();
}

// MARK: - The account reply

class AccountCacheTest : public DiskURLCachePolicyTest {
protected:
    // Puts the stay-logged-in cookie for the test host in the shared storage, expiring secondsLeft
    // from now.
    void setLoginCookie(double secondsLeft) {
        auto cookie = net::HTTPCookie::cookieWithProperties(
            {{net::kHTTPCookieName, "vantuo-stay-loggedin"},
             {net::kHTTPCookieValue, "token"},
             {net::kHTTPCookieDomain, "api.vantuo.test"},
             {net::kHTTPCookiePath, "/"},
             {net::kHTTPCookieExpires, ns::Value(ns::Date::now().addingTimeInterval(secondsLeft))}});
        ASSERT_TRUE(cookie);
        net::HTTPCookieStorage::shared()->setCookie(*cookie);
    }
    const std::string account = api("user/account");
};

TEST_F(AccountCacheTest, LifetimeIsBoundedByTheLoginCookieAndCookiesAreNeverKept) {
    auto cache = makeCache(DiskURLCache::kDefaultDiskCapacity, 0);
    setLoginCookie(1000.7);
    // With 1000.7 seconds of login left, the stored lifetime becomes "max-age=1000", with the
    // fraction dropped. The Set-Cookie header is stripped entirely, and the write sets the
    // user_account_cache default.
    serve(account, {{"Set-Cookie", "vantuo-stay-loggedin=fresh; Path=/"}, {"Etag", "\"1\""}}, "me");
    auto read = cache->cachedResponseForRequest(request(account));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->response().valueForHTTPHeaderField("Cache-Control"), "max-age=1000");
    EXPECT_FALSE(read->response().valueForHTTPHeaderField("Set-Cookie"));
    for (const auto& [name, value] : read->response().headerLines()) EXPECT_NE(name, "Set-Cookie");
    EXPECT_TRUE(ns::UserDefaults::standard().boolForKey("user_account_cache"));

    // A login that ends within five minutes is not worth a disk write.
    cache->removeAllCachedResponses();
    settle();
    // 200 seconds of login left is under five minutes, so this reply is not written.
    setLoginCookie(200);
    serve(account);
    EXPECT_FALSE(onDisk(account));

    // Without a login cookie the generic lifetime applies (an hour here).
    net::HTTPCookieStorage::shared()->removeAllCookies();
    serve(account);
    ASSERT_TRUE(onDisk(account));
    read = cache->cachedResponseForRequest(request(account));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->response().valueForHTTPHeaderField("Cache-Control"), "max-age=");
}

TEST_F(AccountCacheTest, StoredAccountServesTheFirstLookupOfARunUnlessFlagged) {
    setLoginCookie(86400);
    auto cache = makeCache();
    serve(account, {}, "me");
    // The flag is removed after the store, so the lookups below run as if no fresh account reply
    // had been written in this run.
    ns::UserDefaults::standard().removeObjectForKey("user_account_cache");

    EXPECT_TRUE(cache->cachedResponseForRequest(request(account)));
    // The first lookup is served and marks the second load, so the next lookup finds nothing.
    EXPECT_TRUE(cache->userAccount2ndLoad());
    EXPECT_FALSE(cache->cachedResponseForRequest(request(account)));

    // A fresh account reply written to disk sets the flag again.
    serve(account, {}, "me again");
    auto read = cache->cachedResponseForRequest(request(account));
    ASSERT_TRUE(read);
    EXPECT_EQ(bodyOf(*read), "me again");
    EXPECT_TRUE(cache->cachedResponseForRequest(request(account)));

    // Each run starts with one lookup allowed.
    ns::UserDefaults::standard().removeObjectForKey("user_account_cache");
    ns::UserDefaults::standard().synchronize();
    // The flag removal is synchronized first, so the relaunched cache starts without it and with
    // userAccount2ndLoad false.
    cache = relaunch();
    EXPECT_FALSE(cache->userAccount2ndLoad());
    EXPECT_TRUE(cache->cachedResponseForRequest(request(account)));
    EXPECT_FALSE(cache->cachedResponseForRequest(request(account)));
}

// MARK: - Saved refresh information across launches

TEST_F(DiskURLCachePolicyTest, SavedInformationSurvivesOnlyTheSameBuildSystemAndLocale) {
    const std::string genre = api("search/stationsbygenre?genre=Rock");
    makeCache();
    const std::string build =
        ns::Bundle::main().objectForInfoDictionaryKey("CFBundleVersion").value_or(ns::Value()).asString();
    // The first launch records the system version under a key that includes the build number,
    // along with the locale.
    EXPECT_EQ(ns::UserDefaults::standard().doubleForKey("DiskUrlCacheOSVersion" + build), 12.0);
    EXPECT_EQ(ns::UserDefaults::standard().stringForKey("VTOLocaleIdentifier"), "en_US");
    serve(genre, {}, "rock");

    // The second launch keeps what the first one stored.
    auto cache = relaunch();
    EXPECT_EQ(cache->refreshInfo().count("search_genre-Rock"), 1u);
    EXPECT_TRUE(cache->cachedResponseForRequest(request(genre)));

    // A new system version empties the cache once.
    setSystemVersion("13.1.2");
    cache = relaunch();
    // After a change of system version, the cache starts empty and refreshInfo.dict is deleted.
    // Replies stored afterwards survive the next relaunch.
    EXPECT_TRUE(cache->refreshInfo().empty());
    EXPECT_FALSE(cache->cachedResponseForRequest(request(genre)));
    EXPECT_FALSE(std::filesystem::exists(folder() / "refreshInfo.dict"));
    serve(genre, {}, "rock");
    cache = relaunch();
    EXPECT_TRUE(cache->cachedResponseForRequest(request(genre)));

    // So does another locale.
    ::setenv("VANTUO_LOCALE", "de_DE", 1);
    ns::Locale::resetForTesting();
    cache = relaunch();
    ::setenv("VANTUO_LOCALE", "en_US", 1);
    ns::Locale::resetForTesting();
    // The locale is put back before the assertions, but the relaunch already saw de_DE and
    // recorded it.
    EXPECT_TRUE(cache->refreshInfo().empty());
    EXPECT_FALSE(cache->cachedResponseForRequest(request(genre)));
    EXPECT_EQ(ns::UserDefaults::standard().stringForKey("VTOLocaleIdentifier"), "de_DE");

    // And another build of the application.
    cache = relaunch();
    serve(genre, {}, "rock");
    vantuo::test::TempDir resources;
    // A resource folder with an Info.plist of CFBundleVersion 2 makes the relaunch see another
    // build.
    ASSERT_TRUE(ns::PropertyList::writeFile(resources.path() / "Info.plist",
                                            ns::Value::dict({{"CFBundleIdentifier", "com.vantuo.app"},
                                                             {"CFBundleVersion", "2"}})));
    ::setenv("VANTUO_RESOURCES", resources.path().c_str(), 1);
    ns::Bundle::resetForTesting();
    cache = relaunch();
    ::unsetenv("VANTUO_RESOURCES");
    ns::Bundle::resetForTesting();
    EXPECT_TRUE(cache->refreshInfo().empty());
    EXPECT_FALSE(cache->cachedResponseForRequest(request(genre)));
    // The version is read as the device model reads it: single precision.
    EXPECT_EQ(ns::UserDefaults::standard().doubleForKey("DiskUrlCacheOSVersion2"), static_cast<double>(13.1f));
}

TEST_F(DiskURLCachePolicyTest, UnreadableRefreshInformationStartsAnEmptyCache) {
    const std::string genre = api("search/stationsbygenre?genre=Rock");
    makeCache();
    serve(genre);
    cache_.reset();
    settle();
    // refreshInfo.dict is cut down to 5 bytes, so the next launch cannot read it.
    std::filesystem::resize_file(folder() / "refreshInfo.dict", 5);
    auto cache = relaunch();
    // When the saved table cannot be read, the cache starts with no refresh entries and serves
    // none of the old replies.
    EXPECT_TRUE(cache->refreshInfo().empty());
    EXPECT_FALSE(cache->cachedResponseForRequest(request(genre)));
}

}  // namespace
