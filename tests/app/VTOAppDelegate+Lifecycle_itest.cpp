// The application ending while a station plays, against the fake web
// service: the end counts as the listener's stop, so the next launch's
// home shows the station first under "Recently listened".

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "LaunchedApp.h"
#include "app/UIViewController+Radio.h"
#include "app/VTOAppDelegate.h"
#include "app/VTOPortraitViewController.h"
#include "data/FetchRequest.h"
#include "data/Predicate.h"
#include "model/Model.h"
#include "playback/PlaybackFixture.h"
#include "playback/VTOPlayLogger.h"
#include "playback/VTOStreamerSession.h"
#include "ui/browse/HighlightsVC.h"
#include "ui/controllers/UINavigationController.h"

using namespace vantuo;

namespace listening_at_the_end {

class ListeningAtTheEndTest : public vantuo::test::LaunchedAppTest {
protected:
    void SetUp() override {
        LaunchedAppTest::SetUp();
        playback_ = std::make_unique<vantuo::test::ScriptedPlayback>();
    }
    void TearDown() override {
        quit();
        playback_.reset();
        LaunchedAppTest::TearDown();
    }
    // The process ends with its radio: it is let go here as the session
    // would, and that is no listener's stop.
    void quit() override {
        const auto services = VTOPlayLogger::services();
        VTOPlayLogger::setServices({});
        if (auto radio = VTOStreamerSession::sharedInstance()->radio()) {
            radio->stop();
            if (auto engine = std::dynamic_pointer_cast<vantuo::test::ScriptedRadio>(radio->qzRadio()))
                engine->report(kRadioStateStopped);
        }
        settle();
        VTOPlayLogger::setServices(services);
        LaunchedAppTest::quit();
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
    // The first station under the home's "Recently listened", once the
    // home shows the section.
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
