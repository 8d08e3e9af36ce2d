// One carousel page: its logo, the play icon and spinner that follow the
// session's radio while the page is in front, and the play and pause
// animations the player waits for.
#include "ui/player/VTOStationCarouselItem.h"

#include <gtest/gtest.h>

#include "FullscreenFixture.h"
#include "foundation/RunLoop.h"
#include "model/VTOImageCache.h"
#include "support/DecodedPicture.h"
#include "support/RealTime.h"
#include "ui/core/UIColor.h"
#include "ui/core/UIImage.h"

using namespace vantuo;

namespace vantuo::test {
namespace {

class Front : public VTOStationCarouselItemDelegate {
public:
    std::int64_t currentItemIndex() const override { return index_.get(); }
    void setCurrentItemIndex(std::int64_t i) override { index_.set(i); }
    ns::Observable<std::int64_t>& currentItemIndexObservable() override { return index_; }

private:
    ns::Observable<std::int64_t> index_{0};
};

class ItemTest : public FullscreenTest {
protected:
    std::shared_ptr<VTOStationCarouselItem> make(const ns::Value& station, std::int64_t index = 0) {
        auto item = ui::UIView::make<VTOStationCarouselItem>(ui::CGRect{0, 0, 180, 180});
        item->setStation(station);
        item->setItemIndex(index);
        item->setDelegate(front);
        host->window().addSubview(item);
        item->setFrame({100, 200, 180, 180});
        host->renderFrame();
        return item;
    }
    static bool iconShown(const VTOStationCarouselItem& i) {
        return i.playIconView().alpha() > 0 && !i.playIconBackgroundView().isHidden();
    }
    std::shared_ptr<Front> front = std::make_shared<Front>();
};

TEST_F(ItemTest, AnimationsEndOnceWithYesAfterTheirTime) {
    struct Case {
        const char* what;
        bool play;
        bool iconAfter;  // the icon stays shown after the pause animation only
    };
    for (const Case& c : {Case{"play", true, false}, Case{"pause", false, true}}) {
        auto item = make(numbered(1));
        std::vector<bool> calls;
        auto done = [&](bool finished) { calls.push_back(finished); };
        if (c.play)
            item->animatePlay(done);
        else
            item->animatePause(done);
        driver->advance(VTOStationCarouselItem::kAnimationDuration - 0.1);
        EXPECT_TRUE(calls.empty()) << c.what;
        driver->advance(0.3);
        EXPECT_EQ(calls, std::vector<bool>{true}) << c.what;
        EXPECT_EQ(iconShown(*item), c.iconAfter) << c.what;
        driver->advance(2);
        EXPECT_EQ(calls.size(), 1u) << c.what;
        // Without a completion the animations run all the same.
        c.play ? item->animatePlay(nullptr) : item->animatePause(nullptr);
        driver->advance(1);
        item->removeFromSuperview();
    }
}

TEST_F(ItemTest, ShowsThePlayStateOfItsOwnStationWhileInFront) {
    auto stations = list(2, "Two");
    auto item = make(stations[0], 0);
    struct Step {
        int state;
        bool icon;
        bool spinner;
    };
    makeCurrent(stations[0]);
    EXPECT_TRUE(iconShown(*item));
    for (const Step& s : {Step{1, false, true}, Step{2, false, true}, Step{3, false, false}, Step{4, false, false},
                          Step{0, true, false}}) {
        setState(s.state);
        EXPECT_EQ(iconShown(*item), s.icon) << "state " << s.state;
        EXPECT_EQ(!item->spinnerContainer().isHidden(), s.spinner) << "state " << s.state;
    }
    // Leaving the front hides both, even while its station plays.
    setState(1);
    front->setCurrentItemIndex(1);
    EXPECT_FALSE(iconShown(*item));
    EXPECT_TRUE(item->spinnerContainer().isHidden());

    // In front again while another station's radio plays: no play icon.
    makeCurrent(stations[1], 3);
    front->setCurrentItemIndex(0);
    EXPECT_FALSE(iconShown(*item));
}

// The stopped and connecting looks darken the logo's own shape: a round
// logo is not framed in a dark square.
TEST_F(ItemTest, TheLooksDarkenOnlyTheLogosShape) {
    const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="175" height="175">)"
                            R"(<circle cx="87.5" cy="87.5" r="87.5" fill="#3366cc"/></svg>)";
    const std::string address = "http://logo.test/round-175.png";
    // In the cache before the item asks for it, which would fetch it from
    // that address otherwise.
    const auto logo = vantuo::test::pictureOffTheMainThread(ns::Data(svg.begin(), svg.end()));
    ASSERT_TRUE(logo);
    VTOImageCache::instance().setImage(logo, address);
    const ns::Value station = numbered(1, R"(, "logo175x175": ")" + address + R"(")");
    auto item = make(station);
    for (int state : {0, 1}) {
        SCOPED_TRACE(state);
        makeCurrent(station, state);
        host->renderFrame();
        ASSERT_TRUE(iconShown(*item) || !item->spinnerContainer().isHidden());
        const auto corner = driver->pixelAt({104, 204});
        EXPECT_GT(corner.r, 250) << "a dark square around the round logo";
        // Inside the circle, clear of the play icon and between the
        // spinner's spokes.
        const auto inside = driver->pixelAt({211, 213});
        EXPECT_NEAR(inside.b, 0xcc * 0.8, 4) << "the logo is not darkened";
    }
}

TEST_F(ItemTest, APageOutOfFrontNeverKeepsASpinner) {
    auto stations = list(3, "Three");
    auto spinning = [](const VTOStationCarouselItem& i) {
        return !i.spinnerContainer().isHidden() || i.spinner().isAnimating() || i.animatingSpinner();
    };
    // Swiped away while connecting: the spinner stops, animation included.
    auto item = make(stations[0], 0);
    makeCurrent(stations[0], 1);
    ASSERT_TRUE(spinning(*item));
    front->setCurrentItemIndex(1);
    EXPECT_FALSE(spinning(*item));

    // A play animation that ends after the swipe starts no spinner.
    front->setCurrentItemIndex(0);
    makeCurrent(stations[0], 0);
    bool ended = false;
    item->animatePlay([&](bool) {
        ended = true;
        item->startSpinner();
    });
    front->setCurrentItemIndex(1);
    driver->advance(1);
    ASSERT_TRUE(ended);
    EXPECT_FALSE(spinning(*item));

    // Reused for another place while spinning in front: it starts from rest.
    front->setCurrentItemIndex(0);
    makeCurrent(stations[0], 1);
    ASSERT_TRUE(spinning(*item));
    item->prepareForReuse();
    item->setStation(stations[2]);
    item->setItemIndex(2);
    EXPECT_FALSE(spinning(*item));
    EXPECT_FALSE(item->isVisibleItem());
    // Another station's radio connecting does not spin it either.
    front->setCurrentItemIndex(2);
    setState(2);
    EXPECT_FALSE(spinning(*item));
}

TEST_F(ItemTest, ShowsTheDefaultLogoOnlyForAStationWithoutUid) {
    auto none = make(ns::Value());
    auto defaultLogo = ui::UIImage::imageNamed(VTOStationCarouselItem::kDefaultLogo);
    ASSERT_TRUE(defaultLogo);
    EXPECT_EQ(none->logoImage(), defaultLogo);
    // A play-info station without its logo's bytes shows no logo at all.
    auto dictionary = make(ns::Value::dict({{"uid", ns::Value("5")}, {"name", ns::Value("Five")}}));
    EXPECT_EQ(dictionary->logoImage(), nullptr);
}

// A play-info station's logo bytes come from outside: decoded on a worker,
// not while the page is made, and shown when ready; the bytes of a station
// the page no longer shows are dropped.
TEST_F(ItemTest, APlayInfoLogoIsDecodedOffTheMainThread) {
    auto station = [](const char* uid, int side) {
        const auto png = ui::UIImage::imageWithColor(*ui::UIColor::redColor(), {double(side), double(side)})->pngData();
        return ns::Value::dict({{"uid", ns::Value(uid)}, {"logo175Data", ns::Value(png)}});
    };
    auto item = make(station("5", 40));
    EXPECT_EQ(item->logoImage(), nullptr) << "not decoded in place";
    ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return item->logoImage() != nullptr; }, kRealTimeBound));
    EXPECT_EQ(item->logoImage()->width(), 40);

    item->setStation(station("6", 30));
    item->setStation(station("7", 20));
    ASSERT_TRUE(ns::RunLoop::main().runUntil([&] { return item->logoImage() != nullptr; }, kRealTimeBound));
    EXPECT_EQ(item->logoImage()->width(), 20);
    driver->advance(1);
    EXPECT_EQ(item->logoImage()->width(), 20) << "the earlier station's logo came late and was dropped";
}

}  // namespace
}  // namespace vantuo::test
