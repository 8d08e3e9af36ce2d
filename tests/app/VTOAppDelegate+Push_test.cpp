// Campaign notifications through the notification centre: what a tap in
// the background and an arrival in front open on the tabs, what they
// track, and when the permission prompt comes (manual clock, no network).

#include <gtest/gtest.h>

#include <functional>

#include "app/VTOAppDelegate.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "model/EntityManager.h"
#include "notify/UserNotificationCenter.h"
#include "playback/VTOAdScheduler.h"
#include "sdk/PushMessaging.h"
#include "sdk/TagManager.h"
#include "service/VTOStationFilter.h"
#include "support/TestEnvironment.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/AlertPresenter.h"
#include "ui/UIApplication.h"

using namespace vantuo;

namespace {

// The tab interface as the delegate sees it: every call, in order.
class RecordingTabs : public VTOTabNavigation {
public:
    // Holds a reference to the fixture's log, so the log must outlive these tabs.
    explicit RecordingTabs(std::vector<std::string>& log) : log_(log) {}
    // The index is the tab's enum value, so "select N" in the log names the VTOTab whose value is
    // N.
    std::size_t indexOfTab(VTOTab tab) const override { return static_cast<std::size_t>(tab); }
    void showStationForIdentifier(const std::string& id, VTOStationPageOrigin) override { log_.push_back("station " + id); }
    void selectTabAtIndex(std::size_t index) override { log_.push_back("select " + std::to_string(index)); }
    void popSelectedTabToRoot() override { log_.push_back("pop"); }
    void showFavorites(VTOFavoritesType type) override { log_.push_back("favorites " + std::to_string(type)); }
    // Logs "list <type> <identifier or -> <localized name or ->", with " localized" added when the
    // filter queries localized. Genre Rock gives "list 2 Rock Rock (de)".
    void showStationsList(const std::shared_ptr<VTOStationFilter>& filter) override {
        log_.push_back("list " + std::to_string(filter->type()) + " " + filter->identifier().value_or("-") + " " +
                       filter->localizedName().value_or("-") + (filter->queryLocalized() ? " localized" : ""));
    }
    void willRotateTo(bool portrait) override { log_.push_back(portrait ? "sticky portrait" : "sticky landscape"); }

private:
    std::vector<std::string>& log_;
};

class PushTest : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        // The singletons are reset before the shared delegate is made, so it starts with an empty
        // application, presenter and notification centre.
        Sandbox::SetUp();
        ui::UIApplication::resetForTesting();
        ui::AlertPresenter::resetForTesting();
        notify::UserNotificationCenter::resetForTesting();
        VTOAppDelegate::resetSharedForTesting();
        tags = std::make_shared<sdk::TagManagerRecorder>();
        // The tag and push SDKs are recorders, so tests read back what was tracked and which
        // tokens were handed over.
        sdk::TagManager::setShared(tags);
        push = std::make_shared<sdk::PushMessagingRecorder>();
        sdk::PushMessaging::setShared(push);
        // The tracking switch is on for every push test.
        ns::UserDefaults::standard().set(kTrackingSwitchKey, ns::Value(true));
        delegate = VTOAppDelegate::shared();
        tabs = std::make_shared<RecordingTabs>(log);
        // The delegate navigates through RecordingTabs and answers the centre as its delegate.
        delegate->setTabNavigationForTesting(tabs);
        center = notify::UserNotificationCenter::current();
        center->setDelegate(delegate);
        // Player removals go into the same log as the tab calls, so their order relative to
        // navigation can be checked.
        removals = ns::NotificationCenter::defaultCenter().addObserver(
            VTOAppDelegate::kRemoveFullscreenPlayerNotification, nullptr, nullptr,
            [this](const ns::Notification&) { log.push_back("remove player"); });
    }
    void TearDown() override {
        // The observer goes first. Then pending queue work is run out while the delegate and
        // centre still exist.
        removals.remove();
        settle();
        center.reset();
        delegate.reset();
        notify::UserNotificationCenter::resetForTesting();
        VTOAppDelegate::resetSharedForTesting();
        sdk::TagManager::setShared(nullptr);
        sdk::PushMessaging::setShared(nullptr);
        ui::AlertPresenter::resetForTesting();
        ui::UIApplication::resetForTesting();
        Sandbox::TearDown();
    }
    // The centre answers on a global queue and the delegate hops back to
    // the main queue.
    void settle() {
        // One round may leave work that its hops posted, so three rounds of draining the queues
        // and the main loop let a centre answer arrive on the main queue.
        for (int i = 0; i < 3; ++i) {
            ns::DispatchQueue::drainAll();
            runUntilIdle();
        }
    }
    // Builds the userInfo of a campaign: aps with a title and body alert, and a category unless
    // null, plus three utm fields. extra adds top-level keys such as target, or replaces them.
    static ns::Dictionary campaign(const char* category, ns::Dictionary extra = {}) {
        ns::Dictionary aps{{"alert", ns::Value::dict({{"title", ns::Value("Rock week")}, {"body", ns::Value("Hear it")}})}};
        if (category) aps["category"] = category;
        ns::Dictionary info{{"aps", ns::Value(aps)},
                            {"utm_campaign", ns::Value("rock-week")},
                            {"utm_medium", ns::Value("push")},
                            {"utm_content", ns::Value("v2")}};
        for (auto& [k, v] : extra) info[k] = v;
        return info;
    }
    // Hands the request to the centre and settles, so the centre's answer has reached the delegate
    // before the test looks.
    void deliver(const std::string& id, ns::Dictionary userInfo) {
        notify::NotificationRequest request;
        request.identifier = id;
        request.content.title = "Rock week";
        request.content.userInfo = std::move(userInfo);
        center->addNotificationRequest(request);
        settle();
    }
    // Only tag records with a campaignSource count as campaign tracking.
    std::vector<ns::Dictionary> campaigns() const {
        std::vector<ns::Dictionary> found;
        for (const auto& record : tags->records())
            if (record.count("campaignSource")) found.push_back(record);
        return found;
    }
    // Rock has a localized name unlike its English one, so the log shows which name came from
    // where. Jazz is not stored.
    static void storeGenres() {
        ns::UserDefaults::standard().set(
            "genres", ns::Value(ns::Array{ns::Value::dict({{"systemEnglish", "Pop"}, {"localized", "Pop"}}),
                                          ns::Value::dict({{"systemEnglish", "Rock"}, {"localized", "Rock (de)"}})}));
    }

    std::shared_ptr<sdk::TagManagerRecorder> tags;
    std::shared_ptr<sdk::PushMessagingRecorder> push;
    std::shared_ptr<VTOAppDelegate> delegate;
    std::vector<std::string> log;
    std::shared_ptr<RecordingTabs> tabs;
    std::shared_ptr<notify::UserNotificationCenter> center;
    ns::NotificationCenter::Token removals;
};

// The app is in the background and the notification is authorized, so the centre shows a banner to
// tap.
TEST_F(PushTest, APageNotificationTappedInTheBackgroundNavigatesThreeSecondsLaterAndTracksOnce) {
    storeGenres();
    center->setAuthorizationStatus(notify::AuthorizationStatus::Authorized);
    center->setApplicationActive(false);
    deliver("c1", campaign("GO_TO_PAGE_CATEGORY", {{"target", ns::Value("genre")}, {"subtarget", ns::Value("Rock")}}));
    ASSERT_TRUE(center->tapBanner("c1"));
    settle();
    // The bonus comes at once.
    auto& defaults = ns::UserDefaults::standard();
    // A missing key reads as 0 here and fails, instead of passing unnoticed.
    EXPECT_GE(defaults.objectForKey(VTOAdScheduler::kRemainingAdFreeStreamStartsKey).value_or(ns::Value(0)).asInt(), 1);
    EXPECT_GE(defaults.objectForKey(VTOAdScheduler::kRemainingAdFreeStreamingSecondsKey).value_or(ns::Value(0)).asInt(), 120);
    // At 2.9 s neither navigation nor tracking has happened; both come at 3.0 s.
    advance(2.9);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(campaigns().empty());
    advance(0.1);
    // The player is removed twice before the genre list opens and the sticky player returns to
    // portrait.
    const std::vector<std::string> expected{"remove player", "remove player", "list 2 Rock Rock (de)", "sticky portrait"};
    EXPECT_EQ(log, expected);
    const auto tracked = campaigns();
    ASSERT_EQ(tracked.size(), 1u);
    // The utm fields map to campaignName, campaignMedium and campaignContent, with "push" as the
    // source.
    EXPECT_EQ(tracked[0].at("campaignTerm").asString(), "GO_TO_PAGE_ACTION");
    EXPECT_EQ(tracked[0].at("campaignSource").asString(), "push");
    EXPECT_EQ(tracked[0].at("campaignName").asString(), "rock-week");
    EXPECT_EQ(tracked[0].at("campaignMedium").asString(), "push");
    EXPECT_EQ(tracked[0].at("campaignContent").asString(), "v2");
}

// The application is active by default here, so no banner appears and the delegate shows its own
// alert.
TEST_F(PushTest, InFrontTheOwnAlertReplacesTheBannerAndItsButtonsActAtOnce) {
    storeGenres();
    center->setAuthorizationStatus(notify::AuthorizationStatus::Authorized);
    deliver("c1", campaign("GO_TO_PAGE_CATEGORY", {{"target", ns::Value("genre")}, {"subtarget", ns::Value("Rock")}}));
    EXPECT_TRUE(center->banners().empty());
    auto alert = ui::AlertPresenter::shared().lastAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "Rock week");
    EXPECT_EQ(alert->message, "Hear it");
    ASSERT_EQ(alert->actions.size(), 2u);
    EXPECT_EQ(alert->actions[0].title, delegate->textGoToPage());
    EXPECT_EQ(alert->actions[1].style, ui::UIAlertActionStyle::Cancel);
    // Tapping go-to-page navigates without the 3 s delay, with a single player removal.
    ASSERT_TRUE(ui::AlertPresenter::shared().tapAction(delegate->textGoToPage()));
    EXPECT_EQ(log, (std::vector<std::string>{"remove player", "list 2 Rock Rock (de)", "sticky portrait"}));

    log.clear();
    deliver("c2", campaign("GO_TO_PAGE_CATEGORY", {{"target", ns::Value("genre")}, {"subtarget", ns::Value("Rock")}}));
    // The decline button navigates nowhere even after 5 s, yet it is still tracked as a second
    // campaign record.
    ASSERT_TRUE(ui::AlertPresenter::shared().tapAction(delegate->textGoNotToPage()));
    advance(5);
    EXPECT_TRUE(log.empty());
    const auto tracked = campaigns();
    ASSERT_EQ(tracked.size(), 2u);
    EXPECT_EQ(tracked[1].at("campaignTerm").asString(), "DONT_GO_TO_PAGE_ACTION");
}

TEST_F(PushTest, AnAlertArrivingDuringAnAdvertWaitsAMinuteButClearsTheBadgeAtOnce) {
    // The badge starts at 3 and must drop to 0 at once, while the alert waits for the advert.
    ui::UIApplication::sharedApplication().setApplicationIconBadgeNumber(3);
    delegate->setAudioVideoDisplayRunning(true);
    delegate->showAlertForRemoteNotification(campaign("LISTEN_TO_STATION_CATEGORY"));
    EXPECT_EQ(ui::UIApplication::sharedApplication().applicationIconBadgeNumber(), 0);
    // Nothing at 59 s; the alert shows at 60 s.
    advance(59);
    EXPECT_EQ(ui::AlertPresenter::shared().count(), 0u);
    advance(1);
    runUntilIdle();
    EXPECT_EQ(ui::AlertPresenter::shared().count(), 1u);
}

TEST_F(PushTest, EachCategoryGetsItsButtonsAndAnyOtherStillOneToClose) {
    const struct {
        const char* category;
        std::vector<std::pair<std::string, ui::UIAlertActionStyle>> buttons;
    } cases[] = {
        {"LISTEN_TO_STATION_CATEGORY",
         {{"Listen now", ui::UIAlertActionStyle::Default}, {"Not now", ui::UIAlertActionStyle::Cancel}}},
        {"GO_TO_STATION_CATEGORY",
         {{"Show station", ui::UIAlertActionStyle::Default},
          {"Add to my stations", ui::UIAlertActionStyle::Default},
          {"Not now", ui::UIAlertActionStyle::Cancel}}},
        {"GO_TO_PAGE_CATEGORY", {{"Go there", ui::UIAlertActionStyle::Default}, {"Not now", ui::UIAlertActionStyle::Cancel}}},
        {"LISTEN_TO_RECENT_STATION_CATEGORY",
         {{"Listen now", ui::UIAlertActionStyle::Default}, {"Not now", ui::UIAlertActionStyle::Cancel}}},
        {"SOMETHING_ELSE", {{"OK", ui::UIAlertActionStyle::Cancel}}},
        {nullptr, {{"OK", ui::UIAlertActionStyle::Cancel}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.category ? c.category : "no category");
        // A null category leaves the category key out of aps entirely.
        auto alert = delegate->alertControllerForNotification(campaign(c.category));
        std::vector<std::pair<std::string, ui::UIAlertActionStyle>> buttons;
        for (const auto& action : alert.actions) buttons.emplace_back(action.title, action.style);
        EXPECT_EQ(buttons, c.buttons);
    }
    // A plain-text alert is the message.
    auto plain = delegate->alertControllerForNotification(
        ns::Dictionary{{"aps", ns::Value::dict({{"alert", ns::Value("Just text")}})}});
    EXPECT_FALSE(plain.title);
    EXPECT_EQ(plain.message, "Just text");
}

TEST_F(PushTest, PageTargetsOpenTheirPlaceAndAlwaysPutTheStickyPlayerBack) {
    storeGenres();
    int localStations = 0;
    // The local stations notification is counted across every case.
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        VTOAppDelegate::kShowLocalStationsNotification, nullptr, nullptr, [&](const ns::Notification&) { ++localStations; });
    const struct {
        const char* target;
        const char* subtarget;
        std::vector<std::string> opens;
    } cases[] = {
        {"discover", nullptr, {"select 2", "pop"}},
        {"search", "song", {"select 3"}},
        {"home", nullptr, {"select 0"}},
        {"my_stuff", "forYou", {"favorites 0"}},
        {"my_stuff", "stations", {"favorites 0"}},
        {"my_stuff", "songs", {"favorites 1"}},
        {"my_stuff", "podcasts", {"favorites 2"}},
        {"my_stuff", nullptr, {}},
        {"my_stuff", "other", {}},
        {"editor_picks", nullptr, {"list 11 - Editor's picks"}},
        {"top_100", nullptr, {"list 13 - Top 100 on Vantuo"}},
        {"podcasts", nullptr, {"list 12 Podcast Podcasts"}},
        {"genre", "Rock", {"list 2 Rock Rock (de)"}},
        {"genre", "Jazz", {}},
        {"topic", "Rock", {}},
        {"local_stations", nullptr, {"select 2", "pop"}},
        {"nowhere", nullptr, {}},
        {nullptr, nullptr, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target ? c.target : "-") + "/" + (c.subtarget ? c.subtarget : "-"));
        log.clear();
        ns::Dictionary extra;
        if (c.target) extra["target"] = c.target;
        if (c.subtarget) extra["subtarget"] = c.subtarget;
        delegate->handleGoToPageActionWithNotification(campaign("GO_TO_PAGE_CATEGORY", extra));
        std::vector<std::string> expected{"remove player"};
        expected.insert(expected.end(), c.opens.begin(), c.opens.end());
        expected.push_back("sticky portrait");
        EXPECT_EQ(log, expected);
    }
    // Only the local_stations case posts this, once.
    EXPECT_EQ(localStations, 1);
    // The search case stores its subtarget as the search scope, so the key reads "song" after the
    // loop.
    EXPECT_EQ(ns::UserDefaults::standard().objectForKey(VTOAppDelegate::kSearchScopeKey).value_or(ns::Value()).asString(), "song");
    token.remove();
}

TEST_F(PushTest, StationHandlersOpenTheStationOnItsTabAndNeverPlayWithoutAStation) {
    // A plain tap on a station suggestion: the Discover tab, the station
    // page by its lower-cased name.
    delegate->handleNotificationAction(notify::kDefaultActionIdentifier,
                                       campaign("GO_TO_STATION_CATEGORY", {{"stationName", ns::Value("RockAntenne")}}));
    // The default action on a station suggestion selects tab 2 and opens the station under its
    // lower-cased name, so RockAntenne becomes rockantenne.
    EXPECT_EQ(log, (std::vector<std::string>{"remove player", "select 2", "station rockantenne", "sticky portrait"}));

    // Listen to the recent station without one stored: its tab is not
    // opened and nothing is asked to play.
    log.clear();
    int plays = 0;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(kPlayNotification, nullptr, nullptr,
                                                                     [&](const ns::Notification&) { ++plays; });
    // No recent station is stored. The tabs stay untouched and no play request is posted.
    delegate->handleNotificationAction(notify::kDefaultActionIdentifier, campaign("LISTEN_TO_RECENT_STATION_CATEGORY"));
    runUntilIdle();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(plays, 0);
    auto context = delegate->managedObjectContext();
    ASSERT_TRUE(context);
    // A lookup of id 0 must find nothing, so the handler made no placeholder station.
    EXPECT_FALSE(EntityManager::sharedInstance()->stationWithId(ns::Value(0), context, false)) << "a station 0 was made";
    token.remove();
    // Each of the two handler calls is tracked, and the second call's record is the later of the
    // two.
    ASSERT_EQ(campaigns().size(), 2u);
    EXPECT_EQ(campaigns()[1].at("campaignTerm").asString(), "LISTEN_TO_RECENT_STATION_ACTION");
}

TEST_F(PushTest, TheWifiNoticeOnlyClearsThePlayerAndItsDontShowAgainSilencesTheRule) {
    center->setAuthorizationStatus(notify::AuthorizationStatus::Authorized);
    center->setApplicationActive(false);
    // The identifier WIFI_ONLY with empty user info is enough to be handled as the WiFi notice.
    deliver("WIFI_ONLY", {});
    ASSERT_TRUE(center->tapBanner("WIFI_ONLY"));
    settle();
    // Three seconds covers the navigation delay of a background tap, so any late navigation would
    // already be in the log.
    advance(3);
    EXPECT_EQ(log, (std::vector<std::string>{"remove player"}));
    EXPECT_TRUE(campaigns().empty());
    EXPECT_FALSE(ns::UserDefaults::standard().boolForKey("VTOWiFiOnlyAlertDontShow"));

    deliver("WIFI_ONLY", {});
    // Only the DONT_SHOWAGAIN action sets the flag; the plain tap above left it false.
    ASSERT_TRUE(center->tapBanner("WIFI_ONLY", "DONT_SHOWAGAIN"));
    settle();
    advance(3);
    EXPECT_TRUE(ns::UserDefaults::standard().boolForKey("VTOWiFiOnlyAlertDontShow"));
}

// --- the permission prompt ---------------------------------------------------------

class PushPromptTest : public PushTest {
protected:
    void SetUp() override {
        PushTest::SetUp();
        auto& defaults = ns::UserDefaults::standard();
        // These defaults are the values the prompt resets the three counters to: 3 app starts, 4
        // stream starts and 500 streaming seconds.
        defaults.set(VTOAppDelegate::kDefaultPushFreeAppStartsKey, ns::Value(3));
        defaults.set(VTOAppDelegate::kDefaultPushFreeStreamStartsKey, ns::Value(4));
        defaults.set(VTOAppDelegate::kDefaultPushFreeStreamingSecondsKey, ns::Value(500));
        defaults.set(VTOAppDelegate::kReasonTitleForPushKey, ns::Value("Stay tuned"));
        defaults.set(VTOAppDelegate::kReasonTextForPushKey, ns::Value("We tell you about new stations."));
    }
    // An empty optional removes the key, which gives the "counters absent" case.
    static void setCounters(std::optional<int> apps, std::optional<int> streams, std::optional<int> seconds) {
        auto& defaults = ns::UserDefaults::standard();
        auto put = [&](const char* key, std::optional<int> v) {
            if (v)
                defaults.set(key, ns::Value(*v));
            else
                defaults.removeObjectForKey(key);
        };
        put(VTOAppDelegate::kRemainingPushFreeAppStartsKey, apps);
        put(VTOAppDelegate::kRemainingPushFreeStreamStartsKey, streams);
        put(VTOAppDelegate::kRemainingPushFreeStreamingSecondsKey, seconds);
    }
    // Reads -1 when the key is absent, so a removed counter is not mistaken for a reset one.
    static long long counter(const char* key) {
        return ns::UserDefaults::standard().objectForKey(key).value_or(ns::Value(-1)).asInt();
    }
    std::size_t prompts() const { return ui::AlertPresenter::shared().count(); }
    // The decision asks the centre for its status, which answers asynchronously, so settle before
    // looking.
    void decide() {
        delegate->shouldAskAndRegisterForNotificationOnStart();
        settle();
    }
};

// A prompt needs at least one counter at or below 0, or absent, plus a title text and no earlier
// ask. For example, -30 seconds counts as run out, and "no prompt texts" stays silent even though
// app starts are at 0.
TEST_F(PushPromptTest, ThePromptComesTwoSecondsAfterACounterRanOutAndResetsAllThree) {
    const struct {
        const char* name;
        std::optional<int> apps, streams, seconds;
        bool texts, askedBefore;
        bool prompt;
    } cases[] = {
        {"every counter left", 2, 5, 600, true, false, false},
        {"no app starts left", 0, 5, 600, true, false, true},
        {"no stream starts left", 2, 0, 600, true, false, true},
        {"no streaming seconds left", 2, 5, 0, true, false, true},
        {"negative seconds", 2, 5, -30, true, false, true},
        {"counters absent", std::nullopt, std::nullopt, std::nullopt, true, false, true},
        {"no prompt texts", 0, 5, 600, false, false, false},
        {"asked before", 0, 5, 600, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::AlertPresenter::resetForTesting();
        setCounters(c.apps, c.streams, c.seconds);
        auto& defaults = ns::UserDefaults::standard();
        // Set again each case because the "no prompt texts" case removes it.
        defaults.set(VTOAppDelegate::kReasonTitleForPushKey, ns::Value("Stay tuned"));
        if (!c.texts) defaults.removeObjectForKey(VTOAppDelegate::kReasonTitleForPushKey);
        defaults.set(VTOAppDelegate::kAlreadyAskedForPushKey, ns::Value(c.askedBefore));
        decide();
        // Nothing at 1.9 s; the prompt shows at 2.0 s.
        advance(1.9);
        EXPECT_EQ(prompts(), 0u);
        advance(0.1);
        runUntilIdle();
        EXPECT_EQ(prompts(), c.prompt ? 1u : 0u);
        if (!c.prompt) continue;
        const auto alert = ui::AlertPresenter::shared().lastAlert();
        EXPECT_EQ(alert->title, "Stay tuned");
        EXPECT_EQ(counter(VTOAppDelegate::kRemainingPushFreeAppStartsKey), 3);
        EXPECT_EQ(counter(VTOAppDelegate::kRemainingPushFreeStreamStartsKey), 4);
        EXPECT_EQ(counter(VTOAppDelegate::kRemainingPushFreeStreamingSecondsKey), 500);
        // Cancel closes the prompt before the next case; that case sets the already-asked flag
        // from its own value.
        ASSERT_TRUE(ui::AlertPresenter::shared().tapAction(ns::localized("vto_btn_cancel")));
    }
}

// A launch fetches the configuration three times (the launch, the first
// activation, the tab interface), and each fetch decides again: the
// listener sees one prompt, also when a decision comes while it is shown.
TEST_F(PushPromptTest, TheDecisionsOfOneLaunchShowOnePrompt) {
    // A configuration without counter values: the counters stay run out
    // after the prompt's reset, so every decision would ask.
    for (const char* key : {VTOAppDelegate::kDefaultPushFreeAppStartsKey, VTOAppDelegate::kDefaultPushFreeStreamStartsKey,
                            VTOAppDelegate::kDefaultPushFreeStreamingSecondsKey})
        ns::UserDefaults::standard().removeObjectForKey(key);
    // With neither counters nor defaults, a reset leaves the counters run out, so each decision
    // would ask again.
    setCounters(std::nullopt, std::nullopt, std::nullopt);
    decide();
    // Three decisions within the first 0.5 s, then one while the prompt is up, still give one
    // prompt.
    advance(0.5);
    decide();
    decide();
    advance(2);
    runUntilIdle();
    EXPECT_EQ(prompts(), 1u);
    decide();
    advance(3);
    runUntilIdle();
    EXPECT_EQ(prompts(), 1u);
    EXPECT_EQ(ui::AlertPresenter::shared().lastAlert()->title, "Stay tuned");
}

TEST_F(PushPromptTest, OkAsksTheSystemAndRegistersCancelOnlyRemembers) {
    setCounters(0, 5, 600);
    // The system would refuse, but Cancel never reaches the system: it only sets the already-asked
    // flag.
    center->setAuthorizationAnswer(false);
    decide();
    advance(2);
    runUntilIdle();
    ASSERT_TRUE(ui::AlertPresenter::shared().tapAction(ns::localized("vto_btn_cancel")));
    EXPECT_TRUE(ns::UserDefaults::standard().boolForKey(VTOAppDelegate::kAlreadyAskedForPushKey));
    settle();
    EXPECT_EQ(center->authorizationPromptCount(), 0);

    // The flag and presenter are cleared so the second half can prompt again.
    ns::UserDefaults::standard().set(VTOAppDelegate::kAlreadyAskedForPushKey, ns::Value(false));
    ui::AlertPresenter::resetForTesting();
    center->setAuthorizationAnswer(true);
    // The SDK's own category must come after the app's five.
    push->setNotificationCategories({notify::NotificationCategory{"SDK_CATEGORY", {}, {}, 0}});
    setCounters(0, 5, 600);
    decide();
    advance(2);
    runUntilIdle();
    ASSERT_TRUE(ui::AlertPresenter::shared().tapAction(ns::localized("vto_btn_ok")));
    settle();
    EXPECT_TRUE(ns::UserDefaults::standard().boolForKey(VTOAppDelegate::kAlreadyAskedForPushKey));
    EXPECT_EQ(center->authorizationPromptCount(), 1);
    EXPECT_TRUE(ui::UIApplication::sharedApplication().isRegisteredForRemoteNotifications());
    // One device token is handed to the push SDK after registration.
    EXPECT_EQ(push->deviceTokens().size(), 1u);
    std::vector<std::string> categories;
    for (const auto& category : center->notificationCategories()) categories.push_back(category.identifier);
    EXPECT_EQ(categories, (std::vector<std::string>{"WIFI_ONLY", "LISTEN_TO_STATION_CATEGORY",
                                                    "LISTEN_TO_RECENT_STATION_CATEGORY", "GO_TO_STATION_CATEGORY",
                                                    "GO_TO_PAGE_CATEGORY", "SDK_CATEGORY"}));
    // Index 3 is GO_TO_STATION_CATEGORY. Its second action, the favourite one, opens the app in
    // the foreground.
    const auto goToStation = center->notificationCategories()[3];
    ASSERT_EQ(goToStation.actions.size(), 2u);
    EXPECT_EQ(goToStation.actions[1].identifier, "FAVOURITE_STATION_ACTION");
    EXPECT_EQ(goToStation.actions[1].options, unsigned(notify::kActionForeground));
}

TEST_F(PushPromptTest, AnAuthorizedApplicationOnlyRegisters) {
    // Already authorized: all three counters at 0 still bring no prompt, only a single
    // registration.
    center->setAuthorizationStatus(notify::AuthorizationStatus::Authorized);
    setCounters(0, 0, 0);
    decide();
    advance(3);
    settle();
    EXPECT_EQ(prompts(), 0u);
    EXPECT_EQ(ui::UIApplication::sharedApplication().remoteNotificationRegistrationCount(), 1u);
}

TEST_F(PushPromptTest, RegisteredButDeniedShowsTheNotificationsOffNoticeAndResetsTheCounters) {
    // Registered at the system but denied: the decision shows a notice instead of the prompt. The
    // notice has no title and never asks the system.
    ui::UIApplication::sharedApplication().registerForRemoteNotifications();
    center->setAuthorizationStatus(notify::AuthorizationStatus::Denied);
    setCounters(0, 5, 600);
    decide();
    settle();
    ASSERT_EQ(prompts(), 1u);
    const auto notice = ui::AlertPresenter::shared().lastAlert();
    EXPECT_FALSE(notice->title);
    EXPECT_EQ(notice->message, "Notifications for Vantuo are switched off. You can allow them again on the alarm screen.");
    // The counters are reset as after a prompt, so the app start counter reads the default 3.
    EXPECT_EQ(counter(VTOAppDelegate::kRemainingPushFreeAppStartsKey), 3);
    EXPECT_EQ(center->authorizationPromptCount(), 0);
}

}  // namespace
