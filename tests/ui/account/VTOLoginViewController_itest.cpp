// The login form against the fake web service: when the button is enabled,
// return chaining, one request per run, success and failure, clearing on
// return from the other forms.
#include "ui/account/VTOLoginViewController.h"

#include <gtest/gtest.h>

#include "foundation/Bundle.h"
#include "sdk/Keychain.h"
#include "support/fakeservice/HeldRoute.h"
#include "support/fakeservice/HostileFronts.h"
#include "ui/account/AccountFixture.h"
#include "ui/account/VTORegistrationViewController.h"
#include "ui/account/VTOResetPasswordViewController.h"

using namespace vantuo;

namespace vantuo::test {
namespace {

class LoginTest : public AccountTest {
protected:
    void open() {
        screen_ = VTOLoginViewController::init();
        show(screen_);
    }
    std::shared_ptr<ui::UITextField> username() const { return screen_->usernameFieldCell()->textField(); }
    std::shared_ptr<ui::UITextField> password() const { return screen_->passwordFieldCell()->textField(); }
    std::shared_ptr<ui::UIButton> submit() const { return screen_->submitButtonCell()->button(); }
    // Empties both fields as a listener would, with backspace.
    void clearFields() {
        for (const auto& field : {username(), password()}) {
            driver_->tap(*field);
            while (!field->text().empty()) driver_->pressKey(ui::UIKey::Backspace);
        }
    }

    std::shared_ptr<VTOLoginViewController> screen_;
};

TEST_F(LoginTest, TheButtonIsEnabledExactlyWhenBothFieldsHoldACharacter) {
    open();
    struct Case {
        const char* name;
        const char* username;
        const char* password;
        bool enabled;
    };
    for (const Case& c : {Case{"both empty", "", "", false}, Case{"no password", "listener", "", false},
                          Case{"no user name", "", "secret", false}, Case{"both filled", "listener", "secret", true},
                          Case{"a blank counts", " ", "x", true}}) {
        SCOPED_TRACE(c.name);
        clearFields();
        if (*c.username) typeInto(username(), c.username);
        if (*c.password) typeInto(password(), c.password);
        EXPECT_EQ(submit()->isEnabled(), c.enabled);
    }
    snapshotIfAsked("account-login");
}

TEST_F(LoginTest, ReturnMovesToThePasswordThenLogsInOnceWhateverIsPressedMeanwhile) {
    HeldRoute held(*service_, "user/login");
    open();
    typeInto(username(), login_);
    driver_->pressKey(ui::UIKey::Return);
    EXPECT_EQ(driver_->focusedView(), password().get());
    EXPECT_EQ(service_->requestCount("user/login"), 0u);
    // Return in the password with it empty sends nothing.
    driver_->pressKey(ui::UIKey::Return);
    EXPECT_EQ(service_->requestCount("user/login"), 0u);

    typeInto(password(), password_);
    driver_->pressKey(ui::UIKey::Return);
    ASSERT_TRUE(waitFor([&] { return service_->requestCount("user/login") == 1; }));
    settle();
    EXPECT_FALSE(submit()->isEnabled()) << "disabled while the request runs";
    // A tap and another return while it runs send nothing more.
    tap(submit());
    driver_->tap(*password());
    driver_->pressKey(ui::UIKey::Return);
    held.release();
    ASSERT_TRUE(waitFor([&] { return !presentedFor_.empty(); }));
    settle();
    EXPECT_EQ(service_->requestCount("user/login"), 1u);
    ASSERT_EQ(presentedFor_.size(), 1u);
    ASSERT_TRUE(presentedFor_[0]);
    EXPECT_EQ(presentedFor_[0]->type(), VTOUserTypeRegular);
    // The user name and password went as typed.
    auto sent = service_->lastRequest("user/login");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->param("login"), login_);
    EXPECT_EQ(sent->param("password"), password_);
    // The tabs are presented over the form, which stays in the stack.
    ASSERT_TRUE(screen_->presentedViewController());
    EXPECT_EQ(screen_->presentedViewController()->title(), "tabs");
    EXPECT_EQ(top(), screen_.get());
    EXPECT_EQ(VTOUserStore::sharedStore()->passwordFromKeychain(), password_);
}

TEST_F(LoginTest, AWrongPasswordShowsTheServicesErrorKeepsTheTextsAndForgetsSavedCredentials) {
    VTOUserStore::sharedStore()->storeKeychainCredentials(login_, password_);
    open();
    typeInto(username(), login_);
    typeInto(password(), "not-the-password");
    tap(submit());
    ASSERT_TRUE(waitFor([&] { return !bannerTitles().empty(); }));
    settle();
    EXPECT_FALSE(bannerTitles().front().empty());
    EXPECT_TRUE(presentedFor_.empty());
    EXPECT_FALSE(screen_->presentedViewController());
    EXPECT_EQ(top(), screen_.get());
    EXPECT_EQ(username()->text(), login_);
    EXPECT_EQ(password()->text(), "not-the-password");
    EXPECT_TRUE(submit()->isEnabled()) << "enabled again after the failure";
    EXPECT_FALSE(VTOUserStore::sharedStore()->passwordFromKeychain());
}

// The service knows an account by its user name or its e-mail address and
// refuses both alike; the banner speaks of what was typed.
TEST_F(LoginTest, ARefusalSpeaksOfTheUserNameOrTheAddressTyped) {
    open();
    struct Case {
        const char* typed;
        const char* password;
        const char* key;
    };
    for (const Case& c : {Case{"nobody", "secret", "vto_error_accountDoesNotExistForUsername"},
                          Case{"nobody@example.org", "secret", "vto_error_accountDoesNotExist"},
                          Case{"listener", "not-the-password", "vto_error_invalidCredentialsForUsername"},
                          Case{"listener@example.org", "not-the-password", "vto_error_invalidCredentials"}}) {
        SCOPED_TRACE(c.typed);
        MessageBanner::resetForTesting();
        clearFields();
        typeInto(username(), c.typed);
        typeInto(password(), c.password);
        const auto before = service_->requestCount("user/login");
        tap(submit());
        ASSERT_TRUE(waitFor([&] { return !bannerTitles().empty(); }));
        settle();
        EXPECT_EQ(service_->requestCount("user/login"), before + 1);
        EXPECT_EQ(bannerTitles().front(), ns::localized(c.key));
        EXPECT_TRUE(driver_->findByText(ns::localized(c.key))) << "not on screen";
    }
    // The sentences differ: a user name is not called an e-mail address.
    EXPECT_NE(ns::localized("vto_error_accountDoesNotExistForUsername"), ns::localized("vto_error_accountDoesNotExist"));
    EXPECT_NE(ns::localized("vto_error_invalidCredentialsForUsername"), ns::localized("vto_error_invalidCredentials"));
}

// The service may refuse with status 200: that is no signed-in listener.
// The form stays with its texts, says why, and nothing is saved.
TEST_F(LoginTest, AFailureToldWithStatus200KeepsTheFormAndSaysSo) {
    service_->script("user/login", vantuo::test::hostile::failureWithSuccessStatus(), 1);
    open();
    typeInto(username(), login_);
    typeInto(password(), password_);
    tap(submit());
    ASSERT_TRUE(waitFor([&] { return !bannerTitles().empty(); }));
    settle();
    EXPECT_EQ(bannerTitles().front(), "Web service post failed: \u2068Invalid credentials\u2069");
    EXPECT_TRUE(presentedFor_.empty());
    EXPECT_FALSE(screen_->presentedViewController()) << "no tabs for a refusal";
    EXPECT_EQ(top(), screen_.get());
    EXPECT_EQ(username()->text(), login_);
    EXPECT_FALSE(VTOUserStore::sharedStore()->usernameFromKeychain());
    EXPECT_FALSE(VTOUserStore::sharedStore()->passwordFromKeychain());
}

TEST_F(LoginTest, TheOtherFormsOpenAndComingBackEmptiesTheFields) {
    open();
    // The forgot-password button is a link: clear, with an accent title;
    // the other two are filled.
    EXPECT_EQ(*screen_->forgotPasswordButtonCell()->button()->backgroundColor(), *ui::UIColor::clearColor());
    EXPECT_NE(*screen_->createAccountButtonCell()->button()->backgroundColor(), *ui::UIColor::clearColor());
    struct Case {
        const char* name;
        std::shared_ptr<ui::UIButton> button;
        bool (*is)(ui::UIViewController*);
    };
    for (const Case& c :
         {Case{"forgot password", screen_->forgotPasswordButtonCell()->button(),
               [](ui::UIViewController* v) { return dynamic_cast<VTOResetPasswordViewController*>(v) != nullptr; }},
          Case{"create account", screen_->createAccountButtonCell()->button(),
               [](ui::UIViewController* v) { return dynamic_cast<VTORegistrationViewController*>(v) != nullptr; }}}) {
        SCOPED_TRACE(c.name);
        typeInto(username(), login_);
        typeInto(password(), password_);
        ASSERT_TRUE(submit()->isEnabled());
        password()->resignFirstResponder();
        tap(c.button);
        slide();
        EXPECT_TRUE(c.is(top()));
        // Back with the form's own back button.
        auto* back = driver_->findByLabel("back");
        ASSERT_TRUE(back);
        driver_->tap(*back);
        slide();
        EXPECT_EQ(top(), screen_.get());
        EXPECT_EQ(username()->text(), "");
        EXPECT_EQ(password()->text(), "");
        EXPECT_FALSE(submit()->isEnabled());
    }
}

}  // namespace
}  // namespace vantuo::test
