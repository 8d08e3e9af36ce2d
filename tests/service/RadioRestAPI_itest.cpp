// The REST client against the fake web service: every endpoint's request,
// the replacement of searches and now-playing requests, skip intervals,
// what a failed download leaves behind, the station deletion on 400, the
// highlights' follow-up, pictures, the remote configuration and the
// location-driven local stations.

#include "service/RadioRestAPI.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/VTOAppDelegate.h"
#include "data/FetchRequest.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "model/EntityManager.h"
#include "model/Model.h"
#include "net/CurlEngine.h"
#include "net/HTTPCookieStorage.h"
#include "net/Reachability.h"
#include "net/URLCache.h"
#include "net/URLSession.h"
#include "service/DownloadOperation.h"
#include "service/NetworkMonitor.h"
#include "service/VTOAPI.h"
#include "service/VTORadioSessionManager.h"
#include "support/RealTime.h"
#include "support/TestEnvironment.h"
#include "support/WorkMeasures.h"
#include "support/fakeservice/FakeWebService.h"
#include "support/fakeservice/HostileFronts.h"
#include "support/fakeservice/SharedFakeService.h"
#include "location/Location.h"
#include "ui/browse/GeoLocationManager.h"
#include "service/RestQueues.h"

using namespace vantuo;

namespace {

using vantuo::test::FakeResponse;
using vantuo::test::FakeWebService;

// What the operations hand the store, from any thread. Optionally passed on
// to the entity manager, for the tests that read the real store.
class RecordingStore : public DownloadStore {
public:
    // One recorded saveJSON call. The parsed reply and the additional data are kept by value, so a
    // test can still compare them after the operation that produced them has finished.
    struct Saved {
        DownloadType type;
        ns::Value json;
        ns::Dictionary additional;
    };
    // Only the address, the attribute name and the byte count of a saved picture are kept. The
    // bytes are dropped, so the picture tests can check order and non-emptiness but not content.
    struct Image {
        std::string url, name;
        std::size_t bytes;
    };

    // The steps run in a fixed order: the hook, then the real import when forwarding, then the
    // record. A hook therefore sees the queues while the highlights import is still under way,
    // before anything has been stored.
    void saveJSON(DownloadType type, const ns::Value& json, const ns::Dictionary& additional) override {
        // The hook runs outside the lock, so it may read this recorder itself without blocking on
        // mutex_.
        if (onSave) onSave(type);
        // With forward set, a fresh EntityManagerDownloadStore receives the same JSON. The tests
        // that count rows then read what a real import wrote.
        if (forward) EntityManagerDownloadStore().saveJSON(type, json, additional);
        // The lock guards only the three vectors. Operations append from their own threads while
        // the test thread reads copies.
        std::lock_guard lock(mutex_);
        saved_.push_back({type, json, additional});
    }
    // The object ID is ignored; the picture tests judge only by the order and names of what was
    // saved.
    void saveImageData(const ns::Data& data, const std::string& url, const std::string& name,
                       const cd::ObjectID&) override {
        std::lock_guard lock(mutex_);
        images_.push_back({url, name, data.size()});
    }
    // A deletion is forwarded in the same way as a save, so with forward set the row really leaves
    // the store. It is also recorded in call order for the 4711 check.
    void deleteStationByRequestedKey(const ns::Value& station) override {
        if (forward) EntityManagerDownloadStore().deleteStationByRequestedKey(station);
        std::lock_guard lock(mutex_);
        deleted_.push_back(station);
    }

    // Returns a copy taken under the lock, so callers can iterate while operations keep appending.
    std::vector<Saved> saved() const {
        std::lock_guard lock(mutex_);
        return saved_;
    }
    // Filters one snapshot from saved(), so the lock is taken once and not once per element.
    std::vector<Saved> saved(DownloadType type) const {
        std::vector<Saved> out;
        for (auto& s : saved())
            if (s.type == type) out.push_back(s);
        return out;
    }
    std::vector<Image> images() const {
        std::lock_guard lock(mutex_);
        return images_;
    }
    std::vector<ns::Value> deleted() const {
        std::lock_guard lock(mutex_);
        return deleted_;
    }
    // Empties all three records together, so each table row's assertions see only the calls that
    // row caused.
    void clear() {
        std::lock_guard lock(mutex_);
        saved_.clear();
        images_.clear();
        deleted_.clear();
    }

    // Read on the saving threads, so a test sets it before it starts any request.
    bool forward = false;
    // Called on every saveJSON from the saving thread. Only the highlights follow-up test sets it.
    std::function<void(DownloadType)> onSave;

private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<Saved> saved_;
    std::vector<Image> images_;
    std::vector<ns::Value> deleted_;
};

// Flattens the query items into a map. A repeated name keeps its last value and an item without a
// value maps to "", so a lookup tests presence and value alike.
std::map<std::string, std::string> queryOf(const ns::URL& url) {
    std::map<std::string, std::string> out;
    for (const auto& item : url.queryItems()) out[item.name] = item.value.value_or("");
    return out;
}

// A loopback port on which nobody listens.
int closedPort() {
    // Binds a TCP socket on loopback to port zero, so the system picks a free port. It reads that
    // port back and closes the socket, so nothing is listening there afterwards.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    // The port comes back in network order and is converted to host order for building host
    // strings.
    return ntohs(a.sin_port);
}

// The fixture runs against a fake web service shared through the sandbox. SetUp wires, in order,
// the curl engine, the hosts, the cookie and cache state, the session manager, the delegate's
// store stack, the entity manager, and a fresh API whose imports go to a RecordingStore.
class RadioRestAPIServiceTest : public vantuo::test::SharedFakeService<vantuo::test::Sandbox> {
protected:
    void SetUp() override {
        SharedFakeService::SetUp();
        // Routes the shared curl engine to the fake service, so requests to the test hosts reach
        // its port.
        service_->installInEngine(net::CurlEngine::shared());
        pointAt(service_->port());
        ::setenv("VANTUO_WEB_HOST", ("www.vantuo.test:" + std::to_string(service_->port())).c_str(), 1);
        // Shared cookies and cached replies from an earlier test are dropped. Otherwise a request
        // could carry a cookie the configuration test forbids, or be answered without reaching the
        // service.
        net::HTTPCookieStorage::resetSharedForTesting();
        net::URLCache::resetSharedForTesting();
        // The session manager is built on the fake service's API base address; the User-Agent
        // checks compare against its userAgent().
        VTORadioSessionManager::setSharedManager(
            VTORadioSessionManager::createWithServiceBaseAddress(service_->apiBaseURL()));

        VTOAppDelegate::resetSharedForTesting();
        EntityManager::resetSharedInstanceForTesting();
        // As at launch: the delegate first, which installs the store stack.
        auto main = VTOAppDelegate::shared()->managedObjectContext();
        // Taken after the delegate exists, so the entity manager can be handed the delegate's main
        // context straight away.
        em = EntityManager::sharedInstance();
        em->setMainContext(main);

        api = RadioRestAPI::create();
        // Replaces the API's default store, so every import is recorded. An import reaches the
        // real store only when forward is set.
        store = std::make_shared<RecordingStore>();
        api->setStore(store);
        // The API key, or "" if there is none. Each apikey parameter and the favourite's form body
        // are compared against it.
        key = VTOAPI::APIKey().value_or("");
    }
    void TearDown() override {
        // Downloads on every REST queue are cancelled and waited for before the API is released,
        // so no operation finishes against a released API or store.
        for (const auto& q : queues()) RadioRestAPI::cancelDownloads(q);
        waitFor([&] { return idle(); });
        api.reset();
        // Pending dispatch work and main-thread deliveries run before the shared singletons below
        // are reset underneath them.
        ns::DispatchQueue::drainAll();
        runUntilIdle();
        // Clears the fake reachability backend that the played-stations test installs.
        net::Reachability::setBackend(nullptr);
        EntityManager::resetSharedInstanceForTesting();
        VTOAppDelegate::resetSharedForTesting();
        // Clears the location manager that the location test feeds a fix into.
        GeoLocationManager::resetSharedInstanceForTesting();
        VTORadioSessionManager::setSharedManager(nullptr);
        net::HTTPCookieStorage::resetSharedForTesting();
        net::URLCache::resetSharedForTesting();
        ::unsetenv("VANTUO_API_HOST");
        ::unsetenv("VANTUO_WEB_HOST");
        // Reset after the host variables are removed, so the next test does not keep this test's
        // cached hosts.
        VTOAPI::resetForTesting();
        Sandbox::TearDown();
    }

    // The API's edition host at this port (the fake service's, or a closed
    // one to make requests fail).
    static void pointAt(int port) {
        ::setenv("VANTUO_API_HOST", ("vantuo.test:" + std::to_string(port)).c_str(), 1);
        // VTOAPI is reset so that its next address is built from the new host variable.
        VTOAPI::resetForTesting();
    }

    // Every REST queue the API owns, as listed by the test support. TearDown cancels them all and
    // the endpoint table checks them all.
    std::vector<ns::OperationQueuePtr> queues() const { return vantuo::test::restQueues(*api); }
    bool idle() const { return vantuo::test::restQueuesIdle(*api); }
    // Runs the main run loop, not a sleep, until done holds or the real-time bound passes.
    // Notifications and handlers aimed at the main thread are delivered while it waits; the result
    // says whether done was reached.
    static bool waitFor(const std::function<bool()>& done, double seconds = vantuo::test::kRealTimeBound) {
        return ns::RunLoop::main().runUntil(done, seconds);
    }
    // Every queue empty: requests answered and imports done.
    void settle() { ASSERT_TRUE(waitFor([&] { return idle(); })) << "operations still queued"; }

    // Station rows written straight into the store.
    void storeStation(long long id, const std::function<void(const cd::ManagedObjectPtr&,
                                                              const cd::ManagedObjectContextPtr&)>& fill = {}) {
        // Each call uses its own private context, and fill runs inside performAndWait on that
        // context's queue. The row therefore exists before the save, which happens in the same
        // block.
        auto context = em->createPrivateContext();
        ASSERT_TRUE(context);
        context->performAndWait([&] {
            auto row = em->stationWithId(ns::Value(id), context, true);
            ASSERT_TRUE(row);
            if (fill) fill(row, context);
            em->saveLocalContext(context);
        });
        // Lets whatever the save posted to other queues or the main loop run before the test goes
        // on.
        ns::DispatchQueue::drainAll();
        runUntilIdle();
    }
    // Counts the stations with this id in a fresh private context; a failed count reads as 0.
    std::size_t storedStations(long long id) {
        auto context = em->createPrivateContext();
        std::size_t count = 0;
        context->performAndWait([&] {
            cd::FetchRequest request(model::kStationEntity);
            request.predicate = cd::key("id") == id;
            count = context->countForFetchRequest(request).value_or(0);
        });
        return count;
    }

    std::shared_ptr<EntityManager> em;
    std::shared_ptr<RadioRestAPI> api;
    std::shared_ptr<RecordingStore> store;
    std::string key;
};

// --- every endpoint ----------------------------------------------------------

TEST_F(RadioRestAPIServiceTest, EveryEndpointBuildsItsRequestOnItsQueue) {
    using Params = std::map<std::string, std::string>;
    // One endpoint's expected request: the call, the queue it must land on, its download type, the
    // route, the method, the query and the additional data the import must receive.
    struct Row {
        std::string name;
        std::function<void(RadioRestAPI&)> call;
        std::function<ns::OperationQueuePtr(RadioRestAPI&)> queue;
        DownloadType type;
        std::string route;  // path under /info/v2/, or an absolute path
        std::string method;
        Params params;      // the address's parameters besides apikey ("" for the key's presence alone)
        bool version;
        ns::Dictionary additional;
    };
    // Queues are looked up through the API for each row rather than captured once.
    auto concurrent = [](RadioRestAPI& a) { return a.concurrentOperationQueue(); };
    auto sequential = [](RadioRestAPI& a) { return a.sequentialOperationQueue(); };
    auto search = [](RadioRestAPI& a) { return a.searchQueue(); };
    auto nowPlaying = [](RadioRestAPI& a) { return a.nowPlayingQueue(); };
    // Most searches send "mp3,aac". The local stations row expects "aac,mp3", so each order is
    // checked separately.
    const std::string streams = "mp3,aac";
    // Additional data differs between endpoints: a station by number carries {"station": 1001},
    // podcast episodes carry {"stationId": 2001}, and searches carry the term and the segment.
    const std::vector<Row> rows = {
        {"station by number", [](RadioRestAPI& a) { a.fetchStationForNumber(ns::Value(1001)); }, concurrent,
         DownloadTypeStation, "search/station", "GET", {{"station", "1001"}}, false, {{"station", 1001}}},
        {"station by subdomain", [](RadioRestAPI& a) { a.fetchStationForSubdomain("vantuojazz"); }, concurrent,
         DownloadTypeStation, "search/station", "GET", {{"station", "vantuojazz"}}, false, {{"station", "vantuojazz"}}},
        {"podcast episodes", [](RadioRestAPI& a) { a.fetchMissingPodcastEpisodesForStationNumber(ns::Value(2001)); },
         sequential, DownloadTypePodcastEpisodes, "search/podcastepisodes", "GET", {{"station", "2001"}}, false,
         {{"stationId", 2001}}},
        {"genres", [](RadioRestAPI& a) { a.fetchGenres(); }, concurrent, DownloadTypeGenres, "search/getgenres", "GET",
         {}, false, {}},
        {"topics", [](RadioRestAPI& a) { a.fetchTopics(); }, concurrent, DownloadTypeTopics, "search/gettopics", "GET",
         {}, false, {}},
        {"countries", [](RadioRestAPI& a) { a.fetchCountries(); }, concurrent, DownloadTypeCountries,
         "search/getcountries", "GET", {}, false, {}},
        {"languages", [](RadioRestAPI& a) { a.fetchLanguages(); }, concurrent, DownloadTypeLanguages,
         "search/getlanguages", "GET", {}, false, {}},
        {"cities", [](RadioRestAPI& a) { a.fetchCities(); }, concurrent, DownloadTypeCities, "search/getcities", "GET",
         {}, false, {}},
        {"editor's picks", [](RadioRestAPI& a) { a.fetchEditorTips(); }, concurrent, DownloadTypeEditorTips,
         "search/editorstips", "GET", {{"enrich", "false"}}, true, {}},
        {"local stations", [](RadioRestAPI& a) { a.fetchLocalStations(); }, concurrent, DownloadTypeLocalStations,
         "search/localstations", "GET",
         {{"enrich", "false"}, {"sizeperpage", "50"}, {"streamcontentformats", "aac,mp3"}}, true, {}},
        {"favourites", [](RadioRestAPI& a) { a.fetchBookmarks(); }, concurrent, DownloadTypeBookmarks,
         "user/bookmarks", "GET", {{"enrich", "false"}}, true, {}},
        {"now playing", [](RadioRestAPI& a) { a.fetchNowPlayingForStations(ns::Array{1001, "vantuojazz"}); },
         nowPlaying, DownloadTypeNowPlaying, "search/nowplayingbystations", "GET", {{"stations", "1001,vantuojazz"}},
         false, {}},
        {"station list", [](RadioRestAPI& a) { a.searchStationList(ns::Array{1002, 1003}); }, concurrent,
         DownloadTypeStationList, "search/stationList", "GET", {{"stations", "1002,1003"}}, true, {}},
        {"recommended", [](RadioRestAPI& a) { a.searchRecommendedStations(); }, concurrent, DownloadTypeRecommended,
         "search/recommended", "GET",
         {{"pageindex", "1"}, {"sizeperpage", "50"}, {"sorttype", "RANK"}, {"streamcontentformats", streams}}, true,
         {}},
        {"songs", [](RadioRestAPI& a) { a.searchSongsQuery("K\xC3\xB6ln rock", std::nullopt, std::nullopt); }, search,
         DownloadTypeSearch, "search/stationsbysong", "GET",
         {{"query", "K\xC3\xB6ln rock"}, {"pageindex", "1"}, {"sizeperpage", "50"}, {"enrich", "false"},
          {"streamcontentformats", streams}, {"facets", "stationType:RADIO_STATION"}},
         true, {{"term", "K\xC3\xB6ln rock"}, {"segment", "song"}}},
        {"podcasts", [](RadioRestAPI& a) { a.searchPodcastsQuery("talk", 2, 20); }, search, DownloadTypeSearch,
         "search/podcasts", "GET",
         {{"query", "talk"}, {"pageindex", "2"}, {"sizeperpage", "20"}, {"enrich", "false"},
          {"streamcontentformats", streams}, {"facets", "stationType:PODCAST"}},
         true, {{"term", "talk"}, {"segment", "podcast"}}},
        {"stations", [](RadioRestAPI& a) { a.searchStationsQuery("rock&roll=1", std::nullopt, std::nullopt); }, search,
         DownloadTypeSearch, "search/stationsOnly", "GET",
         {{"query", "rock&roll=1"}, {"pageindex", "1"}, {"sizeperpage", "10"}, {"enrich", "false"},
          {"streamcontentformats", streams}, {"facets", "stationType:RADIO_STATION"}},
         true, {{"term", "rock&roll=1"}, {"segment", "station"}}},
        {"add favourite", [](RadioRestAPI& a) { a.bookmarkStation(ns::Value(1002)); }, concurrent,
         DownloadTypeAddBookmark, "user/addstationbookmark", "POST", {}, false, {{"stationName", 1002}}},
        {"highlights", [](RadioRestAPI& a) { a.fetchHighlightStations(); }, concurrent, DownloadTypeHighlights,
         "/iOS_config/en/highlights.json", "GET", {}, false, {}},
    };

    // Each row is checked twice: as the queued operation before it runs, and as the request the
    // service receives once the queues resume.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // With every queue suspended, the call can only enqueue, so the operation can be found and
        // inspected before it sends anything.
        for (const auto& q : queues()) q->setSuspended(true);
        row.call(*api);

        // Exactly one download, on the expected queue.
        const auto expectedQueue = row.queue(*api);
        // Exactly one operation must sit on the expected queue and none on the others, which
        // catches an endpoint routed to the wrong queue.
        std::shared_ptr<DownloadOperation> op;
        for (const auto& q : queues()) {
            auto ops = q->operations();
            if (q == expectedQueue) {
                ASSERT_EQ(ops.size(), 1u);
                op = std::dynamic_pointer_cast<DownloadOperation>(ops[0]);
            } else {
                EXPECT_EQ(ops.size(), 0u) << q->name();
            }
        }
        ASSERT_TRUE(op);
        EXPECT_EQ(op->downloadType(), row.type);
        EXPECT_EQ(ns::Value(op->additionalData()), ns::Value(row.additional));
        const auto& url = op->urlRequest().url();
        // A route starting with '/' is a plain file such as the highlights, compared as the full
        // path. Every other route sits under /info/v2/.
        const bool absolute = row.route.front() == '/';
        EXPECT_EQ(url.path(), absolute ? row.route : "/info/v2/" + row.route);
        auto query = queryOf(url);
        if (absolute) {
            EXPECT_TRUE(query.empty()) << "a plain file: no key, no parameters";
        } else {
            EXPECT_EQ(query["apikey"], key);
            // The version parameter is present only on rows that ask for it, and then it must be
            // "3".
            EXPECT_EQ(query.count("version") != 0, row.version);
            if (row.version) {
                EXPECT_EQ(query["version"], "3");
            }
            for (const auto& [name, value] : row.params) EXPECT_EQ(query[name], value) << name;
        }
        EXPECT_EQ(op->urlRequest().httpMethod(), row.method);

        // As the service receives it.
        for (const auto& q : queues()) q->setSuspended(false);
        // Waits first for the request to arrive, then settles, so the import of its reply has also
        // finished before the store is read.
        ASSERT_TRUE(waitFor([&] { return service_->requestCount(row.route) > 0; })) << row.route;
        settle();
        auto sent = service_->lastRequest(row.route);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->method, row.method);
        // Every request carries the session manager's User-Agent; Accept is checked only for the
        // API routes.
        EXPECT_EQ(sent->header("User-Agent"), VTORadioSessionManager::userAgent());
        if (!absolute) {
            EXPECT_EQ(sent->header("Accept"), "application/json");
        }
        for (const auto& [name, value] : row.params) EXPECT_EQ(sent->param(name), value) << name;
        // The favourite is a form POST whose body holds station then apikey, so for 1002 it reads
        // "station=1002&apikey=" followed by the key.
        if (row.method == "POST") {
            EXPECT_EQ(sent->header("Content-Type"), "application/x-www-form-urlencoded");
            EXPECT_EQ(sent->body, "station=1002&apikey=" + key);
        }
        // A good reply is imported with the download's additional data.
        auto saved = store->saved(row.type);
        // Exactly one save per row: a good reply is imported once and with the same additional
        // data as the operation.
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_FALSE(saved[0].json.isNull());
        EXPECT_EQ(ns::Value(saved[0].additional), ns::Value(row.additional));
        // The records and the service's request log are cleared, so the next row's counts start
        // from zero.
        store->clear();
        service_->clearRequests();
    }
}

// A null number, an empty subdomain, an empty list, an absent or empty array and a null favourite
// each return without queuing. idle() is read right after the calls, before any run-loop turn.
TEST_F(RadioRestAPIServiceTest, NothingToAskForSendsNothing) {
    api->fetchStationForNumber(ns::Value());
    api->fetchStationForSubdomain("");
    api->searchStationList({});
    api->fetchNowPlayingForStations(std::nullopt);
    api->fetchNowPlayingForStations(ns::Array{});
    api->bookmarkStation(ns::Value());
    EXPECT_TRUE(idle());
    EXPECT_TRUE(service_->requests().empty());
}

// A subdomain holding '&', '=' and path segments must arrive as the one station value. The apikey
// stays the client's and no request reaches user/delete.
TEST_F(RadioRestAPIServiceTest, StationKeysCannotAddParameters) {
    api->fetchStationForSubdomain("jazz&apikey=x/../../user/delete");
    api->fetchNowPlayingForStations(ns::Array{"a,b", 1001});
    settle();
    auto station = service_->lastRequest("search/station");
    ASSERT_TRUE(station);
    EXPECT_EQ(station->param("station"), "jazz&apikey=x/../../user/delete");
    EXPECT_EQ(station->param("apikey"), key);
    EXPECT_EQ(service_->requestCount("user/delete"), 0u);
    auto nowPlaying = service_->lastRequest("search/nowplayingbystations");
    ASSERT_TRUE(nowPlaying);
    // The query must start with this text: the comma inside "a,b" is sent as %2C while the comma
    // separating keys stays literal, so the service splits the value into exactly two keys.
    EXPECT_EQ(nowPlaying->query.find("stations=a%2Cb,1001"), 0u) << nowPlaying->query;
}

// --- replacement of searches and now-playing requests --------------------------

TEST_F(RadioRestAPIServiceTest, NewSearchReplacesTheOneInFlight) {
    // The first search gets no answer at all: if it were not stopped, the
    // one-at-a-time queue would never send the second.
    FakeResponse stalled;
    // The stall applies to one reply only, so the replacing search is answered normally.
    stalled.stall = true;
    service_->script("search/stationsOnly", stalled, 1);

    api->searchStationsQuery("rock", std::nullopt, std::nullopt);
    ASSERT_TRUE(waitFor([&] { return service_->requestCount("search/stationsOnly") == 1; }));
    // The stalled search is still running, not queued; that is the case in which cancelling has to
    // stop a request already sent.
    auto first = std::dynamic_pointer_cast<DownloadOperation>(api->searchQueue()->operations().at(0));
    ASSERT_TRUE(first && first->isExecuting());

    // A queued search is dropped without being sent.
    api->searchQueue()->setSuspended(true);
    // A search of another kind replaces the running one: the running one is cancelled and finished
    // at once, without its reply.
    api->searchPodcastsQuery("talk", std::nullopt, std::nullopt);
    EXPECT_TRUE(first->isCancelled() && first->isFinished());
    // This replaces the podcast search that is waiting on the suspended queue, so the podcasts
    // route is never contacted.
    api->searchStationsQuery("jazz", std::nullopt, std::nullopt);
    api->searchQueue()->setSuspended(false);
    settle();

    auto saved = store->saved(DownloadTypeSearch);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].additional.at("term"), ns::Value("jazz"));
    EXPECT_EQ(service_->requestCount("search/podcasts"), 0u);
    // Two station searches were sent: the stalled "rock" and "jazz". Only "jazz" was imported.
    EXPECT_EQ(service_->requestCount("search/stationsOnly"), 2u);
}

// A list asks for a page. A reply of far more small stations than that,
// within every byte bound, is cut to the page, and the heap stays flat.
TEST_F(RadioRestAPIServiceTest, AListReplyIsCutToThePageItAskedFor) {
    // Forwarding lets the test count rows the real import wrote, rather than the replies it was
    // handed.
    store->forward = true;
    constexpr int kServed = 20000;
    service_->script("search/stationsOnly",
                     FakeResponse::text(200, test::hostile::manySmallStations(kServed, true), "application/json"));
    service_->script("search/recommended",
                     FakeResponse::text(200, test::hostile::manySmallStations(kServed, false), "application/json"));
    // Counts stored stations with ids of 5,000,000 or more, which is the range this test compares
    // after each import.
    const auto hostileStations = [&] {
        auto context = em->createPrivateContext();
        std::size_t count = 0;
        context->performAndWait([&] {
            cd::FetchRequest request(model::kStationEntity);
            request.predicate = cd::key("id") >= 5000000;
            count = context->countForFetchRequest(request).value_or(0);
        });
        return count;
    };
    const std::size_t heapBefore = test::heapInUse();
    // The reply carries 20,000 stations, but a page of 100 was asked for, so 100 rows are
    // expected.
    api->searchStationsQuery("many", 1, 100);
    settle();
    ns::DispatchQueue::drainAll();
    runUntilIdle();
    EXPECT_EQ(hostileStations(), 100u);
    api->searchRecommendedStations();
    settle();
    ns::DispatchQueue::drainAll();
    runUntilIdle();
    EXPECT_EQ(hostileStations(), 100u) << "the recommended page of 50 is the search's first 50";
    // The difference is computed in double so a heap that shrank gives a negative number instead
    // of wrapping around. It is then divided by 1e6 and must stay under 8 MB.
    const double grownMB = double(test::heapInUse()) - double(heapBefore);
    EXPECT_LT(grownMB / 1e6, 8.0) << "what the imports keep";
}

TEST_F(RadioRestAPIServiceTest, NewNowPlayingRequestReplacesTheOneInFlight) {
    FakeResponse stalled;
    stalled.stall = true;
    service_->script("search/nowplayingbystations", stalled, 1);
    // The first now-playing request stalls; the second, for 1002, must cancel it while it waits
    // for its answer.
    api->fetchNowPlayingForStations(ns::Array{1001});
    ASSERT_TRUE(waitFor([&] { return service_->requestCount("search/nowplayingbystations") == 1; }));
    api->fetchNowPlayingForStations(ns::Array{1002});
    settle();
    auto saved = store->saved(DownloadTypeNowPlaying);
    ASSERT_EQ(saved.size(), 1u);
    // The one saved reply is the one for 1002; nothing from the stalled request for 1001 was
    // imported.
    EXPECT_TRUE(saved[0].json.contains("1002"));
    EXPECT_FALSE(saved[0].json.contains("1001"));
}

// --- skip intervals ----------------------------------------------------------

TEST_F(RadioRestAPIServiceTest, SkipIntervalsSkipTheSameAddress) {
    struct Row {
        const char* route;
        std::function<void()> fetch;
        double interval;
    };
    // Skip intervals in seconds: genres one week (604,800), a station by number 60, editor's picks
    // 300.
    const std::vector<Row> rows = {
        {"search/getgenres", [&] { api->fetchGenres(); }, 604800},
        {"search/station", [&] { api->fetchStationForNumber(ns::Value(1001)); }, 60},
        {"search/editorstips", [&] { api->fetchEditorTips(); }, 300},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.route);
        row.fetch();
        settle();
        ASSERT_EQ(service_->requestCount(row.route), 1u);
        // Repeating the fetch inside the interval must not even enqueue an operation, which the
        // synchronous idle() check shows.
        row.fetch();
        EXPECT_TRUE(idle()) << "skipped: nothing queued";
        // Moves the test clock to one second before the interval ends. For genres that is 604,799
        // seconds, where the fetch is still skipped; at 604,800 it is sent.
        advance(row.interval - 1);
        row.fetch();
        settle();
        EXPECT_EQ(service_->requestCount(row.route), 1u);
        advance(1);
        row.fetch();
        settle();
        EXPECT_EQ(service_->requestCount(row.route), 2u);
    }
    // Another station is another address.
    api->fetchStationForNumber(ns::Value(1002));
    settle();
    EXPECT_EQ(service_->requestCount("search/station"), 3u);

    // Requests without an interval record nothing.
    api->searchStationsQuery("jazz", std::nullopt, std::nullopt);
    api->fetchLocalStations();
    settle();
    // No defaults key may name these two routes. The check assumes skip records are kept in user
    // defaults under keys containing the route.
    for (const auto& [name, value] : ns::UserDefaults::standard().dictionaryRepresentation()) {
        EXPECT_EQ(name.find("stationsOnly"), std::string::npos);
        EXPECT_EQ(name.find("localstations"), std::string::npos);
    }
}

// --- failures ----------------------------------------------------------------

TEST_F(RadioRestAPIServiceTest, AFailedSearchTellsItsListAndAReplacedOneDoesNot) {
    // Failure notices must arrive on the main thread; their userInfo is the search's additional
    // data.
    std::vector<ns::Value> failures;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        kSearchFailedNotification, nullptr, nullptr, [&](const ns::Notification& n) {
            EXPECT_TRUE(ns::RunLoop::isMainThread());
            failures.push_back(n.userInfo);
        });
    // Counts error overlays, which a search failure must not raise.
    std::size_t overlays = 0;
    auto errorToken = ns::NotificationCenter::defaultCenter().addObserver(
        kErrorNotification, nullptr, nullptr, [&](const ns::Notification&) { ++overlays; });

    struct Row {
        const char* name;
        FakeResponse reply;
    };
    // A server error, a refusal with a JSON body, and a 200 whose body is no JSON each count as a
    // failed search.
    const std::vector<Row> rows = {
        {"500", FakeResponse::error(500, 100, "internal error")},
        {"403", FakeResponse::json(ns::Value::array({1, 2}), 403)},
        {"200 with an HTML page", FakeResponse::text(200, "<html>maintenance</html>")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        failures.clear();
        service_->script("search/podcasts", row.reply, 1);
        api->searchPodcastsQuery("talk", 1, 100);
        settle();
        // The failure is posted asynchronously, so the test waits for it after settling.
        ASSERT_TRUE(waitFor([&] { return failures.size() == 1; }));
        EXPECT_EQ(failures[0], ns::Value::dict({{"term", ns::Value("talk")}, {"segment", ns::Value("podcast")}}));
        EXPECT_TRUE(store->saved().empty());
    }

    // Replaced while it waits for its answer: no failure, the newer one is stored.
    failures.clear();
    FakeResponse stalled;
    stalled.stall = true;
    service_->script("search/stationsOnly", stalled, 1);
    api->searchStationsQuery("rock", 1, 100);
    ASSERT_TRUE(waitFor([&] { return service_->requestCount("search/stationsOnly") == 1; }));
    api->searchStationsQuery("rocky", 1, 100);
    settle();
    runUntilIdle();
    EXPECT_TRUE(failures.empty());
    ASSERT_EQ(store->saved(DownloadTypeSearch).size(), 1u);
    EXPECT_EQ(overlays, 0u) << "a search failure is no overlay message";
}

TEST_F(RadioRestAPIServiceTest, FailedDownloadImportsNothingAndRecordsNothing) {
    std::vector<std::string> alerts;
    // The test-device check enables the parse alert, and the presenter captures it as
    // "title|message|action" instead of showing it.
    api->setTestDeviceCheck([] { return true; });
    api->setAlertPresenter([&](const std::string& title, const std::string& message, const std::string& action) {
        alerts.push_back(title + "|" + message + "|" + action);
    });

    struct Row {
        const char* name;
        FakeResponse reply;
        bool alert;
    };
    // Only 200 replies that fail to parse raise the alert. Error statuses and the reply over the
    // size limit do not.
    const std::vector<Row> rows = {
        {"500 with a JSON body", FakeResponse::error(500, 100, "internal error"), false},
        {"404 page", FakeResponse::text(404, "<html>not found</html>"), false},
        {"403", FakeResponse::json(ns::Value::array({1, 2}), 403), false},
        {"400", FakeResponse::error(400, 100, "bad request"), false},
        {"200 with an HTML page", FakeResponse::text(200, "<html>maintenance</html>"), true},
        {"200 with cut-off JSON", FakeResponse::malformed(200), true},
        // Over the JSON reply limit: ended at the limit, nothing imported.
        {"200 with 9 MiB of JSON", FakeResponse::text(200, "[" + std::string(9 << 20, ' ') + "1]", "application/json"),
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        alerts.clear();
        service_->script("search/getgenres", row.reply, 1);
        api->fetchGenres();
        settle();
        ASSERT_EQ(service_->requestCount("search/getgenres"), 1u);
        EXPECT_TRUE(store->saved().empty());
        // At most one alert per failed fetch.
        ASSERT_EQ(alerts.size(), row.alert ? 1u : 0u);
        if (row.alert) {
            // The alert names the address it could not parse, but the query holding the key is
            // left out, and its action is the localized "Ok".
            EXPECT_EQ(alerts[0].find("JSON parsing error for https://api.vantuo.test:"), 0u) << alerts[0];
            EXPECT_EQ(alerts[0].find(key), std::string::npos) << "the key is not shown";
            EXPECT_NE(alerts[0].find("|" + ns::localized("Ok")), std::string::npos);
        }
        // Not recorded: the next fetch is sent.
        api->fetchGenres();
        settle();
        EXPECT_EQ(service_->requestCount("search/getgenres"), 2u);
        ASSERT_EQ(store->saved(DownloadTypeGenres).size(), 1u) << "the good reply after it";
        // ... and that one starts the interval.
        api->fetchGenres();
        EXPECT_TRUE(idle());
        advance(604800);
        store->clear();
        service_->clearRequests();
    }

    // An empty 2xx body reaches the import as null, and starts nothing.
    service_->script("search/gettopics", FakeResponse::text(200, "", "application/json"), 1);
    api->fetchTopics();
    settle();
    auto saved = store->saved(DownloadTypeTopics);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(saved[0].json.isNull());
    api->fetchTopics();
    settle();
    EXPECT_EQ(service_->requestCount("search/gettopics"), 2u);
}

TEST_F(RadioRestAPIServiceTest, UnreachableServiceImportsNothing) {
    // Maps api.vantuo.test to the closed loopback port, alongside the fake service's own mappings,
    // and points the API host there, so each request fails to connect.
    const int port = closedPort();
    net::CurlEngine::shared().setHostsMap(service_->hostsMap() + ",api.vantuo.test:" + std::to_string(port) +
                                          ":127.0.0.1");
    pointAt(port);
    std::vector<std::string> messages;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        kErrorNotification, nullptr, nullptr, [&](const ns::Notification& n) {
            EXPECT_TRUE(ns::RunLoop::isMainThread());
            messages.push_back(n.userInfo.get(kNotificationOverlayMessageKey).asString());
        });

    // Neither failure stores anything or raises an overlay, and neither records a success date for
    // its address.
    api->fetchGenres();
    api->fetchStationForNumber(ns::Value(1001));
    settle();
    runUntilIdle();
    EXPECT_TRUE(store->saved().empty());
    EXPECT_TRUE(messages.empty()) << "only a favourite request tells the user";
    auto genres = api->mutableRequestWithPath(std::string("search/getgenres"));
    EXPECT_FALSE(api->lastSuccessfulRequestDateForURL(genres->url()));

    // A favourite that could not be sent is the failure that tells the user, with the localized
    // favourites message.
    api->bookmarkStation(ns::Value(1001));
    settle();
    ASSERT_TRUE(waitFor([&] { return !messages.empty(); }));
    EXPECT_EQ(messages[0], ns::localized("vto_msg_error_favouritesStoringBroken"));
    EXPECT_TRUE(store->saved().empty());
}

TEST_F(RadioRestAPIServiceTest, RefusedFavouriteTellsTheUser) {
    std::vector<std::string> messages;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        kErrorNotification, nullptr, nullptr,
        [&](const ns::Notification& n) { messages.push_back(n.userInfo.get(kNotificationOverlayMessageKey).asString()); });
    // A 500 from the favourite endpoint raises exactly one overlay message and imports nothing.
    service_->script("user/addstationbookmark", FakeResponse::error(500, 100, "try later"), 1);
    api->bookmarkStation(ns::Value(1001));
    settle();
    ASSERT_TRUE(waitFor([&] { return messages.size() == 1; }));
    EXPECT_TRUE(store->saved().empty());
}

// --- with the real store -----------------------------------------------------

TEST_F(RadioRestAPIServiceTest, StationRepliesReachTheStore) {
    // With forwarding, station replies create real rows and deletions remove them.
    store->forward = true;
    api->fetchStationForNumber(ns::Value(1001));
    settle();
    ASSERT_TRUE(waitFor([&] { return storedStations(1001) == 1; }));

    // The service no longer knows the station: it disappears, and asking
    // again is not skipped.
    storeStation(4711);
    ASSERT_EQ(storedStations(4711), 1u);
    api->fetchStationForNumber(ns::Value(4711));
    settle();
    EXPECT_EQ(storedStations(4711), 0u);
    EXPECT_EQ(store->deleted(), std::vector<ns::Value>{ns::Value(4711)});
    api->fetchStationForNumber(ns::Value(4711));
    settle();
    // Three station requests: 1001, then 4711 twice, because the second 4711 request was not
    // skipped.
    EXPECT_EQ(service_->requestCount("search/station"), 3u);

    // 403 leaves it alone; 400 to another request deletes nothing.
    storeStation(4712);
    // Each failure is scripted for one reply. A 403 to the station request and a 400 to the
    // station list both leave 4712 in place.
    service_->script("search/station", FakeResponse::error(403, 100, "forbidden"), 1);
    api->fetchStationForNumber(ns::Value(4712));
    service_->script("search/stationList", FakeResponse::error(400, 100, "bad"), 1);
    api->searchStationList(ns::Array{4712});
    settle();
    EXPECT_EQ(storedStations(4712), 1u);
}

TEST_F(RadioRestAPIServiceTest, MissingPodcastEpisodesAreCountedFromTheStore) {
    // Stores a station that announces `announced` episodes and has `stored` episode rows linked to
    // it.
    auto withEpisodes = [&](long long id, long announced, int stored) {
        storeStation(id, [&](const cd::ManagedObjectPtr& row, const cd::ManagedObjectContextPtr& context) {
            row->setValue("numberEpisodes", announced);
            for (int i = 0; i < stored; ++i) {
                auto episode = context->insertNewObject(model::kPodcastEpisodeEntity);
                episode->setValue("title", "Episode " + std::to_string(i));
                episode->setValue("streamURL", "https://pod.vantuo.test/" + std::to_string(i) + ".mp3");
                episode->setObject("station", row);
            }
        });
    };
    withEpisodes(2001, 40, 25);
    withEpisodes(2002, 40, 40);
    // The missing count is announced minus stored: 40 - 25 = 15 for 2001, 0 for 2002, and no value
    // for an unknown station.
    EXPECT_EQ(api->numberOfMissingPodcastEpisodesForStation(ns::Value(2001)), 15);
    EXPECT_EQ(api->numberOfMissingPodcastEpisodesForStation(ns::Value(2002)), 0);
    EXPECT_EQ(api->numberOfMissingPodcastEpisodesForStation(ns::Value(2999)), std::nullopt);

    // 2001 is missing 15 and asks with end=14, the last index of 15 counted from zero. 2002 is
    // missing none and sends nothing. The unknown 2999, asked for from a global queue, is sent
    // without end.
    api->fetchMissingPodcastEpisodesForStationNumber(ns::Value(2001));
    api->fetchMissingPodcastEpisodesForStationNumber(ns::Value(2002));
    // From an import's thread the count is read from the store as well.
    ns::DispatchQueue::global()->async([&] { api->fetchMissingPodcastEpisodesForStationNumber(ns::Value(2999)); });
    ns::DispatchQueue::drainAll();
    settle();
    auto sent = service_->requestsFor("search/podcastepisodes");
    ASSERT_EQ(sent.size(), 2u);
    std::set<std::string> queries;
    // Each request is keyed by its station plus any end value, so the set comparison ignores the
    // order in which requests were sent.
    for (const auto& r : sent) queries.insert(r.param("station") + (r.hasParam("end") ? "&end=" + r.param("end") : ""));
    EXPECT_EQ(queries, (std::set<std::string>{"2001&end=14", "2999"}));
}

// What a list without a page and an episode request hand to the import is
// what they asked for: the highlights' stations in all at most a page, the
// episodes up to the index asked for, or a bound of our own.
TEST_F(RadioRestAPIServiceTest, HighlightsAndEpisodesAreCutToWhatWasAsked) {
    service_->script("/iOS_config/en/highlights.json",
                     FakeResponse::text(200, test::hostile::manyHighlights(20, 1500), "application/json"));
    service_->script("search/podcastepisodes",
                     FakeResponse::text(200, test::hostile::manyEpisodes(6000), "application/json"));
    // A count of 15 with no episodes stored makes 15 missing for 2001.
    storeStation(2001, [&](const cd::ManagedObjectPtr& row, auto&) { row->setValue("numberEpisodes", 15); });
    api->fetchHighlightStations();
    api->fetchMissingPodcastEpisodesForStationNumber(ns::Value(2001));
    api->fetchMissingPodcastEpisodesForStationNumber(ns::Value(2999));
    settle();
    const auto highlights = store->saved(DownloadTypeHighlights);
    ASSERT_EQ(highlights.size(), 1u);
    std::size_t stations = 0;
    // Stations are summed over all categories; the import must receive 1,000 in all, however many
    // were served.
    for (const ns::Value& category : *highlights[0].json.getArray()) stations += category.get("stations").size();
    EXPECT_EQ(stations, 1000u);
    std::map<long long, std::size_t> episodes;
    for (const auto& saved : store->saved(DownloadTypePodcastEpisodes))
        episodes[saved.additional.at(kDownloadStationIdKey).asInt()] = saved.json.get("podcastUrls").size();
    // 2001 is cut to the 15 it asked for. 2999, with no count, is cut to the bound of 5,000 out of
    // the 6,000 served.
    EXPECT_EQ(episodes, (std::map<long long, std::size_t>{{2001, 15}, {2999, 5000}}));
}

TEST_F(RadioRestAPIServiceTest, PlayedStationsAreRefreshedOnWiFiOncePerDay) {
    // The network starts as mobile, on which played stations are not refreshed.
    auto network = std::make_shared<net::FakeReachabilityBackend>(net::FakeReachabilityBackend::Network::Mobile);
    net::Reachability::setBackend(network);
    auto monitor = std::make_shared<NetworkMonitor>();
    // The monitor is configured and the loop run, so it has taken the mobile status before the
    // first refresh.
    monitor->configure();
    runUntilIdle();
    api->setNetworkMonitor(monitor);
    // Two played stations and 1003, which was never played; only the played ones go into the list
    // request.
    storeStation(1001, [](const cd::ManagedObjectPtr& row, auto&) { row->setValue("lastPlayed", ns::Date::now()); });
    storeStation(1002, [](const cd::ManagedObjectPtr& row, auto&) { row->setValue("lastPlayed", ns::Date::now()); });
    storeStation(1003);

    api->refreshPlayedStations();
    settle();
    EXPECT_EQ(service_->requestCount("search/stationList"), 0u) << "not on the mobile network";

    network->setNetwork(net::FakeReachabilityBackend::Network::WiFi);
    runUntilIdle();
    ASSERT_EQ(monitor->netStatus(), NetworkMonitorStatusWiFi);
    api->refreshPlayedStations();
    settle();
    // A second refresh on the same day sends nothing, so the count stays at one.
    api->refreshPlayedStations();
    settle();
    ASSERT_EQ(service_->requestCount("search/stationList"), 1u);
    auto stations = service_->lastRequest("search/stationList")->param("stations");
    // The order of the played stations is not fixed, so either order is accepted.
    EXPECT_TRUE(stations == "1001,1002" || stations == "1002,1001") << stations;
    // After a day on the test clock, the refresh is sent again.
    advance(86400);
    api->refreshPlayedStations();
    settle();
    EXPECT_EQ(service_->requestCount("search/stationList"), 2u);
}

TEST_F(RadioRestAPIServiceTest, HighlightsNowPlayingFollowsTheImport) {
    storeStation(1001, [](const cd::ManagedObjectPtr& row, auto&) { row->setValue("highlighted", true); });
    // While the highlights are being imported, their now-playing fetch is
    // queued and waits.
    std::atomic<int> followUpsWaiting{-1};
    // During the highlights save, the hook counts operations on the concurrent queue that are not
    // downloads. If any of them is running or finished it returns and leaves -1; otherwise it
    // stores how many are waiting.
    store->onSave = [&](DownloadType type) {
        if (type != DownloadTypeHighlights) return;
        int waiting = 0;
        for (const auto& op : api->concurrentOperationQueue()->operations()) {
            if (std::dynamic_pointer_cast<DownloadOperation>(op)) continue;
            if (op->isExecuting() || op->isFinished()) return;
            ++waiting;
        }
        followUpsWaiting = waiting;
    };
    api->fetchHighlightStations();
    ASSERT_TRUE(waitFor([&] { return service_->requestCount("search/nowplayingbystations") == 1; }));
    settle();
    // Exactly one follow-up was queued and still waiting while the highlights were being saved. It
    // then fetches now playing for the highlighted 1001.
    EXPECT_EQ(followUpsWaiting, 1);
    EXPECT_EQ(service_->lastRequest("search/nowplayingbystations")->param("stations"), "1001");
}

// --- pictures ----------------------------------------------------------------

TEST_F(RadioRestAPIServiceTest, MissingPicturesLoadOneAfterAnother) {
    const std::string base = service_->staticBaseURL();
    // The four pictures are fetched in order; the third address answers 404.
    api->fetchMissingImages(
        {ns::Value::dict({{"attributeName", "logo44x44"}, {"imageURL", base + "/logos/1001-44.png"}}),
         ns::Value::dict({{"attributeName", "logo100x100"}, {"imageURL", base + "/logos/1001-100.png"}}),
         ns::Value::dict({{"attributeName", "logo175x175"}, {"imageURL", base + "/nothing/here.png"}}),
         ns::Value::dict({{"attributeName", "logo300x300"}, {"imageURL", base + "/logos/1001-300.png"}})},
        cd::ObjectID());
    settle();
    auto images = store->images();
    std::vector<std::string> names;
    for (const auto& i : images) {
        names.push_back(i.name);
        EXPECT_GT(i.bytes, 0u);
    }
    // The 404 picture stays missing; the one after it still loads.
    EXPECT_EQ(names, (std::vector<std::string>{"logo44x44", "logo100x100", "logo300x300"}));
}

// Pictures are stored as they come, judged by their first bytes and size:
// bytes of no kind a decoder reads are not stored; a picture over the
// bounds (weighed only when a screen shows it, where it is refused and not
// stored again: StationImport_test) is.
TEST_F(RadioRestAPIServiceTest, APictureOfNoKindIsNotStored) {
    // Eight levels of four nested uses: 65,536 circles to draw.
    std::string bomb = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                       "width='100' height='100'><defs><circle id='l0' r='1'/>";
    // Each level l1 to l8 holds four uses of the level below, so the text stays small while
    // drawing l8 multiplies four times per level.
    for (int i = 1; i <= 8; ++i) {
        bomb += "<g id='l" + std::to_string(i) + "'>";
        for (int k = 0; k < 4; ++k) bomb += "<use xlink:href='#l" + std::to_string(i - 1) + "'/>";
        bomb += "</g>";
    }
    bomb += "</defs><use xlink:href='#l8'/></svg>";
    // The SVG is served as image/svg+xml. Plain text is served with an image/png content type, so
    // the content type alone cannot settle which kind the bytes are.
    service_->script("/logos/bomb.svg", FakeResponse::text(200, bomb, "image/svg+xml"));
    service_->script("/logos/text.png", FakeResponse::text(200, "no picture", "image/png"));
    const std::string base = service_->staticBaseURL();
    api->fetchMissingImages(
        {ns::Value::dict({{"attributeName", "logo44x44"}, {"imageURL", base + "/logos/bomb.svg"}}),
         ns::Value::dict({{"attributeName", "logo100x100"}, {"imageURL", base + "/logos/text.png"}}),
         ns::Value::dict({{"attributeName", "logo300x300"}, {"imageURL", base + "/logos/1001-300.png"}})},
        cd::ObjectID());
    settle();
    std::vector<std::string> names;
    for (const auto& image : store->images()) names.push_back(image.name);
    // The SVG is stored, since nothing weighs it at this stage, while the text served as PNG is
    // not stored. The last picture loads either way.
    EXPECT_EQ(names, (std::vector<std::string>{"logo44x44", "logo300x300"}));
}

// --- remote configuration ----------------------------------------------------

TEST_F(RadioRestAPIServiceTest, RemoteConfigurationSetsTheKeysItsRulesName) {
    std::atomic<int> applied{0};
    api->setConfigurationAppliedHandler([&] {
        EXPECT_TRUE(ns::RunLoop::isMainThread());
        ++applied;
    });
    // Waits until the reply of the next configuration request was handled.
    auto fetch = [&] {
        std::atomic<bool> completed{false};
        auto token = ns::NotificationCenter::defaultCenter().addObserver(
            net::kURLSessionTaskDidCompleteNotification, nullptr, nullptr, [&](const ns::Notification& n) {
                auto task = n.object.getObjectAs<net::URLSessionTask>();
                if (task && task->originalRequest().url().path().find("ios-app-configuration.json") != std::string::npos)
                    completed = true;
            });
        api->fetchConfiguration();
        ASSERT_TRUE(waitFor([&] { return completed.load(); }));
        ns::DispatchQueue::drainAll();
        runUntilIdle();
    };
    const std::string route = "/iOS_config/en/ios-app-configuration.json";
    auto& defaults = ns::UserDefaults::standard();
    // Set before the fetch; it is missing from the expected dictionary below, so applying the
    // configuration removes it.
    defaults.set(kVTOVelmoPromoClaim2Key, "old claim");

    fetch();  // the fixture's file
    EXPECT_EQ(applied, 1);
    auto sent = service_->lastRequest(route);
    ASSERT_TRUE(sent);
    // The configuration request carries no API key and no cookie, and its User-Agent differs from
    // the session manager's.
    EXPECT_FALSE(sent->hasParam("apikey"));
    EXPECT_FALSE(sent->header("Cookie"));
    EXPECT_NE(sent->header("User-Agent"), VTORadioSessionManager::userAgent());
    const ns::Dictionary expected = {
        {kVTORegisterTokensKey, true},
        {kVTORemainingAdFreeStreamStartsKey, 3},
        {kVTORemainingAdFreeStreamingSecondsKey, 300},
        {kVTOReasonTitleForPushToShowToUserKey, "Stay tuned"},
        {kVTOReasonTextForPushToShowToUserKey, "We tell you when your favourite show starts."},
        {kVTODefaultPushFreeAppStartsKey, 3},
        {kVTORemainingPushFreeAppStartsKey, 3},
        {kVTODefaultPushFreeStreamingSecondsKey, 600},
        {kVTORemainingPushFreeStreamingSecondsKey, 600},
        {kVTODefaultPushFreeStreamStartsKey, 2},
        {kVTORemainingPushFreeStreamStartsKey, 2},
        {kVTOSkipLoginScreenKey, false},
        {kVTOSkipLoginScreenAfterFirstTimeKey, true},
        {kVTOVelmoPromotionKey, false},
    };
    // The whole defaults must equal this dictionary exactly, so any key the rules do not name
    // fails the test.
    EXPECT_EQ(ns::Value(defaults.dictionaryRepresentation()), ns::Value(expected));

    // Written to disk: a restart reads the same values.
    restart();
    // After the restart the applied value is read back, so it was persisted and not only held in
    // memory.
    EXPECT_EQ(ns::UserDefaults::standard().integerForKey(kVTORemainingAdFreeStreamingSecondsKey), 300);

    // Neither an error page nor a JSON array changes anything.
    const auto before = ns::UserDefaults::standard().dictionaryRepresentation();
    // A 404 and a JSON array each leave the defaults untouched, and the applied handler stays at
    // one call.
    service_->script(route, FakeResponse::error(404, 404, "unknown address"), 1);
    fetch();
    service_->script(route, FakeResponse::json(ns::Value::array({1, 2})), 1);
    fetch();
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(ns::Value(ns::UserDefaults::standard().dictionaryRepresentation()), ns::Value(before));
}

TEST_F(RadioRestAPIServiceTest, HighlightsComeFromTheConfiguredSecureAddress) {
    // A configured highlights address under the static base is used instead of the default file.
    service_->script("/special/highlights.json", FakeResponse::json(ns::Value::array({})));
    ns::UserDefaults::standard().set(kVTOHighlightsLocationKey, service_->staticBaseURL() + "/special/highlights.json");
    api->fetchHighlightStations();
    settle();
    EXPECT_EQ(service_->requestCount("/special/highlights.json"), 1u);
    EXPECT_EQ(service_->requestCount("/iOS_config/en/highlights.json"), 0u);

    // The same path over plain http is not used: the request goes to the default highlights file.
    ns::UserDefaults::standard().set(kVTOHighlightsLocationKey,
                                     "http://static.vantuo.test:" + std::to_string(service_->port()) + "/special/highlights.json");
    api->fetchHighlightStations();
    settle();
    EXPECT_EQ(service_->requestCount("/special/highlights.json"), 1u);
    EXPECT_EQ(service_->requestCount("/iOS_config/en/highlights.json"), 1u);
}

// --- location ----------------------------------------------------------------

TEST_F(RadioRestAPIServiceTest, EachLocationFixFetchesTheLocalStations) {
    // Before any location fix, local stations are requested without coordinates.
    api->fetchLocalStations();
    settle();
    auto sent = service_->lastRequest("search/localstations");
    ASSERT_TRUE(sent);
    EXPECT_FALSE(sent->hasParam("latitude"));

    {
        // A single fix is delivered through the shared location manager, as its delegate callback
        // would deliver it.
        auto source = GeoLocationManager::sharedInstance();
        source->didUpdateLocations(*source->locationManager(),
                                   {location::Location({52.52, 13.405}, 65, ns::Date::now())});
    }
    runUntilIdle();
    settle();
    // The fix triggers a second local stations request on its own, with no further call from the
    // test.
    ASSERT_EQ(service_->requestCount("search/localstations"), 2u);
    sent = service_->lastRequest("search/localstations");
    // Coordinates are sent as "52.52" and "13.405", with no padding to a fixed number of decimals.
    EXPECT_EQ(sent->param("latitude"), "52.52");
    EXPECT_EQ(sent->param("longitude"), "13.405");
    // Both replies were imported, the one without and the one with coordinates.
    EXPECT_EQ(store->saved(DownloadTypeLocalStations).size(), 2u);
}

}  // namespace
