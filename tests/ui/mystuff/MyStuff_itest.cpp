// My stuff and the for-you page driven as a listener would, against the
// fake web service: the kinds and their segments, reorder mode with the
// full-screen player's pan, refetches after favourites change anywhere,
// the click and screen records, and the for-you page's sections and their
// refetch while it is shown.

#include <gtest/gtest.h>

#include "support/RealTime.h"
#include "device/Device.h"
#include "foundation/Bundle.h"
#include "service/VTOSongStore.h"
#include "service/VTOStationStore.h"
#include "service/VTOUserStore.h"
#include "ui/browse/ListFixture.h"
#include "ui/browse/VTOStationListViewController.h"
#include "ui/mystuff/VTOFavoritesViewController.h"
#include "ui/mystuff/VTOForYouViewController.h"
#include "ui/player/VTOFSPTransitionAnimation.h"
#include "ui/songs/VTOSongListViewController.h"

namespace {

using namespace vantuo;

class PageTest : public test::ListTest {
protected:
    static bool waitFor(const std::function<bool()>& done) {
        return ns::RunLoop::main().runUntil(done, vantuo::test::kRealTimeBound);
    }
};

class MyStuffTest : public PageTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        // The tab interface's transition: its pan pulls up the player.
        origin_ = ui::UIView::make<ui::UIView>();
        transition_ = VTOFSPTransitionAnimation::initForPresentation(origin_);
    }
    void TearDown() override {
        page_.reset();
        transition_.reset();
        VTOFSPTransitionAnimation::resetInstanceForTesting();
        ListTest::TearDown();
    }

    VTOFavoritesViewController& show(VTOFavoritesType type, const std::string& profile = "phone-4.7") {
        page_ = VTOFavoritesViewController::initFavorites(type);
        showInNavigation(page_, profile);
        VTOListViewController* shown = type == VTOFavoritesTypeSongs ? static_cast<VTOListViewController*>(page_->songList().get())
                                       : type == VTOFavoritesTypePodcasts ? page_->podcastList().get()
                                                                          : page_->favoritesList().get();
        EXPECT_TRUE(waitFor([&] { return shown->dataSource()->dataArray().has_value(); }));
        quiet();
        return *page_;
    }
    // Every list's fetch has ended (its request reached the service).
    void quiet() {
        EXPECT_TRUE(waitFor([&] {
            for (VTOContentViewController* list : std::vector<VTOContentViewController*>{
                     page_->favoritesList().get(), page_->songList().get(), page_->podcastList().get()})
                if (list->spinner()->isAnimating()) return false;
            return true;
        }));
        settle();
    }
    bool panEnabled() const { return transition_->pangesture()->isEnabled(); }
    std::string editTitle() const { return driver_->textOf(*page_->editButton()); }
    bool editShown() const { return driver_->isVisible(*page_->editButton()); }

    // The store calls another screen would make (player, station page).
    void favourite(const std::string& station, bool add = true) {
        auto store = VTOStationStore::sharedStore();
        bool done = false;
        (add ? store->addStationBookmark(station) : store->removeStationBookmark(station))
            .subscribe([](const bool&) {}, [&](const ns::Error&) { done = true; }, [&] { done = true; });
        ASSERT_TRUE(waitFor([&] { return done; }));
        settle();
    }
    void like(const std::string& streamTitle) {
        bool done = false;
        VTOSongStore::sharedStore()->addSongBookmark(streamTitle).subscribe(
            [](const bool&) {}, [&](const ns::Error&) { done = true; }, [&] { done = true; });
        ASSERT_TRUE(waitFor([&] { return done; }));
        settle();
    }
    // The favourites requests of one list ("STATION", "PODCAST", "SONG").
    std::size_t asked(const std::string& list) const {
        std::size_t n = 0;
        for (const auto& r : service_->requestsFor("user/bookmarks"))
            if (r.param("list") == list) ++n;
        return n;
    }
    static std::vector<std::string> namesIn(const VTOListViewController& list) {
        std::vector<std::string> names;
        if (const auto& items = list.dataSource()->dataArray())
            for (const auto& item : *items)
                if (auto station = item.getObjectAs<VTOStation>()) names.push_back(station->name().value_or(""));
        return names;
    }
    void tapSegment(long index) {
        ASSERT_TRUE(driver_->tapSegment(*page_->segments()->control(), static_cast<std::size_t>(index)));
        driver_->advance(0.5);
    }
    std::vector<std::string> screenViews() const {
        std::vector<std::string> views;
        for (const auto& r : records("screenView"))
            views.push_back(r.at("screenName").asString() +
                            (r.count("subContent") ? "#" + r.at("subContent").asString() : std::string()));
        return views;
    }

    ui::UIViewPtr origin_;
    std::shared_ptr<VTOFSPTransitionAnimation> transition_;
    std::shared_ptr<VTOFavoritesViewController> page_;
};

// Each kind opens on its own segment and list; only stations and podcasts
// have the edit button. The lists sit 72 points down, under the segments,
// with the edit button at the right above them, and have no sort segments.
TEST_F(MyStuffTest, EachKindOpensOnItsSegmentAndOnlyStationsAndPodcastsCanBeEdited) {
    // Rows to reorder in both lists that have the button.
    favourite("1001");
    favourite("2001");
    struct Case {
        VTOFavoritesType type;
        bool editable;
    };
    for (const Case& c : {Case{VTOFavoritesTypeStations, true}, Case{VTOFavoritesTypeSongs, false},
                          Case{VTOFavoritesTypePodcasts, true}}) {
        SCOPED_TRACE(c.type);
        auto& page = show(c.type);
        auto* control = page.segments()->control();
        EXPECT_EQ(control->selectedSegmentIndex(), static_cast<long>(c.type));
        EXPECT_EQ(*control->titleForSegmentAtIndex(0), "Stations");
        EXPECT_EQ(*control->titleForSegmentAtIndex(1), "Songs");
        EXPECT_EQ(*control->titleForSegmentAtIndex(2), "Podcasts");
        const std::vector<ui::UIView*> containers{page.favorites(), page.songs(), page.podcasts()};
        for (std::size_t i = 0; i < containers.size(); ++i)
            EXPECT_EQ(driver_->isVisible(*containers[i]), i == c.type) << "container " << i;
        EXPECT_EQ(editShown(), c.editable);
        EXPECT_EQ(editTitle(), "Edit");
        const ui::CGRect root = driver_->frameInWindow(*page.view());
        const ui::CGRect list = driver_->frameInWindow(*containers[c.type]);
        EXPECT_DOUBLE_EQ(list.minY() - root.minY(), 72);
        EXPECT_DOUBLE_EQ(list.height(), root.height() - 72);
        const ui::CGRect edit = driver_->frameInWindow(*page.editButton());
        EXPECT_DOUBLE_EQ(edit.maxY() - root.minY(), 72);
        EXPECT_DOUBLE_EQ(edit.maxX(), root.maxX() - 10);
        for (VTOContentViewController* child : std::vector<VTOContentViewController*>{
                 page.favoritesList().get(), page.songList().get(), page.podcastList().get()})
            EXPECT_TRUE(child->sortOrderNames().empty());
    }
}

// The phone keeps the page upright, the pad turns it; on the pad the liked
// songs use the whole width with the pad's taller rows.
TEST_F(MyStuffTest, OnThePadTheLikedSongsFillTheWidthAndThePageTurns) {
    like("Queen - Bohemian Rhapsody");
    like("AC/DC - Back in Black");
    EXPECT_EQ(show(VTOFavoritesTypeSongs).supportedInterfaceOrientations(), ui::UIInterfaceOrientationMaskPortrait);

    device::Device::setProfileProvider([] { return device::DeviceProfile{device::UserInterfaceIdiom::Pad, {}}; });
    auto& page = show(VTOFavoritesTypeSongs, "pad");
    EXPECT_EQ(page.supportedInterfaceOrientations(), ui::UIInterfaceOrientationMaskAll);
    ASSERT_TRUE(waitFor([&] {
        const auto& items = page.songList()->dataSource()->dataArray();
        return items && items->size() == 2;
    }));
    settle();
    snapshotIfAsked("mystuff-songs-pad");
    auto* table = page.songList()->tableView();
    ASSERT_EQ(table->numberOfRowsInSection(0), 2);
    EXPECT_DOUBLE_EQ(driver_->frameInWindow(*table).width(), 768);
    EXPECT_DOUBLE_EQ(table->cellForRowAtIndexPath(ui::NSIndexPath(0, 0))->frame().height(), 62);
    EXPECT_FALSE(editShown());
    device::Device::setProfileProvider(nullptr);
}

// Edit puts the shown list into reorder mode with the player's pan off;
// leaving the kind ends it first and gives the pan back; the songs show no
// edit button.
TEST_F(MyStuffTest, EditReordersWithThePlayersPanOffAndAKindChangeEndsIt) {
    favourite("1001");
    favourite("1002");
    favourite("2001");
    auto& page = show(VTOFavoritesTypeStations);
    EXPECT_EQ(namesIn(*page.favoritesList()), (std::vector<std::string>{"Vantuo Rock", "Vantuo Jazz"}));
    snapshotIfAsked("mystuff-stations");
    ASSERT_TRUE(panEnabled());

    driver_->tap(*page.editButton());
    driver_->advance(0.5);
    EXPECT_EQ(editTitle(), "Done");
    EXPECT_TRUE(page.favoritesList()->tableView()->isEditing());
    EXPECT_FALSE(panEnabled());
    snapshotIfAsked("mystuff-reorder");

    tapSegment(VTOFavoritesTypePodcasts);
    EXPECT_FALSE(page.favoritesList()->tableView()->isEditing());
    EXPECT_TRUE(panEnabled());
    EXPECT_EQ(editTitle(), "Edit");
    EXPECT_TRUE(editShown());
    EXPECT_EQ(page.type(), VTOFavoritesTypePodcasts);

    driver_->tap(*page.editButton());
    driver_->advance(0.5);
    EXPECT_TRUE(page.podcastList()->tableView()->isEditing());
    EXPECT_FALSE(panEnabled());
    tapSegment(VTOFavoritesTypeSongs);
    EXPECT_FALSE(page.podcastList()->tableView()->isEditing());
    EXPECT_TRUE(panEnabled());
    EXPECT_FALSE(editShown());

    // Done on the stations ends reorder mode the same way.
    tapSegment(VTOFavoritesTypeStations);
    driver_->tap(*page.editButton());
    driver_->advance(0.5);
    driver_->tap(*page.editButton());
    driver_->advance(0.5);
    EXPECT_FALSE(page.favoritesList()->tableView()->isEditing());
    EXPECT_TRUE(panEnabled());
    EXPECT_EQ(editTitle(), "Edit");
}

// Edit shows only while the shown list has rows to reorder: not on an
// empty list, there as soon as a favourite added elsewhere arrives, gone
// with the last one (which ends reorder mode and gives the pan back).
TEST_F(MyStuffTest, EditShowsOnlyWhileTheShownListHasRows) {
    auto& page = show(VTOFavoritesTypeStations);
    ASSERT_TRUE(namesIn(*page.favoritesList()).empty());
    EXPECT_TRUE(driver_->isVisible(*page.favoritesList()->placeholderLabel()));
    EXPECT_FALSE(editShown());
    EXPECT_FALSE(driver_->findByText("Edit") && driver_->isVisible(*driver_->findByText("Edit")));

    favourite("1001");
    EXPECT_TRUE(waitFor([&] {
        driver_->advance(0.1);
        return editShown();
    })) << "no Edit once the stations have a row";
    tapSegment(VTOFavoritesTypePodcasts);
    EXPECT_FALSE(editShown()) << "Edit on the empty podcasts";

    favourite("2001");
    ASSERT_TRUE(waitFor([&] {
        driver_->advance(0.1);
        return editShown();
    }));
    driver_->tap(*page.editButton());
    driver_->advance(0.5);
    ASSERT_TRUE(page.podcastList()->tableView()->isEditing());
    ASSERT_FALSE(panEnabled());
    favourite("2001", false);
    EXPECT_TRUE(waitFor([&] {
        driver_->advance(0.1);
        return !editShown();
    }));
    EXPECT_FALSE(page.podcastList()->tableView()->isEditing());
    EXPECT_TRUE(panEnabled());
    tapSegment(VTOFavoritesTypeStations);
    EXPECT_TRUE(editShown());
    EXPECT_EQ(editTitle(), "Edit");
}

// A screen pushed over the page in reorder mode (a tapped station's page)
// must not leave the pan off on every other screen.
TEST_F(MyStuffTest, LeavingThePageInReorderModeGivesThePlayersPanBack) {
    favourite("1001");
    auto& page = show(VTOFavoritesTypeStations);
    driver_->tap(*page.editButton());
    driver_->advance(0.5);
    ASSERT_FALSE(panEnabled());

    listNav_->pushViewController(ui::UIViewController::make<ui::UIViewController>(), true);
    driver_->advance(1);
    EXPECT_TRUE(panEnabled());
    EXPECT_FALSE(page.favoritesList()->tableView()->isEditing());

    listNav_->popViewControllerAnimated(true);
    driver_->advance(1);
    EXPECT_EQ(editTitle(), "Edit");
    EXPECT_TRUE(panEnabled());
}

// Favourites changed anywhere else fetch the page's lists again: a station
// change both station lists, a liked song the songs.
TEST_F(MyStuffTest, FavouritesChangedElsewhereFetchTheListsAgain) {
    favourite("1001");
    auto& page = show(VTOFavoritesTypeStations);
    EXPECT_EQ(namesIn(*page.favoritesList()), std::vector<std::string>{"Vantuo Rock"});
    const std::size_t stations = asked("STATION"), podcasts = asked("PODCAST"), songs = asked("SONG");

    favourite("2001");
    EXPECT_TRUE(waitFor([&] { return namesIn(*page.podcastList()) == std::vector<std::string>{"Vantuo Talk"}; }));
    favourite("1001", false);
    EXPECT_TRUE(waitFor([&] { return namesIn(*page.favoritesList()).empty(); }));
    quiet();
    EXPECT_GE(asked("STATION"), stations + 2);
    EXPECT_GE(asked("PODCAST"), podcasts + 2);
    EXPECT_EQ(asked("SONG"), songs);
    // The empty list shows its text.
    EXPECT_TRUE(driver_->isVisible(*page.favoritesList()->placeholderLabel()));
    EXPECT_EQ(page.favoritesList()->placeholderLabel()->text(), ns::localized("vto_label_myStationsEmpty"));

    like("Queen - Bohemian Rhapsody");
    EXPECT_TRUE(waitFor([&] {
        const auto& items = page.songList()->dataSource()->dataArray();
        return items && items->size() == 1;
    }));
    EXPECT_GT(asked("SONG"), songs);
}

// Each segment change reports one click and one screen view; the page's
// appearance reports its own; tapping the selected segment reports nothing.
TEST_F(MyStuffTest, EachSegmentChangeReportsOneClickAndOneScreenView) {
    show(VTOFavoritesTypeStations);
    EXPECT_EQ(screenViews(), std::vector<std::string>{"MyFavorites#Stations"});
    tags_->clear();
    for (long segment : {1, 2, 2, 0}) tapSegment(segment);
    EXPECT_EQ(clickSchemes(), (std::vector<std::string>{"Favorite Songs", "Favorite Podcasts", "Favorite Stations"}));
    for (const auto& click : records("click")) EXPECT_EQ(click.at("element").asString(), "Button");
    EXPECT_EQ(screenViews(),
              (std::vector<std::string>{"MyFavorites#Songs", "MyFavorites#Podcasts", "MyFavorites#Stations"}));
    // The children have no screen names of their own.
    EXPECT_EQ(page_->favoritesList()->analyticsScreenName(), "");
}

TEST_F(MyStuffTest, TheKindFollowsTheSegmentsForItsObservers) {
    auto& page = show(VTOFavoritesTypeSongs);
    std::vector<VTOFavoritesType> seen;
    auto observation = page.typeObservable().observe([&](const VTOFavoritesType& t) { seen.push_back(t); }, false);
    tapSegment(2);
    tapSegment(0);
    EXPECT_EQ(seen, (std::vector<VTOFavoritesType>{VTOFavoritesTypePodcasts, VTOFavoritesTypeStations}));
}

// ----------------------------------------------------------------- for you

class ForYouTest : public PageTest {
protected:
    void TearDown() override {
        page_.reset();
        ListTest::TearDown();
    }
    std::size_t recentsAsked() const { return service_->requestCount("user/recents"); }
    void logPlay(const std::string& station) {
        bool done = false;
        VTOUserStore::sharedStore()
            ->postPlayLogWithStation(station, "PLAYING", 0, "http://127.0.0.1:9/s", "radio_station", 0, "mp3", 0)
            .subscribe([](const bool&) {}, [&](const ns::Error&) { done = true; }, [&] { done = true; });
        ASSERT_TRUE(waitFor([&] { return done; }));
        settle();
    }
    std::shared_ptr<VTOForYouViewController> page_;
};

TEST_F(ForYouTest, TwoSectionsOneUnderTheOtherWithTheirTitlesAndScreenView) {
    page_ = VTOForYouViewController::initForYou();
    logPlay("1001");
    showInNavigation(page_);
    driver_->advance(1);
    auto& recents = *page_->recentsList();
    auto& recommended = *page_->recommendedList();
    ASSERT_TRUE(waitFor([&] { return !recents.spinner()->isAnimating() && !recommended.spinner()->isAnimating(); }));
    settle();
    snapshotIfAsked("foryou");
    ASSERT_TRUE(recents.dataSource()->dataArray());
    EXPECT_EQ(recents.dataSource()->dataArray()->size(), 1u);
    EXPECT_TRUE(driver_->findByText("Vantuo Rock"));
    ASSERT_TRUE(recommended.dataSource()->dataArray());
    EXPECT_GT(recommended.tableView()->numberOfRowsInSection(0), 0);
    EXPECT_LE(recommended.tableView()->numberOfRowsInSection(0), 10);
    EXPECT_EQ(recents.type(), VTOContentTypeSection);
    EXPECT_EQ(recents.filter()->type(), VTOStationFilterTypeRecents);
    EXPECT_EQ(recents.length(), 3u);
    EXPECT_EQ(recommended.filter()->type(), VTOStationFilterTypeRecommended);
    EXPECT_EQ(recommended.length(), 10u);
    EXPECT_GT(service_->requestCount("search/recommended"), 0u);
    EXPECT_GT(recentsAsked(), 0u);
    EXPECT_TRUE(driver_->findByText("Recently listened"));
    EXPECT_TRUE(driver_->findByText("Recommended"));
    const ui::CGRect first = driver_->frameInWindow(*recents.view());
    const ui::CGRect second = driver_->frameInWindow(*recommended.view());
    EXPECT_DOUBLE_EQ(first.minY(), driver_->frameInWindow(*page_->contentView()).minY());
    EXPECT_DOUBLE_EQ(second.minY(), first.maxY());
    EXPECT_DOUBLE_EQ(driver_->frameInWindow(*page_->contentView()).maxY(), second.maxY() + 25);
    ns::DispatchQueue::drainAll();
    std::size_t views = 0;
    for (const auto& r : records("screenView")) {
        EXPECT_EQ(r.at("screenName").asString(), "For You Screen");
        EXPECT_EQ(r.count("subContent"), 0u);
        ++views;
    }
    EXPECT_EQ(views, 1u);
}

// While shown, each change of the played station fetches the recents
// again; once the page is covered, changes fetch nothing. (Counted once the
// section's spinner stopped: its request has then reached the service.)
TEST_F(ForYouTest, RecentsFetchAgainOnEachStationChangeOnlyWhileShown) {
    page_ = VTOForYouViewController::initForYou();
    showInNavigation(page_);
    driver_->advance(1);
    auto fetched = [&] {
        EXPECT_TRUE(waitFor([&] { return !page_->recentsList()->spinner()->isAnimating(); }));
        return recentsAsked();
    };
    std::size_t before = fetched();
    logPlay("1001");
    EXPECT_EQ(fetched(), before + 1);
    logPlay("1002");
    EXPECT_EQ(fetched(), before + 2);

    listNav_->pushViewController(ui::UIViewController::make<ui::UIViewController>(), true);
    driver_->advance(1);
    before = fetched();
    logPlay("1001");
    logPlay("1002");
    driver_->advance(1);
    EXPECT_EQ(fetched(), before);
}

}  // namespace
