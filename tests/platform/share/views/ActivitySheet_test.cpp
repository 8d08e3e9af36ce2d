#include "share/views/ActivitySheet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "device/Device.h"
#include "foundation/Paths.h"
#include "mail/views/MailComposeScreen.h"
#include "platform/mail/MailReader.h"
#include "platform/ui/testing/UIHostFixture.h"
#include "share/Pasteboard.h"
#include "ui/controls/UIButton.h"

namespace {

using share::ActivitySheet;
using share::ActivityViewController;

struct Completion {
    std::string type;
    bool completed = false;
};

class SheetTest : public ui::UIHostFixture {
protected:
    void SetUp() override {
        UIHostFixture::SetUp();
        mail::MailComposeViewController::setCanSendMailForTesting(true);
        share::Pasteboard::setGeneral(nullptr);
        root = ui::UIViewController::make();
        root->view()->setBackgroundColor(ui::UIColor::colorWithRGBA(0.95, 0.6, 0.2, 1));
        host->window().setRootViewController(root);
        share::installShareScreens();
        makeActivity(
            {share::Item(std::string("Listening to Radio One")), share::Item(*ns::URL::parse("https://vantuo.example/s/1"))});
    }
    // A sheet's activity that records how it completed.
    void makeActivity(std::vector<ActivityViewController::Entry> items) {
        activity = ActivityViewController::create(std::move(items));
        activity->setCompletionWithItemsHandler(
            [this](const std::string& type, bool completed, const std::vector<share::Item>&,
                   const std::optional<ns::Error>&) { completions.push_back({type, completed}); });
    }
    void TearDown() override {
        share::ActivityViewController::setComposerPresenter(nullptr);
        mail::MailComposeViewController::setCanSendMailForTesting(std::nullopt);
        device::Device::setProfileProvider(nullptr);
        UIHostFixture::TearDown();
    }
    std::shared_ptr<ActivitySheet> present() {
        auto sheet = std::make_shared<ActivitySheet>(activity);
        root->presentViewController(sheet, true);
        driver->advance(0.4);
        return sheet;
    }
    void snapshot(const std::string& name) {
        if (const char* dir = std::getenv("VANTUO_SNAPSHOTS")) driver->snapshot(std::string(dir) + "/" + name + ".png");
    }

    std::shared_ptr<ui::UIViewController> root;
    std::shared_ptr<ActivityViewController> activity;
    std::vector<Completion> completions;
};

TEST_F(SheetTest, CopyTappedPutsExactlyTheItemsOnThePasteboardAndCloses) {
    share::Pasteboard::general()->setString("old");
    auto sheet = present();
    snapshot("activity-sheet");
    const ui::CGRect panel = sheet->panelFrame();
    EXPECT_DOUBLE_EQ(panel.minX(), ActivitySheet::kMargin);
    EXPECT_DOUBLE_EQ(panel.width(), 375 - 2 * ActivitySheet::kMargin);
    auto* cancel = driver->findByText("Cancel");
    ASSERT_NE(cancel, nullptr);
    // Cancel in its own panel under the activities, at the bottom.
    EXPECT_GT(driver->frameInWindow(*cancel).minY(), panel.maxY());
    EXPECT_NEAR(driver->frameInWindow(*cancel).maxY(), 667 - ActivitySheet::kMargin, 0.5);
    auto* mailTile = driver->findByLabel("Mail");
    auto* copyTile = driver->findByLabel("Copy");
    ASSERT_TRUE(mailTile && copyTile);
    EXPECT_LT(driver->frameInWindow(*mailTile).maxY(), driver->frameInWindow(*copyTile).minY());  // two rows

    driver->tap(*copyTile);
    driver->advance(0.4);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(share::Pasteboard::general()->items(),
              (std::vector<share::Item>{std::string("Listening to Radio One"), *ns::URL::parse("https://vantuo.example/s/1")}));
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].type, share::kActivityTypeCopyToPasteboard);
    EXPECT_TRUE(completions[0].completed);
}

TEST_F(SheetTest, MailOpensTheComposerWithTheItemsAndCompletesWhenSent) {
    present();
    driver->tap(*driver->findByLabel("Mail"));
    driver->advance(0.8);  // the sheet goes, the composer comes
    auto screen = std::dynamic_pointer_cast<mail::MailComposeScreen>(root->presentedViewController());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(driver->textOf(*driver->findByLabel("Message body")),
              "Listening to Radio One\n\nhttps://vantuo.example/s/1");
    EXPECT_TRUE(completions.empty());

    driver->tap(*driver->findByLabel("To"));
    driver->type("friend@vantuo.test");
    driver->tap(*driver->findByLabel("Send"));
    driver->advance(0.4);
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].type, share::kActivityTypeMail);
    EXPECT_TRUE(completions[0].completed);
    std::vector<std::filesystem::path> files;
    for (auto& e : std::filesystem::directory_iterator(mail::MailComposeViewController::outboxFolder()))
        files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(mailtest::parseMail(*ns::readFile(files[0])).header("To"), "friend@vantuo.test");
}

TEST_F(SheetTest, CancelATapBesideOrEscapeClosesWithoutAChoice) {
    for (std::string way : {"cancel", "beside", "escape"}) {
        SCOPED_TRACE(way);
        completions.clear();
        makeActivity({share::Item(std::string("x"))});
        share::Pasteboard::general()->setString("kept");
        present();
        if (way == "beside")
            driver->tap(ui::CGPoint{187, 100});
        else if (way == "escape")
            EXPECT_TRUE(driver->pressKey(ui::UIKey::Escape));
        else
            driver->tap(*driver->findByText("Cancel"));
        driver->advance(0.4);
        EXPECT_EQ(root->presentedViewController(), nullptr);
        ASSERT_EQ(completions.size(), 1u);
        EXPECT_FALSE(completions[0].completed);
        EXPECT_EQ(share::Pasteboard::general()->string(), "kept");
    }
}

class PadSheetTest : public SheetTest {
protected:
    ui::Screen screen() const override { return *ui::Screen::named("pad"); }
};

TEST_F(PadSheetTest, OnThePadTheSheetIsAPopoverBelowItsSource) {
    device::DeviceProfile pad;
    pad.idiom = device::UserInterfaceIdiom::Pad;
    device::Device::setProfileProvider([pad] { return pad; });
    auto source = ui::UIView::make<ui::UIView>(ui::CGRect{600, 40, 44, 44});
    root->view()->addSubview(source);
    auto* popover = activity->popoverPresentationController();
    ASSERT_NE(popover, nullptr);
    popover->sourceView = source;
    popover->sourceRect = {0, 0, 44, 44};

    auto sheet = present();
    snapshot("activity-sheet-pad");
    ASSERT_TRUE(sheet->isPopover());
    const ui::CGRect panel = sheet->panelFrame();
    EXPECT_DOUBLE_EQ(panel.width(), ActivitySheet::kPopoverWidth);
    EXPECT_GE(panel.minY(), 84);  // below the source
    EXPECT_LE(panel.minX(), 622);
    EXPECT_GE(panel.maxX(), 622);  // under the source's middle
    EXPECT_EQ(driver->findByText("Cancel"), nullptr);

    driver->tap(ui::CGPoint{100, 900});
    driver->advance(0.4);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_FALSE(completions[0].completed);

    // Escape closes the popover as a tap beside it does.
    makeActivity({share::Item(std::string("x"))});
    activity->popoverPresentationController()->sourceView = source;
    present();
    EXPECT_TRUE(driver->pressKey(ui::UIKey::Escape));
    driver->advance(0.4);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    ASSERT_EQ(completions.size(), 2u);
    EXPECT_FALSE(completions[1].completed);
}

}  // namespace
