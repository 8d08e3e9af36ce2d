// The song store link against a loopback store search, and sharing a
// station through the activity sheet.

#include <gtest/gtest.h>

#include <iostream>

#include <cstdlib>

#include "foundation/Bundle.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "model/EntityManager.h"
#include "model/VTOStation.h"
#include "mail/MailComposeViewController.h"
#include "mail/views/MailComposeScreen.h"
#include "share/views/ActivitySheet.h"
#include "ui/UIApplication.h"
#include "support/RealTime.h"
#include "support/fakeservice/HeldRoute.h"
#include "ui/browse/ListFixture.h"
#include "ui/songs/VTOITunesLink.h"
#include "ui/songs/VTOSharing.h"
#include "net/URLSession.h"
#include "service/VTOAPI.h"

namespace {

using namespace vantuo;
using Kind = VTOITunesLink::Outcome::Kind;

// Builds a song with artist and title fields and a stream title of the form "artist - title". The
// JSON adapter's result is dereferenced unchecked.
VTOSongInfo song(const std::string& artist, const std::string& title) {
    return *mapping::JSONAdapter::modelOfClass<VTOSongInfo>(
        ns::Value::dict({{"artistName", artist}, {"songName", title}, {"streamTitle", artist + " - " + title}}));
}

class StoreLinkTest : public test::ListTest {
protected:
    // Until pred() holds: the network's completions reach the main loop
    // through the background queues.
    bool waitFor(const std::function<bool()>& pred) {
        // Returns false if the predicate is still false when the real-time bound runs out. Each
        // turn drains the dispatch queues before checking.
        return ns::RunLoop::main().runUntil(
            [&] {
                ns::DispatchQueue::drainAll();
                return pred();
            },
            vantuo::test::kRealTimeBound);
    }
};

TEST_F(StoreLinkTest, RepliesLeadToTheStorePageTheRetryMessageOrNothing) {
    struct Case {
        const char* reply;
        Kind kind;
        const char* address;
    };
    // An empty result list, or a missing resultCount, asks the listener to retry. A results value
    // that is not an array, a first result without a string trackViewUrl, a host other than
    // itunes.apple.com, plain http, or unparsable text lead to nothing. Otherwise only the first
    // result is used: https becomes itms, and at= is appended after & or ?.
    const Case cases[] = {
        {R"({"resultCount": 0, "results": []})", Kind::Retry, ""},
        {R"({"results": []})", Kind::Retry, ""},
        {R"({"resultCount": 1, "results": {"trackViewUrl": "https://itunes.apple.com/a?i=1"}})", Kind::Nothing, ""},
        {R"({"resultCount": 1, "results": [{"collectionId": 7}]})", Kind::Nothing, ""},
        {R"({"resultCount": 1, "results": [{"trackViewUrl": 7}]})", Kind::Nothing, ""},
        {R"({"resultCount": 1, "results": [{"trackViewUrl": "https://store.example.org/a?i=1"}]})", Kind::Nothing, ""},
        {R"({"resultCount": 1, "results": [{"trackViewUrl": "http://itunes.apple.com/a?i=1"}]})", Kind::Nothing, ""},
        {"not json", Kind::Nothing, ""},
        // Only the scheme changes: an "https" inside the query stays.
        {R"({"resultCount": 2, "results": [{"trackViewUrl": "https://itunes.apple.com/us/album/x?i=1&ref=https"},
                                          {"trackViewUrl": "https://itunes.apple.com/us/album/y"}]})",
         Kind::Open, "itms://itunes.apple.com/us/album/x?i=1&ref=https&at=9pQrT4"},
        {R"({"resultCount": 1, "results": [{"trackViewUrl": "https://itunes.apple.com/us/album/y"}]})", Kind::Open,
         "itms://itunes.apple.com/us/album/y?at=9pQrT4"},
    };
    for (const Case& c : cases) {
        const auto outcome = VTOITunesLink::outcomeForReply(c.reply);
        // The reply is printed with each failure so the failing case can be told apart.
        EXPECT_EQ(outcome.kind, c.kind) << c.reply;
        EXPECT_EQ(outcome.address, c.address) << c.reply;
    }
    // The token is a setting.
    ns::UserDefaults::standard().set(kSongStoreAffiliateTokenKey, ns::Value("other1"));
    EXPECT_EQ(VTOITunesLink::outcomeForReply(
                  R"({"resultCount": 1, "results": [{"trackViewUrl": "https://itunes.apple.com/y"}]})")
                  .address,
              "itms://itunes.apple.com/y?at=other1");
}

TEST_F(StoreLinkTest, TheSearchJoinsWordsWithPlusInTheUsStoreWithoutACountry) {
    ::setenv("VANTUO_LOCALE", "en", 1);
    ns::Locale::resetForTesting();
    const auto address = VTOITunesLink::searchAddress(song("Kite Avenue", "Weekend Forever"));
    ::unsetenv("VANTUO_LOCALE");
    ns::Locale::resetForTesting();
    ASSERT_TRUE(address);
    // Artist and title words are joined with + and searched in the us store, even though the
    // locale names no country.
    EXPECT_EQ(*address, "https://itunes.apple.com/search?term=Kite+Avenue+Weekend+Forever&country=us");
    // A song with only a stream title has no search address.
    EXPECT_FALSE(VTOITunesLink::searchAddress(
        *mapping::JSONAdapter::modelOfClass<VTOSongInfo>(ns::Value::dict({{"streamTitle", "Jingle"}}))));
}

TEST_F(StoreLinkTest, ABuyOpensTheFirstMatchOrTellsTheListenerNothingWasFound) {
    ns::UserDefaults::standard().set(kSongStoreSearchEndpointKey, ns::Value(service_->webBaseURL() + "/store/"));
    service_->setResponder([](const test::RecordedRequest& r, const test::FakeWebService::CatalogueAnswer&)
                               -> std::optional<test::FakeResponse> {
        if (r.path != "/store/search") return std::nullopt;
        // Any term containing "Nobody" gets zero results, which the link treats as a retry.
        if (r.param("term").find("Nobody") != std::string::npos)
            return test::FakeResponse::json(ns::Value::dict({{"resultCount", 0}, {"results", ns::Array{}}}));
        return test::FakeResponse::json(ns::Value::dict(
            {{"resultCount", 1},
             {"results", ns::Array{ns::Value::dict({{"trackViewUrl", "https://itunes.apple.com/us/album/p?i=9"}})}}}));
    });
    std::vector<std::string> opened;
    // This handler returns true, so the address counts as opened and no error follows.
    ui::UIApplication::sharedApplication().registerURLScheme("itms", [&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    std::vector<std::string> errors;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        kErrorNotification, nullptr, nullptr, [&](const ns::Notification& n) {
            errors.push_back(n.userInfo.get(kNotificationOverlayMessageKey).asString());
        });

    VTOITunesLink::link()->openITunesForSongInfo(song("Mara Linden", "Paper Planes"));
    EXPECT_TRUE(waitFor([&] { return !opened.empty(); }));
    for (const auto& r : service_->requests()) std::cerr << "request " << r.path << "\n";
    EXPECT_EQ(opened, (std::vector<std::string>{"itms://itunes.apple.com/us/album/p?i=9&at=9pQrT4"}));
    ASSERT_TRUE(service_->lastRequest("/store/search"));
    // The term as recorded by the service reads with spaces where the search address has + signs.
    EXPECT_EQ(service_->lastRequest("/store/search")->param("term"), "Mara Linden Paper Planes");

    VTOITunesLink::link()->openITunesForSongInfo(song("Nobody", "Nothing"));
    EXPECT_TRUE(waitFor([&] { return !errors.empty(); }));
    // A search with no results posts the generic retry message as an error notification.
    EXPECT_EQ(errors, (std::vector<std::string>{ns::localized("vto_msg_error_genericRetry")}));
    // The failed search does not open anything.
    EXPECT_EQ(opened.size(), 1u);
    ui::UIApplication::sharedApplication().registerURLScheme("itms", nullptr);
}

// ------------------------------------------------------------------ sharing

TEST(SharingProvider, TextsAreCutForShortPostsOnlyAndImagesStayOutOfShortMessages) {
    auto activity = share::ActivityViewController::create({});
    struct Case {
        std::string text;
        std::string tweeted;
    };
    // Exactly 116 characters go to the short post unchanged. At 117 characters the text is cut to
    // 114 characters plus "...".
    const std::string e116(116, 'e');
    // The limit counts characters, not bytes: 117 two-byte characters are cut to 114 of them plus
    // "...", the same as for plain letters.
    std::string accents;  // 117 characters of two bytes each
    for (int i = 0; i < 117; ++i) accents += "é";
    std::string accents114;
    for (int i = 0; i < 114; ++i) accents114 += "é";
    for (const Case& c : std::vector<Case>{{e116, e116}, {e116 + "f", std::string(114, 'e') + "..."},
                                           {accents, accents114 + "..."}}) {
        auto provider = VTOSharingActivityProvider::initWithString(c.text);
        EXPECT_EQ(std::get<std::string>(*provider->itemForActivityType(*activity, share::kActivityTypePostToTwitter)),
                  c.tweeted);
        // Mail always gets the whole text, and the placeholder for every provider is an empty
        // string.
        EXPECT_EQ(std::get<std::string>(*provider->itemForActivityType(*activity, share::kActivityTypeMail)), c.text);
        EXPECT_EQ(std::get<std::string>(provider->placeholderItem(*activity)), "");
    }
    // An image is offered to mail but not to the short post or the short message.
    auto image = VTOSharingActivityProvider::initWithImage(ui::UIImage::imageWithColor(*ui::UIColor::redColor(), {4, 4}));
    EXPECT_FALSE(image->itemForActivityType(*activity, share::kActivityTypePostToTwitter));
    EXPECT_FALSE(image->itemForActivityType(*activity, share::kActivityTypeMessage));
    EXPECT_TRUE(image->itemForActivityType(*activity, share::kActivityTypeMail));
    // A provider made from no string offers nothing for any activity type.
    EXPECT_FALSE(VTOSharingActivityProvider::initWithString(std::nullopt)->itemForActivityType(*activity, "x"));
}

// The station's own host under the edition's web domain: the production
// domain of the edition, or the domain and port of a local service.
TEST(SharingLink, OnlyADNSLabelMakesALinkUnderTheEditionsWebDomain) {
    // The current value is saved so it can be put back after the cases have changed it.
    const char* before = std::getenv("VANTUO_API_HOST");
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    struct Case {
        const char* apiHost;  // nullptr: the deployment's own hosts
        const char* link;
    } cases[] = {
        {nullptr, "http://rock.vantuo.net"},
        {"vantuo.test:4443", "http://rock.vantuo.test:4443"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        if (c.apiHost)
            ::setenv("VANTUO_API_HOST", c.apiHost, 1);
        else
            ::unsetenv("VANTUO_API_HOST");
        // VTOAPI reads the host again after the reset, so each case sees its own setting.
        VTOAPI::resetForTesting();
        const auto link = VTOSharing::stationLink(std::string("rock"));
        ASSERT_TRUE(link);
        EXPECT_EQ(link->absoluteString(), c.link);
        // Only a bare DNS label gives a link. Slashes, @, empty text, a leading hyphen, dots,
        // spaces and ports are all turned down.
        for (const char* bad : {"a/b", "x@y", "", "-a", "a.b", "a b", "a:80"})
            EXPECT_FALSE(VTOSharing::stationLink(std::string(bad))) << bad;
        EXPECT_FALSE(VTOSharing::stationLink(std::nullopt));
    }
    // Restores the saved variable, or removes it if there was none, and resets VTOAPI once more.
    if (saved)
        ::setenv("VANTUO_API_HOST", saved->c_str(), 1);
    else
        ::unsetenv("VANTUO_API_HOST");
    VTOAPI::resetForTesting();
}

class SharingTest : public test::ListTest {};

TEST_F(SharingTest, TheSheetOpensWithTextAndLinkWhenTheLogoIsLate) {
    // Answered when the test ends, so the tear-down does not wait for it.
    test::HeldRoute logo(*service_, "slowlogo");
    auto station = mapping::JSONAdapter::modelOfClass<VTOStation>(
        ns::Value::dict({{"id", 1001},
                         {"subdomain", "rock"},
                         {"name", "Rock"},
                         {"shortDescription", "The rock of the city"},
                         {"logo175x175", service_->staticBaseURL() + "/slowlogo-175.png"}}));
    auto root = ui::UIViewController::make<ui::UIViewController>();
    showInNavigation(root);
    VTOSharing::shareStation(ns::Value(std::shared_ptr<const VTOStation>(station)), *root, {10, 10, 20, 20});
    // The sheet waits for the logo. At 4.8 s of driven time it is still not shown, and after 5.3 s
    // it opens without the logo.
    driver_->advance(4.8);
    EXPECT_FALSE(listNav_->presentedViewController());
    driver_->advance(0.5);
    runUntilIdle();
    auto* sheet = dynamic_cast<share::ActivitySheet*>(listNav_->presentedViewController().get());
    ASSERT_TRUE(sheet);
    auto items = sheet->activity()->itemsForActivityType(share::kActivityTypeMail);
    // The logo never arrived, so mail gets just two items: the short description and the station's
    // link.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(std::get<std::string>(items[0]), "The rock of the city");
    EXPECT_EQ(std::get<ns::URL>(items[1]).scheme(), "http");
    // The link is http, with a host that starts with the station's subdomain.
    EXPECT_EQ(std::get<ns::URL>(items[1]).host().rfind("rock.", 0), 0u);
}

// A mail of a station has the station's name as its subject; a copy is
// confirmed by a banner, since nothing else shows it happened.
TEST_F(SharingTest, AMailIsAboutTheStationAndACopySaysSo) {
    share::installShareScreens();
    // Mail counts as available for this test; the setting is reset to nullopt at the end.
    mail::MailComposeViewController::setCanSendMailForTesting(true);
    auto station = mapping::JSONAdapter::modelOfClass<VTOStation>(ns::Value::dict(
        {{"id", 1001}, {"subdomain", "rock"}, {"name", "Rock"}, {"shortDescription", "The rock of the city"}}));
    auto root = ui::UIViewController::make<ui::UIViewController>();
    showInNavigation(root);
    // Opens the share sheet, waits past its 5 s logo wait, taps the tile with the given label,
    // then lets the resulting screen settle.
    auto share = [&](const char* activity) {
        VTOSharing::shareStation(ns::Value(std::shared_ptr<const VTOStation>(station)), *root, {10, 10, 20, 20});
        driver_->advance(5.5);
        runUntilIdle();
        auto* tile = driver_->findByLabel(activity);
        ASSERT_TRUE(tile) << activity;
        driver_->tap(*tile);
        driver_->advance(0.8);
        settle();
    };
    share("Mail");
    auto composer = std::dynamic_pointer_cast<mail::MailComposeScreen>(listNav_->presentedViewController());
    ASSERT_TRUE(composer);
    auto* subject = driver_->findByLabel("Subject");
    ASSERT_TRUE(subject);
    EXPECT_EQ(driver_->textOf(*subject), "Rock");
    // The composer is dismissed so the second share can present its own sheet.
    listNav_->dismissViewControllerAnimated(false);
    settle();

    share("Copy");
    auto banner = shownBanner();
    ASSERT_TRUE(banner) << "no sign of the copy";
    // Copying from the sheet shows a "Copied." banner.
    EXPECT_EQ(banner->title(), "Copied.");
    EXPECT_TRUE(driver_->isVisible(*banner));
    mail::MailComposeViewController::setCanSendMailForTesting(std::nullopt);
}

}  // namespace
