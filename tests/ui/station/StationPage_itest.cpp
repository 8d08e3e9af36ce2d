// The station page against the fake web service: its sections by the
// station's type, the enrichment request, and the inner mini player.

#include <gtest/gtest.h>

#include "device/Device.h"
#include "foundation/Bundle.h"
#include "ui/browse/ListFixture.h"
#include "ui/songs/VTOSongListViewController.h"
#include "ui/station/VTOStationInfoViewController.h"

namespace {

using namespace vantuo;

class StationPageTest : public test::ListTest {
protected:
    static ns::Value stationValue(const std::string& json) {
        auto record = ns::Value::fromJSON(json);
        auto decoded = mapping::JSONAdapter::modelOfClass<VTOStation>(*record);
        EXPECT_TRUE(decoded) << json;
        return ns::Value(ns::ObjectPtr(decoded));
    }
    static std::vector<std::string> titles(const VTOStationInfoViewController& page) {
        std::vector<std::string> out;
        for (const auto& s : page.sections()) out.push_back(s->headerView() ? s->headerView()->titleLabel()->text() : "?");
        return out;
    }
};

TEST_F(StationPageTest, SectionsFollowTheStationsType) {
    struct Case {
        const char* json;
        std::vector<std::string> titleKeys;
        const char* screen;
    };
    const Case cases[] = {
        {R"({"id": 501, "name": "Radio X", "stationType": "radio_station", "description": ""})",
         {"vto_label_similarStations", "", "vto_label_familyStations", "vto_label_stationPodcasts"},
         "Radio Station Detail"},
        {R"({"id": 502, "name": "Pod X", "stationType": "podcast", "description": ""})",
         {"vto_label_otherEpisodes", "vto_label_similarPodcasts", "vto_label_stationPodcasts"}, "Podcast Detail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        auto page = VTOStationInfoViewController::initWithStation(stationValue(c.json));
        showInNavigation(page);
        std::vector<std::string> expected;
        for (const auto& key : c.titleKeys) expected.push_back(key.empty() ? "Played on Radio X" : ns::localized(key));
        EXPECT_EQ(titles(*page), expected);
        EXPECT_EQ(page->analyticsScreenName(), c.screen);
        EXPECT_EQ(page->playList() != nullptr, std::string(c.screen) == "Radio Station Detail");
        EXPECT_EQ(page->familyPodcastsList() != nullptr, page->playList() != nullptr);
        // The lists name themselves after their section and the station.
        EXPECT_EQ(page->similarList()->dataSource()->stationListName(),
                  ns::localized(c.titleKeys[c.titleKeys.size() == 4 ? 0 : 1]) + " (" + page->title() + ")");
        const auto screens = records("screenView");
        ASSERT_FALSE(screens.empty());
        EXPECT_EQ(screens.back().at("screenName").asString(), c.screen);
    }
}

// An opened station without its description asks the service once; an
// enriched one asks nothing.
TEST_F(StationPageTest, EnrichesOnlyWhenNotEnriched) {
    const auto before = service_->requestsFor("search/station").size();
    auto plain = VTOStationInfoViewController::initWithStation(
        stationValue(R"({"id": 503, "name": "Plain", "stationType": "radio_station"})"));
    showInNavigation(plain);
    EXPECT_EQ(service_->requestsFor("search/station").size(), before + 1);
    auto rich = VTOStationInfoViewController::initWithStation(
        stationValue(R"({"id": 504, "name": "Rich", "stationType": "radio_station", "description": "All there"})"));
    showInNavigation(rich);
    EXPECT_EQ(service_->requestsFor("search/station").size(), before + 1);
    EXPECT_EQ(rich->descriptionView()->stationDescriptionLabel()->text(), "All there");
}

// The inner player moves the header down by its height, and away again.
TEST_F(StationPageTest, InnerPlayerMovesTheHeader) {
    auto page = VTOStationInfoViewController::initWithStation(
        stationValue(R"({"id": 505, "name": "Tall", "stationType": "radio_station", "description": ""})"));
    page->setNeedsInnerStickyPlayer(true);
    showInNavigation(page);
    ASSERT_TRUE(page->innerStickyPlayer());
    EXPECT_DOUBLE_EQ(page->headerTopOffset(), 50 - 732);
    page->removeInnerStickyPlayer();
    EXPECT_FALSE(page->innerStickyPlayer());
    EXPECT_DOUBLE_EQ(page->headerTopOffset(), -732);
    page->addInnerStickyPlayer();
    EXPECT_TRUE(page->innerStickyPlayer());
    EXPECT_TRUE(page->needsInnerStickyPlayer());
}

}  // namespace
