// The partner page's link decisions, the info menu's rows and environment
// chooser, and the feedback screen's help page and mail.

#include <gtest/gtest.h>

#include "mail/MailComposeViewController.h"
#include "net/Reachability.h"
#include "ui/UIApplication.h"
#include "ui/controllers/UIStoryboard.h"
#include "ui/settings/SettingsScenes.h"
#include "ui/settings/PartnerVC.h"
#include "ui/settings/SettingsFixture.h"
#include "ui/settings/VTOFeedbackViewController.h"
#include "ui/settings/VTOInfoAboutViewController.h"
#include "ui/settings/VTOInfoScreenViewController.h"
#include "ui/settings/VTOLegalDocumentViewController.h"
#include "ui/kit/MessageBannerView.h"

namespace {

using namespace vantuo;

// URL openings are recorded in `opened_` and reported as successful, so no page leaves the test;
// teardown restores the own-domain list, the device check, the mail override and the reachability
// backend that individual tests replace.
class PartnerAndInfoTest : public test::SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        ui::UIApplication::sharedApplication().setURLOpener([this](const std::string& url) {
            opened_.push_back(url);
            return true;
        });
    }
    void TearDown() override {
        // This is the full edition domain list that tests narrow with `setOwnDomains`.
        PartnerVC::setOwnDomains({"vantuo.de", "vantuo.dk", "vantuo.es", "vantuo.fr", "vantuo.it", "vantuo.pl",
                                  "vantuo.pt", "vantuo.se", "vantuo.at", "vantuo.net"});
        VTOInfoScreenViewController::setTestDeviceCheck(nullptr);
        mail::MailComposeViewController::setCanSendMailForTesting(std::nullopt);
        net::Reachability::setBackend(nullptr);
        SettingsTest::TearDown();
    }
    std::vector<std::string> opened_;
};

// Host matching ignores case and a trailing dot and accepts subdomains, but rejects a lookalike
// prefix or a trailing foreign suffix; an `openInBrowser=true` query sends even an own host out.
TEST_F(PartnerAndInfoTest, ClickedLinksStayInsideOnlyOnOwnHosts) {
    PartnerVC::setOwnDomains({"vantuo.test"});
    struct Case {
        const char* url;
        bool inside;
    };
    const Case cases[] = {
        {"https://vantuo.test/a", true},
        {"https://www.vantuo.test/a", true},
        {"https://WWW.Vantuo.Test./a", true},
        {"https://www.vantuo.test/a?x=1&openInBrowser=true", false},
        {"https://a.vantuo.test.evil.example/a", false},
        {"https://evilvantuo.test/a", false},
        {"https://www.example.org/", false},
    };
    auto partner = ui::UIViewController::make<PartnerVC>();
    partner->loadViewIfNeeded();
    auto& engine = *partner->partnerWebView()->engine();
    for (const auto& c : cases) {
        // Cleared for each case, so `opened_` shows only what that click handed to the opener.
        opened_.clear();
        net::URLRequest request(*ns::URL::parse(c.url));
        // A click that is refused inside is handed to the opener, so the opener list is empty
        // exactly when the link stays inside.
        EXPECT_EQ(partner->shouldStartLoadWithRequest(engine, request, web::NavigationType::LinkClicked), c.inside)
            << c.url;
        EXPECT_EQ(opened_.empty(), c.inside) << c.url;
        // Anything but a click loads inside, wherever it goes.
        EXPECT_TRUE(partner->shouldStartLoadWithRequest(engine, request, web::NavigationType::Other)) << c.url;
        EXPECT_TRUE(partner->shouldStartLoadWithRequest(engine, request, web::NavigationType::FormSubmitted)) << c.url;
    }
}

TEST_F(PartnerAndInfoTest, ThePartnerPageFollowsRedirectsAndSendsForeignClicksOut) {
    // Only the edition's hosts are own; the page lives elsewhere and
    // redirects within its own site.
    PartnerVC::setOwnDomains({"vantuo.example"});
    const std::string port = std::to_string(service_->port());
    // "/partner" answers 302 to "/partner-page" on a static subdomain at the same port, which
    // serves one heading and one link to "/other"; every other path gets no scripted reply.
    service_->setResponder([port](const test::RecordedRequest& r, const auto&) -> std::optional<test::FakeResponse> {
        if (r.path == "/partner") {
            test::FakeResponse moved = test::FakeResponse::text(302, "", "text/html");
            moved.headers.emplace_back("Location", "https://static.vantuo.test:" + port + "/partner-page");
            return moved;
        }
        if (r.path == "/partner-page")
            return test::FakeResponse::text(
                200, "<html><body><h1>Partner</h1><p><a href=\"https://www.vantuo.test:" + port +
                         "/other\">Elsewhere</a></p></body></html>");
        return std::nullopt;
    });
    // Openers make it from the storyboard.
    registerSettingsScenes();
    // The controller comes from the storyboard scenes registered just before, and the storyboard
    // registry is reset immediately after instantiation.
    auto partner = std::dynamic_pointer_cast<PartnerVC>(
        ui::UIStoryboard::storyboardWithName("Radio")->instantiateViewControllerWithIdentifier("PartnerVC"));
    ui::UIStoryboard::resetForTesting();
    ASSERT_TRUE(partner);
    partner->setRequest(net::URLRequest(*ns::URL::parse("https://www.vantuo.test:" + port + "/partner")));
    show(partner);
    auto engine = partner->partnerWebView()->engine();
    // The redirect target is not an own host either, yet it loads inside because a redirect is not
    // a click; the heading shows, the spinner has stopped and the back bar is collapsed to zero
    // height.
    ASSERT_TRUE(waitForScreen([&] { return !engine->document().empty(); }));
    EXPECT_EQ(engine->document().blocks.front().runs.front().text, "Partner");
    EXPECT_FALSE(partner->activityIndicator()->isAnimating());
    EXPECT_DOUBLE_EQ(partner->backBar()->frame().height(), 0);

    const auto before = service_->requests().size();
    // The link's host is outside "vantuo.example", so the click goes to the opener and the service
    // sees no new request.
    ASSERT_TRUE(engine->clickLink(0));
    settle();
    EXPECT_EQ(opened_, std::vector<std::string>{"https://www.vantuo.test:" + port + "/other"});
    EXPECT_EQ(service_->requests().size(), before);
}

TEST_F(PartnerAndInfoTest, InfoMenuRowsAndTheEnvironmentChooserOnTestDevices) {
    auto menu = ui::UIViewController::make<VTOInfoScreenViewController>();
    show(menu);
    EXPECT_EQ(menu->items(), (std::vector<std::string>{"About", "Terms of use", "Privacy policy", "Feedback & help"}));
    EXPECT_EQ(menu->title(), "Info");

    // The terms open as a pushed page without a close button.
    driver_->tap(driver_->frameInWindow(*menu->tableView()->cellForRowAtIndexPath(ui::NSIndexPath(1, 0))).center());
    advance(0.5);
    settle();
    auto* terms = dynamic_cast<VTOLegalDocumentViewController*>(nav_->topViewController());
    ASSERT_TRUE(terms);
    EXPECT_EQ(terms->documentType(), VTOLegalDocumentTypeTermsOfUse);
    EXPECT_FALSE(terms->dismissButton());
    nav_->popViewControllerAnimated(false);
    settle();

    // With the device check reporting a test device, a fifth row shows the API environment and the
    // user, and tapping it opens a sheet with Cancel first and then five environments.
    VTOInfoScreenViewController::setTestDeviceCheck([] { return true; });
    auto test = ui::UIViewController::make<VTOInfoScreenViewController>();
    show(test);
    ASSERT_EQ(test->items().size(), 5u);
    EXPECT_EQ(test->items()[4], "API (Production), user (null)");
    driver_->tap(driver_->frameInWindow(*test->tableView()->cellForRowAtIndexPath(ui::NSIndexPath(4, 0))).center());
    settle();
    auto sheet = ui::AlertPresenter::visibleAlert();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title.value_or(""), "Choose API");
    std::vector<std::string> titles;
    for (const auto& a : sheet->actions) titles.push_back(a.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Cancel", "Production", "Radio Beta", "Radio Labs", "Radio Test",
                                                "Radio Dev"}));
    ASSERT_TRUE(ui::AlertPresenter::shared().tapAction("Radio Test"));
    // Three rounds of advancing half a second and settling pass before the chosen environment is
    // read back as Test.
    for (int i = 0; i < 3; ++i) {
        advance(0.5);
        settle();
    }
    EXPECT_EQ(VTOAPI::APIMode(), VTOAPIEnvironmentTest);
}

TEST_F(PartnerAndInfoTest, FeedbackPicksThePageAndAddressByLanguage) {
    struct Case {
        const char* localization;
        const char* page;
        const char* address;
    };
    // The help page and the support address are chosen separately: "pt-BR" gets the English help
    // page but the Portuguese address, and an unmatched language such as "nl" falls back to
    // English for both.
    const Case cases[] = {
        {"pt", "pt", "support@vantuo.pt"},     {"pt-BR", "en-us", "support@vantuo.pt"},
        {"de", "de", "support@vantuo.de"},     {"en", "en-us", "support@vantuo.net"},
        {"nl", "en-us", "support@vantuo.net"}, {"sv", "sv", "support@vantuo.se"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VTOFeedbackViewController::helpLanguage(c.localization), c.page) << c.localization;
        EXPECT_EQ(VTOFeedbackViewController::supportAddress(c.localization), c.address) << c.localization;
    }

    auto feedback = ui::UIViewController::make<VTOFeedbackViewController>();
    show(feedback);
    auto engine = feedback->webView()->engine();
    ASSERT_TRUE(waitForScreen([&] { return !engine->document().empty(); }));
    // In the test's language the feedback screen loads the "en-us" help page.
    EXPECT_EQ(engine->request()->url().path(), "/help/en-us");
    EXPECT_EQ(engine->document().blocks.front().runs.front().text, "Frequently asked questions");

    // No mail account: the banner, no composer.
    mail::MailComposeViewController::setCanSendMailForTesting(false);
    // Without a mail account the tap shows a banner and creates no composer.
    driver_->tap(*feedback->sendFeedbackButton());
    settle();
    auto* banner = driver_->find<MessageBannerView>();
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->title().value_or(""), "No mail account is set up on this device.");
    EXPECT_FALSE(feedback->composer());

    // Offline, nothing played: the body says so.
    auto offline = std::make_shared<net::FakeReachabilityBackend>(net::FakeReachabilityBackend::Network::None);
    // With the fake backend reporting no network, the body built afterwards states that there is
    // no internet connection.
    net::Reachability::setBackend(offline);
    const std::string body = feedback->mailBody();
    EXPECT_NE(body.find("Vantuo en_VELMO Version: 0.1.0 (1)\n"), std::string::npos) << body;
    EXPECT_EQ(body.find("\n "), std::string::npos) << "a line starts with a blank: " << body;
    EXPECT_NE(body.find("\nConnection: No internet connection\n"), std::string::npos) << body;
    // No operator on this machine: no line that reads "(null)" for it.
    EXPECT_NE(body.find("\nConnection: No internet connection\nLast Played Station: (null)"), std::string::npos) << body;
    EXPECT_EQ(body.find("Operator"), std::string::npos) << body;

    mail::MailComposeViewController::setCanSendMailForTesting(true);
    // Once mail can be sent the same tap creates a composer addressed only to the English-edition
    // support address.
    driver_->tap(*feedback->sendFeedbackButton());
    settle();
    ASSERT_TRUE(feedback->composer());
    EXPECT_EQ(feedback->composer()->message().to, std::vector<std::string>{"support@vantuo.net"});
}

}  // namespace
