/*
 * Checks the tracking helper singleton against recorders installed as the shared tag-manager,
 * attribution and push-messaging services, with a fixed device and a Wi-Fi probe the test
 * controls. The helper is built lazily by sharedInstance() and dropped by resetSharedForTesting(),
 * so each test gets a fresh one that sees the fixture's services. Everything it sends is read back
 * from the recorders; records() drains the dispatch queues first and strips the fields the
 * permission gate adds. The tracking switch in user defaults gates every call, and SetUp turns it
 * on. PushEvents also seeds the localized-to-English lists that push events translate station
 * fields through.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "foundation/DispatchQueue.h"
#include "foundation/UserDefaults.h"
#include "sdk/Device.h"
#include "sdk/PushMessaging.h"
#include "sdk/TagManager.h"
#include "support/TestEnvironment.h"
#include "tracking/VTOAnalyticsHelper.h"

using namespace vantuo;

namespace {

namespace push = VTOPushMessagingTracking;

// Each test reads the recorders through the shared_ptr members after handing them to the services;
// onWiFi_ is read by the probe lambda on each call, so a test can flip it between pushes.
class AnalyticsHelper : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        sdk::TagManager::setShared(tags_);
        sdk::Attribution::setShared(attribution_);
        sdk::PushMessaging::setShared(push_);
        sdk::Device::setCurrentForTesting(sdk::DeviceInfo{"host", "x86_64", "Linux", "6.1"});
        VTOAnalyticsHelper::setWiFiProbe([this] { return onWiFi_; });
        // The reset comes after the services and probe are installed, so the next sharedInstance()
        // builds a helper that uses them.
        VTOAnalyticsHelper::resetSharedForTesting();
        // On by default; a test that needs tracking off sets this key itself, before or after
        // creating the helper.
        ns::UserDefaults::standard().set(kTrackingSwitchKey, ns::Value(true));
    }
    void TearDown() override {
        // The helper is dropped before the services and the favorites downloader some tests
        // install are cleared, mirroring SetUp in reverse.
        VTOAnalyticsHelper::resetSharedForTesting();
        VTOAnalyticsHelper::setWiFiProbe({});
        push::setFavoritesDownloader({});
        sdk::Device::setCurrentForTesting(std::nullopt);
        sdk::TagManager::setShared(nullptr);
        sdk::Attribution::setShared(nullptr);
        sdk::PushMessaging::setShared(nullptr);
        Sandbox::TearDown();
    }
    // The records without the fields the gate adds to each.
    std::vector<ns::Dictionary> records() {
        // Pushes may be delivered through dispatch queues, so without draining a push just made
        // could be missing from the recorder.
        ns::DispatchQueue::drainAll();
        auto out = tags_->records();
        for (auto& r : out)
            for (const char* key : {"UA-Property", "DeviceName", "wifi"}) r.erase(key);
        return out;
    }
    std::shared_ptr<sdk::TagManagerRecorder> tags_ = std::make_shared<sdk::TagManagerRecorder>();
    std::shared_ptr<sdk::AttributionRecorder> attribution_ = std::make_shared<sdk::AttributionRecorder>();
    std::shared_ptr<sdk::PushMessagingRecorder> push_ = std::make_shared<sdk::PushMessagingRecorder>();
    bool onWiFi_ = true;
};

TEST_F(AnalyticsHelper, CreationOpensTheConfiguredContainerAndStartsAttribution) {
    // With the switch off, creation still opens the container and starts attribution, but leaves
    // attribution disabled.
    ns::UserDefaults::standard().set(kTrackingSwitchKey, ns::Value(false));
    VTOAnalyticsHelper::sharedInstance();
    EXPECT_EQ(tags_->openedContainers(), std::vector<std::string>{"GTM-VTO0001"});
    EXPECT_TRUE(attribution_->started());
    EXPECT_EQ(attribution_->config(), (sdk::AttributionConfig{"kq7tmz2wbx9r", "production", 5, true}));
    EXPECT_FALSE(attribution_->isEnabled());

    ::setenv("VANTUO_TAG_CONTAINER_ID", "GTM-OTHER", 1);
    // A new helper must be built while the variable is set, since the container id is read at
    // creation; it is unset right after so later tests see the configured id again.
    VTOAnalyticsHelper::resetSharedForTesting();
    VTOAnalyticsHelper::sharedInstance();
    ::unsetenv("VANTUO_TAG_CONTAINER_ID");
    // The recorder keeps every container opened by both helpers, so the newest one is at the back.
    EXPECT_EQ(tags_->openedContainers().back(), "GTM-OTHER");
}

TEST_F(AnalyticsHelper, ClickRecordsByElement) {
    struct Case {
        unsigned element;
        std::string scheme;
        std::optional<std::string> content;
        std::optional<ns::Dictionary> expected;
    };
    // Element 0 sends the content as both clickContent and eventSource, element 1 only as
    // eventSource and only when present, elements 2 and 3 drop it; element 4 and an empty scheme
    // record nothing at all.
    const Case cases[] = {
        {0, "S", "Play", ns::Dictionary{{"event", "click"}, {"element", "Button"}, {"scheme", "S"},
                                        {"clickContent", "Play"}, {"eventSource", "Play"}}},
        {1, "S", "Cast Stream", ns::Dictionary{{"event", "click"}, {"element", "Link"}, {"scheme", "S"},
                                               {"eventSource", "Cast Stream"}}},
        {1, "S", std::nullopt, ns::Dictionary{{"event", "click"}, {"element", "Link"}, {"scheme", "S"}}},
        {2, "S", "ignored", ns::Dictionary{{"event", "click"}, {"element", "Sticky-Player-Button"}, {"scheme", "S"}}},
        {3, "S", "ignored", ns::Dictionary{{"event", "click"}, {"element", "Switch"}, {"scheme", "S"}}},
        {4, "S", "x", std::nullopt},
        {0, "", "x", std::nullopt},
    };
    auto& helper = VTOAnalyticsHelper::sharedInstance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        // Cleared per case so each case sees only its own record.
        tags_->clear();
        helper.pushClickEventWithElement(c.element, c.scheme, c.content);
        const auto got = records();
        if (c.expected) {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0], *c.expected);
        } else {
            EXPECT_TRUE(got.empty());
        }
    }
}

TEST_F(AnalyticsHelper, SearchRecordsBySegment) {
    auto& helper = VTOAnalyticsHelper::sharedInstance();
    tags_->clear();
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"station", "stations"}, {"song", "songs"}, {"podcast", "podcasts"}, {"genre", std::nullopt}, {"", std::nullopt}};
    for (const auto& [segment, expected] : cases) {
        SCOPED_TRACE(segment);
        tags_->clear();
        helper.pushSearchEvent("rock", segment);
        const auto got = records();
        if (!expected) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], (ns::Dictionary{{"event", "search"}, {"searchString", "rock"}, {"searchSegment", *expected}}));
    }
    tags_->clear();
    // Leaving out the segment, unlike passing an unknown one, records a search with no
    // searchSegment key.
    helper.pushSearchEvent("jazz");
    EXPECT_EQ(records(), (std::vector<ns::Dictionary>{{{"event", "search"}, {"searchString", "jazz"}}}));
}

TEST_F(AnalyticsHelper, TheGateAddsPropertyDeviceAndWiFiOverTheCallersFields) {
    auto& helper = VTOAnalyticsHelper::sharedInstance();
    tags_->clear();
    // The probe is asked at push time, so the record below carries "No" even though the helper was
    // created on Wi-Fi.
    onWiFi_ = false;
    // The caller's wifi and DeviceName values are overwritten by the gate, not kept.
    helper.pushToTagManagerIfPermitted({{"campaignSource", "push"}, {"wifi", "maybe"}, {"DeviceName", "mine"}});
    helper.pushViewScreenEventWithScreenName("Home");
    helper.pushViewScreenEventWithScreenName("");  // no name: nothing
    // Drained here rather than through records(), which would remove exactly the fields this test
    // checks.
    ns::DispatchQueue::drainAll();
    const auto all = tags_->records();
    // Two records: the empty screen name pushed nothing.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], (ns::Dictionary{{"campaignSource", "push"}, {"wifi", "No"}, {"DeviceName", "--Simulator--"},
                                      {"UA-Property", "UA-00000001-9"}}));
    EXPECT_EQ(all[1].at("screenName"), ns::Value("Home"));

    // The device's name is the hardware's marketing name, not its model
    // identifier; an identifier no table row knows goes as it is.
    for (const auto& [model, sent] : std::vector<std::pair<std::string, std::string>>{
             {"iPhone7,2", "--iPhone 6--"}, {"iPad2,5", "--iPad Mini (WiFi)--"}, {"i386", "--Simulator--"},
             {"iPhone8,1", "--iPhone8,1--"}, {"aarch64", "--aarch64--"}}) {
        // The device is swapped after the helper exists, so the name is looked up on each push;
        // "i386" maps to the simulator row, while "iPhone8,1" has no row and is sent as it is.
        sdk::Device::setCurrentForTesting(sdk::DeviceInfo{"host", model, "Linux", "6.1"});
        tags_->clear();
        helper.pushToTagManagerIfPermitted({{"campaignSource", "push"}});
        ASSERT_EQ(tags_->records().size(), 1u);
        EXPECT_EQ(tags_->records()[0].at("DeviceName"), ns::Value(sent)) << model;
    }

    // The property id is chosen per localization; "en" gives UA-00000001-9, the same id the gate
    // added to the first record above.
    VTOTrackingSettings settings = VTOTrackingSettings::load();
    for (const auto& [localization, property] : std::vector<std::pair<std::string, std::string>>{
             {"pt-BR", "UA-00000001-7"}, {"de", "UA-00000001-1"}, {"sv", "UA-00000001-8"}, {"en", "UA-00000001-9"}}) {
        EXPECT_EQ(settings.propertyIdForLanguage(localization), property) << localization;
    }
}

TEST_F(AnalyticsHelper, TheSwitchIsFollowedFromLaunchOn) {
    // Creating the helper with the switch on counts as switching tracking on: one opt-in click is
    // recorded, the value is stored as the last switch state and attribution is enabled.
    VTOAnalyticsHelper::sharedInstance();
    const ns::Dictionary optIn{{"event", "click"}, {"element", "Switch"}, {"scheme", "Opt-out_tracking_on"}};
    EXPECT_EQ(records(), std::vector<ns::Dictionary>{optIn});
    EXPECT_EQ(ns::UserDefaults::standard().objectForKey(kTrackingLastSwitchKey), ns::Value(true));
    EXPECT_TRUE(attribution_->isEnabled());

    // The next launch with the switch still on says nothing.
    tags_->clear();
    VTOAnalyticsHelper::resetSharedForTesting();
    // With the stored last state still true, the new helper finds no change and records no opt-in.
    restart();
    auto& helper = VTOAnalyticsHelper::sharedInstance();
    EXPECT_TRUE(records().empty());

    // Off: the queued hits go out, attribution stops, nothing more is recorded.
    ns::UserDefaults::standard().set(kTrackingSwitchKey, ns::Value(false));
    // Setting the key is acted on at once: the last state is stored, the tag manager dispatches
    // once and attribution stops.
    EXPECT_EQ(ns::UserDefaults::standard().objectForKey(kTrackingLastSwitchKey), ns::Value(false));
    EXPECT_EQ(tags_->dispatchCount(), 1u);
    EXPECT_FALSE(attribution_->isEnabled());
    // A click while opted out is dropped, not held back: after switching on again, only the opt-in
    // appears.
    helper.pushClickEventWithElement(1, "Cast", std::string("Connect"));
    EXPECT_TRUE(records().empty());

    // Back on: the click is not pushed afterwards, the opt-in is.
    ns::UserDefaults::standard().set(kTrackingSwitchKey, ns::Value(true));
    EXPECT_EQ(records(), std::vector<ns::Dictionary>{optIn});
    EXPECT_TRUE(attribution_->isEnabled());
}

// The container opens through the tag manager; once it is available (on
// the main queue) its attribution tag, and only that one, reaches the
// attribution service with the token under "0".
TEST_F(AnalyticsHelper, OnlyTheAttributionTagOfTheOpenedContainerTracksAnEvent) {
    auto& helper = VTOAnalyticsHelper::sharedInstance();
    EXPECT_EQ(tags_->logLevel(), sdk::TagManager::kLogLevelError);
    auto container = tags_->container("GTM-VTO0001");
    ASSERT_TRUE(container);
    // The helper only answers once the container is available, and that notice runs on the main
    // queue.
    EXPECT_FALSE(container->fireFunctionCallTag("attribution", {{"0", "tok1"}})) << "not available yet";
    EXPECT_FALSE(helper.container());
    // Running the main queue delivers the availability, after which the helper holds the
    // container.
    runUntilIdle();
    EXPECT_EQ(helper.container(), container);
    // The tag name decides: "other" is refused even with a token under "0".
    EXPECT_FALSE(container->fireFunctionCallTag("other", {{"0", "tok2"}}));
    // The attribution tag is accepted with the token under "1" but tracks nothing, since only tok4
    // reaches the service.
    EXPECT_TRUE(container->fireFunctionCallTag("attribution", {{"1", "tok3"}}));
    EXPECT_TRUE(container->fireFunctionCallTag("attribution", {{"0", "tok4"}}));
    // Calling execute with another tag name also tracks nothing.
    helper.execute("other", {{"0", "tok5"}});
    EXPECT_EQ(attribution_->events(), std::vector<std::string>{"tok4"});

    // A helper that is gone is not called back.
    VTOAnalyticsHelper::resetSharedForTesting();
    // After the reset the container's callback refuses, so it holds no live reference to the old
    // helper.
    EXPECT_FALSE(container->fireFunctionCallTag("attribution", {{"0", "tok6"}}));
}

// Every tracking and push-messaging call site, and what it leaves behind
// while tracking is allowed.
TEST_F(AnalyticsHelper, TheOptOutStopsEveryTrackingAndPushMessagingCall) {
    const ns::Value station = ns::Value::dict({{"name", "Radio Nord"}, {"subdomain", "nord"}});
    int downloads = 0;
    // The downloader counts as a trace, since the favourites call sites may only trigger a
    // download.
    push::setFavoritesDownloader([&] { ++downloads; });
    struct Site {
        const char* name;
        std::function<void(VTOAnalyticsHelper&)> call;
    };
    const Site sites[] = {
        {"click", [](auto& h) { h.pushClickEventWithElement(0, "Play", std::string("x")); }},
        {"screen view", [](auto& h) { h.pushViewScreenEventWithScreenName("Home", std::string("sub")); }},
        {"search", [](auto& h) { h.pushSearchEvent("rock", "station"); }},
        {"search without segment", [](auto& h) { h.pushSearchEvent("rock"); }},
        {"campaign", [](auto& h) { h.pushToTagManagerIfPermitted({{"campaignSource", "push"}}); }},
        {"logged in", [](auto&) { push::trackPushMessagingCustomFieldUserLoggedIn(true); }},
        {"last listened", [](auto&) { push::trackPushMessagingCustomFieldLastListenedStation("Radio Nord"); }},
        {"last favourite", [](auto&) { push::trackPushMessagingCustomFieldLastAddedFavorite("Radio Nord"); }},
        {"favourites count", [](auto&) { push::trackPushMessagingCustomFieldNumberOfFavorites(); }},
        {"favourites total", [](auto&) { push::sendNumberOfFavorites(3); }},
        {"listen", [&](auto&) { push::trackPushMessagingCustomEventListenToStation(station); }},
        {"add favourite", [&](auto&) { push::trackPushMessagingCustomEventAddStationToFavorites(station); }},
        {"custom event", [&](auto&) { push::trackPushMessagingCustomEvent(1001, station); }},
    };
    auto& helper = VTOAnalyticsHelper::sharedInstance();
    // Sums every output any call site can leave: tag records, push field updates, push events and
    // downloads.
    auto traces = [&] {
        ns::DispatchQueue::drainAll();
        return tags_->records().size() + push_->updates().size() + push_->events().size() +
               static_cast<std::size_t>(downloads);
    };
    // Allowed runs first, so each site is shown to leave some trace and the zero under the opt-out
    // means the gate stopped it.
    for (bool allowed : {true, false}) {
        ns::UserDefaults::standard().set(kTrackingSwitchKey, ns::Value(allowed));
        for (const auto& site : sites) {
            SCOPED_TRACE(std::string(site.name) + (allowed ? " allowed" : " opted out"));
            // Cleared per site; this also discards whatever switching the key itself recorded, so
            // it is not counted against the first site.
            tags_->clear();
            push_->clear();
            downloads = 0;
            site.call(helper);
            if (allowed) {
                EXPECT_GT(traces(), 0u);
            } else {
                EXPECT_EQ(traces(), 0u);
            }
        }
    }
}

// The seeded lists give each category pairs of a localized word and its system-English form, which
// the push events and systemEnglishForWord look up by category name.
class PushEvents : public AnalyticsHelper {
protected:
    void SetUp() override {
        AnalyticsHelper::SetUp();
        auto list = [](std::vector<std::pair<std::string, std::string>> entries) {
            ns::Array a;
            for (auto& [localized, english] : entries)
                a.push_back(ns::Value::dict({{"localized", localized}, {"systemEnglish", english}}));
            return ns::Value(std::move(a));
        };
        auto& defaults = ns::UserDefaults::standard();
        defaults.set("cities", list({{"München", "Munich"}, {"São Paulo", "Sao Paulo"}}));
        defaults.set("countries", list({{"Deutschland", "Germany"}}));
        defaults.set("languages", list({{"Deutsch", "German"}}));
        defaults.set("topics", list({{"Nachrichten", "News"}}));
        defaults.set("genres", list({{"Rock", "Rock"}, {"Klassik", "Classical"}, {"Jazz", "Jazz"},
                                     {"Blues", "Blues"}, {"Pop", "Pop"}}));
    }
    // City and country are given in other case and without the umlaut to go through the lookup's
    // matching; "Englisch" has no row in the languages list, so only German is expected.
    static ns::Value station(std::vector<std::string> genres) {
        ns::Array g;
        for (auto& name : genres) g.emplace_back(name);
        return ns::Value::dict({{"name", "Radio Süd"},
                                {"subdomain", "sued"},
                                {"city", "MUNCHEN"},
                                {"country", "deutschland"},
                                {"languageNames", ns::Value::array({"Deutsch", "Englisch"})},
                                {"topicNames", ns::Value::array({"Nachrichten"})},
                                {"familyNames", ns::Value::array({"Süd-Familie"})},
                                {"genreNames", ns::Value(std::move(g))}});
    }
};

TEST_F(PushEvents, EventsCarryTheStationInEnglishAsCompactJSON) {
    // Five genres where "Metal" has no row: it leaves g2 empty while Rock, Jazz and Blues keep
    // slots 1, 3 and 4, and Pop in fifth place gets no slot.
    push::trackPushMessagingCustomEvent(1001, station({"Rock", "Metal", "Jazz", "Blues", "Pop"}));
    push::trackPushMessagingCustomEvent(1002, station({"Rock", "Klassik"}));
    const auto events = push_->events();
    ASSERT_EQ(events.size(), 2u);
    ASSERT_EQ(events[0].attributes.size(), 1u);
    const std::string text = events[0].attributes.at("0").asString();
    // Compact means no line breaks and no space after a colon or a comma; the payload is the
    // single attribute "0".
    for (const char* spacing : {"\n", "\": ", ", \""}) EXPECT_EQ(text.find(spacing), std::string::npos) << text;
    EXPECT_EQ(ns::Value::fromJSON(text),
              ns::Value::dict({{"cty", "Munich"}, {"lan", "German"}, {"top", "News"}, {"cnt", "Germany"},
                               {"nm", "Radio Süd"}, {"sd", "sued"}, {"g1", "Rock"}, {"g3", "Jazz"}, {"g4", "Blues"}}));
    // The family name has no lookup list and is sent as given, while Klassik becomes Classical in
    // slot 2.
    EXPECT_EQ(ns::Value::fromJSON(events[1].attributes.at("0").asString())->get("fam"), ns::Value("Süd-Familie"));
    EXPECT_EQ(ns::Value::fromJSON(events[1].attributes.at("0").asString())->get("g2"), ns::Value("Classical"));
}

TEST_F(PushEvents, EnglishLookupIgnoresCaseAndAccentsAndTakesNoPatterns) {
    // Matching ignores case and accents but takes the whole word: "*" and "?" are matched
    // literally, a prefix does not match, and an empty word gives nothing.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"münchen", "Munich"}, {"MUNCHEN", "Munich"}, {"sao paulo", "Sao Paulo"}, {"*", std::nullopt},
        {"M?nchen", std::nullopt}, {"Münch", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [word, english] : cases)
        EXPECT_EQ(push::systemEnglishForWord(word, "cities"), english) << word;
    EXPECT_EQ(push::systemEnglishForWord(std::nullopt, "cities"), std::nullopt);
    // A category with no list in the defaults also gives nothing.
    EXPECT_EQ(push::systemEnglishForWord("München", "nothing"), std::nullopt);
}

TEST_F(PushEvents, AddingAFavouriteSendsTheFieldTheDownloadAndTheEventInOrder) {
    std::vector<std::string> order;
    // The downloader records how many events exist when it runs, proving it runs after the field
    // update and before the event.
    push::setFavoritesDownloader([&] { order.push_back("download:" + std::to_string(push_->events().size())); });
    push::trackPushMessagingCustomEventAddStationToFavorites(station({}));
    ASSERT_EQ(push_->updates().size(), 1u);
    EXPECT_EQ(push_->updates()[0], (ns::Dictionary{{"name_of_last_added_favourite", "Radio Süd"}}));
    EXPECT_EQ(order, std::vector<std::string>{"download:0"});
    ASSERT_EQ(push_->events().size(), 1u);
    EXPECT_EQ(push_->events()[0].eventId, 1002);
    push::sendNumberOfFavorites(0);
    // The favourites count is sent as a string, so zero goes out as "0".
    EXPECT_EQ(push_->deviceInformation().at("number_of_favorites"), ns::Value("0"));

    // A station without a name sends no field, and its event all the same.
    push_->clear();
    // A station without a name sends no field update, but its listen event still goes out.
    push::trackPushMessagingCustomEventListenToStation(ns::Value::dict({{"subdomain", "x"}}));
    EXPECT_TRUE(push_->updates().empty());
    EXPECT_EQ(push_->events().size(), 1u);
}

}  // namespace
