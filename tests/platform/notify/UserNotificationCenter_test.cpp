/*
 * Drives the notification centre against the sandbox's controllable clock to check when calendar
 * triggers fire, how requests are replaced and removed, how authorization gates adding and
 * delivery, and how presentation options and taps reach the delegate. Each fixture test starts
 * from a reset singleton centre with a recording delegate attached. Requests are added through a
 * helper that waits for the completion, and time is moved with the sandbox's advance so that due
 * triggers fire during the move. A last test calls the trigger's next-date calculation directly,
 * with no centre.
 */
#include "notify/UserNotificationCenter.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "foundation/Calendar.h"
#include "support/TestEnvironment.h"

namespace {

using notify::AuthorizationStatus;
using notify::CalendarTrigger;
using notify::DateMatchComponents;
using notify::Notification;
using notify::NotificationRequest;
using notify::UserNotificationCenter;

// Builds an instant from local-calendar components, so the expected fire times are given in
// wall-clock terms and daylight-saving shifts are left to the calendar; seconds default to zero.
ns::Date local(int y, int mo, int d, int h, int mi, int s = 0) {
    ns::DateComponents c;
    c.year = y;
    c.month = mo;
    c.day = d;
    c.hour = h;
    c.minute = mi;
    c.second = s;
    return ns::Calendar::dateFromComponents(c);
}

// Answers every presentation query with the current `options` and completes every response at
// once, keeping what it saw for the assertions.
class RecordingDelegate : public notify::UserNotificationCenterDelegate {
public:
    unsigned options = notify::kPresentationAlert;
    std::vector<std::pair<ns::Date, std::string>> presented;  // clock time, request id
    std::vector<notify::NotificationResponse> responses;

    void willPresentNotification(UserNotificationCenter&, const Notification& n,
                                 std::function<void(unsigned)> completion) override {
        // The recorded time is read when the centre asks, which lets the trigger tests compare it
        // exactly with the expected fire instant.
        presented.emplace_back(ns::Date::now(), n.request.identifier);
        completion(options);
    }
    void didReceiveNotificationResponse(UserNotificationCenter&, const notify::NotificationResponse& r,
                                        std::function<void()> completion) override {
        responses.push_back(r);
        completion();
    }
};

// Each test gets a fresh centre: the singleton is reset before `current()` is taken, so requests,
// authorization and prompt counts from earlier tests do not carry over.
class NotificationCenterTest : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        UserNotificationCenter::resetForTesting();
        center = UserNotificationCenter::current();
        delegate = std::make_shared<RecordingDelegate>();
        center->setDelegate(delegate);
    }
    void TearDown() override {
        // The fixture's reference is dropped before the reset, so the reset is not left with this
        // reference still holding the old centre.
        center.reset();
        UserNotificationCenter::resetForTesting();
        Sandbox::TearDown();
    }

    // Scripts the answer, asks, and drains the run loop so the callback runs; `value_or(false)`
    // turns a missing callback into a refusal.
    bool authorize(bool answer) {
        center->setAuthorizationAnswer(answer);
        std::optional<bool> granted;
        center->requestAuthorization(notify::kAuthorizationAlert | notify::kAuthorizationSound,
                                     [&](bool g, std::optional<ns::Error>) { granted = g; });
        runUntilIdle();
        return granted.value_or(false);
    }

    // Returns the completion's error, or none on success; the body text set here is what the tap
    // test later expects to find in the response.
    std::optional<ns::Error> add(const std::string& id, DateMatchComponents when, bool repeats) {
        NotificationRequest r;
        r.identifier = id;
        r.content.body = "Alarm: Rock";
        r.trigger = CalendarTrigger(when, repeats);
        std::optional<ns::Error> error;
        center->addNotificationRequest(r, [&](std::optional<ns::Error> e) { error = e; });
        runUntilIdle();
        return error;
    }

    // Moves the clock to `to` (wall time), firing what falls due.
    void advanceTo(ns::Date to) { advance(to.timeIntervalSince(ns::Date::now())); }

    std::shared_ptr<UserNotificationCenter> center;
    std::shared_ptr<RecordingDelegate> delegate;
};

struct TriggerCase {
    const char* name;
    ns::Date start;
    DateMatchComponents when;
    bool repeats;
    std::vector<ns::Date> fires;  // local wall times, in order
};

TEST_F(NotificationCenterTest, CalendarTriggersFireAtTheirWallClockMinuteAcrossDaylightSavingChanges) {
    // Each case sets the clock to its start, adds one request, and for every expected fire time
    // checks that nothing new has come one second before it and exactly one more at it.
    const DateMatchComponents wednesdaySeven{.hour = 7, .minute = 0, .weekday = 4};
    const std::vector<TriggerCase> cases = {
        // Spring forward on Sunday 29 March 2026: the next Wednesday is still 07:00.
        {"weekly, spring", local(2026, 3, 24, 12, 0), wednesdaySeven, true,
         {local(2026, 3, 25, 7, 0), local(2026, 4, 1, 7, 0)}},
        // Fall back on Sunday 25 October 2026.
        {"weekly, autumn", local(2026, 10, 21, 7, 0, 30), wednesdaySeven, true,
         {local(2026, 10, 28, 7, 0), local(2026, 11, 4, 7, 0)}},
        // The alarm's one-shot form: year, month, day, hour and minute.
        {"one shot", local(2026, 3, 28, 23, 0),
         DateMatchComponents{.year = 2026, .month = 4, .day = 1, .hour = 7, .minute = 0}, false,
         {local(2026, 4, 1, 7, 0)}},
        // 02:30 does not exist on the spring day; it fires an hour of wall time later.
        {"inside the gap", local(2026, 3, 29, 0, 0),
         DateMatchComponents{.year = 2026, .month = 3, .day = 29, .hour = 2, .minute = 30}, false,
         {local(2026, 3, 29, 3, 30)}},
    };
    ASSERT_TRUE(authorize(true));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same identifier and delegate are reused across cases, so both the recorded
        // presentations and the pending requests (at the end of the loop) are cleared between
        // them.
        delegate->presented.clear();
        clock_->setWallTime(c.start);
        ASSERT_FALSE(add("alarm", c.when, c.repeats).has_value());
        for (size_t i = 0; i < c.fires.size(); ++i) {
            // Example: in the spring case the clock goes to 07:00 minus one second on the first
            // Wednesday, sees zero presentations, then after one more second sees one stamped
            // exactly 07:00.
            advanceTo(c.fires[i].addingTimeInterval(-1));
            EXPECT_EQ(delegate->presented.size(), i) << "fired early";
            advance(1);
            ASSERT_EQ(delegate->presented.size(), i + 1);
            EXPECT_EQ(delegate->presented.back().first, c.fires[i]);
        }
        // A one-shot request is gone once delivered; a repeating one waits for the next match.
        EXPECT_EQ(center->pendingNotificationRequests().size(), c.repeats ? 1u : 0u);
        center->removeAllPendingNotificationRequests();
    }
}

TEST_F(NotificationCenterTest, RemovingAPendingRequestStopsItAndReAddingReplacesIt) {
    ASSERT_TRUE(authorize(true));
    clock_->setWallTime(local(2026, 3, 25, 6, 0));
    // Each add is done from 06:00, so both 07:00 requests are still ahead of the clock when they
    // are added.
    add("alarm", {.hour = 7, .minute = 0}, false);
    add("other", {.hour = 7, .minute = 0}, false);
    // Adding under an existing identifier replaces that request, which is why two are pending
    // rather than three and the alarm's next date is 08:00.
    add("alarm", {.hour = 8, .minute = 0}, false);  // replaces the 07:00 one
    ASSERT_EQ(center->pendingNotificationRequests().size(), 2u);
    EXPECT_EQ(center->nextTriggerDate("alarm"), local(2026, 3, 25, 8, 0));

    center->removePendingNotificationRequests({"other"});
    // At 07:30 the removed "other" request would already have fired; the remaining alarm at 08:00
    // is still ahead.
    advanceTo(local(2026, 3, 25, 7, 30));
    EXPECT_TRUE(delegate->presented.empty());
    center->removePendingNotificationRequests({"alarm"});
    // A full day passes after removing the alarm, covering its 08:00, with nothing presented or
    // delivered.
    advance(24 * 3600);
    EXPECT_TRUE(delegate->presented.empty());
    EXPECT_TRUE(center->deliveredNotifications().empty());
}

TEST_F(NotificationCenterTest, DeniedAuthorizationDeliversNothing) {
    clock_->setWallTime(local(2026, 3, 25, 6, 0));
    // Not asked yet: refused like denied.
    auto error = add("early", {.hour = 7, .minute = 0}, false);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code(), notify::kErrorNotificationsNotAllowed);

    EXPECT_FALSE(authorize(false));
    EXPECT_TRUE(add("alarm", {.hour = 7, .minute = 0}, false).has_value());
    EXPECT_TRUE(center->pendingNotificationRequests().empty());

    // Allowed, then switched off in the settings before the date.
    center->setAuthorizationStatus(AuthorizationStatus::Authorized);
    EXPECT_FALSE(add("alarm", {.hour = 7, .minute = 0}, false).has_value());
    center->setAuthorizationStatus(AuthorizationStatus::Denied);
    // From 06:00, two hours pass over the 07:00 trigger while the status is denied, and nothing is
    // presented, delivered or shown as a banner, so the status in force at fire time decides.
    advance(2 * 3600);
    EXPECT_TRUE(delegate->presented.empty());
    EXPECT_TRUE(center->deliveredNotifications().empty());
    EXPECT_TRUE(center->banners().empty());
}

TEST_F(NotificationCenterTest, TheAnswerIsRememberedAndTheListenerAskedOnce) {
    EXPECT_TRUE(authorize(false) == false);
    // The stored refusal answers the second request even though the scripted answer is now yes.
    EXPECT_TRUE(authorize(true) == false) << "a second request must not ask again";
    EXPECT_EQ(center->authorizationPromptCount(), 1);

    // A new centre from a reset still reads the earlier refusal as denied with alerts disabled,
    // while its prompt count starts again at zero.
    UserNotificationCenter::resetForTesting();
    center = UserNotificationCenter::current();
    std::optional<notify::NotificationSettings> settings;
    center->getNotificationSettings([&](notify::NotificationSettings s) { settings = s; });
    runUntilIdle();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->authorizationStatus, AuthorizationStatus::Denied);
    EXPECT_EQ(settings->alertSetting, notify::NotificationSetting::Disabled);
    EXPECT_EQ(center->authorizationPromptCount(), 0);
}

TEST_F(NotificationCenterTest, PresentationOptionsDecideTheBannerAndATapReachesTheDelegateWithItsAction) {
    ASSERT_TRUE(authorize(true));
    // Registers a category with one foreground action, the identifier the loud banner is later
    // tapped with.
    center->setNotificationCategories(
        {{"GO_TO_PAGE_CATEGORY", {{"GO_TO_PAGE_ACTION", "Go to suggested page", notify::kActionForeground}}, {}, 0}});
    clock_->setWallTime(local(2026, 3, 25, 6, 0));

    delegate->options = notify::kPresentationNone;  // the application shows its own alert
    add("quiet", {.hour = 6, .minute = 30}, false);
    // From 06:00, 1800 seconds reach the quiet request's 06:30; the delegate is asked but answers
    // with no options, so no banner appears.
    advance(1800);
    EXPECT_EQ(delegate->presented.size(), 1u);
    EXPECT_TRUE(center->banners().empty());

    delegate->options = notify::kPresentationAlert | notify::kPresentationSound;
    add("loud", {.hour = 7, .minute = 0}, false);
    advance(1800);
    ASSERT_EQ(center->banners().size(), 1u);
    // Tapping with an action identifier returns true, sends that identifier to the delegate with
    // the request's content, and removes the banner.
    EXPECT_TRUE(center->tapBanner("loud", "GO_TO_PAGE_ACTION"));
    runUntilIdle();
    ASSERT_EQ(delegate->responses.size(), 1u);
    EXPECT_EQ(delegate->responses[0].actionIdentifier, "GO_TO_PAGE_ACTION");
    EXPECT_EQ(delegate->responses[0].notification.request.content.body, "Alarm: Rock");
    EXPECT_TRUE(center->banners().empty());

    // Not in front: the system shows the banner without asking; a plain tap
    // is the default action.
    center->setApplicationActive(false);
    add("background", {.hour = 7, .minute = 30}, false);
    advance(1800);
    // Quiet and loud each asked the delegate once, so the count still being 2 after the background
    // fire shows the delegate was not asked while inactive, yet a banner appeared.
    EXPECT_EQ(delegate->presented.size(), 2u);
    ASSERT_EQ(center->banners().size(), 1u);
    // Tapping with no action identifier gives the default action identifier.
    center->tapBanner("background");
    runUntilIdle();
    ASSERT_EQ(delegate->responses.size(), 2u);
    EXPECT_EQ(delegate->responses[1].actionIdentifier, notify::kDefaultActionIdentifier);
}

TEST(CalendarTriggerTest, ImpossibleDatesNeverMatch) {
    const ns::Date now = local(2026, 1, 10, 12, 0);
    // 30 February never exists.
    EXPECT_FALSE(CalendarTrigger(DateMatchComponents{.month = 2, .day = 30}, true).nextTriggerDate(now));
    // A one-shot trigger for a year before the current one has no future match.
    EXPECT_FALSE(CalendarTrigger(DateMatchComponents{.year = 2025, .hour = 7}, false).nextTriggerDate(now));
    // Hour 25 is outside the range of a day, so nothing matches.
    EXPECT_FALSE(CalendarTrigger(DateMatchComponents{.hour = 25}, false).nextTriggerDate(now));
    // From January 2026 the next 29 February is in 2028, since neither 2026 nor 2027 is a leap
    // year.
    EXPECT_EQ(CalendarTrigger(DateMatchComponents{.month = 2, .day = 29, .hour = 0, .minute = 0}, true).nextTriggerDate(now),
              local(2028, 2, 29, 0, 0));
}

}  // namespace
