// The password reset form against the fake web service.
#include "ui/account/VTOResetPasswordViewController.h"

#include <gtest/gtest.h>

#include "foundation/Bundle.h"
#include "ui/account/AccountFixture.h"

using namespace vantuo;

namespace vantuo::test {
namespace {

using ResetTest = AccountTest;

TEST_F(ResetTest, SendIsAlwaysEnabledAndEachTapSendsTheAddressAsTyped) {
    auto screen = VTOResetPasswordViewController::init();
    show(screen);
    auto field = screen->resetPasswordEmailFieldCell()->textField();
    auto send = screen->resetPasswordButtonCell()->button();
    EXPECT_TRUE(send->isEnabled());
    // Empty: the request still goes, and the service's refusal shows.
    tap(send);
    ASSERT_TRUE(waitFor([&] { return !bannerTitles().empty(); }));
    auto sent = service_->lastRequest("user/resetpassword");
    ASSERT_TRUE(sent);
    EXPECT_TRUE(sent->hasParam("email"));
    EXPECT_EQ(sent->param("email"), "");
    EXPECT_NE(bannerTitles().front(), ns::localized("vto_msg_success_passwordSent"));
    MessageBanner::resetForTesting();

    // A known address: success banner, the field emptied, the screen stays.
    typeInto(field, "listener@example.org");
    tap(send);
    ASSERT_TRUE(waitFor([&] { return service_->requestCount("user/resetpassword") == 2; }));
    ASSERT_TRUE(waitFor([&] { return field->text().empty(); }));
    settle();
    EXPECT_EQ(service_->lastRequest("user/resetpassword")->param("email"), "listener@example.org");
    ASSERT_FALSE(bannerTitles().empty());
    EXPECT_EQ(bannerTitles().front(), ns::localized("vto_msg_success_passwordSent"));
    EXPECT_EQ(top(), screen.get());

    // Send stays enabled: the next tap sends the next address as typed.
    typeInto(field, "other@example.org");
    tap(send);
    ASSERT_TRUE(waitForRequests("user/resetpassword", 3));
    EXPECT_EQ(service_->lastRequest("user/resetpassword")->param("email"), "other@example.org");
    // Return in the field sends as the button does.
    field->setText("");
    typeInto(field, "third@example.org");
    driver_->pressKey(ui::UIKey::Return);
    ASSERT_TRUE(waitForRequests("user/resetpassword", 4));
    EXPECT_EQ(service_->lastRequest("user/resetpassword")->param("email"), "third@example.org");
    // The hint sits below the button in an 80-point footer.
    EXPECT_TRUE(driver_->findByText(ns::localized("vto_label_resetPasswordHint")));
}

// The reset asks for an e-mail address, so its refusal speaks of one, also
// when a user name was typed (which the service knows an account by too).
TEST_F(ResetTest, ARefusalSpeaksOfTheAddressTheFormAsksFor) {
    auto screen = VTOResetPasswordViewController::init();
    show(screen);
    auto field = screen->resetPasswordEmailFieldCell()->textField();
    auto send = screen->resetPasswordButtonCell()->button();
    struct Case {
        const char* typed;
        const char* key;
    };
    for (const Case& c : {Case{"nobody", "vto_error_accountDoesNotExist"},
                          Case{"nobody@example.org", "vto_error_accountDoesNotExist"},
                          Case{"listener", "vto_msg_success_passwordSent"}}) {
        SCOPED_TRACE(c.typed);
        MessageBanner::resetForTesting();
        driver_->tap(*field);
        while (!field->text().empty()) driver_->pressKey(ui::UIKey::Backspace);
        typeInto(field, c.typed);
        tap(send);
        ASSERT_TRUE(waitFor([&] { return !bannerTitles().empty(); }));
        settle();
        EXPECT_EQ(service_->lastRequest("user/resetpassword")->param("email"), c.typed);
        EXPECT_EQ(bannerTitles().front(), ns::localized(c.key));
    }
}

}  // namespace
}  // namespace vantuo::test
