// The rating prompt on the manual clock: when it is scheduled, when it is
// suppressed, and what each answer leaves behind.

#include <gtest/gtest.h>

#include "app/VTOAppDelegate.h"
#include "foundation/Bundle.h"
#include "foundation/UserDefaults.h"
#include "mapping/JSONAdapter.h"
#include "model/VTOUser.h"
#include "service/VTOUserStore.h"
#include "support/TestEnvironment.h"
#include "ui/AlertPresenter.h"

namespace {

class RatePromptTest : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        // Cleared here and again in TearDown, so each test counts only the prompts it causes
        // itself.
        ui::AlertPresenter::resetForTesting();
        delegate_ = VTOAppDelegate::shared();
        // The opener captures this and records each URL the delegate would open, so nothing leaves
        // the test.
        VTOAppDelegate::setURLOpener([this](const ns::URL& url) { opened_.push_back(url); });
    }
    void TearDown() override {
        // The opener is emptied before the fixture goes, so a late open cannot reach the captured
        // this.
        VTOAppDelegate::setURLOpener({});
        delegate_.reset();
        ui::AlertPresenter::resetForTesting();
        Sandbox::TearDown();
    }

    // The user goes through the JSON adapter, so rta, rtaDelay and rtaText are read as the mapping
    // reads them. For signIn(true, 25000) the text is {"userName": "ada", "rta": true, "rtaDelay":
    // 25000, "rtaText": "Tell us what you think"}.
    static void signIn(bool rta, long delay) {
        auto json = ns::Value::fromJSON(R"({"userName": "ada", "rta": )" + std::string(rta ? "true" : "false") +
                                        R"(, "rtaDelay": )" + std::to_string(delay) +
                                        R"(, "rtaText": "Tell us what you think"})");
        auto user = mapping::JSONAdapter::modelOfClass<VTOUser>(*json);
        // An ASSERT in a void helper returns only from the helper; the calling test goes on
        // without a user.
        ASSERT_TRUE(user);
        VTOUserStore::sharedStore()->setCurrentUser(user);
    }
    // The number of alerts presented since the presenter was last reset.
    static std::size_t prompts() { return ui::AlertPresenter::shared().count(); }
    // The running version, so a case can mark exactly this version as rated.
    static std::string bundleVersion() {
        return ns::Bundle::main().objectForInfoDictionaryKey("CFBundleVersion")->asString();
    }

    std::shared_ptr<VTOAppDelegate> delegate_;
    std::vector<ns::URL> opened_;
};

// The delay is given in milliseconds and expected in seconds. 0, -5000 and 9999 ms all floor to 10
// s, while 25000 ms gives 25 s. The prompt must be absent half a second before the expected time
// and present half a second after it.
TEST_F(RatePromptTest, TheDelayIsTheAccountsButNeverUnderTenSeconds) {
    struct Case {
        long delayMs;
        double expectedSeconds;
    } cases[] = {{0, 10}, {-5000, 10}, {9999, 10}, {25000, 25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delayMs);
        ui::AlertPresenter::resetForTesting();
        // The date of the last prompt is removed, or the once-a-day rule would hide every case
        // after the first.
        ns::UserDefaults::standard().removeObjectForKey(kDateOfLatestRateThisAppAlertKey);
        signIn(true, c.delayMs);
        delegate_->scheduleRateThisApp();
        // For 25000 ms this advances 24.5 s. The advance(1) below brings the clock to 25.5 s.
        advance(c.expectedSeconds - 0.5);
        runUntilIdle();
        EXPECT_EQ(prompts(), 0u);
        advance(1);
        runUntilIdle();
        EXPECT_EQ(prompts(), 1u);
    }
}

TEST_F(RatePromptTest, NoPromptWithoutTheAccountsWishOrAUser) {
    // This first schedule runs with no user signed in. The second runs with rta false, and neither
    // shows within 60 s.
    delegate_->scheduleRateThisApp();
    signIn(false, 0);
    delegate_->scheduleRateThisApp();
    advance(60);
    runUntilIdle();
    EXPECT_EQ(prompts(), 0u);
}

TEST_F(RatePromptTest, OnceADayAndNeverAgainForARatedVersion) {
    const ns::Date now = ns::Date::now();
    struct Case {
        const char* name;
        std::optional<ns::Date> lastShown;
        std::optional<std::string> ratedVersion;
        bool shown;
    } cases[] = {
        {"never shown", std::nullopt, std::nullopt, true},
        {"shown earlier today", now.addingTimeInterval(-60), std::nullopt, false},
        {"shown yesterday", now.addingTimeInterval(-86400), std::nullopt, true},
        {"this version rated", std::nullopt, bundleVersion(), false},
        {"an older version rated", std::nullopt, std::string("0"), true},
    };
    // One sign-in serves every case. Each case clears both keys and sets only its own values.
    signIn(true, 0);
    auto& defaults = ns::UserDefaults::standard();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::AlertPresenter::resetForTesting();
        defaults.removeObjectForKey(kDateOfLatestRateThisAppAlertKey);
        defaults.removeObjectForKey(kNeverAskAgainForRateThisAppVersionKey);
        if (c.lastShown) defaults.set(kDateOfLatestRateThisAppAlertKey, ns::Value(*c.lastShown));
        if (c.ratedVersion) defaults.set(kNeverAskAgainForRateThisAppVersionKey, ns::Value(*c.ratedVersion));
        // The call is direct, with no delay, so only the last-shown date and the rated version
        // decide. "An older version rated" stores "0", which differs from the bundle version.
        delegate_->showRateThisApp();
        runUntilIdle();
        EXPECT_EQ(prompts(), c.shown ? 1u : 0u);
        // A prompt that shows is remembered for today.
        if (c.shown) {
            // This date is removed again at the start of the next case.
            EXPECT_TRUE(delegate_->rateThisAppAlreadyShownToday());
        }
    }
}

TEST_F(RatePromptTest, TwoActivationsWithinTheDelayShowOnePrompt) {
    signIn(true, 0);
    delegate_->scheduleRateThisApp();
    // The second schedule comes 3 s into the 10 s delay. Even after 23 s in all, one prompt is
    // shown.
    advance(3);
    delegate_->scheduleRateThisApp();
    advance(20);
    runUntilIdle();
    EXPECT_EQ(prompts(), 1u);
}

TEST_F(RatePromptTest, ThePromptOffersThreeAnswersWithTheAccountsText) {
    signIn(true, 0);
    delegate_->showRateThisApp();
    runUntilIdle();
    auto alert = ui::AlertPresenter::shared().lastAlert();
    ASSERT_TRUE(alert);
    // The message is the account's rtaText set by signIn, and the middle of the three actions is
    // the cancel one.
    EXPECT_EQ(alert->message.value_or(""), "Tell us what you think");
    ASSERT_EQ(alert->actions.size(), 3u);
    EXPECT_EQ(alert->actions[1].style, ui::UIAlertActionStyle::Cancel);
}

// A static call with no fixture. The link must lead with the id item and end with ct=rta.
TEST(ReviewLink, GoesOverHttpsWithItsParametersEncoded) {
    auto link = VTOAppDelegate::reviewURL();
    ASSERT_TRUE(link);
    EXPECT_EQ(link->scheme(), "https");
    EXPECT_EQ(link->path(), "/WebObjects/MZStore.woa/wa/viewContentsUserReviews");
    const auto items = link->queryItems();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.front().name, "id");
    EXPECT_EQ(items.back().name, "ct");
    EXPECT_EQ(items.back().value.value_or(""), "rta");
}

TEST(Orientation, PhonesStayPortraitPadsTurnEveryWay) {
    // A static call per idiom, compared as plain numbers.
    EXPECT_EQ(VTOAppDelegate::supportedInterfaceOrientationsForIdiom(ui::UIUserInterfaceIdiom::Phone), 2u);
    EXPECT_EQ(VTOAppDelegate::supportedInterfaceOrientationsForIdiom(ui::UIUserInterfaceIdiom::Pad), 30u);
}

}  // namespace
