// The full-screen player as a listener meets it: the playing station's
// texts, the list it came from in the carousel, taps and swipes that become
// play and pause requests, the control row and the station menu.
#include "ui/player/VTOFullscreenPlayerController.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "FullscreenFixture.h"
#include "app/VTOAppDelegate.h"
#include "app/VTORootViewController.h"
#include "mapping/JSONAdapter.h"
#include "media/MPVolumeView.h"
#include "playback/GoogleCastManager.h"
#include "sdk/Cast.h"
#include "model/VTOUser.h"
#include "foundation/Bundle.h"
#include "model/EntityManager.h"
#include "sdk/EventAnalytics.h"
#include "ui/kit/MessageBanner.h"
#include "ui/kit/MessageBannerView.h"
#include "model/Model.h"
#include "model/VTOImageCache.h"
#include "ui/core/UIImage.h"
#include "foundation/UserDefaults.h"
#include "service/VTOStationStore.h"
#include "ui/AlertPresenter.h"
#include "ui/player/VTOAddRemoveButton.h"
#include "ui/player/VTOLikeSongButton.h"
#include "ui/kit/VTOPlayerSupport.h"
#include "ui/player/VTOStationCarouselItem.h"
#include "ui/player/VTOStickyPlayerStationBannerView.h"
#include "ui/podcasts/VTOPodcastEpisodeListViewController.h"
#include "ui/podcasts/VTOPodcastEpisodeTableViewCell.h"
#include "ui/controllers/UINavigationController.h"

using namespace vantuo;

namespace vantuo::test {
namespace {

class PlayerTest : public FullscreenTest {
protected:
    // Set VANTUO_SNAPSHOTS to a folder to look at the screens.
    void look(const std::string& name) {
        if (const char* dir = std::getenv("VANTUO_SNAPSHOTS")) driver->snapshot(std::filesystem::path(dir) / name);
    }
};

TEST_F(PlayerTest, ShowsThePlayingStationsTexts) {
    struct Case {
        std::string extra;
        std::string info;
        std::string datarate;
    };
    const std::vector<Case> cases = {
        {R"(, "genres": ["Pop", "Rock"], "topics": ["News"])", "Pop, Rock, News", "64 kbps"},
        {R"(, "genres": ["Pop", "Rock"])", "Pop, Rock", "64 kbps"},
        {R"(, "topics": ["News"])", "News", "64 kbps"},
        {R"(, "genres": ["News"], "topics": ["News", "Talk"])", "News, Talk", "64 kbps"},
        {"", "", "64 kbps"},
    };
    for (const auto& c : cases) {
        makeCurrent(numbered(3, c.extra));
        present();
        EXPECT_EQ(player->name()->text(), "Station 3");
        EXPECT_EQ(player->location()->text(), "City 3");
        EXPECT_EQ(player->info()->text(), c.info) << c.extra;
        EXPECT_EQ(player->datarate()->text(), c.datarate);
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
    auto stations = list(12, "Top 12");
    makeCurrent(stations[5], 3);
    present();
    EXPECT_EQ(player->carouselView()->currentItemIndex(), 5);
    EXPECT_EQ(player->currentItemIndex(), 5);
    EXPECT_EQ(player->stationListLabel()->text(), "Top 12");
    EXPECT_TRUE(player->carouselView()->isScrollEnabled());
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
        requests.clear();
        ASSERT_TRUE(item("Station 2"));
        driver->tap(*item("Station 2"));
        driver->advance(c.quiet);
        EXPECT_TRUE(requests.empty()) << "state " << c.state;
        driver->advance(0.3);
        std::vector<std::string> names;
        for (const auto& r : requests) {
            names.push_back(r.name);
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
    driver->swipe(*player->carouselView(), ui::SwipeDirection::Left);
    driver->advance(2);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].name, kPlayNotification);
    EXPECT_EQ(requests[0].station, "Station 4");
    EXPECT_EQ(player->name()->text(), "Station 4");

    // Back to the station that plays: nothing to ask for.
    requests.clear();
    driver->swipe(*player->carouselView(), ui::SwipeDirection::Right);
    driver->advance(2);
    EXPECT_TRUE(requests.empty());

    // Stopped: a swipe only changes the station on show.
    setState(0);
    driver->swipe(*player->carouselView(), ui::SwipeDirection::Right);
    driver->advance(2);
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(player->name()->text(), "Station 2");
}

TEST_F(PlayerTest, AStationWithoutListShowsAloneAndCannotScroll) {
    makeCurrent(numbered(7));
    present();
    EXPECT_EQ(player->carouselView()->numberOfItems(), 1u);
    EXPECT_FALSE(player->carouselView()->isScrollEnabled());
    EXPECT_EQ(player->stationListLabel()->text(), "");
    player->dismissViewControllerAnimated(false);
    runUntilIdle();

    auto two = list(2, "Two");
    makeCurrent(two[0]);
    present();
    EXPECT_TRUE(player->carouselView()->isScrollEnabled());
}

TEST_F(PlayerTest, TheControlsShareTheRowInEqualSlots) {
    makeCurrent(numbered(1));
    present();
    const double row = player->buttonContainer()->bounds().width();
    // No routes here: the AirPlay slot is 0 wide and four share the row.
    EXPECT_DOUBLE_EQ(player->buttonContainerAt(1)->frame().width(), 0);
    for (int i = 2; i <= 5; ++i) EXPECT_NEAR(player->buttonContainerAt(i)->frame().width(), row / 4, 0.5) << i;  // frames snap to pixels
    // Each control stands centred in its slot, 15 points above its foot.
    const std::vector<ui::UIView*> controls = {player->airplayButton(), player->addRemoveButton(), player->likeButton(),
                                               player->sleepTimerButton(), player->menuButton()};
    for (int i = 1; i <= 5; ++i) {
        const ui::CGRect slot = driver->frameInWindow(*player->buttonContainerAt(i));
        const ui::CGRect control = driver->frameInWindow(*controls[i - 1]);
        EXPECT_NEAR(control.midX(), slot.midX(), 0.5) << i;
        EXPECT_NEAR(control.maxY(), slot.maxY() - 15, 0.5) << i;
        EXPECT_DOUBLE_EQ(control.width(), 40) << i;
    }

    player->setAirplayAvailable(true);
    host->renderFrame();
    for (int i = 1; i <= 5; ++i) EXPECT_NEAR(player->buttonContainerAt(i)->frame().width(), row / 5, 0.5) << i;
    player->setAirplayAvailable(false);
    host->renderFrame();
    EXPECT_DOUBLE_EQ(player->buttonContainerAt(1)->frame().width(), 0);

    // The slider sets the device's volume.
    const ui::CGRect slider = driver->frameInWindow(*player->volumeSlider());
    driver->pan({slider.maxX() - 10, slider.midY()}, {slider.midX(), slider.midY()});
    EXPECT_NEAR(media::SystemVolume::outputVolume(), player->volumeSlider()->value(), 1e-6);
    EXPECT_LT(media::SystemVolume::outputVolume(), 0.7f);
}

TEST_F(PlayerTest, TheMenuOffersSavingOnlyForStationsThatAreNoFavourite) {
    const ns::Value favourite = numbered(1);
    VTOStationStore::sharedStore()->setBookmarksStations(VTOStationList{*favourite.getObjectAs<VTOStation>()});
    std::vector<std::string> timer;
    for (const auto& [station, entries] : std::vector<std::pair<ns::Value, std::size_t>>{{favourite, 5}, {numbered(2), 6}}) {
        makeCurrent(station);
        present();
        driver->tap(*player->menuButton());
        driver->advance(0.5);
        auto sheet = ui::AlertPresenter::visibleAlert();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->actions.size(), entries);
        EXPECT_EQ(sheet->indexOfAction(ns::localized("vto_btn_saveStation")).has_value(), entries == 6);
        EXPECT_EQ(sheet->actions.back().style, ui::UIAlertActionStyle::Cancel);
        ASSERT_TRUE(ui::AlertPresenter::shared().tapAction(ns::localized("vto_label_stationDetails")));
        driver->advance(0.5);
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().name, kStationTapNotification);
        EXPECT_EQ(requests.back().station, station.valueForKey("name")->asString());
        player->dismissViewControllerAnimated(false);
        runUntilIdle();
    }
}

TEST_F(PlayerTest, AFailedSaveShowsTheErrorBannerOnly) {
    MessageBanner::setDefaultViewController(root);
    // The store refuses an id that is no number at once.
    makeCurrent(ns::Value::dict({{"uid", ns::Value("abc")},
                                 {"name", ns::Value("Odd")},
                                 {"streams", ns::Value::array({ns::Value::dict({{"streamURL", "http://radio.test/odd"}})})}}));
    present();
    driver->tap(*player->menuButton());
    driver->advance(0.5);
    ASSERT_TRUE(ui::AlertPresenter::shared().tapAction(ns::localized("vto_btn_saveStation")));
    driver->advance(0.5);
    std::vector<std::string> titles;
    for (const auto& b : MessageBanner::sharedMessage().messages()) titles.push_back(b->title().value_or(""));
    EXPECT_EQ(titles, std::vector<std::string>{ns::localized("vto_msg_error_favouritesStoringBroken")});
}

TEST_F(PlayerTest, ReportsEachAppearanceAsAContentView) {
    auto recorder = std::make_shared<sdk::EventAnalyticsRecorder>();
    sdk::EventAnalytics::setShared(recorder);
    makeCurrent(numbered(1));
    present();
    const auto views = recorder->contentViews();
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].name, "FullScreenPlayer");
    EXPECT_EQ(views[0].contentType, "station list");
    EXPECT_EQ(views[0].contentId, "single station");
    EXPECT_EQ(views[0].customAttributes.at("side player"), ns::Value(false));
    sdk::EventAnalytics::setShared(nullptr);
}

TEST_F(PlayerTest, TheSleepTimerButtonAndMenuEntriesReachTheSubjects) {
    makeCurrent(numbered(1));
    present();
    int timers = 0, alarms = 0;
    auto a = player->timerTapSignal().subscribe([&](const rx::Unit&) { ++timers; });
    auto b = player->alarmTapSignal().subscribe([&](const rx::Unit&) { ++alarms; });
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
    for (bool docking : {false, true, true}) {
        makeCurrent(numbered(1));
        player = VTOFullscreenPlayerController::init();
        player->setDockingMode(docking);
        root->presentViewController(player, false);
        settle();
        driver->tap(*player->bottomHideView());
        driver->advance(1.5);
        EXPECT_FALSE(root->presentedViewController() == player);
        auto alert = ui::AlertPresenter::visibleAlert();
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
    std::weak_ptr<VTOFullscreenPlayerController> gone = present();
    player->dismissViewControllerAnimated(false);
    player.reset();
    runUntilIdle();
    EXPECT_TRUE(gone.expired());
    makeCurrent(stations[2], 3);
    ns::NotificationCenter::defaultCenter().post(kHideFspNotification);
    runUntilIdle();
    SUCCEED();
}

TEST_F(PlayerTest, TintsTheBackgroundWithTheLogosBrightenedColour) {
    auto logo = ui::UIImage::imageWithColor(*ui::UIColor::colorWithRGBA(0.4, 0.2, 0.8, 1), {4, 4});
    auto colour = VTOFullscreenPlayerController::backgroundColorForImage(logo);
    ASSERT_TRUE(colour);
    EXPECT_NEAR(colour->red(), 0.54, 0.01);
    EXPECT_NEAR(colour->green(), 0.27, 0.01);
    EXPECT_NEAR(colour->blue(), 1.08, 0.01);  // passed on above 1
    EXPECT_DOUBLE_EQ(colour->alpha(), 1);

    // No radio: light grey.
    present();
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

TEST_F(PlayerTest, RebuildsAFetchedListFromThePlayInfoAndFindsTheStationInIt) {
    auto context = VTOAppDelegate::shared()->managedObjectContext();
    EntityManager::sharedInstance()->setMainContext(context);
    for (const auto& [id, name] : std::vector<std::pair<long long, std::string>>{{11, "Beta"}, {12, "Alpha"}, {13, "Gamma"}}) {
        auto row = context->insertNewObject(model::kStationEntity);
        row->setValue("id", ns::Value(id));
        row->setValue("name", ns::Value(name));
        row->setValue("subdomain", ns::Value("s" + std::to_string(id)));
    }
    ASSERT_TRUE(context->save());
    // A play-info station from a fetched list without sort descriptors.
    auto playing = ns::Value::dict({{"uid", ns::Value("11")},
                                    {"name", ns::Value("Beta")},
                                    {"streams", ns::Value::array({ns::Value::dict({{"streamURL", "http://radio.test/11"}})})},
                                    {"dataSource", ns::Value::dict({{"stationListName", ns::Value("Local")},
                                                                    {"dataArray", ns::Value(ns::Array{})},
                                                                    {"useFetchedResultsControllerForStationList",
                                                                     ns::Value(true)}})}});
    makeCurrent(playing);
    present();
    ASSERT_TRUE(player->useFetchedResultsController());
    const auto& frc = player->fetchedResultsController();
    ASSERT_TRUE(frc);
    std::vector<std::string> order;
    for (const auto& row : frc->fetchedObjects())
        if (!row->value("name").asString().empty()) order.push_back(row->value("name").asString());
    EXPECT_EQ(order, (std::vector<std::string>{"Gamma", "Beta", "Alpha"}));  // by name, descending
    EXPECT_EQ(player->carouselView()->numberOfItems(), frc->fetchedObjects().size());
    EXPECT_EQ(player->carouselView()->currentItemIndex(), 1);
    EXPECT_EQ(player->stationListLabel()->text(), "Local");
    EXPECT_EQ(player->stationListName(), "Local");
}

TEST_F(PlayerTest, TheSongTitleAndTheLikeButtonFollowTheRadio) {
    auto radio = makeCurrent(numbered(1), 3);
    present();
    radioOf(*radio)->reportTitle("Artist - Song");
    runUntilIdle();
    EXPECT_EQ(player->titleLabel()->text(), "Artist - Song");
    EXPECT_EQ(player->likeButton()->title(), "Artist - Song");
    player->setTitleLabelHidden(true);
    EXPECT_EQ(player->likeButton()->title(), "");
    player->setTitleLabelHidden(false);
    EXPECT_EQ(player->likeButton()->title(), "Artist - Song");

    // A podcast's titles are no songs to like.
    auto podcast = makeCurrent(
        ns::Value::dict({{"uid", ns::Value("2")},
                         {"name", ns::Value("Pod")},
                         {"type", ns::Value(1)},
                         {"streams", ns::Value::array({ns::Value::dict({{"streamURL", "http://radio.test/pod"}})})}}),
        3);
    ASSERT_TRUE(radioOf(*podcast));
    radioOf(*podcast)->reportTitle("Episode 4");
    runUntilIdle();
    EXPECT_EQ(player->titleLabel()->text(), "Episode 4");
    EXPECT_EQ(player->likeButton()->title(), "");
}

TEST_F(PlayerTest, TheStickyInstanceIgnoresRequestsToHide) {
    makeCurrent(numbered(1));
    player = VTOFullscreenPlayerController::init();
    player->setStickyPlayer(true);
    root->presentViewController(player, false);
    settle();
    EXPECT_FALSE(player->fscImage());
    EXPECT_EQ(player->stationListLabel()->numberOfLines(), 1);
    EXPECT_DOUBLE_EQ(player->listTitleView()->frame().minY(), 0);
    EXPECT_DOUBLE_EQ(player->bottomHideView()->frame().height(), 49);  // scale 2
    player->hidePlayer();
    ns::NotificationCenter::defaultCenter().post(kHideFspNotification);
    driver->advance(1.5);
    EXPECT_EQ(root->presentedViewController(), player);
}

// The layout constants per device class, read from the frames.
struct LayoutCase {
    std::string profile;
    double titleBand, infoArea, carousel, overlap, tapArea, control;
};

class PlayerLayoutTest : public FullscreenTest, public ::testing::WithParamInterface<LayoutCase> {
protected:
    ui::Screen screen() const override { return *ui::Screen::named(GetParam().profile); }
};

TEST_P(PlayerLayoutTest, PlacesTheBandsForTheDevice) {
    const LayoutCase& c = GetParam();
    makeCurrent(numbered(1, R"(, "genres": ["Jazz"])"));
    present();
    EXPECT_DOUBLE_EQ(player->listTitleView()->frame().height(), c.titleBand);
    EXPECT_DOUBLE_EQ(player->listTitleView()->frame().minY(), 20);
    EXPECT_DOUBLE_EQ(player->infoView()->frame().height(), c.infoArea);
    EXPECT_DOUBLE_EQ(player->carouselView()->frame().height(), c.carousel);
    EXPECT_DOUBLE_EQ(player->carouselView()->frame().maxY() - player->bottomView()->frame().minY(), c.overlap);
    EXPECT_DOUBLE_EQ(player->bottomHideView()->frame().height(), c.tapArea);
    EXPECT_DOUBLE_EQ(player->bottomHideView()->frame().maxY(), player->view()->bounds().height());
    EXPECT_DOUBLE_EQ(player->menuButton()->frame().width(), c.control);
    EXPECT_DOUBLE_EQ(player->menuButton()->frame().height(), c.control);
    if (c.profile == "pad") {
        // The menu stands as a popover at its button.
        driver->tap(*player->menuButton());
        driver->advance(0.5);
        auto sheet = ui::AlertPresenter::visibleAlert();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->popover.sourceView.lock().get(), player->buttonContainerAt(5));
        EXPECT_EQ(sheet->popover.sourceRect, player->menuButton()->frame());
        ui::AlertPresenter::shared().tapAction(ns::localized("vto_btn_cancel"));
        driver->advance(0.5);
        const double gap = player->volumeSlider()->frame().minY() - player->titleLabel()->frame().maxY();
        EXPECT_DOUBLE_EQ(gap, 100);
        EXPECT_DOUBLE_EQ(player->carouselView()->currentItemView()->frame().width(), 340);
    }
    // The logo stands on the player's own colour: the item paints no square
    // behind rounded corners.
    auto* front = player->carouselView()->currentItemView();
    ASSERT_TRUE(front);
    EXPECT_TRUE(!front->backgroundColor() || front->backgroundColor()->alpha() == 0);
    if (const char* dir = std::getenv("VANTUO_SNAPSHOTS"))
        driver->snapshot(std::filesystem::path(dir) / ("player_" + c.profile + ".png"));
    // The close area stands on the bottom of the safe area, above what
    // covers the screen's lower edge.
    host->window().setScreenSafeAreaInsets({20, 0, 34, 0});
    settle();
    EXPECT_DOUBLE_EQ(player->bottomHideView()->frame().maxY(), player->view()->bounds().height() - 34);
    EXPECT_DOUBLE_EQ(player->bottomHideView()->frame().height(), c.tapArea);
}

INSTANTIATE_TEST_SUITE_P(Devices, PlayerLayoutTest,
                         ::testing::Values(LayoutCase{"phone-4", 64, 90, 150, 30, 30, 30},
                                           LayoutCase{"phone-4.7", 80, 130, 200, 50, 40, 40},
                                           LayoutCase{"pad", 80, 130, 340, 50, 40, 40}),
                         [](const auto& info) {
                             std::string n = info.param.profile;
                             for (char& ch : n)
                                 if (ch == '-' || ch == '.') ch = '_';
                             return n;
                         });

// The pad in landscape shows the sticky instance as a side column 344
// points wide (the root controller's layout), with the phone-sized items.
class SideColumnTest : public PlayerTest {
protected:
    ui::Screen screen() const override { return *ui::Screen::named("pad-landscape"); }
    void embed() {
        player = VTOFullscreenPlayerController::init();
        player->setStickyPlayer(true);
        root->addChildViewController(player);
        const ui::CGRect b = root->view()->bounds();
        player->view()->setFrame({b.width() - 344, 0, 344, b.height()});
        root->view()->addSubview(player->view());
        player->didMoveToParentViewController(root.get());
        settle();
    }
};

// At rest and halfway through a drag, the neighbours stand beside the
// current logo (dimmed), never over it.
TEST_F(SideColumnTest, NeighbouringLogosStandBesideTheCurrentOne) {
    for (int count : {1, 2, 12}) {
        SCOPED_TRACE(count);
        auto stations = list(count, "Top");
        makeCurrent(stations[static_cast<std::size_t>(count / 2)], 3);
        embed();
        auto* carousel = player->carouselView();
        ASSERT_EQ(carousel->currentItemIndex(), count / 2);
        const ui::CGRect column = driver->frameInWindow(*carousel);
        const ui::CGRect current = driver->frameInWindow(*carousel->currentItemView());
        EXPECT_DOUBLE_EQ(current.width(), 180);
        EXPECT_NEAR(current.midX(), column.midX(), 0.5);
        EXPECT_EQ(carousel->indexesForVisibleItems().size(), std::min<std::size_t>(3, static_cast<std::size_t>(count)));
        for (std::size_t index : carousel->indexesForVisibleItems()) {
            if (static_cast<long>(index) == carousel->currentItemIndex()) continue;
            auto* item = carousel->itemViewAtIndex(index);
            const ui::CGRect f = driver->frameInWindow(*item);
            EXPECT_TRUE(f.maxX() <= current.minX() || f.minX() >= current.maxX()) << index;
            EXPECT_NEAR(item->superview()->alpha(), 0.4, 1e-6) << index;
        }
        look("side_column_" + std::to_string(count) + ".png");

        // Held halfway to the previous station, the two share the middle side by side.
        if (count > 1) {
            const ui::CGPoint p = driver->centerOf(*carousel);
            const double half = carousel->itemStep() / 2;
            host->window().touchDown(1, p);
            for (int i = 1; i <= 10; ++i) {
                driver->advance(0.02);
                host->window().touchMove(1, {p.x + half * i / 10, p.y});
            }
            host->renderFrame();
            ASSERT_TRUE(carousel->isDragging());
            const long left = static_cast<long>(std::floor(carousel->scrollOffset()));
            const ui::CGRect a = driver->frameInWindow(*carousel->itemViewAtIndex(static_cast<std::size_t>(left)));
            const ui::CGRect b = driver->frameInWindow(*carousel->itemViewAtIndex(static_cast<std::size_t>(left + 1)));
            EXPECT_LE(a.maxX(), b.minX());
            host->window().touchCancel(1);
            driver->advance(1);
        }
        root->view()->subviews().back()->removeFromSuperview();
        player->removeFromParentViewController();
        player.reset();
    }
}

}  // namespace
}  // namespace vantuo::test

namespace vantuo::test {
namespace {

// The carousel's front logo as drawn: its colour at a point away from the
// play icon, and whether the stopped look (the icon over a darkened square)
// is on.
struct FrontLook {
    ui::Renderer::Pixel corner;
    bool iconShown;
};

class StoredListPlayerTest : public PlayerTest {
protected:
    FrontLook front() {
        host->renderFrame();
        auto* item = dynamic_cast<VTOStationCarouselItem*>(player->carouselView()->currentItemView());
        EXPECT_TRUE(item);
        if (!item) return {};
        const ui::CGPoint c = driver->centerOf(*item);
        return {driver->pixelAt({c.x + 50, c.y + 50}),
                !item->playIconBackgroundView().isHidden() && item->playIconView().alpha() > 0};
    }
    static bool isLogo(const ui::Renderer::Pixel& p, int i, double shade = 1) {
        const auto c = logoColour(i);
        return std::abs(p.r - c->red() * 255 * shade) < 4 && std::abs(p.b - c->blue() * 255 * shade) < 4;
    }
};

// A station of the list that lost its stream (its full reply had none):
// laying the carousel out says nothing and its tile shows the station;
// settled on while another plays, it says why, asks for nothing, and the
// station on air plays on.
TEST_F(StoredListPlayerTest, AStationWithoutStreamSaysWhyOnlyWhenSettledOn) {
    storeStations(3);
    auto context = VTOAppDelegate::shared()->managedObjectContext();
    auto lost = EntityManager::sharedInstance()->stationForID(ns::Value(103));
    ASSERT_TRUE(lost);
    for (const auto& stream : lost->objects("streamURLs")) context->deleteObject(stream);
    ASSERT_TRUE(context->save());
    std::vector<std::string> errors;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        kErrorNotification, nullptr, nullptr, [&](const ns::Notification& n) {
            errors.push_back(n.userInfo.get(kNotificationOverlayMessageKey).asString());
        });
    startRouter();
    playFromSection(2);
    report(kRadioStatePlaying);
    present();
    EXPECT_TRUE(errors.empty());
    requests.clear();

    driver->swipe(*player->carouselView(), ui::SwipeDirection::Left);
    driver->advance(2);
    EXPECT_EQ(player->name()->text(), "Station 3");
    ASSERT_NE(item("Station 3"), nullptr);
    EXPECT_EQ(errors, std::vector<std::string>{ns::localized("vto_msg_error_stream_status_is_invalid")});
    EXPECT_TRUE(requests.empty());
    auto radio = VTOStreamerSession::sharedInstance()->radio();
    ASSERT_TRUE(radio);
    EXPECT_EQ(vantuo::player::uidOf(radio->station()), "102");
    EXPECT_EQ(radio->playState(), kRadioStatePlaying);
}

// Swiped to the next station of a card's list while one plays: the new
// station plays, and its logo in front loses the stopped look once it
// plays; a tap stops it and shows the look, a second tap plays it again.
TEST_F(StoredListPlayerTest, TheFrontLogoShowsThePlayStateOfTheStationSwipedTo) {
    storeStations(4);
    startRouter();
    playFromSection(2);
    report(kRadioStatePlaying);
    present();
    EXPECT_EQ(player->name()->text(), "Station 2");
    EXPECT_FALSE(front().iconShown);
    EXPECT_TRUE(isLogo(front().corner, 2));

    driver->swipe(*player->carouselView(), ui::SwipeDirection::Left);
    driver->advance(2);
    auto radio = VTOStreamerSession::sharedInstance()->radio();
    ASSERT_TRUE(radio);
    EXPECT_EQ(vantuo::player::uidOf(radio->station()), "103");
    report(kRadioStateConnecting);
    report(kRadioStatePlaying);
    driver->advance(1);
    EXPECT_EQ(player->name()->text(), "Station 3");
    EXPECT_FALSE(front().iconShown) << "playing, yet the stopped look";
    EXPECT_TRUE(isLogo(front().corner, 3)) << "the logo is darkened while it plays";

    // A tap pauses (the engine reports stopped): the stopped look.
    driver->tap(*player->carouselView()->currentItemView());
    driver->advance(2);
    EXPECT_EQ(VTOStreamerSession::sharedInstance()->radio()->playState(), kRadioStateStopped);
    EXPECT_TRUE(front().iconShown);
    EXPECT_TRUE(isLogo(front().corner, 3, 0.8));
    // Another plays it again, and the look goes.
    driver->tap(*player->carouselView()->currentItemView());
    driver->advance(2);
    report(kRadioStatePlaying);
    driver->advance(1);
    EXPECT_FALSE(front().iconShown);
    EXPECT_TRUE(isLogo(front().corner, 3));
}

}  // namespace
}  // namespace vantuo::test

namespace vantuo::test {
namespace {

// A phone held sideways: the player does not turn with it (portrait only),
// so it stands a quarter turn round in the landscape window, laid out as in
// portrait, with nothing over the slider and the controls.
class PhoneLandscapePlayerTest : public PlayerTest {
protected:
    ui::Screen screen() const override { return *ui::Screen::named("phone-4.7-landscape"); }
};

TEST_F(PhoneLandscapePlayerTest, StaysInPortraitWithTheLogoClearOfTheControls) {
    auto stations = list(3, "Three");
    makeCurrent(stations[1], 3);
    present();
    EXPECT_EQ(player->supportedInterfaceOrientations(), ui::UIInterfaceOrientationMaskPortrait);
    // The title band, the top of the portrait layout, runs down the
    // window's left edge (the device's top).
    const ui::CGRect band = driver->frameInWindow(*player->listTitleView());
    EXPECT_NEAR(band.width(), 80, 0.5);
    EXPECT_NEAR(band.height(), 375, 0.5);
    EXPECT_LE(band.minX(), 20);
    const ui::CGRect window = host->window().bounds();
    const ui::CGRect logo = driver->frameInWindow(*player->carouselView()->currentItemView());
    std::vector<ui::UIView*> controls = {player->volumeSlider(), player->menuButton(), player->likeButton(),
                                         player->sleepTimerButton(), player->titleLabel()};
    for (ui::UIView* v : controls) {
        const ui::CGRect f = driver->frameInWindow(*v);
        EXPECT_FALSE(f.intersects(logo)) << v->className();
        EXPECT_TRUE(window.contains(f)) << v->className();
    }
    // The controls still answer: the sleep timer's button, tapped where it
    // is drawn.
    int timerTaps = 0;
    auto subscription = player->timerTapSignal().subscribe([&](const rx::Unit&) { ++timerTaps; });
    driver->tap(*player->sleepTimerButton());
    EXPECT_EQ(timerTaps, 1);
    look("player_phone_landscape.png");
}

}  // namespace
}  // namespace vantuo::test

namespace vantuo::test {
namespace {

// The pad's full-screen player: the 175-point logo in its 340-point item
// drawn at its own size (enlarged it is blurred), and the song title
// between the logo and the slider.
class PadPlayerTest : public StoredListPlayerTest {
protected:
    ui::Screen screen() const override { return *ui::Screen::named("pad"); }
};

TEST_F(PadPlayerTest, ShowsTheLogoAtItsOwnSizeAndTheSongTitle) {
    storeStations(3);
    // The store has no title for the station yet; its stream has one.
    auto row = EntityManager::sharedInstance()->stationForID(ns::Value(102));
    ASSERT_TRUE(row);
    row->setValue("nowPlaying", ns::Value());
    startRouter();
    playFromSection(2);
    report(kRadioStatePlaying);
    radioOf(*VTOStreamerSession::sharedInstance()->radio())->reportTitle("Artist - Song");
    runUntilIdle();
    present();
    auto* item = player->carouselView()->currentItemView();
    ASSERT_TRUE(item);
    const ui::CGRect frame = driver->frameInWindow(*item);
    EXPECT_NEAR(frame.width(), 340, 0.5);
    const ui::CGPoint c = driver->centerOf(*item);
    EXPECT_TRUE(isLogo(driver->pixelAt({c.x + 80, c.y}), 2));
    EXPECT_FALSE(isLogo(driver->pixelAt({c.x + 120, c.y}), 2)) << "the logo is drawn past its own size";
    EXPECT_EQ(driver->textOf(*player->titleLabel()), "Artist - Song");
    const ui::CGRect title = driver->frameInWindow(*player->titleLabel());
    EXPECT_GT(title.height(), 10);
    EXPECT_GE(title.minY(), frame.maxY());
    EXPECT_LE(title.maxY(), driver->frameInWindow(*player->volumeSlider()).minY());
    EXPECT_TRUE(driver->isVisible(*player->titleLabel()));
    look("player_pad_playing.png");
}

// The pad in landscape: the side column is one player that lives through
// every radio change. Prepared at launch from a stored list (an array), it
// follows a station a home card plays from its section (a fetched list):
// that station in front, its colour, its title, and a tap on it pauses it.
class SideColumnFollowsTest : public StoredListPlayerTest {
protected:
    ui::Screen screen() const override { return *ui::Screen::named("pad-landscape"); }
    // The root of a signed-in listener, its side column as `player`.
    void showRoot() {
        auto rootController = VTORootViewController::initWithUser(mapping::JSONAdapter::modelOfClass<VTOUser>(
            ns::Value::dict({{"id", ns::Value(7)}, {"userType", ns::Value("ANONYMOUS_RU")}})));
        root = rootController;
        host->window().setRootViewController(root);
        settle();
        ASSERT_TRUE(rootController->isSidePlayerEmbedded());
        player =
            std::dynamic_pointer_cast<VTOFullscreenPlayerController>(rootController->fullscreenPlayerViewController());
        ASSERT_TRUE(player);
    }
};

TEST_F(SideColumnFollowsTest, TheColumnShowsTheStationACardPlays) {
    storeStations(4);
    auto stored = list(3, "Last list");
    makeCurrent(stored[2]);
    ASSERT_NO_FATAL_FAILURE(showRoot());

    for (int card : {3, 1}) {
        SCOPED_TRACE(card);
        playFromSection(card);
        report(kRadioStatePlaying);
        settle();
        auto* item = dynamic_cast<VTOStationCarouselItem*>(player->carouselView()->currentItemView());
        ASSERT_TRUE(item);
        EXPECT_EQ(vantuo::player::uidOf(item->station()), std::to_string(100 + card));
        EXPECT_EQ(player->name()->text(), "Station " + std::to_string(card));
        EXPECT_FALSE(front().iconShown);
        EXPECT_TRUE(isLogo(front().corner, card)) << "another logo in front";
        const auto colour = VTOFullscreenPlayerController::backgroundColorForImage(item->logoImage());
        ASSERT_TRUE(colour);
        EXPECT_EQ(player->view()->backgroundColor()->hexString(), colour->hexString());
        ns::NotificationCenter::defaultCenter().post(kNowPlayingSavedNotification);
        driver->advance(30);
        EXPECT_EQ(driver->textOf(*player->titleLabel()), "Song " + std::to_string(card));
    }
    // A tap on the front logo pauses the station it shows.
    requests.clear();
    driver->tap(*player->carouselView()->currentItemView());
    driver->advance(2);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().name, kPauseNotification);
    EXPECT_EQ(requests.back().station, "Station 1");
    look("side_column_playing.png");
}

// The column's colour fades to the logo of the station brought to the
// front; a tap on the menu meanwhile opens the menu all the same.
TEST_F(SideColumnFollowsTest, TheMenuOpensWhileTheColumnsColourFades) {
    storeStations(2);
    auto stored = list(2, "Last list");
    makeCurrent(stored[1]);
    ASSERT_NO_FATAL_FAILURE(showRoot());
    playFromSection(2);
    report(kRadioStatePlaying);
    settle();
    const std::string before = player->view()->backgroundColor()->hexString();

    playFromSection(1);
    report(kRadioStatePlaying);
    driver->advance(0.05);
    host->renderFrame();
    auto* item = dynamic_cast<VTOStationCarouselItem*>(player->carouselView()->currentItemView());
    ASSERT_TRUE(item);
    const auto colour = VTOFullscreenPlayerController::backgroundColorForImage(item->logoImage());
    ASSERT_TRUE(colour);
    ASSERT_NE(colour->hexString(), before);
    driver->tap(*player->menuButton());
    driver->advance(0.5);
    EXPECT_EQ(player->view()->backgroundColor()->hexString(), colour->hexString()) << "no fade to the new logo";
    auto sheet = ui::AlertPresenter::visibleAlert();
    ASSERT_TRUE(sheet) << "the tap during the fade was lost";
    EXPECT_TRUE(sheet->indexOfAction(ns::localized("vto_btn_shareStation")).has_value());
}

}  // namespace
}  // namespace vantuo::test

namespace vantuo::test {
namespace {

// Opened from the sticky bar after the stream's title has moved on, the
// player shows the bar's title, not the older one the store holds for the
// station (its titles come from the web service, a song or more behind).
class OpenedFromTheBarTest : public StoredListPlayerTest {};

TEST_F(OpenedFromTheBarTest, ShowsTheTitleTheBarShows) {
    storeStations(3);
    auto row = EntityManager::sharedInstance()->stationForID(ns::Value(102));
    ASSERT_TRUE(row);
    row->setValue("nowPlaying", ns::Value("Sofia Brandt - Every Little Light"));
    root = VTORootViewController::initWithUser(mapping::JSONAdapter::modelOfClass<VTOUser>(
        ns::Value::dict({{"id", ns::Value(7)}, {"userType", ns::Value("REGULAR")}})));
    host->window().setRootViewController(root);
    settle();
    playFromSection(2);
    report(kRadioStatePlaying);
    auto engine = radioOf(*VTOStreamerSession::sharedInstance()->radio());
    engine->reportTitle("Sofia Brandt - Every Little Light");
    driver->advance(5);
    engine->reportTitle("Kite Avenue - Weekend Forever");
    settle();

    auto* bar = driver->find<VTOStickyPlayerStationBannerView>();
    ASSERT_TRUE(bar);
    EXPECT_EQ(driver->textOf(*bar->titleLabel()), "Kite Avenue - Weekend Forever");
    driver->tap(*bar->stationLabel());
    driver->advance(2);
    settle();
    player = std::dynamic_pointer_cast<VTOFullscreenPlayerController>(root->presentedViewController());
    ASSERT_TRUE(player);
    EXPECT_EQ(player->name()->text(), "Station 2");
    EXPECT_EQ(driver->textOf(*player->titleLabel()), "Kite Avenue - Weekend Forever");

    // It follows the stream from there, and the store's news does not
    // take the place of the song on air.
    engine->reportTitle("Mara Lind - Northern Lines");
    ns::NotificationCenter::defaultCenter().post(kNowPlayingSavedNotification);
    driver->advance(1);
    EXPECT_EQ(driver->textOf(*player->titleLabel()), "Mara Lind - Northern Lines");
    look("player_opened_from_bar.png");
}

}  // namespace
}  // namespace vantuo::test

namespace vantuo::test {
namespace {

// The volume slider is the device's volume, which casting turns to 0 while
// the receiver plays and back when the session ends: the slider shows each
// as it happens, and moving it sets the device's volume.
class CastingPlayerTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        sdk::CastContext::resetForTesting();
        media::SystemVolume::resetForTesting();
        GoogleCastManager::resetSharedForTesting();
        manager = GoogleCastManager::sharedInstance();
    }
    void TearDown() override {
        manager.reset();
        GoogleCastManager::resetSharedForTesting();
        sdk::CastContext::resetForTesting();
        media::SystemVolume::resetForTesting();
        PlayerTest::TearDown();
    }
    // Whether the drawn track is filled (white) at a fraction of its width.
    bool filledAt(double fraction) {
        host->renderFrame();
        const ui::CGRect f = driver->frameInWindow(*player->volumeSlider());
        const auto p = driver->pixelAt({f.minX() + f.width() * fraction, f.midY()});
        return p.r > 235 && p.g > 235 && p.b > 235;
    }
    ui::CGPoint thumbCentre() const {
        ui::UISlider& s = *player->volumeSlider();
        const ui::CGRect t = s.thumbRectForBounds(s.bounds(), s.trackRectForBounds(s.bounds()), s.value());
        const ui::CGRect f = driver->frameInWindow(s);
        return {f.minX() + t.midX(), f.minY() + t.midY()};
    }
    std::shared_ptr<GoogleCastManager> manager;
    sdk::ScriptedCastReceiver receiver;
};

TEST_F(CastingPlayerTest, TheVolumeSliderShowsTheDevicesVolume) {
    media::SystemVolume::setOutputVolume(0.8f);
    storeStations(2);
    startRouter();
    playFromSection(1);
    report(kRadioStatePlaying);
    present();
    EXPECT_TRUE(filledAt(0.6));
    EXPECT_FALSE(filledAt(0.95));

    receiver.connect();
    ASSERT_EQ(receiver.loads().size(), 1u);
    ASSERT_FLOAT_EQ(media::SystemVolume::outputVolume(), 0.0f);
    driver->advance(0.5);
    EXPECT_FALSE(filledAt(0.3)) << "casting silenced the device; the slider still shows its volume before";

    // The listener turns the device up while the receiver plays.
    const ui::CGRect f = driver->frameInWindow(*player->volumeSlider());
    driver->pan(thumbCentre(), {f.minX() + f.width() / 2, f.midY()});
    driver->advance(0.5);
    EXPECT_NEAR(media::SystemVolume::outputVolume(), 0.5, 0.06);
    EXPECT_TRUE(filledAt(0.3));
    EXPECT_FALSE(filledAt(0.7));

    receiver.disconnect();
    driver->advance(0.5);
    EXPECT_FLOAT_EQ(media::SystemVolume::outputVolume(), 0.8f);
    EXPECT_TRUE(filledAt(0.6));
    EXPECT_FALSE(filledAt(0.95));
    look("player_volume_after_cast.png");
}

}  // namespace
}  // namespace vantuo::test

namespace vantuo::test {
namespace {

// A podcast's episode played from the podcast's page, then the player
// opened over the page: the front logo shows it playing, and taps on it
// pause and resume that episode, never the podcast's first.
class EpisodePlayerTest : public PlayerTest {
protected:
    static ns::Value episode(int number, const std::string& title) {
        return ns::Value::dict({{"title", title},
                                {"streamUrl", "http://radio.test/science/" + std::to_string(number) + ".mp3"},
                                {"episode", number},
                                {"published", "Mon, 22 Nov 2026 10:00:00 +0000"},
                                {"contentType", "audio/mpeg"}});
    }
    // Newest first, as the service sends them.
    static ns::Value podcast() {
        return station(ns::Value::dict({{"id", 4711},
                                        {"subdomain", "science"},
                                        {"name", "Science at Noon"},
                                        {"stationType", "podcast"},
                                        {"playable", "PLAYABLE"},
                                        {"podcastUrls", ns::Array{episode(3, "Episode 3: Silence"),
                                                                  episode(2, "Episode 2: Echoes"),
                                                                  episode(1, "Episode 1: Sound waves")}}})
                           .toJSON());
    }
    // The drawn front logo: darkened under the stopped look, or not.
    bool frontDimmed() {
        host->renderFrame();
        auto* item = dynamic_cast<VTOStationCarouselItem*>(player->carouselView()->currentItemView());
        EXPECT_TRUE(item);
        if (!item) return false;
        const ui::CGPoint c = driver->centerOf(*item);
        const auto p = driver->pixelAt({c.x + 50, c.y - 50});
        return p.r < 200;  // the placeholder's 222, darkened to 178
    }
    std::int64_t requestedEpisode() const {
        const ns::Value* e = lastInfo.find("podcastEpisode");
        return e ? e->asInt() : -1;
    }
    ns::Value lastInfo;
};

TEST_F(EpisodePlayerTest, TheFrontLogoShowsAndControlsTheEpisodeOnAir) {
    startRouter();
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        kPauseNotification, nullptr, nullptr, [this](const ns::Notification& n) { lastInfo = n.userInfo; });
    auto playToken = ns::NotificationCenter::defaultCenter().addObserver(
        kPlayNotification, nullptr, nullptr, [this](const ns::Notification& n) { lastInfo = n.userInfo; });
    auto page = VTOPodcastEpisodeListViewController::initWithType(VTOContentTypeFull, podcast(), "Episodes", "", "");
    root = ui::UIViewController::make<ui::UINavigationController>(page);
    host->window().setRootViewController(root);
    settle();
    VTOPodcastEpisodeTableViewCell* row = nullptr;
    for (int i = 0; i < page->tableView()->numberOfRowsInSection(0); ++i) {
        auto* cell = dynamic_cast<VTOPodcastEpisodeTableViewCell*>(
            page->tableView()->cellForRowAtIndexPath(ui::NSIndexPath(i, 0)).get());
        if (cell && cell->podcastEpisode() && cell->podcastEpisode()->title() == "Episode 1: Sound waves") row = cell;
    }
    ASSERT_TRUE(row);
    driver->tap(row->episodeView().playButton());
    settle();
    report(kRadioStatePlaying);
    auto radio = VTOStreamerSession::sharedInstance()->radio();
    ASSERT_TRUE(radio);
    const std::int64_t onAir = radio->podcastEpisode();
    ASSERT_EQ(VTORadioStreamer::streamURLForStation(radio->station(), onAir),
              std::optional<std::string>("http://radio.test/science/1.mp3"));

    player = VTOFullscreenPlayerController::init();
    root->presentViewController(player, false);
    settle();
    EXPECT_EQ(player->name()->text(), "Science at Noon");
    EXPECT_FALSE(frontDimmed()) << "the episode plays, yet the stopped look";

    // A tap pauses the episode on air: the stopped look.
    driver->tap(*player->carouselView()->currentItemView());
    driver->advance(2);
    EXPECT_EQ(requestedEpisode(), onAir);
    EXPECT_EQ(VTOStreamerSession::sharedInstance()->radio()->playState(), kRadioStateStopped);
    EXPECT_TRUE(frontDimmed());
    // Another plays the same episode again, and the look goes.
    driver->tap(*player->carouselView()->currentItemView());
    driver->advance(2);
    EXPECT_EQ(requestedEpisode(), onAir);
    radio = VTOStreamerSession::sharedInstance()->radio();
    ASSERT_TRUE(radio);
    EXPECT_EQ(VTORadioStreamer::streamURLForStation(radio->station(), radio->podcastEpisode()),
              std::optional<std::string>("http://radio.test/science/1.mp3"));
    report(kRadioStatePlaying);
    driver->advance(1);
    EXPECT_FALSE(frontDimmed());
    look("player_episode_playing.png");
}

}  // namespace
}  // namespace vantuo::test

namespace vantuo::test {
namespace {

// The player made ahead while nothing plays yet (a slow service holds the
// first radio back) takes the colours of the station played later, even
// when the card's play-info has its logo only as an address: the logo's
// colour behind readable labels, not the light grey of no station. A light
// logo swiped to later keeps the labels readable too.
class MadeAheadPlayerTest : public StoredListPlayerTest {
protected:
    // The relative luminance of a drawn pixel, and the contrast of two.
    static double luminance(const ui::Renderer::Pixel& p) {
        auto channel = [](double c) {
            c /= 255;
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(p.r) + 0.7152 * channel(p.g) + 0.0722 * channel(p.b);
    }
    static double contrast(const ui::Renderer::Pixel& a, const ui::Renderer::Pixel& b) {
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    }
    // The drawn background beside a label, and its text's contrast with it
    // (the pixel of the label that differs most from the background).
    std::pair<ui::Renderer::Pixel, double> drawn(ui::UILabel& label) {
        host->renderFrame();
        const ui::CGRect f = driver->frameInWindow(label);
        const auto background = driver->pixelAt({4, f.midY()});
        double best = 1;
        for (double y = f.minY(); y < f.maxY(); y += 1)
            for (double x = f.minX(); x < f.maxX(); x += 1) best = std::max(best, contrast(background, driver->pixelAt({x, y})));
        return {background, best};
    }
};

TEST_F(MadeAheadPlayerTest, TheFirstRadioBringsItsColoursAndTheLabelsStayReadable) {
    storeStations(2);
    struct Logo {
        int station;
        ui::UIColorPtr colour;
    };
    const Logo logos[] = {{1, ui::UIColor::colorWithRGBA(0.1, 0.45, 0.75, 1)},
                          {2, ui::UIColor::colorWithRGBA(0.95, 0.9, 0.85, 1)}};
    for (const Logo& logo : logos) {
        const std::string address = "http://logo.test/s" + std::to_string(logo.station) + "-175.png";
        VTOImageCache::instance().setImage(ui::UIImage::imageWithColor(*logo.colour, {175, 175}), address);
        auto row = EntityManager::sharedInstance()->stationForID(ns::Value(100 + logo.station));
        ASSERT_TRUE(row);
        row->setValue("logo175x175Digest", ns::Value());
        row->setValue("logo175x175", ns::Value(address));
    }
    startRouter();
    player = VTOFullscreenPlayerController::init();
    player->prepare(host->window());
    player->drawPictureAhead();
    playFromSection(1);
    report(kRadioStatePlaying);
    root->presentViewController(player, false);
    settle();
    ASSERT_EQ(player->name()->text(), "Station 1");
    auto [background, text] = drawn(*player->name());
    EXPECT_GT(background.b, background.r + 60) << "not the logo's colour: " << int(background.r) << ","
                                               << int(background.g) << "," << int(background.b);
    EXPECT_GE(text, 3) << "the station's name is hard to read";
    look("player_made_ahead.png");

    driver->swipe(*player->carouselView(), ui::SwipeDirection::Left);
    driver->advance(2);
    report(kRadioStatePlaying);
    settle();
    ASSERT_EQ(player->name()->text(), "Station 2");
    for (ui::UILabel* label : {player->name(), player->titleLabel()}) {
        std::tie(background, text) = drawn(*label);
        EXPECT_LT(std::abs(background.r - background.b), 30) << "not the light logo's colour";
        EXPECT_GE(text, 3) << "hard to read: " << label->text();
    }
    look("player_light_logo.png");
}

}  // namespace
}  // namespace vantuo::test
