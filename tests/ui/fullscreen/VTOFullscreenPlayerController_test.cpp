// The full-screen player as a listener meets it: the playing station's
// texts, the list it came from in the carousel, taps and swipes that become
// play and pause requests, the control row and the station menu.
#include "ui/player/VTOFullscreenPlayerController.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "FullscreenFixture.h"
#include "foundation/Bundle.h"
#include "model/VTOImageCache.h"
#include "ui/core/UIImage.h"
#include "foundation/UserDefaults.h"
#include "service/VTOStationStore.h"
#include "ui/UIAlertController.h"
#include "ui/player/VTOStationCarouselItem.h"

namespace vantuo::test {
namespace {

class PlayerTest : public FullscreenTest {
protected:
    // Set VANTUO_SNAPSHOTS to a folder to look at the screens.
    void look(const std::string& name) {
        // Snapshots are written only when the variable is set, so ordinary runs touch no files;
        // the given name is joined to that folder as the file name.
        if (const char* dir = std::getenv("VANTUO_SNAPSHOTS")) driver->snapshot(std::filesystem::path(dir) / name);
    }
};

// Each case pairs JSON appended to a numbered station with the info line it should produce: genres
// come first, then topics, all joined by ", ", and the line is empty when neither key is given.
TEST_F(PlayerTest, ShowsThePlayingStationsTexts) {
    struct Case {
        std::string extra;
        std::string info;
        std::string datarate;
    };
    // The bit rate is 64 kbps in every case, so only the info text varies between them.
    const std::vector<Case> cases = {
        {R"(, "genres": ["Pop", "Rock"], "topics": ["News"])", "Pop, Rock, News", "64 kbps"},
        {R"(, "genres": ["Pop", "Rock"])", "Pop, Rock", "64 kbps"},
        {R"(, "topics": ["News"])", "News", "64 kbps"},
        {"", "", "64 kbps"},
    };
    for (const auto& c : cases) {
        // The station is made current before presenting, so the texts can be read straight after
        // present with no extra waiting.
        makeCurrent(numbered(3, c.extra));
        present();
        EXPECT_EQ(player->name()->text(), "Station 3");
        EXPECT_EQ(player->location()->text(), "City 3");
        EXPECT_EQ(player->info()->text(), c.info) << c.extra;
        EXPECT_EQ(player->datarate()->text(), c.datarate);
        // Each round dismisses without animation and drains pending work, so the next case
        // presents a fresh player with nothing left on screen.
        player->dismissViewControllerAnimated(false);
        runUntilIdle();
    }
    // Without streams the bit rate reads as 128.
    makeCurrent(station(R"({"id": 9, "name": "Quiet", "subdomain": "q"})"));
    present();
    EXPECT_EQ(player->datarate()->text(), "128 kbps");
    look("player_texts.png");
}

TEST_F(PlayerTest, ShowsTheListItCameFromAtTheStationsPlace) {
    // Names count from 1 while indices start at 0, so index 5 is "Station 6".
    auto stations = list(12, "Top 12");
    // The second argument is the radio state, the same value the tap test varies case by case.
    makeCurrent(stations[5], 3);
    present();
    // The carousel and the controller each keep an index, and both must land on the station's
    // place in the list.
    EXPECT_EQ(player->carouselView()->currentItemIndex(), 5);
    EXPECT_EQ(player->currentItemIndex(), 5);
    EXPECT_EQ(player->stationListLabel()->text(), "Top 12");
    EXPECT_TRUE(player->carouselView()->isScrollEnabled());
    // Stops the test if the carousel laid out no view for the current item.
    ASSERT_TRUE(player->carouselView()->currentItemView());
    EXPECT_EQ(driver->textOf(*player->name()), "Station 6");
    look("player_list.png");
}

TEST_F(PlayerTest, TappingTheCurrentItemAsksForPlayOrPauseByTheRadiosState) {
    struct Case {
        int state;
        double quiet;  // no request before this much time
        std::vector<std::string> requests;
    };
    // States 1 to 3 all ask for pause within 0.75 s; state 4 asks for nothing even after 2.3 s in
    // all.
    const std::vector<Case> cases = {
        // Stopped: the play request 0.1 s after the 0.8 s animation.
        {0, 0.85, {kPlayNotification}},
        {1, 0.75, {kPauseNotification}},
        {2, 0.75, {kPauseNotification}},
        {3, 0.75, {kPauseNotification}},
        {4, 2.0, {}},
    };
    auto stations = list(4, "Four");
    for (const auto& c : cases) {
        makeCurrent(stations[1], c.state);
        present();
        // Cleared after present, so only requests caused by the tap are counted.
        requests.clear();
        ASSERT_TRUE(item("Station 2"));
        driver->tap(*item("Station 2"));
        // The wait is split in two. First the quiet time passes with no request allowed, then 0.3
        // s more must bring it. For state 0 the request must fall between 0.85 and 1.15 s, which
        // brackets the 0.9 s from the comment above.
        driver->advance(c.quiet);
        EXPECT_TRUE(requests.empty()) << "state " << c.state;
        driver->advance(0.3);
        std::vector<std::string> names;
        for (const auto& r : requests) {
            names.push_back(r.name);
            // Every request must name the tapped station, not some other item in the list.
            EXPECT_EQ(r.station, "Station 2");
        }
        EXPECT_EQ(names, c.requests) << "state " << c.state;
        player->dismissViewControllerAnimated(false);
        runUntilIdle();
    }
}

TEST_F(PlayerTest, SettlingOnAnotherStationPlaysItOnlyWhileTheRadioIsActive) {
    auto stations = list(6, "Six");
    makeCurrent(stations[2], 3);
    present();
    requests.clear();
    // A left swipe moves one item forward, from index 2 ("Station 3") to index 3 ("Station 4").
    // Two seconds give the carousel time to settle before requests are counted.
    driver->swipe(*player->carouselView(), ui::SwipeDirection::Left);
    driver->advance(2);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].name, kPlayNotification);
    EXPECT_EQ(requests[0].station, "Station 4");
    EXPECT_EQ(player->name()->text(), "Station 4");

    // Back to the station that plays: nothing to ask for.
    requests.clear();
    // Returns to index 2, the station made current at the start, which is already playing.
    driver->swipe(*player->carouselView(), ui::SwipeDirection::Right);
    driver->advance(2);
    EXPECT_TRUE(requests.empty());

    // Stopped: a swipe only changes the station on show.
    setState(0);
    // With state 0, a right swipe from index 3 lands on index 1, "Station 2". The name follows the
    // swipe but no request is sent.
    driver->swipe(*player->carouselView(), ui::SwipeDirection::Right);
    driver->advance(2);
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(player->name()->text(), "Station 2");
}

TEST_F(PlayerTest, AStationWithoutListShowsAloneAndCannotScroll) {
    // A numbered station made current without a list, so the carousel holds just that one item.
    makeCurrent(numbered(7));
    present();
    EXPECT_EQ(player->carouselView()->numberOfItems(), 1u);
    EXPECT_FALSE(player->carouselView()->isScrollEnabled());
    EXPECT_EQ(player->stationListLabel()->text(), "");
    player->dismissViewControllerAnimated(false);
    runUntilIdle();

    // A list of only two stations is already enough to turn scrolling on.
    auto two = list(2, "Two");
    makeCurrent(two[0]);
    present();
    EXPECT_TRUE(player->carouselView()->isScrollEnabled());
}

TEST_F(PlayerTest, TheControlsShareTheRowInEqualSlots) {
    makeCurrent(numbered(1));
    present();
    // The row width is read once and serves as the reference for both the four-slot and the
    // five-slot layout.
    const double row = player->buttonContainer()->bounds().width();
    // No routes here: the AirPlay slot is 0 wide and four share the row.
    EXPECT_DOUBLE_EQ(player->buttonContainerAt(1)->frame().width(), 0);
    for (int i = 2; i <= 5; ++i) EXPECT_NEAR(player->buttonContainerAt(i)->frame().width(), row / 4, 0.5) << i;  // frames snap to pixels

    // A frame is rendered after each change so the frames are recomputed before they are read;
    // with AirPlay on, five slots share the row.
    player->setAirplayAvailable(true);
    host->renderFrame();
    for (int i = 1; i <= 5; ++i) EXPECT_NEAR(player->buttonContainerAt(i)->frame().width(), row / 5, 0.5) << i;
    // Turning AirPlay off must collapse slot 1 to zero width again.
    player->setAirplayAvailable(false);
    host->renderFrame();
    EXPECT_DOUBLE_EQ(player->buttonContainerAt(1)->frame().width(), 0);
}

TEST_F(PlayerTest, TheMenuOffersSavingOnlyForStationsThatAreNoFavourite) {
    const ns::Value favourite = numbered(1);
    // Station 1 becomes the only bookmark, so it counts as a favourite and station 2 does not.
    VTOStationStore::sharedStore()->setBookmarksStations(VTOStationList{*favourite.getObjectAs<VTOStation>()});
    std::vector<std::string> timer;
    // Each pair is a station and the expected number of menu entries. The favourite gets 5 and the
    // other station 6, the extra one being the save entry.
    for (const auto& [station, entries] : std::vector<std::pair<ns::Value, std::size_t>>{{favourite, 5}, {numbered(2), 6}}) {
        makeCurrent(station);
        present();
        driver->tap(*player->menuButton());
        // Half a second lets the action sheet appear before it is looked up.
        driver->advance(0.5);
        auto sheet = ui::AlertPresenter::visibleAlert();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->actions.size(), entries);
        EXPECT_EQ(sheet->indexOfAction(ns::localized("vto_btn_saveStation")).has_value(), entries == 6);
        EXPECT_EQ(sheet->actions.back().style, ui::UIAlertActionStyle::Cancel);
        // Choosing the details entry must post a station tap request whose station is the "name"
        // value from that station's JSON.
        ASSERT_TRUE(ui::AlertPresenter::shared().tapAction(ns::localized("vto_label_stationDetails")));
        driver->advance(0.5);
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().name, kStationTapNotification);
        EXPECT_EQ(requests.back().station, station.valueForKey("name")->asString());
        player->dismissViewControllerAnimated(false);
        runUntilIdle();
    }
}

TEST_F(PlayerTest, TheSleepTimerButtonAndMenuEntriesReachTheSubjects) {
    makeCurrent(numbered(1));
    present();
    int timers = 0, alarms = 0;
    // The handlers capture the local counters by reference, so both subscriptions are disposed
    // before the test returns.
    auto a = player->timerTapSignal().subscribe([&](const rx::Unit&) { ++timers; });
    auto b = player->alarmTapSignal().subscribe([&](const rx::Unit&) { ++alarms; });
    // The timer is reached through its own button and the alarm through the menu's set-alarm
    // entry; each subject must fire exactly once.
    driver->tap(*player->sleepTimerButton());
    driver->tap(*player->menuButton());
    driver->advance(0.5);
    ASSERT_TRUE(ui::AlertPresenter::shared().tapAction(ns::localized("vto_btn_setAlarm")));
    driver->advance(0.5);
    EXPECT_EQ(timers, 1);
    EXPECT_EQ(alarms, 1);
    a.dispose();
    b.dispose();
}

TEST_F(PlayerTest, ADockingModePlayerShowsTheHintOnceAfterItHasGone) {
    // Three rounds: one not docking, then docking twice. The hint is expected only in the docking
    // round that finds the defaults key still unset.
    for (bool docking : {false, true, true}) {
        makeCurrent(numbered(1));
        // The player is built by hand instead of through present(), so docking mode can be set
        // before it is presented.
        player = VTOFullscreenPlayerController::init();
        player->setDockingMode(docking);
        root->presentViewController(player, false);
        settle();
        // Tapping the bottom area dismisses the player; 1.5 s lets the dismissal and any hint
        // finish.
        driver->tap(*player->bottomHideView());
        driver->advance(1.5);
        EXPECT_FALSE(root->presentedViewController() == player);
        auto alert = ui::AlertPresenter::visibleAlert();
        // This is read while the hint is still on screen, so the key must stay unset until after
        // the hint appears; the check after the loop requires it to be set by the end.
        const bool first = docking && !ns::UserDefaults::standard().boolForKey(kDockingModeHintKey);
        ASSERT_EQ(alert.has_value(), first) << "docking " << docking;
        if (alert) {
            EXPECT_EQ(alert->message, ns::localized("vto_pref_hint_dockingMode"));
            ASSERT_TRUE(ui::AlertPresenter::shared().tapAction(ns::localized("vto_btn_ok")));
            driver->advance(1);
        }
    }
    EXPECT_TRUE(ns::UserDefaults::standard().boolForKey(kDockingModeHintKey));
}

TEST_F(PlayerTest, ADismissedPlayerNoLongerFollowsTheRadio) {
    auto stations = list(3, "Three");
    makeCurrent(stations[0]);
    // present() returns the controller, held here only weakly. Once it is dismissed and the
    // fixture's pointer is reset, expiry shows nothing else keeps it alive.
    std::weak_ptr<VTOFullscreenPlayerController> gone = present();
    player->dismissViewControllerAnimated(false);
    player.reset();
    runUntilIdle();
    EXPECT_TRUE(gone.expired());
    makeCurrent(stations[2], 3);
    // Posting the hide notification after the controller is gone must not reach it. The test
    // passes as long as this runs through without crashing.
    ns::NotificationCenter::defaultCenter().post(kHideFspNotification);
    runUntilIdle();
    SUCCEED();
}

TEST_F(PlayerTest, TintsTheBackgroundWithTheLogosBrightenedColour) {
    // Each expected channel is the input times 1.35: 0.4 gives 0.54, 0.2 gives 0.27, and 0.8 gives
    // 1.08.
    auto logo = ui::UIImage::imageWithColor(*ui::UIColor::colorWithRGBA(0.4, 0.2, 0.8, 1), {4, 4});
    auto colour = VTOFullscreenPlayerController::backgroundColorForImage(logo);
    ASSERT_TRUE(colour);
    EXPECT_NEAR(colour->red(), 0.54, 0.01);
    EXPECT_NEAR(colour->green(), 0.27, 0.01);
    EXPECT_NEAR(colour->blue(), 1.08, 0.01);  // passed on above 1
    EXPECT_DOUBLE_EQ(colour->alpha(), 1);

    // No radio: light grey.
    present();
    // The colours are compared through their hex strings.
    EXPECT_EQ(player->view()->backgroundColor()->hexString(), ui::UIColor::lightGrayColor()->hexString());
    player->dismissViewControllerAnimated(false);
    runUntilIdle();

    // A logo in the image cache gives the colour at once.
    VTOImageCache::instance().setImage(logo, "http://logo.test/7.png");
    makeCurrent(numbered(7, R"(, "logo175x175": "http://logo.test/7.png")"));
    present();
    EXPECT_NEAR(player->view()->backgroundColor()->blue(), 1.08, 0.01);
    EXPECT_NEAR(player->view()->backgroundColor()->red(), 0.54, 0.01);
}

// The layout constants per device class, read from the frames.
struct LayoutCase {
    std::string profile;
    // The expected sizes, in the order the instantiation lists them; overlap is how far the
    // carousel's bottom reaches below the top of the bottom view.
    double titleBand, infoArea, carousel, overlap, tapArea, control;
};

class PlayerLayoutTest : public FullscreenTest, public ::testing::WithParamInterface<LayoutCase> {
protected:
    // Replaces the fixture's screen with the named profile, so each parameter lays the player out
    // on a different device size.
    ui::Screen screen() const override { return *ui::Screen::named(GetParam().profile); }
};

TEST_P(PlayerLayoutTest, PlacesTheBandsForTheDevice) {
    const LayoutCase& c = GetParam();
    makeCurrent(numbered(1, R"(, "genres": ["Jazz"])"));
    present();
    EXPECT_DOUBLE_EQ(player->listTitleView()->frame().height(), c.titleBand);
    // The title band starts at y 20 on every profile.
    EXPECT_DOUBLE_EQ(player->listTitleView()->frame().minY(), 20);
    EXPECT_DOUBLE_EQ(player->infoView()->frame().height(), c.infoArea);
    EXPECT_DOUBLE_EQ(player->carouselView()->frame().height(), c.carousel);
    EXPECT_DOUBLE_EQ(player->carouselView()->frame().maxY() - player->bottomView()->frame().minY(), c.overlap);
    EXPECT_DOUBLE_EQ(player->bottomHideView()->frame().height(), c.tapArea);
    // The tap area must sit flush with the bottom of the player's view.
    EXPECT_DOUBLE_EQ(player->bottomHideView()->frame().maxY(), player->view()->bounds().height());
    EXPECT_DOUBLE_EQ(player->menuButton()->frame().width(), c.control);
    EXPECT_DOUBLE_EQ(player->menuButton()->frame().height(), c.control);
    // Only the pad profile checks the gap above the volume slider and the width of the current
    // item.
    if (c.profile == "pad") {
        const double gap = player->volumeSlider()->frame().minY() - player->titleLabel()->frame().maxY();
        EXPECT_DOUBLE_EQ(gap, 100);
        EXPECT_DOUBLE_EQ(player->carouselView()->currentItemView()->frame().width(), 340);
    }
    if (const char* dir = std::getenv("VANTUO_SNAPSHOTS"))
        driver->snapshot(std::filesystem::path(dir) / ("player_" + c.profile + ".png"));
}

// Three profiles. phone-4.7 and pad share every value except the carousel height, 200 against 340.
INSTANTIATE_TEST_SUITE_P(Devices, PlayerLayoutTest,
                         ::testing::Values(LayoutCase{"phone-4", 64, 90, 150, 30, 30, 30},
                                           LayoutCase{"phone-4.7", 80, 130, 200, 50, 40, 40},
                                           LayoutCase{"pad", 80, 130, 340, 50, 40, 40}),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in
                             // parameter names, so "phone-4.7" becomes "phone_4_7".
                             std::string n = info.param.profile;
                             for (char& ch : n)
                                 if (ch == '-' || ch == '.') ch = '_';
                             return n;
                         });

}  // namespace
}  // namespace vantuo::test
