/*
 * Tests the recording fakes for ads, tag containers, native ads, attribution, crash reporting,
 * event analytics and web analytics. Each test drives a fake through its public calls, then reads
 * back what it recorded. Where answers are asynchronous, the test checks once before runUntilIdle
 * and once after, so an answer given during the call itself would fail the test. AdsTest clears
 * the shared ad-request log before each test, so the list of recorded units starts empty.
 */
#include <gtest/gtest.h>

#include "sdk/Ads.h"
#include "sdk/CrashReporting.h"
#include "sdk/EventAnalytics.h"
#include "sdk/TagManager.h"
#include "sdk/WebAnalytics.h"
#include "foundation/TerminalText.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

namespace {

class AdsTest : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        // The recorded unit list compared at the end of the first ads test holds exactly two
        // entries, so requests from earlier tests must not remain.
        sdk::AdRequests::resetForTesting();
    }
};

// Serves as both loader and banner delegate. Failure codes are kept per source, but one counter
// counts successes of either kind, so a zero proves that neither delivered.
class NoAd : public sdk::AdLoaderDelegate, public sdk::BannerViewDelegate {
public:
    std::vector<long> loaderFailures, bannerFailures;
    int received = 0;
    void didReceiveNativeCustomTemplateAd(sdk::AdLoader&, const std::shared_ptr<sdk::NativeCustomTemplateAd>&) override {
        ++received;
    }
    // This overload and the banner one differ only in the type of their first parameter, and that
    // type decides which vector a failure goes to.
    void didFailToReceiveAdWithError(sdk::AdLoader&, const ns::Error& e) override { loaderFailures.push_back(e.code()); }
    void adViewDidReceiveAd(sdk::BannerView&) override { ++received; }
    void didFailToReceiveAdWithError(sdk::BannerView&, const ns::Error& e) override { bannerFailures.push_back(e.code()); }
};

TEST_F(AdsTest, LoadersAndBannersRecordTheRequestAndNeverDeliverAnAd) {
    auto delegate = std::make_shared<NoAd>();
    // No answer is scripted for this unit, so the driver answers with no-fill.
    auto loader = sdk::AdLoader::create("/1234/Partner_home", {sdk::kAdLoaderAdTypeNativeCustomTemplate});
    loader->setDelegate(delegate);
    loader->loadRequest({});
    auto banner = sdk::BannerView::create(sdk::kAdSizeMediumRectangle);
    banner->setAdUnitID("/1234/RectBanner_iPhone");
    banner->setDelegate(delegate);
    banner->loadRequest({});
    EXPECT_TRUE(delegate->loaderFailures.empty()) << "answers come on a later pass, as a network reply would";
    runUntilIdle();
    EXPECT_EQ(delegate->received, 0);
    EXPECT_EQ(delegate->loaderFailures, std::vector<long>{sdk::kAdErrorNoFill});
    EXPECT_EQ(delegate->bannerFailures, std::vector<long>{sdk::kAdErrorNoFill});
    EXPECT_EQ(sdk::AdRequests::recorded(), (std::vector<std::string>{"/1234/Partner_home", "/1234/RectBanner_iPhone"}));
}

// A scripted unit delivers its ad, but only of a template the delegate
// asks for; an error scripted for a unit is its answer.
TEST_F(AdsTest, TheDriverAnswersAScriptedUnitForTheDelegatesTemplates) {
    // The template list starts empty, so the first load of the scripted unit finds no template to
    // deliver to and fails with no-fill, even though an ad is scripted.
    class Asking : public NoAd {
    public:
        std::vector<std::string> templates;
        std::vector<std::string> nativeCustomTemplateIDsForAdLoader(sdk::AdLoader&) override { return templates; }
    };
    auto delegate = std::make_shared<Asking>();
    auto ad = std::make_shared<sdk::NativeCustomTemplateAd>("T1", ns::Dictionary{},
                                                            std::map<std::string, ns::Data, std::less<>>{});
    sdk::AdLoaderDriver::answerUnitWithAd("/1/unit", ad);
    sdk::AdLoaderDriver::answerUnitWithError("/1/broken", ns::Error(sdk::kAdErrorDomain, 7, "broken"));
    // Each call makes a fresh loader and drains the queue, so each answer is counted before the
    // next step changes the templates.
    const auto load = [&](const char* unit) {
        auto loader = sdk::AdLoader::create(unit, {sdk::kAdLoaderAdTypeNativeCustomTemplate});
        loader->setDelegate(delegate);
        loader->loadRequest({});
        runUntilIdle();
    };
    load("/1/unit");
    delegate->templates = {"T0", "T1"};
    // With T1 now asked for, the scripted ad of template T1 is delivered. The three loads add up
    // to one ad and the failures {no-fill, 7}.
    load("/1/unit");
    load("/1/broken");
    EXPECT_EQ(delegate->received, 1);
    EXPECT_EQ(delegate->loaderFailures, (std::vector<long>{sdk::kAdErrorNoFill, 7}));
}

// The container opens at once and tells its notifier on the main run loop;
// a fired function-call tag reaches the handler registered for its name.
TEST_F(AdsTest, AnOpenedContainerCallsItsHandlers) {
    // Keeps the container that the opener hands over. Each executed tag is logged as "name:first
    // parameter".
    struct Listener : sdk::TagContainerOpenerNotifier, sdk::TagFunctionCallHandler {
        std::shared_ptr<sdk::TagContainer> container;
        std::vector<std::string> executed;
        void containerAvailable(const std::shared_ptr<sdk::TagContainer>& c) override { container = c; }
        void execute(const std::string& tag, const ns::Dictionary& p) override {
            executed.push_back(tag + ":" + p.at("0").asString());
        }
    };
    auto listener = std::make_shared<Listener>();
    sdk::TagManagerRecorder tags;
    // The listener gets nothing during the call. The container arrives only when the run loop is
    // drained.
    tags.openContainer("GTM-1", sdk::TagOpenType::PreferNonDefault, std::nullopt, listener);
    EXPECT_FALSE(listener->container);
    runUntilIdle();
    // The notifier receives the same container object that the recorder lists under this
    // identifier.
    ASSERT_EQ(listener->container, tags.container("GTM-1"));
    listener->container->registerFunctionCallTagHandler(listener, "attribution");
    // Firing returns true only for a name with a registered handler. "other" returns false and
    // calls nothing, so only one entry is logged.
    EXPECT_TRUE(listener->container->fireFunctionCallTag("attribution", {{"0", ns::Value("t")}}));
    EXPECT_FALSE(listener->container->fireFunctionCallTag("other", {{"0", ns::Value("u")}}));
    EXPECT_EQ(listener->executed, std::vector<std::string>{"attribution:t"});
}

TEST(NativeAdTest, AssetsClicksAndImpressions) {
    // The explicit length keeps exactly four bytes, which the image size check expects.
    const std::string png("\x89PNG", 4);
    sdk::NativeCustomTemplateAd ad("10063170", {{"Webview", "https://partner.vantuo.test/"}, {"OpenIn", "InApp"}},
                                   {{"PartnerImage", ns::Data(png.begin(), png.end())}});
    EXPECT_EQ(ad.stringForKey("Webview"), std::optional<std::string>("https://partner.vantuo.test/"));
    // A data asset is not given out as a string, even for a key that exists.
    EXPECT_FALSE(ad.stringForKey("PartnerImage"));
    EXPECT_EQ(ad.imageForKey("PartnerImage")->size(), 4u);
    std::vector<std::string> handled;
    ad.setCustomClickHandler([&](const std::string& key) { handled.push_back(key); });
    // With a custom click handler set, a click on an asset reaches that handler with the asset's
    // key.
    ad.performClickOnAssetWithKey("PartnerImage");
    ad.recordImpression();
    EXPECT_EQ(handled, std::vector<std::string>{"PartnerImage"});
    EXPECT_EQ(ad.impressionCount(), 1);
}

TEST(AttributionTest, EventsAreKeptOnlyWhileEnabled) {
    sdk::AttributionRecorder attribution;
    // Ignored: nothing has been started yet.
    attribution.trackEvent("before-start");
    attribution.start(sdk::AttributionConfig{"apptoken", "production", 5, true});
    attribution.trackEvent("abc123");
    // Events tracked while disabled are dropped, not held back. Trace: before-start dropped,
    // abc123 kept, opted-out dropped, def456 kept.
    attribution.setEnabled(false);
    attribution.trackEvent("opted-out");
    attribution.setEnabled(true);
    attribution.trackEvent("def456");
    EXPECT_EQ(attribution.events(), (std::vector<std::string>{"abc123", "def456"}));
    EXPECT_TRUE(attribution.config().eventBufferingEnabled);
    EXPECT_EQ(attribution.appToken(), "apptoken");
}

TEST(CrashReportingTest, StartInDebugModeAndCustomEvents) {
    // This plain TEST has no fixture teardown, so it clears any shared instance another test left
    // behind before asking for one.
    sdk::CrashReporting::setShared(nullptr);
    auto crash = sdk::CrashReporting::shared();
    crash->setDebug(true);
    crash->start();
    auto recorder = std::dynamic_pointer_cast<sdk::CrashReportingRecorder>(crash);
    ASSERT_TRUE(recorder);
    EXPECT_TRUE(recorder->isDebug());
    EXPECT_EQ(recorder->startCount(), 1);

    sdk::EventAnalyticsRecorder analytics;
    analytics.logCustomEvent("Background", {{"playing", "YES"}});
    ASSERT_EQ(analytics.customEvents().size(), 1u);
    EXPECT_EQ(analytics.customEvents()[0].attributes.at("playing").asString(), "YES");
}

// A hit carries the screen name its tracker held when it went; at the
// verbose level each hit is written to the log, the name quoted as outside
// text, and at the default level none is.
TEST(WebAnalyticsTest, HitsCarryTheTrackersScreenNameAndTheVerboseLogShowsThem) {
    auto analytics = std::make_shared<sdk::WebAnalyticsRecorder>();
    auto tracker = analytics->defaultTracker();
    EXPECT_EQ(tracker, analytics->defaultTracker()) << "one default tracker";
    // Capture starts before the first hit to show that the default level writes nothing for it.
    vantuo::test::LogCapture log;
    tracker->sendScreenView();
    EXPECT_TRUE(log.lines().empty());

    analytics->setLogLevel(sdk::WebAnalytics::kLogLevelVerbose);
    tracker->sendScreenView();
    // The name holds a newline. The second expected log line is built with ns::quotedInLog, and
    // only two lines are captured, so the newline does not start a log line of its own.
    tracker->setScreenName("Home\nforged line");
    tracker->sendScreenView();
    // Capture stops before the lines are read, so later logging cannot change the count.
    log.stop();
    const auto hits = analytics->hits();
    ASSERT_EQ(hits.size(), 3u);
    // Hits before the name was set carry none. The later name is not applied to hits already sent.
    EXPECT_FALSE(hits[1].screenName);
    EXPECT_EQ(hits[2].screenName, std::optional<std::string>("Home\nforged line"));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "analytics: screenview hit without a screen name");
    EXPECT_EQ(lines[1], "analytics: screenview hit for screen " + ns::quotedInLog("Home\nforged line"));
}

}  // namespace
