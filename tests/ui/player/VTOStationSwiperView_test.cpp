/*
 * Checks the station swiper. Its five boxes (kBoxes) show the current station in the middle box
 * between neighbours taken from the station's data source. A swipe, once the delegate allows it,
 * steps one station left or right and wraps around the list. A station without a list fills every
 * box with itself. The history drops repeats and keeps the newest first. The fixture builds a data
 * source of five stations, each linked back to that source. It also provides a delegate that
 * counts swipe starts and finishes and can refuse swipes.
 */
#include "ui/player/VTOStationSwiperView.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "mapping/JSONAdapter.h"
#include "model/VTOStation.h"
#include "platform/ui/testing/UIHostFixture.h"
#include "ui/kit/VTOArrayDataSource.h"
#include "ui/kit/VTOTableViewCell.h"

using namespace vantuo;

namespace {

using vantuo::VTOStationSwiperBoxView;
using vantuo::VTOStationSwiperDelegate;
using vantuo::VTOStationSwiperView;

// Records whether swipes are allowed and how many started and finished; the views passed in are
// not inspected.
struct Delegate : VTOStationSwiperDelegate {
    bool allow = true;
    int started = 0, finished = 0;
    bool allowSwipe() override { return allow; }
    void startedSwipeFrom(VTOStationSwiperBoxView&, VTOStationSwiperBoxView&) override { ++started; }
    void finishedSwipeFrom(VTOStationSwiperBoxView&, VTOStationSwiperBoxView&) override { ++finished; }
};

class StationSwiperTest : public ui::UIHostFixture {
protected:
    void SetUp() override {
        UIHostFixture::SetUp();
        source = vantuo::VTOArrayDataSource::dataSourceWithCellClass<vantuo::VTOTableViewCell>();
        ns::Array list;
        // Each station is given the data source, and that link is how the swiper finds a station's
        // neighbours.
        for (int i = 1; i <= 5; ++i) list.push_back(station(i, source));
        source->setDataArray(list);
    }
    // Builds a VTOStation through JSONAdapter with name "Station N". When no source is given, the
    // station has no list to step through.
    static ns::Value station(int id, const std::shared_ptr<vantuo::VTOArrayDataSource>& from = nullptr) {
        auto s = mapping::JSONAdapter::modelOfClass<VTOStation>(
            ns::Value::dict({{"id", id}, {"name", "Station " + std::to_string(id)}}));
        if (from) s->setDataSource(from);
        return ns::Value(ns::ObjectPtr(s));
    }
    std::vector<std::string> shown(const VTOStationSwiperView& swiper) const {
        std::vector<std::string> out;
        // Reads each box's name label from box 0 to the last, left to right.
        for (int i = 0; i < VTOStationSwiperView::kBoxes; ++i) out.push_back(swiper.box(i).name().text());
        return out;
    }
    std::shared_ptr<VTOStationSwiperView> makeSwiper(const ns::Value& first) {
        auto swiper = VTOStationSwiperView::initWithStation(first);
        // The delegate is set before the swiper is added, so the first layout already has it.
        swiper->setDelegate(delegate);
        return add(swiper, {0, 100, 375, VTOStationSwiperBoxView::preferredHeight()});
    }
    std::shared_ptr<vantuo::VTOArrayDataSource> source;
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
};

// The middle box shows the current station between its neighbours; a left
// swipe moves one station on, wrapping around the list.
TEST_F(StationSwiperTest, SwipesStepThroughTheListWrappingAround) {
    auto swiper = makeSwiper((*source->dataArray())[0]);
    // Index 2 ("Station 3") sits in the middle box with two neighbours on each side: 1, 2, 3, 4,
    // 5.
    swiper->setCurrentStation((*source->dataArray())[2]);
    EXPECT_EQ(shown(*swiper), (std::vector<std::string>{"Station 1", "Station 2", "Station 3", "Station 4",
                                                        "Station 5"}));
    host->renderFrame();
    // A snapshot is written only when VANTUO_UI_SNAPSHOTS names a folder.
    if (const char* folder = std::getenv("VANTUO_UI_SNAPSHOTS"))
        driver->snapshot(std::filesystem::path(folder) / "station-swiper.png");
    driver->swipe(*swiper, ui::SwipeDirection::Left);
    // The slide runs on the driver's clock, so isSwiping stays true until time is advanced.
    EXPECT_TRUE(swiper->isSwiping());
    // A new current station during the slide is kept but moves nothing.
    swiper->setCurrentStation((*source->dataArray())[0]);
    driver->advance(0.5);
    EXPECT_FALSE(swiper->isSwiping());
    EXPECT_EQ((std::pair{delegate->started, delegate->finished}), (std::pair{1, 1}));
    // The stations moved one place on: the middle box now shows Station 4 (index 3), and the last
    // box wraps from 5 to Station 1.
    EXPECT_EQ(shown(*swiper), (std::vector<std::string>{"Station 2", "Station 3", "Station 4", "Station 5",
                                                        "Station 1"}));
    EXPECT_EQ(swiper->stationIdx(), 3u);
    // currentStation reports what was set during the slide, even though the boxes and stationIdx
    // stayed with index 3.
    EXPECT_EQ(swiper->currentStation(), (*source->dataArray())[0]);

    driver->swipe(*swiper, ui::SwipeDirection::Right);
    driver->advance(0.5);
    // A right swipe steps back from index 3 to 2.
    EXPECT_EQ(swiper->stationIdx(), 2u);
}

TEST_F(StationSwiperTest, RefusedSwipesAndAStationWithoutList) {
    const auto alone = station(9);
    auto swiper = makeSwiper(alone);
    swiper->setCurrentStation(alone);
    // With no data source, all five boxes repeat the one station.
    EXPECT_EQ(shown(*swiper), std::vector<std::string>(5, "Station 9"));

    delegate->allow = false;
    host->renderFrame();
    driver->swipe(*swiper, ui::SwipeDirection::Left);
    EXPECT_FALSE(swiper->isSwiping());
    // With no delegate at all, the swipe is refused too; started stays 0, so neither attempt
    // reached startedSwipeFrom.
    swiper->setDelegate({});
    driver->swipe(*swiper, ui::SwipeDirection::Left);
    EXPECT_FALSE(swiper->isSwiping());
    EXPECT_EQ(delegate->started, 0);
}

TEST_F(StationSwiperTest, HistoryWithoutRepeatsNewestFirst) {
    auto swiper = makeSwiper(ns::Value());
    const auto a = station(1), b = station(2), c = station(3);
    // From {a, b, a, c}, each station keeps its first place (a, b, c) and the list is reversed,
    // giving c, b, a.
    swiper->setStationHistory({a, b, a, c});
    EXPECT_EQ(swiper->stationHistory(), (ns::Array{c, b, a}));
}

}  // namespace
