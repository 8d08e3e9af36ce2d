#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "foundation/Error.h"
#include "share/ShareItem.h"

namespace mail {
class MailComposeViewController;
}

namespace share {

inline constexpr const char* kActivityTypeMail = "UIActivityTypeMail";
inline constexpr const char* kActivityTypeMessage = "UIActivityTypeMessage";
inline constexpr const char* kActivityTypePostToTwitter = "UIActivityTypePostToTwitter";
inline constexpr const char* kActivityTypeCopyToPasteboard = "UIActivityTypeCopyToPasteboard";

class ActivityViewController;

// What an item provider answers: a placeholder when the sheet is built, and
// per chosen activity the item to hand over (or nothing to leave it out).
class ActivityItemSource {
public:
    virtual ~ActivityItemSource() = default;
    virtual Item placeholderItem(ActivityViewController& controller) = 0;
    virtual std::optional<Item> itemForActivityType(ActivityViewController& controller,
                                                    const std::string& activityType) = 0;
    // The subject of the message the activity writes (a mail's); empty for
    // none. The first source with one gives it.
    virtual std::string subjectForActivityType(ActivityViewController&, const std::string&) { return {}; }
};

// A source made with its placeholder; subclasses decide per activity (the
// base hands over the placeholder).
class ActivityItemProvider : public ActivityItemSource {
public:
    explicit ActivityItemProvider(Item placeholder) : placeholder_(std::move(placeholder)) {}
    const Item& placeholder() const { return placeholder_; }
    Item placeholderItem(ActivityViewController&) override { return placeholder_; }
    std::optional<Item> itemForActivityType(ActivityViewController&, const std::string&) override {
        return placeholder_;
    }

private:
    Item placeholder_;
};

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

enum PopoverArrowDirection : unsigned {
    kArrowUp = 1,
    kArrowDown = 2,
    kArrowLeft = 4,
    kArrowRight = 8,
    kArrowAny = 15,
};

// Where the sheet points on a pad. The source view is held weakly and
// opaquely: the view type belongs to the UI toolkit.
struct PopoverPresentationController {
    std::weak_ptr<void> sourceView;
    Rect sourceRect;
    unsigned permittedArrowDirections = kArrowAny;
};

// The activity sheet's model: the items to share and what each activity
// does with them. The listener (the window host's sheet, or a test) picks an
// activity with perform():
// - copy: the items go onto the general pasteboard, exactly as given (texts
//   as texts, addresses as addresses, images as images);
// - mail: a mail composer with the sources' subject, the texts and
//   addresses as the body (one per paragraph) and the images as
//   attachments, handed to the composer
//   presenter; the sheet completes when the composer finishes;
// - message, post to Twitter and other services: not on this machine, so
//   not offered.
// Items from sources are asked for per activity; an item the source leaves
// out (nothing) is not handed over.
class ActivityViewController : public std::enable_shared_from_this<ActivityViewController> {
public:
    using Entry = std::variant<Item, std::shared_ptr<ActivityItemSource>>;
    using CompletionWithItemsHandler = std::function<void(const std::string& activityType, bool completed,
                                                          const std::vector<Item>& returnedItems,
                                                          const std::optional<ns::Error>& error)>;
    using ComposerPresenter = std::function<void(std::shared_ptr<mail::MailComposeViewController>)>;

    static std::shared_ptr<ActivityViewController> create(std::vector<Entry> activityItems,
                                                          std::vector<std::string> applicationActivities = {});
    // The window host shows composers the sheet makes (headless: nobody; the
    // composer is still returned by perform()).
    static void setComposerPresenter(ComposerPresenter presenter);

    const std::vector<Entry>& activityItems() const { return items_; }
    const std::vector<std::string>& applicationActivities() const { return applicationActivities_; }
    const std::vector<std::string>& excludedActivityTypes() const { return excluded_; }
    void setExcludedActivityTypes(std::vector<std::string> types) { excluded_ = std::move(types); }
    void setCompletionWithItemsHandler(CompletionWithItemsHandler h) { completion_ = std::move(h); }

    // Present on the pad idiom only (nullptr on a phone), as on the platform.
    PopoverPresentationController* popoverPresentationController();

    // The placeholders, as the sheet shows them before a choice.
    std::vector<Item> placeholderItems();
    // What the activity would be handed.
    std::vector<Item> itemsForActivityType(const std::string& activityType);
    // The subject the first source gives for the activity; empty for none.
    std::string subjectForActivityType(const std::string& activityType);
    // The activities this machine offers for these items, in sheet order.
    std::vector<std::string> availableActivityTypes() const;

    // The listener chooses. Returns the composer for mail (absent otherwise
    // or when the activity is not offered, which completes as not done).
    std::shared_ptr<mail::MailComposeViewController> perform(const std::string& activityType);
    // The listener closes the sheet without choosing.
    void cancel();

    ActivityViewController(std::vector<Entry> items, std::vector<std::string> applicationActivities);

private:
    void complete(const std::string& type, bool completed, const std::optional<ns::Error>& error);

    std::vector<Entry> items_;
    std::vector<std::string> applicationActivities_;
    std::vector<std::string> excluded_;
    CompletionWithItemsHandler completion_;
    std::optional<PopoverPresentationController> popover_;
    std::shared_ptr<void> composerDelegate_;
    bool done_ = false;
};

}  // namespace share
