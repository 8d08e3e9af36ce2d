// The launched application against the fake web service: the launch's
// requests and what it prepares with a fresh home and with a stored last
// station, damaged stored values, the wiring the launch installs, and links
// whose identifiers reach the service only as encoded parameters.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/UIViewController+Radio.h"
#include "app/VTOAppDelegate.h"
#include "app/WindowApp.h"
#include "FavouriteSign.h"
#include "app/VTOPortraitViewController.h"
#include "app/VTORootViewController.h"
#include "model/PlayRequest.h"
#include "ui/player/VTOFullscreenPlayerController.h"
#include "sdk/Keychain.h"
#include "media/PlayableContentManager.h"
#include "net/NetworkActivityIndicatorManager.h"
#include "net/NetworkLogger.h"
#include "net/NetworkReachabilityManager.h"
#include "sdk/ConversionTracking.h"
#include "sdk/CrashReporting.h"
#include "sdk/FacebookLogin.h"
#include "sdk/WebAnalytics.h"
#include "foundation/Archive.h"
#include "mapping/JSONAdapter.h"
#include "mapping/ModelObject.h"
#include "model/EntityManager.h"
#include "model/Model.h"
#include "notify/UserNotificationCenter.h"
#include "playback/PlaybackReset.h"
#include "playback/VTOStreamerSession.h"
#include "sdk/PushMessaging.h"
#include "sdk/TagManager.h"
#include "timer/VTOAlarmScheduler.h"
#include "timer/VTOTimerStore.h"
#include "ui/controllers/AlertViewController.h"
#include "ui/controls/UISwitch.h"
#include "service/NetworkMonitor.h"
#include "service/RadioRestAPI.h"
#include "service/StoreFixture.h"
#include "support/PlayableStation.h"
#include "support/RealTime.h"
#include "support/RefusingPort.h"
#include "support/fakeservice/HeldRoute.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/controllers/UINavigationController.h"
#include "foundation/Bundle.h"
#include "share/views/ActivitySheet.h"
#include "ui/AlertPresenter.h"
#include "ui/player/VTOFullscreenPlayerController.h"
#include "ui/account/VTOLoginViewController.h"
#include "ui/shell/VTOLandingViewController.h"
#include "ui/controllers/UINavigationController.h"
#include "ui/host/HeadlessHost.h"
#include "ui/kit/MessageBanner.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/songs/VTOSharing.h"
#include "ui/station/VTOStationInfoViewController.h"
#include "ui/testing/TestDriver.h"
#include "service/VTOSongStore.h"
#include "ui/mystuff/VTOFavoritesViewController.h"
#include "ui/songs/VTOSongListViewController.h"
#include "app/UIViewController+Radio.h"
#include "app/VTOTabContainerController.h"
#include "device/Device.h"
#include "ui/browse/HighlightStationCVC.h"
#include "ui/station/VTOStationControlsView.h"
#include "ui/station/VTOStationHeaderView.h"
#include "ui/station/VTOStationHeaderViewController.h"
#include "ui/player/VTOAddRemoveButton.h"
#include "ui/player/VTOUtilityButton.h"
#include "service/VTOStationStore.h"
#include "playback/VTORadioStreamer.h"
#include "ui/browse/StationsTableViewController.h"
#include "ui/browse/VTODiscoveryViewController.h"
#include "ui/browse/VTOStationCell.h"
#include "ui/browse/VTOStationListStationBannerView.h"
#include "ui/browse/VTOStationListViewController.h"
#include "ui/player/VTOStickyPlayerViewController.h"
#include "ui/kit/VTOStationBannerView.h"
#include "ui/player/VTOStickyPlayerStationBannerView.h"
#include "ui/kit/VTOSwitchCell.h"
#include "ui/search/SearchResultsTVC.h"
#include "ui/search/SegmentedSearchTVC.h"
#include "ui/settings/VTOFeedbackViewController.h"
#include "ui/settings/VTOInfoScreenViewController.h"
#include "ui/settings/VTOSettingsScreenController.h"
#include "ui/shell/VTONavigationBar.h"
#include "ui/podcasts/VTOPodcastEpisodeListViewController.h"
#include "ui/station/VTOStationInfoViewController.h"
#include "service/RestQueues.h"
#include "support/LogCapture.h"
#include "ui/controls/UISearchBar.h"
#include "ui/timer/VTOTimerControlsView.h"
#include <cctype>
#include <iostream>

#include <signal.h>
#include <sys/wait.h>

#include "data/FetchRequest.h"
#include "foundation/Paths.h"
#include "model/StoredStation.h"
#include "playback/PlaybackFixture.h"
#include "playback/VTOStreamer.h"
#include "support/ChildProcess.h"
#include "ui/podcasts/PodcastEpisodeTableViewCell.h"
#include "ui/podcasts/PodcastEpisodesTableViewController.h"
#include "ui/kit/RadioStoryboard.h"
#include "ui/kit/UIFont+Radio.h"
#include "ui/controllers/UIStoryboard.h"
#include "app/PlayConsole.h"

extern char** environ;

using namespace vantuo;

namespace {

using vantuo::test::FakeResponse;

class LaunchTest : public vantuo::test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        vantuo::test::resetPlaybackSingletons();
        ui::UIApplication::sharedApplication().setApplicationState(ui::UIApplicationState::Active);
    }
    void TearDown() override {
        driver_.reset();
        host_.reset();
        device::Device::setProfileProvider(nullptr);
        settle();
        vantuo::test::resetPlaybackSingletons();
        RadioRestAPI::resetSharedInstanceForTesting();
        NetworkMonitor::resetSharedInstanceForTesting();
        VTOAnalyticsHelper::resetSharedForTesting();
        StoreTest::TearDown();
    }

    std::shared_ptr<VTOAppDelegate> launch() {
        host_ = std::make_unique<ui::HeadlessHost>();
        auto delegate = VTOAppDelegate::shared();
        EXPECT_TRUE(delegate->didFinishLaunchingWithOptions(host_->windowPtr()));
        host_->renderFrame();
        return delegate;
    }
    // Until the landing screen has handed over and the tabs are drawn.
    bool waitForTheTabs(ui::TestDriver& driver, const std::shared_ptr<VTOAppDelegate>& delegate) {
        return waitFor([&] {
            host_->renderFrame();
            return delegate->portraitViewController() != nullptr && driver.findByLabel("Discover") != nullptr;
        });
    }
    // The station of the session's radio once one was prepared.
    static std::optional<std::string> preparedStation(double seconds = vantuo::test::kRealTimeBound) {
        waitFor([] { return VTOStreamerSession::sharedInstance()->radio() != nullptr; }, seconds);
        auto radio = VTOStreamerSession::sharedInstance()->radio();
        if (!radio) return std::nullopt;
        return radio->station().valueForKey("uid")->asString();
    }
    static ns::Value stationValue(const std::string& id, const std::string& name) {
        auto json = ns::Value::fromJSON(R"({"id": )" + id + R"(, "name": ")" + name + R"("})");
        return ns::Value(ns::ObjectPtr(mapping::JSONAdapter::modelOfClass<VTOStation>(*json)));
    }
    static void storeList(const ns::Array& list, const std::string& name) {
        mapping::registerArchivable<VTOStation>();
        const std::string archive = ns::Archive::encode(ns::Value(list));
        auto& defaults = ns::UserDefaults::standard();
        defaults.set(kLastStationListKey, ns::Value(ns::Data(archive.begin(), archive.end())));
        defaults.set(kLastStationListNameKey, ns::Value(name));
    }

    // The requests of a route that carried the parameter with that value.
    static std::vector<vantuo::test::RecordedRequest> requestsWith(const std::string& route, const std::string& param,
                                                                   const std::string& value) {
        std::vector<vantuo::test::RecordedRequest> found;
        for (auto& r : service_->requestsFor(route))
            if (r.param(param) == value) found.push_back(r);
        return found;
    }

    // Launches on a device profile and waits until the landing screen has
    // handed over to the tab interface.
    std::shared_ptr<VTOAppDelegate> launchToTabs(const std::string& profile = "phone-4.7") {
        driver_.reset();
        host_.reset();
        const auto screen = ui::Screen::named(profile).value_or(ui::Screen::defaultProfile());
        vantuo::app::installDeviceProfile(screen);
        host_ = std::make_unique<ui::HeadlessHost>(screen);
        auto delegate = VTOAppDelegate::shared();
        EXPECT_TRUE(delegate->didFinishLaunchingWithOptions(host_->windowPtr()));
        driver_ = std::make_unique<ui::TestDriver>(*host_);
        EXPECT_TRUE(waitFor([&] {
            host_->renderFrame();
            return delegate->portraitViewController() != nullptr && driver_->findByLabel("Discover") != nullptr;
        }));
        return delegate;
    }
    // Advances the clock in small steps until `done`, drawing each step.
    // A frame of the sanitized screens beside other tests on busy cores can
    // take seconds: the bound is generous, and the wait ends when done.
    bool stepUntil(const std::function<bool()>& done, double seconds = vantuo::test::kRealTimeBound) {
        return waitFor([&] {
            driver_->advance(0.1);
            host_->renderFrame();
            return done();
        }, seconds);
    }
    // Until what the screens asked the service for has arrived and been
    // stored: an answer may ask for more (a list, then its logos), so until
    // the service saw nothing new while the answers were handled.
    void letAnswersLand() {
        std::size_t seen = 0;
        for (int round = 0; round < 50; ++round) {
            const auto left = vantuo::test::requestsStillInFlight({service_});
            ASSERT_TRUE(left.empty()) << left.front() << " after " << vantuo::test::kRealTimeBound << " s";
            settle();
            driver_->advance(0.1);
            host_->renderFrame();
            const std::size_t now = service_->requests().size();
            if (now == seen) return;
            seen = now;
        }
        FAIL() << "the screens kept asking the service for more";
    }
    ui::UIView* shownStickyBar() const;
    // The navigation stack of the selected tab.
    ui::UINavigationController* selectedStack(VTOAppDelegate& delegate) const {
        return navController(delegate.portraitViewController()->selectedTabContainer()).get();
    }
    // The first label showing `text` inside `within`, drawn on screen.
    ui::UIView* shownLabel(const std::string& text, const ui::UIView& within) const {
        for (ui::UIView* v : driver_->findAll([&](const ui::UIView& v) {
                 return dynamic_cast<const ui::UILabel*>(&v) && driver_->textOf(v) == text;
             }))
            if (v->isDescendantOfView(&within) && driver_->isWhollyInView(*v)) return v;
        return nullptr;
    }

    std::unique_ptr<ui::HeadlessHost> host_;
    std::unique_ptr<ui::TestDriver> driver_;
};

// The window shows the launch screen before the launch runs; the landing
// screen the launch puts in starts with the same picture, so taking the
// launch screen away changes no pixel.
TEST_F(LaunchTest, TheLaunchScreenIsTheLandingScreensFirstPicture) {
    host_ = std::make_unique<ui::HeadlessHost>();
    auto launchScreen = vantuo::app::showLaunchScreen(host_->window());
    host_->renderFrame();
    const ui::CGSize size = host_->screen().size();
    std::vector<ui::CGPoint> probes;
    for (double fx : {0.02, 0.25, 0.5, 0.75, 0.98})
        for (double fy : {0.01, 0.2, 0.4, 0.5, 0.6, 0.8, 0.99}) probes.push_back({size.width * fx, size.height * fy});
    // A line through the lower half of the logo in the middle.
    for (double dx = -40; dx <= 40; dx += 4) probes.push_back({size.width / 2 + dx, size.height / 2 + 20});
    std::vector<ui::Renderer::Pixel> launchPicture;
    for (auto point : probes) launchPicture.push_back(host_->pixelAt(point));
    // Not an empty picture: the logo stands out from the background.
    const auto& background = launchPicture.front();
    EXPECT_TRUE(std::any_of(launchPicture.begin(), launchPicture.end(),
                            [&](const ui::Renderer::Pixel& p) { return !(p == background); }));

    launchScreen->removeFromSuperview();
    ASSERT_TRUE(VTOAppDelegate::shared()->didFinishLaunchingWithOptions(host_->windowPtr()));
    host_->renderFrame();
    for (std::size_t i = 0; i < probes.size(); ++i) {
        const auto p = host_->pixelAt(probes[i]);
        const auto& q = launchPicture[i];
        EXPECT_TRUE(p == q) << "at " << probes[i].x << "," << probes[i].y << ": " << p.r << " " << p.g << " " << p.b
                            << " instead of " << q.r << " " << q.g << " " << q.b;
    }
}

TEST_F(LaunchTest, AFreshHomeFetchesTheCatalogueAndPreparesTheFirstEditorsPick) {
    auto delegate = launch();
    ASSERT_EQ(preparedStation(), "1001");
    auto radio = VTOStreamerSession::sharedInstance()->radio();
    EXPECT_NE(radio->playState(), kRadioStatePlaying);
    ASSERT_TRUE(delegate->initialDataSource());
    EXPECT_EQ(delegate->initialDataSource()->stationListName, "Editor's picks");
    EXPECT_EQ(delegate->initialDataSource()->dataArray.size(), 3u);
    EXPECT_GE(service_->requestCount("/iOS_config/en/ios-app-configuration.json") +
                  service_->requestCount("search/editorstips"),
              1u);
    // Registered defaults: the disk cache is on and the settings' values
    // are there before anything read them.
    EXPECT_TRUE(ns::UserDefaults::standard().boolForKey(kVTOEnableURLCacheKey));
    EXPECT_TRUE(ns::UserDefaults::standard().boolForKey(kTrackingSwitchKey));
    EXPECT_FALSE(ns::UserDefaults::standard().objectForKey(kVTOAPIModeKey));
    EXPECT_TRUE(std::filesystem::exists(ns::Paths::documents() / "Model.sqlite"));

    // The landing screen hands over to the tab interface.
    ui::TestDriver driver(*host_);
    ASSERT_TRUE(waitFor([&] {
        host_->renderFrame();
        return delegate->portraitViewController() != nullptr && driver.findByLabel("Discover") != nullptr;
    }));
    for (const char* tab : {"Home", "My stuff", "Search"}) EXPECT_TRUE(driver.findByLabel(tab)) << tab;
    ASSERT_TRUE(delegate->rootViewController());
    EXPECT_EQ(delegate->rootViewController()->portraitViewController(), delegate->portraitViewController());
    // The home tab's bar is black (the launch's bar appearance), its
    // buttons in the highlight colour.
    auto* home = dynamic_cast<ui::UINavigationController*>(delegate->portraitViewController()->selectedViewController());
    ASSERT_TRUE(home);
    host_->renderFrame();
    const auto bar = driver.pixelAt({4, 40});
    EXPECT_LT(bar.r + bar.g + bar.b, 40) << int(bar.r) << "," << int(bar.g) << "," << int(bar.b);
    ASSERT_TRUE(home->navigationBar().tintColor());
    EXPECT_EQ(*home->navigationBar().tintColor(), *vantuo::vto_highlightTextColor());
    // The alarm scheduler and its notification delegate are in place.
    EXPECT_TRUE(delegate->alarmScheduler());
    EXPECT_TRUE(notify::UserNotificationCenter::current()->delegate());
}

// What each launch step gave the platform's services, and in which order:
// each service notes its calls in one record, with what the steps around
// it had done by then.
namespace launch_record {

struct Entry {
    std::string step;
    bool answersNotifications = false;
    bool answersPlayableContent = false;
    bool httpPlumbing = false;
    bool alarmScheduler = false;
    bool windowShown = false;
};

struct Record {
    std::vector<Entry> entries;
    std::shared_ptr<ui::UIWindow> window;
    void note(std::string step) {
        auto delegate = VTOAppDelegate::shared();
        Entry e{std::move(step)};
        e.answersNotifications =
            notify::UserNotificationCenter::current()->delegate().get() ==
            static_cast<notify::UserNotificationCenterDelegate*>(delegate.get());
        e.answersPlayableContent = media::PlayableContentManager::shared().delegate().get() ==
                                   static_cast<media::PlayableContentDelegate*>(delegate.get());
        const auto& logger = net::NetworkLogger::shared();
        e.httpPlumbing = logger.isLogging() && logger.level() == net::NetworkLogger::Level::Error &&
                         net::NetworkActivityIndicatorManager::shared().isEnabled() &&
                         net::NetworkReachabilityManager::sharedManager()->isMonitoring();
        e.alarmScheduler = delegate->alarmScheduler() != nullptr;
        e.windowShown = window && window->isKeyWindow() && delegate->landingNavigationController() &&
                        window->rootViewController() == delegate->landingNavigationController();
        entries.push_back(std::move(e));
    }
    std::vector<std::string> steps() const {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.step);
        return out;
    }
};

struct CrashReporting : sdk::CrashReportingRecorder {
    explicit CrashReporting(Record& r) : record(r) {}
    void start() override {
        record.note("crash reporting");
        CrashReportingRecorder::start();
    }
    Record& record;
};

struct PushMessaging : sdk::PushMessagingRecorder {
    explicit PushMessaging(Record& r) : record(r) {}
    void setLoggingEnabled(bool enabled) override {
        record.note("push messaging logging");
        PushMessagingRecorder::setLoggingEnabled(enabled);
    }
    void startWithConfiguration(const Configuration& configuration) override {
        record.note("push messaging");
        PushMessagingRecorder::startWithConfiguration(configuration);
    }
    Record& record;
};

struct WebAnalytics : sdk::WebAnalyticsRecorder {
    explicit WebAnalytics(Record& r) : record(r) {}
    std::optional<ns::Error> configureServicesContext() override {
        record.note("analytics");
        return WebAnalyticsRecorder::configureServicesContext();
    }
    Record& record;
};

struct ConversionTracking : sdk::ConversionTrackingRecorder {
    explicit ConversionTracking(Record& r) : record(r) {}
    void enableAutomatedUsageReporting(const std::optional<std::string>& id) override {
        record.note("conversion usage reporting");
        ConversionTrackingRecorder::enableAutomatedUsageReporting(id);
    }
    void reportConversion(const Conversion& conversion) override {
        record.note("conversion");
        ConversionTrackingRecorder::reportConversion(conversion);
    }
    Record& record;
};

struct FacebookLogin : sdk::ScriptedFacebookLogin {
    explicit FacebookLogin(Record& r) : record(r) {}
    bool applicationDidFinishLaunching(const void* application, const ns::Dictionary& options) override {
        record.note("login launch hook");
        return ScriptedFacebookLogin::applicationDidFinishLaunching(application, options);
    }
    Record& record;
};

}  // namespace launch_record

TEST_F(LaunchTest, EachLaunchStepReachesItsServiceInTheLaunchsOrder) {
    launch_record::Record record;
    auto crash = std::make_shared<launch_record::CrashReporting>(record);
    auto push = std::make_shared<launch_record::PushMessaging>(record);
    auto analytics = std::make_shared<launch_record::WebAnalytics>(record);
    auto conversion = std::make_shared<launch_record::ConversionTracking>(record);
    auto facebook = std::make_shared<launch_record::FacebookLogin>(record);
    sdk::CrashReporting::setShared(crash);
    sdk::PushMessaging::setShared(push);
    sdk::WebAnalytics::setShared(analytics);
    sdk::ConversionTracking::setShared(conversion);
    sdk::FacebookLogin::setShared(facebook);
    // The service's context cannot be configured: the launch goes on.
    analytics->setConfigurationError(ns::Error("analytics", 1, std::string("no context file")));
    // Before the launch nothing answers a car's head unit.
    std::vector<std::optional<ns::Error>> answers;
    const auto askForQueue = [&] {
        media::PlayableContentManager::shared().initializePlaybackQueue(
            {"1001"}, [&](std::optional<ns::Error> error) { answers.push_back(std::move(error)); });
    };
    askForQueue();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0]);

    host_ = std::make_unique<ui::HeadlessHost>();
    record.window = host_->windowPtr();
    const ns::Dictionary options{{"UIApplicationLaunchOptionsURLKey", ns::Value("vantuo://station/1002")}};
    auto delegate = VTOAppDelegate::shared();
    ASSERT_TRUE(delegate->didFinishLaunchingWithOptions(host_->windowPtr(), options));

    ASSERT_EQ(record.steps(),
              (std::vector<std::string>{"crash reporting", "push messaging logging", "push messaging", "analytics",
                                        "conversion usage reporting", "conversion", "login launch hook"}));
    const auto& atCrash = record.entries[0];
    const auto& atPush = record.entries[2];
    const auto& atAnalytics = record.entries[3];
    const auto& atConversion = record.entries[5];
    const auto& atLogin = record.entries[6];
    EXPECT_FALSE(atCrash.answersNotifications);
    EXPECT_FALSE(atCrash.answersPlayableContent);
    // The service starts before the delegate takes the notification centre.
    EXPECT_FALSE(atPush.answersNotifications);
    EXPECT_TRUE(atAnalytics.answersNotifications);
    EXPECT_TRUE(atAnalytics.answersPlayableContent);
    EXPECT_FALSE(atConversion.httpPlumbing);
    EXPECT_FALSE(atConversion.windowShown);
    EXPECT_TRUE(atLogin.httpPlumbing);
    EXPECT_TRUE(atLogin.windowShown);
    EXPECT_TRUE(atLogin.alarmScheduler);

    EXPECT_TRUE(crash->isDebug());
    EXPECT_EQ(crash->startCount(), 1);
    // The application's bundle holds no push account: the service starts
    // with both values unset, its logging on and its own delegate off.
    EXPECT_TRUE(push->isLoggingEnabled());
    ASSERT_EQ(push->starts().size(), 1u);
    EXPECT_FALSE(push->starts()[0].appId);
    EXPECT_FALSE(push->starts()[0].appPrivateKey);
    EXPECT_FALSE(push->starts()[0].automaticPushDelegateEnabled);
    EXPECT_EQ(analytics->configurationCount(), 1);
    EXPECT_TRUE(analytics->tracksUncaughtExceptions());
    EXPECT_EQ(analytics->logLevel(), sdk::WebAnalytics::kLogLevelVerbose);
    EXPECT_TRUE(analytics->defaultTracker()->allowsIDFACollection());
    ASSERT_EQ(analytics->hits().size(), 1u);
    EXPECT_EQ(analytics->hits()[0].type, "screenview");
    EXPECT_FALSE(analytics->hits()[0].screenName);
    // The application's bundle holds no conversion account: the reporter
    // gets the calls with the values unset.
    EXPECT_EQ(conversion->usageReportingIds(), (std::vector<std::optional<std::string>>{std::nullopt}));
    ASSERT_EQ(conversion->conversions().size(), 1u);
    EXPECT_FALSE(conversion->conversions()[0].conversionId);
    EXPECT_FALSE(conversion->conversions()[0].isRepeatable);
    ASSERT_EQ(facebook->launches().size(), 1u);
    EXPECT_EQ(facebook->launches()[0].application, &ui::UIApplication::sharedApplication());
    EXPECT_EQ(facebook->launches()[0].options, options);
    // Now the delegate answers at once, without an error.
    askForQueue();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_FALSE(answers[1]);

    sdk::CrashReporting::setShared(nullptr);
    sdk::PushMessaging::setShared(nullptr);
    sdk::WebAnalytics::setShared(nullptr);
    sdk::ConversionTracking::setShared(nullptr);
}

// From the launch on, a request that ends in an error is written to the
// log, its key redacted; the requests that succeed are not.
TEST_F(LaunchTest, TheRequestLogHoldsOnlyFailuresAndNoKey) {
    service_->script("search/editorstips", FakeResponse::error(500, 500, "busy"));
    vantuo::test::LogCapture log;
    const auto failureLogged = [&] {
        for (const auto& line : log.lines())
            if (line.rfind("http: [Error] GET ", 0) == 0 && line.find("search/editorstips") != std::string::npos) return true;
        return false;
    };
    launch();
    ASSERT_TRUE(waitFor(failureLogged)) << "the failed request was not logged";
    settle();
    log.stop();
    const std::string key = VTOAPI::APIKey().value_or("no key");
    std::size_t httpLines = 0;
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find(key), std::string::npos) << line;
        if (line.rfind("http: ", 0) != 0) continue;
        ++httpLines;
        EXPECT_EQ(line.rfind("http: [Error] ", 0), 0u) << "a request that succeeded was logged: " << line;
    }
    EXPECT_GT(service_->requests().size(), httpLines) << "the launch's other requests succeeded unlogged";
}

// A folder in the settings file's place: the launch's first save fails and
// the listener sees one alert, over the landing screen, which moves over
// the tab interface when it comes (the tabs used to be refused for the
// alert's sake, leaving the listener on the launch picture). Later changes
// fail without another alert; the settings are saved by themselves once
// the folder is gone, and a failure after that is told again.
// A folder that comes into the settings file's place while the program runs
// (one there at start is moved aside: HomeFileDamage_itest.cpp).
TEST_F(LaunchTest, SettingsThatCannotBeSavedAreToldOnceOverTheTabs) {
    const auto file = ns::UserDefaults::standard().file();
    auto delegate = launch();
    driver_ = std::make_unique<ui::TestDriver>(*host_);
    ASSERT_TRUE(stepUntil([&] { return delegate->portraitViewController() && driver_->findByLabel("Discover"); }));
    auto& defaults = ns::UserDefaults::standard();
    std::filesystem::remove(file);
    std::filesystem::create_directories(file);
    defaults.set("LaunchTestSettingNotSaved", ns::Value(1));
    const std::string notSaved = ns::localized("vto_msg_error_settingsNotSaved");
    const auto alertShown = [&] {
        auto alert = ui::AlertPresenter::visibleAlertController();
        return alert && !alert->isBeingPresented() && ui::AlertPresenter::visibleAlert()->message == notSaved &&
               driver_->findByText(notSaved);
    };
    ASSERT_TRUE(stepUntil(alertShown));
    EXPECT_TRUE(driver_->findByLabel("Discover")) << "the tabs went with the alert over them";
    driver_->tap(*driver_->findByText(ns::localized("vto_btn_ok")));
    EXPECT_TRUE(stepUntil([&] { return !ui::AlertPresenter::visibleAlert(); }));

    defaults.set("VTOWiFiOnlySwitch", ns::Value(true));
    driver_->advance(ns::UserDefaults::kLastRetryDelay);
    EXPECT_EQ(ui::AlertPresenter::shared().count(), 1u);
    std::filesystem::remove_all(file);
    driver_->advance(ns::UserDefaults::kLastRetryDelay * 2);
    EXPECT_TRUE(ns::UserDefaults(file).boolForKey("VTOWiFiOnlySwitch")) << "not saved once the way was clear";

    std::filesystem::remove(file);
    std::filesystem::create_directories(file);
    defaults.set("VTOWiFiOnlySwitch", ns::Value(false));
    EXPECT_TRUE(stepUntil(alertShown)) << "a failure after a save was not told";
    EXPECT_EQ(ui::AlertPresenter::shared().count(), 2u);
}

// The launch tests that walk pages frame by frame: a suite of their own, so
// they run as a test of their own beside the rest.
class LaunchPagesTest : public LaunchTest {};

// The full-screen player's sleep-timer button opens the sleep timer on the
// selected tab (the factory the launch installs).
TEST_F(LaunchPagesTest, ThePlayersSleepTimerButtonOpensTheSleepTimer) {
    auto delegate = launch();
    ui::TestDriver driver(*host_);
    ASSERT_TRUE(waitFor([&] {
        host_->renderFrame();
        return delegate->portraitViewController() != nullptr && driver.findByLabel("Discover") != nullptr;
    }));
    auto& tabs = *delegate->portraitViewController();
    tabs.presentFullscreenPlayer(false);
    driver.advance(2);
    auto player = std::dynamic_pointer_cast<vantuo::VTOFullscreenPlayerController>(tabs.presentedFullscreenPlayer());
    ASSERT_TRUE(player);
    driver.tap(*player->sleepTimerButton());
    driver.advance(2);
    host_->renderFrame();
    EXPECT_FALSE(tabs.presentedViewController());
    EXPECT_TRUE(waitFor([&] {
        host_->renderFrame();
        return driver.findByText("Stops in 30 minutes") != nullptr;
    }));
    // Back from the timer returns to the player it was opened from.
    auto* stack = navController(tabs.selectedTabContainer()).get();
    ASSERT_TRUE(stack);
    const ui::CGRect bar = driver.frameInWindow(stack->navigationBar());
    driver.tap(ui::CGPoint{bar.minX() + 20, bar.midY()});
    EXPECT_TRUE(waitFor([&] {
        driver.advance(0.1);
        host_->renderFrame();
        return tabs.presentedFullscreenPlayer() != nullptr;
    })) << "Back left the listener on the tab, not in the player";
    EXPECT_EQ(stack->viewControllers().size(), 1u);
}

// A running sleep timer whose file cannot be written (a folder stands in
// its place; the timer comes from the copy of its last write): opened from
// the full-screen player, which goes away first, its screen shows the
// "could not be saved" alert over it, and the alert closes with its button.
// Switched off, the switch shows off, as the timer is. The alert used to be
// put on the leaving player and stayed on screen without its controller; a
// tap on its button reached the freed controller.
TEST_F(LaunchPagesTest, ASleepTimerThatCannotBeSavedIsToldOverItsScreenAndSwitchesOff) {
    using namespace VTOTimerSettingKey;
    const auto file = *VTOTimerStore::filePathForType(VTOTimerTypeSleep);
    {
        VTOTimerStore store;
        store.updateTimerOfType(VTOTimerTypeSleep, ns::Value(3600.0), kCountdownTime);
        store.updateTimerOfType(VTOTimerTypeSleep, ns::Value(ns::Date::now().addingTimeInterval(3600)), kEndDate);
        store.updateTimerOfType(VTOTimerTypeSleep, ns::Value(true), kActive);
        store.updateTimerOfType(VTOTimerTypeSleep, ns::Value(0.8), kVolume);
    }
    std::filesystem::remove(file);
    std::filesystem::create_directories(file);
    VTOTimerStore::resetSharedForTesting();

    auto delegate = launchToTabs();
    auto& tabs = *delegate->portraitViewController();
    tabs.presentFullscreenPlayer(false);
    driver_->advance(2);
    auto player = std::dynamic_pointer_cast<vantuo::VTOFullscreenPlayerController>(tabs.presentedFullscreenPlayer());
    ASSERT_TRUE(player);
    driver_->tap(*player->sleepTimerButton());
    player.reset();
    const std::string notSaved = ns::localized("vto_msg_error_sleepTimerNotSaved");
    ASSERT_TRUE(stepUntil([&] {
        auto alert = ui::AlertPresenter::visibleAlertController();
        return alert && !alert->isBeingPresented() && ui::AlertPresenter::visibleAlert()->message == notSaved &&
               driver_->findByText(notSaved);
    })) << "no alert over the timer screen";
    const auto switchShows = [&] {
        auto* toggle = driver_->find<ui::UISwitch>();
        if (!toggle) return std::string("no switch");
        const ui::CGRect frame = driver_->frameInWindow(*toggle);
        const auto pixel = driver_->pixelAt({frame.minX() + 6, frame.midY()});
        return std::string(pixel.g > pixel.r + 60 && pixel.g > pixel.b + 60 ? "on" : "off");
    };
    ASSERT_TRUE(stepUntil([&] {
        auto* toggle = driver_->find<ui::UISwitch>();
        return toggle && driver_->isWhollyInView(*toggle);
    }));
    EXPECT_TRUE(VTOTimerStore::sharedStore()->sleepTimer()->active());
    EXPECT_EQ(switchShows(), "on");
    auto* ok = driver_->findByText(ns::localized("Ok"));
    ASSERT_TRUE(ok);
    driver_->tap(*ok);
    ASSERT_TRUE(stepUntil([&] { return !ui::AlertPresenter::visibleAlert() && !driver_->findByText(notSaved); }));

    driver_->tap(*driver_->find<ui::UISwitch>());
    // The "off" banner covers the row for a while.
    for (int step = 0; step < 100; ++step) {
        driver_->advance(0.1);
        host_->renderFrame();
    }
    EXPECT_FALSE(VTOTimerStore::sharedStore()->sleepTimer()->active());
    EXPECT_EQ(switchShows(), "off");
}

// The search root hides its bar; what it pushes shows its own: a found
// podcast's page and its episodes' show-all list (phone), a found station's
// page (pad, landscape). Each has the bar with its title and Back, nothing
// of the search's grey status strip over it, and Back returns to where the
// listener came from, last to the results.
TEST_F(LaunchPagesTest, PagesOpenedFromSearchHaveTheirBarTitleAndBack) {
    struct Case {
        const char* profile;
        long scope;
        const char* term;
        const char* found;
    };
    const Case cases[] = {{"phone-4.7", 2, "talk", "Vantuo Talk"}, {"pad-landscape", 0, "jazz", "Vantuo Jazz"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        auto delegate = launchToTabs(c.profile);
        auto& driver = *driver_;
        driver.tap(*driver.findByLabel("Search"));
        driver.advance(1);
        auto* stack = selectedStack(*delegate);
        ASSERT_TRUE(stack);
        auto search = std::dynamic_pointer_cast<vantuo::SegmentedSearchTVC>(stack->viewControllers().front());
        ASSERT_TRUE(search);
        auto& searchBar = search->searchController()->searchBar();
        ASSERT_TRUE(driver.typeInSearchBar(searchBar, c.term));
        if (c.scope) {
            ASSERT_TRUE(driver.pickScope(searchBar, c.scope));
        }
        auto& results = *search->resultsTableViewController();
        ASSERT_TRUE(stepUntil([&] {
            auto* table = results.tableView();
            return table && table->numberOfRowsInSection(0) > 1 && driver.findByText(c.found);
        }));
        driver.tap(*results.tableView()->cellForRowAtIndexPath(ui::NSIndexPath(1, 0)));
        ASSERT_TRUE(stepUntil([&] {
            return dynamic_cast<vantuo::VTOStationInfoViewController*>(stack->topViewController()) &&
                   !stack->isTransitioning();
        }));
        driver.advance(1);
        host_->renderFrame();

        // The bar of the page on top: shown, titled, the page under it and
        // the status strip above it in the bar's own black.
        auto expectOwnBar = [&](const std::string& title) {
            ASSERT_FALSE(stack->isNavigationBarHidden());
            const auto& bar = stack->navigationBar();
            ASSERT_TRUE(driver.isVisible(bar));
            EXPECT_TRUE(shownLabel(title, bar)) << "no title \"" << title << "\" in the bar";
            const ui::CGRect barFrame = driver.frameInWindow(bar);
            EXPECT_GE(driver.frameInWindow(*stack->topViewController()->view()).minY(), barFrame.maxY() - 0.5);
            const auto strip = driver.pixelAt({barFrame.midX(), barFrame.minY() - 4});
            EXPECT_LT(strip.r + strip.g + strip.b, 120) << "the status strip is not the bar's";
        };
        auto tapBack = [&] {
            const ui::CGRect barFrame = driver.frameInWindow(stack->navigationBar());
            driver.tap(ui::CGPoint{barFrame.minX() + 20, barFrame.midY()});
            driver.advance(1);
            host_->renderFrame();
        };
        auto page = std::dynamic_pointer_cast<vantuo::VTOStationInfoViewController>(
            stack->viewControllers().back());
        expectOwnBar(c.found);
        // The page's own mini player stands whole under the bar.
        if (auto inner = page->innerStickyPlayer()) {
            EXPECT_TRUE(driver.isWhollyInView(*inner->view()));
            EXPECT_GE(driver.frameInWindow(*inner->view()).minY(),
                      driver.frameInWindow(stack->navigationBar()).maxY() - 0.5);
        }
        if (auto* episodes = page->episodeList()) {
            ASSERT_TRUE(stepUntil([&] { return episodes->headerView() && !episodes->headerView()->showAllHidden(); }));
            driver.tap(*episodes->headerView());
            ASSERT_TRUE(stepUntil([&] { return stack->topViewController() != page.get() && !stack->isTransitioning(); }));
            driver.advance(1);
            host_->renderFrame();
            ASSERT_FALSE(stack->topViewController()->title().empty());
            expectOwnBar(stack->topViewController()->title());
            tapBack();
            EXPECT_EQ(stack->topViewController(), page.get());
            expectOwnBar(c.found);
        }
        tapBack();
        EXPECT_EQ(stack->topViewController(), search.get());
        auto row = results.tableView()->cellForRowAtIndexPath(ui::NSIndexPath(1, 0));
        ASSERT_TRUE(row);
        EXPECT_TRUE(driver.isVisible(*row)) << "Back did not return to the results";
        if (const char* out = std::getenv("VANTUO_SNAPSHOT_DIR")) driver.snapshot(std::filesystem::path(out) / (std::string("search-back-") + c.profile + ".png"));
    }
}

using vantuo::test::DrawnSign;

class FavouriteButtonTest : public LaunchPagesTest {
protected:
    DrawnSign drawnSign(const ui::UIButton& button) { return vantuo::test::drawnSign(*host_, *driver_, button); }
    bool signBecomes(const ui::UIButton& button, DrawnSign sign) {
        return stepUntil([&] { return drawnSign(button) == sign; });
    }
};

// The sticky bar on screen (the tab's own or a page's).
ui::UIView* LaunchTest::shownStickyBar() const {
    for (ui::UIView* v : driver_->findAll([](const ui::UIView& v) {
             return dynamic_cast<const vantuo::VTOStickyPlayerStationBannerView*>(&v) != nullptr;
         }))
        if (driver_->isWhollyInView(*v)) return v;
    return nullptr;
}

// A favourite of the account shows as one from the launch on: the station
// the launch prepares reaches the player before anyone asked for the
// favourites, and its button draws "−" and its menu offers no Save.
TEST_F(FavouriteButtonTest, AFavouritePreparedAtLaunchShowsAsOneInThePlayer) {
    ASSERT_TRUE(valueOf(VTOStationStore::sharedStore()->addStationBookmark(std::string("1001"))));
    // The launch's store has asked for no favourites yet.
    VTOStationStore::resetSharedStoreForTesting();
    auto delegate = launchToTabs("phone-4.7");
    ASSERT_EQ(preparedStation(), "1001");
    auto& tabs = *delegate->portraitViewController();
    ui::UIView* bar = nullptr;
    ASSERT_TRUE(stepUntil([&] { return (bar = shownStickyBar()) != nullptr; }));
    driver_->tap(*bar);
    std::shared_ptr<vantuo::VTOFullscreenPlayerController> player;
    ASSERT_TRUE(stepUntil([&] {
        player = std::dynamic_pointer_cast<vantuo::VTOFullscreenPlayerController>(tabs.presentedFullscreenPlayer());
        return player && player->addRemoveButton() && driver_->isWhollyInView(*player->addRemoveButton());
    }));
    EXPECT_TRUE(signBecomes(*player->addRemoveButton(), DrawnSign::Minus)) << drawnSign(*player->addRemoveButton());
    driver_->tap(*player->menuButton());
    driver_->advance(0.5);
    host_->renderFrame();
    EXPECT_TRUE(driver_->findByText(ns::localized("vto_btn_shareStation"))) << "no menu";
    EXPECT_FALSE(driver_->findByText(ns::localized("vto_btn_saveStation"))) << "the menu offers to save a favourite";
    ui::AlertPresenter::shared().tapAction(ns::localized("vto_btn_cancel"));
    driver_->advance(0.5);
}

// A Save on the station's page shows at once in the pad's player column,
// which stands beside the page the whole time, and so does a Remove.
TEST_F(FavouriteButtonTest, ASaveOnTheStationsPageShowsInThePadsPlayerColumn) {
    auto delegate = launchToTabs("pad-landscape");
    ASSERT_EQ(preparedStation(), "1001");
    auto root = delegate->rootViewController();
    ASSERT_TRUE(root && root->isSidePlayerEmbedded());
    auto column = std::dynamic_pointer_cast<vantuo::VTOFullscreenPlayerController>(root->fullscreenPlayerViewController());
    ASSERT_TRUE(column && column->addRemoveButton());
    auto& sign = *column->addRemoveButton();
    ASSERT_TRUE(stepUntil([&] { return driver_->isWhollyInView(sign); }));
    ASSERT_TRUE(signBecomes(sign, DrawnSign::Plus));

    auto& driver = *driver_;
    driver.tap(*driver.findByLabel("Discover"));
    driver.advance(1);
    auto* stack = selectedStack(*delegate);
    ASSERT_TRUE(stack);
    auto firstPick = [&]() -> ui::UIView* {
        auto* discover = dynamic_cast<vantuo::VTODiscoveryViewController*>(stack->viewControllers().front().get());
        auto* picks = discover && discover->editorTips() ? discover->editorTips()->tableView() : nullptr;
        if (!picks || picks->numberOfRowsInSection(0) == 0) return nullptr;
        return picks->cellForRowAtIndexPath(ui::NSIndexPath(0, 0)).get();
    };
    ASSERT_TRUE(stepUntil([&] { return firstPick() != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(letAnswersLand());
    driver.tap(*firstPick());
    vantuo::VTOStationInfoViewController* page = nullptr;
    ASSERT_TRUE(stepUntil([&] {
        page = dynamic_cast<vantuo::VTOStationInfoViewController*>(stack->topViewController());
        return page && !stack->isTransitioning() && page->headerController() && page->headerController()->headerView();
    }));
    ASSERT_EQ(page->title(), "Vantuo Rock");
    auto& save = page->headerController()->headerView()->controlsView()->addRemoveButton();
    ASSERT_TRUE(stepUntil([&] { return driver.isWhollyInView(save) && save.isEnabled(); }));
    driver.tap(save);
    EXPECT_TRUE(signBecomes(sign, DrawnSign::Minus)) << "the column missed the Save";
    ASSERT_TRUE(stepUntil([&] { return save.isEnabled() && save.isSelected(); }));
    driver.tap(save);
    EXPECT_TRUE(signBecomes(sign, DrawnSign::Plus)) << "the column missed the Remove";
}

// A Save and a Remove in the player of a new home, with the disk cache the
// launch installs: the player asked for the favourites when the played
// station reached it, so the cache keeps the empty lists, and a new home's
// cache does not believe itself online. Each change shows in the button
// and in My stuff, and stays: on the phone in the full-screen player the
// sticky bar opens, on the pad in its column.
class FavouriteChangeTest : public FavouriteButtonTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FavouriteChangeTest, ChangesInThePlayerOfANewHomeShowInTheButtonAndMyStuff) {
    const std::string profile = GetParam();
    // As the launch makes it, with the listener's default.
    ns::UserDefaults::standard().set(kVTOEnableURLCacheKey, ns::Value(true));
    VTORadioSessionManager::setSharedManager(
        VTORadioSessionManager::createWithServiceBaseAddress(service_->apiBaseURL()));
    auto cache = std::dynamic_pointer_cast<DiskURLCache>(net::URLCache::shared());
    ASSERT_TRUE(cache);
    auto delegate = launchToTabs(profile);
    auto& driver = *driver_;
    auto& tabs = *delegate->portraitViewController();
    const bool phone = profile == "phone-4.7";
    // The listener plays a station from a card of the home.
    vantuo::HighlightStationCVC* card = nullptr;
    auto findCard = [&] {
        for (auto* v : driver.findAll([](const ui::UIView& v) { return dynamic_cast<const vantuo::HighlightStationCVC*>(&v); })) {
            auto* c = static_cast<vantuo::HighlightStationCVC*>(v);
            if (c->station() && driver.textOf(*c->station()) == "Vantuo Rock" && driver.isWhollyInView(*c->playButton())) {
                card = c;
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(stepUntil(findCard));
    ASSERT_NO_FATAL_FAILURE(letAnswersLand());
    ASSERT_FALSE(cache->connected());
    ASSERT_TRUE(stepUntil(findCard));
    driver.tap(*card->playButton());
    ASSERT_TRUE(stepUntil([&] {
        auto radio = VTOStreamerSession::sharedInstance()->radio();
        return radio && radio->station().valueForKey("uid")->asString() == "1001";
    }));
    std::shared_ptr<vantuo::VTOFullscreenPlayerController> player;
    auto playerShows = [&] {
        return player && player->name() && driver.textOf(*player->name()) == "Vantuo Rock" &&
               player->addRemoveButton() && driver.isWhollyInView(*player->addRemoveButton()) &&
               player->addRemoveButton()->isEnabled();
    };
    auto openPlayer = [&] {
        if (!phone) {
            player = std::dynamic_pointer_cast<vantuo::VTOFullscreenPlayerController>(
                delegate->rootViewController()->fullscreenPlayerViewController());
            return stepUntil(playerShows);
        }
        ui::UIView* bar = nullptr;
        if (!stepUntil([&] { return (bar = shownStickyBar()) != nullptr; })) return false;
        driver.tap(*bar);
        return stepUntil([&] {
            player = std::dynamic_pointer_cast<vantuo::VTOFullscreenPlayerController>(tabs.presentedFullscreenPlayer());
            return playerShows();
        });
    };
    // My stuff's station list, with the station or without it.
    auto myStuffLists = [&](bool listed) {
        if (phone) {
            driver.tap(*driver.findByLabel("Close player"));
            if (!stepUntil([&] { return !tabs.presentedFullscreenPlayer(); })) return false;
        }
        driver.tap(*driver.findByLabel("My stuff"));
        auto* stack = selectedStack(*delegate);
        vantuo::VTOFavoritesViewController* page = nullptr;
        if (!stepUntil([&] {
                page = stack ? dynamic_cast<vantuo::VTOFavoritesViewController*>(stack->topViewController()) : nullptr;
                return page && page->favorites() && !stack->isTransitioning();
            }))
            return false;
        letAnswersLand();
        return stepUntil([&] { return (shownLabel("Vantuo Rock", *page->favorites()) != nullptr) == listed; });
    };
    std::vector<std::string> told;
    auto tell = [&](const ns::Notification& n) { told.push_back(n.userInfo.get(kNotificationOverlayMessageKey).asString()); };
    auto token = ns::NotificationCenter::defaultCenter().addObserver(kSuccessNotification, nullptr, nullptr, tell);
    auto errorToken = ns::NotificationCenter::defaultCenter().addObserver(kErrorNotification, nullptr, nullptr, tell);
    for (const bool save : {true, false}) {
        SCOPED_TRACE(save ? "Save" : "Remove");
        ASSERT_TRUE(openPlayer());
        ASSERT_NO_FATAL_FAILURE(letAnswersLand());
        auto& sign = *player->addRemoveButton();
        ASSERT_EQ(drawnSign(sign), save ? DrawnSign::Plus : DrawnSign::Minus);
        told.clear();
        driver.tap(sign);
        ASSERT_TRUE(stepUntil([&] { return !told.empty(); })) << "the change was never told as done";
        EXPECT_EQ(told.size(), 1u) << told.back();
        ASSERT_NO_FATAL_FAILURE(letAnswersLand());
        EXPECT_EQ(drawnSign(sign), save ? DrawnSign::Minus : DrawnSign::Plus) << "the button went back";
        EXPECT_TRUE(myStuffLists(save)) << "My stuff missed the change";
        if (!phone) EXPECT_EQ(drawnSign(sign), save ? DrawnSign::Minus : DrawnSign::Plus);
        driver.tap(*driver.findByLabel("Home"));
        driver.advance(1);
    }
    token.remove();
    errorToken.remove();
    ASSERT_NO_FATAL_FAILURE(letAnswersLand());
}

INSTANTIATE_TEST_SUITE_P(Profiles, FavouriteChangeTest, ::testing::Values("phone-4.7", "pad-landscape"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).find("pad") == 0 ? "Pad" : "Phone";
                         });

// A podcast card of a new home plays on the first tap, while the store
// has neither the podcast's record nor its episodes: the whole record is
// asked for and its latest episode plays, under that episode's title, as
// the podcast's own page plays it.
TEST_F(LaunchPagesTest, APodcastCardPlaysItsLatestEpisodeOnTheFirstTap) {
    // The home recommends the podcast by its list entry (no episodes), and
    // the store's episodes of it stay on their way.
    service_->script("search/recommended",
                     FakeResponse::json(*ns::Value::fromJSON(
                         R"({"pageItems": [{"id": 2001, "subdomain": "vantuotalk", "name": "Vantuo Talk",
                                            "stationType": "podcast", "playable": "PLAYABLE"}]})")));
    vantuo::test::HeldRoute episodes(*service_, "search/podcastepisodes");
    std::vector<std::string> notices;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        kErrorNotification, nullptr, nullptr, [&](const ns::Notification& n) {
            auto radio = VTOStreamerSession::sharedInstance()->radio();
            if (!radio || radio->station().valueForKey("uid")->asString() != "2001")
                notices.push_back(n.userInfo.get(kNotificationOverlayMessageKey).asString());
        });
    auto delegate = launchToTabs("phone-4.7");
    auto& driver = *driver_;
    vantuo::HighlightStationCVC* card = nullptr;
    auto findCard = [&] {
        for (auto* v : driver.findAll([](const ui::UIView& v) { return dynamic_cast<const vantuo::HighlightStationCVC*>(&v); })) {
            auto* c = static_cast<vantuo::HighlightStationCVC*>(v);
            if (c->station() && driver.textOf(*c->station()) == "Vantuo Talk" &&
                driver.isWhollyInView(*c->playButton())) {
                card = c;
                return true;
            }
        }
        return false;
    };
    // The podcast's row lies below the first screen: the listener scrolls.
    bool found = false;
    for (int swipes = 0; swipes < 12 && !(found = stepUntil(findCard, 3)); ++swipes)
        driver.swipe(driver.centerOf(driver.window()), ui::SwipeDirection::Up, 150);
    if (!found) {
        std::string texts;
        for (const auto& t : driver.visibleTexts()) texts += t + " | ";
        FAIL() << "no card of the podcast on the home: " << texts;
    }
    driver.tap(*card->playButton());
    auto radioOfThePodcast = [] {
        auto radio = VTOStreamerSession::sharedInstance()->radio();
        return radio && radio->station().valueForKey("uid")->asString() == "2001" ? radio : nullptr;
    };
    ASSERT_TRUE(stepUntil([&] { return radioOfThePodcast() != nullptr; })) << "the first tap played nothing";
    EXPECT_TRUE(notices.empty()) << notices.front();
    auto radio = radioOfThePodcast();
    ASSERT_TRUE(radio->streamURL());
    EXPECT_NE(radio->streamURL()->find("talk-3.mp3"), std::string::npos) << *radio->streamURL();
    vantuo::VTOStationBannerView* bar = nullptr;
    auto barTitle = [&] { return bar ? driver.textOf(*bar->titleLabel()) : std::string("<no bar>"); };
    EXPECT_TRUE(stepUntil([&] {
        bar = dynamic_cast<vantuo::VTOStationBannerView*>(shownStickyBar());
        return barTitle() == "Episode 3: Night shifts";
    })) << barTitle();
    ASSERT_TRUE(bar);
    // The player names the podcast, and no rate its record never gave.
    auto& tabs = *delegate->portraitViewController();
    driver.tap(*bar);
    std::shared_ptr<vantuo::VTOFullscreenPlayerController> player;
    ASSERT_TRUE(stepUntil([&] {
        player = std::dynamic_pointer_cast<vantuo::VTOFullscreenPlayerController>(tabs.presentedFullscreenPlayer());
        return player && player->name() && driver.textOf(*player->name()) == "Vantuo Talk";
    }));
    EXPECT_NE(driver.textOf(*player->datarate()), "0 kbps");
    token.remove();
}

// --- an episode that played when the program ended ---------------------------

// The child's orders: how it ends ("close" or "kill") and the home it
// shares with the test.
constexpr const char* kEndedEpisodeEndVariable = "VANTUO_ENDED_EPISODE_END";
constexpr const char* kEndedEpisodeHomeVariable = "VANTUO_ENDED_EPISODE_HOME";
constexpr const char* kEndedEpisodeMarker = "ended episode: playing and stored";
constexpr const char* kEndedEpisodeTitle = "Episode 9: Left playing";
constexpr const char* kEndedEpisodeAddress = "http://127.0.0.1:9/left-playing.mp3";
constexpr long long kEndedPodcastId = 2001;

PlayStatus statusOf(const cd::ManagedObject& episode) {
    return static_cast<PlayStatus>(episode.value("streamPlayingStatus").asInt());
}

// The stored episode of the ended run, in a context of this process.
cd::ManagedObjectPtr endedEpisode(const cd::ManagedObjectContextPtr& context) {
    cd::FetchRequest request(model::kPodcastEpisodeEntity);
    request.predicate = cd::key("title") == ns::Value(kEndedEpisodeTitle);
    auto rows = context ? context->executeFetchRequest(request) : std::nullopt;
    return rows && !rows->empty() ? rows->front() : nullptr;
}

// Runs only as the child of EndedEpisodeTest: stores a podcast with one
// episode, lets the engine's report mark it playing as the entity manager
// does, and ends as the window's close ends the program, or waits to be
// killed.
TEST(EndedEpisodeChild, PlaysAnEpisodeAndEnds) {
    const char* end = std::getenv(kEndedEpisodeEndVariable);
    const char* home = std::getenv(kEndedEpisodeHomeVariable);
    if (!end || !home) GTEST_SKIP() << "runs as the child of EndedEpisodeTest only";
    vantuo::test::takeParentsHome(home);
    auto context = VTOAppDelegate::shared()->managedObjectContext();
    auto em = EntityManager::sharedInstance();
    em->setMainContext(context);
    auto podcast = em->stationWithId(ns::Value(kEndedPodcastId), context, false);
    if (!podcast) podcast = context->insertNewObject(model::kStationEntity);
    podcast->setValue("id", kEndedPodcastId);
    podcast->setValue("subdomain", "vantuotalk");
    podcast->setValue("name", "Vantuo Talk");
    podcast->setValue("type", "podcast");
    // As the catalogue's record stores it: the next start's tap does not
    // wait for the record to come again.
    podcast->setValue("playable", "PLAYABLE");
    auto episode = context->insertNewObject(model::kPodcastEpisodeEntity);
    episode->setValue("title", kEndedEpisodeTitle);
    episode->setValue("published", ns::Date::now());
    episode->setValue("streamURL", kEndedEpisodeAddress);
    episode->setValue("contentType", "audio/mpeg");
    episode->setObject("station", podcast);
    ASSERT_TRUE(context->save());
    // The streamer's report of the episode's stream, as it plays.
    ns::NotificationCenter::defaultCenter().post(
        kStreamChangedNotification, nullptr,
        ns::Value::dict({{kStreamChangedStreamURLKey, kEndedEpisodeAddress},
                         {kStreamChangedStreamStatusKey, static_cast<long long>(VTOStreamStatusPlaying)}}));
    ASSERT_TRUE(ns::RunLoop::main().runUntil(
        [&] { return statusOf(*episode) == PlayStatus::Playing && !context->hasChanges(); },
        vantuo::test::kRealTimeBound));
    std::cout << kEndedEpisodeMarker << std::endl;
    if (std::string(end) == "close") ns::DispatchQueue::main()->async([] { vantuo::app::endApplication(); });
    ns::RunLoop::main().run();
    vantuo::app::exitWhenBackgroundWorkIsDone(0);
}

class EndedEpisodeTest : public LaunchTest, public ::testing::WithParamInterface<const char*> {
protected:
    // Runs the child on this test's home until it ended as told.
    void runChild(const std::string& end) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("VANTUO_LOG=", 0) != 0) env.push_back(*e);
        env.push_back("VANTUO_LOG=info");
        env.push_back(std::string(kEndedEpisodeEndVariable) + "=" + end);
        env.push_back(std::string(kEndedEpisodeHomeVariable) + "=" + home().string());
        testsupport::ChildProcess::Options options;
        options.captureStdout = true;
        options.stopSignal = SIGKILL;
        testsupport::ChildProcess child(testsupport::thisTestProgram("EndedEpisodeChild.*"),
                                        std::move(env), options);
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(child.readUntil(kEndedEpisodeMarker, vantuo::test::kRealTimeBound)) << child.output();
        if (end == "kill") child.signal(SIGKILL);
        ASSERT_TRUE(child.waitForEnd(vantuo::test::kRealTimeBound)) << child.output();
        if (end == "kill")
            EXPECT_TRUE(WIFSIGNALED(child.status()) && WTERMSIG(child.status()) == SIGKILL) << child.output();
        else
            EXPECT_TRUE(WIFEXITED(child.status()) && WEXITSTATUS(child.status()) == 0) << child.output();
    }
};

// The episode playing when the program ended (its window closed, or the
// program killed as a crash would end it) shows play in the podcast's
// episode list at the next start, where nothing plays yet, and a tap there
// plays it. The stored "playing" used to survive: the row showed pause and
// its tap asked to pause a radio that did not play.
TEST_P(EndedEpisodeTest, ShowsPlayAtTheNextStartAndATapPlaysIt) {
    const std::string end = GetParam();
    // The test's own store is closed while the child writes the home.
    em_.reset();
    main_.reset();
    EntityManager::resetSharedInstanceForTesting();
    VTOAppDelegate::resetSharedForTesting();
    ASSERT_NO_FATAL_FAILURE(runChild(end));
    // The close is the terminate path, which leaves nothing playing; a kill
    // leaves the episode as it was.
    {
        auto stored = endedEpisode(VTOAppDelegate::shared()->managedObjectContext());
        ASSERT_TRUE(stored);
        EXPECT_EQ(statusOf(*stored), end == "close" ? PlayStatus::Stopped : PlayStatus::Playing);
    }

    vantuo::test::ScriptedPlayback playback;
    auto delegate = launchToTabs("phone-4.7");
    auto& driver = *driver_;
    // The podcast's stored episodes, as the episodes section's header
    // opens them.
    auto board = ui::UIStoryboard::storyboardWithName(kRadioStoryboard);
    auto episodes = std::dynamic_pointer_cast<PodcastEpisodesTableViewController>(
        board->instantiateViewControllerWithIdentifier("PodcastEpisodesTable"));
    ASSERT_TRUE(episodes);
    episodes->setPodcastStation(ns::Value(kEndedPodcastId));
    episodes->setManagedObjectContext(EntityManager::sharedInstance()->mainContext());
    selectedStack(*delegate)->pushViewController(episodes, false);
    PodcastEpisodeTableViewCell* row = nullptr;
    ASSERT_TRUE(stepUntil([&] {
        row = nullptr;
        for (const auto& cell : episodes->tableView()->visibleCells())
            if (auto* r = dynamic_cast<PodcastEpisodeTableViewCell*>(cell.get());
                r && driver.textOf(*r->titleLabel()) == kEndedEpisodeTitle)
                row = r;
        return row && driver.isWhollyInView(*row->playButton());
    })) << "no row of the episode";
    const auto shows = [&](const char* image) {
        return row->playButton()->imageForState(ui::UIControlStateNormal) == ui::UIImage::imageNamed(image);
    };
    EXPECT_TRUE(shows("list_play"));

    auto pauses = 0;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        kPauseNotification, nullptr, nullptr, [&](const ns::Notification&) { ++pauses; });
    driver.tap(*row->playButton());
    ASSERT_TRUE(stepUntil([&] {
        auto radio = VTOStreamerSession::sharedInstance()->radio();
        return radio && radio->streamURL() == std::optional<std::string>(kEndedEpisodeAddress);
    })) << "the tap played nothing";
    EXPECT_EQ(pauses, 0);
    ASSERT_FALSE(playback.radios.empty());
    auto engine = playback.radios.back();
    EXPECT_EQ(engine->plays, 1);
    engine->report(kRadioStatePlaying);
    EXPECT_TRUE(stepUntil([&] { return shows("list_pause"); })) << "the row does not follow its episode";
    token.remove();
}

INSTANTIATE_TEST_SUITE_P(Ends, EndedEpisodeTest, ::testing::Values("close", "kill"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "close" ? "Closed" : "Killed";
                         });

// --- the launch's bars and taps ----------------------------------------------

// The buttons of the application's own bar take the bars' header font (the
// launch's appearance for items inside that bar); an item of another bar
// keeps its own.
TEST_F(LaunchTest, TheOwnBarsButtonsHaveTheHeaderFontAndOtherBarsKeepTheirs) {
    auto delegate = launchToTabs("phone-4.7");
    driver_->tap(*driver_->findByLabel("My stuff"));
    auto* shown = dynamic_cast<vantuo::VTONavigationBar*>(driver_->findByClass("VTONavigationBar"));
    ASSERT_TRUE(shown);
    const auto& bar = *shown;
    for (const auto* item : {&bar.backButtonItem(), &bar.infoButtonItem(), &bar.castButtonItem()}) {
        ASSERT_TRUE(*item);
        const auto attributes = (*item)->titleTextAttributesForState(ui::UIControlStateNormal);
        ASSERT_TRUE(attributes && attributes->font);
        EXPECT_EQ(*attributes->font, *vantuo::vto_headerTextFont());
        EXPECT_FALSE(attributes->foregroundColor);
    }
    auto* stack = selectedStack(*delegate);
    ASSERT_TRUE(stack && stack->topViewController());
    auto other = std::make_shared<ui::UIBarButtonItem>("Edit", ui::UIBarButtonItemStyle::Plain);
    stack->topViewController()->navigationItem().setRightBarButtonItem(other);
    host_->renderFrame();
    const auto attributes = other->titleTextAttributesForState(ui::UIControlStateNormal);
    EXPECT_FALSE(attributes && attributes->font);
}

// A tap anywhere in the window, on a control, on a card or on a picture,
// starts the docking-mode timer of the tab interface again, and the tap
// still does what it does. A card of the home sits in a table row whose own
// recogniser takes the same tap, so the window's must recognise beside it;
// and the card is no control: its list takes the tap when the finger lifts,
// after the window's recogniser has seen it, so a recogniser that cancelled
// the touches it saw would take the tap from the card. (On the pad nothing
// else restarts the timer: no radio change and no appearance comes between.)
TEST_F(LaunchTest, ATapAnywhereRestartsTheDockingTimerAndStillReachesItsControl) {
    auto delegate = launchToTabs("pad");
    auto& driver = *driver_;
    auto& tabs = *delegate->portraitViewController();
    ASSERT_TRUE(tabs.fullScreenTimer());
    driver.tap(*driver.findByLabel("Home"));
    // A card of a station that has a page to open.
    const auto homeCard = [&]() -> ui::UIView* {
        for (auto* v : driver.findAll([](const ui::UIView& v) { return dynamic_cast<const vantuo::HighlightStationCVC*>(&v); })) {
            auto* card = static_cast<vantuo::HighlightStationCVC*>(v);
            if (card->station() && driver.textOf(*card->station()) == "Vantuo Jazz" && driver.isWhollyInView(*card))
                return card->station();
        }
        return nullptr;
    };
    // The home's lists keep arriving after the first card shows, and each
    // may put a section above it: the card is found once they are all in.
    ASSERT_TRUE(stepUntil([&] { return homeCard() != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(letAnswersLand());
    auto* home = selectedStack(*delegate);
    ASSERT_TRUE(home);
    struct Tap {
        const char* what;
        std::function<ui::CGPoint()> where;
        std::function<bool()> reached;  // what the tap did, when it does something
    };
    const std::vector<Tap> taps = {
        {"a card of the home", [&] { return driver.centerOf(*homeCard()); },
         [&] { return dynamic_cast<vantuo::VTOStationInfoViewController*>(home->topViewController()) != nullptr; }},
        {"the My stuff tab", [&] { return driver.centerOf(*driver.findByLabel("My stuff")); },
         [&] { return tabs.selectedIndex() == tabs.indexOfTab(VTOTab::MyStuff); }},
        {"the logo in the bar", [&] {
             auto* container = dynamic_cast<VTOTabContainerController*>(tabs.selectedTabContainer());
             return driver.centerOf(*container->navigationBar()->titleView());
         }, nullptr},
    };
    for (const auto& tap : taps) {
        SCOPED_TRACE(tap.what);
        // Past the two seconds within which a second restart is dropped.
        driver.advance(3);
        const auto armed = tabs.fullScreenTimer();
        ASSERT_TRUE(armed && armed->isValid());
        const double due = armed->fireTime();
        driver.tap(tap.where());
        const auto restarted = tabs.fullScreenTimer();
        ASSERT_TRUE(restarted);
        EXPECT_TRUE(restarted->isValid());
        EXPECT_FALSE(armed->isValid());
        EXPECT_GT(restarted->fireTime(), due + 2.5);
        // The window's recogniser did not take the tap from what was tapped.
        if (tap.reached) ASSERT_TRUE(stepUntil(tap.reached)) << "the tap did not reach " << tap.what;
    }
}

// A row of the editor's picks and a card of the home open the page of the
// whole station: it is fetched by its subdomain first, so the page shows its
// genre line.
TEST_F(LaunchPagesTest, AnEditorsPickAndAHomeCardOpenThePageOfTheWholeStation) {
    // The genres first, then the topics.
    const std::map<std::string, std::string> genres{
        {"Vantuo Rock", "Rock, Classic Rock"}, {"Vantuo Jazz", "Jazz"}, {"Pop München", "Pop"}};
    // Each entry finds the view a listener taps, on the tab it opens.
    struct Entry {
        const char* name;
        const char* tab;
        std::function<ui::UIView*(ui::UINavigationController&)> find;
    };
    const Entry entries[] = {
        {"an editor's pick", "Discover",
         [](ui::UINavigationController& stack) -> ui::UIView* {
             auto* discover = dynamic_cast<vantuo::VTODiscoveryViewController*>(stack.viewControllers().front().get());
             auto* picks = discover && discover->editorTips() ? discover->editorTips()->tableView() : nullptr;
             if (!picks || picks->numberOfRowsInSection(0) == 0) return nullptr;
             return picks->cellForRowAtIndexPath(ui::NSIndexPath(0, 0)).get();
         }},
        {"a home card", "Home",
         [&](ui::UINavigationController&) -> ui::UIView* {
             for (auto* v : driver_->findAll([](const ui::UIView& v) { return dynamic_cast<const vantuo::HighlightStationCVC*>(&v); })) {
                 auto* card = static_cast<vantuo::HighlightStationCVC*>(v);
                 if (card->station() && genres.count(driver_->textOf(*card->station())) && driver_->isWhollyInView(*card))
                     return card->station();
             }
             return nullptr;
         }},
    };
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.name);
        auto delegate = launchToTabs();
        auto& driver = *driver_;
        driver.tap(*driver.findByLabel(entry.tab));
        driver.advance(1);
        auto* stack = selectedStack(*delegate);
        ASSERT_TRUE(stack);
        ui::UIView* target = nullptr;
        const auto before = service_->requestCount("search/station");
        vantuo::VTOStationInfoViewController* page = nullptr;
        const auto opened = [&] {
            page = dynamic_cast<vantuo::VTOStationInfoViewController*>(stack->topViewController());
            return page && !stack->isTransitioning();
        };
        // The tab's lists keep arriving after the row shows, and each one
        // stored may put a section above it: the listener taps the row
        // once they are all in, and one tap opens it.
        ASSERT_TRUE(stepUntil([&] { return entry.find(*stack) != nullptr; }));
        ASSERT_NO_FATAL_FAILURE(letAnswersLand());
        ASSERT_TRUE(stepUntil([&] { return (target = entry.find(*stack)) != nullptr; }));
        driver.tap(*target);
        ASSERT_TRUE(stepUntil(opened));
        driver.advance(1);
        host_->renderFrame();
        EXPECT_GT(service_->requestCount("search/station"), before) << "the whole station was not asked for";
        ASSERT_TRUE(genres.count(page->title())) << page->title();
        auto& line = page->headerController()->headerView()->contentDescriptionLabel();
        EXPECT_EQ(driver.textOf(line).rfind(genres.at(page->title()), 0), 0u) << driver.textOf(line);
        EXPECT_TRUE(driver.isWhollyInView(line));
    }
}

// The settings hide the tab bar and the mini player for themselves and the
// pages they push; their switch rows start where their other rows start;
// the docking-mode page is titled so; Back leaves no row marked; the
// feedback page's mail button stands whole on screen.
TEST_F(LaunchPagesTest, TheSettingsAndTheirPagesHaveTheWholeScreen) {
    auto delegate = launchToTabs();
    auto& driver = *driver_;
    auto& tabs = *delegate->portraitViewController();
    driver.tap(*driver.findByLabel("My stuff"));
    driver.advance(1);
    auto* container = dynamic_cast<VTOTabContainerController*>(tabs.selectedTabContainer());
    ASSERT_TRUE(container && container->navigationBar() && container->navigationBar()->infoButton());
    auto stack = container->navController();
    ASSERT_TRUE(container->stickyPlayer() && driver.isVisible(*container->stickyPlayer()->view()));
    auto infoButton = container->navigationBar()->infoButton();
    host_->renderFrame();
    driver.tap(*infoButton);
    ASSERT_TRUE(stepUntil([&] { return stack->viewControllers().size() == 2 && !stack->isTransitioning(); }));
    driver.advance(1);
    host_->renderFrame();
    auto* settings = dynamic_cast<vantuo::VTOSettingsScreenController*>(stack->topViewController());
    ASSERT_TRUE(settings);
    const double windowBottom = host_->window().bounds().maxY();
    EXPECT_FALSE(driver.isVisible(tabs.tabBar())) << "the tab bar stays under the settings";
    EXPECT_FALSE(driver.isVisible(*container->stickyPlayer()->view())) << "the mini player stays over the settings";
    EXPECT_NEAR(driver.frameInWindow(*settings->view()).maxY(), windowBottom, 0.5);

    auto* table = settings->tableView();
    auto wifi = table->cellForRowAtIndexPath(ui::NSIndexPath(0, 1));
    auto docking = table->cellForRowAtIndexPath(ui::NSIndexPath(1, 1));
    auto* wifiCell = dynamic_cast<vantuo::VTOSwitchCell*>(wifi.get());
    ASSERT_TRUE(wifiCell && docking);
    EXPECT_NEAR(driver.frameInWindow(*wifiCell->infoText()).minX(), driver.frameInWindow(docking->textLabel()).minX(), 0.5);

    // Each pushed page, then Back: the row is white again.
    auto rowIsWhite = [&](const ui::UITableViewCell& cell) {
        const ui::CGRect f = driver.frameInWindow(cell);
        const auto p = driver.pixelAt({f.minX() + f.width() * 0.6, f.midY()});
        return p.r > 245 && p.g > 245 && p.b > 245;
    };
    auto back = [&] {
        driver.tap(*container->navigationBar()->backButton());
        driver.advance(1);
        host_->renderFrame();
    };
    driver.tap(*docking);
    driver.advance(1);
    host_->renderFrame();
    EXPECT_TRUE(driver.findByText("Docking mode") && driver.isVisible(*driver.findByText("Docking mode")));
    EXPECT_FALSE(shownLabel("Profile", *container->navigationBar())) << "the docking-mode page is titled Profile";
    EXPECT_FALSE(driver.isVisible(tabs.tabBar()));
    back();
    EXPECT_TRUE(table->indexPathsForSelectedRows().empty());
    EXPECT_TRUE(rowIsWhite(*docking)) << "the docking-mode row stays marked";

    auto info = table->cellForRowAtIndexPath(ui::NSIndexPath(0, 2));
    ASSERT_TRUE(info);
    driver.tap(*info);
    driver.advance(1);
    auto* menu = dynamic_cast<vantuo::VTOInfoScreenViewController*>(stack->topViewController());
    ASSERT_TRUE(menu);
    driver.tap(*menu->tableView()->cellForRowAtIndexPath(ui::NSIndexPath(3, 0)));
    driver.advance(1);
    host_->renderFrame();
    auto* feedback = dynamic_cast<vantuo::VTOFeedbackViewController*>(stack->topViewController());
    ASSERT_TRUE(feedback);
    EXPECT_TRUE(driver.isWhollyInView(*feedback->sendFeedbackButton()));
    EXPECT_LE(driver.frameInWindow(*feedback->sendFeedbackButton()).maxY(), windowBottom + 0.5);
    EXPECT_FALSE(driver.isVisible(tabs.tabBar()));
    back();
    back();
    EXPECT_TRUE(table->indexPathsForSelectedRows().empty());
    EXPECT_TRUE(rowIsWhite(*table->cellForRowAtIndexPath(ui::NSIndexPath(0, 2)))) << "the info row stays marked";
    back();
    EXPECT_EQ(stack->viewControllers().size(), 1u);
    EXPECT_TRUE(driver.isVisible(tabs.tabBar()));
    EXPECT_TRUE(driver.isVisible(*container->stickyPlayer()->view()));
}

TEST_F(LaunchTest, AStoredLastStationIsPreparedFromItsListWithoutPlaying) {
    ns::UserDefaults::standard().set(kLastStationIdKey, ns::Value("1002"));
    storeList({stationValue("1001", "Rock"), stationValue("1002", "Jazz")}, "My list");
    auto delegate = launch();
    ASSERT_EQ(preparedStation(), "1002");
    auto radio = VTOStreamerSession::sharedInstance()->radio();
    EXPECT_NE(radio->playState(), kRadioStatePlaying);
    EXPECT_EQ(radio->station().valueForKeyPath("dataSource.stationListName")->asString(), "My list");
    ASSERT_TRUE(delegate->initialDataSource());
    EXPECT_EQ(delegate->initialDataSource()->dataArray.size(), 2u);
    EXPECT_TRUE(waitFor([&] { return service_->requestCount("search/editorstips") >= 1; }));
    EXPECT_FALSE(requestsWith("search/station", "station", "1002").empty());
}

// The launch prepares the editor's first pick for a listener who has chosen
// nothing yet: when its answer comes after a station was played (a slow
// service, a tap on a stored episode), what plays stays.
TEST_F(LaunchTest, ALatePreparationLeavesWhatWasPlayedMeanwhile) {
    vantuo::test::LogCapture log;
    vantuo::test::HeldRoute picks(*service_, "search/editorstips");
    launch();
    ASSERT_TRUE(waitFor([&] { return service_->requestCount("search/editorstips") >= 1; }));
    VTOStreamerSession::sharedInstance()->radioWithStation(stationValue("1002", "Jazz"));
    picks.release();
    // Until the answer was taken, whatever was done with it.
    ASSERT_TRUE(waitFor([&] {
        const auto lines = log.lines();
        return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("prepared station") != std::string::npos ||
                   line.find("no station prepared") != std::string::npos;
        });
    })) << "the editor's pick never came";
    EXPECT_EQ(preparedStation(0), "1002");
}

// A station's name comes from outside: the log quotes its beginning, so a
// name of thousands of characters makes no line of thousands.
TEST_F(LaunchTest, TheLogQuotesTheBeginningOfALongStationName) {
    std::string name;
    for (int i = 0; i < 7999; ++i) name += "\u20ac";  // three bytes each
    ns::UserDefaults::standard().set(kLastStationIdKey, ns::Value("1002"));
    storeList({stationValue("1002", name)}, "My list");
    vantuo::test::LogCapture log;
    launch();
    ASSERT_EQ(preparedStation(), "1002");
    std::vector<std::string> prepared;
    for (const auto& line : log.lines())
        if (line.find("prepared station \u20681002\u2069") != std::string::npos) prepared.push_back(line);
    ASSERT_EQ(prepared.size(), 1u);
    EXPECT_LT(prepared[0].size(), 1000u);
    EXPECT_NE(prepared[0].find(name.substr(0, 3 * 100)), std::string::npos) << "the name's beginning is quoted";
    EXPECT_NE(prepared[0].find("\u2026\u2069)"), std::string::npos);
}

// A title that the last run stored as now playing has long ended: the
// launch takes it back before a list shows it, and keeps the station.
TEST_F(LaunchTest, TheTitlesNowPlayingOfTheLastRunAreTakenBack) {
    auto row = vantuo::test::insertPlayableStation(main_, 4242, "Last run", "http://127.0.0.1:9/last");
    row->setValue("editorTip", true);
    row->setValue("nowPlaying", "Last run's song");
    ASSERT_TRUE(main_->save());
    launch();
    cd::FetchRequest request(model::kStationEntity);
    request.predicate = cd::key("id") == ns::Value(4242LL);
    const auto rows = main_->executeFetchRequest(request);
    ASSERT_TRUE(rows && rows->size() == 1u);
    EXPECT_EQ(rows->front()->value("name").asString(), "Last run");
    EXPECT_TRUE(rows->front()->value("nowPlaying").isNull()) << rows->front()->value("nowPlaying").asString();
}

TEST_F(LaunchTest, DamagedStoredValuesLaunchAsIfAbsent) {
    struct Case {
        const char* name;
        std::function<void()> damage;
    } cases[] = {
        {"list of bytes", [] {
             ns::UserDefaults::standard().set(kLastStationListKey, ns::Value(ns::Data{'x', 'y', 0, 1}));
         }},
        {"list that is a text", [] {
             const std::string archive = ns::Archive::encode(ns::Value("not a list"));
             ns::UserDefaults::standard().set(kLastStationListKey, ns::Value(ns::Data(archive.begin(), archive.end())));
         }},
        {"list holding a dictionary", [] { storeList({ns::Value::dict({{"uid", ns::Value("1002")}})}, "x"); }},
        {"list that is a number", [] { ns::UserDefaults::standard().set(kLastStationListKey, ns::Value(7LL)); }},
        {"user backup of bytes", [] {
             ns::UserDefaults::standard().set(kVTOUserBackupKey, ns::Value(ns::Data{1, 2, 3}));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host_.reset();
        vantuo::test::resetPlaybackSingletons();
        VTOAppDelegate::resetSharedForTesting();
        ns::UserDefaults::standard().set(kLastStationIdKey, ns::Value("1002"));
        ns::UserDefaults::standard().removeObjectForKey(kLastStationListKey);
        ns::UserDefaults::standard().removeObjectForKey(kVTOUserBackupKey);
        sdk::Keychain::shared().removeItemForKey(kVTOUserBackupKey);
        c.damage();
        // Read as no backup; the landing screen's fetch then backs up the
        // service's account in its place.
        EXPECT_FALSE(VTOUserStore::userFromBackup());
        auto delegate = launch();
        EXPECT_EQ(preparedStation(), "1002");
        EXPECT_FALSE(delegate->initialDataSource());
        settle();
    }
}

TEST_F(LaunchTest, ARadioChangeRemembersTheStationAndItsList) {
    launch();
    ASSERT_TRUE(preparedStation());
    auto& defaults = ns::UserDefaults::standard();
    EXPECT_EQ(defaults.stringForKey(kLastStationIdKey), "1001");
    EXPECT_TRUE(defaults.dataForKey(kLastStationListKey));
    EXPECT_EQ(defaults.stringForKey(kLastStationListNameKey), "Editor's picks");

    // A station from no list: the list goes, its name stays.
    VTOStreamerSession::sharedInstance()->radioWithStation(stationValue("1003", "Pop"));
    runUntilIdle();
    EXPECT_EQ(defaults.stringForKey(kLastStationIdKey), "1003");
    EXPECT_FALSE(defaults.objectForKey(kLastStationListKey));
    EXPECT_EQ(defaults.stringForKey(kLastStationListNameKey), "Editor's picks");
}

TEST_F(LaunchTest, TheLoggedInFieldFollowsTheTrackingSwitch) {
    for (bool allowed : {false, true}) {
        SCOPED_TRACE(allowed);
        push_->clear();
        ns::UserDefaults::standard().set(kTrackingSwitchKey, ns::Value(allowed));
        if (!VTOAppDelegate::shared()->launched()) launch();
        valueOf(VTOUserStore::sharedStore()->fetchCurrentUser());
        bool sent = false;
        for (const auto& fields : push_->updates())
            sent = sent || fields.count(VTOPushMessagingTracking::kUserLoggedInField);
        EXPECT_EQ(sent, allowed);
    }
}

// The launch opens the tag manager's container with the helper as its
// notifier; once open, an attribution tag the container fires reaches the
// attribution service.
TEST_F(LaunchTest, TheOpenedContainerFiresAttributionEvents) {
    auto tags = std::make_shared<sdk::TagManagerRecorder>();
    auto attribution = std::make_shared<sdk::AttributionRecorder>();
    sdk::TagManager::setShared(tags);
    sdk::Attribution::setShared(attribution);
    ns::UserDefaults::standard().set(kTrackingSwitchKey, ns::Value(true));
    launch();
    settle();
    const auto settings = VTOTrackingSettings::load();
    auto container = tags->container(settings.tagContainerId);
    ASSERT_TRUE(container);
    EXPECT_TRUE(container->fireFunctionCallTag(settings.attributionTagName, {{"0", ns::Value("install")}}));
    EXPECT_EQ(attribution->events(), std::vector<std::string>{"install"});
    sdk::TagManager::setShared(nullptr);
    sdk::Attribution::setShared(nullptr);
}

TEST_F(LaunchTest, FavouriteChangesReachTheStationStoreAndTheirCountPushMessaging) {
    launch();
    int refreshes = 0;
    auto subscription = VTOStationStore::sharedStore()->bookmarksUpdatedSignal().subscribe(
        [&](const std::optional<bool>& change) { refreshes += change ? 0 : 1; });
    EntityManager::sharedInstance()->notifyLegacyCodeAboutBookmarkChanges();
    advance(3.5);
    runUntilIdle();
    EXPECT_EQ(refreshes, 1);
    subscription.dispose();

    const auto reply = ns::Value::dict({{"stationBookmarks", ns::Value::dict({{"totalItemCount", ns::Value(4LL)}})}});
    for (bool allowed : {false, true}) {
        SCOPED_TRACE(allowed);
        push_->clear();
        ns::UserDefaults::standard().set(kTrackingSwitchKey, ns::Value(allowed));
        EntityManager::sharedInstance()->saveBookmarks(reply);
        settle();
        std::optional<std::string> count;
        for (const auto& fields : push_->updates())
            if (auto it = fields.find(VTOPushMessagingTracking::kNumberOfFavoritesField); it != fields.end())
                count = it->second.asString();
        EXPECT_EQ(count, allowed ? std::optional<std::string>("4") : std::nullopt);
    }
}

TEST_F(LaunchTest, ActivationFetchesTheBasicDataAndRunsOutAnEndedSleepTimer) {
    ::setenv("VANTUO_TEST_DEVICE", "1", 1);
    auto delegate = launch();
    EXPECT_TRUE(RadioRestAPI::sharedInstance()->isTestDevice());
    ::unsetenv("VANTUO_TEST_DEVICE");
    ASSERT_TRUE(delegate->alarmScheduler());
    delegate->alarmScheduler()->scheduleSleepTimer(ns::Date::now().addingTimeInterval(-1));
    runUntilIdle();
    ASSERT_TRUE(delegate->alarmScheduler()->sleepTimerRunning());

    ui::UIApplication::sharedApplication().setApplicationIconBadgeNumber(3);
    ns::NotificationCenter::defaultCenter().post(ui::UIApplicationDidBecomeActiveNotification);
    runUntilIdle();
    EXPECT_FALSE(delegate->alarmScheduler()->sleepTimerRunning());
    EXPECT_EQ(ui::UIApplication::sharedApplication().applicationIconBadgeNumber(), 0);
    for (const char* route : {"search/getgenres", "search/gettopics", "search/getcountries", "search/getlanguages",
                              "search/getcities"}) {
        SCOPED_TRACE(route);
        EXPECT_TRUE(waitFor([&] { return service_->requestCount(route) > 0; }));
    }
}

TEST_F(LaunchTest, TheFullScreenMenusShareShowsTheActivitySheet) {
    launch();
    auto json = ns::Value::fromJSON(R"({"id": 1001, "name": "Vantuo Rock", "subdomain": "vantuorock"})");
    const ns::Value station(ns::ObjectPtr(mapping::JSONAdapter::modelOfClass<VTOStation>(*json)));
    VTOStreamerSession::sharedInstance()->radioWithStation(station);
    auto root = ui::UIViewController::make();
    host_->window().setRootViewController(root);
    auto player = vantuo::VTOFullscreenPlayerController::init();
    root->presentViewController(player, false);
    ui::TestDriver driver(*host_);
    driver.advance(1);
    host_->renderFrame();
    driver.tap(*player->menuButton());
    driver.advance(0.5);
    ASSERT_TRUE(ui::AlertPresenter::shared().tapAction(ns::localized("vto_btn_shareStation")));
    // The sheet waits up to 5 s for the station's logo.
    driver.advance(5.5);
    auto sheet = std::dynamic_pointer_cast<share::ActivitySheet>(player->presentedViewController());
    ASSERT_TRUE(sheet) << "no activity sheet";
    EXPECT_FALSE(sheet->activity()->placeholderItems().empty());
    sheet->activity()->cancel();
    player->dismissViewControllerAnimated(false);
    settle();
}

// On the pad the share sheet is a popover beside the button that opened
// it: the player's menu button, in its column or over the screen.
class PadShareTest : public LaunchTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PadShareTest, ThePlayersShareOpensItsPopoverAtTheMenuButton) {
    auto delegate = launchToTabs(GetParam());
    ASSERT_TRUE(preparedStation());
    auto root = delegate->rootViewController();
    ASSERT_TRUE(root);
    std::shared_ptr<vantuo::VTOFullscreenPlayerController> player;
    if (root->isSidePlayerEmbedded()) {
        player = std::dynamic_pointer_cast<vantuo::VTOFullscreenPlayerController>(root->fullscreenPlayerViewController());
    } else {
        ui::UIView* bar = nullptr;
        ASSERT_TRUE(stepUntil([&] { return (bar = shownStickyBar()) != nullptr; }));
        driver_->tap(*bar);
        ASSERT_TRUE(stepUntil([&] {
            player = std::dynamic_pointer_cast<vantuo::VTOFullscreenPlayerController>(
                delegate->portraitViewController()->presentedFullscreenPlayer());
            return player != nullptr;
        }));
    }
    ASSERT_TRUE(player && player->menuButton());
    ASSERT_TRUE(stepUntil([&] { return driver_->isWhollyInView(*player->menuButton()); }));
    const ui::CGRect button = driver_->frameInWindow(*player->menuButton());
    driver_->tap(*player->menuButton());
    driver_->advance(0.5);
    ASSERT_TRUE(ui::AlertPresenter::shared().tapAction(ns::localized("vto_btn_shareStation")));
    std::shared_ptr<share::ActivitySheet> sheet;
    // The sheet waits up to 5 s for the station's logo.
    ASSERT_TRUE(stepUntil([&] {
        for (ui::UIViewController* c = player.get(); c && !sheet; c = c->presentedViewController().get())
            sheet = std::dynamic_pointer_cast<share::ActivitySheet>(c->presentedViewController());
        for (ui::UIViewController* c = root.get(); c && !sheet; c = c->presentedViewController().get())
            sheet = std::dynamic_pointer_cast<share::ActivitySheet>(c->presentedViewController());
        return sheet && sheet->viewIfLoaded() && !sheet->isBeingPresented();
    })) << "no activity sheet";
    driver_->advance(1);
    host_->renderFrame();
    const ui::CGRect panel = sheet->view()->convertRectToView(sheet->panelFrame(), nullptr);
    EXPECT_LE(panel.minX(), button.midX()) << "the popover stands away from its button";
    EXPECT_GE(panel.maxX(), button.midX()) << "the popover stands away from its button";
    const double gap = panel.minY() >= button.maxY() ? panel.minY() - button.maxY() : button.minY() - panel.maxY();
    EXPECT_GE(gap, 0) << "the popover covers its button";
    EXPECT_LT(gap, 40) << "the popover stands away from its button";
    sheet->activity()->cancel();
    settle();
}

INSTANTIATE_TEST_SUITE_P(Pads, PadShareTest, ::testing::Values("pad", "pad-landscape"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "pad" ? "Portrait" : "Landscape";
                         });

// The launch installs My stuff as the page the listener's own sections
// open: a liked-songs section's header opens it on the songs.
TEST_F(LaunchTest, ALikedSongsHeaderOpensMyStuffOnTheSongs) {
    launch();
    bool liked = false;
    VTOSongStore::sharedStore()->addSongBookmark(std::string("Queen - Bohemian Rhapsody")).subscribe(
        [](const bool&) {}, [&](const ns::Error&) { liked = true; }, [&] { liked = true; });
    ASSERT_TRUE(waitFor([&] { return liked; }));
    auto section = vantuo::VTOSongListViewController::initWithType(vantuo::VTOContentTypeSection,
                                                                   vantuo::VTOSongListFilterBookmarks, "My songs", "",
                                                                   "my songs", ns::Value());
    auto nav = ui::UIViewController::make<ui::UINavigationController>(section);
    host_->window().setRootViewController(nav);
    ui::TestDriver driver(*host_);
    section->fetch();
    ASSERT_TRUE(waitFor([&] {
        driver.advance(0.1);
        return section->headerView() && !section->headerView()->showAllHidden();
    }));
    host_->renderFrame();
    driver.tap(*section->headerView());
    driver.advance(1);
    auto* page = dynamic_cast<vantuo::VTOFavoritesViewController*>(nav->topViewController());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->type(), vantuo::VTOFavoritesTypeSongs);
    host_->window().setRootViewController(nullptr);
    settle();
}

TEST_F(LaunchTest, ServiceAlertsReachTheAlertPresenter) {
    launch();
    RadioRestAPI::sharedInstance()->presentAlert("JSON parsing error", "bad", "Ok");
    VTOAPI::setAPIMode(VTOAPIEnvironmentBeta, false);
    settle();
    ASSERT_EQ(ui::AlertPresenter::shared().count(), 2u);
    EXPECT_EQ(ui::AlertPresenter::shared().presentations().front().alert.title.value_or(""), "JSON parsing error");
}

TEST_F(LaunchTest, AStationUnknownLocallyIsFetchedAndPlayedWhenItArrives) {
    auto delegate = launch();
    ASSERT_TRUE(preparedStation());
    std::vector<ns::Value> requests;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        kPlayNotification, nullptr, nullptr, [&](const ns::Notification& n) { requests.push_back(n.userInfo); });
    delegate->playStationWithId(ns::Value(1003LL));
    ASSERT_TRUE(waitFor([&] { return !requests.empty(); }));
    EXPECT_GE(service_->requestCount("search/station"), 1u);
}

// A list can store a station by its id alone before its data comes (the
// locals of the launch name stations this way); playing it then must not
// stop at the row without streams.
TEST_F(LaunchTest, AStationStoredByItsIdAloneIsFetchedAndPlayedWhenItArrives) {
    // A station the launch's lists do not name.
    service_->addStation(ns::Value::dict({{"id", ns::Value(1099)},
                                          {"subdomain", ns::Value("latecomer")},
                                          {"name", ns::Value("Latecomer FM")},
                                          {"stationType", ns::Value("radio_station")},
                                          {"streamUrls", ns::Value::array({ns::Value::dict(
                                                             {{"id", ns::Value(991)},
                                                              {"streamUrl", ns::Value("{{stream}}/late.mp3")},
                                                              {"contentType", ns::Value("audio/mpeg")}})})}}));
    auto delegate = launch();
    ASSERT_TRUE(preparedStation());
    // Its record is held back until the play was asked for.
    vantuo::test::HeldRoute held(*service_, "search/station");
    auto stub = EntityManager::sharedInstance()->stationWithId(ns::Value(1099LL), delegate->managedObjectContext(),
                                                               true, false);
    ASSERT_TRUE(stub);
    ASSERT_TRUE(stub->objects("streamURLs").empty()) << "the launch stored the whole station already";
    std::vector<ns::Value> requests;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        kPlayNotification, nullptr, nullptr, [&](const ns::Notification& n) { requests.push_back(n.userInfo); });
    delegate->playStationWithId(ns::Value(1099LL));
    held.release();
    ASSERT_TRUE(waitFor([&] { return !requests.empty(); }));
    EXPECT_GE(service_->requestCount("search/station"), 1u);
}

TEST_F(LaunchTest, LinkIdentifiersReachTheServiceOnlyAsEncodedParameters) {
    struct Case {
        const char* link;
        const char* route;
        const char* param;
        const char* expected;
    } cases[] = {
        {"vantuo://station/1002", "search/station", "station", "1002"},
        {"vantuo://station/1%26apikey%3Devil%23x", "search/station", "station", "1&apikey=evil#x"},
        {"vantuo://list.stations.genre/Rock%3Fsorttype%3Dx/Rock", "search/stationsbygenre", "genre", "Rock?sorttype=x"},
    };
    auto delegate = launch();
    ASSERT_TRUE(preparedStation());
    const auto key = VTOAPI::APIKey().value_or("");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        service_->clearRequests();
        ASSERT_TRUE(delegate->openURL(*ns::URL::parse(c.link)));
        ASSERT_TRUE(waitFor([&] { return !requestsWith(c.route, c.param, c.expected).empty(); })) << c.route;
        for (const auto& request : service_->requestsFor(c.route)) EXPECT_EQ(request.param("apikey"), key);
    }
}

TEST_F(LaunchTest, NextAndPreviousWalkTheFavouritesAndWrap) {
    auto delegate = launch();
    ASSERT_EQ(preparedStation(), "1001");
    // The play-request router comes with the tabs.
    ui::TestDriver driver(*host_);
    ASSERT_TRUE(waitForTheTabs(driver, delegate));
    ns::Array favourites;
    for (const char* id : {"1002", "1003", "1001"}) {
        favourites.push_back(ns::Value::dict({{"id", ns::Value(std::stoll(id))},
                                              {"name", ns::Value(std::string("Station ") + id)},
                                              {"playable", ns::Value("PLAYABLE")}}));
    }
    service_->script("user/bookmarks",
                     FakeResponse::json(ns::Value::dict(
                         {{"stationBookmarks", ns::Value::dict({{"pageItems", ns::Value(favourites)},
                                                                {"totalItemCount", ns::Value(3LL)}})}})));
    const std::pair<int, const char*> steps[] = {
        {VTORemoteControlNextTrack, "1002"},      // the last favourite wraps to the first
        {VTORemoteControlNextTrack, "1003"},
        {VTORemoteControlPreviousTrack, "1002"},
        {VTORemoteControlPreviousTrack, "1001"},  // the first wraps to the last
    };
    // Played as a card plays it: a play request, which a cast receiver
    // follows too.
    std::vector<std::string> requested;
    auto observation = ns::NotificationCenter::defaultCenter().addObserver(
        kPlayNotification, nullptr, nullptr, [&](const ns::Notification& n) {
            if (const auto request = PlayRequest::fromNotification(n, PlayRequest::Report::Quiet))
                requested.push_back(request->uidText());
        });
    for (const auto& [subtype, expected] : steps) {
        SCOPED_TRACE(expected);
        delegate->remoteControlReceivedWithEvent(subtype);
        ASSERT_TRUE(waitFor([&, &expected = expected] { return preparedStation() == std::optional<std::string>(expected); }));
        ASSERT_FALSE(requested.empty());
        EXPECT_EQ(requested.back(), expected);
    }
    observation.remove();
}


// The own-scheme login link closes the tabs, goes back to the landing
// screen and opens the login form there; a login on it opens the tabs for
// the signed-in user over the form.
TEST_F(LaunchTest, TheLoginLinkOpensTheLoginFormAndALoginThereOpensTheTabs) {
    auto delegate = launch();
    ui::TestDriver driver(*host_);
    ASSERT_TRUE(waitFor([&] {
        host_->renderFrame();
        return delegate->portraitViewController() != nullptr;
    }));
    auto url = ns::URL::parse("vantuo://login");
    ASSERT_TRUE(url);
    EXPECT_TRUE(delegate->openURL(*url));
    advance(1);
    settle();
    auto nav = delegate->landingNavigationController();
    ASSERT_TRUE(nav);
    auto* login = dynamic_cast<vantuo::VTOLoginViewController*>(nav->topViewController());
    ASSERT_TRUE(login) << "the login form is on top of the landing screen";
    EXPECT_FALSE(delegate->landingViewController()->presentedViewController()) << "the tabs were closed";
    // The form's bar as the application draws it: black, with the back
    // arrow light on it.
    host_->renderFrame();
    if (const char* dir = std::getenv("VANTUO_SNAPSHOT_DIR")) driver.snapshot(std::filesystem::path(dir) / "app-login.png");
    auto* back = nav->navigationBar().viewForItem(login->navigationItem().leftBarButtonItem().get());
    ASSERT_TRUE(back);
    const ui::CGRect arrow = driver.frameInWindow(*back);
    const auto bar = driver.pixelAt({arrow.maxX() + 20, arrow.midY()});
    EXPECT_LT(bar.r + bar.g + bar.b, 60) << "the bar is black";
    int light = 0;
    for (double x = arrow.minX(); x < arrow.maxX(); x += 0.5)
        for (double y = arrow.minY(); y < arrow.maxY(); y += 0.5)
            if (const auto p = driver.pixelAt({x, y}); p.r > 200 && p.g > 200 && p.b > 200) ++light;
    EXPECT_GT(light, 20) << "the arrow stands out on the bar";

    auto [name, password] = service_->fixtureCredentials();
    // The form itself is tested with its screen; here the wiring behind it.
    for (auto [field, text] : {std::pair{login->usernameFieldCell()->textField(), name},
                               {login->passwordFieldCell()->textField(), password}}) {
        field->setText(text);
        field->sendActionsForControlEvents(ui::UIControlEventEditingChanged);
    }
    login->loginCommand().execute();
    ASSERT_TRUE(waitFor([&] {
        host_->renderFrame();
        return login->presentedViewController() != nullptr;
    }));
    EXPECT_EQ(login->presentedViewController(), delegate->rootViewController());
    ASSERT_TRUE(delegate->portraitViewController());
    ASSERT_TRUE(VTOUserStore::sharedStore()->currentUser());
    EXPECT_EQ(VTOUserStore::sharedStore()->currentUser()->type(), VTOUserTypeRegular);
}

// A listener's walk, on the phone and on the pad: every tab scrolled to its
// end and back, the home's show-all list, a search, the settings and the
// timer screens. No screen asks the layout for what it cannot give: the log
// holds no "Unable to satisfy".
class LayoutWalkTest : public LaunchTest, public ::testing::WithParamInterface<const char*> {
protected:
    void TearDown() override {
        device::Device::setProfileProvider(nullptr);
        LaunchTest::TearDown();
    }
    // Frames drawn until the lists' requests have landed.
    void rest(ui::TestDriver& driver) {
        auto api = RadioRestAPI::sharedInstance();
        waitFor([&] {
            host_->renderFrame();
            settle();
            return !api || vantuo::test::restQueuesIdle(*api);
        });
        driver.advance(1);
        host_->renderFrame();
    }
    // Every scroll view on screen that is taller inside than out, walked a
    // screen at a time to its end and back.
    void walkScrollViews(ui::TestDriver& driver) {
        auto scrollers = driver.findAll([](const ui::UIView& v) {
            auto* s = dynamic_cast<const ui::UIScrollView*>(&v);
            return s && s->contentSize().height > s->bounds().height() + 1;
        });
        for (auto* view : scrollers) {
            auto& scroller = static_cast<ui::UIScrollView&>(*view);
            const double page = std::max(100.0, scroller.bounds().height() - 40);
            for (int step = 0; step < 60; ++step) {
                const double end = scroller.contentSize().height - scroller.bounds().height();
                const double y = std::min(end, scroller.contentOffset().y + page);
                scroller.setContentOffset({scroller.contentOffset().x, y});
                host_->renderFrame();
                if (y >= end) break;
            }
            rest(driver);
            scroller.setContentOffset({scroller.contentOffset().x, 0});
            host_->renderFrame();
        }
    }
    // With VANTUO_SNAPSHOT_DIR set, the window as "<profile>-<name>.png" there.
    void shot(ui::TestDriver& driver, const std::string& name) {
        if (const char* dir = std::getenv("VANTUO_SNAPSHOT_DIR"))
            driver.snapshot(std::filesystem::path(dir) / (std::string(GetParam()) + "-" + name + ".png"));
    }
    // A banner over the top bar takes the taps meant for its buttons, as it
    // does a listener's, so a walk waits for it to slide away first. On a
    // busy machine a stream's failure can raise one screens after its page.
    bool bannersGone(ui::TestDriver& driver) {
        return waitFor(
            [&] {
                driver.advance(0.5);
                host_->renderFrame();
                return vantuo::MessageBanner::sharedMessage().messages().empty();
            },
            vantuo::test::kRealTimeBound);
    }
    void tapAndRest(ui::TestDriver& driver, const std::string& label) {
        ASSERT_TRUE(bannersGone(driver)) << "a banner stayed over " << label;
        auto* view = driver.findByLabel(label);
        if (!view) view = driver.findByText(label);
        ASSERT_TRUE(view) << label;
        driver.tap(*view);
        driver.advance(1);
        rest(driver);
    }
};

TEST_P(LayoutWalkTest, NoScreenOfTheWalkLeavesALayoutConflict) {
    const auto screen = ui::Screen::named(GetParam());
    ASSERT_TRUE(screen);
    app::installDeviceProfile(*screen);
    vantuo::test::LogCapture log;
    host_ = std::make_unique<ui::HeadlessHost>(*screen);
    auto delegate = VTOAppDelegate::shared();
    ASSERT_TRUE(delegate->didFinishLaunchingWithOptions(host_->windowPtr()));
    ui::TestDriver driver(*host_);
    ASSERT_TRUE(waitFor([&] {
        host_->renderFrame();
        return delegate->portraitViewController() != nullptr && driver.findByLabel("Discover") != nullptr;
    }));
    auto& tabs = *delegate->portraitViewController();
    rest(driver);

    shot(driver, "home");
    walkScrollViews(driver);
    tapAndRest(driver, ns::localized("vto_label_recommended"));
    shot(driver, "recommended");
    walkScrollViews(driver);
    for (const char* tab : {"My stuff", "Discover", "Search"}) {
        SCOPED_TRACE(tab);
        tapAndRest(driver, tab);
        shot(driver, tab);
        walkScrollViews(driver);
    }
    auto* bar = driver.find<ui::UISearchBar>();
    ASSERT_TRUE(bar);
    driver.typeInSearchBar(*bar, "rock");
    driver.advance(1);
    rest(driver);
    shot(driver, "search-rock");
    walkScrollViews(driver);

    // A result's page, walked, its station played from the header's button
    // (the button changes its picture while it connects and plays), and Back.
    auto* stack = navController(tabs.selectedTabContainer()).get();
    auto search = std::dynamic_pointer_cast<SegmentedSearchTVC>(stack->viewControllers().front());
    ASSERT_TRUE(search && search->resultsTableViewController()->tableView());
    driver.tap(*search->resultsTableViewController()->tableView()->cellForRowAtIndexPath(ui::NSIndexPath(1, 0)));
    VTOStationInfoViewController* page = nullptr;
    ASSERT_TRUE(waitFor([&] {
        driver.advance(0.1);
        host_->renderFrame();
        page = dynamic_cast<VTOStationInfoViewController*>(stack->topViewController());
        return page && !stack->isTransitioning();
    }));
    rest(driver);
    walkScrollViews(driver);
    driver.tap(page->headerController()->headerView()->controlsView()->playButton());
    for (int step = 0; step < 3; ++step) {
        driver.advance(1);
        host_->renderFrame();
    }
    rest(driver);
    shot(driver, "station-playing");
    // The stream's banner, if any, slides away before Back is tapped; on a
    // busy machine the stream's failure, and its banner over the bar, can
    // come after that, so Back is tapped again while the page still stands.
    // Each frame of the sanitized walk can take seconds there.
    const auto backToTheResults = [&] {
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (!bannersGone(driver)) return false;
            if (stack->topViewController() != search.get()) {
                const ui::CGRect barFrame = driver.frameInWindow(stack->navigationBar());
                driver.tap(ui::CGPoint{barFrame.minX() + 20, barFrame.midY()});
            }
            if (waitFor(
                    [&] {
                        driver.advance(0.1);
                        host_->renderFrame();
                        return stack->topViewController() == search.get() && !stack->isTransitioning();
                    },
                    vantuo::test::kRealTimeBound))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(backToTheResults()) << "Back did not return to the results";
    rest(driver);

    tapAndRest(driver, "My stuff");
    tapAndRest(driver, "info");
    shot(driver, "settings");
    walkScrollViews(driver);
    auto* settings = dynamic_cast<VTOSettingsScreenController*>(navController(tabs.selectedTabContainer())->topViewController());
    ASSERT_TRUE(settings);
    ASSERT_TRUE(settings->timerControlsView());
    for (bool alarm : {false, true}) {
        auto& controls = *settings->timerControlsView();
        driver.tap(alarm ? static_cast<ui::UIView&>(controls.alarmButton()) : controls.timerButton());
        driver.advance(1);
        rest(driver);
        shot(driver, alarm ? "alarm" : "timer");
        walkScrollViews(driver);
        tapAndRest(driver, "back");
    }

    std::string conflicts;
    for (const auto& line : log.lines())
        if (line.find("Unable to satisfy") != std::string::npos) conflicts += "\n" + line;
    EXPECT_TRUE(conflicts.empty()) << conflicts;
}

INSTANTIATE_TEST_SUITE_P(Devices, LayoutWalkTest, ::testing::Values("phone-4.7", "pad"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (auto& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace

namespace {

// The banner on screen, once one is (and fully slid in).
std::shared_ptr<vantuo::MessageBannerView> bannerOnScreen(ui::TestDriver& driver) {
    std::shared_ptr<vantuo::MessageBannerView> shown;
    ns::RunLoop::main().runUntil(
        [&] {
            driver.advance(0.1);
            const auto& queue = vantuo::MessageBanner::sharedMessage().messages();
            if (!queue.empty() && queue.front()->messageIsFullyDisplayed()) shown = queue.front();
            return shown != nullptr;
        },
        vantuo::test::kRealTimeBound);
    return shown;
}

// On screen and on top: a touch at its middle reaches it.
bool drawnOnTop(ui::TestDriver& driver, ui::UIView& view) {
    if (!driver.isVisible(view)) return false;
    const ui::CGPoint middle = driver.centerOf(view);
    ui::UIView* hit = driver.window().hitTest(middle, nullptr);
    return hit && (hit == &view || hit->isDescendantOfView(&view));
}

}  // namespace

// After the tabs were closed (the settings' log-in row), the own account's
// form shows a refused login's banner over itself, in the drawn frame.
TEST_F(LaunchTest, AFailedLoginAfterTheTabsClosedShowsItsBannerOnTheForm) {
    auto delegate = launch();
    ui::TestDriver driver(*host_);
    ASSERT_TRUE(waitForTheTabs(driver, delegate));
    driver.advance(1);
    // My stuff's info button opens the settings, whose log-in row goes
    // back to the landing screen's picker.
    delegate->portraitViewController()->presentVTOSettings();
    driver.advance(1);
    auto* row = driver.findByText(ns::localized("vto_btn_logInRegister"));
    ASSERT_TRUE(row && driver.isVisible(*row));
    driver.tap(*row);
    auto landing = delegate->landingViewController();
    ASSERT_TRUE(waitFor([&] {
        driver.advance(0.1);
        auto picker = landing->methodPickerLogin();
        return !landing->presentedViewController() && landing->isShowingPicker() && picker->buttonVantuo()->isEnabled();
    }));
    driver.tap(*landing->methodPickerLogin()->buttonVantuo());
    driver.advance(1);
    settle();
    host_->renderFrame();
    auto* login = dynamic_cast<vantuo::VTOLoginViewController*>(delegate->landingNavigationController()->topViewController());
    ASSERT_TRUE(login);
    // Typing into the form is tested with its screen; here the road to it.
    for (auto [field, text] : {std::pair{login->usernameFieldCell()->textField(), std::string("listener")},
                               {login->passwordFieldCell()->textField(), std::string("not the password")}}) {
        field->setText(text);
        field->sendActionsForControlEvents(ui::UIControlEventEditingChanged);
    }
    ASSERT_TRUE(login->submitButtonCell()->button()->isEnabled()) << "the fields were not filled";
    driver.tap(*login->submitButtonCell()->button());
    ASSERT_TRUE(waitFor([&] {
        driver.advance(0.05);
        return service_->requestCount("user/login") > 0;
    })) << "no login was sent";
    auto banner = bannerOnScreen(driver);
    ASSERT_TRUE(banner) << "no banner came";
    host_->renderFrame();
    EXPECT_TRUE(drawnOnTop(driver, *banner)) << "the banner is not on the screen the listener sees";
    EXPECT_TRUE(banner->isDescendantOfView(delegate->landingNavigationController()->view().get()));
    const auto texts = driver.visibleTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), banner->title().value_or("?")), texts.end());
    if (const char* dir = std::getenv("VANTUO_SNAPSHOT_DIR"))
        driver.snapshot(std::filesystem::path(dir) / "account-login-refused.png");
}

// Each showing of the landing screen is logged once: at launch, when the
// settings' log-in row closes the tabs (the closing brings it back and runs
// its appearance again), and when Back comes from the login form.
TEST_F(LaunchTest, EachShowingOfTheLandingScreenIsLoggedOnce) {
    vantuo::test::LogCapture log;
    const auto showings = [&] {
        const auto lines = log.lines();
        return std::count(lines.begin(), lines.end(), std::string("screen: shown: landing screen"));
    };
    auto delegate = launch();
    ui::TestDriver driver(*host_);
    ASSERT_TRUE(waitForTheTabs(driver, delegate));
    EXPECT_EQ(showings(), 1);

    delegate->portraitViewController()->presentVTOSettings();
    driver.advance(1);
    auto* row = driver.findByText(ns::localized("vto_btn_logInRegister"));
    ASSERT_TRUE(row);
    driver.tap(*row);
    auto landing = delegate->landingViewController();
    ASSERT_TRUE(waitFor([&] {
        driver.advance(0.1);
        return !landing->presentedViewController() && landing->isShowingPicker() &&
               landing->methodPickerLogin()->buttonVantuo()->isEnabled();
    }));
    driver.advance(1);
    EXPECT_EQ(showings(), 2);

    driver.tap(*landing->methodPickerLogin()->buttonVantuo());
    driver.advance(1);
    ASSERT_TRUE(
        dynamic_cast<vantuo::VTOLoginViewController*>(delegate->landingNavigationController()->topViewController()));
    delegate->landingNavigationController()->popViewControllerAnimated(true);
    driver.advance(1);
    settle();
    EXPECT_EQ(delegate->landingNavigationController()->topViewController(), landing.get());
    EXPECT_EQ(showings(), 3);
}

// The login link given with the launch, before the landing screen handed
// over: the form stays when the launch has the user, as after a logout,
// and Back shows the picker, ready to use.
TEST_F(LaunchTest, TheLoginLinkAtLaunchKeepsTheFormOverTheLanding) {
    host_ = std::make_unique<ui::HeadlessHost>();
    auto delegate = VTOAppDelegate::shared();
    ASSERT_TRUE(delegate->didFinishLaunchingWithOptions(host_->windowPtr()));
    ASSERT_TRUE(delegate->openURL(*ns::URL::parse("vantuo://login")));
    ui::TestDriver driver(*host_);
    // The launch's user fetch answers; the hand-over would come with it.
    ASSERT_TRUE(waitFor([&] {
        driver.advance(0.1);
        return delegate->landingViewController()->currentUser() != nullptr;
    }));
    driver.advance(5);
    settle();
    host_->renderFrame();
    auto nav = delegate->landingNavigationController();
    auto* login = dynamic_cast<vantuo::VTOLoginViewController*>(nav->topViewController());
    ASSERT_TRUE(login) << "the form went away";
    EXPECT_FALSE(delegate->landingViewController()->presentedViewController()) << "the tabs opened over the form";
    EXPECT_FALSE(delegate->portraitViewController());
    EXPECT_TRUE(driver.isVisible(*login->submitButtonCell()->button()));
    EXPECT_TRUE(drawnOnTop(driver, *login->usernameFieldCell()->textField()));
    if (const char* dir = std::getenv("VANTUO_SNAPSHOT_DIR"))
        driver.snapshot(std::filesystem::path(dir) / "account-login-link.png");

    // Back: the picker, no launch logo over it, its buttons enabled.
    driver.tap(*nav->navigationBar().viewForItem(login->navigationItem().leftBarButtonItem().get()));
    driver.advance(1);
    auto landing = delegate->landingViewController();
    EXPECT_EQ(nav->topViewController(), landing.get());
    EXPECT_TRUE(landing->isShowingPicker());
    EXPECT_TRUE(landing->coveringView()->isHidden());
    EXPECT_TRUE(drawnOnTop(driver, *landing->methodPickerLogin()->buttonVantuo()));
    EXPECT_TRUE(landing->methodPickerLogin()->buttonVantuo()->isEnabled());
    EXPECT_FALSE(landing->presentedViewController());
}

// A list opened by a link given with the launch sits on the Discover tab
// the link chose from code: a row played there shows in the mini player on
// the list, and on Discover after Back, as on a tab the listener tapped.
TEST_F(LaunchPagesTest, ARowPlayedOnAListOpenedByALaunchLinkShowsInTheMiniPlayer) {
    // The stations' streams lead to a port of this test's where nothing
    // listens: the play fails at once, every time.
    vantuo::test::RefusingPort nothingThere;
    ASSERT_GT(nothingThere.port(), 0);
    service_->setStreamBaseURL(nothingThere.httpBase());
    struct StreamsBack {
        vantuo::test::FakeWebService& service;
        ~StreamsBack() { service.setStreamBaseURL("http://127.0.0.1:8000"); }
    } streamsBack{*service_};
    host_ = std::make_unique<ui::HeadlessHost>(*ui::Screen::named("phone-4.7"));
    auto delegate = VTOAppDelegate::shared();
    ASSERT_TRUE(delegate->didFinishLaunchingWithOptions(host_->windowPtr()));
    ASSERT_TRUE(delegate->openURL(*ns::URL::parse("vantuo://list.stations.genre/Rock/Rock")));
    driver_ = std::make_unique<ui::TestDriver>(*host_);
    vantuo::VTOStationListViewController* list = nullptr;
    ASSERT_TRUE(stepUntil([&] {
        auto tabs = delegate->portraitViewController();
        if (!tabs || tabs->selectedIndex() != tabs->indexOfTab(VTOTab::Discover)) return false;
        auto* stack = selectedStack(*delegate);
        list = dynamic_cast<vantuo::VTOStationListViewController*>(stack->topViewController());
        return list && !stack->isTransitioning() && list->tableView()->cellForRowAtIndexPath(ui::NSIndexPath(0, 0));
    })) << "the linked list did not open on Discover";
    auto tabs = delegate->portraitViewController();
    auto* row = dynamic_cast<vantuo::VTOStationCell*>(list->tableView()->cellForRowAtIndexPath(ui::NSIndexPath(0, 0)).get());
    ASSERT_TRUE(row && row->banner());
    const std::string name = row->station().valueForKey("name")->asString();
    driver_->tap(row->banner()->playButton());

    auto& sticky = dynamic_cast<vantuo::VTOStickyPlayerViewController&>(*tabs->stickyPlayer());
    auto miniPlayerShows = [&] {
        ui::UIView* label = shownLabel(name, *sticky.view());
        ui::UIView* hit = label ? driver_->window().hitTest(driver_->centerOf(*sticky.view()), nullptr) : nullptr;
        return hit && hit->isDescendantOfView(sticky.view().get());
    };
    EXPECT_TRUE(stepUntil(miniPlayerShows)) << "no mini player on the list";

    auto back = tabs->discoverContainer()->navigationBar()->backButton();
    ASSERT_TRUE(back);
    // The failed play is told in two banners over the bar, one after the
    // other (the tab interface's and the player's), with a moment between
    // them when Back shows: the listener taps Back once both have gone.
    const auto& banners = vantuo::MessageBanner::sharedMessage();
    const auto failed = [] {
        auto radio = VTOStreamerSession::sharedInstance()->radio();
        return radio && radio->playState() == kRadioStateError;
    };
    ASSERT_TRUE(stepUntil([&] { return failed() && banners.messages().empty(); })) << [&] {
        std::string left = failed() ? "banners left:" : "the play did not fail; banners:";
        for (const auto& banner : banners.messages()) left += " \"" + banner->title().value_or("") + "\"";
        return left;
    }();
    host_->renderFrame();
    ui::UIView* hit = driver_->window().hitTest(driver_->centerOf(*back), nullptr);
    ASSERT_TRUE(hit && (hit == back.get() || hit->isDescendantOfView(back.get()))) << "Back is covered";
    driver_->tap(*back);
    ASSERT_TRUE(stepUntil([&] { return selectedStack(*delegate)->viewControllers().size() == 1; }));
    EXPECT_TRUE(stepUntil(miniPlayerShows)) << "no mini player on Discover after Back";
}

// The link a station's sharing gives opens that station's page.
TEST_F(LaunchTest, TheSharedStationLinkOpensTheStationsPage) {
    auto delegate = launch();
    ui::TestDriver driver(*host_);
    ASSERT_TRUE(waitForTheTabs(driver, delegate));
    const auto link = vantuo::VTOSharing::stationLink(std::string("vantuojazz"));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->absoluteString(), "http://vantuojazz.vantuo.test:" + std::to_string(service_->port()));
    auto tabs = delegate->portraitViewController();
    tabs->performDeepLinkingWithUrl(*link);
    vantuo::VTOStationInfoViewController* page = nullptr;
    ASSERT_TRUE(waitFor([&] {
        driver.advance(0.1);
        auto nav = navController(tabs->selectedTabContainer());
        page = nav ? dynamic_cast<vantuo::VTOStationInfoViewController*>(nav->topViewController()) : nullptr;
        return page != nullptr;
    }));
    EXPECT_FALSE(requestsWith("search/station", "station", "vantuojazz").empty());
    driver.advance(1);
    const auto texts = driver.visibleTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Vantuo Jazz"), texts.end());
}

// A station link given with the launch that names no station: once the
// tabs are there, their banner says so on top of what the listener sees,
// on the phone and on the pad either way up.
TEST_F(LaunchTest, AnUnknownStationLinkAtLaunchSaysSoOnEveryDevice) {
    for (const char* profile : {"phone-4.7", "pad", "pad-landscape"}) {
        SCOPED_TRACE(profile);
        vantuo::test::resetPlaybackSingletons();
        VTOAppDelegate::resetSharedForTesting();
        vantuo::MessageBanner::resetForTesting();
        host_ = std::make_unique<ui::HeadlessHost>(*ui::Screen::named(profile));
        auto delegate = VTOAppDelegate::shared();
        ASSERT_TRUE(delegate->didFinishLaunchingWithOptions(host_->windowPtr()));
        ASSERT_TRUE(delegate->openURL(*ns::URL::parse("vantuo://station/nosuchstation")));
        ui::TestDriver driver(*host_);
        auto banner = bannerOnScreen(driver);
        ASSERT_TRUE(banner) << "no banner came";
        EXPECT_EQ(banner->title(), ns::localized("vto_msg_error_linkNotFound"));
        host_->renderFrame();
        EXPECT_TRUE(drawnOnTop(driver, *banner)) << ui::toString(driver.frameInWindow(*banner));
        host_.reset();
        settle();
    }
}

namespace {

// A service whose replies trickle after a complete head (a byte a second)
// holds no launch: within the launch's wait the tabs show what the home
// stores (the highlights kept from an earlier run), with the banner that
// the service is slow, drawn on top.
TEST_F(LaunchTest, ATricklingServiceShowsTheStoredTabsWithinTheWait) {
    auto em = EntityManager::sharedInstance();
    em->saveStationList(
        ns::Value::dict({{"items", ns::Value::array({ns::Value::dict({{"id", ns::Value(1001LL)},
                                                                      {"subdomain", ns::Value("vantuorock")},
                                                                      {"name", ns::Value("Stored Rock")}})})}}));
    em->saveHighlightStations(*ns::Value::fromJSON(
        R"([{"name": "Stored picks", "position": 2, "stations": [{"subdomain": "vantuorock", "position": 1}]}])"));
    settle();

    FakeResponse trickle;
    trickle.endless = true;
    trickle.body = " ";
    trickle.endlessInterval = 1;
    service_->setResponder([trickle](const vantuo::test::RecordedRequest&, const auto&) { return trickle; });
    // However the test ends, the trickles end with it.
    struct EndTrickles {
        vantuo::test::FakeWebService& service;
        ~EndTrickles() {
            service.endEndlessReplies();
            service.setResponder(nullptr);
        }
    } endTrickles{*service_};

    const auto screen = *ui::Screen::named("phone-4.7");
    vantuo::app::installDeviceProfile(screen);
    host_ = std::make_unique<ui::HeadlessHost>(screen);
    auto delegate = VTOAppDelegate::shared();
    ASSERT_TRUE(delegate->didFinishLaunchingWithOptions(host_->windowPtr()));
    driver_ = std::make_unique<ui::TestDriver>(*host_);
    double waited = 0;
    ASSERT_TRUE(waitFor([&] {
        driver_->advance(0.1);
        waited += 0.1;
        host_->renderFrame();
        auto tabs = delegate->portraitViewController();
        return tabs && shownLabel("Stored Rock", *tabs->view()) != nullptr;
    })) << "no stored station after "
        << waited << " s on the clock";
    EXPECT_LE(waited, kVTOLandingServiceWait + 1);
    auto banner = bannerOnScreen(*driver_);
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->title(), ns::localized("vto_msg_error_serviceSlow"));
    host_->renderFrame();
    EXPECT_TRUE(drawnOnTop(*driver_, *banner));
    // Across the screen opened under it, its text whole on screen.
    const auto frame = driver_->frameInWindow(*banner);
    EXPECT_DOUBLE_EQ(frame.minX(), 0);
    EXPECT_DOUBLE_EQ(frame.width(), screen.size().width);
    ASSERT_TRUE(banner->titleLabel());
    EXPECT_TRUE(driver_->isWhollyInView(*banner->titleLabel()));
}

}  // namespace

namespace {

// The account refresh of an activation past the landing screen and of the
// root controller made for a signed-in listener, with the application's
// disk cache installed: the account-cache flag is out while the request is
// out (so the service answers, not the cache), comes back when the refresh
// fails, and the cache's connected flag follows the outcome.
VTOUserPtr accountOfType(const char* type) {
    return mapping::JSONAdapter::modelOfClass<VTOUser>(
        ns::Value::dict({{"id", ns::Value(7)}, {"userType", ns::Value(type)}}));
}

class AccountRefreshTest : public LaunchTest {
protected:
    void SetUp() override {
        LaunchTest::SetUp();
        cache_ = installDiskCacheWithOneResponse();
        cache_->setConnected(true);
        ns::UserDefaults::standard().set(kVTOUserAccountCacheKey, ns::Value(true));
    }
    void TearDown() override {
        // The activation's catalogue requests land before their owners go.
        vantuo::test::letRequestsLand({service_});
        root_.reset();
        LaunchTest::TearDown();
    }
    static ns::Value flag() {
        return ns::UserDefaults::standard().objectForKey(kVTOUserAccountCacheKey).value_or(ns::Value());
    }
    std::size_t accountRequests() const { return service_->requestCount("user/account"); }

    std::shared_ptr<DiskURLCache> cache_;
    std::shared_ptr<VTORootViewController> root_;
};

struct Road {
    const char* name;
    std::function<void()> start;
};

// Each road with a service that answers and one that fails: while the
// request is out the flag is out; an answer connects the cache (which
// keeps the reply and sets the flag again); a failure leaves it
// disconnected and puts the flag back as it was.
TEST_F(AccountRefreshTest, TheFlagIsOutWhileTheRequestIsAndComesBackWhenItFails) {
    auto activation = [] {
        auto delegate = VTOAppDelegate::shared();
        delegate->setPastLanding(true);
        delegate->applicationDidBecomeActive();
    };
    auto root = [this] { root_ = VTORootViewController::initWithUser(accountOfType("REGULAR")); };
    const Road roads[] = {{"an activation past the landing", activation}, {"the root controller's creation", root}};
    for (const Road& road : roads) {
        for (const bool fails : {false, true}) {
            SCOPED_TRACE(std::string(road.name) + (fails ? ", failing" : ", answering"));
            service_->reset();
            cache_->setConnected(true);
            ns::UserDefaults::standard().set(kVTOUserAccountCacheKey, ns::Value(true));
            {
                vantuo::test::HeldRoute held(*service_, "user/account",
                                             fails ? std::optional(FakeResponse::text(503, "busy")) : std::nullopt);
                road.start();
                ASSERT_TRUE(waitFor([&] { return accountRequests() == 1; }));
                EXPECT_TRUE(flag().isNull()) << "the cache could answer the account request";
            }
            if (fails) {
                ASSERT_TRUE(waitFor([&] { return !cache_->connected() && flag() == ns::Value(true); }));
            } else {
                ASSERT_TRUE(waitFor([&] { return cache_->connected(); }));
                // The cache keeps the fresh reply, and the flag says it may
                // answer again.
                ASSERT_TRUE(waitFor([&] { return flag() == ns::Value(true); }));
            }
            EXPECT_EQ(accountRequests(), 1u);
            // The reply's trail (its copy on disk) is over before the next case.
            EXPECT_TRUE(vantuo::test::requestsStillInFlight({service_}).empty());
            settle();
            EXPECT_EQ(cache_->connected(), !fails);
            root_.reset();
            settle();
        }
    }
}

// Still on the landing screen, an activation leaves the account to the
// landing screen: no request, the flags as they were. A first-time
// listener's root controller asks for no account and drops the flag.
TEST_F(AccountRefreshTest, NoRefreshOnTheLandingScreenOrForAFirstTimeListener) {
    VTOAppDelegate::shared()->applicationDidBecomeActive();
    settle();
    EXPECT_EQ(flag(), ns::Value(true));
    EXPECT_TRUE(cache_->connected());

    root_ = VTORootViewController::initWithUser(accountOfType("ANONYMOUS_FTU"));
    settle();
    EXPECT_TRUE(flag().isNull());
    EXPECT_TRUE(cache_->connected());
    EXPECT_EQ(accountRequests(), 0u);
}

}  // namespace
