// The station header: its colours from the logo, its text lines from the
// station, and whether the station plays, with scripted engine radios.

#include <gtest/gtest.h>

#include "model/VTOImageCache.h"
#include "support/DecodedPicture.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/player/PlayerFixture.h"
#include "ui/station/VTOStationHeaderViewController.h"

namespace {

using namespace vantuo;
using vantuo::test::PlayerTest;

class StationHeaderTest : public PlayerTest {};

// Dark text only above 0.7; the background is the average brightened by
// 1.15 (held at 1), while the text follows the average itself.
TEST_F(StationHeaderTest, ColoursFollowTheLogosAverage) {
    auto header = VTOStationHeaderView::headerView();
    EXPECT_EQ(header->intrinsicContentSize().height, 976);
    struct Case {
        double brightness;
        bool dark;
    };
    for (const Case& c : {Case{0.0, false}, Case{0.70, false}, Case{0.71, true}, Case{1.0, true}}) {
        header->updateTextColorFromBrightness(c.brightness);
        EXPECT_EQ(hexValue(*header->textColor()), hexValue(*(c.dark ? vto_bodyTextColor() : vto_boxTextColor())))
            << c.brightness;
        EXPECT_EQ(header->locationLabel().textColor(), header->textColor());
    }

    // 0.65 brightened is above 0.7, yet the text stays light.
    auto tint = ui::UIImage::imageWithColor(*ui::UIColor::colorWithRGBA(0.65, 0.2, 0.9, 1), {4, 4});
    ASSERT_TRUE(tint);
    header->applyColorsFromImage(*tint);
    double r = 0, g = 0, b = 0, a = 0;
    ASSERT_TRUE(header->backgroundColor()->getRed(&r, &g, &b, &a));
    EXPECT_NEAR(r, 0.65 * 1.15, 0.01);
    EXPECT_NEAR(g, 0.2 * 1.15, 0.01);
    EXPECT_NEAR(b, 1.0, 1e-9);
    EXPECT_EQ(hexValue(*header->textColor()), hexValue(*vto_bodyTextColor()));  // 0.9 > 0.7
    auto dim = ui::UIImage::imageWithColor(*ui::UIColor::colorWithRGBA(0.65, 0.65, 0.65, 1), {4, 4});
    header->applyColorsFromImage(*dim);
    EXPECT_EQ(hexValue(*header->textColor()), hexValue(*vto_boxTextColor()));

    // Without a logo address the placeholder shows and gives the colours.
    header->setStationLogoUrl(std::nullopt);
    auto placeholder = ui::UIImage::imageNamed(VTOStationHeaderView::kPlaceholderLogo);
    EXPECT_EQ(header->logoImageView()->image(), placeholder);
    const auto expected = vto_averageColorFromImage(*placeholder);
    double er = 0, eg = 0, eb = 0, ea = 0;
    expected->getRed(&er, &eg, &eb, &ea);
    header->backgroundColor()->getRed(&r, &g, &b, &a);
    EXPECT_NEAR(r, std::min(1.0, er * 1.15), 0.01);
}

TEST_F(StationHeaderTest, PlaceAndBitRateLines) {
    struct Place {
        std::optional<std::string> city, country;
        const char* text;
    };
    const Place places[] = {{"Berlin", "Germany", "Berlin, Germany"}, {"", "Germany", "Germany"},
                            {std::nullopt, "Germany", "Germany"},     {"Berlin", "", "Berlin"},
                            {"Berlin", std::nullopt, "Berlin"},       {"", "", ""}};
    for (const Place& p : places)
        EXPECT_EQ(VTOStationHeaderViewController::locationInfo(p.city, p.country), p.text) << p.text;

    struct Rate {
        const char* json;
        const char* text;
    };
    const Rate rates[] = {
        {R"({"id": 1, "streamUrls": [{"streamUrl": "http://a.test/1", "bitRate": 64}, {"streamUrl": "http://a.test/2", "bitRate": 320}]})", "64 kbps"},
        {R"({"id": 1, "streamUrls": [{"streamUrl": "http://a.test/1", "bitRate": 0}]})", ""},
        {R"({"id": 1})", "128 kbps"},
    };
    for (const Rate& r : rates) EXPECT_EQ(VTOStationHeaderViewController::bitrateText(station(r.json)), r.text) << r.json;

    auto controller = VTOStationHeaderViewController::controller();
    controller->setStation(station(R"({"id": 5, "name": "Five", "city": "Köln", "country": "Germany"})"));
    controller->view();
    runUntilIdle();
    EXPECT_EQ(controller->headerView()->locationLabel().text(), "Köln, Germany");
    EXPECT_EQ(controller->headerView()->bitrateLabel().text(), "128 kbps");
    EXPECT_EQ(controller->headerView()->controlsView()->station(), controller->station());
}

// The thin square frame surrounds a logo that fills its square; a round
// logo (a podcast's) stands without it, not framed in a square.
TEST_F(StationHeaderTest, OnlyALogoThatFillsItsSquareIsFramed) {
    struct Case {
        const char* shape;
        const char* svg;
        bool framed;
    };
    const Case cases[] = {
        {"square", R"(<rect width="175" height="175" fill="#3366cc"/>)", true},
        {"round", R"(<circle cx="87.5" cy="87.5" r="87.5" fill="#3366cc"/>)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        const std::string svg = std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="175" height="175">)") +
                                c.svg + "</svg>";
        const std::string address = std::string("http://logo.test/") + c.shape + "-175.png";
        // The logo is in the cache before the header asks for it: a header
        // that found none would fetch it from that address.
        const auto picture = vantuo::test::pictureOffTheMainThread(ns::Data(svg.begin(), svg.end()));
        ASSERT_TRUE(picture);
        VTOImageCache::instance().setImage(picture, address);
        auto header = VTOStationHeaderView::headerView();
        header->setTranslatesAutoresizingMaskIntoConstraints(true);
        add(header, {0, -VTOStationHeaderView::kTopBleed, 375, 976});
        header->setStationLogoUrl(ns::URL::parse(address));
        host->renderFrame();
        // The logo's top-left pixel, where the frame runs.
        const ui::CGRect logo = driver->frameInWindow(*header->logoImageView());
        const auto corner = driver->pixelAt({logo.minX() + 0.5, logo.minY() + 0.5});
        const auto frame = vto_logoFrameColor();
        const bool framed = std::abs(corner.r - frame->red() * 255) < 6 && std::abs(corner.b - frame->blue() * 255) < 6;
        EXPECT_EQ(framed, c.framed) << int(corner.r) << "," << int(corner.g) << "," << int(corner.b);
        header->removeFromSuperview();
    }
}

// Playing only in state 3 of a radio of this uid; the enriched copy of the
// station keeps it; an episode of the same podcast counts.
TEST_F(StationHeaderTest, PlayingFollowsThisStationsRadio) {
    auto controller = VTOStationHeaderViewController::controller();
    controller->setStation(radioStation("7"));
    controller->view();
    EXPECT_FALSE(controller->currentStationIsPlaying());

    auto engine = play(radioStation("7"), kRadioStateBuffering);
    ASSERT_TRUE(engine);
    EXPECT_FALSE(controller->currentStationIsPlaying());
    engine->report(kRadioStatePlaying);
    runUntilIdle();
    EXPECT_TRUE(controller->currentStationIsPlaying());
    controller->setStation(station(R"({"id": 7, "name": "Radio 7", "description": "now enriched"})"));
    runUntilIdle();
    EXPECT_TRUE(controller->currentStationIsPlaying());
    engine->report(kRadioStateStopped);
    runUntilIdle();
    EXPECT_FALSE(controller->currentStationIsPlaying());

    play(radioStation("8"), kRadioStatePlaying);
    EXPECT_FALSE(controller->currentStationIsPlaying());
}

// The timer and alarm buttons ask the application for the timer screens
// with a request that names this station.
TEST_F(StationHeaderTest, TimerAndAlarmButtonsRequestTheirScreensForThisStation) {
    auto controller = VTOStationHeaderViewController::controller();
    controller->setStation(radioStation("7"));
    controller->view();
    auto& row = *controller->headerView()->controlsView();
    for (const auto& [name, button] : {std::pair{kShowTimerNotification, &row.timerButton()},
                                       std::pair{kShowAlarmNotification, &row.alarmButton()}}) {
        std::optional<PlayRequest> received;
        auto token = ns::NotificationCenter::defaultCenter().addObserver(
            name, nullptr, nullptr, [&received](const ns::Notification& n) { received = PlayRequest::fromNotification(n); });
        button->sendActionsForControlEvents(ui::UIControlEventTouchUpInside);
        runUntilIdle();
        ASSERT_TRUE(received) << name;
        EXPECT_EQ(received->uidText(), "7") << name;
    }
}

}  // namespace
