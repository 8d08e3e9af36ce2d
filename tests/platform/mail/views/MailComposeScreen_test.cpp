/*
 * Drives the composer's screen through a simulated host. Each test presents a MailComposeScreen
 * over a root controller, taps and types with the driver, and advances its clock. It then checks
 * the delegate's results, whether the screen was dismissed, and the outbox files parsed with
 * MailReader.h. The fixture forces canSendMail to true and clears the override in TearDown.
 * Snapshots are written only when VANTUO_SNAPSHOTS names a directory, so ordinary runs produce no
 * image files.
 */
#include "mail/views/MailComposeScreen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/Paths.h"
#include "platform/mail/MailReader.h"
#include "platform/ui/testing/UIHostFixture.h"
#include "ui/controls/UIButton.h"
#include "ui/controls/UITextField.h"
#include "ui/core/UIColor.h"

namespace {

using mail::MailComposeResult;
using mail::MailComposeScreen;
using mail::MailComposeViewController;

using mailtest::Finish;

class MailScreen : public ui::UIHostFixture {
protected:
    void SetUp() override {
        UIHostFixture::SetUp();
        MailComposeViewController::setCanSendMailForTesting(true);
        root = ui::UIViewController::make();
        host->window().setRootViewController(root);
        composer = MailComposeViewController::create();
        composer->setMailComposeDelegate(finish);
    }
    void TearDown() override {
        MailComposeViewController::setCanSendMailForTesting(std::nullopt);
        UIHostFixture::TearDown();
    }
    // Advancing the clock by 0.4 after the animated presentation lets the transition run before
    // any view is looked up.
    void present() {
        root->presentViewController(std::make_shared<MailComposeScreen>(composer), true);
        driver->advance(0.4);
    }
    // An absent or unopenable outbox gives an empty list through the error_code overload instead
    // of throwing.
    std::vector<std::filesystem::path> outbox() const {
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        for (auto& e : std::filesystem::directory_iterator(MailComposeViewController::outboxFolder(), ec))
            files.push_back(e.path());
        return files;
    }
    // Looks a control up by its label; the failure message names the missing title.
    ui::UIView& button(const char* title) {
        auto* b = driver->findByLabel(title);
        EXPECT_NE(b, nullptr) << title;
        return *b;
    }
    void snapshot(const std::string& name) {
        if (const char* dir = std::getenv("VANTUO_SNAPSHOTS")) driver->snapshot(std::string(dir) + "/" + name + ".png");
    }

    std::shared_ptr<ui::UIViewController> root;
    std::shared_ptr<Finish> finish = std::make_shared<Finish>();
    std::shared_ptr<MailComposeViewController> composer;
};

TEST_F(MailScreen, SendTappedAfterTypingWritesTheMessageAsShownAndCloses) {
    composer->setToRecipients({"feedback@vantuo.test"});
    composer->setSubject("Feedback");
    composer->setMessageBody("Hello,\n", false);
    present();
    // The prefilled fields appear in their text fields, and the subject doubles as the bar's
    // title.
    EXPECT_EQ(driver->textOf(*driver->findByLabel("To")), "feedback@vantuo.test");
    EXPECT_EQ(driver->textOf(*driver->findByLabel("Subject")), "Feedback");
    auto texts = driver->visibleTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Feedback"), texts.end());  // the bar's title
    snapshot("mail-composer");

    driver->tap(*driver->findByLabel("To"));
    driver->type(", second@vantuo.test");
    driver->tap(*driver->findByLabel("Message body"));
    // The typed text, a Return and "Grüße" are appended to the prefilled "Hello,\n", giving
    // "Hello,\nthe alarm works.\nGrüße" as checked at the end.
    driver->type("the alarm works.");
    driver->pressKey(ui::UIKey::Return);
    driver->type("Grüße");
    driver->tap(button("Send"));
    driver->advance(0.4);

    EXPECT_EQ(finish->results, std::vector<MailComposeResult>{MailComposeResult::Sent});
    // A successful send also dismisses the screen from root.
    EXPECT_EQ(root->presentedViewController(), nullptr);
    auto files = outbox();
    ASSERT_EQ(files.size(), 1u);
    auto parsed = mailtest::parseMail(*ns::readFile(files[0]));
    EXPECT_EQ(mailtest::splitList(parsed.header("To")),
              (std::vector<std::string>{"feedback@vantuo.test", "second@vantuo.test"}));
    EXPECT_EQ(parsed.header("Subject"), "Feedback");
    ASSERT_EQ(parsed.parts.size(), 1u);
    EXPECT_EQ(parsed.parts[0].second, "Hello,\nthe alarm works.\nGrüße");
}

TEST_F(MailScreen, CancelWritesNothingAndSendWaitsForARecipient) {
    present();
    EXPECT_EQ(driver->textOf(*driver->findByText(MailComposeScreen::kNewMessageTitle)), "New Message");
    // No recipient yet: Send does nothing.
    driver->tap(button("Send"));
    // After Send with no recipient there is no result and the screen is still presented.
    driver->advance(0.4);
    EXPECT_TRUE(finish->results.empty());
    ASSERT_NE(root->presentedViewController(), nullptr);

    // An address typed into Cc/Bcc alone is enough to enable Send.
    driver->tap(*driver->findByLabel("Cc/Bcc"));
    driver->type("copy@vantuo.test");
    EXPECT_TRUE(dynamic_cast<ui::UIControl&>(button("Send")).isEnabled());
    // Cancel reports Cancelled, dismisses the screen and writes no file.
    driver->tap(button("Cancel"));
    driver->advance(0.4);
    EXPECT_EQ(finish->results, std::vector<MailComposeResult>{MailComposeResult::Cancelled});
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_TRUE(outbox().empty());
}

TEST_F(MailScreen, AnHtmlBodyIsShownAsTextAndSentAsWritten) {
    const std::string html = "<p>Listen to <b>Radio One</b></p><script>x()</script>";
    composer->setToRecipients({"friend@vantuo.test"});
    composer->setMessageBody(html, true);
    present();
    // The body field shows the HTML as plain text: tags are removed and the script's content is
    // not shown.
    EXPECT_EQ(driver->textOf(*driver->findByLabel("Message body")), "Listen to Radio One");
    driver->tap(*driver->findByLabel("Message body"));
    // Text typed into the HTML body's field does not reach the message. The first part sent is
    // still the original markup, script included.
    driver->type("typed");
    driver->tap(button("Send"));
    driver->advance(0.4);
    auto files = outbox();
    ASSERT_EQ(files.size(), 1u);
    auto parsed = mailtest::parseMail(*ns::readFile(files[0]));
    ASSERT_FALSE(parsed.parts.empty());
    EXPECT_EQ(parsed.parts[0].second, html);
}

// Presented over a screen that stays on screen beneath (a player presented
// over the tabs), the composer is a whole screen of its own: nothing of the
// screens under it shows through its bar.
TEST_F(MailScreen, TheBarCoversWhatIsUnderIt) {
    // Under the bar's left half lies a dark mark, as a bar's logo or button
    // would; the right half lies over white.
    const double width = host->window().bounds().width();
    auto mark = ui::UIView::make<ui::UIView>();
    mark->setBackgroundColor(ui::UIColor::blackColor());
    mark->setFrame({0, 0, width / 2, 120});
    root->view()->setBackgroundColor(ui::UIColor::whiteColor());
    root->view()->addSubview(mark);
    auto over = ui::UIViewController::make();
    // The intermediate controller uses the Custom style. The assertion after rendering checks that
    // root's view, with its mark, is still in the window beneath the composer.
    over->setModalPresentationStyle(ui::UIModalPresentationStyle::Custom);
    root->presentViewController(over, false);
    auto screen = std::make_shared<MailComposeScreen>(composer);
    over->presentViewController(screen, true);
    driver->advance(0.4);
    host->renderFrame();
    ASSERT_TRUE(mark->window()) << "the screen under the composer left the window";

    // The point at 30% of the bar's width lies over the black left-half mark, and the one at 70%
    // over white. Equal channels at both mean the bar's pixels do not depend on what is under it.
    const auto bar = driver->frameInWindow(screen->navigationBar());
    // Between "Cancel" and the title, and between the title and "Send".
    const auto overMark = driver->pixelAt({bar.minX() + bar.width() * 0.3, bar.midY()});
    const auto overWhite = driver->pixelAt({bar.minX() + bar.width() * 0.7, bar.midY()});
    EXPECT_EQ(overMark.r, overWhite.r);
    EXPECT_EQ(overMark.g, overWhite.g);
    EXPECT_EQ(overMark.b, overWhite.b);
    snapshot("mail-composer-over-a-screen");
}

}  // namespace
