/*
 * Shows the mail composer as a navigation screen of labelled rows above an editable body, and
 * hands the edited fields back to a MailComposeViewController. MailComposeForm fills its rows from
 * the composer's message when its view loads. It re-checks the Send button and the title on every
 * edit. On Cancel or Send it dismisses itself and then calls the composer's cancel() or send().
 * EditableTextView only takes typed text at its end. MailComposeScreen wraps the form in a
 * navigation controller and keeps its own reference to the composer.
 */
#include "mail/views/MailComposeScreen.h"

#include <vector>

#include "ui/controls/UIBarButtonItem.h"
#include "ui/controls/UITextField.h"
#include "ui/core/UIColor.h"
#include "ui/core/UIFont.h"
#include "ui/core/UILabel.h"
#include "web/ReadableText.h"

namespace mail {

namespace {

constexpr double kRowHeight = 44;
constexpr double kSide = 16;

std::string joined(const std::vector<std::string>& list) {
    std::string out;
    for (const auto& item : list) out += (out.empty() ? "" : ", ") + item;
    return out;
}

// Addresses typed separated by commas or semicolons; blanks dropped.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    std::string current;
    auto flush = [&] {
        // Only the text between the first and last non-blank characters is kept. "a@x ; ,b@y"
        // gives "a@x" and "b@y", and the all-blank middle entry is dropped.
        const auto b = current.find_first_not_of(" \t");
        const auto e = current.find_last_not_of(" \t");
        if (b != std::string::npos) out.push_back(current.substr(b, e + 1 - b));
        current.clear();
    };
    for (char c : text) {
        if (c == ',' || c == ';')
            flush();
        else
            current += c;
    }
    flush();
    return out;
}

}  // namespace

// --- the editable body -------------------------------------------------------

void EditableTextView::insertText(const std::string& text) { setText(this->text() + text); }

void EditableTextView::deleteBackward() {
    std::string t = text();
    if (t.empty()) return;
    // Steps back over UTF-8 continuation bytes so a whole character goes. For "é" (bytes C3 A9)
    // the cut moves from 1 to 0 and both bytes are erased.
    std::size_t cut = t.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80) --cut;
    t.erase(cut);
    setText(std::move(t));
}

bool EditableTextView::handleKey(ui::UIKey key) {
    // Only Return on an editable view is taken; returning false leaves every other key to the
    // caller.
    if (key != ui::UIKey::Return || !editable_) return false;
    insertText("\n");
    return true;
}

void EditableTextView::touchesEnded(const ui::UITouchSet& touches, ui::UIEvent* event) {
    ui::UITextView::touchesEnded(touches, event);
    if (editable_) becomeFirstResponder();
}

// --- the form ----------------------------------------------------------------

namespace {

class MailComposeForm : public ui::UIViewController {
public:
    explicit MailComposeForm(std::shared_ptr<MailComposeViewController> composer) : composer_(std::move(composer)) {}

protected:
    void viewDidLoad() override {
        ui::UIViewController::viewDidLoad();
        auto& root = *view();
        root.setBackgroundColor(ui::UIColor::whiteColor());
        const auto& message = composer_->message();

        cancel_ = std::make_shared<ui::UIBarButtonItem>("Cancel", ui::UIBarButtonItemStyle::Plain,
                                                         [this](ui::UIBarButtonItem&) { finish(false); });
        send_ = std::make_shared<ui::UIBarButtonItem>("Send", ui::UIBarButtonItemStyle::Done,
                                                       [this](ui::UIBarButtonItem&) { finish(true); });
        navigationItem().setLeftBarButtonItem(cancel_);
        navigationItem().setRightBarButtonItem(send_);

        to_ = addRow("To:", joined(message.to));
        // Cc and Bcc share one field; finish() sorts them apart again by matching against the
        // composer's Bcc list.
        std::vector<std::string> copies = message.cc;
        copies.insert(copies.end(), message.bcc.begin(), message.bcc.end());
        cc_ = addRow("Cc/Bcc:", joined(copies));
        subject_ = addRow("Subject:", message.subject);
        for (auto* field : {to_.get(), cc_.get()}) field->setKeyboardType(ui::UIKeyboardType::EmailAddress);
        for (auto* field : {to_.get(), cc_.get(), subject_.get()})
            field->addTarget([this](ui::UIControl&, ui::UIEvent*) { update(); }, ui::UIControlEventEditingChanged);

        body_ = ui::UIView::make<EditableTextView>();
        body_->setAccessibilityLabel("Message body");
        body_->setFont(ui::UIFont::systemFontOfSize(17));
        body_->setTextContainerInset({10, kSide - 5, 10, kSide - 5});
        if (message.bodyIsHTML) {
            // Shown as the reader would see it; sent as written.
            body_->setText(web::readableTextFromHTML(message.body, ns::URL()).plainText());
            // With editing off, the view never becomes first responder, and finish() keeps the
            // original HTML rather than this text.
            body_->setEditable(false);
        } else {
            body_->setText(message.body);
        }
        root.addSubview(body_);
        // Sets the first Send state and title from the prefilled fields, since no editing event
        // has fired yet.
        update();
    }

    void viewWillLayoutSubviews() override {
        ui::UIViewController::viewWillLayoutSubviews();
        const double width = view()->bounds().width();
        double y = 0;
        // Rows stack from the top in the order addRow made them. With a width of 375 and a
        // 24-point label, the field starts at 16+24+4 = 44 and is 375-32-24-4 = 315 wide.
        for (auto& row : rows_) {
            row.label->setFrame({kSide, y, row.labelWidth, kRowHeight});
            row.field->setFrame({kSide + row.labelWidth + 4, y, width - 2 * kSide - row.labelWidth - 4, kRowHeight});
            row.line->setFrame({kSide, y + kRowHeight - 0.5, width - kSide, 0.5});
            y += kRowHeight;
        }
        // The body takes the rest of the height, clamped at zero when the rows are taller than the
        // view.
        body_->setFrame({0, y, width, std::max(0.0, view()->bounds().height() - y)});
    }

private:
    struct Row {
        std::shared_ptr<ui::UILabel> label;
        std::shared_ptr<ui::UITextField> field;
        ui::UIViewPtr line;
        double labelWidth;
    };

    std::shared_ptr<ui::UITextField> addRow(const std::string& title, const std::string& value) {
        auto& root = *view();
        Row row;
        row.label = ui::UIView::make<ui::UILabel>();
        row.label->setText(title);
        row.label->setFont(ui::UIFont::systemFontOfSize(15));
        row.label->setTextColor(ui::UIColor::colorWithWhite(0.56, 1));
        // The label width is measured once against a 200-point limit and then stays fixed for
        // every layout pass.
        row.labelWidth = std::ceil(row.label->sizeThatFits({200, kRowHeight}).width);
        row.field = ui::UIView::make<ui::UITextField>();
        row.field->setFont(ui::UIFont::systemFontOfSize(15));
        row.field->setText(value);
        // Drops the last character, the colon, so "To:" gives "To"; this expects a title that is
        // not empty.
        row.field->setAccessibilityLabel(title.substr(0, title.size() - 1));
        row.field->setAutocapitalizationType(ui::UITextAutocapitalizationType::None);
        row.line = ui::UIView::make<ui::UIView>();
        row.line->setBackgroundColor(ui::UIColor::colorWithWhite(0.8, 1));
        for (auto v : {ui::UIViewPtr(row.label), ui::UIViewPtr(row.field), row.line}) root.addSubview(v);
        rows_.push_back(row);
        return row.field;
    }

    void update() {
        // split() is used so a field holding only commas or spaces does not enable Send.
        const bool addressed = !split(to_->text()).empty() || !split(cc_->text()).empty();
        send_->setEnabled(addressed);
        setTitle(subject_->text().empty() ? MailComposeScreen::kNewMessageTitle : subject_->text());
    }

    void finish(bool send) {
        // Returns when the composer has already ended, so a second tap on either button does
        // nothing.
        if (composer_->isFinished()) return;
        if (send) {
            composer_->setToRecipients(split(to_->text()));
            // Typed copies go as Cc; blind copies the screens set stay blind.
            const auto& bcc = composer_->message().bcc;
            std::vector<std::string> cc, keptBcc;
            for (auto& address : split(cc_->text()))
                (std::find(bcc.begin(), bcc.end(), address) != bcc.end() ? keptBcc : cc).push_back(address);
            composer_->setCcRecipients(cc);
            composer_->setBccRecipients(keptBcc);
            composer_->setSubject(subject_->text());
            if (!composer_->message().bodyIsHTML) composer_->setMessageBody(body_->text(), false);
        }
        // The screen goes first; the delegate hears the result once it has.
        auto composer = composer_;
        // The local copy keeps the composer alive for send() or cancel() in case the dismissal
        // releases this form and its member.
        navigationController()->dismissViewControllerAnimated(true);
        if (send)
            composer->send();
        else
            composer->cancel();
    }

    std::shared_ptr<MailComposeViewController> composer_;
    std::shared_ptr<ui::UIBarButtonItem> cancel_, send_;
    std::vector<Row> rows_;
    std::shared_ptr<ui::UITextField> to_, cc_, subject_;
    std::shared_ptr<EditableTextView> body_;
};

}  // namespace

MailComposeScreen::MailComposeScreen(std::shared_ptr<MailComposeViewController> composer)
    : ui::UINavigationController(std::make_shared<MailComposeForm>(composer)), composer_(std::move(composer)) {}

MailComposeScreen::~MailComposeScreen() = default;

void MailComposeScreen::viewDidLoad() {
    ui::UINavigationController::viewDidLoad();
    // A whole screen of its own: what it is presented over (the tabs under
    // a player, say) stays in the window and would show through the bar.
    view()->setBackgroundColor(ui::UIColor::whiteColor());
    view()->setOpaque(true);
}

}  // namespace mail
