// The station store against the fake web service: what each fetch asks,
// the values it yields, favourites with their local copy, and failures.

#include "service/VTOStationStore.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <future>
#include <iostream>

#include <algorithm>
#include <atomic>
#include <future>
#include <utility>

#include "service/NSError+Radio.h"
#include "service/StoreFixture.h"
#include "service/VTOStoreSupport.h"
#include "support/ChildProcess.h"
#include "support/RealTime.h"
#include "support/WorkMeasures.h"
#include "support/fakeservice/HostileFronts.h"

using namespace vantuo;

namespace {

using vantuo::test::FakeResponse;

class StationStoreTest : public vantuo::test::StoreTest {
protected:
    std::shared_ptr<VTOStationStore> store() { return VTOStationStore::sharedStore(); }
    static std::shared_ptr<VTOStationFilter> filter(VTOStationFilterType type, std::optional<std::string> id = {}) {
        return VTOStationFilter::filterWithType(type, std::move(id));
    }
};

TEST_F(StationStoreTest, FilterListsAskTheirRouteWithListParametersAndFlattenGroups) {
    struct Case {
        std::shared_ptr<VTOStationFilter> filter;
        unsigned long page, count;
        std::string route;
        std::map<std::string, std::string> params;
        std::vector<std::string> uids;
    };
    const std::vector<Case> cases = {
        {filter(VTOStationFilterTypeGenre, "Rock"), 1, 100, "search/stationsbygenre",
         {{"genre", "Rock"}, {"sorttype", "RANK"}, {"pageindex", "1"}, {"sizeperpage", "100"}}, {"1001"}},
        {filter(VTOStationFilterTypeGenre, "Rock"), 2, 100, "search/stationsbygenre",
         {{"pageindex", "2"}, {"sizeperpage", "100"}}, {}},
        {filter(VTOStationFilterTypeCountry, "France"), 1, 5, "search/stationsbycountry",
         {{"country", "France"}, {"sizeperpage", "5"}}, {"1002"}},
        // A plain list: the service's "pageItems".
        {filter(VTOStationFilterTypeSimilarStations, "1001"), 1, 1000, "search/othersbookmarked",
         {{"station", "1001"}, {"sizeperpage", "1000"}}, {"1002", "1003", "1004"}},
        // A plain list that is a JSON array.
        {filter(VTOStationFilterTypeEditorTips), 1, 1000, "search/editorstips", {}, {"1001", "1002", "2001"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route + " page " + std::to_string(c.page));
        service_->clearRequests();
        auto stations = valueOf(store()->fetchStationsWithFilter(c.filter, c.page, c.count));
        auto sent = service_->lastRequest(c.route);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->param("enrich"), "true");
        EXPECT_EQ(sent->param("streamcontentformats"), "mp3,aac");
        for (const auto& [name, value] : c.params) EXPECT_EQ(sent->param(name), value) << name;
        std::vector<std::string> got = uids(stations);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.uids);
    }
}

// A page of 20 asked, 20,000 small stations answered (within every byte
// bound): the list holds the page, and decoding it keeps no more.
TEST_F(StationStoreTest, AListHoldsNoMoreThanThePageItAskedFor) {
    service_->script("search/othersbookmarked",
                     FakeResponse::text(200, test::hostile::manySmallStations(20000, false), "application/json"));
    const std::size_t heapBefore = test::heapInUse();
    auto stations = valueOf(store()->fetchStationsWithFilter(filter(VTOStationFilterTypeSimilarStations, "1001"), 1, 20));
    ASSERT_TRUE(stations);
    EXPECT_EQ(stations->size(), 20u);
    EXPECT_EQ(uids(stations).front(), "5000000");
    // The reply's decoded document is freed on the thread that decoded it,
    // which a busy machine can hold back after the page has arrived: what is
    // kept is what stays once that thread is done.
    const auto keptMB = [&] { return (double(test::heapInUse()) - double(heapBefore)) / 1e6; };
    settle();
    waitFor([&] { return keptMB() < 8.0; });
    EXPECT_LT(keptMB(), 8.0) << "MB kept for the page";
}

TEST_F(StationStoreTest, QueriesThatCannotBeAskedCompleteWithoutRequest) {
    auto emptySearch = filter(VTOStationFilterTypeSearch, "");
    auto unknown = filter(static_cast<VTOStationFilterType>(18));
    for (const auto& f : {emptySearch, unknown, std::shared_ptr<VTOStationFilter>()}) {
        auto o = await(store()->fetchStationsWithFilter(f));
        EXPECT_TRUE(o.completed);
        EXPECT_TRUE(o.values.empty());
    }
    EXPECT_TRUE(service_->requests().empty());
}

TEST_F(StationStoreTest, FavouritesRoundTripWithLocalCopyAndUpdates) {
    std::vector<std::optional<bool>> updates;
    store()->bookmarksUpdatedSignal().subscribe([&](const std::optional<bool>& v) { updates.push_back(v); });

    EXPECT_TRUE(valueOf(store()->addStationBookmark(std::string("1001"))));
    EXPECT_TRUE(valueOf(store()->addStationBookmark(std::string("1003"))));
    EXPECT_TRUE(valueOf(store()->addStationBookmark(std::string("2001"))));
    EXPECT_EQ(service_->lastRequest("user/addstationbookmark")->method, "POST");
    EXPECT_EQ(localFavorites(), (std::vector<long long>{1001, 1003, 2001}));

    // Move 1003 to the top: only "station" goes along, the local store hears 0.
    EXPECT_TRUE(valueOf(store()->reorderStationBookmark(std::string("1003"), std::nullopt)));
    auto move = service_->lastRequest("user/movestationbookmark");
    EXPECT_EQ(move->param("station"), "1003");
    EXPECT_FALSE(move->hasParam("after"));
    EXPECT_EQ(localFavorites(), (std::vector<long long>{1003, 1001, 2001}));
    EXPECT_TRUE(valueOf(store()->reorderStationBookmark(std::string("1003"), std::string("1001"))));
    EXPECT_EQ(service_->lastRequest("user/movestationbookmark")->param("after"), "1001");

    EXPECT_TRUE(valueOf(store()->removeStationBookmark(std::string("1001"))));
    EXPECT_EQ(localFavorites(), (std::vector<long long>{1003, 2001}));
    EXPECT_EQ(updates, (std::vector<std::optional<bool>>{true, true, true, true, true, false}));

    // The service's lists become the kept lists.
    EXPECT_FALSE(store()->bookmarksStations());
    EXPECT_EQ(uids(valueOf(store()->fetchBookmarkedStations())), (std::vector<std::string>{"1003"}));
    EXPECT_EQ(service_->lastRequest("user/bookmarks")->param("list"), "STATION");
    EXPECT_EQ(uids(store()->bookmarksStations()), (std::vector<std::string>{"1003"}));
    EXPECT_EQ(uids(valueOf(store()->fetchBookmarkedPodcasts())), (std::vector<std::string>{"2001"}));
    EXPECT_EQ(uids(store()->bookmarksPodcasts()), (std::vector<std::string>{"2001"}));
    EXPECT_EQ(uids(valueOf(store()->fetchBookmarkedStationsAndPodcasts())),
              (std::vector<std::string>{"1003", "2001"}));

    // By type: a podcast is looked for among the podcasts only.
    EXPECT_TRUE(store()->isFavoriteStation(json(R"({"uid": "2001", "type": 1})")));
    EXPECT_FALSE(store()->isFavoriteStation(json(R"({"uid": "2001", "type": 0})")));
    EXPECT_TRUE(store()->isFavoriteStation(json(R"({"uid": 1003, "type": 0})")));
    EXPECT_FALSE(store()->isFavoriteStation(json(R"({"uid": "1001", "type": 0})")));
}

TEST_F(StationStoreTest, RefusedFavouriteFailsWithTheServiceErrorAndIsTakenBackLocally) {
    std::vector<std::optional<bool>> updates;
    store()->bookmarksUpdatedSignal().subscribe([&](const std::optional<bool>& v) { updates.push_back(v); });
    service_->script("user/addstationbookmark",
                     FakeResponse::json(json(R"({"success": 0, "errorCode": 326, "errorMessage": "not now"})")), 1);
    auto refused = await(store()->addStationBookmark(std::string("1002")));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->domain(), VTOErrorDomain);
    EXPECT_EQ(refused.error->userInfo().at(VTOErrorInfoServiceCodeKey).asInt(), 326);
    EXPECT_NE(refused.error->localizedDescription().find("not now"), std::string::npos);
    EXPECT_TRUE(localFavorites().empty());
    EXPECT_TRUE(updates.empty());

    // A server in trouble says nothing about the change: the local copy stays.
    service_->script("user/addstationbookmark", FakeResponse::text(503, "<html>busy</html>"), 1);
    auto failed = await(store()->addStationBookmark(std::string("1002")));
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->code(), VTOErrorCodeGenericRetry);
    EXPECT_EQ(localFavorites(), (std::vector<long long>{1002}));

    // Arguments that cannot name a station fail at once, without a request.
    service_->clearRequests();
    for (const auto& id : {std::optional<std::string>(), std::optional<std::string>("vantuorock")}) {
        auto o = await(store()->removeStationBookmark(id));
        ASSERT_TRUE(o.error);
        EXPECT_EQ(o.error->code(), VTOErrorCodeNoStationId);
    }
    EXPECT_TRUE(service_->requests().empty());
}

// A refusal that says what the listener asked for is a success: a
// favourite that only this device has (its add never reached the service)
// can be removed, one the account holds added again. A refusal the
// account's list does not agree with stands and is taken back.
TEST_F(StationStoreTest, ARefusalThatAgreesWithTheListenerIsASuccess) {
    std::vector<std::optional<bool>> updates;
    store()->bookmarksUpdatedSignal().subscribe([&](const std::optional<bool>& v) { updates.push_back(v); });
    service_->script("user/addstationbookmark", FakeResponse::text(503, "<html>busy</html>"), 1);
    ASSERT_TRUE(await(store()->addStationBookmark(std::string("1002"))).error);
    ASSERT_EQ(localFavorites(), (std::vector<long long>{1002}));

    // The service answers "Not a favourite": the account agrees.
    auto removed = await(store()->removeStationBookmark(std::string("1002")));
    EXPECT_FALSE(removed.error);
    EXPECT_EQ(removed.values, std::vector<bool>{true});
    EXPECT_TRUE(localFavorites().empty());
    EXPECT_EQ(updates, (std::vector<std::optional<bool>>{false}));

    // Held by the account, refused all the same: an add agrees, a remove
    // does not (and the favourite is back in the local list).
    ASSERT_TRUE(valueOf(store()->addStationBookmark(std::string("1001"))));
    service_->script("user/addstationbookmark", FakeResponse::json(json(R"({"success": 0, "errorCode": 100})")), 1);
    EXPECT_FALSE(await(store()->addStationBookmark(std::string("1001"))).error);
    EXPECT_EQ(localFavorites(), (std::vector<long long>{1001}));
    service_->script("user/removestationbookmark", FakeResponse::json(json(R"({"success": 0, "errorCode": 326})")), 1);
    auto refused = await(store()->removeStationBookmark(std::string("1001")));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->userInfo().at(VTOErrorInfoServiceCodeKey).asInt(), 326);
    EXPECT_EQ(localFavorites(), (std::vector<long long>{1001}));

    // A list that cannot be had leaves the refusal as it was.
    service_->script("user/removestationbookmark", FakeResponse::json(json(R"({"success": 0, "errorCode": 100})")), 1);
    service_->script("user/bookmarks", FakeResponse::text(503, "<html>busy</html>"));
    ASSERT_TRUE(await(store()->removeStationBookmark(std::string("1001"))).error);
    EXPECT_EQ(localFavorites(), (std::vector<long long>{1001}));
}

// The account's favourites are two lists: a removal the service refused is
// done only when both say the account does not hold it. A list that cannot
// be read says nothing about what it holds, for a podcast as for a station.
TEST_F(StationStoreTest, ARefusedRemovalStandsWhileEitherListCannotBeRead) {
    struct Case {
        const char* name;
        const char* id;
        const char* unreadList;  // the list= of the request answered badly
        FakeResponse answer;
    };
    const auto withoutItsList = FakeResponse::json(json(R"({"totalItemCount": 1})"));
    const auto busy = FakeResponse::text(503, "<html>busy</html>");
    const Case cases[] = {
        {"podcast, its list has no list", "2001", "PODCAST", withoutItsList},
        {"podcast, its list is busy", "2001", "PODCAST", busy},
        {"station, the podcast list has no list", "1001", "PODCAST", withoutItsList},
        {"podcast, the station list has no list", "2001", "STATION", withoutItsList},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(valueOf(store()->addStationBookmark(std::string(c.id))));
        service_->setResponder([c](const vantuo::test::RecordedRequest& r, const auto&) -> std::optional<FakeResponse> {
            if (r.path.find("user/bookmarks") == std::string::npos || r.param("list") != c.unreadList)
                return std::nullopt;
            return c.answer;
        });
        service_->script("user/removestationbookmark", FakeResponse::json(json(R"({"success": 0, "errorCode": 100})")),
                         1);
        auto refused = await(store()->removeStationBookmark(std::string(c.id)));
        service_->setResponder(nullptr);
        ASSERT_TRUE(refused.error);
        EXPECT_EQ(refused.error->userInfo().at(VTOErrorInfoServiceCodeKey).asInt(), 100);
        EXPECT_EQ(localFavorites(), (std::vector<long long>{std::stoll(c.id)}));
        // Both lists read: the account still holds it, and it goes.
        ASSERT_TRUE(valueOf(store()->removeStationBookmark(std::string(c.id))));
        EXPECT_TRUE(localFavorites().empty());
    }
}

TEST_F(StationStoreTest, EveryBookmarkSubscriptionPostsAgain) {
    auto signal = store()->addStationBookmark(std::string("1001"));
    EXPECT_EQ(service_->requestCount("user/addstationbookmark"), 0u) << "nothing is sent before a subscription";
    valueOf(signal);
    valueOf(signal);
    EXPECT_EQ(service_->requestCount("user/addstationbookmark"), 2u);
}

TEST_F(StationStoreTest, BookmarkRepliesWithoutTheirKeysLeaveTheKeptListsAlone) {
    valueOf(store()->addStationBookmark(std::string("1001")));
    valueOf(store()->fetchBookmarkedStations());
    ASSERT_EQ(uids(store()->bookmarksStations()), (std::vector<std::string>{"1001"}));

    service_->script("user/bookmarks", FakeResponse::json(json(R"({"totalItemCount": 0})")), 1);
    auto o = await(store()->fetchBookmarkedStations());
    ASSERT_TRUE(o.completed);
    ASSERT_EQ(o.values.size(), 1u);
    EXPECT_FALSE(o.values[0]);
    EXPECT_EQ(uids(store()->bookmarksStations()), (std::vector<std::string>{"1001"}));

    // An undecodable station list is absent, and so is the combined list.
    service_->script("user/bookmarks",
                     FakeResponse::json(json(R"({"stationBookmarks": {"pageItems": [{"id": 1, "stationType": "tv"}]},
                                                 "podcastBookmarks": null})")));
    auto combined = await(store()->fetchBookmarkedStationsAndPodcasts());
    ASSERT_EQ(combined.values.size(), 1u);
    EXPECT_FALSE(combined.values[0]);
    EXPECT_FALSE(store()->bookmarksStations());
}

// Replies land in any order: the answer to a favourites request made
// before the kept list's, coming after it, still reaches its own subscriber
// but does not replace the newer list (nor take back the station added in
// between).
TEST_F(StationStoreTest, ALateAnswerToAnEarlierFavouritesRequestLeavesTheNewerListKept) {
    valueOf(store()->addStationBookmark(std::string("1001")));
    // The first list request is answered with the list as it was when it
    // arrived, and only when the test lets it go.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    auto held = std::make_shared<std::atomic<bool>>(false);
    service_->setResponder([opened, held](const test::RecordedRequest& request,
                                          const test::FakeWebService::CatalogueAnswer& catalogue)
                               -> std::optional<FakeResponse> {
        if (request.path.find("user/bookmarks") == std::string::npos || held->exchange(true)) return std::nullopt;
        FakeResponse then = catalogue(request);
        opened.wait();
        return then;
    });
    struct Release {
        std::promise<void>& gate;
        test::FakeWebService& service;
        bool released = false;
        void now() {
            if (!std::exchange(released, true)) gate.set_value();
        }
        ~Release() {
            now();
            service.setResponder(nullptr);
        }
    } release{gate, *service_};

    auto earlier = subscribe(store()->fetchBookmarkedStations());
    ASSERT_TRUE(waitFor([&] { return service_->requestCount("user/bookmarks") == 1; }));
    valueOf(store()->addStationBookmark(std::string("1002")));
    const auto newer = uids(valueOf(store()->fetchBookmarkedStations()));
    ASSERT_NE(std::find(newer.begin(), newer.end(), "1002"), newer.end());
    ASSERT_EQ(uids(store()->bookmarksStations()), newer);

    release.now();
    ASSERT_TRUE(waitFor([&] { return earlier->ended(); }));
    ASSERT_EQ(earlier->values.size(), 1u);
    EXPECT_EQ(uids(earlier->values[0]), (std::vector<std::string>{"1001"})) << "not the earlier list";
    EXPECT_EQ(uids(store()->bookmarksStations()), newer) << "the earlier answer replaced the newer list";
}

// The service's failure answered to a list read (an expired session's,
// with status 200) is the error it is, for every kind of list: never a list
// that holds nothing, and the kept favourites stay.
TEST_F(StationStoreTest, AFailureAnsweredToAListReadIsItsError) {
    valueOf(store()->addStationBookmark(std::string("1001")));
    valueOf(store()->fetchBookmarkedStations());
    ASSERT_EQ(uids(store()->bookmarksStations()), (std::vector<std::string>{"1001"}));
    struct Case {
        const char* route;
        std::function<rx::Signal<std::optional<VTOStationList>>()> read;
    };
    const std::vector<Case> cases = {
        {"user/bookmarks", [&] { return store()->fetchBookmarkedStations(); }},
        {"user/recents", [&] { return store()->fetchStationsWithFilter(VTOStationFilter::filterWithType(VTOStationFilterTypeRecents)); }},
        {"search/stationsbygenre",
         [&] { return store()->fetchStationsWithFilter(VTOStationFilter::filterWithType(VTOStationFilterTypeGenre, "Rock")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        service_->script(c.route, test::hostile::failureWithSuccessStatus(), 1);
        auto o = await(c.read());
        EXPECT_TRUE(o.values.empty());
        ASSERT_TRUE(o.error);
        EXPECT_EQ(o.error->domain(), VTOErrorDomain);
        EXPECT_EQ(o.error->code(), 5);
    }
    EXPECT_EQ(uids(store()->bookmarksStations()), (std::vector<std::string>{"1001"}));
    EXPECT_TRUE(store()->isFavoriteStation(json(R"({"uid": "1001", "type": 0})")));
}

TEST_F(StationStoreTest, StationInfoAndItsErrors) {
    auto station = valueOf(store()->fetchStationInfo(std::string("1002")));
    ASSERT_TRUE(station);
    EXPECT_EQ(station->name(), "Vantuo Jazz");
    auto sent = service_->lastRequest("search/station");
    EXPECT_EQ(sent->param("station"), "1002");
    EXPECT_EQ(sent->param("enrich"), "true");
    EXPECT_EQ(sent->param("streamcontentformats"), "mp3,aac");

    auto unknown = await(store()->fetchStationInfo(std::string("999")));
    ASSERT_TRUE(unknown.error);
    EXPECT_EQ(unknown.error->domain(), VTOErrorDomain);
    EXPECT_EQ(unknown.error->code(), VTOErrorCodeGenericRetry);

    service_->script("search/station", FakeResponse::json(json(R"({"id": 5, "stationType": "television"})")), 1);
    auto undecodable = await(store()->fetchStationInfo(std::string("5")));
    ASSERT_EQ(undecodable.values.size(), 1u);
    EXPECT_FALSE(undecodable.values[0]);
    EXPECT_TRUE(undecodable.completed);

    service_->clearRequests();
    auto missing = await(store()->fetchStationInfo(std::nullopt));
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(missing.error->code(), VTOErrorCodeNoStationId);
    EXPECT_EQ(missing.error->localizedDescription(), "Method requires a non-nil station id");
    EXPECT_TRUE(service_->requests().empty());
}

TEST_F(StationStoreTest, LocalStationsSendTheCoordinateOnlyWhenAllowed) {
    const VTOCoordinate berlin{52.52, 13.405};
    auto groups = valueOf(store()->fetchStationsNearCount(berlin, 10, filter(VTOStationFilterTypeLocal)));
    ASSERT_TRUE(groups);
    EXPECT_FALSE(VTOStationStore::flattenStationsInStationGroupings(*groups).empty());
    auto sent = service_->lastRequest("search/localstations");
    EXPECT_EQ(sent->param("latitude"), "52.52");
    EXPECT_EQ(sent->param("longitude"), "13.405");
    EXPECT_EQ(sent->param("sizeperpage"), "10");

    for (auto status : {VTOLocationAuthorizationStatus::Denied, VTOLocationAuthorizationStatus::Restricted}) {
        VTOStationStore::setLocationAuthorizationStatusProvider([status] { return status; });
        valueOf(store()->fetchStationsNear(berlin, 2, filter(VTOStationFilterTypeLocal)));
        sent = service_->lastRequest("search/localstations");
        EXPECT_FALSE(sent->hasParam("latitude"));
        EXPECT_FALSE(sent->hasParam("longitude"));
        EXPECT_EQ(sent->param("pageindex"), "2");
    }
}

TEST_F(StationStoreTest, SongPushNamesTheBroadcastTheTitleAndThisInstallation) {
    auto reply = valueOf(store()->pushPlayingSongWithSubDomain(std::string("vantuorock"), std::string("A - B")));
    EXPECT_EQ(reply.get("success").asInt(), 1);
    auto sent = service_->lastRequest("pushmetadata/pushplayingsong");
    EXPECT_EQ(sent->param("broadcast"), "vantuorock");
    EXPECT_EQ(sent->param("song"), "A - B");
    EXPECT_EQ(sent->param("appclientid"), sdk::Device::identifierForVendor());

    // The service's refusal is a value: the streamer reads its code.
    reply = valueOf(store()->pushPlayingSongWithSubDomain(std::string("nosuchradio"), std::string("A - B")));
    EXPECT_EQ(reply.get("errorCode").asInt(), 300);

    auto missing = await(store()->pushPlayingSongWithSubDomain(std::nullopt, std::string("A - B")));
    EXPECT_TRUE(missing.error);
}

TEST_F(StationStoreTest, LogosAreImagesAndOtherAnswersFail) {
    auto image = await(store()->fetchStationLogo(ns::URL::parse(service_->staticBaseURL() + "/logos/1001.png")));
    ASSERT_EQ(image.values.size(), 1u);
    ASSERT_TRUE(image.values[0]);
    EXPECT_EQ(image.values[0]->width(), 1);

    auto missing = await(store()->fetchStationLogo(ns::URL::parse(service_->staticBaseURL() + "/nothing/here.png")));
    ASSERT_TRUE(missing.error);
    EXPECT_TRUE(missing.values.empty());

    auto none = await(store()->fetchStationLogo(std::nullopt));
    ASSERT_TRUE(none.error);
    EXPECT_EQ(none.error->code(), VTOErrorCodeGenericRetry);

    // Disposing before the answer cancels: nothing is delivered.
    service_->script("/logos/slow.png", [] {
        FakeResponse r = FakeResponse::text(200, "late", "image/png");
        r.delay = 0.3;
        return r;
    }());
    auto late = std::make_shared<vantuo::test::Outcome<ui::UIImagePtr>>();
    auto d = store()->fetchStationLogo(ns::URL::parse(service_->staticBaseURL() + "/logos/slow.png"))
                 .subscribe([late](const ui::UIImagePtr& v) { late->values.push_back(v); },
                            [late](const ns::Error& e) { late->error = e; }, [late] { late->completed = true; });
    ASSERT_TRUE(waitFor([&] { return service_->requestCount("/logos/slow.png") > 0; }));
    d.dispose();
    waitFor([] { return false; }, 1.0);
    EXPECT_FALSE(late->ended());
    EXPECT_TRUE(late->values.empty());
}

TEST_F(StationStoreTest, FavouriteChangesMakeTheCachedFavouriteListsStale) {
    auto cache = installDiskCacheWithOneResponse();
    ASSERT_TRUE(cache->useCacheForKey("user_mystations"));
    ASSERT_TRUE(cache->useCacheForKey("user_mypodcasts"));
    // The entity manager's "changed elsewhere" is a nil.
    store()->bookmarksUpdatedSubject().sendNext(std::nullopt);
    EXPECT_FALSE(cache->useCacheForKey("user_mystations"));
    EXPECT_FALSE(cache->useCacheForKey("user_mypodcasts"));
}

// With the disk cache the launch installs, before any account refresh made
// it believe itself online (a new home, all the time): a list asked for
// before a change is kept, and asked again after it, the service answers.
TEST_F(StationStoreTest, AListAskedAgainAfterAChangeHoldsItOnANewHome) {
    ASSERT_TRUE(installLaunchDiskCache());
    auto both = [&] { return uids(valueOf(store()->fetchBookmarkedStationsAndPodcasts())); };
    EXPECT_EQ(both(), (std::vector<std::string>{}));
    settle();
    ASSERT_TRUE(valueOf(store()->addStationBookmark(std::string("1001"))));
    EXPECT_EQ(both(), (std::vector<std::string>{"1001"}));
    EXPECT_EQ(uids(store()->bookmarksStations()), (std::vector<std::string>{"1001"}));
    settle();
    ASSERT_TRUE(valueOf(store()->addStationBookmark(std::string("2001"))));
    EXPECT_EQ(both(), (std::vector<std::string>{"1001", "2001"}));
    settle();
    ASSERT_TRUE(valueOf(store()->removeStationBookmark(std::string("1001"))));
    EXPECT_EQ(both(), (std::vector<std::string>{"2001"}));
}

// MARK: - A change the service made, and a run that ended before it heard

// The kill test's child, in the home and against the service its parent
// gives it: keeps the favourite lists in the disk cache, then asks for a
// favourite's removal, which the parent's service makes and holds the
// answer to until the child is killed.
constexpr const char* kFavouriteKillHome = "VANTUO_FAVOURITE_KILL_HOME";
constexpr const char* kFavouriteKillService = "VANTUO_FAVOURITE_KILL_SERVICE";  // hosts map, CA bundle, base address
constexpr const char* kFavouriteKillReady = "favourite kill child: asking for the removal";

class FavouriteKillChild : public StationStoreTest {};

TEST_F(FavouriteKillChild, RemovesAFavouriteAndWaitsToBeKilled) {
    const char* shared = std::getenv(kFavouriteKillHome);
    const char* parentService = std::getenv(kFavouriteKillService);
    if (!shared || !parentService)
        GTEST_SKIP() << "runs as the child of ARunEndedAfterTheServiceMadeAFavouriteChange only";
    vantuo::test::takeParentsHome(shared);
    ns::UserDefaults::standard().set(kVTOEnableURLCacheKey, ns::Value(true));
    useParentsService(parentService);
    auto cache = vantuo::stores::sharedDiskURLCache();
    ASSERT_TRUE(cache);
    cache->setConnected(true);
    ASSERT_TRUE(valueOf(store()->addStationBookmark(std::string("1001"))));
    ASSERT_TRUE(valueOf(store()->addStationBookmark(std::string("1003"))));
    ASSERT_EQ(uids(valueOf(store()->fetchBookmarkedStationsAndPodcasts())), (std::vector<std::string>{"1001", "1003"}));
    settle();
    std::cout << kFavouriteKillReady << std::endl;
    store()->removeStationBookmark(std::string("1001")).subscribe([](bool) {});
    waitFor([] { return false; });
}

// Killed after the service made the removal, before its answer came (and so
// before the list asked again reached the disk): the next start still has
// the kept list to show offline, its page is due, and as soon as it is
// online the list is asked again and what shows the favourites hears of it.
TEST_F(StationStoreTest, ARunEndedAfterTheServiceMadeAFavouriteChangeLeavesTheListDueAndTheNextStartShowsIt) {
    std::promise<void> made, answer;
    auto madeOnce = std::make_shared<std::once_flag>();
    std::shared_future<void> answered = answer.get_future().share();
    service_->setResponder(
        [&made, madeOnce, answered](
            const vantuo::test::RecordedRequest& request,
            const vantuo::test::FakeWebService::CatalogueAnswer& catalogue) -> std::optional<FakeResponse> {
            if (request.path.find("user/removestationbookmark") == std::string::npos) return std::nullopt;
            FakeResponse reply = catalogue(request);
            std::call_once(*madeOnce, [&made] { made.set_value(); });
            answered.wait();
            return reply;
        });
    const auto shared = home() / "killed";
    std::filesystem::create_directories(shared);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back(std::string(kFavouriteKillHome) + "=" + shared.string());
    env.push_back(std::string(kFavouriteKillService) + "=" + serviceForChild());
    testsupport::ChildProcess::Options options;
    options.captureStdout = true;
    options.stopSignal = SIGKILL;
    {
        testsupport::ChildProcess child(testsupport::thisTestProgram("FavouriteKillChild.*"), std::move(env), options);
        ASSERT_TRUE(child.started());
        const bool removed =
            made.get_future().wait_for(std::chrono::seconds(static_cast<int>(vantuo::test::kRealTimeBound))) ==
            std::future_status::ready;
        child.signal(SIGKILL);
        answer.set_value();
        ASSERT_TRUE(child.waitForEnd(vantuo::test::kRealTimeBound)) << child.output();
        ASSERT_TRUE(removed) << child.output();
        ASSERT_NE(child.output().find(kFavouriteKillReady), std::string::npos) << child.output();
    }
    service_->setResponder(nullptr);

    // The next start, a moment later, with the refresh loop of an active
    // application.
    settle();
    advance(1);
    ::setenv("VANTUO_HOME", shared.c_str(), 1);
    ns::Paths::reset();
    ns::UserDefaults::discardStandard();
    net::HTTPCookieStorage::resetSharedForTesting();
    net::URLCache::resetSharedForTesting();
    resetStores();
    ui::UIApplication::sharedApplication().setApplicationState(ui::UIApplicationState::Active);
    auto cache = installLaunchDiskCache();
    ASSERT_TRUE(cache);
    const ns::Dictionary info = cache->refreshInfo();
    const auto page = info.find("user_mystations-STATION:1");
    ASSERT_NE(page, info.end());
    EXPECT_LT(page->second.get("expires").getDate()->timeIntervalSinceNow(), 0) << "the list is not due";
    EXPECT_EQ(uids(valueOf(store()->fetchBookmarkedStations())), (std::vector<std::string>{"1001", "1003"}))
        << "offline, the kept list shows";
    int toldChanged = 0;
    store()->bookmarksUpdatedSignal().subscribe([&toldChanged](const std::optional<bool>& v) { toldChanged += !v; });
    cache->setConnected(true);
    EXPECT_TRUE(waitFor([&] { return toldChanged > 0; })) << "what shows the favourites never heard";
    EXPECT_EQ(uids(valueOf(store()->fetchBookmarkedStations())), (std::vector<std::string>{"1003"}));
    settle();
}

}  // namespace
