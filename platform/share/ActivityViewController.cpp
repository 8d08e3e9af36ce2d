/*
 * Turns the shared items into what each chosen activity receives and carries the activity out.
 * perform() checks the type against the offered list, gathers the items for it and then either
 * writes them to the pasteboard, builds a mail composer, or simply completes for an application
 * activity. The composer's finish comes back through a bridge delegate into complete(), which runs
 * the completion handler at most once. The composer presenter is one process-wide value, shared by
 * every controller and guarded by a mutex.
 */
#include "share/ActivityViewController.h"

#include <algorithm>
#include <mutex>

#include "device/Device.h"
#include "mail/MailComposeViewController.h"
#include "share/Pasteboard.h"

namespace share {
namespace {

// Guards only gPresenter, which setComposerPresenter may replace while a perform() reads it.
std::mutex gActivityMutex;
ActivityViewController::ComposerPresenter gPresenter;

// Completes the sheet when the composer it made finishes.
class ComposerBridge : public mail::MailComposeViewControllerDelegate {
public:
    // Receives true only for a Sent result; a cancelled, saved or failed mail reports not
    // completed.
    std::function<void(bool, const std::optional<ns::Error>&)> done;
    void mailComposeControllerDidFinish(mail::MailComposeViewController&, mail::MailComposeResult result,
                                        const std::optional<ns::Error>& error) override {
        if (done) done(result == mail::MailComposeResult::Sent, error);
    }
};

// Any MIME type other than JPEG or GIF gets "png", so "image/webp" is named "imageN.png".
std::string extensionFor(const std::string& mimeType) {
    if (mimeType == "image/jpeg") return "jpg";
    if (mimeType == "image/gif") return "gif";
    return "png";
}

}  // namespace

std::shared_ptr<ActivityViewController> ActivityViewController::create(std::vector<Entry> activityItems,
                                                                       std::vector<std::string> applicationActivities) {
    return std::make_shared<ActivityViewController>(std::move(activityItems), std::move(applicationActivities));
}

ActivityViewController::ActivityViewController(std::vector<Entry> items, std::vector<std::string> applicationActivities)
    : items_(std::move(items)), applicationActivities_(std::move(applicationActivities)) {}

void ActivityViewController::setComposerPresenter(ComposerPresenter presenter) {
    std::lock_guard lock(gActivityMutex);
    gPresenter = std::move(presenter);
}

// The popover is made on the first call on a pad and kept in the optional, so later calls return
// the same pointer.
PopoverPresentationController* ActivityViewController::popoverPresentationController() {
    if (device::Device::userInterfaceIdiom() != device::UserInterfaceIdiom::Pad) return nullptr;
    if (!popover_) popover_.emplace();
    return &*popover_;
}

std::vector<Item> ActivityViewController::placeholderItems() {
    std::vector<Item> out;
    for (auto& e : items_) {
        // An entry is either a plain item or a source; a null source pointer adds nothing.
        if (auto* item = std::get_if<Item>(&e))
            out.push_back(*item);
        else if (auto& source = std::get<std::shared_ptr<ActivityItemSource>>(e))
            out.push_back(source->placeholderItem(*this));
    }
    return out;
}

std::vector<Item> ActivityViewController::itemsForActivityType(const std::string& activityType) {
    std::vector<Item> out;
    for (auto& e : items_) {
        if (auto* item = std::get_if<Item>(&e)) {
            out.push_back(*item);
        } else if (auto& source = std::get<std::shared_ptr<ActivityItemSource>>(e)) {
            // A source that answers nothing leaves its item out, so the result can be shorter than
            // the entries.
            if (auto given = source->itemForActivityType(*this, activityType)) out.push_back(std::move(*given));
        }
    }
    return out;
}

std::string ActivityViewController::subjectForActivityType(const std::string& activityType) {
    for (auto& e : items_) {
        auto* source = std::get_if<std::shared_ptr<ActivityItemSource>>(&e);
        // Plain items and null sources give no subject; the first non-empty subject in entry order
        // wins.
        if (!source || !*source) continue;
        std::string subject = (*source)->subjectForActivityType(*this, activityType);
        if (!subject.empty()) return subject;
    }
    return {};
}

std::vector<std::string> ActivityViewController::availableActivityTypes() const {
    std::vector<std::string> out;
    if (mail::MailComposeViewController::canSendMail()) out.push_back(kActivityTypeMail);
    out.push_back(kActivityTypeCopyToPasteboard);
    for (const auto& a : applicationActivities_) out.push_back(a);
    // The order is mail (only if mail can be sent), then copy, then application activities as
    // given; excluded types are then removed, and duplicates among the application activities
    // stay.
    out.erase(std::remove_if(out.begin(), out.end(),
                             [&](const std::string& t) {
                                 return std::find(excluded_.begin(), excluded_.end(), t) != excluded_.end();
                             }),
              out.end());
    return out;
}

void ActivityViewController::complete(const std::string& type, bool completed, const std::optional<ns::Error>& error) {
    // This flag makes the handler fire at most once: a second perform(), a cancel() or a late
    // composer finish after completion changes nothing.
    if (done_) return;
    done_ = true;
    // The returned items are always passed empty here.
    if (completion_) completion_(type, completed, {}, error);
}

std::shared_ptr<mail::MailComposeViewController> ActivityViewController::perform(const std::string& activityType) {
    if (done_) return nullptr;
    auto offered = availableActivityTypes();
    // A type that is not offered, for example an excluded one, completes as not done without
    // touching the items.
    if (std::find(offered.begin(), offered.end(), activityType) == offered.end()) {
        complete(activityType, false, std::nullopt);
        return nullptr;
    }
    auto items = itemsForActivityType(activityType);
    if (activityType == kActivityTypeCopyToPasteboard) {
        Pasteboard::general()->setItems(std::move(items));
        complete(activityType, true, std::nullopt);
        return nullptr;
    }
    if (activityType == kActivityTypeMail) {
        auto composer = mail::MailComposeViewController::create();
        std::string body;
        int images = 0;
        for (const auto& item : items) {
            std::string paragraph;
            if (auto* s = std::get_if<std::string>(&item)) paragraph = *s;
            // Texts and addresses become body paragraphs, while images become attachments only,
            // numbered from 1 in order; a second image of type "image/jpeg" is named "image2.jpg".
            if (auto* u = std::get_if<ns::URL>(&item)) paragraph = u->absoluteString();
            if (auto* image = std::get_if<ImageItem>(&item)) {
                ++images;
                composer->addAttachmentData(image->bytes, image->mimeType,
                                            "image" + std::to_string(images) + "." + extensionFor(image->mimeType));
            }
            if (paragraph.empty()) continue;
            // Paragraphs are joined with one blank line, so "a" then "b" gives "a\n\nb".
            body += (body.empty() ? "" : "\n\n") + paragraph;
        }
        composer->setSubject(subjectForActivityType(activityType));
        composer->setMessageBody(body, false);
        auto bridge = std::make_shared<ComposerBridge>();
        // Held weakly so the composer's delegate does not keep this controller alive; if the
        // controller is gone by then, the finish is dropped.
        std::weak_ptr<ActivityViewController> weak = weak_from_this();
        bridge->done = [weak, activityType](bool sent, const std::optional<ns::Error>& error) {
            if (auto self = weak.lock()) self->complete(activityType, sent, error);
        };
        composer->setMailComposeDelegate(bridge);
        composerDelegate_ = bridge;  // the composer holds its delegate weakly
        ComposerPresenter presenter;
        {
            std::lock_guard lock(gActivityMutex);
            // The presenter is copied under the lock and called after releasing it, so a presenter
            // that calls setComposerPresenter does not deadlock on the non-recursive mutex.
            presenter = gPresenter;
        }
        // With no presenter set, nothing is shown, but the composer is still returned to the
        // caller.
        if (presenter) presenter(composer);
        return composer;
    }
    // An application activity: handed its items by the application itself.
    complete(activityType, true, std::nullopt);
    return nullptr;
}

// Cancelling reports an empty activity type and not completed, unless the sheet already completed.
void ActivityViewController::cancel() { complete("", false, std::nullopt); }

}  // namespace share
