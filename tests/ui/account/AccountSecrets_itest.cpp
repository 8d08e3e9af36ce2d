// A login and a registration through the forms, with the request log at
// its most talkative: no log line carries a password, the session token or
// the account reply.
#include <gtest/gtest.h>

#include "net/HTTPCookieStorage.h"
#include "support/LogCapture.h"
#include "ui/account/AccountFixture.h"

using namespace vantuo;

namespace vantuo::test {
namespace {

using SecretsTest = AccountTest;

TEST_F(SecretsTest, NoLogLineCarriesAPasswordATokenOrTheAccountReply) {
    // Captures from here until stop(), so the lines hold both the login and the registration
    // requests.
    RequestLogCapture log;

    // Log in.
    auto login = VTOLoginViewController::init();
    show(login);
    typeInto(login->usernameFieldCell()->textField(), login_);
    typeInto(login->passwordFieldCell()->textField(), password_);
    tap(login->submitButtonCell()->button());
    // The login has succeeded once the root controller factory is called.
    ASSERT_TRUE(waitFor([&] { return !presentedFor_.empty(); }));
    std::vector<std::string> tokens;
    // The session cookies' values are collected as the tokens no line may contain.
    for (const auto& cookie : net::HTTPCookieStorage::shared()->cookies()) tokens.push_back(cookie.value());
    // Register.
    const std::string newPassword = "fresh-secret-91";
    auto registration = VTORegistrationViewController::init();
    show(registration);
    typeInto(registration->emailFieldCell()->textField(), "fresh@example.org");
    typeInto(registration->usernameFieldCell()->textField(), "freshling");
    typeInto(registration->passwordFieldCell()->textField(), newPassword);
    typeInto(registration->passwordConfirmationFieldCell()->textField(), newPassword);
    registration->passwordConfirmationFieldCell()->textField()->resignFirstResponder();
    tap(registration->privacyFieldCell()->toggle());
    tap(registration->termsFieldCell()->toggle());
    tap(registration->submitButtonCell()->button());
    // Registration is finished when its one request was made and the form has been popped back to
    // the landing screen.
    ASSERT_TRUE(waitFor([&] { return service_->requestCount("user/register") == 1 && top() == landing_.get(); }));
    for (const auto& cookie : net::HTTPCookieStorage::shared()->cookies()) tokens.push_back(cookie.value());
    settle();
    // Lets pending work finish and log before the capture stops.
    ns::DispatchQueue::drainAll();

    log.stop();

    bool sawLogin = false;
    for (const auto& line : log.lines()) {
        SCOPED_TRACE(line);
        EXPECT_EQ(line.find(password_), std::string::npos);
        EXPECT_EQ(line.find(newPassword), std::string::npos);
        for (const auto& token : tokens)
            if (token.size() >= 8) EXPECT_EQ(line.find(token), std::string::npos);
        // Fields of the account replies.
        EXPECT_EQ(line.find("rtaText"), std::string::npos);
        EXPECT_EQ(line.find("freshling\""), std::string::npos);
        // Without this, an empty capture would pass every check above.
        sawLogin = sawLogin || line.find("user/login") != std::string::npos;
    }
    EXPECT_TRUE(sawLogin) << "the requests were logged";
    EXPECT_FALSE(tokens.empty());
}

}  // namespace
}  // namespace vantuo::test
