// The list and home cells: what their owners rely on after reuse, the
// list banner's rank badge and now-playing line, the station cell's sizes.

#include <gtest/gtest.h>

#include "device/Device.h"
#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "mapping/JSONAdapter.h"
#include "model/PlayRequest.h"
#include "model/VTOSongInfo.h"
#include "model/VTOStation.h"
#include "support/TestEnvironment.h"
#include "ui/browse/CategoryRow.h"
#include "ui/browse/HighlightHeaderCell.h"
#include "ui/browse/StationCell.h"
#include "ui/browse/StationListHeaderCell.h"
#include "ui/browse/VTOStationCell.h"
#include "ui/browse/VTOStationListStationBannerView.h"
#include "ui/core/UIColor.h"
#include "ui/host/HeadlessHost.h"
#include "ui/lists/UICollectionViewCell.h"

namespace {

using namespace vantuo;
using BrowseCells = vantuo::test::Sandbox;

// Both helpers parse JSON text and map it onto the model type, dereferencing the parse result
// directly.
std::shared_ptr<VTOStation> stationFrom(std::string_view json) {
    return mapping::JSONAdapter::modelOfClass<VTOStation>(*ns::Value::fromJSON(json));
}
std::shared_ptr<VTOSongInfo> song(std::string_view json) {
    return mapping::JSONAdapter::modelOfClass<VTOSongInfo>(*ns::Value::fromJSON(json));
}
// Wraps a station as an object value, the form taken by configureWithData, setStation and
// nowPlayingDidChange. The equality checks further down compare these values.
ns::Value value(const std::shared_ptr<VTOStation>& s) { return ns::Value(ns::ObjectPtr(s)); }

TEST_F(BrowseCells, AReusedStationCellShowsItsDetailsOnTwoLinesAgain) {
    auto cell = ui::UIView::make<StationCell>(ui::UITableViewCellStyle::Default, "StationCell");
    cell->detailsLabel()->setNumberOfLines(1);
    cell->setSelected(true);
    // Whatever the previous use set, prepareForReuse must bring back two detail lines and clear
    // the selection.
    cell->prepareForReuse();
    EXPECT_EQ(cell->detailsLabel()->numberOfLines(), 2);
    EXPECT_FALSE(cell->isSelected());
}

TEST_F(BrowseCells, TheHeadersDisclosureArrowIsABlackTemplate) {
    auto header = ui::UIView::make<HighlightHeaderCell>(ui::UITableViewCellStyle::Default, "HighlightHeader");
    ASSERT_TRUE(header->disclosureIcon()->image());
    EXPECT_TRUE(header->disclosureIcon()->image()->isTemplate());
    // Because the arrow is a template image, its colour comes from the tint, which must be black.
    EXPECT_EQ(*header->disclosureIcon()->tintColor(), *ui::UIColor::blackColor());
    auto list = ui::UIView::make<StationListHeaderCell>(ui::UITableViewCellStyle::Default, "StationListHeader");
    EXPECT_EQ(list->showAllLabel()->text(), ns::localized("vto_label_showAll"));
}

TEST_F(BrowseCells, ANewDataSourceReloadsTheRowsCarouselAtOnce) {
    struct Source : ui::UICollectionViewDataSource, ui::UICollectionViewDelegate {
        int count;
        explicit Source(int n) : count(n) {}
        int numberOfItemsInSection(ui::UICollectionView&, int) override { return count; }
        std::shared_ptr<ui::UICollectionViewCell> cellForItemAtIndexPath(ui::UICollectionView&,
                                                                         ui::NSIndexPath) override {
            return ui::UIView::make<ui::UICollectionViewCell>();
        }
    };
    auto row = ui::UIView::make<CategoryRow>(ui::UITableViewCellStyle::Default, "CategoryRow");
    auto three = std::make_shared<Source>(3), five = std::make_shared<Source>(5);
    // Each call swaps the source and reloads at once, so the item count follows straight away. The
    // collection view keeps the index path of the latest call, section 4.
    row->setCollectionViewDataSourceDelegate(three, ui::NSIndexPath(0, 2));
    EXPECT_EQ(row->collectionView()->numberOfItemsInSection(0), 3);
    row->setCollectionViewDataSourceDelegate(five, ui::NSIndexPath(0, 4));
    EXPECT_EQ(row->collectionView()->numberOfItemsInSection(0), 5);
    EXPECT_EQ(row->collectionView()->indexPath().section, 4);
}

TEST_F(BrowseCells, TheRankBadgeShowsOnlyARank) {
    auto banner = ui::UIView::make<VTOStationListStationBannerView>();
    ASSERT_TRUE(banner->rankLabel());
    EXPECT_TRUE(banner->rankLabel()->isHidden());
    // The badge starts hidden, a positive rank shows its number, and -1 hides it again.
    banner->setRank(1);
    EXPECT_FALSE(banner->rankLabel()->isHidden());
    EXPECT_EQ(banner->rankLabel()->text(), "1");
    banner->setRank(-1);
    EXPECT_TRUE(banner->rankLabel()->isHidden());
}

TEST_F(BrowseCells, TheNowPlayingLineFollowsTheShownStationOnly) {
    auto banner = ui::UIView::make<VTOStationListStationBannerView>();
    auto radio = stationFrom(R"({"id": 1, "name": "One", "stationType": "radio_station"})");
    auto other = stationFrom(R"({"id": 2, "name": "Two", "stationType": "radio_station"})");
    ASSERT_TRUE(radio && other);
    banner->setStation(value(radio));
    EXPECT_EQ(banner->titleLabel()->text(), "");
    EXPECT_TRUE(banner->eqView().isHidden());

    radio->setNowPlaying(song(R"({"artistName": "Foo", "songName": "Bar"})"));
    // The banner reads the song only when nowPlayingDidChange is called with the shown station.
    // Artist and song are joined by " - ", so Foo and Bar give "Foo - Bar", and the eq view
    // appears.
    banner->nowPlayingDidChange(value(radio));
    EXPECT_EQ(banner->titleLabel()->text(), "Foo - Bar");
    EXPECT_FALSE(banner->eqView().isHidden());

    // Reused for another station: the first one's news leave the line alone.
    banner->setStation(value(other));
    EXPECT_EQ(banner->titleLabel()->text(), "");
    radio->setNowPlaying(song(R"({"artistName": "Baz", "songName": "Qux"})"));
    // After setStation(other), a change for radio is ignored because radio is no longer the shown
    // station, so the line stays empty.
    banner->nowPlayingDidChange(value(radio));
    EXPECT_EQ(banner->titleLabel()->text(), "");

    // A song without artist, name or stream title leaves the line empty.
    other->setNowPlaying(song("{}"));
    // An empty song has nothing to show, so the line stays empty and the eq view is hidden again.
    banner->nowPlayingDidChange(value(other));
    EXPECT_EQ(banner->titleLabel()->text(), "");
    EXPECT_TRUE(banner->eqView().isHidden());
}

TEST_F(BrowseCells, APodcastShowsItsFirstEpisodeAndAlwaysItsIcon) {
    struct Case {
        const char* episodes;
        const char* line;
    };
    // In the second case podcastUrls holds a bare number instead of an episode object. There is no
    // title, so the line is empty, yet the eq view stays visible in both cases.
    for (const Case& c :
         {Case{R"([{"title": "Episode 7", "number": 7}, {"title": "Episode 6"}])", "Episode 7"}, Case{R"([42])", ""}}) {
        SCOPED_TRACE(c.episodes);
        auto banner = ui::UIView::make<VTOStationListStationBannerView>();
        auto podcast = stationFrom(
            std::string(R"({"id": 3, "name": "Pod", "stationType": "podcast", "podcastUrls": )") + c.episodes + "}");
        ASSERT_TRUE(podcast);
        banner->setStation(value(podcast));
        EXPECT_EQ(banner->titleLabel()->text(), c.line);
        EXPECT_FALSE(banner->eqView().isHidden());
    }
}

TEST_F(BrowseCells, TheStationCellsHeightAndItsBanner) {
    EXPECT_EQ(VTOStationCell::cellHeight(), 74);
    // A Pad profile raises the height from 74 to 90. Clearing the provider afterwards keeps the
    // rest of the test on the default profile.
    device::Device::setProfileProvider([] { return device::DeviceProfile{device::UserInterfaceIdiom::Pad, {}}; });
    EXPECT_EQ(VTOStationCell::cellHeight(), 90);
    device::Device::setProfileProvider(nullptr);

    ui::HeadlessHost host;
    auto cell = ui::UIView::make<VTOStationCell>();
    cell->setFrame(ui::CGRect(0, 0, 375, VTOStationCell::cellHeight()));
    host.window().addSubview(cell);
    host.renderFrame();
    // The second render applies the constraints marked for update before the banner frame is read.
    cell->setNeedsUpdateConstraints();
    host.renderFrame();
    ASSERT_TRUE(cell->banner());
    // The banner is inset 3 points from the top and is 5 points shorter than the row: 74 - 5 = 69
    // on the default profile.
    EXPECT_EQ(cell->banner()->frame().height(), VTOStationCell::cellHeight() - 5);
    EXPECT_EQ(cell->banner()->frame().minY(), 3);

    cell->setRank(4);
    EXPECT_EQ(cell->banner()->rank(), 4);
    auto blocked = stationFrom(R"({"id": 5, "name": "Blocked", "playable": "NOT_PLAYABLE"})");
    // configureWithData sets swipeDisabled back to false, here even for a station marked
    // NOT_PLAYABLE.
    cell->setSwipeDisabled(true);
    cell->configureWithData(value(blocked), 0);
    EXPECT_FALSE(cell->swipeDisabled());
    EXPECT_EQ(cell->station(), value(blocked));

    std::vector<ns::Notification> posted;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        "VTOShowTimerNotification", nullptr, nullptr, [&](const ns::Notification& n) { posted.push_back(n); });
    // The cell posts with itself as sender, and a PlayRequest rebuilt from the notification
    // carries the configured station.
    cell->postNotification("VTOShowTimerNotification");
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].sender, cell.get());
    EXPECT_EQ(PlayRequest::fromNotification(posted[0])->station(), value(blocked));
}

// A screenful of list rows (radio, podcast, blocked, ranked, with and
// without a song) lays out without a constraint conflict in the log, and
// every play button keeps the row's 60 points.
TEST_F(BrowseCells, AListOfStationRowsLaysOutWithoutConflicts) {
    std::vector<std::string> warnings;
    // Warnings and worse are collected and printed if the check fails; setSink hands back the
    // previous sink.
    auto previous = ns::Log::setSink([&](ns::Log::Level level, std::string_view category, std::string_view message) {
        if (level >= ns::Log::Level::Warning) warnings.push_back(std::string(category) + ": " + std::string(message));
    });
    // The guard restores the previous sink when the test ends, also when an ASSERT returns early.
    struct RestoreSink {
        ns::Log::Sink sink;
        ~RestoreSink() { ns::Log::setSink(std::move(sink)); }
    } restore{std::move(previous)};

    const char* const stations[] = {
        R"({"id": 1, "name": "One", "stationType": "radio_station"})",
        R"({"id": 2, "name": "A station with a name long enough for two lines", "stationType": "radio_station"})",
        R"({"id": 3, "name": "Pod", "stationType": "podcast", "podcastUrls": [{"title": "Episode 7"}]})",
        R"({"id": 4, "name": "Blocked", "playable": "NOT_PLAYABLE"})",
        R"({"id": 5, "name": "Five", "stationType": "radio_station"})",
    };
    ui::HeadlessHost host;
    std::vector<std::shared_ptr<VTOStationCell>> rows;
    double y = 0;
    for (const char* json : stations) {
        auto station = stationFrom(json);
        ASSERT_TRUE(station) << json;
        // Only station 5 gets a song, so the list covers rows with and without a now-playing line.
        if (station->uid() == "5") station->setNowPlaying(song(R"({"artistName": "Foo", "songName": "Bar"})"));
        auto row = ui::UIView::make<VTOStationCell>();
        row->setFrame(ui::CGRect(0, y, 375, VTOStationCell::cellHeight()));
        y += VTOStationCell::cellHeight();
        row->configureWithData(value(station), static_cast<long>(rows.size()));
        // Ranks start at 1, so every row's badge is shown.
        row->setRank(static_cast<long>(rows.size()) + 1);
        host.window().addSubview(row);
        rows.push_back(row);
    }
    // The second render lets constraint updates made during the first one take effect before
    // warnings are checked.
    host.renderFrame();
    host.renderFrame();

    std::string all;
    for (const auto& w : warnings) all += w + "\n";
    EXPECT_TRUE(warnings.empty()) << all;
    for (const auto& row : rows) {
        ASSERT_TRUE(row->banner());
        // Each play button keeps a width of 60 points whatever the station kind or name length.
        EXPECT_EQ(row->banner()->playButton().frame().width(), 60);
    }
}

}  // namespace
