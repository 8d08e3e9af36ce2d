// The REST client against the fake web service, importing into a real
// store: what a screen then reads from the main context, and the store's
// change notifications.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/VTOAppDelegate.h"
#include "data/FetchRequest.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "model/EntityManager.h"
#include "model/StoredPictures.h"
#include "model/Model.h"
#include "net/CurlEngine.h"
#include "net/HTTPCookieStorage.h"
#include "net/URLCache.h"
#include "service/RadioRestAPI.h"
#include "service/VTOAPI.h"
#include "service/VTORadioSessionManager.h"
#include "support/RealTime.h"
#include "support/TestEnvironment.h"
#include "support/fakeservice/FakeWebService.h"
#include "support/fakeservice/SharedFakeService.h"
#include "service/RestQueues.h"

using namespace vantuo;

namespace {

using cd::key;
using vantuo::test::FakeWebService;

// Runs against one fake web service shared by the fixture. SetUp points the API and web hosts at
// its port through environment variables and resets the shared singletons, so each test starts
// from fresh shared state.
class CatalogueImportsTest : public vantuo::test::SharedFakeService<vantuo::test::Sandbox> {
protected:
    void SetUp() override {
        SharedFakeService::SetUp();
        // Routes the shared curl engine's requests to the fake service.
        service_->installInEngine(net::CurlEngine::shared());
        ::setenv("VANTUO_API_HOST", ("vantuo.test:" + std::to_string(service_->port())).c_str(), 1);
        ::setenv("VANTUO_WEB_HOST", ("www.vantuo.test:" + std::to_string(service_->port())).c_str(), 1);
        // These resets come after the setenv calls, so the API, cookie and cache state are rebuilt
        // with the fake hosts already in place.
        VTOAPI::resetForTesting();
        net::HTTPCookieStorage::resetSharedForTesting();
        net::URLCache::resetSharedForTesting();
        VTORadioSessionManager::setSharedManager(
            VTORadioSessionManager::createWithServiceBaseAddress(service_->apiBaseURL()));

        VTOAppDelegate::resetSharedForTesting();
        EntityManager::resetSharedInstanceForTesting();
        // As at launch: the delegate first, which installs the store stack.
        main_ = VTOAppDelegate::shared()->managedObjectContext();
        em_ = EntityManager::sharedInstance();
        ASSERT_TRUE(main_);
        // The entity manager imports into the delegate's main context and sends its requests
        // through api_.
        em_->setMainContext(main_);
        api_ = RadioRestAPI::create();
        em_->setRestClient(api_);

        // Each change notification as the main thread receives it.
        for (const char* name : {kInageSavedNotification, kSearchSavedNotification, kNowPlayingSavedNotification}) {
            // Counts each notification by name; the observer also checks that it runs on the main
            // thread and that the entity manager sent it.
            tokens_.push_back(ns::NotificationCenter::defaultCenter().addObserver(
                name, nullptr, nullptr, [this](const ns::Notification& n) {
                    EXPECT_TRUE(ns::RunLoop::isMainThread()) << n.name;
                    EXPECT_EQ(n.sender, em_.get());
                    ++received_[n.name];
                }));
        }
    }
    void TearDown() override {
        // Observers are removed first, so notifications arriving during teardown no longer touch
        // received_ or em_.
        tokens_.clear();
        if (api_) {
            // Outstanding downloads are cancelled and the main run loop is spun until the queues
            // are idle, bounded by kRealTimeBound, before the client is released.
            for (const auto& q : queues()) RadioRestAPI::cancelDownloads(q);
            ns::RunLoop::main().runUntil([&] { return idle(); }, vantuo::test::kRealTimeBound);
            api_.reset();
        }
        // Pending dispatch work and the run loop are drained before the shared instances are reset
        // in the reverse order of SetUp.
        ns::DispatchQueue::drainAll();
        runUntilIdle();
        EntityManager::resetSharedInstanceForTesting();
        VTOAppDelegate::resetSharedForTesting();
        VTORadioSessionManager::setSharedManager(nullptr);
        net::HTTPCookieStorage::resetSharedForTesting();
        net::URLCache::resetSharedForTesting();
        ::unsetenv("VANTUO_API_HOST");
        ::unsetenv("VANTUO_WEB_HOST");
        VTOAPI::resetForTesting();
        Sandbox::TearDown();
    }

    std::vector<ns::OperationQueuePtr> queues() const { return vantuo::test::restQueues(*api_); }
    bool idle() const { return vantuo::test::restQueuesIdle(*api_); }
    // Every request answered, every import and the requests it started done,
    // the merges and the notifications delivered.
    void settle() {
        // Fails if the REST queues are not idle within kRealTimeBound; the dispatch queues and the
        // run loop are drained afterwards so merges and notifications reach the main thread.
        ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return idle(); }, vantuo::test::kRealTimeBound))
            << "operations still queued";
        ns::DispatchQueue::drainAll();
        runUntilIdle();
    }
    // How many of each change notification arrived since the last call.
    std::map<std::string, int> notifications() {
        // Copies then clears, so each call reports only what arrived since the one before.
        auto out = received_;
        received_.clear();
        return out;
    }

    std::vector<cd::ManagedObjectPtr> fetch(const char* entity, std::optional<cd::Predicate> predicate,
                                            std::vector<cd::SortDescriptor> sort) {
        cd::FetchRequest request(entity);
        request.predicate = std::move(predicate);
        request.sortDescriptors = std::move(sort);
        // A failed fetch reads as no rows.
        return main_->executeFetchRequest(request).value_or(std::vector<cd::ManagedObjectPtr>{});
    }
    cd::ManagedObjectPtr station(long long id) {
        auto rows = fetch(model::kStationEntity, key("id") == id, {});
        // Null unless exactly one station has this id, so a duplicated import also fails the
        // callers' checks.
        return rows.size() == 1 ? rows[0] : nullptr;
    }
    static std::vector<std::string> subdomains(const std::vector<cd::ManagedObjectPtr>& rows) {
        std::vector<std::string> out;
        // Each row's subdomain as text, in the rows' order.
        for (const auto& r : rows) out.push_back(r->value("subdomain").asString());
        return out;
    }

    std::shared_ptr<EntityManager> em_;
    cd::ManagedObjectContextPtr main_;
    std::shared_ptr<RadioRestAPI> api_;
    std::vector<ns::NotificationCenter::Token> tokens_;
    std::map<std::string, int> received_;
};

TEST_F(CatalogueImportsTest, AStationListAStationWithStreamsAndAPodcastWithEpisodes) {
    // One list request can name stations by number and by subdomain.
    api_->searchStationList(ns::Array{ns::Value(1001), ns::Value(1002), ns::Value("vantuotalk")});
    settle();
    // The list, in the store as a list screen sorts it.
    auto listed = fetch(model::kStationEntity, std::nullopt, {cd::SortDescriptor::localized("name")});
    // The order follows the localized name sort, not the order of the request.
    EXPECT_EQ(subdomains(listed), (std::vector<std::string>{"vantuojazz", "vantuorock", "vantuotalk"}));
    auto rock = station(1001);
    ASSERT_TRUE(rock);
    EXPECT_EQ(rock->value("country"), ns::Value("Germany"));
    EXPECT_EQ(rock->countOf("streamURLs"), 2u);
    EXPECT_EQ(rock->countOf("genres"), 2u);
    // Its logos came from the static host and were announced.
    for (const auto& logo : model::kLogoAttributes)
        EXPECT_TRUE(model::StoredPictures::read(rock->value(logo.digest).asString())) << logo.address;
    auto seen = notifications();
    // Picture-saved notifications are checked within a range, one to six, not as an exact count.
    EXPECT_GE(seen[kInageSavedNotification], 1);
    EXPECT_LE(seen[kInageSavedNotification], 6);

    // The full record of a station, and of a podcast with its episodes.
    api_->fetchStationForNumber(ns::Value(1003));
    // Both full-record requests are queued before a single settle.
    api_->fetchStationForNumber(ns::Value("vantuotalk"));
    settle();
    auto pop = station(1003);
    ASSERT_TRUE(pop);
    EXPECT_EQ(pop->value("shortDescriptionText"), ns::Value("Die Hits aus M\u00fcnchen"));
    EXPECT_EQ(pop->value("hideReferer"), ns::Value(true));
    std::vector<std::string> addresses;
    for (const auto& s : pop->objects("streamURLs")) addresses.push_back(s->value("streamURL").asString());
    EXPECT_EQ(addresses.size(), 2u);
    auto talk = fetch(model::kStationEntity, key("subdomain") == "vantuotalk", {});
    ASSERT_EQ(talk.size(), 1u);
    EXPECT_EQ(talk[0]->value("type"), ns::Value("podcast"));
    // Episodes are found through their station's subdomain, newest published first.
    auto episodes = fetch(model::kPodcastEpisodeEntity, key("station.subdomain") == "vantuotalk",
                          {cd::SortDescriptor("published", false)});
    EXPECT_EQ(episodes.size(), 3u);

    // A station the service no longer knows disappears with its 400.
    api_->fetchStationForNumber(ns::Value(999));
    settle();
    EXPECT_FALSE(station(999));
}

TEST_F(CatalogueImportsTest, ASearchTheHomeSectionsAndTheFavourites) {
    api_->searchStationsQuery("Vantuo", 1, 10);
    settle();
    // Search results are stored per term and segment, and exactly one row is expected for this
    // query.
    auto rows = fetch(model::kSearchResultEntity, key("term") == "Vantuo" && key("segment") == "station", {});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->value("resultsAvailable"), ns::Value(true));
    auto found = subdomains(rows[0]->objects("stations"));
    EXPECT_FALSE(found.empty());
    for (const auto& s : found) EXPECT_NE(s.find("vantuo"), std::string::npos) << s;
    // One search-saved notification for the one search.
    EXPECT_EQ(notifications()[kSearchSavedNotification], 1);

    // Home: local stations, editor's tips (with their titles), recommended
    // stations and the highlights file.
    api_->fetchLocalStations();
    api_->fetchEditorTips();
    api_->searchRecommendedStations();
    api_->fetchHighlightStations();
    settle();
    // local > 0 leaves out stations that are not local, and sectionPlaceHolder false leaves out
    // the single placeholder row checked below; local ranks start at 1.
    auto locals = fetch(model::kStationEntity, key("local") > 0 && key("sectionPlaceHolder") == false,
                        {cd::SortDescriptor("local")});
    EXPECT_FALSE(locals.empty());
    EXPECT_EQ(locals.front()->value("local"), ns::Value(1));
    EXPECT_EQ(fetch(model::kStationEntity, key("sectionPlaceHolder") == true, {}).size(), 1u);
    auto tips = fetch(model::kStationEntity, key("editorTip") == true, {cd::SortDescriptor("editorRank")});
    EXPECT_FALSE(tips.empty());
    // Editor ranks start at 0.
    EXPECT_EQ(tips.front()->value("editorRank"), ns::Value(0));
    EXPECT_FALSE(fetch(model::kStationEntity, key("recommended") == true, {}).empty());
    // Highlights have sectionPosition 2 and are ordered by highlightPosition; the first carries
    // its section's title.
    auto highlighted = fetch(model::kStationEntity, key("sectionPosition") == 2, {cd::SortDescriptor("highlightPosition")});
    EXPECT_EQ(subdomains(highlighted), (std::vector<std::string>{"vantuorock", "popmuenchen"}));
    EXPECT_EQ(highlighted[0]->value("highlightedSection"), ns::Value("Rock and more"));
    auto seen = notifications();
    EXPECT_GE(seen[kNowPlayingSavedNotification], 1);  // the titles of the tips and highlights

    // A message action's favourite: stored on the service, then locally.
    std::vector<std::string> overlays;
    // Collects the overlay message of each success notification; the bookmark must raise exactly
    // one.
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        kSuccessNotification, nullptr, nullptr,
        [&](const ns::Notification& n) { overlays.push_back(n.userInfo.get(kNotificationOverlayMessageKey).asString()); });
    api_->bookmarkStation(ns::Value("vantuojazz"));
    settle();
    auto users = fetch(model::kUserEntity, std::nullopt, {});
    ASSERT_EQ(users.size(), 1u);
    // The single stored user's favourites hold only the bookmarked station.
    EXPECT_EQ(subdomains(users[0]->objects("favoriteStations")), (std::vector<std::string>{"vantuojazz"}));
    EXPECT_EQ(overlays.size(), 1u);

    // The favourites count reaches the push service.
    std::vector<ns::Dictionary> device;
    // Captures each device information dictionary the entity manager hands on after the bookmarks
    // fetch.
    em_->setDeviceInformationHandler([&](const ns::Dictionary& info) { device.push_back(info); });
    api_->fetchBookmarks();
    settle();
    ASSERT_EQ(device.size(), 1u);
    // Only the presence of number_of_favorites is checked, not its value.
    EXPECT_TRUE(device[0].count("number_of_favorites"));
}

}  // namespace
