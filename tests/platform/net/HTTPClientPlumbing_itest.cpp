// The HTTP client's plumbing against the loopback service: the request log
// at its error level (only failures, nothing secret), the activity
// indicator's count of running requests, and the reachability manager on a
// network the test switches.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "net/CancelReason.h"
#include "net/NetworkActivityIndicatorManager.h"
#include "net/NetworkLogger.h"
#include "net/NetworkReachabilityManager.h"
#include "ServiceFixture.h"
#include "support/LogCapture.h"
#include "support/fakeservice/HeldRoute.h"

namespace {

using vantuo::test::FakeResponse;

// A fixture that adds nothing; mainSession, load, url, waitFor, runUntilIdle and service_ all come
// from ServiceTest.
class HTTPClientPlumbingTest : public vantuo::test::ServiceTest {};

// A delegate that refuses every server it is asked about, as the program
// does with a certificate it does not trust.
struct RefusingDelegate : net::URLSessionDelegate {
    // Every challenge gets RejectProtectionSpace with no credential. The session then gives up the
    // request, which ends with kURLErrorCancelled, and the log must still count that as a failure.
    net::URLSessionChallengeReply didReceiveChallenge(net::URLSession&, const net::URLAuthenticationChallenge&) override {
        return {net::URLSessionAuthChallengeDisposition::RejectProtectionSpace, std::nullopt};
    }
};

TEST_F(HTTPClientPlumbingTest, AtTheErrorLevelOnlyFailuresAreLoggedAndNoSecretOfThem) {
    // The key and the password are put into a query, a header, a form body and a token parameter
    // of failing requests, so the final loop can check that neither text reaches any logged line.
    constexpr const char* kKey = "0123456789abcdef0123456789abcdef01234567";
    constexpr const char* kPassword = "hunter2secret";
    // The capture collects every line written while it lives, including the engine's own, so the
    // request log's lines are later picked out by their "http: " prefix.
    vantuo::test::LogCapture log;
    auto session = mainSession();
    // A request already running when the logging starts: its line has no
    // time, for the log never saw it start.
    vantuo::test::HeldRoute held(*service_, "search/early", FakeResponse::error(503, 503, "later"));
    std::atomic<bool> earlyEnded{false};
    session->dataTaskWithRequest(net::URLRequest(url(service_->apiURL("search/early"))),
                                 [&](const ns::Data&, const std::optional<net::HTTPURLResponse>&,
                                     const std::optional<ns::Error>&) { earlyEnded = true; })
        ->resume();
    auto& logger = net::NetworkLogger::shared();
    // The level is set before logging starts, so the successful request below never produces a
    // line.
    logger.setLevel(net::NetworkLogger::Level::Error);
    logger.startLogging();
    // Release comes only after startLogging; released earlier, the request could end before the
    // log existed and the first expected line would be missing.
    held.release();
    ASSERT_TRUE(waitFor([&] { return earlyEnded.load(); }));
    // Scripted before the login is sent, so the POST gets a 400 reply: a failure by status code
    // rather than by transport.
    service_->script("user/login", FakeResponse::error(400, 311, "Invalid credentials"));

    // A 200 reply is a success, so at the Error level it adds no line; this is part of why the
    // count stays at four.
    const auto ok = load(session, net::URLRequest(url(service_->apiURL("search/editorstips?apikey=" + std::string(kKey)))));
    ASSERT_EQ(ok->response->statusCode(), 200);
    net::URLRequest login(url(service_->apiURL("user/login?apikey=" + std::string(kKey))));
    login.setHTTPMethod("POST");
    login.addValue("application/x-www-form-urlencoded", "Content-Type");
    login.addValue("Bearer " + std::string(kPassword), "Authorization");
    const std::string form = "login=ada&password=" + std::string(kPassword);
    login.setHTTPBody(ns::Data(form.begin(), form.end()));
    ASSERT_EQ(load(session, login)->response->statusCode(), 400);
    // A request the program cancels (a screen that no longer needs it) did
    // not fail.
    {
        // Holding the route keeps the task from finishing before cancel() runs, so its completion
        // really comes from the cancellation.
        vantuo::test::HeldRoute slow(*service_, "search/cancelled");
        std::atomic<bool> ended{false};
        auto task = session->dataTaskWithRequest(
            net::URLRequest(url(service_->apiURL("search/cancelled"))),
            [&](const ns::Data&, const std::optional<net::HTTPURLResponse>&, const std::optional<ns::Error>&) { ended = true; });
        task->resume();
        task->cancel();
        // The cancelled task must have ended before the next request, so its absence from the log
        // cannot be explained by it still running.
        ASSERT_TRUE(waitFor([&] { return ended.load(); }));
    }
    // The program cancels a request whose server it refuses: a failure.
    auto refusing = std::make_shared<RefusingDelegate>();
    // A second session carries the refusing delegate, while the other requests keep the plain
    // session.
    const auto untrusted = load(mainSession(net::URLSessionConfiguration::defaultSessionConfiguration(), refusing),
                                net::URLRequest(url(service_->apiURL("search/untrusted?apikey=" + std::string(kKey)))));
    ASSERT_TRUE(untrusted->error);
    // This request and the one cancelled above both end with kURLErrorCancelled. The log tells
    // them apart, and only this one may appear, with kURLErrorCancelledReasonChallengeRejected in
    // its line.
    EXPECT_EQ(untrusted->error->code(), ns::kURLErrorCancelled);
    // Nothing listens on the port: a transport error without a reply.
    const auto refused = load(session, net::URLRequest(url("https://127.0.0.1:9/refused?token=" + std::string(kKey))));
    ASSERT_TRUE(refused->error);
    // Logging stops before the capture is read, so no later line can arrive while the lines are
    // filtered.
    logger.stopLogging();

    // The request log's lines (the engine writes its own beside them).
    std::vector<std::string> lines;
    // rfind(prefix, 0) == 0 is a starts-with test.
    for (const auto& line : log.lines())
        if (line.rfind("http: ", 0) == 0) lines.push_back(line);
    // The four lines, in order, are the early 503, the 400 login, the refused challenge and the
    // unreachable port. The 200 reply and the cancelled task add none.
    ASSERT_EQ(lines.size(), 4u) << "only the four failures:\n" << testing::PrintToString(lines);
    EXPECT_NE(lines[0].find("search/early"), std::string::npos) << lines[0];
    // The line must not contain " s]", which checks that the elapsed-time part is left out for a
    // request the log never saw start.
    EXPECT_EQ(lines[0].find(" s]"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind("http: [Error] POST ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("user/login"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("(400) ["), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2].rfind("http: [Error] GET ", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find("search/untrusted"), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find(net::kURLErrorCancelledReasonChallengeRejected), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("/refused"), std::string::npos) << lines[3];
    // The check starts at the second line, because the early request's URL carried no key and so
    // has nothing to redact or mark with kRedacted.
    for (const auto& line : std::vector<std::string>(lines.begin() + 1, lines.end())) {
        EXPECT_EQ(line.find(kKey), std::string::npos) << line;
        EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
        EXPECT_NE(line.find(net::NetworkLogger::kRedacted), std::string::npos) << line;
    }
}

TEST_F(HTTPClientPlumbingTest, TheActivityIndicatorShowsWhileRequestsRun) {
    auto& activity = net::NetworkActivityIndicatorManager::shared();
    std::vector<bool> told;
    // The handler records each visibility change in order, so the final check can tell one call
    // each way apart from repeated calls.
    activity.setVisibilityHandler([&](bool visible) { told.push_back(visible); });
    auto session = mainSession();
    // The request has no completion handler, and the task is returned to the caller.
    const auto start = [&](const std::string& route) {
        auto task = session->dataTaskWithRequest(net::URLRequest(url(service_->apiURL(route))));
        task->resume();
        return task;
    };

    // Not counted while it is off.
    {
        // The held route keeps the request running, so a count of zero shows that the disabled
        // manager ignores the request, not that the request had already ended.
        vantuo::test::HeldRoute held(*service_, "search/held");
        start("search/held");
        EXPECT_EQ(activity.activityCount(), 0u);
        EXPECT_FALSE(activity.isNetworkActivityIndicatorVisible());
    }
    // Waiting until the session has no tasks keeps this uncounted request from ending after
    // setEnabled(true) and disturbing the count.
    ASSERT_TRUE(waitFor([&] { return session->allTasks().empty(); }));

    activity.setEnabled(true);
    {
        vantuo::test::HeldRoute held(*service_, "search/held");
        start("search/held");
        start("search/held");
        // Two held requests running at once count as two.
        EXPECT_EQ(activity.activityCount(), 2u);
        EXPECT_TRUE(activity.isNetworkActivityIndicatorVisible());
        held.release();
        // The count reaches zero only once both released requests have completed.
        ASSERT_TRUE(waitFor([&] { return activity.activityCount() == 0; }));
    }
    EXPECT_FALSE(activity.isNetworkActivityIndicatorVisible());
    // Visibility changes reach the handler through the main queue, so told is read only after that
    // queue has drained.
    runUntilIdle();
    EXPECT_EQ(told, (std::vector<bool>{true, false})) << "told once each way, on the main queue";

    // A task cancelled before it ran never counted.
    auto cancelled = session->dataTaskWithRequest(net::URLRequest(url(service_->apiURL("search/held"))));
    // Cancelled without resume, so the task never started.
    cancelled->cancel();
    runUntilIdle();
    EXPECT_EQ(activity.activityCount(), 0u);
    // The manager is shared across tests, so it is turned off again here.
    activity.setEnabled(false);
}

// Each test gets a fake backend that starts on Wi-Fi. TearDown resets the shared manager and
// clears the backend, so neither carries into another test.
class ReachabilityManagerTest : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        network_ = std::make_shared<net::FakeReachabilityBackend>(net::FakeReachabilityBackend::Network::WiFi);
        net::Reachability::setBackend(network_);
    }
    void TearDown() override {
        net::NetworkReachabilityManager::resetSharedForTesting();
        net::Reachability::setBackend(nullptr);
        Sandbox::TearDown();
    }
    std::shared_ptr<net::FakeReachabilityBackend> network_;
};

TEST_F(ReachabilityManagerTest, MonitoringFollowsTheNetworkAndAnnouncesEachChange) {
    using Status = net::NetworkReachabilityStatus;
    auto manager = net::NetworkReachabilityManager::sharedManager();
    std::vector<long long> announced;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        net::kNetworkingReachabilityDidChangeNotification, nullptr, nullptr, [&](const ns::Notification& n) {
            // A missing status item becomes -9, which fails the comparison instead of passing as a
            // real status.
            announced.push_back(n.userInfo.get(net::kNetworkingReachabilityNotificationStatusItem).asInt(-9));
        });
    // Before monitoring starts, the status is Unknown, and Unknown does not count as reachable.
    EXPECT_EQ(manager->networkReachabilityStatus(), Status::Unknown);
    EXPECT_FALSE(manager->isReachable());

    manager->startMonitoring();
    EXPECT_TRUE(manager->isReachableViaWiFi());
    network_->setNetwork(net::FakeReachabilityBackend::Network::None);
    // The backend's change reaches the manager only when queued work runs.
    runUntilIdle();
    EXPECT_FALSE(manager->isReachable());
    network_->setNetwork(net::FakeReachabilityBackend::Network::Mobile);
    runUntilIdle();
    EXPECT_TRUE(manager->isReachableViaWWAN());
    // One announcement per change, in the order Wi-Fi, none, mobile; the status item carries these
    // as 2, 0 and 1.
    EXPECT_EQ(announced, (std::vector<long long>{2, 0, 1}));

    manager->stopMonitoring();
    // stopMonitoring unregisters from the backend and returns the status to Unknown, so the later
    // switch to Wi-Fi announces nothing and the count stays at three.
    EXPECT_EQ(network_->watcherCount(), 0u);
    EXPECT_EQ(manager->networkReachabilityStatus(), Status::Unknown);
    network_->setNetwork(net::FakeReachabilityBackend::Network::WiFi);
    runUntilIdle();
    EXPECT_EQ(announced.size(), 3u);
}

TEST(ReachabilityManagerFlagsTest, AConnectionTheUserMustSetUpIsNotReachable) {
    using Status = net::NetworkReachabilityStatus;
    // An unreadable flag set gives NotReachable. So does the WWAN flag without Reachable.
    // ConnectionRequired blocks reachability unless ConnectionOnTraffic is also set, and OnDemand
    // together with InterventionRequired still gives NotReachable.
    const struct Case {
        const char* name;
        std::optional<std::uint32_t> flags;
        Status expected;
    } cases[] = {
        {"unreadable", std::nullopt, Status::NotReachable},
        {"no reachable flag", net::kReachabilityFlagsIsWWAN, Status::NotReachable},
        {"Wi-Fi", net::kReachabilityFlagsReachable, Status::ReachableViaWiFi},
        {"mobile", net::kReachabilityFlagsReachable | net::kReachabilityFlagsIsWWAN, Status::ReachableViaWWAN},
        {"connection required", net::kReachabilityFlagsReachable | net::kReachabilityFlagsConnectionRequired,
         Status::NotReachable},
        {"connects on traffic by itself",
         net::kReachabilityFlagsReachable | net::kReachabilityFlagsConnectionRequired |
             net::kReachabilityFlagsConnectionOnTraffic,
         Status::ReachableViaWiFi},
        {"connects only with the user",
         net::kReachabilityFlagsReachable | net::kReachabilityFlagsConnectionRequired |
             net::kReachabilityFlagsConnectionOnDemand | net::kReachabilityFlagsInterventionRequired,
         Status::NotReachable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // statusForFlags is static and needs no running manager or backend.
        EXPECT_EQ(net::NetworkReachabilityManager::statusForFlags(c.flags), c.expected);
    }
}

}  // namespace
