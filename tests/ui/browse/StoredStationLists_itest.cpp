// The two station lists over the local store against a real SQLite store
// and the fake web service: the editor's picks of the discovery page and
// the show-all list the home's headers open.

#include <gtest/gtest.h>

#include <thread>

#include "device/Device.h"
#include "foundation/Bundle.h"
#include "model/PlayRequest.h"
#include "playback/NSManagedObject+PlayingInfo.h"
#include "playback/PlaybackFixture.h"
#include "share/UserActivity.h"
#include "ui/browse/ListFixture.h"
#include "ui/browse/StationListContainer.h"
#include "ui/browse/StationsTableViewController.h"
#include "ui/browse/VTOBrowserViewController.h"
#include "ui/browse/VTOStationListViewController.h"
#include "ui/player/VTOStickyPlayerViewController.h"

namespace {

using namespace vantuo;
using vantuo::test::SeedStation;

class StoredListTest : public vantuo::test::ListTest {
protected:
    // Editor's picks in the store: ranks 0, 1, …; `withLogo` false leaves
    // the first without logo bytes and addresses.
    void seedPicks(int count, bool withLogo = true) {
        silenceHomeRequests();
        std::vector<SeedStation> rows;
        for (int i = 0; i < count; ++i) {
            SeedStation s;
            s.id = 500 + i;
            s.name = "Pick " + std::to_string(i);
            rows.push_back(s);
        }
        seed(rows);
        auto context = em_->createPrivateContext();
        context->performAndWait([&] {
            for (int i = 0; i < count; ++i) {
                auto s = stored(*context, 500 + i);
                ASSERT_TRUE(s);
                s->setValue("editorTip", true);
                s->setValue("editorRank", i);
                s->setValue("country", "Germany");
                if (i == 0 && !withLogo) s->setValue("logo100x100Digest", ns::Value());
            }
            ASSERT_TRUE(context->save());
        });
        ns::DispatchQueue::drainAll();
        runUntilIdle();
    }
    static cd::ManagedObjectPtr stored(cd::ManagedObjectContext& context, long long id) {
        cd::FetchRequest request(model::kStationEntity);
        request.predicate = cd::key("id") == vantuo::test::kSeedIdBase + id;
        auto found = context.executeFetchRequest(request);
        return found && !found->empty() ? found->front() : nullptr;
    }
    // The editor's picks in a browse page, as the discovery page shows them.
    std::shared_ptr<StationsTableViewController> showPicks(std::size_t limit = 0) {
        auto picks = std::dynamic_pointer_cast<StationsTableViewController>(
            ui::UIStoryboard::storyboardWithName("Radio")->instantiateViewControllerWithIdentifier("StationsList"));
        EXPECT_TRUE(picks);
        picks->setFetchLimit(limit);
        picks->setStationPredicate(cd::key("editorTip") == true);
        picks->setListName(ns::localized("vto_label_editorialPicks"));
        page_ = ui::UIViewController::make<VTOBrowserViewController>();
        showInNavigation(page_);
        page_->addViewForController(picks, *page_->view());
        picks->view()->setTranslatesAutoresizingMaskIntoConstraints(true);
        picks->view()->setFrame({0, 0, 375, 500});
        settle();
        return picks;
    }
    std::shared_ptr<StationListContainer> showAllList(const std::string& listNameKey,
                                                      const std::string& profile = "phone-4.7") {
        auto list = std::dynamic_pointer_cast<StationListContainer>(
            ui::UIStoryboard::storyboardWithName("Radio")->instantiateViewControllerWithIdentifier("StationListContainer"));
        EXPECT_TRUE(list);
        list->setListName(ns::localized(listNameKey));
        list->setFetchPredicate(cd::key("sectionPosition") == 2L);
        list->setSortDescriptors({cd::SortDescriptor("highlightPosition", true)});
        list->setAnalyticsScreenName("Discover Stations near you list A-Z");
        showInNavigation(list, profile);
        return list;
    }
    std::shared_ptr<VTOBrowserViewController> page_;
};

// Without a limit the picks show three rows; a row without logo bytes shows
// the default logo and asks the service for the station once, however often
// the list is drawn again.
TEST_F(StoredListTest, EditorsPicksShowAtMostThreeRowsAndTheDefaultLogo) {
    service_->script("search/editorstips", vantuo::test::FakeResponse::error(500, 500, "busy"));
    // (A station the service says it does not know would be deleted.)
    service_->script("search/station", vantuo::test::FakeResponse::error(500, 500, "busy"));
    seedPicks(5, false);
    auto picks = showPicks();
    auto& table = *picks->tableView();
    snapshotIfAsked("editors-picks");
    EXPECT_EQ(picks->fetchLimit(), 3u);
    ASSERT_EQ(table.numberOfRowsInSection(0), 3);
    auto first = std::dynamic_pointer_cast<StationListCell>(table.cellForRowAtIndexPath(ui::NSIndexPath(0, 0)));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->titleLabel()->text(), "Pick 0");
    EXPECT_EQ(first->stationLogo()->image(), ui::UIImage::imageNamed("default_station_logo_100"));
    EXPECT_EQ(first->detailsLabel()->text(), " kbps, Germany, ");
    EXPECT_EQ(first->playButton()->imageForState(ui::UIControlStateNormal), ui::UIImage::imageNamed("list_play"));
    for (int i = 0; i < 3; ++i) {
        picks->updateGUI();
        driver_->advance(0.3);
    }
    settle();
    std::size_t asked = 0;
    for (const auto& r : service_->requestsFor("search/station"))
        if (r.param("station") == "station500") ++asked;
    EXPECT_EQ(asked, 1u);
    EXPECT_EQ(table.rectForHeaderInSection(0).height(), 53);
    EXPECT_EQ(table.rectForRowAtIndexPath(ui::NSIndexPath(0, 0)).height(), 74);

    // The header opens the full editor's-picks list on the page's stack.
    driver_->tap(*driver_->findByText(ns::localized("vto_label_editorialPicks")));
    driver_->advance(1);
    auto* list = dynamic_cast<VTOStationListViewController*>(listNav_->topViewController());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->type(), VTOContentTypeFull);
    EXPECT_EQ(list->filter()->type(), VTOStationFilterTypeEditorTips);
    EXPECT_EQ(list->placeholderText(), ns::localized("vto_label_editorialPicksEmpty"));
    EXPECT_EQ(list->analyticsScreenName(), "Discover Editors picks List");
}

// The titles now playing are asked for every 10 seconds while the picks
// are shown; leaving stops it, coming back starts it again, and the picks
// themselves are asked again only 300 seconds after the last answer.
TEST_F(StoredListTest, EditorsPicksRefreshOnlyWhileShown) {
    seedPicks(2);
    auto picks = showPicks();
    EXPECT_TRUE(picks->isNowPlayingTimerRunning());
    EXPECT_EQ(service_->requestCount("search/editorstips"), 1u);
    const auto before = service_->requestCount("search/nowplayingbystations");
    driver_->advance(10.5);
    settle();
    EXPECT_EQ(service_->requestCount("search/nowplayingbystations"), before + 1);

    listNav_->pushViewController(ui::UIViewController::make<ui::UIViewController>(), false);
    driver_->advance(1);
    EXPECT_FALSE(picks->isNowPlayingTimerRunning());
    driver_->advance(30);
    settle();
    EXPECT_EQ(service_->requestCount("search/nowplayingbystations"), before + 1);

    listNav_->popViewControllerAnimated(false);
    driver_->advance(1);
    settle();
    EXPECT_TRUE(picks->isNowPlayingTimerRunning());
    EXPECT_EQ(service_->requestCount("search/editorstips"), 1u) << "asked again within 300 seconds";
    driver_->advance(10);
    settle();
    EXPECT_EQ(service_->requestCount("search/nowplayingbystations"), before + 2);

    listNav_->pushViewController(ui::UIViewController::make<ui::UIViewController>(), false);
    driver_->advance(300);
    listNav_->popViewControllerAnimated(false);
    driver_->advance(1);
    settle();
    EXPECT_EQ(service_->requestCount("search/editorstips"), 2u);
}

// Store saves reload the picks at most once every 0.2 seconds, after the
// last save of a burst.
TEST_F(StoredListTest, ReloadBurstsAreCoalescedWithATrailingReload) {
    seedPicks(1);
    auto picks = showPicks();
    driver_->advance(1);
    const auto start = picks->reloadCount();
    auto save = [] {
        ns::NotificationCenter::defaultCenter().post(cd::kManagedObjectContextDidSaveNotification, nullptr);
    };
    save();
    driver_->advance(0.1);
    save();
    driver_->advance(0.05);
    EXPECT_EQ(picks->reloadCount(), start) << "reloaded inside the window";
    driver_->advance(0.1);
    EXPECT_EQ(picks->reloadCount(), start + 1);
    driver_->advance(1);
    EXPECT_EQ(picks->reloadCount(), start + 1);
    // A save from another thread comes through the same way.
    std::thread([&] { save(); }).join();
    driver_->advance(0.3);
    EXPECT_EQ(picks->reloadCount(), start + 2);
}

// A play tap shows the row loading at once; only the local list reports
// a local play, and a pause reports nothing.
TEST_F(StoredListTest, ShowAllPlayTapsShowLoadingAtOnceAndReportLocalPlays) {
    silenceHomeRequests();
    auto rows = category(2, "Rock", 3, 100);
    rows[1].status = 2;
    seed(rows);
    struct Case {
        const char* listName;
        int row;
        const char* notification;
        bool localEvent;
    };
    const Case cases[] = {
        {"vto_label_localStations", 0, kPlayNotification, true},
        {"vto_label_localStations", 1, kPauseNotification, false},
        {"vto_label_recentlyListened", 0, kPlayNotification, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.listName) + " " + std::to_string(c.row));
        recorder_->clear();
        std::vector<std::string> posted;
        auto token = ns::NotificationCenter::defaultCenter().addObserver(
            "", nullptr, nullptr, [&](const ns::Notification& n) {
                if (n.name == kPlayNotification || n.name == kPauseNotification) posted.push_back(n.name);
            });
        auto list = showAllList(c.listName);
        auto cell = std::dynamic_pointer_cast<StationListCell>(list->stationTable()->cellForRowAtIndexPath(ui::NSIndexPath(c.row, 0)));
        ASSERT_TRUE(cell);
        driver_->tap(*cell->playButton());
        EXPECT_EQ(posted, std::vector<std::string>{c.notification});
        if (c.notification == std::string(kPlayNotification)) {
            EXPECT_EQ(cell->playButton()->imageForState(ui::UIControlStateNormal), ui::UIImage::imageNamed("list_loading"));
            EXPECT_TRUE(cell->activityIndicator()->isAnimating());
        }
        const auto events = recorder_->customEvents();
        const bool local = std::any_of(events.begin(), events.end(), [](const auto& e) {
            return e.name == "PlayLocalStation" && e.attributes.at("screen").asString() == "home";
        });
        EXPECT_EQ(local, c.localEvent);
        token.remove();
    }
}

// In portrait the list keeps its own sticky player under the table (50 on
// a phone, 66 on the pad); in landscape it has none and the slot takes no
// room, and turning back brings a new one.
TEST_F(StoredListTest, ShowAllStickyPlayerOnlyInPortrait) {
    silenceHomeRequests();
    seed(category(2, "Rock", 3, 100));
    struct Case {
        const char* profile;
        device::DeviceProfile device;
        double height;
    };
    const Case cases[] = {
        {"phone-4.7", {device::UserInterfaceIdiom::Phone, device::DeviceOrientation::Portrait}, 50},
        {"pad", {device::UserInterfaceIdiom::Pad, device::DeviceOrientation::Portrait}, 66},
        {"pad-landscape", {device::UserInterfaceIdiom::Pad, device::DeviceOrientation::LandscapeLeft}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        device::Device::setProfileProvider([d = c.device] { return d; });
        auto list = showAllList("vto_label_localStations", c.profile);
        host_->renderFrame();
        snapshotIfAsked(std::string("show-all-") + c.profile);
        EXPECT_EQ(static_cast<bool>(list->stickyPlayerVC()), c.height > 0);
        EXPECT_EQ(list->stickyPlayerContainerHeightConstraint()->constant(), c.height);
        EXPECT_NEAR(list->stickyPlayerContainerView()->frame().height(), c.height, 0.5);
        EXPECT_NEAR(list->stationTable()->frame().maxY(), list->stickyPlayerContainerView()->frame().minY(), 0.5);
        if (c.height > 0) {
            EXPECT_NEAR(list->stickyPlayerVC()->view()->frame().height(), c.height, 0.5);
        } else {
            device::Device::setProfileProvider([] {
                return device::DeviceProfile{device::UserInterfaceIdiom::Pad, device::DeviceOrientation::Portrait};
            });
            list->view()->setNeedsLayout();
            host_->renderFrame();
            EXPECT_TRUE(list->stickyPlayerVC());
        }
    }
    // Every show-all list publishes the same activity value.
    ASSERT_TRUE(share::UserActivity::current());
    EXPECT_EQ(share::UserActivity::current()->activityType(), "vantuo.stationlist.watch");
    EXPECT_EQ(share::UserActivity::current()->userInfo().at("vantuo.stationlist.watch").asString(), "recent");
}

// The home's show-all rows tell under a station's name what the catalogue's
// lists tell (bit rate, country, genres and topics), and the title now
// playing on its own line; on the pad too every line keeps its descenders.
TEST_F(StoredListTest, ShowAllRowsShowTheStationsDetailsWhole) {
    for (const char* profile : {"phone-4.7", "pad"}) {
        SCOPED_TRACE(profile);
        useDevice(profile);
        // The home stores the service's local stations as it always does.
        show(profile);
        home_->showLocalList();
        advance(0.5);
        settle();
        auto list = std::dynamic_pointer_cast<StationListContainer>(nav_->viewControllers().back());
        ASSERT_TRUE(list);
        auto& table = *list->stationTable();
        StationListCell* jazz = nullptr;
        for (int row = 0; row < table.numberOfRowsInSection(0); ++row) {
            auto* cell = dynamic_cast<StationListCell*>(table.cellForRowAtIndexPath(ui::NSIndexPath(row, 0)).get());
            ASSERT_TRUE(cell);
            if (cell->titleLabel()->text() == "Vantuo Jazz") jazz = cell;
            // The station icon stands before a title now playing, never alone.
            EXPECT_EQ(cell->volumeImage()->isHidden(), cell->songLabel()->text().empty()) << cell->titleLabel()->text();
        }
        ASSERT_TRUE(jazz);
        snapshotIfAsked(std::string("show-all-rows-") + profile);
        EXPECT_EQ(driver_->textOf(*jazz->detailsLabel()), "128 kbps, France, Jazz, Music, Culture");
        EXPECT_NE(jazz->songLabel()->text(), jazz->detailsLabel()->text());
        const ui::CGRect row = driver_->frameInWindow(*jazz);
        for (ui::UILabel* label : {jazz->titleLabel(), jazz->detailsLabel(), jazz->songLabel()}) {
            const ui::CGRect frame = driver_->frameInWindow(*label);
            EXPECT_GE(frame.height(), label->font()->lineHeight()) << label->text();
            EXPECT_GE(frame.minY(), row.minY());
            EXPECT_LE(frame.maxY(), row.maxY());
        }
        EXPECT_LE(driver_->frameInWindow(*jazz->titleLabel()).maxY(), driver_->frameInWindow(*jazz->detailsLabel()).minY());
        EXPECT_LE(driver_->frameInWindow(*jazz->detailsLabel()).maxY(), driver_->frameInWindow(*jazz->songLabel()).minY());
    }
}

// A podcast's row in "Recently listened" names the episode a play of it
// plays, its latest, as My stuff and Discover name their podcasts'.
TEST_F(StoredListTest, APodcastsRecentlyListenedRowNamesItsLatestEpisode) {
    silenceHomeRequests();
    SeedStation podcast;
    podcast.id = 610;
    podcast.name = "Night Talk";
    podcast.lastPlayed = 1.7e9;
    seed({podcast});
    auto context = em_->createPrivateContext();
    context->performAndWait([&] {
        auto row = stored(*context, 610);
        ASSERT_TRUE(row);
        row->setValue("type", "podcast");
        for (const char* title : {"Episode 2: Echoes", "Episode 3: Silence", "Episode 1: Sound waves"}) {
            auto episode = context->insertNewObject(model::kPodcastEpisodeEntity);
            episode->setValue("title", title);
            episode->setValue("streamURL", std::string("http://127.0.0.1:9/") + title);
            const int number = title[8] - '0';
            episode->setValue("published", ns::Date(1.6e9 + 86400.0 * number));
            row->addObject("podcastEpisodes", episode);
        }
        ASSERT_TRUE(context->save());
    });
    ns::DispatchQueue::drainAll();
    runUntilIdle();
    show();
    home_->showLastPlayedList();
    advance(0.5);
    settle();
    auto list = std::dynamic_pointer_cast<StationListContainer>(nav_->viewControllers().back());
    ASSERT_TRUE(list);
    auto* cell = dynamic_cast<StationListCell*>(list->stationTable()->cellForRowAtIndexPath(ui::NSIndexPath(0, 0)).get());
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->titleLabel()->text(), "Night Talk");
    EXPECT_EQ(driver_->textOf(*cell->songLabel()), "Episode 3: Silence");
    EXPECT_TRUE(driver_->isVisible(*cell->songLabel()));
}

// The show-all list of a category whose first station plays, or the
// editor's picks with it first: their rows keep the stored titles until
// the stream says one.
class OnAirListTest : public StoredListTest {
protected:
    void TearDown() override {
        list_.reset();
        picks_.reset();
        engine_.reset();
        playback_.reset();
        StoredListTest::TearDown();
    }
    void showPlayingList(bool picks = false) {
        playback_.emplace();
        silenceHomeRequests();
        // Only the seeded picks.
        service_->script("search/editorstips", vantuo::test::FakeResponse::error(500, 500, "busy"));
        seed(category(2, "Rock", 3, 100));
        auto context = em_->createPrivateContext();
        context->performAndWait([&] {
            for (long long id : {100, 101})
                stored(*context, id)->setValue("nowPlaying", "Stored - Song " + std::to_string(id));
            for (long long id : {100, 101, 102}) {
                stored(*context, id)->setValue("editorTip", picks);
                stored(*context, id)->setValue("editorRank", id);
            }
            ASSERT_TRUE(context->save());
        });
        ns::DispatchQueue::drainAll();
        runUntilIdle();
        if (picks) {
            picks_ = showPicks();
            table_ = picks_->tableView();
        } else {
            list_ = showAllList("vto_label_localStations");
            table_ = list_->stationTable();
        }
        ASSERT_TRUE(cell(0) && cell(1));
        ASSERT_EQ(cell(1)->songLabel()->text(), "Stored - Song 101");
        auto row = stored(*main_, 100);
        ASSERT_TRUE(row);
        auto info = playInfoWithStationListName(*row, std::string("Rock"), cd::key("sectionPosition") == 2L,
                                                std::vector<cd::SortDescriptor>{}, false);
        ASSERT_TRUE(info);
        engine_ = playback_->play(PlayRequest::fromPlayInfo(*info)->station());
        ASSERT_TRUE(engine_);
        settle();
        engine_->report(kRadioStatePlaying);
        settle();
    }
    StationListCell* cell(int r) const {
        return dynamic_cast<StationListCell*>(table_->cellForRowAtIndexPath(ui::NSIndexPath(r, 0)).get());
    }

    std::optional<vantuo::test::ScriptedPlayback> playback_;
    std::shared_ptr<StationListContainer> list_;
    std::shared_ptr<StationsTableViewController> picks_;
    ui::UITableView* table_ = nullptr;
    std::shared_ptr<vantuo::test::ScriptedRadio> engine_;
};

// The row of the station on air shows the title its stream carries at
// once, as the sticky bar does, not the one the 10-second poll of the
// service brings later; the other rows keep the stored titles. In the
// show-all list and in the discovery page's editor's picks alike.
class OnAirRowTest : public OnAirListTest, public ::testing::WithParamInterface<bool> {};

TEST_P(OnAirRowTest, TheRowOnAirShowsTheStreamsLatestTitle) {
    ASSERT_NO_FATAL_FAILURE(showPlayingList(GetParam()));
    playSongs(*engine_, [&](const std::string& song) {
        EXPECT_EQ(driver_->textOf(*cell(0)->songLabel()), song);
        EXPECT_TRUE(driver_->isVisible(*cell(0)->songLabel()));
        EXPECT_EQ(driver_->textOf(*cell(1)->songLabel()), "Stored - Song 101");
    });
}

INSTANTIATE_TEST_SUITE_P(Lists, OnAirRowTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "EditorsPicks" : "ShowAllList";
                         });

// A stream that changes its title in every metadata block, a thousand
// times a second: the list configures a row or two a frame, not every row
// for every title, and the row on air ends on the newest title.
TEST_F(OnAirListTest, ATitleFloodCostsTheListARowOrTwoAFrameAndEndsOnTheNewest) {
    ASSERT_NO_FATAL_FAILURE(showPlayingList());
    constexpr int kTitles = 1000;
    constexpr int kTitlesAFrame = 17;  // one a millisecond, a frame every 17
    std::size_t drawn = list_->rowConfigurations(), most = 0;
    for (int i = 0; i < kTitles; ++i) {
        engine_->reportTitle("Flood " + std::to_string(i));
        driver_->advance(0.001);
        if ((i + 1) % kTitlesAFrame != 0) continue;
        host_->renderFrame();
        most = std::max(most, list_->rowConfigurations() - drawn);
        drawn = list_->rowConfigurations();
    }
    EXPECT_LE(most, 2u);
    driver_->advance(VTORadioStreamer::kShownTitleInterval);
    host_->renderFrame();
    EXPECT_EQ(driver_->textOf(*cell(0)->songLabel()), "Flood " + std::to_string(kTitles - 1));
    EXPECT_TRUE(driver_->isVisible(*cell(0)->songLabel()));
    EXPECT_EQ(driver_->textOf(*cell(1)->songLabel()), "Stored - Song 101");
}

}  // namespace
