// The favourite, like and utility controls against the fake web service:
// their requests, their notices and their looks, refusals included.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>


#include "foundation/Bundle.h"
#include "foundation/NotificationCenter.h"
#include "mapping/JSONAdapter.h"
#include "model/VTOStation.h"
#include "ui/kit/VTOArrayDataSource.h"
#include "ui/kit/VTOTableViewCell.h"
#include "model/EntityManager.h"
#include "support/RealTime.h"
#include "support/fakeservice/HeldRoute.h"
#include "service/StoreFixture.h"
#include "ui/core/UIImage.h"
#include "ui/testing/TestDriver.h"
#include "playback/PlaybackReset.h"
#include "ui/AlertPresenter.h"
#include "ui/kit/MessageBanner.h"
#include "ui/kit/MessageBannerView.h"
#include "ui/player/VTOAddRemoveButton.h"
#include "ui/player/VTOFullscreenPlayerController.h"
#include "ui/player/VTOLikeSongButton.h"
#include "ui/player/VTOUtilityButton.h"

using namespace vantuo;

namespace {

using vantuo::MessageBanner;
using vantuo::VTOAddRemoveButton;
using vantuo::VTOFullscreenPlayerController;
using vantuo::VTOLikeSongButton;
using vantuo::VTOUtilityButton;
using vantuo::test::FakeResponse;
using vantuo::test::HeldRoute;

class FavouriteControlsTest : public vantuo::test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        host = std::make_unique<ui::HeadlessHost>(ui::Screen::defaultProfile());
        driver = std::make_unique<ui::TestDriver>(*host);
        for (const char* name : {kSuccessNotification, kErrorNotification})
            tokens.push_back(ns::NotificationCenter::defaultCenter().addObserver(
                name, nullptr, nullptr, [this](const ns::Notification& n) {
                    notices.push_back({n.name, n.userInfo.get(kNotificationOverlayMessageKey).asString()});
                }));
    }
    void TearDown() override {
        // A check the last step started may be on its way to the service.
        vantuo::test::letRequestsLand({service_});
        tokens.clear();
        driver.reset();
        host.reset();
        StoreTest::TearDown();
    }
    template <class T>
    std::shared_ptr<T> add(std::shared_ptr<T> view, const ui::CGRect& frame) {
        view->setTranslatesAutoresizingMaskIntoConstraints(true);
        view->setFrame(frame);
        host->window().addSubview(view);
        host->renderFrame();
        return view;
    }
    static ns::Value station(const char* uid, const char* name, int type = 0, bool allowed = true) {
        return ns::Value::dict({{"uid", uid}, {"name", name}, {"type", type}, {"isAllowed", allowed}});
    }
    static std::string withName(const char* key, const std::string& name) {
        std::string text = ns::localized(key);
        for (auto at = text.find("%s"); at != std::string::npos; at = text.find("%s", at + name.size()))
            text.replace(at, 2, name);
        return text;
    }
    bool waitUntil(const std::function<bool()>& done) { return waitFor(done, vantuo::test::kRealTimeBound); }
    std::size_t requestsTo(const std::string& route) const {
        std::size_t n = 0;
        for (const auto& r : service_->requests()) n += r.path.find(route) != std::string::npos;
        return n;
    }
    void pressAndRelease(ui::UIView& v) {
        driver->tap(v);
        host->renderFrame();
    }

    std::unique_ptr<ui::HeadlessHost> host;
    std::unique_ptr<ui::TestDriver> driver;
    std::vector<std::pair<std::string, std::string>> notices;
    std::vector<ns::NotificationCenter::Token> tokens;
};

// A tap adds the station, the next removes it; while the request runs the
// button shows the loading image under a spinner and takes no taps.
TEST_F(FavouriteControlsTest, AddRemoveButtonTogglesTheFavourite) {
    auto button = add(VTOAddRemoveButton::initWithIconsAddNormal("add", "add", "remove", "remove"), {100, 100, 44, 44});
    button->setStation(station("1001", "Vantuo Rock"));
    EXPECT_FALSE(button->isSelected());
    EXPECT_TRUE(button->isEnabled());

    HeldRoute held(*service_, "user/addstationbookmark");
    driver->tap(*button);
    EXPECT_TRUE(button->command().isExecuting());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(button->spinner().isAnimating());
    EXPECT_EQ(button->imageForState(ui::UIControlStateNormal), ui::UIImage::imageNamed("details_loading"));
    driver->tap(*button);
    held.release();
    ASSERT_TRUE(waitUntil([&] { return !button->command().isExecuting(); }));
    settle();
    EXPECT_EQ(requestsTo("user/addstationbookmark"), 1u);
    EXPECT_TRUE(button->isSelected());
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(button->spinner().isAnimating());
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back(), (std::pair<std::string, std::string>{
                                  kSuccessNotification,
                                  withName("vto_msg_success_favouriteStored", ns::localized("vto_label_myStations"))}));

    driver->tap(*button);
    ASSERT_TRUE(waitUntil([&] { return !button->command().isExecuting(); }));
    settle();
    EXPECT_FALSE(button->isSelected());
    EXPECT_EQ(notices.back().second,
              withName("vto_msg_success_favouriteRemoved", ns::localized("vto_label_myStations")));

    // A station without uid disables the button and keeps the selection shown.
    button->setStation(ns::Value::dict({{"name", "Nameless"}}));
    EXPECT_FALSE(button->isEnabled());
}

// Favourite lists answered out of order after an add the service
// confirmed: the list of the other kind landing first, or a list asked for
// before the add landing last, never shows the station as it was before.
TEST_F(FavouriteControlsTest, AnAddStaysShownWhateverOrderTheListsComeBackIn) {
    auto favouritesReply = [](const char* kind, ns::Array items) {
        return FakeResponse::json(ns::Value::dict(
            {{kind, ns::Value::dict({{"pageItems", ns::Value(items)},
                                     {"totalItemCount", static_cast<long long>(items.size())}})}}));
    };
    ns::Array talk;
    const ns::Value catalogue = service_->stations();
    for (const ns::Value& s : *catalogue.getArray())
        if (s.get("id").asInt() == 2001) talk.push_back(s);
    ASSERT_EQ(talk.size(), 1u);
    auto store = VTOStationStore::sharedStore();
    auto showsFavourite = [](const VTOAddRemoveButton& b) {
        return b.isSelected() && b.currentImage() == ui::UIImage::imageNamed("remove");
    };
    for (const bool olderLast : {false, true}) {
        SCOPED_TRACE(olderLast ? "a list asked for before the add lands last"
                               : "the podcasts' list lands before the stations'");
        service_->resetState();
        VTOStationStore::resetSharedStoreForTesting();
        store = VTOStationStore::sharedStore();
        auto button =
            add(VTOAddRemoveButton::initWithIconsAddNormal("add", "add", "remove", "remove"), {100, 100, 44, 44});
        button->setStation(station("1001", "Vantuo Rock"));
        ASSERT_TRUE(waitUntil([&] { return store->hasFavoritesFor(station("1001", "")); }));
        settle();
        ASSERT_FALSE(button->isSelected());

        // The station lists asked for from now on are held (only the first
        // one when it is the older one, answered as before the add); the
        // podcasts' list holds the podcast 2001, which shows when it landed.
        auto taken = std::make_shared<std::atomic<bool>>(false);
        auto stationList = [olderLast, taken](const vantuo::test::RecordedRequest& r) {
            return r.path.find("user/bookmarks") != std::string::npos && r.param("list") == "STATION" &&
                   !(olderLast && taken->exchange(true));
        };
        const FakeResponse podcasts = favouritesReply("podcastBookmarks", talk);
        HeldRoute held(*service_, stationList,
                       olderLast ? std::optional(favouritesReply("stationBookmarks", {})) : std::nullopt,
                       [podcasts](const vantuo::test::RecordedRequest& r, const auto&) -> std::optional<FakeResponse> {
                           if (r.path.find("user/bookmarks") == std::string::npos || r.param("list") != "PODCAST")
                               return std::nullopt;
                           return podcasts;
                       });
        // The list asked for first reaches the service (and is held) before the add.
        auto stationLists = [&] {
            std::size_t n = 0;
            for (const auto& r : service_->requestsFor("user/bookmarks")) n += r.param("list") == "STATION";
            return n;
        };
        const std::size_t listsBefore = stationLists();
        std::shared_ptr<vantuo::test::Outcome<std::optional<VTOStationList>>> older;
        if (olderLast) {
            older = subscribe(store->fetchBookmarkedStations());
            ASSERT_TRUE(waitUntil([&] { return stationLists() > listsBefore; }));
        }
        driver->tap(*button);
        ASSERT_TRUE(waitUntil([&] { return !button->command().isExecuting(); }));
        ASSERT_TRUE(waitUntil([&] { return store->isFavoriteStation(station("2001", "", 1)); }));
        if (olderLast) {
            ASSERT_TRUE(waitUntil([&] {
                const auto kept = store->bookmarksStations();
                return kept && !kept->empty();
            }));
        }
        settle();
        host->renderFrame();
        EXPECT_TRUE(showsFavourite(*button)) << "the add was shown undone";
        held.release();
        if (older) {
            ASSERT_TRUE(waitUntil([&] { return older->ended(); }));
        }
        vantuo::test::letRequestsLand({service_});
        settle();
        host->renderFrame();
        EXPECT_TRUE(showsFavourite(*button)) << "the add was shown undone";
        EXPECT_TRUE(store->isFavoriteStation(station("1001", "")));
        button->removeFromSuperview();
    }
}

// The service's refusal leaves the selection as it was and says so; a
// podcast's message names the podcasts.
TEST_F(FavouriteControlsTest, AddRemoveButtonRefusalAndPodcastMessage) {
    auto button = add(VTOAddRemoveButton::initWithIconsAddNormal("add", "add", "remove", "remove"), {100, 100, 44, 44});
    button->setStation(station("1002", "Vantuo Jazz"));
    service_->script("user/addstationbookmark", FakeResponse::error(200, 326, "not now"), 1);
    driver->tap(*button);
    ASSERT_TRUE(waitUntil([&] { return !button->command().isExecuting(); }));
    settle();
    EXPECT_FALSE(button->isSelected());
    EXPECT_TRUE(button->isEnabled());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], (std::pair<std::string, std::string>{kErrorNotification,
                                                               ns::localized("vto_msg_error_genericRetry")}));

    button->setStation(station("2001", "Vantuo Talk", 1));
    driver->tap(*button);
    ASSERT_TRUE(waitUntil([&] { return !button->command().isExecuting(); }));
    settle();
    EXPECT_TRUE(button->isSelected());
    EXPECT_EQ(notices.back().second, "The podcast was added to My podcasts.");
}

// Like and unlike against the liked songs of the account; a title that
// differs only in letter case is not liked.
TEST_F(FavouriteControlsTest, LikeButtonLikesAndUnlikesTheExactTitle) {
    auto button = add(VTOLikeSongButton::initWithIconsNormal("full_like", "full_like_pressed", "full_liked", 0),
                      {100, 100, 44, 44});
    EXPECT_FALSE(button->isEnabled());
    settle();
    EXPECT_EQ(requestsTo("user/bookmarks"), 0u);

    button->setTitle(std::string("Queen - Bohemian Rhapsody"));
    ASSERT_TRUE(waitUntil([&] { return requestsTo("user/bookmarks") == 1; }));
    settle();
    EXPECT_FALSE(button->isSelected());
    EXPECT_TRUE(button->isEnabled());

    HeldRoute held(*service_, "user/addsongbookmark");
    driver->tap(*button);
    EXPECT_TRUE(button->spinner().isAnimating());
    held.release();
    ASSERT_TRUE(waitUntil([&] { return !button->command().isExecuting(); }));
    settle();
    EXPECT_EQ(service_->lastRequest("user/addsongbookmark")->param("streamtitle"), "Queen - Bohemian Rhapsody");
    EXPECT_TRUE(button->isSelected());
    EXPECT_EQ(notices.back(), (std::pair<std::string, std::string>{
                                  kSuccessNotification,
                                  withName("vto_msg_success_songLiked", ns::localized("vto_label_mySongs"))}));

    // Another button for the same song in capitals is not liked.
    auto shouting = add(VTOLikeSongButton::initWithIconsNormal("full_like", "full_like_pressed", "full_liked", 0),
                        {200, 100, 44, 44});
    shouting->setTitle(std::string("QUEEN - BOHEMIAN RHAPSODY"));
    settle();
    ASSERT_TRUE(waitUntil([&] { return requestsTo("user/bookmarks") >= 3; }));
    settle();
    EXPECT_FALSE(shouting->isSelected());
    EXPECT_TRUE(button->isSelected());

    driver->tap(*button);
    ASSERT_TRUE(waitUntil([&] { return !button->command().isExecuting(); }));
    settle();
    EXPECT_FALSE(button->isSelected());
    EXPECT_EQ(notices.back().second, withName("vto_msg_success_songRemoved", ns::localized("vto_label_mySongs")));
}

// A refused like says so and leaves the button unliked; hiding and showing
// the button asks again, showing it twice does not.
TEST_F(FavouriteControlsTest, LikeButtonRefusalAndVisibility) {
    auto button = add(VTOLikeSongButton::initWithIconsNormal("full_like", "full_like_pressed", "full_liked", 0),
                      {100, 100, 44, 44});
    button->setTitle(std::string("Miles Davis - So What"));
    ASSERT_TRUE(waitUntil([&] { return requestsTo("user/bookmarks") == 1; }));
    service_->script("user/addsongbookmark", FakeResponse::error(200, 326, "not now"), 1);
    driver->tap(*button);
    ASSERT_TRUE(waitUntil([&] { return !button->command().isExecuting(); }));
    settle();
    EXPECT_FALSE(button->isSelected());
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back(), (std::pair<std::string, std::string>{kErrorNotification,
                                                                   ns::localized("vto_msg_error_genericRetry")}));
    // The end of the like asks again; its request reaches the service on
    // its own time (and a check still under way may reach it too), so the
    // count below starts after them.
    ASSERT_TRUE(waitUntil([&] { return requestsTo("user/bookmarks") >= 2; }));
    settle();

    const auto before = requestsTo("user/bookmarks");
    button->setVisible(true);
    settle();
    EXPECT_EQ(requestsTo("user/bookmarks"), before);
    button->setVisible(false);
    button->setVisible(true);
    ASSERT_TRUE(waitUntil([&] { return requestsTo("user/bookmarks") == before + 1; }));
}

// The station page's favourite control: the save look without a station,
// the remove look for a favourite, and the store's refusal reported.
TEST_F(FavouriteControlsTest, UtilityFavouriteFollowsTheFavourites) {
    auto control = add(VTOUtilityButton::initWithUtilityType(0), {100, 100, 48, 60});
    EXPECT_FALSE(control->isEnabled());
    EXPECT_EQ(control->iconName(), "details_save_station");
    EXPECT_EQ(control->titleLabel().text(), ns::localized("vto_btn_saveStation_s"));

    ASSERT_TRUE(valueOf(VTOStationStore::sharedStore()->addStationBookmark(std::string("1003"))));
    control->setStation(station("1003", "Pop München"));
    ASSERT_TRUE(waitUntil([&] { return control->isSelected(); }));
    EXPECT_EQ(control->iconName(), "details_remove_station");
    EXPECT_EQ(control->titleLabel().text(), ns::localized("vto_btn_removeStation_s"));
    EXPECT_TRUE(control->isEnabled());

    // Removing it: disabled until the store answers.
    HeldRoute held(*service_, "user/removestationbookmark");
    driver->tap(*control);
    EXPECT_FALSE(control->isEnabled());
    held.release();
    ASSERT_TRUE(waitUntil([&] { return !control->isSelected() && control->isEnabled(); }));
    settle();
    EXPECT_EQ(control->iconName(), "details_save_station");
    EXPECT_EQ(notices.back(), (std::pair<std::string, std::string>{
                                  kSuccessNotification,
                                  withName("vto_msg_success_favouriteRemoved", ns::localized("vto_label_myStations"))}));

    // A refused add says so and leaves the save look.
    service_->script("user/addstationbookmark", FakeResponse::error(200, 326, "not now"), 1);
    driver->tap(*control);
    ASSERT_TRUE(waitUntil([&] { return notices.back().first == kErrorNotification; }));
    settle();
    EXPECT_EQ(notices.back().second, ns::localized("vto_msg_error_favouritesStoringBroken"));
    // The favourites asked again after the failure decide the look.
    EXPECT_TRUE(waitUntil([&] { return control->iconName() == "details_save_station"; }));
    EXPECT_FALSE(control->isSelected());
    EXPECT_TRUE(control->isEnabled());

    // Saved again: the message names the list, not the station.
    driver->tap(*control);
    ASSERT_TRUE(waitUntil([&] { return control->isSelected() && control->isEnabled(); }));
    settle();
    EXPECT_EQ(notices.back(), (std::pair<std::string, std::string>{
                                  kSuccessNotification,
                                  withName("vto_msg_success_favouriteStored", ns::localized("vto_label_myStations"))}));
}

// The station page's Save tapped while a favourites answer asked for
// before is on its way: that answer, older than the tap's change, neither
// enables the control for a second tap nor decides its look.
TEST_F(FavouriteControlsTest, AnAnswerAskedBeforeTheSavesTapWaitsForItsChange) {
    ASSERT_TRUE(valueOf(VTOStationStore::sharedStore()->addStationBookmark(std::string("1003"))));
    auto control = add(VTOUtilityButton::initWithUtilityType(0), {100, 100, 48, 60});
    control->setStation(station("1003", "Pop München"));
    ASSERT_TRUE(waitUntil([&] { return control->isSelected() && control->isEnabled(); }));
    settle();

    // The lists asked for from now on wait for `lists` (a promise that goes
    // unkept also lets them through), the removal for `held`.
    std::promise<void> lists;
    std::shared_future<void> listsOpen = lists.get_future().share();
    HeldRoute held(
        *service_,
        HeldRoute::Pick([](const vantuo::test::RecordedRequest& r) {
            return r.path.find("user/removestationbookmark") != std::string::npos;
        }),
        std::nullopt,
        [listsOpen](const vantuo::test::RecordedRequest& r, const auto&) -> std::optional<FakeResponse> {
            if (r.path.find("user/bookmarks") != std::string::npos) listsOpen.wait();
            return std::nullopt;
        });
    // Requests of this test still under way: the removal is one.
    auto inFlight = [&] {
        std::size_t n = 0;
        for (const auto& [address, count] :
             service_->waitForTransfers(net::CurlEngine::shared(), std::chrono::milliseconds(0)))
            n += count;
        return n;
    };
    const std::size_t listsBefore = requestsTo("user/bookmarks");
    control->setVisible(false);
    ASSERT_TRUE(waitUntil([&] { return requestsTo("user/bookmarks") >= listsBefore + 2; }));
    driver->tap(*control);
    ASSERT_TRUE(waitUntil([&] { return requestsTo("user/removestationbookmark") == 1; }));
    lists.set_value();
    ASSERT_TRUE(waitUntil([&] { return inFlight() == 1; })) << "the lists never landed";
    settle();
    host->renderFrame();
    EXPECT_FALSE(control->isEnabled()) << "a second tap is open while the removal runs";

    held.release();
    ASSERT_TRUE(waitUntil([&] { return !control->isSelected() && control->isEnabled(); }));
    settle();
    EXPECT_FALSE(control->isSelected());
    EXPECT_EQ(control->iconName(), "details_save_station");
    EXPECT_FALSE(VTOStationStore::sharedStore()->isFavoriteStation(station("1003", "")));
}

// The station page's Save and the player's button on one screen, as the
// pad shows them side by side: a change made with either shows on the
// other, so a tap on the page never repeats what the player already did.
TEST_F(FavouriteControlsTest, TheStationPagesSaveFollowsChangesMadeInThePlayer) {
    auto page = add(VTOUtilityButton::initWithUtilityType(0), {100, 100, 48, 60});
    auto player = add(VTOAddRemoveButton::initWithIconsAddNormal("add", "add", "remove", "remove"), {200, 100, 44, 44});
    page->setStation(station("1001", "Vantuo Rock"));
    player->setStation(station("1001", "Vantuo Rock"));
    auto pageShows = [&](bool favourite) {
        return waitUntil([&] {
            host->renderFrame();
            return page->isSelected() == favourite && page->isEnabled() &&
                   page->iconName() == (favourite ? "details_remove_station" : "details_save_station") &&
                   driver->findByText(ns::localized(favourite ? "vto_btn_removeStation_s" : "vto_btn_saveStation_s"));
        });
    };
    ASSERT_TRUE(pageShows(false));
    for (const bool add : {true, false}) {
        SCOPED_TRACE(add ? "added in the player" : "removed in the player");
        driver->tap(*player);
        ASSERT_TRUE(waitUntil([&] { return !player->command().isExecuting(); }));
        EXPECT_TRUE(pageShows(add)) << "the page missed the player's change";
    }
    const std::size_t removals = requestsTo("user/removestationbookmark");
    driver->tap(*page);
    EXPECT_TRUE(pageShows(true));
    EXPECT_TRUE(waitUntil([&] { return player->isSelected(); })) << "the player missed the page's Save";
    EXPECT_EQ(requestsTo("user/removestationbookmark"), removals);
    settle();
}

// The full-screen player's carousel moves on while a favourite request is
// under way: the answer is the asked station's, and each station shows its
// own state, for an add and for a remove.
TEST_F(FavouriteControlsTest, AFavouriteAnswerChangesOnlyTheStationItWasAskedFor) {
    auto root = ui::UIViewController::make();
    host->window().setRootViewController(root);
    auto stationValue = [](const char* uid, const char* name) {
        auto decoded = mapping::JSONAdapter::modelOfClass<VTOStation>(ns::Value::dict(
            {{"id", ns::Value(std::stoll(uid))},
             {"name", name},
             {"subdomain", std::string("s") + uid},
             {"playable", "PLAYABLE"},
             {"streamUrls", ns::Value::array({ns::Value::dict({{"streamUrl", std::string("http://radio.test/") + uid},
                                                               {"contentType", "audio/mpeg"}})})}}));
        EXPECT_TRUE(decoded);
        return ns::Value(ns::ObjectPtr(decoded));
    };
    auto source = VTOArrayDataSource::dataSourceWithCellClass<VTOTableViewCell>();
    source->setStationListName("Two");
    source->setDataArray(ns::Array{stationValue("1001", "Vantuo Rock"), stationValue("1002", "Vantuo Jazz")});
    VTOStreamerSession::sharedInstance()->radioWithStation((*source->dataArray())[0]);
    auto player = VTOFullscreenPlayerController::init();
    root->presentViewController(player, false);
    settle();
    driver->advance(1.5);
    host->renderFrame();
    auto* button = player->addRemoveButton();
    ASSERT_TRUE(button);
    auto swipeTo = [&](ui::SwipeDirection direction, const char* name) {
        driver->swipe(*player->carouselView(), direction);
        driver->advance(1);
        host->renderFrame();
        ASSERT_EQ(player->name()->text(), name);
    };
    auto favourites = [&] { return requestsTo("user/bookmarks"); };
    // Drawn as it is, enabled or not: the add or remove image, no spinner.
    auto showsOwnState = [&](bool favourite) {
        EXPECT_EQ(button->isSelected(), favourite);
        EXPECT_FALSE(button->spinner().isAnimating());
        EXPECT_EQ(button->currentImage(), ui::UIImage::imageNamed(favourite ? "remove" : "add"));
    };
    ASSERT_EQ(player->name()->text(), "Vantuo Rock");
    showsOwnState(false);

    // Add on Rock, swipe to Jazz before the answer.
    {
        HeldRoute held(*service_, "user/addstationbookmark");
        driver->tap(*button);
        EXPECT_TRUE(button->spinner().isAnimating());
        swipeTo(ui::SwipeDirection::Left, "Vantuo Jazz");
        showsOwnState(false);
        const auto asked = favourites();
        held.release();
        ASSERT_TRUE(waitUntil([&] { return !button->command().isExecuting() && favourites() > asked; }));
        settle();
        ASSERT_TRUE(waitUntil([&] { return VTOStationStore::sharedStore()->isFavoriteStation(station("1001", "")); }));
    }
    showsOwnState(false);
    swipeTo(ui::SwipeDirection::Right, "Vantuo Rock");
    showsOwnState(true);

    // Jazz becomes a favourite elsewhere; remove Rock, swipe to Jazz before
    // the answer.
    ASSERT_TRUE(valueOf(VTOStationStore::sharedStore()->addStationBookmark(std::string("1002"))));
    ASSERT_TRUE(valueOf(VTOStationStore::sharedStore()->fetchBookmarkedStationsAndPodcasts()));
    {
        HeldRoute held(*service_, "user/removestationbookmark");
        driver->tap(*button);
        swipeTo(ui::SwipeDirection::Left, "Vantuo Jazz");
        showsOwnState(true);
        const auto asked = favourites();
        held.release();
        ASSERT_TRUE(waitUntil([&] { return !button->command().isExecuting() && favourites() > asked; }));
        settle();
        ASSERT_TRUE(waitUntil([&] { return !VTOStationStore::sharedStore()->isFavoriteStation(station("1001", "")); }));
    }
    showsOwnState(true);
    swipeTo(ui::SwipeDirection::Right, "Vantuo Rock");
    showsOwnState(false);
    EXPECT_EQ(notices.back(), (std::pair<std::string, std::string>{
                                  kSuccessNotification,
                                  withName("vto_msg_success_favouriteRemoved", ns::localized("vto_label_myStations"))}));
    player->dismissViewControllerAnimated(false);
    settle();
    host->window().setRootViewController(nullptr);
    vantuo::test::resetPlaybackSingletons();
}

// The full-screen player's menu saves the playing station through the
// service and says which list it went to (my stations, my podcasts), never
// the station's own name.
TEST_F(FavouriteControlsTest, TheFullScreenMenusSaveAddsThePlayingStationAndNamesTheList) {
    struct Case {
        const char* uid;
        const char* name;
        int type;
        const char* message;
    };
    auto root = ui::UIViewController::make();
    host->window().setRootViewController(root);
    MessageBanner::setDefaultViewController(root);
    for (const Case& c : {Case{"1003", "Vantuo Blues", 0, "The station was added to My stations."},
                          Case{"2001", "Vantuo Talk", 1, "The podcast was added to My podcasts."}}) {
        SCOPED_TRACE(c.name);
        MessageBanner::resetForTesting();
        MessageBanner::setDefaultViewController(root);
        VTOStreamerSession::sharedInstance()->radioWithStation(ns::Value::dict(
            {{"uid", c.uid},
             {"name", c.name},
             {"type", c.type},
             {"isAllowed", true},
             {"streams", ns::Value::array({ns::Value::dict({{"streamURL", std::string("http://radio.test/") + c.uid}})})}}));
        auto player = VTOFullscreenPlayerController::init();
        root->presentViewController(player, false);
        settle();
        host->renderFrame();
        const std::size_t before = requestsTo("user/addstationbookmark");
        driver->tap(*player->menuButton());
        driver->advance(0.5);
        ASSERT_TRUE(ui::AlertPresenter::shared().tapAction(ns::localized("vto_btn_saveStation")));
        driver->advance(0.5);
        ASSERT_TRUE(waitUntil([&] { return !MessageBanner::sharedMessage().messages().empty(); }));
        settle();
        EXPECT_EQ(requestsTo("user/addstationbookmark"), before + 1);
        bool named = false;
        for (const auto& r : service_->requests())
            if (r.path.find("user/addstationbookmark") != std::string::npos) named = r.param("station") == c.uid;
        EXPECT_TRUE(named) << "the request names another station";
        std::vector<std::string> titles;
        for (const auto& b : MessageBanner::sharedMessage().messages()) titles.push_back(b->title().value_or(""));
        EXPECT_EQ(titles, std::vector<std::string>{c.message});
        player->dismissViewControllerAnimated(false);
        settle();
    }
    MessageBanner::resetForTesting();
    host->window().setRootViewController(nullptr);
    vantuo::test::resetPlaybackSingletons();
}

}  // namespace
