// The list screen's swipe actions and more menu, driven as a listener
// would against the fake web service: favourites added and removed with
// their notices, refusals, likes on song rows, reorder mode, and the more
// menu's entries.

#include <gtest/gtest.h>

#include "support/RealTime.h"
#include "model/EntityManager.h"
#include "model/PlayRequest.h"
#include "sdk/PushMessaging.h"
#include "service/VTOSongStore.h"
#include "service/VTOStationStore.h"
#include "ui/AlertPresenter.h"
#include "ui/browse/ListFixture.h"
#include "ui/browse/VTOStationCell.h"
#include "ui/browse/VTOStationListStationBannerView.h"
#include "ui/browse/VTOStationListViewController.h"
#include "ui/kit/VTOSongRowCell.h"
#include "ui/kit/VTOTableViewCell.h"
#include "ui/kit/VTOPlayerSupport.h"

namespace {

using namespace vantuo;

// Collects the notifications of some names, with their senders.
struct Notices {
    struct Entry {
        std::string name;
        // Kept only to compare identity, as with `row.get()` or `list.get()` below; the shown code
        // never reads through it.
        const void* sender;
        ns::Value userInfo;
    };
    std::vector<Entry> entries;
    std::vector<ns::NotificationCenter::Token> tokens;
    // Registers one observer per name with no sender filter, so notices from any object are kept
    // in arrival order. The closure captures `this`, so a Notices must live as long as the notices
    // it records; each test keeps it on its own stack for the whole test.
    explicit Notices(std::initializer_list<const char*> names) {
        for (const char* name : names)
            tokens.push_back(ns::NotificationCenter::defaultCenter().addObserver(
                name, nullptr, nullptr,
                [this](const ns::Notification& n) { entries.push_back({n.name, n.sender, n.userInfo}); }));
    }
    // Filters the entries by name, keeping their order, and reads each one's overlay message. For
    // a collector of {success, error}, a clean add gives one success message and an empty error
    // list.
    std::vector<std::string> messages(const std::string& name) const {
        std::vector<std::string> out;
        for (const auto& e : entries)
            if (e.name == name) out.push_back(e.userInfo.get(kNotificationOverlayMessageKey).asString());
        return out;
    }
};

// host_, driver_, service_, showInNavigation, runUntilIdle, snapshotIfAsked and clickSchemes come
// from ListTest.
class ListSwipeTest : public vantuo::test::ListTest {
protected:
    // A search list of the fixture's "Vantuo" stations (two stations, one
    // podcast), shown.
    std::shared_ptr<VTOStationListViewController> showSearchList() {
        auto list = VTOStationListViewController::initWithType(
            VTOContentTypeFull, VTOStationFilter::filterWithType(VTOStationFilterTypeSearch, std::string("Vantuo")),
            "Results", "", "");
        showInNavigation(list);
        // EXPECT rather than ASSERT: a timeout is reported, but the list is still returned to the
        // caller.
        EXPECT_TRUE(ns::RunLoop::main().runUntil(
            [&] { return list->dataSource()->dataArray() && list->dataSource()->dataArray()->size() == 3; },
            vantuo::test::kRealTimeBound));
        // Idle first, then render, so the visible cells exist before rowNamed searches them.
        runUntilIdle();
        host_->renderFrame();
        return list;
    }
    // Searches only the visible cells, matching on the banner's station label. It returns null for
    // a row off screen or a cell of another class, so callers assert before using the result.
    std::shared_ptr<VTOStationCell> rowNamed(VTOListViewController& list, const std::string& name) {
        for (const auto& cell : list.tableView()->visibleCells()) {
            auto row = std::dynamic_pointer_cast<VTOStationCell>(cell);
            if (row && row->banner()->stationLabel()->text() == name) return row;
        }
        return nullptr;
    }
    // Swipes the row open and returns its buttons, first (trailing) first.
    std::vector<ui::UIView*> swipeOpen(ui::UITableViewCell& row) {
        // Swipes left, then advances the manual clock half a second so the swipe settles and the
        // action view is laid out.
        driver_->swipe(row, ui::SwipeDirection::Left);
        driver_->advance(0.5);
        std::vector<ui::UIView*> buttons;
        // With no action view, as in reorder mode, the result is empty; ReorderModeTurnsSwipesOff
        // relies on that.
        if (row.swipeActionsView())
            for (const auto& b : row.swipeActionsView()->subviews()) buttons.push_back(b.get());
        return buttons;
    }
    // Buttons carry their icon as a pattern-image background colour. A button with a plain colour
    // or no colour gives false.
    static bool showsImage(ui::UIView& button, const std::string& name) {
        auto colour = button.backgroundColor();
        return colour && colour->patternImage() && colour->patternImage() == ui::UIImage::imageNamed(name);
    }
    // Whatever the outcome, advances half a second afterwards so a closing row finishes moving
    // before the next swipe. Returns whether `done` held within the real-time bound.
    bool waitUntil(const std::function<bool()>& done) {
        const bool ok = ns::RunLoop::main().runUntil(done, vantuo::test::kRealTimeBound);
        driver_->advance(0.5);
        return ok;
    }
};

// A station row offers the favourite action for its state and the more
// action. A completed add closes the row and names my stations (my
// podcasts for a podcast); the next swipe offers the removal.
TEST_F(ListSwipeTest, FavouriteActionsFollowTheStationsStateAndCloseTheRowWhenDone) {
    // Created before the list is shown so that no notice is missed.
    Notices notices{kSuccessNotification, kErrorNotification};
    auto push = std::make_shared<sdk::PushMessagingRecorder>();
    // The recorder stands in as the shared push messaging until it is reset to null at the end of
    // the test.
    sdk::PushMessaging::setShared(push);
    auto list = showSearchList();
    struct Case {
        const char* name;
        const char* added;
    };
    // One station and one podcast from the three search results, each with the success text it
    // should post.
    for (const Case& c : {Case{"Vantuo Rock", "The station was added to My stations."},
                          Case{"Vantuo Talk", "The podcast was added to My podcasts."}}) {
        SCOPED_TRACE(c.name);
        // Cleared so each case checks only its own notices.
        notices.entries.clear();
        auto row = rowNamed(*list, c.name);
        ASSERT_TRUE(row);
        auto buttons = swipeOpen(*row);
        ASSERT_EQ(buttons.size(), 2u);
        snapshotIfAsked(std::string("list-swipe-") + c.name);
        EXPECT_TRUE(showsImage(*buttons[0], "save_station_menu"));
        EXPECT_TRUE(showsImage(*buttons[1], "options_menu"));
        // The first button lies further right, so the buttons come trailing first.
        EXPECT_GT(driver_->frameInWindow(*buttons[0]).minX(), driver_->frameInWindow(*buttons[1]).minX());
        driver_->tap(*buttons[0]);
        // The row closing is the sign that the add completed.
        ASSERT_TRUE(waitUntil([&] { return !list->tableView()->swipedRow(); }));
        EXPECT_EQ(notices.messages(kSuccessNotification),
                  std::vector<std::string>{c.added});
        EXPECT_TRUE(notices.messages(kErrorNotification).empty());
        // The row is looked up again by name, not reused from before the add.
        buttons = swipeOpen(*rowNamed(*list, c.name));
        ASSERT_EQ(buttons.size(), 2u);
        EXPECT_TRUE(showsImage(*buttons[0], "remove_station_menu"));
        driver_->tap(*buttons[0]);
        ASSERT_TRUE(waitUntil([&] { return !list->tableView()->swipedRow(); }));
        EXPECT_FALSE(VTOStationStore::sharedStore()->isFavoriteStation(rowNamed(*list, c.name)->station()));
    }
    // Four clicks, one add and one removal for each of the two cases, all under the same scheme.
    EXPECT_EQ(clickSchemes(), (std::vector<std::string>{"to_favorite", "to_favorite", "to_favorite", "to_favorite"}));
    EXPECT_EQ(service_->requestCount("user/addstationbookmark"), 2u);
    EXPECT_EQ(service_->requestCount("user/removestationbookmark"), 2u);
    // Each add (not a removal) reports the favourite to push messaging.
    std::vector<long> events;
    for (const auto& e : push->events()) events.push_back(e.eventId);
    // Two events, one per add; the removals post none.
    EXPECT_EQ(events, (std::vector<long>{1002, 1002}));
    sdk::PushMessaging::setShared(nullptr);
}

// A refused favourite shows the generic retry and leaves the row open.
TEST_F(ListSwipeTest, ARefusedFavouriteLeavesTheRowOpenWithTheRetryNotice) {
    Notices notices{kSuccessNotification, kErrorNotification};
    auto list = showSearchList();
    // The fake answers the add with an error response, so the favourite is refused.
    service_->script("user/addstationbookmark", vantuo::test::FakeResponse::error(200, 300, "not now"));
    auto row = rowNamed(*list, "Vantuo Jazz");
    auto buttons = swipeOpen(*row);
    ASSERT_EQ(buttons.size(), 2u);
    driver_->tap(*buttons[0]);
    // The row never closes here, so the first notice of either name is the signal to check.
    ASSERT_TRUE(waitUntil([&] { return !notices.entries.empty(); }));
    EXPECT_EQ(notices.messages(kErrorNotification), std::vector<std::string>{ns::localized("vto_msg_error_genericRetry")});
    EXPECT_TRUE(notices.messages(kSuccessNotification).empty());
    EXPECT_TRUE(list->tableView()->swipedRow().has_value());
    // A negative offset means the row is still shifted left, open.
    EXPECT_LT(row->swipeOffset(), 0);
}

// The more menu's entries: the timer and alarm notices come from the cell
// with its station, details from the list, share through the installed
// handler with the row's frame.
TEST_F(ListSwipeTest, TheMoreMenuPostsItsEntriesWithTheirObjects) {
    // Only three names are observed: share goes through the handler, not through a notification.
    Notices notices{kShowTimerNotification, kShowAlarmNotification, kStationTapNotification};
    std::vector<std::pair<std::string, ui::CGRect>> shared;
    // The handler captures `shared` by reference and is cleared at the end of the test, before
    // `shared` goes out of scope.
    VTOListViewController::setShareHandler([&](const ns::Value& station, ui::UIViewController&, ui::CGRect rect) {
        shared.emplace_back(station.valueForKey("name")->asString(), rect);
    });
    auto list = showSearchList();
    auto row = rowNamed(*list, "Vantuo Jazz");
    ASSERT_TRUE(row);
    const std::vector<std::string> entries{"vto_btn_setSleepTimer", "vto_btn_setAlarm", "vto_btn_shareStation",
                                           "vto_label_stationDetails"};
    for (const auto& entry : entries) {
        // A fresh swipe is needed for each entry, because the more action closes the row.
        auto buttons = swipeOpen(*row);
        ASSERT_EQ(buttons.size(), 2u);
        driver_->tap(*buttons[1]);
        driver_->advance(1);
        EXPECT_FALSE(list->tableView()->swipedRow()) << "the more action closes the row at once";
        auto alert = ui::AlertPresenter::visibleAlert();
        ASSERT_TRUE(alert);
        if (entry == entries[0]) snapshotIfAsked("list-more-menu");
        std::vector<std::string> titles;
        for (const auto& a : alert->actions) titles.push_back(a.title);
        // The four entries in menu order, with cancel last.
        EXPECT_EQ(titles, (std::vector<std::string>{ns::localized(entries[0]), ns::localized(entries[1]),
                                                    ns::localized(entries[2]), ns::localized(entries[3]),
                                                    ns::localized("vto_btn_cancel")}));
        EXPECT_FALSE(alert->title);
        // Returns false when no action has this title, which stops the test.
        ASSERT_TRUE(ui::AlertPresenter::shared().tapAction(ns::localized(entry)));
        driver_->advance(1);
    }
    // Four entries but three notices, because share reported through the handler.
    ASSERT_EQ(notices.entries.size(), 3u);
    EXPECT_EQ(notices.entries[0].name, kShowTimerNotification);
    // The timer and alarm notices come from the cell; the details notice (entry 2) comes from the
    // list.
    EXPECT_EQ(notices.entries[0].sender, row.get());
    EXPECT_EQ(notices.entries[0].userInfo.get("station").valueForKey("name")->asString(), "Vantuo Jazz");
    EXPECT_EQ(notices.entries[1].name, kShowAlarmNotification);
    EXPECT_EQ(notices.entries[1].sender, row.get());
    EXPECT_EQ(notices.entries[2].name, kStationTapNotification);
    EXPECT_EQ(notices.entries[2].sender, list.get());
    EXPECT_EQ(notices.entries[2].userInfo.get("station").valueForKey("uid")->asString(), "1002");
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared[0].first, "Vantuo Jazz");
    // The rect is in the list screen's space: the sheet points at the row
    // where it stands on screen.
    EXPECT_EQ(list->view()->convertRectToView(shared[0].second, nullptr), driver_->frameInWindow(*row));
    VTOListViewController::setShareHandler(nullptr);
}

// In reorder mode (my stations) no row can be swiped; other lists do not
// reorder.
TEST_F(ListSwipeTest, ReorderModeTurnsSwipesOff) {
    // Serves two generated stations as bookmarks, so the my-stations list has rows to swipe.
    service_->script("user/bookmarks",
                     vantuo::test::FakeResponse::json(ns::Value::dict(
                         {{"stationBookmarks",
                           ns::Value::dict({{"pageItems", ns::Array{ListTest::generatedStation(1),
                                                                    ListTest::generatedStation(2)}}})}})));
    auto mine = VTOStationListViewController::initWithType(
        VTOContentTypeFull, VTOStationFilter::filterWithType(VTOStationFilterTypeMyStations), "Mine", "", "");
    showInNavigation(mine);
    ASSERT_TRUE(waitUntil([&] { return mine->dataSource()->dataArray() && !mine->dataSource()->dataArray()->empty(); }));
    host_->renderFrame();
    // Row 0 exists only after the render above.
    auto row = mine->tableView()->cellForRowAtIndexPath(ui::NSIndexPath(0, 0));
    ASSERT_TRUE(row);
    mine->startReorder();
    driver_->advance(0.5);
    EXPECT_TRUE(mine->tableView()->isEditing());
    // Style None means an editing row shows no delete control either.
    EXPECT_EQ(mine->editingStyleForRowAtIndexPath(*mine->tableView(), ui::NSIndexPath(0, 0)),
              ui::UITableViewCellEditingStyle::None);
    // In editing, a swipe produces no buttons and no row counts as swiped.
    EXPECT_TRUE(swipeOpen(*row).empty());
    EXPECT_FALSE(mine->tableView()->swipedRow());
    mine->endReorder();
    driver_->advance(0.5);
    // After endReorder, the same cell offers its two buttons again.
    EXPECT_EQ(swipeOpen(*row).size(), 2u);

    auto recents = VTOStationListViewController::initWithType(
        VTOContentTypeFull, VTOStationFilter::filterWithType(VTOStationFilterTypeRecents), "Recent", "", "");
    showInNavigation(recents);
    // On a recents list, startReorder leaves the table out of editing.
    recents->startReorder();
    EXPECT_FALSE(recents->tableView()->isEditing());
}

// A row of another screen folder that shows a song gets like and unlike
// through the list's song-row interface.
TEST_F(ListSwipeTest, SongRowsOfferLikeAndUnlike) {
    // A cell that is both a list cell and a song row. The statics give the data source its reuse
    // identifier and height.
    struct SongRow : VTOTableViewCell, VTOSongRowCell {
        static std::string reuseIdentifier() { return "TestSongRow"; }
        static double cellHeight() { return 60; }
        using VTOTableViewCell::VTOTableViewCell;
        void configureWithData(const ns::Value& data, long) override {
            // Maps the row's data to song info; the label is set only when the cell has one.
            song_ = mapping::JSONAdapter::modelOfClass<VTOSongInfo>(data);
            if (nameLabel()) nameLabel()->setText(data.get("streamTitle").asString());
        }
        // Returns a copy when song_ is set, otherwise nullopt.
        std::optional<VTOSongInfo> rowSongInfo() const override {
            return song_ ? std::optional<VTOSongInfo>(*song_) : std::nullopt;
        }
        std::shared_ptr<VTOSongInfo> song_;
    };
    struct Songs : VTOListViewController {
        Songs() : VTOListViewController(VTOContentTypeFull) {
            setDataSource(VTOArrayDataSource::dataSourceWithCellClass<SongRow>());
        }
        // A single item, whose streamTitle is the value checked later in the add request.
        ItemsSignal fetchAll() override {
            return ItemsSignal::just(ns::Array{ns::Value::dict({{"streamTitle", "Artist - Song"}, {"songName", "Song"}})});
        }
    };
    Notices notices{kSuccessNotification, kErrorNotification};
    auto songs = ui::UIViewController::make<Songs>();
    showInNavigation(songs);
    auto row = songs->tableView()->cellForRowAtIndexPath(ui::NSIndexPath(0, 0));
    ASSERT_TRUE(row);
    auto buttons = swipeOpen(*row);
    // A song row offers one button only, with no more action.
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_TRUE(showsImage(*buttons[0], "like_song_menu"));
    driver_->tap(*buttons[0]);
    ASSERT_TRUE(waitUntil([&] { return !songs->tableView()->swipedRow(); }));
    // The add sends the row's streamTitle as the `streamtitle` parameter.
    EXPECT_EQ(service_->lastRequest("user/addsongbookmark")->param("streamtitle"), "Artist - Song");
    ASSERT_EQ(notices.messages(kSuccessNotification).size(), 1u);
    // The success text contains the localized "my songs" label rather than equalling a fixed
    // string.
    EXPECT_NE(notices.messages(kSuccessNotification)[0].find(ns::localized("vto_label_mySongs")), std::string::npos);
    buttons = swipeOpen(*row);
    ASSERT_EQ(buttons.size(), 1u);
    // Once liked, the same button shows the liked image, and tapping it removes the like.
    EXPECT_TRUE(showsImage(*buttons[0], "liked_song_menu"));
    driver_->tap(*buttons[0]);
    ASSERT_TRUE(waitUntil([&] { return !songs->tableView()->swipedRow(); }));
    EXPECT_EQ(service_->requestCount("user/removesongbookmark"), 1u);
    // One click scheme for the like and one for the unlike, in that order.
    EXPECT_EQ(clickSchemes(), (std::vector<std::string>{"likeSong", "unlikeSong"}));
}

}  // namespace
