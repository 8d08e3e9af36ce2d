// The bar as a listener meets it: its buttons answer taps found by label,
// the left side follows the navigation depth, and the info button shows the
// signed-in user's picture or the default avatar.
#include "ui/shell/VTONavigationBar.h"

#include <gtest/gtest.h>

#include "foundation/DispatchQueue.h"
#include "foundation/UserDefaults.h"
#include "mapping/JSONAdapter.h"
#include "model/VTOImageCache.h"
#include "platform/ui/testing/UIHostFixture.h"
#include "sdk/TagManager.h"
#include "tracking/VTOAnalyticsHelper.h"
#include "ui/kit/UIImage+Radio.h"

using namespace vantuo;

namespace {

using vantuo::VTONavigationBar;

// Mounts a navigation bar in a hosted window just below the safe-area top and checks it through
// labels the test driver finds, while a recording tag manager captures tracking. SetUp switches
// tracking on, installs the recorder and creates the analytics helper, then drains and clears it,
// so only records the bar causes remain. clickSchemes drains again before it reads. show keeps the
// bar in bar_, so TearDown releases it before the host goes. user builds a regular account with id
// 7 and the given picture address through the JSON mapper.
class NavigationBarTest : public ui::UIHostFixture {
protected:
    void SetUp() override {
        UIHostFixture::SetUp();
        // With the switch on, taps produce tag records for the tests to read.
        ns::UserDefaults::standard().set(kTrackingSwitchKey, ns::Value(true));
        tags_ = std::make_shared<sdk::TagManagerRecorder>();
        sdk::TagManager::setShared(tags_);
        // The helper's own start-up records are not the bar's.
        VTOAnalyticsHelper::sharedInstance();
        ns::DispatchQueue::drainAll();
        tags_->clear();
    }
    void TearDown() override {
        bar_.reset();
        sdk::TagManager::setShared(nullptr);
        UIHostFixture::TearDown();
    }
    std::shared_ptr<VTONavigationBar> show(bool hideInfoButton) {
        const double top = host->window().safeAreaInsets().top;
        // The bar is built 375 wide, then placed at the window's width with its top at the
        // safe-area inset.
        bar_ = add(VTONavigationBar::make({0, 0, 375, VTONavigationBar::height()}, hideInfoButton),
                   {0, top, host->window().bounds().width(), VTONavigationBar::height()});
        host->renderFrame();
        return bar_;
    }
    // The schemes of the click records pushed so far.
    std::vector<std::string> clickSchemes() const {
        ns::DispatchQueue::drainAll();
        std::vector<std::string> schemes;
        // Records without an event, or with any event other than click, are skipped.
        for (const auto& r : tags_->records())
            if (r.count("event") && r.at("event").asString() == "click") schemes.push_back(r.at("scheme").asString());
        return schemes;
    }
    static VTOUserPtr user(const std::string& picture) {
        return mapping::JSONAdapter::modelOfClass<VTOUser>(
            ns::Value::dict({{"id", ns::Value(7)}, {"userType", ns::Value("REGULAR")}, {"picture", ns::Value(picture)}}));
    }
    std::shared_ptr<sdk::TagManagerRecorder> tags_;
    std::shared_ptr<VTONavigationBar> bar_;
};

TEST_F(NavigationBarTest, ButtonsAnswerTapsAndTheLeftSideFollowsTheDepth) {
    auto bar = show(false);
    EXPECT_DOUBLE_EQ(bar->frame().height(), 44);
    ASSERT_TRUE(driver->findByLabel("info"));
    EXPECT_FALSE(driver->findByLabel("back"));
    ASSERT_TRUE(driver->findByLabel("cast"));
    ASSERT_TRUE(driver->findByLabel("logo"));

    int backTaps = 0, infoTaps = 0;
    bar->backButton()->addTarget([&](ui::UIControl&, ui::UIEvent*) { ++backTaps; }, ui::UIControlEventTouchUpInside);
    bar->infoButton()->addTarget([&](ui::UIControl&, ui::UIEvent*) { ++infoTaps; }, ui::UIControlEventTouchUpInside);

    driver->tap(*driver->findByLabel("info"));
    EXPECT_EQ(infoTaps, 1);
    // One tap calls the info target once and pushes exactly one click, with the scheme "infos".
    EXPECT_EQ(clickSchemes(), std::vector<std::string>{"infos"});

    // A pushed screen: the back button takes the left side.
    bar->showBackButton();
    host->renderFrame();
    EXPECT_FALSE(driver->findByLabel("info"));
    driver->tap(*driver->findByLabel("back"));
    EXPECT_EQ(backTaps, 1);
    // The back tap leaves the info count unchanged.
    EXPECT_EQ(infoTaps, 1);

    bar->hideBackButton();
    host->renderFrame();
    EXPECT_TRUE(driver->findByLabel("info"));
    EXPECT_FALSE(driver->findByLabel("back"));

    // The cast button tells tracking that its dialog opens.
    tags_->clear();
    driver->tap(*driver->findByLabel("cast"));
    ns::DispatchQueue::drainAll();
    // Set when any string value in any record names one of the two cast dialog screens.
    bool castScreen = false;
    for (const auto& r : tags_->records())
        for (const auto& [key, value] : r)
            if (value.isString() && (value.asString() == "ConnectingDialog" || value.asString() == "CastingDialog"))
                castScreen = true;
    EXPECT_TRUE(castScreen);

    // Layout: info and back at the leading margin, cast at the trailing one,
    // the logo centred.
    const auto cast = driver->frameInWindow(*driver->findByLabel("cast"));
    // The 24-point cast button ends kSideMargin from the window's right edge.
    EXPECT_DOUBLE_EQ(cast.maxX(), host->window().bounds().width() - VTONavigationBar::kSideMargin);
    EXPECT_DOUBLE_EQ(cast.width(), 24);
    const auto info = driver->frameInWindow(*driver->findByLabel("info"));
    // The 30-point info button starts kSideMargin from the left edge.
    EXPECT_DOUBLE_EQ(info.minX(), VTONavigationBar::kSideMargin);
    EXPECT_DOUBLE_EQ(info.width(), 30);
    const auto logo = driver->frameInWindow(*driver->findByLabel("logo"));
    EXPECT_NEAR(logo.midX(), host->window().bounds().width() / 2, 0.5);
}

TEST_F(NavigationBarTest, WithoutTheInfoButtonTheLeftSideStaysEmptyBelowTheTop) {
    auto bar = show(true);
    // Hiding the info button leaves neither the button nor its bar item.
    EXPECT_FALSE(bar->infoButton());
    EXPECT_FALSE(bar->infoButtonItem());
    EXPECT_FALSE(driver->findByLabel("info"));
    bar->showBackButton();
    host->renderFrame();
    EXPECT_TRUE(driver->findByLabel("back"));
    bar->hideBackButton();
    host->renderFrame();
    EXPECT_FALSE(driver->findByLabel("back"));
    // Once back is hidden, the left side holds no item at all.
    EXPECT_FALSE(bar->leftBarButtonItem());
}

// Users without a picture of their own show the default avatar; a picture
// the image cache holds shows at once, and a change of user follows.
TEST_F(NavigationBarTest, TheInfoButtonFollowsTheCurrentUsersPicture) {
    auto store = VTOUserStore::sharedStore();
    auto bar = show(false);
    auto avatar = bar->pictureView()->image();
    ASSERT_TRUE(avatar);
    // The default avatar is 30 points high.
    EXPECT_DOUBLE_EQ(avatar->size().height, 30);

    const std::string cached = "https://static.vantuo.test/userimages/7.png";
    auto picture = ui::UIImage::imageWithColor(*ui::UIColor::redColor(), {60, 60});
    // Seeding the cache lets setCurrentUser show the picture with no network fetch.
    VTOImageCache::instance().setImage(picture, cached);

    store->setCurrentUser(user(cached));
    ns::RunLoop::main().runUntilIdle();
    EXPECT_EQ(bar->pictureView()->image(), picture);
    EXPECT_EQ(bar->infoButton()->frame().size.width, 30);
    EXPECT_TRUE(bar->pictureView()->clipsToBounds());
    // A radius of 15, half of the 30-point width, rounds the picture into a circle.
    EXPECT_DOUBLE_EQ(bar->pictureView()->layer().cornerRadius(), 15);

    // Held down, the picture turns grey.
    auto& button = *bar->infoButton();
    // Touch down highlights the view; the grey image has equal R, G and B in its first pixel.
    button.sendActionsForControlEvents(ui::UIControlEventTouchDown);
    ASSERT_TRUE(bar->pictureView()->isHighlighted());
    auto grey = bar->pictureView()->highlightedImage();
    ASSERT_TRUE(grey);
    const auto* px = grey->rgba().data();
    EXPECT_EQ(px[0], px[1]);
    EXPECT_EQ(px[1], px[2]);
    button.sendActionsForControlEvents(ui::UIControlEventTouchUpInside);
    EXPECT_FALSE(bar->pictureView()->isHighlighted());

    struct Case {
        const char* name;
        VTOUserPtr user;
    };
    // Each case starts from the cached user so that a change is seen. A placeholder-folder
    // address, an empty address and no user all fall back to a 30-wide image that is not the
    // picture.
    for (const Case& c : {Case{"the service's placeholder folder", user("https://static.vantuo.test/userimages/")},
                          Case{"no picture", user("")}, Case{"logged out", nullptr}}) {
        store->setCurrentUser(user(cached));
        ns::RunLoop::main().runUntilIdle();
        store->setCurrentUser(c.user);
        ns::RunLoop::main().runUntilIdle();
        auto shown = bar->pictureView()->image();
        ASSERT_TRUE(shown) << c.name;
        EXPECT_NE(shown, picture) << c.name;
        EXPECT_DOUBLE_EQ(shown->size().width, 30) << c.name;
    }
}

}  // namespace
