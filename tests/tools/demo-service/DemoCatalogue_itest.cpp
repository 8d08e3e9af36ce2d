// The demo catalogue as the application meets it: the demo service on
// loopback, asked by the application's own REST client, its replies
// imported into a real store by the application's imports; the logos the
// imports download decode as images, and a stream address the store holds
// plays ICY with the titles the service reports.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/VTOAppDelegate.h"
#include "data/FetchRequest.h"
#include "demo-service/DemoFiller.h"
#include "demo-service/DemoService.h"
#include "foundation/DispatchQueue.h"
#include "foundation/RunLoop.h"
#include "foundation/URL.h"
#include "foundation/UserDefaults.h"
#include "model/EntityManager.h"
#include "model/StoredPictures.h"
#include "model/Model.h"
#include "net/CurlEngine.h"
#include "net/HTTPCookieStorage.h"
#include "net/Reachability.h"
#include "net/URLCache.h"
#include "net/URLSession.h"
#include "playback/engine/QZHTTPRadio.h"
#include "service/RadioRestAPI.h"
#include "service/VTOAPI.h"
#include "service/VTORadioSessionManager.h"
#include "service/VTOStationFilter.h"
#include "service/VTOStationStore.h"
#include "support/RealTime.h"
#include "support/TestEnvironment.h"
#include "ui/core/OutsidePictures.h"
#include "ui/core/UIImage.h"
#include "service/RestQueues.h"

using namespace vantuo;

namespace {

using cd::key;
using vantuo::demo::DemoFiller;
using vantuo::demo::DemoService;

// One DemoService is shared by every test of the suite, while each test gets its own store, entity
// manager and REST client, all pointed at that service. A test asks through the application's REST
// client, waits with settle(), then reads what the imports wrote with fetch().
class DemoCatalogueTest : public vantuo::test::Sandbox {
protected:
    // Runs once before the suite. Without an MP3 encoder no service is made. If start() fails, its
    // error is kept and demo_ stays null, so each test's SetUp reports that error instead of
    // crashing.
    static void SetUpTestSuite() {
        if (!vantuo::demo::DemoStation::encoderAvailable()) return;
        demo_ = new DemoService();
        std::string error;
        if (!demo_->start(error)) {
            startError_ = error;
            delete demo_;
            demo_ = nullptr;
        }
    }
    // demo_ may already be null here (no encoder, or a failed start); deleting null does nothing.
    static void TearDownTestSuite() {
        delete demo_;
        demo_ = nullptr;
    }

    void SetUp() override {
        Sandbox::SetUp();
        // The skip comes before the assertion on demo_, so a machine without an encoder skips each
        // test rather than failing it with an empty start error.
        if (!vantuo::demo::DemoStation::encoderAvailable()) GTEST_SKIP() << "this libavcodec has no MP3 encoder";
        ASSERT_TRUE(demo_) << startError_;
        auto& web = demo_->web();
        // The service outlives each test, so its web part is reset at the start of every test
        // before it is installed into the shared curl engine again.
        web.reset();
        web.installInEngine(net::CurlEngine::shared());
        // Reachability is faked as Wi-Fi, so the application sees a network whatever the machine's
        // own state.
        net::Reachability::setBackend(
            std::make_shared<net::FakeReachabilityBackend>(net::FakeReachabilityBackend::Network::WiFi));
        ::setenv("VANTUO_API_HOST", ("vantuo.test:" + std::to_string(web.port())).c_str(), 1);
        ::setenv("VANTUO_WEB_HOST", ("www.vantuo.test:" + std::to_string(web.port())).c_str(), 1);
        // Reset after the two host variables are set, so that whatever the API reads from them is
        // read anew with this test's port.
        VTOAPI::resetForTesting();
        net::HTTPCookieStorage::resetSharedForTesting();
        net::URLCache::resetSharedForTesting();
        // The session manager is built on the running service's API base address rather than on a
        // fixed one.
        VTORadioSessionManager::setSharedManager(VTORadioSessionManager::createWithServiceBaseAddress(web.apiBaseURL()));
        // The delegate is reset before shared() is asked for its context, so main_ belongs to a
        // fresh store and no rows carry over from an earlier test.
        VTOAppDelegate::resetSharedForTesting();
        EntityManager::resetSharedInstanceForTesting();
        main_ = VTOAppDelegate::shared()->managedObjectContext();
        ASSERT_TRUE(main_);
        em_ = EntityManager::sharedInstance();
        // The imports write through this entity manager, so it needs the main context before the
        // REST client is attached.
        em_->setMainContext(main_);
        api_ = RadioRestAPI::create();
        em_->setRestClient(api_);
    }
    // Teardown runs roughly in the reverse order of SetUp. Downloads are cancelled and the queues
    // waited on before the client is released, then the shared singletons, the fake reachability
    // and the host variables are undone.
    void TearDown() override {
        if (api_) {
            for (const auto& q : queues()) RadioRestAPI::cancelDownloads(q);
            // The result of the bounded wait is ignored: teardown carries on even if the queues
            // never went idle.
            ns::RunLoop::main().runUntil([&] { return idle(); }, vantuo::test::kRealTimeBound);
            api_.reset();
        }
        ns::DispatchQueue::drainAll();
        runUntilIdle();
        EntityManager::resetSharedInstanceForTesting();
        VTOAppDelegate::resetSharedForTesting();
        VTORadioSessionManager::setSharedManager(nullptr);
        net::HTTPCookieStorage::resetSharedForTesting();
        net::URLCache::resetSharedForTesting();
        net::Reachability::setBackend(nullptr);
        ::unsetenv("VANTUO_API_HOST");
        ::unsetenv("VANTUO_WEB_HOST");
        VTOAPI::resetForTesting();
        // The first test raises this wait, so it is restored to the default after every test.
        ui::OutsidePictures::setMainThreadWait(ui::OutsidePictures::kMainThreadWait);
        Sandbox::TearDown();
    }

    std::vector<ns::OperationQueuePtr> queues() const { return vantuo::test::restQueues(*api_); }
    bool idle() const { return vantuo::test::restQueuesIdle(*api_); }
    // Waits until the REST queues are empty, then drains the dispatch queues and the run loop so
    // that work the operations posted gets to run. A failed ASSERT here returns only from
    // settle(); the test itself carries on, though the failure is recorded.
    void settle() {
        ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return idle(); }, vantuo::test::kRealTimeBound))
            << "operations still queued";
        ns::DispatchQueue::drainAll();
        runUntilIdle();
    }
    // A fetch that fails yields an empty vector, so callers see zero rows rather than an error.
    std::vector<cd::ManagedObjectPtr> fetch(const char* entity, std::optional<cd::Predicate> predicate,
                                            std::vector<cd::SortDescriptor> sort = {}) {
        cd::FetchRequest request(entity);
        request.predicate = std::move(predicate);
        request.sortDescriptors = std::move(sort);
        return main_->executeFetchRequest(request).value_or(std::vector<cd::ManagedObjectPtr>{});
    }
    static std::vector<std::string> names(const std::vector<cd::ManagedObjectPtr>& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r->value("name").asString());
        return out;
    }
    // The whole catalogue, by its ids, through the station-list import; of
    // the generated pop stations (all made alike) the first ten.
    void importEverything() {
        // Keeps every catalogue id except the generated pop stations past the first ten. Ids from
        // kFirstId to kFirstId+9 pass, ids from kFirstId+10 up to kFirstId+kCount-1 are skipped,
        // and ids outside that range pass.
        ns::Array ids;
        const ns::Value all = demo_->web().stations();
        for (const ns::Value& record : *all.getArray()) {
            const long long id = record.get("id").asInt();
            if (id >= DemoFiller::kFirstId + 10 && id < DemoFiller::kFirstId + static_cast<long long>(DemoFiller::kCount))
                continue;
            ids.push_back(record.get("id"));
        }
        // All kept ids go out in one station-list request, then settle() waits for its import.
        api_->searchStationList(ids);
        settle();
    }
    // The texts of the titles a channel played in the last `count` turns.
    // `ahead` seconds from now, for what a stream has already sent.
    static std::set<std::string> recentTitles(const std::string& channel, std::size_t count, double ahead = 0) {
        // The current time in seconds since the epoch, as a double. titlesAt is asked at now +
        // ahead for the last count titles of the channel.
        const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        std::set<std::string> out;
        for (const auto& t : demo_->station().titlesAt(channel, now + ahead, count)) out.insert(t.text);
        return out;
    }

    // Static members shared by every test; the per-test members below are replaced in each SetUp.
    static inline DemoService* demo_ = nullptr;
    static inline std::string startError_;
    std::shared_ptr<EntityManager> em_;
    cd::ManagedObjectContextPtr main_;
    std::shared_ptr<RadioRestAPI> api_;
};

TEST_F(DemoCatalogueTest, everyStationImportsWithAStreamOfTheDemoAndALogoThatIsAnImage) {
    // Whether the demo's logos are pictures, not how fast a busy machine
    // decodes them: the import and the checks below wait for each decode.
    ui::OutsidePictures::setMainThreadWait(vantuo::test::kRealTimeBound);
    // Stations and podcasts are told apart by their type attribute; each check below covers only
    // the non-podcast rows.
    importEverything();
    const auto stations = fetch(model::kStationEntity, key("type") != "podcast");
    const auto podcasts = fetch(model::kStationEntity, key("type") == "podcast");
    // Lower bounds only, so growth in the demo catalogue does not break the test.
    EXPECT_GE(stations.size(), 55u);
    EXPECT_GE(podcasts.size(), 3u);
    std::set<std::string> countries, cities, channels;
    // The trailing slash makes the prefix check exact, and makes substr() leave just the channel
    // path.
    const std::string streamBase = demo_->station().baseURL() + "/";
    for (const auto& s : stations) {
        SCOPED_TRACE(s->value("name").asString());
        countries.insert(s->value("country").asString());
        cities.insert(s->value("city").asString());
        const auto streams = s->objects("streamURLs");
        ASSERT_FALSE(streams.empty());
        for (const auto& stream : streams) {
            const std::string url = stream->value("streamURL").asString();
            // rfind(prefix, 0) == 0 holds only when the address starts with the station base.
            EXPECT_EQ(url.rfind(streamBase, 0), 0u) << url;  // nothing leaves this machine
            channels.insert(url.substr(streamBase.size()));
        }
    }
    EXPECT_GE(countries.size(), 5u);
    EXPECT_GE(cities.size(), 10u);
    EXPECT_GE(channels.size(), 4u) << "a few different tones";
    for (const std::string& path : channels) {
        if (path == "demo") continue;  // station 3001's arpeggio
        // "channel/<id>.mp3": a channel the tone station has.
        ASSERT_EQ(path.rfind("channel/", 0), 0u) << path;
        // The channel name is the path minus "channel/" (8 characters) and ".mp3" (4). For
        // "channel/jazz.mp3", 16 - 8 - 4 = 4, so substr(8, 4) gives "jazz", which must have at
        // least one recent title.
        EXPECT_FALSE(recentTitles(path.substr(8, path.size() - 8 - 4), 1).empty()) << path;
    }

    // The logos the import downloaded decode as images of their size, and
    // two stations do not share one badge.
    std::set<std::string> distinct;
    // This pass covers podcasts as well, and each stored row must have both logo sizes readable
    // and decodable.
    for (const auto& s : fetch(model::kStationEntity, std::nullopt)) {
        SCOPED_TRACE(s->value("name").asString());
        for (const auto& [attribute, pixels] : {std::pair{"logo100x100Digest", 100.0}, std::pair{"logo175x175Digest", 175.0}}) {
            const std::string digest = s->value(attribute).asString();
            const auto bytes = model::StoredPictures::read(digest);
            ASSERT_TRUE(bytes) << attribute;
            const auto image = ui::UIImage::imageWithData(*bytes);
            ASSERT_TRUE(image) << attribute;
            EXPECT_EQ(image->size().width, pixels);
            EXPECT_EQ(image->size().height, pixels);
            // Only the 100-pixel digests are counted, so each station adds at most one entry to
            // distinct.
            if (std::string(attribute) == "logo100x100Digest") distinct.insert(digest);
        }
    }
    // More distinct digests than half the non-podcast stations. With 55 stations, 55 / 2 = 27, so
    // at least 28 different badges are needed; podcast digests count toward that total too.
    EXPECT_GT(distinct.size(), stations.size() / 2);
}

TEST_F(DemoCatalogueTest, theHomeSectionsSearchAndFilterListsHaveContent) {
    // First and alone, so that no now-playing reply overwrites what the
    // list said.
    api_->searchStationsQuery("jazz", 1, 20);
    // Settled before any other request goes out, as the comment above asks.
    settle();
    // Search answers by name.
    const auto results = fetch(model::kSearchResultEntity, key("term") == "jazz" && key("segment") == "station");
    ASSERT_EQ(results.size(), 1u);
    const auto found = names(results[0]->objects("stations"));
    EXPECT_GE(found.size(), 3u);
    // find() is case-sensitive, so each name must contain "Jazz" with a capital J.
    for (const auto& name : found) EXPECT_NE(name.find("Jazz"), std::string::npos) << name;
    // The list carries what the stations play now.
    for (const auto& s : results[0]->objects("stations")) {
        if (s->value("type").asString() == "podcast") continue;
        // Two turns are allowed, since the channel may move on between the service's reply and
        // this check.
        EXPECT_TRUE(recentTitles("jazz", 2).count(s->value("nowPlaying").asString()))
            << s->value("name").asString() << ": " << s->value("nowPlaying").asString();
    }

    // Alone: the tips' now-playing request would cancel the highlights' one
    // (or the other way round), as the client wants.
    api_->fetchEditorTips();
    // The tips are settled before the highlights are asked for, so the two now-playing requests
    // never run side by side.
    settle();
    api_->fetchHighlightStations();
    api_->searchRecommendedStations();
    // The listener in Berlin, where the demo places them.
    ns::UserDefaults::standard().set("latitude", 52.52);
    ns::UserDefaults::standard().set("longitude", 13.405);
    api_->fetchLocalStations();
    api_->fetchGenres();
    api_->fetchCountries();
    api_->fetchCities();
    api_->fetchLanguages();
    api_->fetchTopics();
    // One settle waits for all the requests issued since the tips.
    settle();

    // Editor's picks in the catalogue's order, with what they play now.
    const auto tips = fetch(model::kStationEntity, key("editorTip") == true, {cd::SortDescriptor("editorRank")});
    ASSERT_GE(tips.size(), 3u);
    EXPECT_EQ(tips.front()->value("name"), ns::Value("Spree Pop"));
    for (const auto& t : tips) {
        if (t->value("type").asString() == "podcast") continue;
        EXPECT_FALSE(t->value("nowPlaying").asString().empty()) << t->value("name").asString();
    }
    // Highlights: every section in the store with its stations in order.
    const auto fresh = fetch(model::kStationEntity, key("sectionPosition") == 2, {cd::SortDescriptor("highlightPosition")});
    ASSERT_GE(fresh.size(), 3u);
    EXPECT_EQ(fresh.front()->value("highlightedSection"), ns::Value("New this week"));
    for (long section : {4L, 5L}) EXPECT_GE(fetch(model::kStationEntity, key("sectionPosition") == section).size(), 3u);
    EXPECT_FALSE(fetch(model::kStationEntity, key("recommended") == true).empty());
    // Local stations: those of the listener's city.
    const auto locals = fetch(model::kStationEntity, key("local") > 0 && key("sectionPlaceHolder") == false);
    EXPECT_GE(locals.size(), 3u);
    for (const auto& s : locals) EXPECT_EQ(s->value("city"), ns::Value("Berlin")) << s->value("name").asString();

    // The filter lists, and every value of them names stations.
    for (const char* list : {"genres", "countries", "cities", "languages", "topics"}) {
        const auto values = ns::UserDefaults::standard().objectForKey(list);
        ASSERT_TRUE(values && values->getArray()) << list;
        EXPECT_GE(values->getArray()->size(), 3u) << list;
    }
    const auto genres = ns::UserDefaults::standard().objectForKey("genres");
    const ns::Value catalogue = demo_->web().stations();
    // Each genre's systemEnglish name must match some genre string of a catalogue record, by exact
    // comparison.
    for (const ns::Value& genre : *genres->getArray()) {
        const std::string name = genre.get("systemEnglish").asString();
        bool named = false;
        for (const ns::Value& record : *catalogue.getArray()) {
            for (const ns::Value& g : *record.get("genres").getArray()) named = named || g.asString() == name;
        }
        EXPECT_TRUE(named) << "the genre " << name << " has no station";
    }
}

// The Discover tab's grids ask for 9 or 10 values; the local stations are
// those of the city nearest to the listener's position, and there are none
// without a position (the listener said no to location access).
TEST_F(DemoCatalogueTest, enoughTopicsAndTheLocalStationsOfTheNearestCity) {
    api_->fetchTopics();
    settle();
    const auto topics = ns::UserDefaults::standard().objectForKey("topics");
    ASSERT_TRUE(topics && topics->getArray());
    // At least 10, enough for either grid size.
    EXPECT_GE(topics->getArray()->size(), 10u);
    const ns::Value catalogue = demo_->web().stations();
    for (const ns::Value& topic : *topics->getArray()) {
        const std::string name = topic.get("systemEnglish").asString();
        bool named = false;
        for (const ns::Value& record : *catalogue.getArray()) {
            const ns::Array* of = record.get("topics").getArray();
            // A record without a topics array counts as having no topics.
            for (const ns::Value& t : of ? *of : ns::Array{}) named = named || t.asString() == name;
        }
        EXPECT_TRUE(named) << "the topic " << name << " has no station";
    }

    // With no position stored, the local fetch must leave no non-placeholder local rows.
    ns::UserDefaults::standard().removeObjectForKey("latitude");
    ns::UserDefaults::standard().removeObjectForKey("longitude");
    api_->fetchLocalStations();
    settle();
    EXPECT_TRUE(fetch(model::kStationEntity, key("local") > 0 && key("sectionPlaceHolder") == false).empty())
        << "no local stations without a position";

    // Near Munich (a few kilometres off its centre).
    ns::UserDefaults::standard().set("latitude", 48.10);
    ns::UserDefaults::standard().set("longitude", 11.50);
    api_->fetchLocalStations();
    settle();
    const auto locals = fetch(model::kStationEntity, key("local") > 0 && key("sectionPlaceHolder") == false);
    ASSERT_FALSE(locals.empty());
    for (const auto& s : locals) EXPECT_EQ(s->value("city"), ns::Value("Munich")) << s->value("name").asString();
    // The position is removed again so that it is not left in the defaults after the test.
    ns::UserDefaults::standard().removeObjectForKey("latitude");
    ns::UserDefaults::standard().removeObjectForKey("longitude");
}

TEST_F(DemoCatalogueTest, aPodcastsEpisodesAreMP3FilesOfTheDemo) {
    // The podcast is asked for by its subdomain string, not by a numeric id.
    api_->fetchStationForNumber(ns::Value("signalandnoise"));
    settle();
    // The key path follows each episode's station relation. Sorting on published with false puts
    // the newest episode first, which must be episode 4.
    const auto episodes = fetch(model::kPodcastEpisodeEntity, key("station.subdomain") == "signalandnoise",
                                {cd::SortDescriptor("published", false)});
    ASSERT_EQ(episodes.size(), 4u);
    EXPECT_EQ(episodes.front()->value("title"), ns::Value("Episode 4: Night shifts"));

    const auto url = ns::URL::parse(episodes.front()->value("streamURL").asString());
    ASSERT_TRUE(url);
    std::optional<net::HTTPURLResponse> response;
    ns::Data body;
    // The completion sets done, and the run loop is pumped until then; body and response are
    // captured by reference.
    bool done = false;
    net::URLSession::shared()
        ->dataTaskWithURL(*url, [&](const ns::Data& data, const std::optional<net::HTTPURLResponse>& r,
                                    const std::optional<ns::Error>&) {
            body = data;
            response = r;
            done = true;
        })
        ->resume();
    ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return done; }, vantuo::test::kRealTimeBound));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode(), 200);
    EXPECT_EQ(response->valueForHTTPHeaderField("Content-Type"), std::optional<std::string>("audio/mpeg"));
    // An MPEG audio frame header, and about the announced length at 96 kbit/s.
    ASSERT_GT(body.size(), 2u);
    // 0xFF followed by the top three bits of the next byte set is the 11-bit MPEG frame sync.
    EXPECT_EQ(body[0], 0xFF);
    EXPECT_EQ(body[1] & 0xE0, 0xE0);
    // At 96 kbit/s, 96000 / 8 = 12000 bytes per second. If an episode were 60 s long, about 720000
    // bytes would be expected, within 40000.
    EXPECT_NEAR(double(body.size()), demo_->station().episodeSeconds() * 12000, 40000);
}

// Keeps every title the radio reports, in order; a change with no title is stored as an empty
// string.
struct TitleRecorder : QZRadioDelegate {
    std::vector<std::string> titles;
    void radioStateChanged(const std::shared_ptr<QZRadio>&) override {}
    void radioTitleChanged(const std::shared_ptr<QZRadio>& r) override { titles.push_back(r->radioTitle().value_or("")); }
};

TEST_F(DemoCatalogueTest, aStationsStreamPlaysTheTitleTheServiceReports) {
    api_->fetchStationForNumber(ns::Value("berlinjazzcellar"));
    settle();
    auto rows = fetch(model::kStationEntity, key("subdomain") == "berlinjazzcellar");
    ASSERT_EQ(rows.size(), 1u);
    // The now-playing request goes out only after the station row exists, using the id the import
    // stored.
    api_->fetchNowPlayingForStations(ns::Array{rows[0]->value("id")});
    settle();
    rows = fetch(model::kStationEntity, key("subdomain") == "berlinjazzcellar");
    EXPECT_TRUE(recentTitles("jazz", 2).count(rows[0]->value("nowPlaying").asString()))
        << rows[0]->value("nowPlaying").asString();

    const auto streams = rows[0]->objects("streamURLs");
    ASSERT_FALSE(streams.empty());
    auto radio = QZHTTPRadio::initWithURL(*ns::URL::parse(streams[0]->value("streamURL").asString()));
    auto recorder = std::make_shared<TitleRecorder>();
    radio->setDelegate(recorder);
    // A one-second buffer, set before play().
    radio->setBufferInSeconds(1);
    radio->play();
    // On timeout, the radio's error is printed with the failure.
    ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return !recorder->titles.empty(); }, vantuo::test::kRealTimeBound))
        << radio->radioError();
    EXPECT_EQ(radio->radioName(), std::optional<std::string>("Vantuo Demo Jazz"));
    // The stream runs ahead of the clock, so its first title may be the one
    // that starts within the lead.
    EXPECT_TRUE(recentTitles("jazz", 3, vantuo::demo::DemoStation::kLeadSeconds).count(recorder->titles.front()))
        << recorder->titles.front();
    // Shutdown comes before the radio is released, then the run loop is drained so its pending
    // work finishes inside this test.
    radio->shutdown();
    radio.reset();
    runUntilIdle();
}

// The pop genre fills three pages of 100 and more, so the paged lists page:
// page 3 of the genre's list still holds stations, each playable with a
// logo of its own.
TEST_F(DemoCatalogueTest, thePopGenrePagesPastTwoHundredAndFifty) {
    auto& web = demo_->web();
    bool done = false;
    ns::Value reply;
    net::URLSession::shared()
        ->dataTaskWithURL(*ns::URL::parse(web.apiURL("search/stationsbygenre?genre=Pop&pageindex=3&sizeperpage=100")),
                          [&](const ns::Data& data, const auto&, const auto&) {
                              // A body that is not JSON becomes an empty Value rather than failing
                              // the parse here.
                              reply = ns::Value::fromJSON(std::string(data.begin(), data.end())).value_or(ns::Value());
                              done = true;
                          })
        ->resume();
    ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return done; }, vantuo::test::kRealTimeBound));
    const ns::Value& category = reply.get("categories")[0];
    // More than 250 matches means pages 1 and 2 hold 200, and page 3 of 100 holds the rest. With
    // 251 matches that is 51, which meets the 50 expected below.
    EXPECT_GT(category.get("numberMatches").asInt(), 250);
    const ns::Array* matches = category.get("matches").getArray();
    ASSERT_TRUE(matches);
    EXPECT_GE(matches->size(), 50u);
    std::set<std::string> names;
    for (const ns::Value& match : *matches) {
        const ns::Value& station = match.get("station");
        names.insert(station.get("name").asString());
        EXPECT_EQ(station.get("playable").asString(), "PLAYABLE");
        // The small logo's address must contain /logos/ followed by this station's own subdomain.
        EXPECT_NE(station.get("logo100x100").asString().find("/logos/" + station.get("subdomain").asString()),
                  std::string::npos);
    }
    // Duplicate names collapse in the set, so equal sizes mean each name on the page is unique.
    EXPECT_EQ(names.size(), matches->size()) << "two generated stations share a name";
}

// What a station page asks for: the whole record (description, website,
// family), stations like it, and its family's radios and podcasts.
TEST_F(DemoCatalogueTest, aStationPageFindsItsDescriptionSimilarStationsAndFamily) {
    auto& web = demo_->web();
    // Uses EXPECT rather than ASSERT because the lambda returns a value, and gtest's ASSERT needs
    // a void function. On timeout it returns an empty Value.
    const auto get = [&](const std::string& route) {
        bool done = false;
        ns::Value json;
        net::URLSession::shared()
            ->dataTaskWithURL(*ns::URL::parse(web.apiURL(route)),
                              [&](const ns::Data& data, const std::optional<net::HTTPURLResponse>&,
                                  const std::optional<ns::Error>&) {
                                  json = ns::Value::fromJSON(std::string(data.begin(), data.end())).value_or(ns::Value());
                                  done = true;
                              })
            ->resume();
        EXPECT_TRUE(ns::RunLoop::main().runUntil([&] { return done; }, vantuo::test::kRealTimeBound)) << route;
        return json;
    };
    // The union of a record's genre and topic strings; a missing array adds nothing.
    const auto tags = [](const ns::Value& record) {
        std::set<std::string> out;
        for (const char* field : {"genres", "topics"})
            for (const ns::Value& v : record.get(field).getArray() ? *record.get(field).getArray() : ns::Array{})
                out.insert(v.asString());
        return out;
    };

    for (const char* id : {"3101", "3201"}) {
        SCOPED_TRACE(id);
        const ns::Value record = get(std::string("search/station?station=") + id);
        EXPECT_FALSE(record.get("description").asString().empty());
        EXPECT_EQ(record.get("website").asString().rfind("https://", 0), 0u);
        ASSERT_TRUE(record.get("family").getArray() && !record.get("family").getArray()->empty());
        // Whether this record is a podcast decides both how many similar items are expected and
        // which type they must have.
        const bool podcast = record.get("stationType").asString() == "podcast";

        const ns::Value similar = get(std::string("search/othersbookmarked?station=") + id + "&pageindex=1&sizeperpage=8");
        const ns::Array* items = similar.get("pageItems").getArray();
        ASSERT_TRUE(items);
        // A podcast needs only one similar item, a radio station eight.
        EXPECT_GE(items->size(), podcast ? 1u : 8u);
        // Those sharing the most genres and topics come first.
        const auto mine = tags(record);
        // Starting from the record's own tag count lets the first item share any number of tags up
        // to all of them.
        std::size_t previous = mine.size();
        // Shared counts must never rise down the list: 3, 3, 2, 1 passes, while 2 followed by 3
        // fails. The station itself must not be listed.
        for (const ns::Value& s : *items) {
            EXPECT_NE(s.get("id").asString(), id);
            EXPECT_EQ(s.get("stationType").asString() == "podcast", podcast) << s.get("name").asString();
            const auto theirs = tags(s);
            const auto shared = static_cast<std::size_t>(
                std::count_if(theirs.begin(), theirs.end(), [&](const std::string& t) { return mine.count(t) > 0; }));
            EXPECT_GT(shared, 0u) << s.get("name").asString() << " shares nothing with " << record.get("name").asString();
            EXPECT_LE(shared, previous) << s.get("name").asString();
            previous = shared;
        }

        // The family holds both kinds.
        const std::string family = record.get("family")[0].asString();
        for (const char* type : {"radio_station", "podcast"}) {
            const ns::Value members =
                get("search/stationsbyfamily?family=" + ns::percentEncode(family, ns::CharacterSet::Unreserved) + "&stationtype=" + type);
            const ns::Array* categories = members.get("categories").getArray();
            ASSERT_TRUE(categories && !categories->empty()) << type;
            // For each of the two types, the first category must hold at least two members.
            EXPECT_GE(categories->front().get("matches").getArray()->size(), 2u) << type;
        }
    }
}

// Discover's podcasts section asks for the edition's country by the name
// the service uses ("USA" in the international edition) and finds the
// demo's podcasts of that country.
TEST_F(DemoCatalogueTest, discoversPodcastsAnswerTheEditionsCountryAsTheAppNamesIt) {
    // The podcast filter must already name the country as USA in its facets before any request is
    // made.
    const auto filter = VTOStationFilter::filterWithType(VTOStationFilterTypePodcasts);
    ASSERT_NE(filter->parameters().at("facets").asString().find("country:USA"), std::string::npos);
    std::optional<VTOStationList> found;
    bool done = false;
    // Values go to the first handler, errors and completion to the others. done is set by either
    // an error or completion, and found keeps the last list delivered.
    auto subscription = VTOStationStore::sharedStore()->fetchStationsWithFilter(filter, 1).subscribe(
        [&](const std::optional<VTOStationList>& list) { found = list; }, [&](const ns::Error&) { done = true; },
        [&] { done = true; });
    ASSERT_TRUE(ns::RunLoop::main().runUntil(
        [&] {
            // The dispatch queues are drained on every check, so work posted to them runs while
            // the run loop waits.
            ns::DispatchQueue::drainAll();
            return done;
        },
        vantuo::test::kRealTimeBound));
    ASSERT_TRUE(found);
    std::vector<std::string> names;
    for (const auto& station : *found) {
        names.push_back(station.name().value_or(""));
        // Each station in the list must be of podcast type.
        EXPECT_EQ(station.type(), VTOStationTypePodcast) << names.back();
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "Science at Noon"), names.end());
}

TEST_F(DemoCatalogueTest, unknownLogosAndStreamsAreNotFound) {
    auto& web = demo_->web();
    const std::string base = web.staticBaseURL() + "/logos/";
    // Known logos and episodes answer 200. Unknown stations, sizes, channels and episode numbers
    // answer 404.
    const std::pair<std::string, int> cases[] = {
        {base + "berlinjazzcellar-100.png", 200},
        {base + "nosuchstation-100.png", 404},
        {base + "berlinjazzcellar-4096.png", 404},  // no giant drawings on request
        {base + "berlinjazzcellar-.png", 404},
        {demo_->station().baseURL() + "/channel/nosuch.mp3", 404},
        {demo_->station().baseURL() + "/episode/signalandnoise-9.mp3", 404},  // not in the catalogue
        {demo_->station().baseURL() + "/episode/signalandnoise-1.mp3", 200},
    };
    for (const auto& [address, status] : cases) {
        bool done = false;
        int got = -1;
        net::URLSession::shared()
            ->dataTaskWithURL(*ns::URL::parse(address),
                              [&](const ns::Data&, const std::optional<net::HTTPURLResponse>& r,
                                  const std::optional<ns::Error>&) {
                                  // A missing response is recorded as 0, which tells it apart from
                                  // -1, meaning the completion never ran.
                                  got = r ? r->statusCode() : 0;
                                  done = true;
                              })
            ->resume();
        ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return done; }, vantuo::test::kRealTimeBound)) << address;
        EXPECT_EQ(got, status) << address;
    }
}

}  // namespace

// VANTUO_DEMO_SLOW names the replies that wait: routes and seconds, within
// a minute; anything else is left out.
TEST(DemoSlowRoutes, ReadsRoutesAndSecondsAndLeavesTheRestOut) {
    using Routes = std::vector<std::pair<std::string, double>>;
    // A null string yields no routes.
    EXPECT_EQ(vantuo::demo::DemoService::slowRoutesFrom(nullptr), Routes{});
    // Entries are separated by commas, each written as route=seconds; fractions are allowed.
    EXPECT_EQ(vantuo::demo::DemoService::slowRoutesFrom("search/editorstips=6,/logos/a-175.png=0.5"),
              (Routes{{"search/editorstips", 6}, {"/logos/a-175.png", 0.5}}));
    // Each entry is dropped in turn: no seconds, no route, seconds that are not a number,
    // negative, over sixty, or carrying a unit. Only f=3 remains.
    EXPECT_EQ(vantuo::demo::DemoService::slowRoutesFrom("a=,=3,b=x,c=-1,d=61,e=2s,f=3"), (Routes{{"f", 3}}));
}
