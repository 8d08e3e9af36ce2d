// The application ending while a station plays, against the fake web
// service: the end counts as the listener's stop, so the next launch's
// home shows the station first under "Recently listened".

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "app/VTOAppDelegate.h"
#include "app/VTOPortraitViewController.h"
#include "app/WindowApp.h"
#include "data/FetchRequest.h"
#include "data/Predicate.h"
#include "device/Device.h"
#include "model/Model.h"
#include "model/EntityManager.h"
#include "playback/PlaybackFixture.h"
#include "playback/PlaybackReset.h"
#include "playback/VTOPlayLogger.h"
#include "service/NetworkMonitor.h"
#include "service/RadioRestAPI.h"
#include "service/StoreFixture.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/browse/HighlightsVC.h"
#include "ui/controllers/UINavigationController.h"
#include "ui/host/HeadlessHost.h"
#include "ui/kit/MessageBanner.h"
#include "ui/testing/TestDriver.h"

using namespace vantuo;

namespace listening_at_the_end {

class ListeningAtTheEndTest : public vantuo::test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        ui::UIApplication::sharedApplication().setApplicationState(ui::UIApplicationState::Active);
        playback_ = std::make_unique<vantuo::test::ScriptedPlayback>();
    }
    void TearDown() override {
        quit();
        playback_.reset();
        StoreTest::TearDown();
    }

    std::shared_ptr<VTOAppDelegate> launchToTabs() {
        const auto screen = ui::Screen::named("phone-4.7").value_or(ui::Screen::defaultProfile());
        app::installDeviceProfile(screen);
        host_ = std::make_unique<ui::HeadlessHost>(screen);
        auto delegate = VTOAppDelegate::shared();
        EXPECT_TRUE(delegate->didFinishLaunchingWithOptions(host_->windowPtr()));
        driver_ = std::make_unique<ui::TestDriver>(*host_);
        EXPECT_TRUE(stepUntil([&] { return delegate->portraitViewController() && driver_->findByLabel("Discover"); }));
        return delegate;
    }
    // The process's services gone, as after the program ended; the home
    // (its store and settings) stays for the next launch.
    void quit() {
        driver_.reset();
        host_.reset();
        device::Device::setProfileProvider(nullptr);
        // The process ends with its radio: it is let go here as the session
        // would, and that is no listener's stop.
        const auto services = VTOPlayLogger::services();
        VTOPlayLogger::setServices({});
        if (auto radio = VTOStreamerSession::sharedInstance()->radio()) {
            radio->stop();
            if (auto engine = std::dynamic_pointer_cast<vantuo::test::ScriptedRadio>(radio->qzRadio()))
                engine->report(kRadioStateStopped);
        }
        settle();
        VTOPlayLogger::setServices(services);
        vantuo::test::resetPlaybackSingletons();
        RadioRestAPI::resetSharedInstanceForTesting();
        NetworkMonitor::resetSharedInstanceForTesting();
        VTOAnalyticsHelper::resetSharedForTesting();
        MessageBanner::resetForTesting();
        main_.reset();
        em_.reset();
        EntityManager::resetSharedInstanceForTesting();
        VTOAppDelegate::resetSharedForTesting();
    }
    bool stepUntil(const std::function<bool()>& done) {
        return waitFor([&] {
            driver_->advance(0.1);
            host_->renderFrame();
            return done();
        });
    }
    // The listener plays the station (as a notification's or the magic
    // tap's play does) and its stream comes: the session's radio plays.
    VTOStreamerSession::RadioPtr play(VTOAppDelegate& delegate, long long id) {
        delegate.playStationWithId(ns::Value(id));
        VTOStreamerSession::RadioPtr radio;
        EXPECT_TRUE(stepUntil([&] {
            radio = VTOStreamerSession::sharedInstance()->radio();
            return radio && radio->station().valueForKey("uid").value_or(ns::Value()).asString() == std::to_string(id) &&
                   std::dynamic_pointer_cast<vantuo::test::ScriptedRadio>(radio->qzRadio());
        }));
        if (!radio) return nullptr;
        std::dynamic_pointer_cast<vantuo::test::ScriptedRadio>(radio->qzRadio())->report(kRadioStatePlaying);
        EXPECT_TRUE(stepUntil([&] { return radio->playState() == kRadioStatePlaying; }));
        return radio;
    }
    // The home's stations under "Recently listened", first to last, as
    // drawn once the home has settled.
    std::optional<std::string> firstRecentlyListened(VTOAppDelegate& delegate) {
        auto* tabs = delegate.portraitViewController().get();
        driver_->tap(*driver_->findByLabel("Home"));
        auto* stack = navController(tabs->selectedTabContainer()).get();
        auto* home = stack ? dynamic_cast<HighlightsVC*>(stack->viewControllers().front().get()) : nullptr;
        if (!home) return std::nullopt;
        std::optional<std::string> first;
        stepUntil([&] {
            auto* table = home->highlightsTable();
            for (int s = 0; table && s < table->numberOfSections(); ++s) {
                if (home->titleForHeaderInSection(*table, s) != ns::localized("vto_label_recentlyListened")) continue;
                if (auto station = home->stationAt(s, 0)) first = station->value("name").asString();
                return first.has_value();
            }
            return false;
        });
        return first;
    }

    std::unique_ptr<vantuo::test::ScriptedPlayback> playback_;
    std::unique_ptr<ui::HeadlessHost> host_;
    std::unique_ptr<ui::TestDriver> driver_;
};

// Rock is stopped by the switch to Jazz; the program ends while Jazz plays.
TEST_F(ListeningAtTheEndTest, AStationPlayingWhenTheProgramEndsLeadsRecentlyListenedAtTheNextLaunch) {
    auto delegate = launchToTabs();
    ASSERT_TRUE(play(*delegate, 1001));
    ASSERT_TRUE(play(*delegate, 1002));
    delegate->applicationWillTerminate();
    delegate.reset();
    quit();

    delegate = launchToTabs();
    EXPECT_EQ(firstRecentlyListened(*delegate), std::optional<std::string>("Vantuo Jazz"));
}

// The station the launch prepared was never played: the end does not make
// it listened to.
TEST_F(ListeningAtTheEndTest, AStationOnlyPreparedIsNotRecordedByTheEnd) {
    auto delegate = launchToTabs();
    ASSERT_TRUE(stepUntil([] { return VTOStreamerSession::sharedInstance()->radio() != nullptr; }));
    delegate->applicationWillTerminate();
    delegate.reset();
    quit();

    delegate = launchToTabs();
    cd::FetchRequest listened(model::kStationEntity);
    listened.predicate = cd::key("lastPlayed").isNotNil() && cd::key("sectionPlaceHolder") == false;
    EXPECT_EQ(delegate->managedObjectContext()->countForFetchRequest(listened).value_or(-1), 0u);
}

}  // namespace listening_at_the_end
