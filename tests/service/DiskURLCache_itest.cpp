// The disk cache under a real URL session talking to the fake web service.

#include "service/DiskURLCache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "net/CurlEngine.h"
#include "net/URLSession.h"
#include "service/DiskURLCacheFixture.h"
#include "support/RealTime.h"
#include "support/fakeservice/FakeWebService.h"
#include "support/fakeservice/SharedFakeService.h"

using namespace vantuo;

namespace {

using vantuo::test::FakeResponse;
using vantuo::test::FakeWebService;

// Holds what the completion handler hands back. The handler fills it through a shared_ptr, and get
// returns a copy by value.
struct Reply {
    std::string body;
    std::optional<net::HTTPURLResponse> response;
    std::optional<ns::Error> error;
};

// Each test starts with a cache and a URL session that uses it. Neither has a memory level by
// default, so repeat answers can only come from the disk files or from the service itself.
class DiskCacheServiceTest : public vantuo::test::SharedFakeService<vantuo::test::DiskURLCacheFixture> {
protected:
    // The base SetUp comes first, then the wall time is set, and only then launch runs. This way
    // the cache and the session are made after the clock already reads real time.
    void SetUp() override {
        SharedFakeService::SetUp();
        // The service dates its replies by the real clock.
        clock_->setWallTime(ns::SystemClock().wallTime());
        launch();
    }
    void TearDown() override {
        // The session is released before the fixture's TearDown. Its configuration holds cache_,
        // so this keeps it from holding the cache while the fixture tears the cache down.
        session_.reset();
        DiskURLCacheFixture::TearDown();
    }

    // A memoryCapacity of 0 gives no memory level. Any repeat hit in these tests must therefore be
    // read back from disk.
    void launch(std::size_t diskCapacity = DiskURLCache::kDefaultDiskCapacity, std::size_t memoryCapacity = 0) {
        makeCache(diskCapacity, memoryCapacity);
        startSession();
    }
    void relaunchWithSession(std::size_t diskCapacity = DiskURLCache::kDefaultDiskCapacity) {
        // The old session goes first, so nothing still points at the cache being replaced.
        // relaunch then swaps cache_, and startSession binds a new session to the new cache_.
        session_.reset();
        relaunch(diskCapacity, 0);
        startSession();
    }
    void startSession() {
        auto configuration = net::URLSessionConfiguration::defaultSessionConfiguration();
        // The configuration carries cache_, so every task of this session stores into it and reads
        // from it.
        configuration.setURLCache(cache_);
        session_ = net::URLSession::sessionWithConfiguration(configuration);
    }

    std::string address(const std::string& route) const { return service_->apiURL(route); }

    // Starts one data task and spins the main run loop until the handler sets done, for at most
    // kRealTimeBound. reply and done are shared_ptrs because the handler may still fire after a
    // timed-out get has returned.
    Reply get(const std::string& route) {
        auto reply = std::make_shared<Reply>();
        auto done = std::make_shared<std::atomic<bool>>(false);
        auto task = session_->dataTaskWithRequest(
            request(address(route)), [reply, done](const ns::Data& data, const std::optional<net::HTTPURLResponse>& response,
                                                   const std::optional<ns::Error>& error) {
                reply->body.assign(data.begin(), data.end());
                reply->response = response;
                reply->error = error;
                *done = true;
            });
        task->resume();
        // On a timeout this EXPECT fails and names the route, and get then returns whatever reply
        // holds so far.
        EXPECT_TRUE(ns::RunLoop::main().runUntil([&] { return done->load(); }, vantuo::test::kRealTimeBound)) << route;
        // Runs after the handler, so that work the cache queued after the response is done before
        // the test inspects the disk.
        settle();
        return *reply;
    }

    // Counts by route path, not by query. kRock and all its pageindex variants add to the same
    // count under "search/stationsbygenre".
    std::size_t requests(const std::string& route) const { return service_->requestCount(route); }

    std::shared_ptr<net::URLSession> session_;
};

constexpr const char* kRock = "search/stationsbygenre?genre=Rock&sorttype=RANK";

TEST_F(DiskCacheServiceTest, FreshListIsServedFromDiskAfterARestartWithoutARequest) {
    const Reply first = get(kRock);
    ASSERT_FALSE(first.error);
    ASSERT_EQ(first.response->statusCode(), 200);
    EXPECT_EQ(requests("search/stationsbygenre"), 1u);
    EXPECT_TRUE(onDisk(address(kRock)));

    // The restart leaves the files in place. A fresh cache must find the entry through its index
    // and answer without a network request.
    relaunchWithSession();
    const Reply second = get(kRock);
    ASSERT_FALSE(second.error);
    EXPECT_EQ(second.body, first.body);
    EXPECT_EQ(second.response->valueForHTTPHeaderField("VTO-Cache"), "true");
    EXPECT_EQ(requests("search/stationsbygenre"), 1u);
}

TEST_F(DiskCacheServiceTest, ExpiredListIsFetchedAgainAndReplaced) {
    const Reply first = get(kRock);
    // At 3*86400-60 seconds the list is still fresh, so this get makes no request. After the next
    // 120 seconds it is stale at 3*86400+60 seconds.
    advance(3 * 86400 - 60);
    get(kRock);
    EXPECT_EQ(requests("search/stationsbygenre"), 1u);

    advance(120);
    // The service's clock moved on with ours.
    FakeResponse later = FakeResponse::text(200, first.body, "application/json");
    // The Date header is set from the moved clock. The new reply's lifetime then counts from now
    // and not from the first reply's date.
    later.headers = {{"Date", ns::DateFormat::formatHTTPDate(ns::Date::now())}};
    service_->script("search/stationsbygenre", later);
    const Reply fresh = get(kRock);
    ASSERT_FALSE(fresh.error);
    EXPECT_EQ(requests("search/stationsbygenre"), 2u);
    // The new reply is the one kept now.
    get(kRock);
    // The third get is served by the entry that replaced the stale one, so the count stays at 2.
    EXPECT_EQ(requests("search/stationsbygenre"), 2u);
}

TEST_F(DiskCacheServiceTest, NoStoreReplyIsNeverWritten) {
    FakeResponse reply = FakeResponse::json(ns::Value::dict({{"success", 1}, {"result", ns::Value::array({})}}));
    // With no-store each get reaches the service. No file, no cached response and no disk usage
    // are left behind.
    reply.headers = {{"Cache-Control", "no-store"}};
    service_->script("search/stationsbygenre", reply);
    get(kRock);
    get(kRock);
    EXPECT_EQ(requests("search/stationsbygenre"), 2u);
    EXPECT_FALSE(onDisk(address(kRock)));
    EXPECT_FALSE(cache_->cachedResponseForRequest(request(address(kRock))));
    EXPECT_EQ(cache_->currentDiskUsage(), 0u);
}

TEST_F(DiskCacheServiceTest, SmallBudgetKeepsTheMostRecentlyUsedLists) {
    // Pages of one list that the service answers alike, so every file has
    // the same size.
    auto page = [](int n) { return std::string(kRock) + "&pageindex=" + std::to_string(n); };
    get(page(1));
    // The one-second steps give each page a distinct access time, which makes the
    // least-recently-used order strict.
    advance(1);
    get(page(2));
    advance(1);
    get(page(3));
    advance(1);
    // Used again: read from disk (no memory level here), so it is recent.
    get(page(1));
    ASSERT_EQ(requests("search/stationsbygenre"), 3u);
    advance(10);  // the maintenance after the first writes: within budget
    ASSERT_TRUE(onDisk(address(page(2))));

    const auto perFile = std::filesystem::file_size(fileFor(address(page(2))));
    // Worked numbers: three equal files of size s give usage 3s. The budget becomes 3s + s/2, so
    // page 4 brings usage to 4s, half a file over. Removing one file is enough. The oldest access
    // is page 2, since page 1 was read after page 3.
    cache_->setDiskCapacity(cache_->currentDiskUsage() + perFile / 2);
    advance(1);
    get(page(4));
    // Right after the write nothing has been evicted yet. Eviction waits for the maintenance run.
    EXPECT_TRUE(onDisk(address(page(2))));
    advance(8);
    settle();
    EXPECT_LE(cache_->currentDiskUsage(), cache_->diskCapacity());
    EXPECT_TRUE(onDisk(address(page(1))));
    EXPECT_FALSE(onDisk(address(page(2))));
    EXPECT_TRUE(onDisk(address(page(3))));
    EXPECT_TRUE(onDisk(address(page(4))));

    get(page(2));
    // Three first fetches, page 4, and page 2 fetched again after its eviction make five requests.
    EXPECT_EQ(requests("search/stationsbygenre"), 5u);
}

TEST_F(DiskCacheServiceTest, DamagedIndexIsRebuiltNeverACrash) {
    const Reply first = get(kRock);
    session_.reset();
    cache_.reset();
    // Both the session and the cache are released and settled before the index is overwritten. The
    // damaged file is therefore what the next launch reads.
    settle();
    {
        // The scope closes the stream, so the garbage is on disk before relaunch.
        std::ofstream index(folder() / "cacheInfo.plist", std::ios::binary | std::ios::trunc);
        index << "garbage that is no archive";
    }
    relaunchWithSession();
    const Reply second = get(kRock);
    EXPECT_EQ(second.body, first.body);
    EXPECT_EQ(requests("search/stationsbygenre"), 1u);
}

TEST_F(DiskCacheServiceTest, EmptyingTheCacheLeavesItWorking) {
    get(kRock);
    // Emptying removes the file. The next get fetches again (2 requests) and writes again, the one
    // after reads from disk, and the entry survives a restart, so the count stays at 2.
    cache_->removeAllCachedResponses();
    settle();
    EXPECT_FALSE(onDisk(address(kRock)));
    get(kRock);
    EXPECT_EQ(requests("search/stationsbygenre"), 2u);
    EXPECT_TRUE(onDisk(address(kRock)));
    get(kRock);
    EXPECT_EQ(requests("search/stationsbygenre"), 2u);

    relaunchWithSession();
    get(kRock);
    EXPECT_EQ(requests("search/stationsbygenre"), 2u);
}

}  // namespace
