/*
 * Checks the station list banner. One test covers the description line, which is built from a
 * station's bit rate, country, genres and topics. Another covers the greyed look and the single
 * mask for a station that may not be played, and shows that the next allowed station removes both.
 * The rest cover the icon picked by station type and taps that reach tapSignal but not the
 * full-screen presenter. Every test starts from a fixture banner placed in the host window at 375
 * by 74 points.
 */
#include "ui/kit/VTOStationBannerView.h"

#include <gtest/gtest.h>

#include "PlayerFixture.h"
#include "ui/kit/UIColor+Radio.h"

using namespace vantuo;

namespace {

using vantuo::VTOStationBannerView;
using vantuo::test::PlayerTest;

class StationBannerTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        // Turning on autoresizing-mask translation lets the frame passed to add place the banner
        // directly, with no constraints needed.
        auto made = ui::UIView::make<VTOStationBannerView>();
        made->setTranslatesAutoresizingMaskIntoConstraints(true);
        banner = add(made, {0, 100, 375, 74});
    }
    std::shared_ptr<VTOStationBannerView> banner;

    // Counts every subview tagged as the mask, not just the banner's mask property, so a second
    // mask left behind by repeated setStation calls would show up as 2.
    std::size_t masks() const {
        std::size_t n = 0;
        for (const auto& v : banner->subviews()) n += v->accessibilityIdentifier() == "disabledStationViewMask";
        return n;
    }
};

TEST_F(StationBannerTest, DescriptionLine) {
    struct Case {
        const char* json;
        const char* line;
    };
    // The cases trace these rules. The bit rate comes from the first stream, even when it is 0 ("0
    // kbps" although 64 follows). With no streams it falls back to 128. The order is bit rate,
    // country, genres, then topics. Empty entries are dropped. A genre and a topic that differ
    // only in case appear once, with the first spelling kept ("Pop" wins over "pop").
    const Case cases[] = {
        {R"({"country": "Germany", "genreNames": ["Rock", "Pop"], "topicNames": ["News"],
             "streams": [{"bitRate": 192}]})",
         "192 kbps, Germany, Rock, Pop, News"},
        {R"({})", "128 kbps"},
        {R"({"streams": [{"bitRate": 0}, {"bitRate": 64}]})", "0 kbps"},
        {R"({"genreNames": ["Rock"]})", "128 kbps, Rock"},
        {R"({"topicNames": ["News"]})", "128 kbps, News"},
        {R"({"country": "Germany"})", "128 kbps, Germany"},
        {R"({"country": "", "genreNames": [], "topicNames": ["News"]})", "128 kbps, News"},
        {R"({"country": "Germany", "genreNames": ["Rock"], "topicNames": ["News"]})", "128 kbps, Germany, Rock, News"},
        // A genre and a topic of one name are one tag, whatever their case.
        {R"({"country": "Germany", "genreNames": ["News"], "topicNames": ["News", "Talk"], "streams": [{"bitRate": 96}]})",
         "96 kbps, Germany, News, Talk"},
        {R"({"genreNames": ["Pop", ""], "topicNames": ["pop", "Charts"]})", "128 kbps, Pop, Charts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // fromJSON's result is dereferenced without a check, so each case's JSON must parse.
        EXPECT_EQ(VTOStationBannerView::descriptionLineForStation(*ns::Value::fromJSON(c.json)), c.line);
    }
}

// A station that may not be played greys the labels and lays one mask over
// the banner; the next allowed station takes the mask away and gives the
// labels their colours back.
TEST_F(StationBannerTest, NotAllowedLookComesAndGoes) {
    // Both labels are made red first so the test can later check that the allowed station brings
    // back this earlier colour rather than a default one.
    const auto red = ui::UIColor::redColor();
    banner->stationLabel()->setTextColor(red);
    banner->titleLabel()->setTextColor(red);
    const auto blocked = ns::Value::dict({{"uid", "1"}, {"name", "Blocked"}, {"isAllowed", false}});
    // Two blocked stations in a row: the second must reuse the mask, not add one more.
    banner->setStation(blocked);
    banner->setStation(ns::Value::dict({{"uid", "2"}, {"name", "Blocked too"}, {"isAllowed", false}}));
    EXPECT_EQ(masks(), 1u);
    ASSERT_TRUE(banner->disabledStationViewMask());
    // The mask is the last subview, so it is drawn over the labels and the button.
    EXPECT_EQ(banner->subviews().back(), banner->disabledStationViewMask());
    EXPECT_EQ(*banner->stationLabel()->textColor(), *vantuo::vto_buttonDisabledBackgroundColor());
    EXPECT_EQ(banner->stationLabel()->text(), "Blocked too");
    EXPECT_FALSE(banner->playButton().isStationAllowed());

    // An empty banner keeps the mask.
    banner->setStation(ns::Value());
    // Clearing with an empty value empties all three labels and unlinks the play button, but the
    // mask from the blocked station stays.
    EXPECT_EQ(masks(), 1u);
    EXPECT_EQ(banner->stationLabel()->text(), "");
    EXPECT_EQ(banner->descriptionLabel()->text(), "");
    EXPECT_EQ(banner->titleLabel()->text(), "");
    EXPECT_TRUE(banner->playButton().linkedStation().isNull());

    banner->setStation(ns::Value::dict({{"uid", "3"}, {"name", "Open"}, {"isAllowed", true}}));
    EXPECT_EQ(masks(), 0u);
    EXPECT_FALSE(banner->disabledStationViewMask());
    // The title label's colour comes back as well, although only the station label's grey was
    // checked above.
    EXPECT_EQ(*banner->stationLabel()->textColor(), *red);
    EXPECT_EQ(*banner->titleLabel()->textColor(), *red);
    EXPECT_TRUE(banner->playButton().isStationAllowed());
}

// Type 1 gives the podcast icon; type 0 and a missing type both give the station icon.
TEST_F(StationBannerTest, IconByStationType) {
    const std::pair<ns::Value, const char*> cases[] = {
        {ns::Value::dict({{"isAllowed", true}, {"type", 1}}), "list_podcast"},
        {ns::Value::dict({{"isAllowed", true}, {"type", 0}}), "list_station"},
        {ns::Value::dict({{"isAllowed", true}}), "list_station"},
    };
    for (const auto& [station, icon] : cases) {
        banner->setStation(station);
        EXPECT_EQ(banner->eqView().image(), image(icon)) << station;
    }
}

// A list banner reports its taps through tapSignal only: the full-screen
// presenter is never asked for it.
TEST_F(StationBannerTest, TapsGoToTheSignalNotThePresenter) {
    int presented = 0;
    // The presenter is set through the class, not through this banner, and it counts every call
    // made to it.
    VTOStationBannerView::setFullscreenPlayerPresenter([&](VTOStationBannerView&) { ++presented; });
    std::vector<ns::Value> taps;
    banner->tapSignal().subscribe([&](const ns::Value& v) { taps.push_back(v); });
    const auto station = ns::Value::dict({{"uid", "4"}, {"name", "Four"}, {"isAllowed", true}});
    banner->setStation(station);
    // One tap at the banner's centre must produce exactly one tapSignal value, equal to the
    // station that was set.
    driver->tap(driver->centerOf(*banner));
    ASSERT_EQ(taps.size(), 1u);
    EXPECT_EQ(taps[0], station);
    EXPECT_EQ(presented, 0);
}

}  // namespace
