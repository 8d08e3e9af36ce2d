// The scripted sign-in clients and the push-messaging recorder: outcomes
// arrive later on the main queue, in script order, and every call is
// recorded.

#include <gtest/gtest.h>

#include "foundation/RunLoop.h"
#include "sdk/FacebookLogin.h"
#include "sdk/GoogleSignIn.h"
#include "sdk/PushMessaging.h"
#include "support/TestEnvironment.h"

namespace {

using vantuo::test::Sandbox;

// Stores each callback as a (user, error) pair in arrival order, so tests can check both the count
// and the order once the queue is drained.
struct RecordingDelegate : sdk::GoogleSignInDelegate {
    std::vector<std::pair<std::optional<sdk::GoogleUser>, std::optional<ns::Error>>> signIns, disconnects;
    void didSignInForUser(sdk::GoogleSignIn&, const std::optional<sdk::GoogleUser>& user,
                          const std::optional<ns::Error>& error) override {
        signIns.emplace_back(user, error);
    }
    void didDisconnectWithUser(sdk::GoogleSignIn&, const std::optional<sdk::GoogleUser>& user,
                               const std::optional<ns::Error>& error) override {
        disconnects.emplace_back(user, error);
    }
};

class LoginProvidersTest : public Sandbox {
protected:
    void TearDown() override {
        // Resets every shared instance a test may set, so a scripted client does not reach the
        // next test. The sandbox teardown runs last.
        sdk::GoogleSignIn::setSharedInstance(nullptr);
        sdk::FacebookLogin::setShared(nullptr);
        sdk::PushMessaging::setShared(nullptr);
        Sandbox::TearDown();
    }
};

TEST_F(LoginProvidersTest, GoogleOutcomesArriveLaterInScriptOrder) {
    auto google = std::make_shared<sdk::ScriptedGoogleSignIn>();
    sdk::GoogleSignIn::setSharedInstance(google);
    auto delegate = std::make_shared<RecordingDelegate>();
    // The delegate is set through the shared instance, so the shared instance and the local
    // scripted object must be the same one for the callbacks to be recorded.
    sdk::GoogleSignIn::sharedInstance()->setDelegate(delegate);

    const sdk::GoogleUser anna{"g-1", std::string("id-token-1"), "anna@example.org", "Anna"};
    google->queueSignInOutcome(sdk::ScriptedGoogleSignIn::Outcome::signedIn(anna));
    google->signIn();
    google->signIn();  // the script is used up: the default (unavailable)
    EXPECT_TRUE(delegate->signIns.empty()) << "no callback during the call";
    // Both sign-ins are answered here, in call order: first the queued outcome, then the default.
    runUntilIdle();
    ASSERT_EQ(delegate->signIns.size(), 2u);
    EXPECT_EQ(delegate->signIns[0].first, anna);
    EXPECT_FALSE(delegate->signIns[0].second);
    ASSERT_TRUE(delegate->signIns[1].second);
    EXPECT_EQ(delegate->signIns[1].second->code(), sdk::kGoogleSignInErrorCodeUnavailable);
    // The failed second sign-in leaves the user from the first one in place.
    EXPECT_EQ(google->currentUser(), anna);

    // An empty Outcome as the default disconnect answer reports the current user and then clears
    // it.
    google->setDefaultDisconnectOutcome(sdk::ScriptedGoogleSignIn::Outcome{});
    google->disconnect();
    runUntilIdle();
    ASSERT_EQ(delegate->disconnects.size(), 1u);
    EXPECT_EQ(delegate->disconnects[0].first, anna);
    EXPECT_FALSE(google->currentUser());
    // The counters count calls, not successes: the failed sign-in counts as well.
    EXPECT_EQ(google->signInCount(), 2);
    EXPECT_EQ(google->disconnectCount(), 1);

    // A delegate that went away is not called.
    delegate.reset();
    google->signIn();
    runUntilIdle();
}

TEST_F(LoginProvidersTest, FacebookLoginsAndGraphRequestsAreRecorded) {
    auto facebook = std::make_shared<sdk::ScriptedFacebookLogin>();
    sdk::FacebookLogin::setShared(facebook);
    // Two outcomes for three logins: the third gets the default unavailable error.
    facebook->queueLoginOutcome(sdk::ScriptedFacebookLogin::LoginOutcome::granted("fb-token", {"public_profile"}));
    facebook->queueLoginOutcome(sdk::ScriptedFacebookLogin::LoginOutcome::cancelled());

    auto manager = sdk::FacebookLogin::shared()->makeLoginManager();
    std::vector<std::pair<std::optional<sdk::FacebookLoginResult>, std::optional<ns::Error>>> results;
    auto record = [&](const std::optional<sdk::FacebookLoginResult>& r, const std::optional<ns::Error>& e) {
        results.emplace_back(r, e);
    };
    // Email is asked for but only public_profile is granted, so email comes back as declined.
    manager->logIn({"public_profile", "email"}, record);
    manager->logIn({"public_profile", "email"}, record);
    manager->logIn({"public_profile", "email"}, record);
    EXPECT_TRUE(results.empty());
    runUntilIdle();
    ASSERT_EQ(results.size(), 3u);
    ASSERT_TRUE(results[0].first && results[0].first->token);
    EXPECT_EQ(results[0].first->token->tokenString, "fb-token");
    EXPECT_EQ(results[0].first->declinedPermissions, (std::set<std::string>{"email"}));
    EXPECT_TRUE(results[1].first && results[1].first->isCancelled);
    ASSERT_TRUE(results[2].second);
    EXPECT_EQ(results[2].second->code(), sdk::kFacebookErrorCodeUnavailable);
    // One entry per logIn, the defaulted one included.
    EXPECT_EQ(facebook->requestedPermissions().size(), 3u);

    // The graph request goes with the current token.
    facebook->queueGraphOutcome({ns::Value::dict({{"success", true}}), std::nullopt});
    std::optional<ns::Value> graphResult;
    // The recorded call carries the token granted by the first login, since the cancelled login
    // and the failed login did not replace it.
    facebook->startGraphRequest("me/permissions", {}, "DELETE",
                                [&](const std::optional<ns::Value>& r, const std::optional<ns::Error>&) { graphResult = r; });
    runUntilIdle();
    ASSERT_TRUE(graphResult);
    ASSERT_EQ(facebook->graphCalls().size(), 1u);
    EXPECT_EQ(facebook->graphCalls()[0].method, "DELETE");
    EXPECT_EQ(facebook->graphCalls()[0].tokenString, "fb-token");

    // Logout takes effect during the call: the token is checked with no run of the queue.
    manager->logOut();
    EXPECT_FALSE(facebook->currentAccessToken());
    EXPECT_EQ(facebook->logoutCount(), 1);
}

TEST_F(LoginProvidersTest, PushRecorderKeepsTheDeviceRecord) {
    // No instance is set here, so this relies on shared() giving a PushMessagingRecorder. The
    // assert stops the test otherwise.
    auto recorder = std::dynamic_pointer_cast<sdk::PushMessagingRecorder>(sdk::PushMessaging::shared());
    ASSERT_TRUE(recorder);
    // Updates merge by key: the later "NO" replaces "YES" and "number_of_favorites" stays. Each of
    // the three calls is still kept in updates().
    recorder->updateDeviceInformation({{"user_logged_in", "YES"}});
    recorder->updateDeviceInformation({{"number_of_favorites", "3"}});
    recorder->updateDeviceInformation({{"user_logged_in", "NO"}});
    recorder->trackCustomEvent(1001, {{"name", "Jazz FM"}});
    EXPECT_EQ(recorder->deviceInformation(),
              (ns::Dictionary{{"user_logged_in", "NO"}, {"number_of_favorites", "3"}}));
    EXPECT_EQ(recorder->updates().size(), 3u);
    ASSERT_EQ(recorder->events().size(), 1u);
    EXPECT_EQ(recorder->events()[0].eventId, 1001);
}

}  // namespace
