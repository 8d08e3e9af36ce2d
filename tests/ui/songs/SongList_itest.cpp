// The song lists driven as a listener would, against the fake web service:
// what they ask the song store for, song searches, copying, reordering, and
// the buy button of the rows.

#include <gtest/gtest.h>

#include <iostream>

#include "support/RealTime.h"
#include "foundation/Bundle.h"
#include "foundation/NotificationCenter.h"
#include "model/VTOStation.h"
#include "service/VTOSongStore.h"
#include "share/Pasteboard.h"
#include "ui/UIApplication.h"
#include "ui/browse/ListFixture.h"
#include "ui/kit/MessageBanner.h"
#include "ui/kit/MessageBannerView.h"
#include "ui/songs/VTOITunesLink.h"
#include "ui/songs/VTOSongListViewController.h"
#include "ui/songs/VTOSongTableViewCell.h"

namespace {

using namespace vantuo;

ns::Value rockStation() {
    auto station = mapping::JSONAdapter::modelOfClass<VTOStation>(
        ns::Value::dict({{"id", 1001}, {"subdomain", "rock"}, {"name", "Rock"}, {"stationType", "radio_station"}}));
    return ns::Value(std::shared_ptr<const VTOStation>(station));
}

class SongListTest : public test::ListTest {
protected:
    // Opens the full playlist of the Rock station and returns only once its data source holds an
    // array; settle() then lets the rows lay out, so callers can read cells at once. The fake
    // service's playlist has three rows (checked by the next test).
    std::shared_ptr<VTOSongListViewController> showPlaylist() {
        auto list = VTOSongListViewController::initWithType(VTOContentTypeFull, VTOSongListFilterPlaylist, "Playlist",
                                                            "Playlist see all", "playlists_see_all", rockStation());
        showInNavigation(list);
        EXPECT_TRUE(ns::RunLoop::main().runUntil([&] { return list->dataSource()->dataArray().has_value(); },
                                                 vantuo::test::kRealTimeBound));
        settle();
        return list;
    }
    // dynamic_cast yields null when the cell there is not a VTOSongTableViewCell, so tests that go
    // on to use a row assert it first.
    VTOSongTableViewCell* row(VTOListViewController& list, int i) {
        return dynamic_cast<VTOSongTableViewCell*>(list.tableView()->cellForRowAtIndexPath(ui::NSIndexPath(i, 0)).get());
    }
};

// A section of length 3 asks for three titles; the show-all list built from it asks for 100,
// whatever the section's length was, and keeps the section's title and analytics name.
TEST_F(SongListTest, ASectionAsksForItsLengthAndItsShowAllPageForAHundred) {
    auto section = VTOSongListViewController::initWithType(VTOContentTypeSection, VTOSongListFilterPlaylist, "Playlist",
                                                           "Playlist see all", "playlists_see_all", rockStation());
    section->setLength(3);
    showInNavigation(section);
    section->fetch();
    ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return service_->lastRequest("search/nowPlaying").has_value(); },
                                             vantuo::test::kRealTimeBound));
    // The length set on the section is sent as numberoftitles, and the station's id 1001 is sent
    // as station.
    EXPECT_EQ(service_->lastRequest("search/nowPlaying")->param("numberoftitles"), "3");
    EXPECT_EQ(service_->lastRequest("search/nowPlaying")->param("station"), "1001");

    // The waiting predicate below compares the latest nowPlaying request's count with "100". It
    // passes only when the show-all list itself has asked, not the section.
    auto all = VTOSongListViewController::longSongListControllerFrom(section);
    showInNavigation(all);
    ASSERT_TRUE(ns::RunLoop::main().runUntil(
        [&] { return service_->lastRequest("search/nowPlaying")->param("numberoftitles") == "100"; },
        vantuo::test::kRealTimeBound));
    EXPECT_EQ(all->type(), VTOContentTypeFull);
    EXPECT_EQ(all->title(), "Playlist");
    EXPECT_EQ(all->analyticsScreenName(), "Playlist see all");
}

TEST_F(SongListTest, RowsShowTitleAndArtistAndRapidTapsSearchOnce) {
    auto list = showPlaylist();
    // Row 2's labels come from the stream title alone; the fake playlist's third entry evidently
    // has no split artist and song fields.
    ASSERT_EQ(list->tableView()->numberOfRowsInSection(0), 3);
    EXPECT_EQ(row(*list, 0)->songView().songLabel().text(), "Bohemian Rhapsody");
    EXPECT_EQ(row(*list, 0)->songView().artistLabel().text(), "Queen");
    // From the stream title alone.
    EXPECT_EQ(row(*list, 2)->songView().songLabel().text(), "the sound of Berlin");
    EXPECT_EQ(row(*list, 2)->songView().artistLabel().text(), "Vantuo Rock");
    EXPECT_FALSE(row(*list, 0)->showPlayingIcon());

    // Collects the item text of each search notification, so both how many searches ran and which
    // row they were for can be checked.
    std::vector<std::string> searches;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        kSongListSearchForSongNotification, nullptr, nullptr, [&](const ns::Notification& n) {
            searches.push_back(n.userInfo.get(kSongListSearchForSongItemKey).asString());
        });
    // Three taps within one turn of the main loop.
    for (int i : {1, 1, 0}) list->didSelectRowAtIndexPath(*list->tableView(), ui::NSIndexPath(i, 0));
    // Nothing is posted while the taps run; the search goes out later.
    EXPECT_TRUE(searches.empty());
    runUntilIdle();
    driver_->advance(0.1);
    // The first tap (row 1) wins, and the two later taps in the same turn are dropped. One search
    // follows, about 0.1 s of driven time after the loop goes idle.
    EXPECT_EQ(searches, (std::vector<std::string>{"Back in Black"}));
    // A tap through the screen searches too.
    driver_->tap(*row(*list, 0));
    driver_->advance(0.1);
    // A tap after the first search is done is not swallowed, so a second search arrives.
    EXPECT_EQ(searches.size(), 2u);
}

TEST_F(SongListTest, OnThePadRowsAreTallerAndTheBuyButtonStaysAtTheRight) {
    // The profile provider makes the device report the pad idiom. It is put back to null at the
    // end so later tests see the default device.
    device::Device::setProfileProvider([] { return device::DeviceProfile{device::UserInterfaceIdiom::Pad, {}}; });
    auto list = VTOSongListViewController::initWithType(VTOContentTypeFull, VTOSongListFilterPlaylist, "Played on Rock",
                                                        "Playlist see all", "playlists_see_all", rockStation());
    showInNavigation(list, "pad");
    EXPECT_TRUE(ns::RunLoop::main().runUntil([&] { return list->dataSource()->dataArray().has_value(); },
                                             vantuo::test::kRealTimeBound));
    settle();
    snapshotIfAsked("song-list-pad");
    ASSERT_TRUE(row(*list, 0));
    // Pad rows are 62 points tall.
    EXPECT_DOUBLE_EQ(row(*list, 0)->frame().height(), 62);
    const ui::CGRect buy = driver_->frameInWindow(row(*list, 0)->songView().buyButton());
    // The buy button's right edge sits within a point of 763, which is 5 points short of the 768
    // edge used here.
    EXPECT_NEAR(buy.maxX(), 768 - 5, 1);
    device::Device::setProfileProvider(nullptr);
}

TEST_F(SongListTest, CopyPutsTheRawStreamTitleOnThePasteboard) {
    auto list = showPlaylist();
    // A known previous value, so a copy that never happened shows up as "old" still on the
    // pasteboard.
    share::Pasteboard::general()->setString("old");
    driver_->longPress(*row(*list, 1));
    // The long press offers only a Copy item.
    EXPECT_EQ(driver_->editMenuTitles(), (std::vector<std::string>{"Copy"}));
    EXPECT_TRUE(driver_->tapEditMenuItem("Copy"));
    runUntilIdle();
    // The copy holds the row's raw stream title, not the split artist and song fields.
    EXPECT_EQ(share::Pasteboard::general()->string(), std::optional<std::string>("AC/DC - Back in Black"));
}

TEST_F(SongListTest, APlaylistIgnoresReorderAndLikedSongsSortOnlyOnChange) {
    auto list = showPlaylist();
    list->startReorder();
    // A playlist does not enter editing when asked to reorder.
    EXPECT_FALSE(list->tableView()->isEditing());

    auto liked = VTOSongListViewController::initWithType(VTOContentTypeFull, VTOSongListFilterBookmarks, "My songs", "",
                                                         "my songs", ns::Value());
    showInNavigation(liked);
    settle();
    // Lists the sortalphabetical value of every song-list bookmarks request, in the order the
    // service received them.
    const auto asked = [&] {
        std::vector<std::string> sorts;
        for (const auto& r : service_->requestsFor("user/bookmarks"))
            if (r.param("list") == "SONG") sorts.push_back(r.param("sortalphabetical"));
        return sorts;
    };
    ns::RunLoop::main().runUntil([&] { return !asked().empty(); }, vantuo::test::kRealTimeBound);
    // The liked songs first load in chronological order, which is sortalphabetical=false.
    EXPECT_EQ(asked(), (std::vector<std::string>{"false"}));
    // Index 0 is chronological and index 1 is A to Z, so tapping 1 asks for sortalphabetical=true.
    EXPECT_EQ(liked->sortOrderNames(),
              (std::vector<std::string>{ns::localized("vto_label_chronological"), ns::localized("vto_label_aZ")}));
    // Each change's request reaches the service before the next tap, so the
    // order they arrive in is the order they were asked in; the repeated
    // tap asks nothing (a request of its own would make a fourth entry).
    liked->didTapSortOrder(1);
    settle();
    ns::RunLoop::main().runUntil([&] { return asked().size() >= 2; }, vantuo::test::kRealTimeBound);
    liked->didTapSortOrder(1);
    settle();
    liked->didTapSortOrder(0);
    settle();
    ns::RunLoop::main().runUntil([&] { return asked().size() >= 3; }, vantuo::test::kRealTimeBound);
    EXPECT_EQ(asked(), (std::vector<std::string>{"false", "true", "false"}));
    liked->startReorder();
    // Unlike the playlist, the liked songs list does enter and leave editing.
    EXPECT_TRUE(liked->tableView()->isEditing());
    liked->endReorder();
    EXPECT_FALSE(liked->tableView()->isEditing());
}

// A row's buy button finds the song's store page, and nothing opens it
// (no browser on the desktop): the listener sees a banner, as the website
// row of a station page shows, not only a line in the log.
TEST_F(SongListTest, ABuyWhoseStorePageNothingOpensShowsTheBanner) {
    // Points the store search at the fake service, so the buy's search lands at /store/search
    // there.
    ns::UserDefaults::standard().set(kSongStoreSearchEndpointKey, ns::Value(service_->webBaseURL() + "/store/"));
    service_->setResponder([](const test::RecordedRequest& r, const test::FakeWebService::CatalogueAnswer&)
                               -> std::optional<test::FakeResponse> {
        // Only the store search gets this answer; any other request gets nullopt here.
        if (r.path != "/store/search") return std::nullopt;
        return test::FakeResponse::json(ns::Value::dict(
            {{"resultCount", 1},
             {"results", ns::Array{ns::Value::dict({{"trackViewUrl", "https://itunes.apple.com/us/album/q?i=3"}})}}}));
    });
    std::vector<std::string> refused;
    // The handler records the address and returns false, as though nothing could open it.
    ui::UIApplication::sharedApplication().registerURLScheme("itms", [&](const std::string& url) {
        refused.push_back(url);
        return false;
    });
    auto list = showPlaylist();
    ASSERT_TRUE(row(*list, 0));
    driver_->tap(row(*list, 0)->songView().buyButton());
    EXPECT_TRUE(ns::RunLoop::main().runUntil(
        [&] {
            // The search reply comes back through the dispatch queues, so they are drained on each
            // turn of the wait.
            ns::DispatchQueue::drainAll();
            return !refused.empty();
        },
        vantuo::test::kRealTimeBound));
    // The banner is read before the scheme handler is taken away.
    auto banner = shownBanner();
    // Removing the handler keeps it from outliving this test's captured vector.
    ui::UIApplication::sharedApplication().registerURLScheme("itms", nullptr);
    // The https store address becomes itms, with the default affiliate token appended as at=.
    EXPECT_EQ(refused, (std::vector<std::string>{"itms://itunes.apple.com/us/album/q?i=3&at=9pQrT4"}));
    ASSERT_TRUE(banner) << "no banner";
    EXPECT_EQ(banner->title(), "The song's store page could not be opened.");
    EXPECT_TRUE(driver_->isVisible(*banner));
}

TEST_F(SongListTest, TheBuyButtonShowsOnlyWithAStoreSearchText) {
    // The next steps show that a song with only a stream title gets its label from that title and
    // no buy button, while one with song and artist names does get the button.
    auto view = VTOSongView::view();
    auto jingle = mapping::JSONAdapter::modelOfClass<VTOSongInfo>(ns::Value::dict({{"streamTitle", "Jingle"}}));
    ASSERT_TRUE(jingle);
    view->setSongInfo(*jingle);
    EXPECT_TRUE(view->buyButton().isHidden());
    EXPECT_EQ(view->songLabel().text(), "Jingle");
    view->setSongInfo(*mapping::JSONAdapter::modelOfClass<VTOSongInfo>(
        ns::Value::dict({{"songName", "Song"}, {"artistName", "Artist"}})));
    EXPECT_FALSE(view->buyButton().isHidden());

    // Two subscribers: a click each per tap.
    auto a = view->shoppingSignal().subscribe([](const bool&) {});
    auto b = view->shoppingSignal().subscribe([](const bool&) {});
    view->buyButton().sendActionsForControlEvents(ui::UIControlEventTouchUpInside);
    EXPECT_EQ(clickSchemes(), (std::vector<std::string>{"buySong", "buySong"}));
    // Both subscriptions are ended so they do not stay attached to the view.
    a.dispose();
    b.dispose();
}

}  // namespace
