// The full-screen player as a listener meets it: the playing station's
// texts, the list it came from in the carousel, taps and swipes that become
// play and pause requests, the control row and the station menu.
#include "ui/player/VTOFullscreenPlayerController.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "FullscreenFixture.h"
#include "ui/player/VTOStationCarouselItem.h"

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

}  // namespace
}  // namespace vantuo::test
