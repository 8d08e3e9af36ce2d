// The alarm's station list: my stations, recent ones and tips joined in
// that order, each station once, at most 100, a failed list as empty.

#include <gtest/gtest.h>

#include "mapping/JSONAdapter.h"
#include "ui/timer/VTOAlarmStationChooserViewController.h"

namespace {

using namespace vantuo;

VTOStationList stations(int first, int count) {
    VTOStationList out;
    for (int i = first; i < first + count; ++i) {
        auto s = mapping::JSONAdapter::modelOfClass<VTOStation>(
            ns::Value::dict({{"id", i}, {"name", "Station " + std::to_string(i)}, {"stationType", "radio_station"}}));
        EXPECT_TRUE(s);
        out.push_back(*s);
    }
    return out;
}

std::vector<std::string> names(const ns::Array& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.valueForKey("name")->asString());
    return out;
}

TEST(AlarmStationChooser, JoinsTheListsInOrderOnceEachAndAtMostAHundred) {
    // A favourite that is also a tip and a recent station shows once, first.
    EXPECT_EQ(names(VTOAlarmStationChooserViewController::joinedStations(stations(1, 2), stations(2, 2), stations(1, 4))),
              (std::vector<std::string>{"Station 1", "Station 2", "Station 3", "Station 4"}));
    // 80 + 30 + 40 distinct: the 80 favourites and the first 20 recent ones.
    const auto capped =
        VTOAlarmStationChooserViewController::joinedStations(stations(1, 80), stations(101, 30), stations(201, 40));
    ASSERT_EQ(capped.size(), 100u);
    EXPECT_EQ(names(capped)[79], "Station 80");
    EXPECT_EQ(names(capped)[80], "Station 101");
    EXPECT_EQ(names(capped)[99], "Station 120");
    // Failed lists count as empty.
    EXPECT_EQ(names(VTOAlarmStationChooserViewController::joinedStations(std::nullopt, stations(5, 1), std::nullopt)),
              std::vector<std::string>{"Station 5"});
    EXPECT_TRUE(VTOAlarmStationChooserViewController::joinedStations(std::nullopt, std::nullopt, std::nullopt).empty());
}

}  // namespace
