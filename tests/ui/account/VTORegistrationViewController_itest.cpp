// The registration form against the fake web service: the enabling
// matrix, the mismatch banner, return chaining, the documents, sign-up.
#include "ui/account/VTORegistrationViewController.h"

#include <gtest/gtest.h>

#include "foundation/Bundle.h"
#include "ui/AlertPresenter.h"
#include "ui/account/AccountFixture.h"
#include "ui/kit/UIColor+Radio.h"

using namespace vantuo;

namespace vantuo::test {
namespace {

// Fixture on AccountTest. open() builds a fresh registration screen and shows it, by default in
// the phone-4.7 profile.
class RegistrationTest : public AccountTest {
protected:
    void open(const std::string& profile = "phone-4.7") {
        screen_ = VTORegistrationViewController::init();
        show(screen_, profile);
    }
    // Rows 0 to 3 are e-mail, user name, password and confirmation. The row index is not
    // range-checked against the four-element array.
    std::shared_ptr<ui::UITextField> field(int row) const {
        const std::shared_ptr<VTOFormTextFieldCell> cells[] = {
            screen_->emailFieldCell(), screen_->usernameFieldCell(), screen_->passwordFieldCell(),
            screen_->passwordConfirmationFieldCell()};
        return cells[row]->textField();
    }
    std::shared_ptr<ui::UISwitch> terms() const { return screen_->termsFieldCell()->toggle(); }
    std::shared_ptr<ui::UISwitch> privacy() const { return screen_->privacyFieldCell()->toggle(); }
    std::shared_ptr<ui::UISwitch> newsletter() const { return screen_->receiveNewsletterFieldCell()->toggle(); }
    std::shared_ptr<ui::UIButton> submit() const { return screen_->submitButtonCell()->button(); }
    // Sets the four texts as the listener types them (empty leaves a field
    // empty) and flips the switches to the wanted states by taps.
    void fill(const std::vector<std::string>& texts, bool privacyOn, bool termsOn, bool newsletterOn = false) {
        for (int i = 0; i < 4; ++i) {
            auto f = field(i);
            // Focuses the field first, so the backspaces and typing reach this field.
            driver_->tap(*f);
            while (!f->text().empty()) driver_->pressKey(ui::UIKey::Backspace);
            // An empty entry leaves the field empty once it has been cleared.
            if (!texts[static_cast<std::size_t>(i)].empty()) driver_->type(texts[static_cast<std::size_t>(i)]);
        }
        // Releases focus, which also ends editing of the last field, before any switch is tapped.
        if (auto* focused = driver_->focusedView()) focused->resignFirstResponder();
        // Switches are handled in the order privacy, terms, newsletter. A switch is tapped only
        // when its state differs, so a repeated fill leaves matching switches as they are.
        for (auto [toggle, on] : {std::pair{privacy(), privacyOn}, {terms(), termsOn}, {newsletter(), newsletterOn}})
            if (toggle->isOn() != on) tap(toggle);
        settle();
    }

    std::shared_ptr<VTORegistrationViewController> screen_;
};

TEST_F(RegistrationTest, TheButtonNeedsEveryTextEqualPasswordsAndBothAgreements) {
    open();
    const std::vector<std::string> full = {"new@example.org", "newbie", "secret1", "secret1"};
    struct Case {
        const char* name;
        std::vector<std::string> texts;
        bool privacyOn, termsOn, newsletterOn;
        bool enabled;
    };
    // Each failing case departs from the full entry in one respect. The last one shows that a
    // trailing blank makes the confirmation differ, so nothing is trimmed before the comparison.
    const Case cases[] = {
        {"all there", full, true, true, false, true},
        {"newsletter plays no part", full, true, true, true, true},
        {"terms off", full, true, false, false, false},
        {"privacy off", full, false, true, false, false},
        {"no e-mail", {"", "newbie", "secret1", "secret1"}, true, true, false, false},
        {"no user name", {"new@example.org", "", "secret1", "secret1"}, true, true, false, false},
        {"no password", {"new@example.org", "newbie", "", ""}, true, true, false, false},
        {"confirmation differs by a character", {"new@example.org", "newbie", "secret1", "secret2"}, true, true,
         false, false},
        {"blanks are not trimmed", {"new@example.org", "newbie", "secret1", "secret1 "}, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // fill retypes every field and sets every switch on each pass, so no case inherits state
        // from the one before. The newsletter is set too, although it never changes the result.
        fill(c.texts, c.privacyOn, c.termsOn, c.newsletterOn);
        EXPECT_EQ(submit()->isEnabled(), c.enabled);
    }
    snapshotIfAsked("account-register");
}

TEST_F(RegistrationTest, AnAgreementSwitchedOffIsDrawnRed) {
    // The colour drawn inside a switch's track, beside the knob.
    const auto track = [&](const ui::UISwitch& toggle) {
        // Renders first so the sampled pixel reflects the switch's current state.
        host_->renderFrame();
        // Samples at x = 10 when the switch is on and x = 40 when it is off, at y = 15.5 in switch
        // coordinates, converted into the window.
        return driver_->pixelAt(toggle.convertPointToView({toggle.isOn() ? 10.0 : 40.0, 15.5}, nullptr));
    };
    // Compared as a whole pixel, alpha included.
    const ui::Renderer::Pixel red{225, 67, 0, 255};
    // open() rebuilds the screen for each profile, so the switches start off again.
    for (const char* profile : {"phone-4.7", "pad"}) {
        SCOPED_TRACE(profile);
        open(profile);
        EXPECT_EQ(track(*terms()), red) << "both agreements start off and red";
        EXPECT_EQ(track(*privacy()), red);
        // The newsletter switch also starts off, yet its track must not be this colour.
        EXPECT_NE(track(*newsletter()), red) << "the newsletter is not mandatory";
        fill({"new@example.org", "newbie", "secret1", "secret1"}, true, true);
        EXPECT_TRUE(submit()->isEnabled());
        const auto on = track(*terms());
        // When on, the colour is checked by ranges: green above 150 and red below 120.
        EXPECT_GT(on.g, 150) << "on, the accent green covers the red";
        EXPECT_LT(on.r, 120);
        // Switching terms off again disables the button and brings the colour back; privacy, still
        // on, stays free of it.
        tap(terms());
        EXPECT_FALSE(submit()->isEnabled());
        EXPECT_EQ(track(*terms()), red) << "switched off again, red again";
        EXPECT_NE(track(*privacy()), red);
        snapshotIfAsked(std::string("account-register-") + profile);
    }
}

TEST_F(RegistrationTest, LeavingADifferingConfirmationWarnsOnlyWhenBothAreFilled) {
    open();
    // The expected banner text is looked up through localisation, the same lookup the screen's
    // text is checked against.
    const std::string warning = ns::localized("vto_msg_error_signupPasswordUnequal");
    struct Case {
        const char* name;
        std::string password, confirmation;
        bool warns;
    };
    for (const Case& c : {Case{"one character differs", "secret1", "secret2", true},
                          Case{"empty confirmation", "secret1", "", false},
                          Case{"equal", "secret1", "secret1", false}}) {
        SCOPED_TRACE(c.name);
        // Clears earlier banners so the count below covers only this case.
        MessageBanner::resetForTesting();
        // Only the password is filled here. The confirmation is typed separately below, so any
        // warning comes from leaving the confirmation field, not from fill.
        fill({"", "", c.password, ""}, false, false);
        driver_->tap(*field(3));
        // In the empty case the confirmation is focused and then left without typing.
        if (!c.confirmation.empty()) driver_->type(c.confirmation);
        // Leaving for another field.
        driver_->tap(*field(0));
        settle();
        const auto titles = bannerTitles();
        // A count rather than a presence check, so a repeated warning also fails.
        EXPECT_EQ(std::count(titles.begin(), titles.end(), warning), c.warns ? 1 : 0);
    }
}

TEST_F(RegistrationTest, ReturnWalksTheFieldsAndDoneClosesTheKeyboardWithTheCheck) {
    // The landscape profile leaves little height, so the test also checks that each next field is
    // scrolled wholly into view.
    open("phone-4.7-landscape");
    driver_->tap(*field(0));
    // Types x1, x2 and x3 into fields 0 to 2; after each, Return moves focus to the next field.
    for (int next = 1; next < 4; ++next) {
        driver_->type("x" + std::to_string(next));
        driver_->pressKey(ui::UIKey::Return);
        EXPECT_EQ(driver_->focusedView(), field(next).get());
        EXPECT_TRUE(driver_->isWhollyInView(*field(next))) << "field " << next << " in sight in landscape";
    }
    EXPECT_EQ(field(3)->returnKeyType(), ui::UIReturnKeyType::Done);
    // The confirmation "different" differs from the password "x3", so closing with Done must raise
    // the mismatch warning.
    driver_->type("different");
    driver_->pressKey(ui::UIKey::Return);
    // After Done no view keeps focus.
    EXPECT_EQ(driver_->focusedView(), nullptr);
    const auto titles = bannerTitles();
    EXPECT_NE(std::find(titles.begin(), titles.end(), ns::localized("vto_msg_error_signupPasswordUnequal")),
              titles.end());
}

// The push prompt comes up while the listener types the form: the click
// meant for the password field lands on the prompt, and what is typed while
// it shows reaches no field (it once went on into the user name, the
// password in clear text there). Return answers the prompt; the form then
// takes keys again.
TEST_F(RegistrationTest, APromptComingUpWhileTypingLeavesEveryFieldWithItsOwnText) {
    open();
    typeInto(field(0), "newbie7@example.org");
    typeInto(field(1), "newbie7");
    int answered = 0;
    // The prompt is built and shown through AlertPresenter, separately from the form. OK counts
    // the answers, and Cancel has no handler.
    auto prompt = ui::UIAlertController::alertControllerWithTitle(
        std::string("Stay tuned"), std::string("We tell you when your favourite show starts."),
        ui::UIAlertControllerStyle::Alert);
    prompt.addAction(ui::UIAlertAction::actionWithTitle("OK", ui::UIAlertActionStyle::Default,
                                                        [&](const ui::UIAlertAction&) { ++answered; }));
    prompt.addAction(ui::UIAlertAction::actionWithTitle("Cancel", ui::UIAlertActionStyle::Cancel));
    ui::AlertPresenter::shared().present(prompt);
    slide();
    // The remaining steps assume the prompt is on screen.
    ASSERT_TRUE(ui::AlertPresenter::visibleAlert());
    // This tap is aimed at the password field but lands on the prompt. The typed text and the
    // backspace must then reach neither field.
    driver_->tap(*field(2));
    driver_->type("secret123");
    driver_->pressKey(ui::UIKey::Backspace);
    EXPECT_EQ(field(1)->text(), "newbie7");
    EXPECT_EQ(field(2)->text(), "");
    // Return answers the prompt; answered becomes 1 through the OK action.
    driver_->pressKey(ui::UIKey::Return);
    slide();
    EXPECT_EQ(answered, 1);
    EXPECT_FALSE(ui::AlertPresenter::visibleAlert());
    // Once the prompt is gone, typeInto fills both password fields normally.
    typeInto(field(2), "secret123");
    typeInto(field(3), "secret123");
    const std::vector<std::string> texts = {field(0)->text(), field(1)->text(), field(2)->text(), field(3)->text()};
    EXPECT_EQ(texts, (std::vector<std::string>{"newbie7@example.org", "newbie7", "secret123", "secret123"}));
}

TEST_F(RegistrationTest, CaptionsPushTheDocumentsAndTheNewsletterCaptionDoesNothing) {
    open();
    // After the terms page is pushed, the form is no longer shown, so the privacy and newsletter
    // taps that follow open nothing. That leaves one entry in opened_.
    tap(screen_->termsFieldCell()->captionButton());
    slide();
    tap(screen_->privacyFieldCell()->captionButton());
    slide();
    tap(screen_->receiveNewsletterFieldCell()->captionButton());
    ASSERT_EQ(opened_.size(), 1u) << "each caption tap on a shown form opens one page";
    EXPECT_EQ(opened_[0].type, VTOLegalPageTerms);
    EXPECT_EQ(opened_[0].style, VTOLegalPagePresentationPushed);
    EXPECT_EQ(top()->title(), "legal page");
    // Back on the form, everything is as it was; the privacy caption.
    nav_->popViewControllerAnimated(false);
    settle();
    tap(screen_->privacyFieldCell()->captionButton());
    slide();
    ASSERT_EQ(opened_.size(), 2u);
    EXPECT_EQ(opened_[1].type, VTOLegalPagePrivacy);
    EXPECT_EQ(opened_[1].style, VTOLegalPagePresentationPushed);
    nav_->popViewControllerAnimated(false);
    settle();
    // The newsletter caption, tapped on the shown form, records nothing and pushes nothing.
    tap(screen_->receiveNewsletterFieldCell()->captionButton());
    EXPECT_EQ(opened_.size(), 2u);
    EXPECT_EQ(top(), screen_.get());
}

TEST_F(RegistrationTest, ASignUpReturnsToTheLandingScreenAndTheBannerFollowsASecondLater) {
    std::vector<VTOUserPtr> registered;
    // The handler is set before the screen opens. It checks that the root it receives is the
    // landing screen and records the user.
    VTORegistrationViewController::setRegisteredHandler(
        [&](const VTOUserPtr& user, ui::UIViewController& root) {
            EXPECT_EQ(&root, landing_.get());
            registered.push_back(user);
        });
    open();
    // The newsletter is switched on, so the request is expected to carry "true".
    fill({"new@example.org", "newbie", "secret1", "secret1"}, true, true, true);
    tap(submit());
    ASSERT_TRUE(waitFor([&] { return !registered.empty(); }));
    settle();
    EXPECT_EQ(top(), landing_.get()) << "back at the landing screen at once";
    ASSERT_TRUE(registered[0]);
    EXPECT_EQ(registered[0]->userName(), "newbie");
    auto sent = service_->lastRequest("user/register");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->param("newsletter"), "true");
    EXPECT_EQ(sent->param("password"), "secret1");
    // The password went in the request, yet the keychain holds none after sign-up.
    EXPECT_FALSE(VTOUserStore::sharedStore()->passwordFromKeychain()) << "registration saves no credentials";
    const std::string success = ns::localized("vto_msg_registrationSuccess");
    auto shows = [&] {
        const auto titles = bannerTitles();
        return std::find(titles.begin(), titles.end(), success) != titles.end();
    };
    // The banner is absent at once and again after 0.9 s, and present after 1.1 s in all.
    EXPECT_FALSE(shows());
    advance(0.9);
    EXPECT_FALSE(shows());
    advance(0.2);
    EXPECT_TRUE(shows());
}

TEST_F(RegistrationTest, ARefusedSignUpShowsTheErrorAndKeepsTheForm) {
    open();
    // The fixture's account exists already.
    fill({"listener@example.org", login_, "secret1", "secret1"}, true, true);
    tap(submit());
    ASSERT_TRUE(waitFor([&] { return !bannerTitles().empty(); }));
    settle();
    // After the refusal the form stays on top, keeps its text and enables the button again.
    EXPECT_EQ(top(), screen_.get());
    EXPECT_EQ(field(0)->text(), "listener@example.org");
    EXPECT_TRUE(submit()->isEnabled());
}

}  // namespace
}  // namespace vantuo::test
