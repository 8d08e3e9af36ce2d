#include "share/ActivityViewController.h"

#include <gtest/gtest.h>

#include "device/Device.h"
#include "foundation/Paths.h"
#include "mail/MailComposeViewController.h"
#include "share/Pasteboard.h"
#include "share/UserActivity.h"
#include "support/TestEnvironment.h"

namespace {

using share::ActivityViewController;
using share::Item;

// A provider like the application's: leaves images out of Twitter and
// messages, shortens long texts for Twitter.
class TestProvider : public share::ActivityItemProvider {
public:
    using ActivityItemProvider::ActivityItemProvider;
    std::optional<Item> itemForActivityType(ActivityViewController&, const std::string& type) override {
        if (std::holds_alternative<share::ImageItem>(placeholder()) &&
            (type == share::kActivityTypePostToTwitter || type == share::kActivityTypeMessage))
            return std::nullopt;
        return placeholder();
    }
};

class ShareTest : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        share::Pasteboard::setGeneral(nullptr);
        share::UserActivity::resetForTesting();
        mail::MailComposeViewController::setCanSendMailForTesting(true);
        device::Device::resetForTesting();
    }
    void TearDown() override {
        mail::MailComposeViewController::setCanSendMailForTesting(std::nullopt);
        ActivityViewController::setComposerPresenter(nullptr);
        device::Device::resetForTesting();
        Sandbox::TearDown();
    }
    std::shared_ptr<ActivityViewController> sheet() {
        const std::string logo("\x89PNG\r\n\x1a\n", 8);
        auto c = ActivityViewController::create(
            {std::make_shared<TestProvider>(Item(std::string("Rock around the clock – 24/7"))),
             std::make_shared<TestProvider>(Item(*ns::URL::parse("http://rock.vantuo.test"))),
             std::make_shared<TestProvider>(Item(share::ImageItem{ns::Data(logo.begin(), logo.end())}))});
        c->setCompletionWithItemsHandler([this](const std::string& type, bool done, const auto&, const auto&) {
            completions.emplace_back(type, done);
        });
        return c;
    }
    std::vector<std::pair<std::string, bool>> completions;
};

TEST_F(ShareTest, CopyPutsExactlyTheTextOnThePasteboard) {
    auto pasteboard = share::Pasteboard::general();
    pasteboard->setString("old");
    long before = pasteboard->changeCount();

    auto c = ActivityViewController::create({Item(std::string("  Artist - Title \n"))});
    c->setCompletionWithItemsHandler([this](const std::string& t, bool done, const auto&, const auto&) {
        completions.emplace_back(t, done);
    });
    EXPECT_EQ(c->perform(share::kActivityTypeCopyToPasteboard), nullptr);
    EXPECT_EQ(pasteboard->string(), std::optional<std::string>("  Artist - Title \n"));
    EXPECT_EQ(pasteboard->items().size(), 1u);
    EXPECT_GT(pasteboard->changeCount(), before);
    EXPECT_EQ(completions, (std::vector<std::pair<std::string, bool>>{{share::kActivityTypeCopyToPasteboard, true}}));

    // A sheet with a text, a link and an image copies all three, each as itself.
    sheet()->perform(share::kActivityTypeCopyToPasteboard);
    ASSERT_EQ(pasteboard->items().size(), 3u);
    EXPECT_EQ(pasteboard->strings(), std::vector<std::string>{"Rock around the clock – 24/7"});
    EXPECT_EQ(pasteboard->url()->absoluteString(), "http://rock.vantuo.test");
}

TEST_F(ShareTest, MailGoesThroughTheComposerAndCompletesWhenItFinishes) {
    std::shared_ptr<mail::MailComposeViewController> presented;
    ActivityViewController::setComposerPresenter([&](auto composer) { presented = composer; });
    auto c = sheet();
    auto composer = c->perform(share::kActivityTypeMail);
    ASSERT_TRUE(composer);
    EXPECT_EQ(presented, composer);
    EXPECT_EQ(composer->message().body, "Rock around the clock – 24/7\n\nhttp://rock.vantuo.test");
    ASSERT_EQ(composer->message().attachments.size(), 1u);
    EXPECT_EQ(composer->message().attachments[0].mimeType, "image/png");
    EXPECT_TRUE(completions.empty()) << "the sheet waits for the composer";

    composer->setToRecipients({"friend@vantuo.test"});
    ASSERT_TRUE(composer->send());
    EXPECT_EQ(completions, (std::vector<std::pair<std::string, bool>>{{share::kActivityTypeMail, true}}));

    // Cancelling the composer completes the sheet as not done.
    completions.clear();
    auto again = sheet();
    again->perform(share::kActivityTypeMail)->cancel();
    EXPECT_EQ(completions, (std::vector<std::pair<std::string, bool>>{{share::kActivityTypeMail, false}}));
}

TEST_F(ShareTest, OfferedActivitiesPerActivityItemsAndThePadPopover) {
    auto c = sheet();
    EXPECT_EQ(c->itemsForActivityType(share::kActivityTypePostToTwitter).size(), 2u) << "no image for Twitter";
    EXPECT_EQ(c->itemsForActivityType(share::kActivityTypeMail).size(), 3u);
    EXPECT_EQ(c->placeholderItems().size(), 3u);
    EXPECT_EQ(c->availableActivityTypes(),
              (std::vector<std::string>{share::kActivityTypeMail, share::kActivityTypeCopyToPasteboard}));

    // Not on this machine: not offered, and choosing it does nothing.
    EXPECT_EQ(c->perform(share::kActivityTypePostToTwitter), nullptr);
    EXPECT_EQ(completions, (std::vector<std::pair<std::string, bool>>{{share::kActivityTypePostToTwitter, false}}));

    mail::MailComposeViewController::setCanSendMailForTesting(false);
    EXPECT_EQ(sheet()->availableActivityTypes(), std::vector<std::string>{share::kActivityTypeCopyToPasteboard});

    EXPECT_EQ(c->popoverPresentationController(), nullptr) << "a phone has no popover";
    device::Device::setProfileProvider([] { return device::DeviceProfile{device::UserInterfaceIdiom::Pad}; });
    auto pad = sheet();
    auto* popover = pad->popoverPresentationController();
    ASSERT_NE(popover, nullptr);
    popover->sourceRect = {10, 20, 44, 44};
    EXPECT_EQ(pad->popoverPresentationController()->sourceRect, (share::Rect{10, 20, 44, 44}));
    EXPECT_EQ(popover->permittedArrowDirections, share::kArrowAny);
}

class Refresher : public share::UserActivityDelegate {
public:
    void userActivityWillSave(share::UserActivity& a) override {
        a.addUserInfoEntries({{"vantuo.station.uid", "uid-7"}, {"vantuo.station.subdomain", "rock"}});
    }
};

TEST_F(ShareTest, UserActivitiesAreRecordedWhenTheyBecomeCurrentOrAreSaved) {
    auto activity = share::UserActivity::create("vantuo.station.watch");
    activity->setTitle("Rock FM");
    auto refresher = std::make_shared<Refresher>();
    activity->setDelegate(refresher);
    activity->becomeCurrent();
    EXPECT_EQ(share::UserActivity::current(), activity);
    auto records = share::UserActivity::recorded();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].activityType, "vantuo.station.watch");
    EXPECT_EQ(records[0].title, "Rock FM");
    EXPECT_EQ(records[0].userInfo.at("vantuo.station.subdomain").asString(), "rock");

    activity->invalidate();
    EXPECT_EQ(share::UserActivity::current(), nullptr);
    activity->becomeCurrent();
    EXPECT_EQ(share::UserActivity::recorded().size(), 1u);
}

}  // namespace
