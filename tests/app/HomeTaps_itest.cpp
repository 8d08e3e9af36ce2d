// A new home as a listener meets it: the first pause puts "Recently
// listened" at the top of the home, and the rows in sight stay where they
// are, so a tap at the point of a paused card plays that card's station
// again, on the phone and on the pad.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <string>
#include <vector>

#include "LaunchedApp.h"
#include "app/VTOPortraitViewController.h"
#include "foundation/Bundle.h"
#include "playback/PlaybackFixture.h"
#include "playback/VTOStreamerSession.h"
#include "ui/browse/HighlightStationCVC.h"
#include "ui/browse/HighlightsVC.h"
#include "ui/browse/IndexedCollectionView.h"
#include "ui/kit/VTOPlayerSupport.h"

namespace {

using namespace vantuo;

class HomeTapsTest : public vantuo::test::LaunchedAppTest, public ::testing::WithParamInterface<const char*> {
protected:
    // The uid of the station the session's radio plays, once it asked its
    // engine to play more often than `plays` times in all.
    std::string stationPlayedAfter(const vantuo::test::ScriptedPlayback& playback, int plays) {
        std::string uid;
        stepUntil([&] {
            int now = 0;
            for (const auto& engine : playback.radios) now += engine->plays;
            auto radio = VTOStreamerSession::sharedInstance()->radio();
            if (now <= plays || !radio) return false;
            uid = player::uidOf(radio->station());
            return true;
        });
        return uid;
    }
    static int playsOf(const vantuo::test::ScriptedPlayback& playback) {
        int plays = 0;
        for (const auto& engine : playback.radios) plays += engine->plays;
        return plays;
    }
};

TEST_P(HomeTapsTest, ATapAtThePointOfAPausedCardPlaysItsStationAgain) {
    vantuo::test::ScriptedPlayback playback;
    auto delegate = launchToTabs(GetParam());
    letWorkInFlightEnd();
    HighlightsVC* home = nullptr;
    const std::function<void(ui::UIViewController&)> findHome = [&](ui::UIViewController& c) {
        if (auto* h = dynamic_cast<HighlightsVC*>(&c)) home = h;
        for (const auto& child : c.childViewControllers())
            if (!home) findHome(*child);
    };
    findHome(*delegate->portraitViewController());
    ASSERT_TRUE(home && home->highlightsTable());
    auto& table = *home->highlightsTable();
    const int sections = table.numberOfSections();

    // A card of the second row in sight that can be played, whose station
    // differs from the card's a row above it: where the rows would move to if the section the
    // pause puts above them pushed them down.
    ui::UIButton* button = nullptr;
    const auto cardsIn = [&](const ui::UITableViewCellPtr& row) {
        std::vector<HighlightStationCVC*> cards;
        for (ui::UIView* v : driver_->findAll([](const ui::UIView& v) { return dynamic_cast<const HighlightStationCVC*>(&v); }))
            if (row && v->isDescendantOfView(row.get())) cards.push_back(static_cast<HighlightStationCVC*>(v));
        return cards;
    };
    const auto playable = [&](HighlightStationCVC& card) {
        auto* cards = dynamic_cast<IndexedCollectionView*>(card.superview());
        const auto item = cards ? cards->indexPathForCell(card) : std::nullopt;
        const auto station = item ? home->stationAt(static_cast<int>(cards->section()), item->item()) : nullptr;
        return station && station->value("playable").asString() == "PLAYABLE";
    };
    ASSERT_TRUE(stepUntil([&] {
        const auto rows = table.indexPathsForVisibleRows();
        if (rows.size() < 2) return false;
        const auto above = cardsIn(table.cellForRowAtIndexPath(rows[0]));
        for (auto* card : cardsIn(table.cellForRowAtIndexPath(rows[1]))) {
            if (!driver_->isWhollyInView(*card->playButton()) || !playable(*card)) continue;
            const auto same = std::find_if(above.begin(), above.end(), [&](HighlightStationCVC* other) {
                return std::abs(driver_->frameInWindow(*other).minX() - driver_->frameInWindow(*card).minX()) < 1 &&
                       driver_->textOf(*other->station()) == driver_->textOf(*card->station());
            });
            if (same == above.end()) {
                button = card->playButton();
                return true;
            }
        }
        return false;
    })) << "no card in the second row in sight";
    const ui::CGPoint point = driver_->centerOf(*button);

    driver_->tap(point);
    const std::string played = stationPlayedAfter(playback, 0);
    ASSERT_FALSE(played.empty()) << "the first tap played nothing";
    playback.radios.back()->report(kRadioStatePlaying);
    ASSERT_TRUE(stepUntil([&] { return button->accessibilityValue() == ns::localized("playing"); }));
    driver_->tap(point);
    ASSERT_TRUE(stepUntil([&] { return playback.radios.back()->pauses == 1; })) << "the second tap paused nothing";
    // "Recently listened" comes above the rows in sight.
    ASSERT_TRUE(stepUntil([&] { return table.numberOfSections() == sections + 1; }));
    letWorkInFlightEnd();
    driver_->advance(1);
    host_->renderFrame();

    const int plays = playsOf(playback);
    driver_->tap(point);
    EXPECT_EQ(stationPlayedAfter(playback, plays), played) << "the tap played another station";
}

INSTANTIATE_TEST_SUITE_P(Devices, HomeTapsTest, ::testing::Values("phone-4.7", "pad"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "pad" ? "Pad" : "Phone";
                         });

}  // namespace
