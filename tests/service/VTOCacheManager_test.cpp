/*
 * Tests how the cache manager tied to a disk URL cache refetches or invalidates cached station
 * lists as simulated time passes. The fixture installs a RecordingStore as the static station
 * fetcher, so each refetch the manager asks for is logged instead of reaching the network. Pages
 * are stored with serve, time moves with advance and settle, and the shared application's state is
 * switched with setState. The tests read the recorded calls and the cache's useCacheForKey answers
 * to see which keys were refetched, invalidated or left alone, and when the manager's loop runs.
 */
#include "service/VTOCacheManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "service/DiskURLCache.h"
#include "service/DiskURLCacheFixture.h"

using namespace vantuo;

namespace {

// One recorded refetch; at lets tests bound when the manager asked, as in the ten-to-eleven-minute
// window below.
struct Refetch {
    VTOStationFilterType type;
    std::optional<std::string> identifier;
    long page;
    bool onMain;
    double at;  // seconds since the test began
};

class RecordingStore : public VTOStationListRefetching {
public:
    explicit RecordingStore(const ns::Date& start) : start_(start) {}
    void refetchStationsWithFilter(const std::shared_ptr<VTOStationFilter>& filter, long page) override {
        // The main-thread flag lets tests check where the manager asks for refetches.
        calls.push_back({filter->type(), filter->identifier(), page, ns::RunLoop::isMainThread(),
                         ns::Date::now().timeIntervalSince(start_)});
    }
    std::vector<Refetch> calls;

private:
    ns::Date start_;
};

class VTOCacheManagerTest : public vantuo::test::DiskURLCacheFixture {
protected:
    // The base fixture is set up first, and start_ is taken before the store is built so recorded
    // times count from here; the store goes in through the static setter before any test makes a
    // cache.
    void SetUp() override {
        DiskURLCacheFixture::SetUp();
        start_ = ns::Date::now();
        store_ = std::make_shared<RecordingStore>(start_);
        VTOCacheManager::setStationFetcher(store_);
    }
    void TearDown() override {
        // The static fetcher is cleared before the base teardown so no later test reaches this
        // test's store.
        VTOCacheManager::setStationFetcher({});
        DiskURLCacheFixture::TearDown();
    }

    void setState(ui::UIApplicationState state) { ui::UIApplication::sharedApplication().setApplicationState(state); }

    // Stores one list page as the service sent it.
    void serve(const std::string& route, std::string cacheControl = "max-age=60") {
        const std::string address = std::string(kBase) + route;
        cache_->storeCachedResponse(response(address, 200, {{"Cache-Control", cacheControl}}), request(address));
        // settle runs pending work so the manager sees the stored page before time moves.
        settle();
    }

    // Moves on one second at a time until the store was asked `count`
    // times or `seconds` passed.
    void advanceUntilCalls(std::size_t count, double seconds) {
        // t only counts steps, so at most `seconds` one-second advances run; for example, (1, 120)
        // after 599 seconds looks up to second 719 and stops as soon as one call appears.
        for (double t = 0; t < seconds && store_->calls.size() < count; ++t) advance(1);
    }

    ns::Date start_;
    std::shared_ptr<RecordingStore> store_;
};

TEST_F(VTOCacheManagerTest, MyStationsAreFetchedAgainTenToElevenMinutesAfterTheyWereStored) {
    setState(ui::UIApplicationState::Active);
    auto cache = makeCache();
    auto manager = cache->cacheManager();
    ASSERT_TRUE(manager);
    EXPECT_EQ(manager->currentURLCache(), cache);
    EXPECT_TRUE(manager->active());
    cache->setConnected(true);
    // Despite the day-long max-age, the refetch is expected after about ten minutes, with list and
    // pageindex giving the call's identifier and page.
    serve("user/bookmarks?list=STATION&pageindex=2&sortalphabetical=false", "max-age=86400");

    advance(599);
    EXPECT_TRUE(store_->calls.empty());
    EXPECT_TRUE(cache->useCacheForKey("user_mystations"));
    advanceUntilCalls(1, 120);
    ASSERT_EQ(store_->calls.size(), 1u);
    const Refetch& call = store_->calls[0];
    EXPECT_EQ(call.type, VTOStationFilterTypeMyStations);
    EXPECT_EQ(call.identifier, "STATION");
    EXPECT_EQ(call.page, 2);
    EXPECT_TRUE(call.onMain);
    // The upper bound allows the minute between passes plus a second or two of stepping.
    EXPECT_GE(call.at, 600);
    EXPECT_LE(call.at, 662);
    EXPECT_FALSE(cache->useCacheForKey("user_mystations"));

    // The key stays out of use: later passes leave it alone.
    advance(300);
    EXPECT_EQ(store_->calls.size(), 1u);
    EXPECT_TRUE(manager->active());
}

TEST_F(VTOCacheManagerTest, OnePassRefetchesOnePagePerKeyAndOnlyInvalidatesEntriesWithoutFilter) {
    setState(ui::UIApplicationState::Active);
    auto cache = makeCache();
    cache->setConnected(true);
    serve("search/stationsbygenre?genre=Rock&pageindex=1");
    serve("search/stationsbygenre?genre=Rock&pageindex=2");
    serve("search/stationsbyfamily?family=Radio%20One&stationtype=radio_station");
    serve("search/localstations?latitude=53.5");
    serve("search/stationsbylanguage?language=German", "max-age=100000");
    serve("user/bookmarks?list=SONG");
    serve("user/account");

    advance(200);
    // Only two calls: both genre pages map to one key and only page 1 is refetched, while local
    // stations and account entries are invalidated without a call.
    ASSERT_EQ(store_->calls.size(), 2u);
    // Refresh keys are walked in order: "search_family" before "search_genre-Rock:1".
    EXPECT_EQ(store_->calls[0].type, VTOStationFilterTypeFamily);
    // The family call carries no identifier even though the route named a family.
    EXPECT_EQ(store_->calls[0].identifier, std::nullopt);
    EXPECT_EQ(store_->calls[0].page, 1);
    EXPECT_EQ(store_->calls[1].type, VTOStationFilterTypeGenre);
    EXPECT_EQ(store_->calls[1].identifier, "Rock");
    EXPECT_EQ(store_->calls[1].page, 1);
    for (const char* key : {"search_genre", "search_family", "search_localstations", "user_account"})
        EXPECT_FALSE(cache->useCacheForKey(key)) << key;
    // The language page's max-age of 100000 seconds keeps it in use at 200 seconds.
    EXPECT_TRUE(cache->useCacheForKey("search_language"));
    EXPECT_TRUE(cache->useCacheForKey("user_mysongs"));

    // The song list is due after ten minutes; it has no station filter.
    advance(600);
    EXPECT_FALSE(cache->useCacheForKey("user_mysongs"));
    EXPECT_EQ(store_->calls.size(), 2u);
}

// Never connected, the pass does not run while active, yet moving to the background makes one walk
// within a second and then the loop ends.
TEST_F(VTOCacheManagerTest, OfflineLoopWaitsAndStillWalksOnceWhenTheApplicationLeaves) {
    setState(ui::UIApplicationState::Active);
    auto cache = makeCache();
    serve("search/stationsbygenre?genre=Jazz");
    advance(300);
    EXPECT_TRUE(store_->calls.empty());
    EXPECT_TRUE(cache->useCacheForKey("search_genre"));
    EXPECT_TRUE(cache->cacheManager()->active());

    setState(ui::UIApplicationState::Background);
    advance(1);
    ASSERT_EQ(store_->calls.size(), 1u);
    EXPECT_EQ(store_->calls[0].identifier, "Jazz");
    EXPECT_FALSE(cache->cacheManager()->active());
    advance(300);
    EXPECT_EQ(store_->calls.size(), 1u);
}

// An offline loop waits for the connection without looking at the clock:
// no timer of its own is pending, and the pass runs as soon as the cache
// connects, not at the next look.
TEST_F(VTOCacheManagerTest, OfflineLoopWaitsWithoutTimerAndGoesOnWhenTheCacheConnects) {
    setState(ui::UIApplicationState::Active);
    auto cache = makeCache();
    serve("search/stationsbygenre?genre=Jazz");
    advance(120);  // past the page's refresh time and the cache's own maintenance
    EXPECT_TRUE(store_->calls.empty());
    // A negative nextTimerDue is read as no timer at all; the message only prints on failure.
    EXPECT_LT(ns::RunLoop::main().nextTimerDue(), 0) << "a timer is pending while the loop waits offline";

    cache->setConnected(true);
    // No advance follows: connecting and settling are enough for the pass to run.
    settle();
    ASSERT_EQ(store_->calls.size(), 1u);
    EXPECT_EQ(store_->calls[0].identifier, "Jazz");
    EXPECT_TRUE(store_->calls[0].onMain);
    EXPECT_TRUE(cache->cacheManager()->active());
}

// Checks that the loop starts only on activation, that each return to Active starts a fresh one,
// and that pages stored while inactive wait for it.
TEST_F(VTOCacheManagerTest, LoopRunsOnlyWhileActiveAndEachActivationStartsOne) {
    // Launched into the background: no loop.
    auto cache = makeCache();
    auto manager = cache->cacheManager();
    cache->setConnected(true);
    serve("search/stationsbytopic?topic=News");
    EXPECT_FALSE(manager->active());
    advance(300);
    EXPECT_TRUE(store_->calls.empty());

    setState(ui::UIApplicationState::Active);
    EXPECT_TRUE(manager->active());
    advance(1);
    ASSERT_EQ(store_->calls.size(), 1u);
    EXPECT_EQ(store_->calls[0].type, VTOStationFilterTypeTopic);

    // Leaving during the minute between passes ends the loop within a second.
    advance(10);
    setState(ui::UIApplicationState::Inactive);
    advance(1);
    EXPECT_FALSE(manager->active());

    serve("search/stationsbycity?city=Hamburg");
    advance(300);
    EXPECT_EQ(store_->calls.size(), 1u);
    setState(ui::UIApplicationState::Active);
    EXPECT_TRUE(manager->active());
    advance(1);
    ASSERT_EQ(store_->calls.size(), 2u);
    EXPECT_EQ(store_->calls[1].type, VTOStationFilterTypeCity);
    EXPECT_EQ(store_->calls[1].identifier, "Hamburg");
}

// The manager must not outlive its cache, and a later activation must not reach the freed manager;
// the test passes if nothing crashes after that.
TEST_F(VTOCacheManagerTest, ManagerGoesWithItsCache) {
    setState(ui::UIApplicationState::Active);
    auto cache = makeCache();
    std::weak_ptr<VTOCacheManager> manager = cache->cacheManager();
    std::weak_ptr<DiskURLCache> weakCache = cache;
    cache.reset();
    // The fixture's cache_ holds a reference too; without dropping it the cache would stay alive.
    cache_.reset();
    settle();
    // settle and the extra seconds let pending loop work drop its references before the expiry
    // checks.
    advance(5);
    EXPECT_TRUE(weakCache.expired());
    EXPECT_TRUE(manager.expired());
    // Activation after that reaches no one.
    setState(ui::UIApplicationState::Inactive);
    setState(ui::UIApplicationState::Active);
    advance(2);
}

}  // namespace
