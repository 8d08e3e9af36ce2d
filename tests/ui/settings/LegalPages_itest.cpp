// The legal and about pages: addresses by language and edition, the page
// loaded from the edition's web host, the close button of the modal style,
// and a message in place of a page that cannot be loaded.

#include <gtest/gtest.h>

#include "ui/settings/SettingsFixture.h"
#include "ui/settings/VTOInfoAboutViewController.h"
#include "ui/settings/VTOLegalDocumentViewController.h"

namespace {

using namespace vantuo;

class LegalPagesTest : public test::SettingsTest {
protected:
    // Waits through `waitForScreen` until the page's document is non-empty and its first block is
    // a single run whose text equals `heading`; false if that never happens within the fixture's
    // wait.
    bool pageShows(web::WebPageView& page, const std::string& heading) {
        return waitForScreen([&] {
            const auto& doc = page.engine()->document();
            return !doc.empty() && doc.blocks.front().runs.size() == 1 && doc.blocks.front().runs[0].text == heading;
        });
    }
};

TEST_F(LegalPagesTest, AddressesFollowTheLanguageAndItsEdition) {
    // The edition hosts of the production environment, not the local service.
    ::unsetenv("VANTUO_API_HOST");
    // Resetting the API makes the next address lookup read the environment without the cleared
    // variable.
    VTOAPI::resetForTesting();
    struct Case {
        VTOLegalDocumentType type;
        const char* localization;
        const char* address;
    };
    // Languages without their own edition fall back to the English page, both Chinese scripts
    // share one zh_CN page, and "pt-BR" goes to the Portuguese edition's pt_PT page.
    const Case cases[] = {
        {VTOLegalDocumentTypePrivacyPolicy, "de", "https://www.vantuo.de/privacy_iphone_de_DE"},
        {VTOLegalDocumentTypeTermsOfUse, "sv", "https://www.vantuo.se/tc_iphone_sv_SE"},
        {VTOLegalDocumentTypeTermsOfUse, "pt-BR", "https://www.vantuo.pt/tc_iphone_pt_PT"},
        {VTOLegalDocumentTypePrivacyPolicy, "en", "https://www.vantuo.net/privacy_iphone_en_US"},
        {VTOLegalDocumentTypePrivacyPolicy, "nb", "https://www.vantuo.net/privacy_iphone_en_US"},
        {VTOLegalDocumentTypePrivacyPolicy, "zh-Hans", "https://www.vantuo.net/privacy_iphone_zh_CN"},
        {VTOLegalDocumentTypeTermsOfUse, "zh-Hant", "https://www.vantuo.net/tc_iphone_zh_CN"},
        {VTOLegalDocumentTypePrivacyPolicy, "ja", "https://www.vantuo.net/privacy_iphone_ja_JP"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VTOLegalDocumentViewController::pageAddress(c.type, c.localization).value_or("<none>"), c.address)
            << c.localization;
    // The about page uses its own legal path prefix, and a regional variant such as "fr-CA"
    // resolves to its language's edition.
    EXPECT_EQ(VTOInfoAboutViewController::pageAddress("de").value_or("<none>"), "https://www.vantuo.de/legal_iphone_de_DE");
    EXPECT_EQ(VTOInfoAboutViewController::pageAddress("fr-CA").value_or("<none>"),
              "https://www.vantuo.fr/legal_iphone_fr_FR");
}

TEST_F(LegalPagesTest, PushedPageLoadsFreshWithinTwelveSecondsAndFillsTheScreen) {
    auto page = VTOLegalDocumentViewController::initWithType(VTOLegalDocumentTypeTermsOfUse,
                                                             VTOLegalDocumentPresentationStylePushed);
    show(page);
    EXPECT_EQ(page->title(), "Terms of use");
    // The pushed style has no close button; only the modal style creates one.
    EXPECT_EQ(page->dismissButton(), nullptr);
    ASSERT_TRUE(pageShows(*page->webView(), "Terms of use"));
    snapshotIfAsked("legal-terms");

    const auto& request = page->webView()->engine()->request();
    // The request reaches the fixture's service host, ignores local cached data so every showing
    // loads fresh, and times out after `kTimeout`, which is pinned to 12 seconds.
    ASSERT_TRUE(request);
    EXPECT_EQ(request->url().path(), "/tc_iphone_en_US");
    EXPECT_EQ(request->url().host(), "www.vantuo.test");
    EXPECT_EQ(request->cachePolicy(), net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData);
    EXPECT_DOUBLE_EQ(request->timeoutInterval(), VTOLegalDocumentViewController::kTimeout);
    EXPECT_DOUBLE_EQ(VTOLegalDocumentViewController::kTimeout, 12);
    EXPECT_FALSE(driver_->isVisible(*page->failureLabel()));
    // Without a button the web view covers the whole root bounds, and one screen view is tracked.
    EXPECT_EQ(page->webView()->frame(), page->view()->bounds());
    EXPECT_EQ(screenNames(), std::vector<std::string>{"Information Terms and Conditions"});
}

TEST_F(LegalPagesTest, ModalPageHasACloseButtonAboveThePageThatRunsThePresentersBlock) {
    auto page = VTOLegalDocumentViewController::initWithType(VTOLegalDocumentTypePrivacyPolicy,
                                                             VTOLegalDocumentPresentationStyleModal);
    int closes = 0;
    show(page);
    ASSERT_TRUE(page->dismissButton());
    // Before a block is set the tap does nothing, which is why `closes` ends at exactly 1 after
    // the second tap.
    driver_->tap(*page->dismissButton());  // no block yet: nothing happens
    page->setButtonDismissActionBlock([&](ui::UIButton& button, VTOLegalDocumentViewController& shown) {
        EXPECT_EQ(&button, page->dismissButton());
        EXPECT_EQ(&shown, page.get());
        ++closes;
    });
    ASSERT_TRUE(pageShows(*page->webView(), "Privacy policy"));
    // The button sits 20 points below the top and 20 in from the right edge; the web view begins
    // directly under it.
    const ui::CGRect button = page->dismissButton()->frame();
    const ui::CGRect root = page->view()->bounds();
    EXPECT_DOUBLE_EQ(button.minY(), 20);
    EXPECT_DOUBLE_EQ(button.maxX(), root.maxX() - 20);
    EXPECT_DOUBLE_EQ(page->webView()->frame().minY(), button.maxY());
    EXPECT_EQ(driver_->textOf(*page->dismissButton()), "Close");
    driver_->tap(*page->dismissButton());
    // The block receives the same button and page objects, and the page asks for a light status
    // bar.
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(page->preferredStatusBarStyle(), ui::UIStatusBarStyle::LightContent);
}

TEST_F(LegalPagesTest, APageThatCannotBeLoadedShowsAMessage) {
    // The host answers with an error record, then with an empty page.
    service_->script("/privacy_iphone_en_US", test::FakeResponse::error(503, 503, "busy"));
    auto page = VTOLegalDocumentViewController::initWithType(VTOLegalDocumentTypePrivacyPolicy,
                                                             VTOLegalDocumentPresentationStylePushed);
    show(page);
    // The test waits until loading ends and only then checks that the failure label is shown in
    // place of the page, with its fixed message.
    ASSERT_TRUE(waitForScreen([&] { return !page->webView()->engine()->isLoading(); }));
    EXPECT_TRUE(driver_->isVisible(*page->failureLabel()));
    EXPECT_EQ(page->failureLabel()->text(), "The page could not be loaded. Please check your connection and try again.");

    auto about = ui::UIViewController::make<VTOInfoAboutViewController>();
    // An empty reply.
    service_->script("/legal_iphone_en_US", test::FakeResponse::text(500, ""));
    show(about);
    ASSERT_TRUE(waitForScreen([&] { return !about->legalNoticeWebView()->engine()->isLoading(); }));
    EXPECT_TRUE(driver_->isVisible(*about->failureLabel()));
}

TEST_F(LegalPagesTest, AboutPageNamesTheVersionAboveTheLegalNotice) {
    auto about = ui::UIViewController::make<VTOInfoAboutViewController>();
    show(about);
    EXPECT_EQ(about->title(), "About");
    EXPECT_EQ(about->appNameLabel()->text(), "Vantuo 0.1.0 (1)");
    ASSERT_TRUE(pageShows(*about->legalNoticeWebView(), "Legal notice"));
    snapshotIfAsked("about");
    EXPECT_EQ(about->legalNoticeWebView()->engine()->request()->url().path(), "/legal_iphone_en_US");
    // The version label starts 12 points down and the legal-notice view begins directly beneath
    // it.
    EXPECT_DOUBLE_EQ(about->appNameLabel()->frame().minY(), 12);
    EXPECT_DOUBLE_EQ(about->legalNoticeWebView()->frame().minY(), about->appNameLabel()->frame().maxY());
    EXPECT_EQ(screenNames(), std::vector<std::string>{"Information Impressum"});

    // Leaving stops the page; coming back requests it again.
    const auto before = service_->requestsFor("/legal_iphone_en_US").size();
    // Pushing a blank controller hides the about page and popping shows it again; the wait
    // succeeds only once exactly one more request for the legal page has arrived.
    nav_->pushViewController(ui::UIViewController::make(), false);
    settle();
    nav_->popViewControllerAnimated(false);
    settle();
    ASSERT_TRUE(waitForScreen([&] { return service_->requestsFor("/legal_iphone_en_US").size() == before + 1; }));
}

}  // namespace
