/*
 * Builds the share sheet from an ActivityViewController's activity types. viewDidLoad makes one
 * tile per type and sorts the tiles into a sharing row and an action row. viewWillLayoutSubviews
 * places the rows and then either pins the panels to the bottom of the screen (phone) or floats
 * the panel beside the popover source (pad). Every exit goes through choose: a tile, Cancel, a tap
 * outside, or Escape. choose lets only the first answer through, dismisses the sheet, and then
 * performs or cancels the activity. installShareScreens routes mail composers to the key window's
 * top controller.
 */
#include "share/views/ActivitySheet.h"

#include <algorithm>
#include <cmath>

#include "mail/views/MailComposeScreen.h"
#include "ui/controllers/SheetTransition.h"
#include "ui/controls/UIButton.h"
#include "ui/core/UIColor.h"
#include "ui/core/UIFont.h"
#include "ui/core/UIImage.h"
#include "ui/core/UIImageView.h"
#include "ui/core/UILabel.h"
#include "ui/core/UIWindow.h"

namespace share {

namespace {

constexpr double kRadius = 13;
constexpr double kRowHeight = 112;
constexpr double kCancelHeight = 57;
constexpr double kSidePadding = 12;

ui::UIColorPtr panelColor() { return ui::UIColor::colorWithWhite(0.97, 1); }

// Any type not listed here gets the generic "more" glyph.
const char* glyphFor(const std::string& type) {
    if (type == kActivityTypeMail) return "mail";
    if (type == kActivityTypeCopyToPasteboard) return "content_copy";
    if (type == kActivityTypeMessage) return "chat_bubble";
    if (type == kActivityTypePostToTwitter) return "share";
    return "more_horiz";
}

// Sharing to someone goes in the first row, actions on the items in the
// second, as the platform sorts them.
bool isShareActivity(const std::string& type) {
    return type == kActivityTypeMail || type == kActivityTypeMessage || type == kActivityTypePostToTwitter;
}

// Masking clips the tiles to the rounded corners; the popover turns masking off again so its
// shadow can show.
ui::UIViewPtr makePanel(ui::UIColorPtr colour) {
    auto panel = ui::UIView::make<ui::UIView>();
    panel->setBackgroundColor(std::move(colour));
    panel->layer().setCornerRadius(kRadius);
    panel->layer().setMasksToBounds(true);
    return panel;
}

}  // namespace

// --- a tile ------------------------------------------------------------------

std::string ActivityTile::titleForActivityType(const std::string& type) {
    if (type == kActivityTypeMail) return "Mail";
    if (type == kActivityTypeCopyToPasteboard) return "Copy";
    if (type == kActivityTypeMessage) return "Message";
    if (type == kActivityTypePostToTwitter) return "Twitter";
    // An application's own activity: the last part of its reverse-domain name.
    auto dot = type.find_last_of('.');
    // For example, "a.b.Print" shows as "Print"; a type with no dot is shown whole.
    return dot == std::string::npos ? type : type.substr(dot + 1);
}

ActivityTile::ActivityTile(std::string activityType, bool shareRow) : type_(std::move(activityType)) {
    setAccessibilityLabel(titleForActivityType(type_));
    icon_ = ui::UIView::make<ui::UIImageView>();
    // Share-row icons get a larger glyph (34 against 30), white on blue; action icons are grey on
    // white.
    icon_->setImage(ui::UIImage::iconNamed(glyphFor(type_), shareRow ? 34 : 30));
    icon_->setContentMode(ui::UIViewContentMode::Center);
    icon_->layer().setCornerRadius(14);
    icon_->setClipsToBounds(true);
    if (shareRow) {
        icon_->setBackgroundColor(ui::UIColor::colorWithRGBA(0.13, 0.55, 0.98, 1));
        icon_->setTintColor(ui::UIColor::whiteColor());
    } else {
        icon_->setBackgroundColor(ui::UIColor::whiteColor());
        icon_->setTintColor(ui::UIColor::colorWithWhite(0.3, 1));
    }
    // With interaction off on the icon and label, touches fall through to the tile control, which
    // carries the target.
    icon_->setUserInteractionEnabled(false);
    addSubview(icon_);
    title_ = ui::UIView::make<ui::UILabel>();
    title_->setText(titleForActivityType(type_));
    title_->setFont(ui::UIFont::systemFontOfSize(11));
    title_->setTextColor(ui::UIColor::colorWithWhite(0.2, 1));
    title_->setTextAlignment(ui::NSTextAlignment::Center);
    title_->setNumberOfLines(2);
    title_->setUserInteractionEnabled(false);
    addSubview(title_);
}

void ActivityTile::layoutSubviews() {
    ui::UIControl::layoutSubviews();
    const double width = bounds().width();
    // Centres the icon horizontally: (76 - 60) / 2 = 8.
    icon_->setFrame({std::round((width - kIconSize) / 2), 0, kIconSize, kIconSize});
    title_->setFrame({0, kIconSize + 6, width, 28});
    title_->setNumberOfLines(2);
}

void ActivityTile::setHighlighted(bool highlighted) {
    ui::UIControl::setHighlighted(highlighted);
    // A highlight only dims the icon to half alpha while it is pressed.
    icon_->setAlpha(highlighted ? 0.5 : 1);
}

// --- the sheet ---------------------------------------------------------------

ActivitySheet::ActivitySheet(std::shared_ptr<ActivityViewController> activity)
    : activity_(std::move(activity)),
      transition_(std::make_shared<ui::SheetTransition>(
          *this, [this] { return slider_.get(); }, [this] { return !isPopover(); })) {
    // The transition reads slider_ through a lambda because slider_ only exists after viewDidLoad;
    // its second lambda reports true when the sheet is not a popover.
    setModalPresentationStyle(ui::UIModalPresentationStyle::Custom);
    setTransitioningDelegate(transition_);
    setTitle("Share");
}

ActivitySheet::~ActivitySheet() = default;

// The popover form depends only on the pad idiom, not on the presentation style.
bool ActivitySheet::isPopover() const {
    return traitCollection().userInterfaceIdiom == ui::UIUserInterfaceIdiomTrait::Pad;
}

void ActivitySheet::viewDidLoad() {
    ui::UIViewController::viewDidLoad();
    auto& root = *view();
    const bool popover = isPopover();
    // The phone dims what lies behind to 40% black; the popover leaves it clear.
    root.setBackgroundColor(popover ? ui::UIColor::clearColor() : ui::UIColor::colorWithWhite(0, 0.4));

    // A tap beside the panels closes the sheet without a choice.
    outside_ = ui::UIView::make<ui::UIControl>();
    outside_->setAccessibilityIdentifier("ActivitySheetOutside");
    // An empty type means cancel in choose.
    outside_->addTarget([this](ui::UIControl&, ui::UIEvent*) { choose(""); }, ui::UIControlEventTouchUpInside);
    root.addSubview(outside_);

    slider_ = ui::UIView::make<ui::UIView>();
    root.addSubview(slider_);
    panel_ = makePanel(panelColor());
    if (popover) {
        panel_->layer().setMasksToBounds(false);
        panel_->layer().setShadowColor(ui::UIColor::blackColor());
        panel_->layer().setShadowOpacity(0.3);
        panel_->layer().setShadowOffset({0, 2});
        panel_->layer().setShadowRadius(12);
    }
    slider_->addSubview(panel_);

    std::vector<std::shared_ptr<ActivityTile>> share, actions;
    // One tile per available type, kept in the given order; each target captures its type by
    // value.
    for (const auto& type : activity_->availableActivityTypes()) {
        const bool sharing = isShareActivity(type);
        auto tile = ui::UIView::make<ActivityTile>(type, sharing);
        tile->addTarget([this, type](ui::UIControl&, ui::UIEvent*) { choose(type); }, ui::UIControlEventTouchUpInside);
        panel_->addSubview(tile);
        (sharing ? share : actions).push_back(tile);
    }
    // Empty rows are dropped, so rows_ holds zero, one or two rows, with the share row first when
    // it exists. If only Copy is available, there is one row and no separator.
    for (auto* row : {&share, &actions})
        if (!row->empty()) rows_.push_back(std::move(*row));

    // Only the phone form gets a Cancel panel.
    if (!popover) {
        cancelPanel_ = makePanel(ui::UIColor::whiteColor());
        auto cancel = ui::UIButton::buttonWithType(ui::UIButtonType::Custom);
        cancel->setTitle(std::string("Cancel"), ui::UIControlStateNormal);
        cancel->setTitleColor(ui::UIColor::systemTintColor(), ui::UIControlStateNormal);
        cancel->titleLabel().setFont(ui::UIFont::boldSystemFontOfSize(20));
        cancel->addTarget([this](ui::UIControl&, ui::UIEvent*) { choose(""); }, ui::UIControlEventTouchUpInside);
        cancelPanel_->addSubview(cancel);
        slider_->addSubview(cancelPanel_);
    }
}

void ActivitySheet::viewWillLayoutSubviews() {
    ui::UIViewController::viewWillLayoutSubviews();
    const ui::CGSize size = view()->bounds().size;
    outside_->setFrame(view()->bounds());
    const bool popover = isPopover();
    // On the phone the width uses the shorter screen side, so it stays the same when the screen
    // rotates: a 390×844 screen gives 390 - 16 = 374.
    const double width = popover ? kPopoverWidth : std::min(size.width, size.height) - 2 * kMargin;

    // Separators are rebuilt on every pass, and the old ones are removed first, so repeated
    // layouts do not stack lines.
    for (auto& line : separators_) line->removeFromSuperview();
    separators_.clear();
    double y = 0;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        if (r > 0) {
            auto line = ui::UIView::make<ui::UIView>(ui::CGRect{0, y, width, 0.5});
            line->setBackgroundColor(ui::UIColor::colorWithWhite(0.8, 1));
            panel_->addSubview(line);
            separators_.push_back(line);
        }
        double x = kSidePadding;
        for (auto& tile : rows_[r]) {
            // Tiles run left to right at a fixed width of 76 from x = 12, inset 14 from the row
            // top and 92 high; a row never wraps.
            tile->setFrame({x, y + 14, ActivityTile::kWidth, kRowHeight - 20});
            x += ActivityTile::kWidth;
        }
        y += kRowHeight;
    }
    // With no rows, y stays 0, and the max keeps the panel at least 1 high.
    const double panelHeight = std::max(y, 1.0);
    panel_->setFrame({0, 0, width, panelHeight});

    if (!popover) {
        cancelPanel_->setFrame({0, panelHeight + kMargin, width, kCancelHeight});
        // The button is the panel's only subview and fills it.
        for (auto& button : cancelPanel_->subviews()) button->setFrame(cancelPanel_->bounds());
        const double total = panelHeight + kMargin + kCancelHeight;
        const double bottom = view()->safeAreaInsets().bottom;
        // The slider sits kMargin above the safe area. For two rows: total = 224 + 8 + 57 = 289,
        // so on an 844-high screen with a 34 inset the top is 844 - 34 - 8 - 289 = 513.
        slider_->setFrame({std::round((size.width - width) / 2), size.height - bottom - kMargin - total, width, total});
        return;
    }
    // Next to the source: below it when there is room, else above, else at
    // the bottom centre.
    ui::CGRect source{size.width / 2, size.height - kMargin, 0, 0};
    // Without a source view, the default is a zero-size point at the bottom centre, kMargin above
    // the edge.
    if (auto* popoverInfo = activity_->popoverPresentationController()) {
        if (auto from = std::static_pointer_cast<ui::UIView>(popoverInfo->sourceView.lock())) {
            const auto& r = popoverInfo->sourceRect;
            source = from->convertRectToView({r.x, r.y, r.width, r.height}, view().get());
        }
    }
    // Centres the panel on the source and keeps it within the margins; the inner max keeps the
    // upper bound no lower than kMargin on narrow screens. For example, midX 1000 on a 1024 screen
    // gives 840, clamped to 1024 - 320 - 8 = 696.
    const double x = std::clamp(source.midX() - width / 2, kMargin, std::max(kMargin, size.width - width - kMargin));
    double top = source.maxY() + kMargin;
    // Below the source when the panel fits, otherwise above it.
    if (top + panelHeight > size.height - kMargin) top = source.minY() - kMargin - panelHeight;
    // The top stays at least 28 from the screen top; when the panel is taller than the screen
    // allows, it pins there.
    top = std::clamp(top, kMargin + 20, std::max(kMargin + 20, size.height - kMargin - panelHeight));
    slider_->setFrame({x, top, width, panelHeight});
}

ui::CGRect ActivitySheet::panelFrame() const {
    if (!panel_) return ui::CGRectZero;
    // Zero until viewDidLoad has made the panel.
    return panel_->convertRectToView(panel_->bounds(), viewIfLoaded().get());
}

bool ActivitySheet::handleKeyOnTop(ui::UIKey key) {
    // Keys other than Escape return false so they pass on.
    if (key != ui::UIKey::Escape) return false;
    choose("");
    return true;
}

void ActivitySheet::choose(const std::string& type) {
    // Only the first choice counts, so a double tap, or a tap followed by Escape, neither
    // dismisses twice nor performs twice.
    if (chosen_) return;
    chosen_ = true;
    // The sheet goes first, so that what the activity shows (the composer)
    // can be presented in its place.
    auto activity = activity_;
    dismissViewControllerAnimated(true, [activity, type] {
        if (type.empty())
            activity->cancel();
        else
            activity->perform(type);
    });
}

void installShareScreens() {
    ActivityViewController::setComposerPresenter([](std::shared_ptr<mail::MailComposeViewController> composer) {
        ui::UIWindow* window = ui::UIWindow::keyWindow();
        if (!window) return;
        // Nothing is shown without a key window or a root controller; otherwise the composer goes
        // over the top-most presented controller.
        auto top = std::dynamic_pointer_cast<ui::UIViewController>(window->rootViewController());
        while (top && top->presentedViewController()) top = top->presentedViewController();
        if (top) top->presentViewController(std::make_shared<mail::MailComposeScreen>(std::move(composer)), true);
    });
}

}  // namespace share
