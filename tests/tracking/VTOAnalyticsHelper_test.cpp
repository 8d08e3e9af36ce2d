#include <gtest/gtest.h>

#include "foundation/DispatchQueue.h"
#include "foundation/UserDefaults.h"
#include "sdk/PushMessaging.h"
#include "sdk/TagManager.h"
#include "support/TestEnvironment.h"
#include "tracking/VTOAnalyticsHelper.h"

namespace {

class AnalyticsHelper : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        sdk::TagManager::setShared(tags_);
        sdk::Attribution::setShared(attribution_);
        sdk::PushMessaging::setShared(push_);
        VTOAnalyticsHelper::resetSharedForTesting();
        ns::UserDefaults::standard().set(kTrackingSwitchKey, ns::Value(true));
    }
    void TearDown() override {
        ns::DispatchQueue::drainAll();
        VTOAnalyticsHelper::resetSharedForTesting();
        sdk::TagManager::setShared(nullptr);
        sdk::Attribution::setShared(nullptr);
        sdk::PushMessaging::setShared(nullptr);
        Sandbox::TearDown();
    }
    std::shared_ptr<sdk::TagManagerRecorder> tags_ = std::make_shared<sdk::TagManagerRecorder>();
    std::shared_ptr<sdk::AttributionRecorder> attribution_ = std::make_shared<sdk::AttributionRecorder>();
    std::shared_ptr<sdk::PushMessagingRecorder> push_ = std::make_shared<sdk::PushMessagingRecorder>();
};

TEST_F(AnalyticsHelper, CreationOpensTheContainerAndStartsAttribution) {
    ns::UserDefaults::standard().set(kTrackingSwitchKey, ns::Value(false));
    VTOAnalyticsHelper::sharedInstance();
    EXPECT_EQ(tags_->openedContainers().size(), 1u);
    EXPECT_TRUE(attribution_->started());
    EXPECT_FALSE(attribution_->isEnabled());
}

TEST_F(AnalyticsHelper, ClickRecordsByElement) {
    struct Case {
        unsigned element;
        std::optional<std::string> content;
        std::optional<ns::Dictionary> expected;
    };
    const Case cases[] = {
        {0, "Play", ns::Dictionary{{"event", "click"}, {"element", "Button"}, {"scheme", "S"},
                                   {"clickContent", "Play"}, {"eventSource", "Play"}}},
        {1, "Cast Stream", ns::Dictionary{{"event", "click"}, {"element", "Link"}, {"scheme", "S"},
                                          {"eventSource", "Cast Stream"}}},
        {1, std::nullopt, ns::Dictionary{{"event", "click"}, {"element", "Link"}, {"scheme", "S"}}},
        {2, "ignored", ns::Dictionary{{"event", "click"}, {"element", "Sticky-Player-Button"}, {"scheme", "S"}}},
        {3, "ignored", ns::Dictionary{{"event", "click"}, {"element", "Switch"}, {"scheme", "S"}}},
        {4, "x", std::nullopt},
    };
    auto& helper = VTOAnalyticsHelper::sharedInstance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        tags_->clear();
        helper.pushClickEventWithElement(c.element, "S", c.content);
        if (c.expected) {
            ASSERT_EQ(tags_->records().size(), 1u);
            EXPECT_EQ(tags_->records()[0], *c.expected);
        } else {
            EXPECT_TRUE(tags_->records().empty());
        }
    }
}

TEST_F(AnalyticsHelper, NothingIsPushedWhileTrackingIsOff) {
    auto& helper = VTOAnalyticsHelper::sharedInstance();
    ns::UserDefaults::standard().removeObjectForKey(kTrackingSwitchKey);
    helper.pushClickEventWithElement(1, "Cast", std::string("Connect"));
    helper.pushViewScreenEventWithScreenName("CastingDialog", std::string("Cast"));
    ns::DispatchQueue::drainAll();
    EXPECT_TRUE(tags_->records().empty());

    ns::UserDefaults::standard().set(kTrackingSwitchKey, ns::Value(true));
    helper.pushViewScreenEventWithScreenName("CastingDialog", std::string("Cast"));
    ns::DispatchQueue::drainAll();
    ASSERT_EQ(tags_->records().size(), 1u);
    EXPECT_EQ(tags_->records()[0],
              (ns::Dictionary{{"event", "screenView"}, {"screenName", "CastingDialog"}, {"subContent", "Cast"}}));
}

TEST_F(AnalyticsHelper, ListeningToAStationSetsTheFieldBeforeTheEvent) {
    VTOPushMessagingTracking::trackPushMessagingCustomEventListenToStation(
        ns::Value::dict({{"name", "Vantuo Rock"}, {"uid", 1001}}));
    EXPECT_EQ(push_->deviceInformation().at("name_of_last_listened_station"), ns::Value("Vantuo Rock"));
    ASSERT_EQ(push_->events().size(), 1u);
    EXPECT_EQ(push_->events()[0].eventId, 1001);
    VTOPushMessagingTracking::trackPushMessagingCustomFieldUserLoggedIn(false);
    EXPECT_EQ(push_->deviceInformation().at("user_logged_in"), ns::Value("NO"));
}

}  // namespace
