#pragma once

#include <memory>
#include <string>

#include "mail/MailComposeViewController.h"
#include "ui/controllers/UINavigationController.h"
#include "ui/core/UITextView.h"
#include "ui/core/UIEvent.h"

namespace mail {

// A text view the listener types into: a tap makes it take the keyboard;
// typed text goes at the end, backspace takes the last character, return
// starts a new line.
class EditableTextView : public ui::UITextView, public ui::UIKeyInput {
public:
    std::string className() const override { return "EditableTextView"; }
    bool canBecomeFirstResponder() const override { return editable_; }
    void setEditable(bool editable) { editable_ = editable; }
    bool hasText() const override { return !text().empty(); }
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    bool handleKey(ui::UIKey key) override;
    void touchesEnded(const ui::UITouchSet& touches, ui::UIEvent* event) override;

private:
    bool editable_ = true;
};

// The composer on screen, as the platform shows it: a navigation bar with
// "Cancel", the subject as title ("New Message" while there is none) and
// "Send" (enabled once there is a recipient), then the "To:", "Cc/Bcc:"
// and "Subject:" fields and the body. Recipients are typed separated by
// commas. It is filled from the composer it shows; Send hands the fields
// back to it and sends (the .eml in the outbox), Cancel cancels; either way
// the composer's delegate hears the result and the screen goes away. An
// HTML body is shown as its readable text and sent as given; it cannot be
// edited here.
class MailComposeScreen : public ui::UINavigationController {
public:
    static constexpr const char* kNewMessageTitle = "New Message";

    explicit MailComposeScreen(std::shared_ptr<MailComposeViewController> composer);
    ~MailComposeScreen() override;

    const std::shared_ptr<MailComposeViewController>& composer() const { return composer_; }

protected:
    void viewDidLoad() override;

private:
    std::shared_ptr<MailComposeViewController> composer_;
};

}  // namespace mail
