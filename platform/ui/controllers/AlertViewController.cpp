/*
 * Presents a UIAlertController value as a modal view controller: a root view, dimmed or clear,
 * holding a rounded panel with the title, the message and a button per action, laid out as a
 * centred alert, as a bottom sheet with a separate cancel panel, or, for an action sheet on the
 * pad idiom, as a popover beside a source rect. The nested Transition is both the transitioning
 * delegate and the animator; it fades the root and slides the sheet. viewDidLoad builds the views
 * once, and viewWillLayoutSubviews places them again only when the root's size changes. Button
 * taps, outside taps and keys all end in tapActionAtIndex, which lets only the first one dismiss
 * and runs that action's handler once the dismissal completes.
 */
#include "ui/controllers/AlertViewController.h"

#include <algorithm>

#include "ui/animation/UIViewAnimation.h"
#include "ui/controls/UIButton.h"
#include "ui/core/UIColor.h"
#include "ui/core/UIFont.h"
#include "ui/core/UILabel.h"
#include "ui/core/UIWindow.h"

namespace ui {

namespace {

// Alert metrics in points: the alert panel is always 270 wide with 44-high button rows, while
// sheets and popovers use 57-high rows.
constexpr double kAlertWidth = 270;
constexpr double kAlertRadius = 13;
constexpr double kAlertButtonHeight = 44;
constexpr double kAlertSideMargin = 16;  // the text's distance from the panel's sides
constexpr double kSheetMargin = 8;
constexpr double kSheetRowHeight = 57;
constexpr double kPopoverWidth = 304;
// The thickness of the separators drawn between the header and rows, and between two side-by-side
// buttons.
constexpr double kHairline = 0.5;

UIColorPtr panelColor() { return UIColor::colorWithWhite(0.98, 1); }
UIColorPtr separatorColor() { return UIColor::colorWithWhite(0.8, 1); }
UIColorPtr dimColor() { return UIColor::colorWithWhite(0, 0.4); }
UIColorPtr destructiveColor() { return UIColor::colorWithRGBA(1, 0.23, 0.19, 1); }

// Clips to its rounded corners; the popover later turns clipping off so that its shadow can show.
UIViewPtr makePanel() {
    auto panel = UIView::make<UIView>();
    panel->setBackgroundColor(panelColor());
    panel->layer().setCornerRadius(kAlertRadius);
    panel->layer().setMasksToBounds(true);
    return panel;
}

}  // namespace

// Fades an alert in and out; slides a sheet up and down over a fading dim.
class AlertViewController::Transition : public UIViewControllerTransitioningDelegate,
                                         public UIViewControllerAnimatedTransitioning {
public:
    // The same object is returned for both presenting and dismissing, so presenting_ records which
    // way the next animateTransition runs.
    explicit Transition(AlertViewController& owner) : owner_(owner) {}

    std::shared_ptr<UIViewControllerAnimatedTransitioning> animationControllerForPresentedController(
        UIViewController&, UIViewController&, UIViewController&) override {
        presenting_ = true;
        return self();
    }
    std::shared_ptr<UIViewControllerAnimatedTransitioning> animationControllerForDismissedController(
        UIViewController&) override {
        presenting_ = false;
        return self();
    }
    // Alerts take 0.2 s; action sheets, popovers included, take 0.3 s.
    ns::TimeInterval transitionDuration(const UIViewControllerContextTransitioningPtr&) override {
        return owner_.alert_.preferredStyle == UIAlertControllerStyle::Alert ? 0.2 : 0.3;
    }
    void animateTransition(const UIViewControllerContextTransitioningPtr& ctx) override {
        auto view = owner_.view();
        // The transition completes unless the context was cancelled; the animation's own finished
        // flag is ignored.
        auto done = [ctx](bool) { ctx->completeTransition(!ctx->transitionWasCancelled()); };
        const double duration = transitionDuration(ctx);
        const bool sheet = owner_.sheet_ != nullptr;
        // Shifting the sheet down by its height plus the bottom margin is its hidden position,
        // used as the start when presenting and the end when dismissing.
        const double drop = sheet ? owner_.sheet_->bounds().size.height + kSheetMargin : 0;
        if (presenting_) {
            // The root fills the container and is laid out at once, so the panels have their
            // frames before the start values (alpha 0, sheet shifted down) are set and animated
            // away.
            view->setFrame(ctx->containerView()->bounds());
            ctx->containerView()->addSubview(view);
            view->layoutIfNeeded();
            view->setAlpha(0);
            if (sheet) owner_.sheet_->setTransform(CGAffineTransformMakeTranslation(0, drop));
            animateWithDuration(duration, 0, UIViewAnimationOptionCurveEaseOut, [&] {
                view->setAlpha(1);
                if (sheet) owner_.sheet_->setTransform(CGAffineTransform::identity());
            }, done);
        } else {
            animateWithDuration(duration, 0, UIViewAnimationOptionCurveEaseIn, [&] {
                view->setAlpha(0);
                if (sheet) owner_.sheet_->setTransform(CGAffineTransformMakeTranslation(0, drop));
            }, done);
        }
    }
    // Hands out the owner's shared pointer to this object, so the system animates with the same
    // instance that holds presenting_.
    std::shared_ptr<Transition> self() { return owner_.transition_; }

private:
    AlertViewController& owner_;
    bool presenting_ = true;
};

// The Custom modal style makes the presentation ask transition_ for its animator; a missing title
// leaves "alert" as the controller's title.
AlertViewController::AlertViewController(UIAlertController alert)
    : alert_(std::move(alert)), transition_(std::make_shared<Transition>(*this)) {
    setModalPresentationStyle(UIModalPresentationStyle::Custom);
    setTransitioningDelegate(transition_);
    setTitle(alert_.title.value_or("alert"));
}

AlertViewController::~AlertViewController() = default;

// Only an action sheet on the pad idiom becomes a popover; on other idioms it is a bottom sheet.
bool AlertViewController::isPopover() const {
    return alert_.preferredStyle == UIAlertControllerStyle::ActionSheet &&
           traitCollection().userInterfaceIdiom == UIUserInterfaceIdiomTrait::Pad;
}

void AlertViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    auto& root = *view();
    const bool popover = isPopover();
    const bool sheet = alert_.preferredStyle == UIAlertControllerStyle::ActionSheet;
    root.setBackgroundColor(popover ? UIColor::clearColor() : dimColor());
    // The outside control is added first, so the panel lies above it and taps on the panel never
    // reach it.
    if (popover) {
        // A tap beside the popover cancels it.
        outside_ = UIView::make<UIControl>();
        outside_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        outside_->addTarget([this](UIControl&, UIEvent*) { cancelFromOutside(); }, UIControlEventTouchUpInside);
        root.addSubview(outside_);
    }
    panel_ = makePanel();
    // A bottom sheet wraps its panels in sheet_, so the transition moves the main panel and the
    // cancel panel together with one transform.
    if (sheet && !popover) {
        sheet_ = UIView::make<UIView>();
        root.addSubview(sheet_);
        sheet_->addSubview(panel_);
    } else {
        root.addSubview(panel_);
    }
    // With masksToBounds off, the popover's shadow is not clipped away.
    if (popover) {
        panel_->layer().setShadowColor(UIColor::blackColor());
        panel_->layer().setShadowOffset({0, 2});
        panel_->layer().setShadowOpacity(0.3);
        panel_->layer().setShadowRadius(12);
        panel_->layer().setMasksToBounds(false);
    }

    // Sheet text is 13 points; the alert's title stays at 17.
    const double textSize = sheet ? 13 : 17;
    if (alert_.title) {
        titleLabel_ = UIView::make<UILabel>();
        titleLabel_->setText(*alert_.title);
        titleLabel_->setFont(sheet ? UIFont::boldSystemFontOfSize(textSize) : UIFont::boldSystemFontOfSize(17));
        titleLabel_->setTextColor(sheet ? UIColor::colorWithWhite(0.56, 1) : UIColor::blackColor());
        panel_->addSubview(titleLabel_);
    }
    if (alert_.message) {
        messageLabel_ = UIView::make<UILabel>();
        messageLabel_->setText(*alert_.message);
        messageLabel_->setFont(UIFont::systemFontOfSize(13));
        messageLabel_->setTextColor(sheet ? UIColor::colorWithWhite(0.56, 1) : UIColor::blackColor());
        panel_->addSubview(messageLabel_);
    }
    for (auto* l : {titleLabel_.get(), messageLabel_.get()}) {
        if (!l) continue;
        l->setNumberOfLines(0);
        l->setTextAlignment(NSTextAlignment::Center);
    }

    for (std::size_t i = 0; i < alert_.actions.size(); ++i) {
        const auto& action = alert_.actions[i];
        const bool cancel = action.style == UIAlertActionStyle::Cancel;
        // A popover shows no cancel button, since tapping outside or Escape cancels. The null
        // placeholder keeps buttons_ indexed like alert_.actions, which every layout and
        // buttonForAction rely on.
        if (cancel && popover) {
            buttons_.push_back(nullptr);
            continue;
        }
        auto button = UIButton::buttonWithType(UIButtonType::Custom);
        button->setTitle(action.title, UIControlStateNormal);
        button->setTitleColor(action.style == UIAlertActionStyle::Destructive ? destructiveColor()
                                                                               : UIColor::systemTintColor(),
                              UIControlStateNormal);
        // Sheet rows use 20-point titles and alerts 17; a cancel action's title is bold.
        const double size = sheet ? 20 : 17;
        button->titleLabel().setFont(cancel ? UIFont::boldSystemFontOfSize(size) : UIFont::systemFontOfSize(size));
        button->setBackgroundImage(nullptr, UIControlStateNormal);
        // The captured index is the action's index, because buttons_ stays parallel to actions.
        button->addTarget([this, i](UIControl&, UIEvent*) { tapActionAtIndex(i); }, UIControlEventTouchUpInside);
        // In a bottom sheet, a cancel action's button sits in its own white panel below the main
        // one.
        if (cancel && sheet) {
            cancelPanel_ = makePanel();
            cancelPanel_->setBackgroundColor(UIColor::whiteColor());
            sheet_->addSubview(cancelPanel_);
            cancelPanel_->addSubview(button);
        } else {
            panel_->addSubview(button);
        }
        buttons_.push_back(button);
    }
}

void AlertViewController::viewWillLayoutSubviews() {
    UIViewController::viewWillLayoutSubviews();
    const CGSize size = view()->bounds().size;
    // The same size never lays out twice. Otherwise the old separators are removed first, because
    // each layout adds fresh hairlines for the new frames.
    if (size == laidOut_) return;
    laidOut_ = size;
    for (auto& s : separators_) s->removeFromSuperview();
    separators_.clear();
    if (isPopover())
        layoutPopover(size);
    else if (alert_.preferredStyle == UIAlertControllerStyle::ActionSheet)
        layoutSheet(size);
    else
        layoutAlert(size);
}

// Title and message from `top`; returns the y below them (top itself when
// there are none).
double AlertViewController::layoutHeader(UIView& panel, double width, double top, double side, bool sheet) {
    // Returning top unchanged when there are no labels lets callers use y > 0 to decide whether
    // the first row needs a separator above it.
    if (!titleLabel_ && !messageLabel_) return top;
    // Example alert with a 21-high title and a 16-high message: y = 20 + 21 + 4 + 16 + 20 = 81. A
    // sheet uses 14 for each padding and 12 for the gap.
    double y = top + (sheet ? 14 : 20);
    const double textWidth = width - 2 * side;
    if (titleLabel_) {
        // The 10000 height leaves the wrapped text room to take as many lines as it needs.
        const CGSize s = titleLabel_->sizeThatFits({textWidth, 10000});
        titleLabel_->setFrame({side, y, textWidth, s.height});
        y += s.height + (messageLabel_ ? (sheet ? 12 : 4) : 0);
    }
    if (messageLabel_) {
        const CGSize s = messageLabel_->sizeThatFits({textWidth, 10000});
        messageLabel_->setFrame({side, y, textWidth, s.height});
        y += s.height;
    }
    (void)panel;
    return y + (sheet ? 14 : 20);
}

namespace {

UIViewPtr hairline(UIView& in, const CGRect& frame) {
    auto line = UIView::make<UIView>(frame);
    line->setBackgroundColor(separatorColor());
    in.addSubview(line);
    return line;
}

}  // namespace

void AlertViewController::layoutAlert(CGSize size) {
    const double width = kAlertWidth;
    double y = layoutHeader(*panel_, width, 0, kAlertSideMargin, false);
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        if (buttons_[i]) shown.push_back(i);
    // Two titles share a row only when each keeps the panel's side margins
    // in its half; a longer one would run up to the edge, so they stack.
    auto fitsHalf = [&](std::size_t i) {
        const double title = buttons_[i]->titleLabel().sizeThatFits({10000, kAlertButtonHeight}).width;
        // With a width of 270 and margins of 16, each title must be at most 135 − 32 = 103 points
        // wide.
        return title <= width / 2 - 2 * kAlertSideMargin;
    };
    // Example: actions "OK" and "Cancel" with short titles share a row with Cancel on the left;
    // three actions, or any longer title, stack instead.
    if (shown.size() == 2 && fitsHalf(shown[0]) && fitsHalf(shown[1])) {
        // Side by side; the cancel button on the left.
        if (alert_.actions[shown[1]].style == UIAlertActionStyle::Cancel) std::swap(shown[0], shown[1]);
        // The top separator only appears when a header lies above the buttons.
        if (y > 0) separators_.push_back(hairline(*panel_, {0, y, width, kHairline}));
        buttons_[shown[0]]->setFrame({0, y, width / 2, kAlertButtonHeight});
        buttons_[shown[1]]->setFrame({width / 2, y, width / 2, kAlertButtonHeight});
        separators_.push_back(hairline(*panel_, {width / 2, y, kHairline, kAlertButtonHeight}));
        y += kAlertButtonHeight;
    } else {
        // Stacked; the cancel button last.
        std::stable_partition(shown.begin(), shown.end(),
                              [&](std::size_t i) { return alert_.actions[i].style != UIAlertActionStyle::Cancel; });
        for (std::size_t i : shown) {
            if (y > 0) separators_.push_back(hairline(*panel_, {0, y, width, kHairline}));
            buttons_[i]->setFrame({0, y, width, kAlertButtonHeight});
            y += kAlertButtonHeight;
        }
    }
    // The panel is centred in the root, rounded to whole points, and its height is exactly its
    // content's.
    panel_->setFrame({std::round((size.width - width) / 2), std::round((size.height - y) / 2), width, y});
}

void AlertViewController::layoutSheet(CGSize size) {
    // The shorter side sets the width, so the sheet keeps its width when rotated: 390×844 gives
    // 390 − 16 = 374.
    const double width = std::min(size.width, size.height) - 2 * kSheetMargin;
    double y = layoutHeader(*panel_, width, 0, 16, true);
    std::size_t cancelIndex = buttons_.size();
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        if (!buttons_[i]) continue;
        // Only the first cancel action moves to the separate panel; any further cancel actions
        // stay as ordinary rows.
        if (alert_.actions[i].style == UIAlertActionStyle::Cancel && cancelPanel_ && cancelIndex == buttons_.size()) {
            cancelIndex = i;
            continue;
        }
        if (y > 0) separators_.push_back(hairline(*panel_, {0, y, width, kHairline}));
        buttons_[i]->setFrame({0, y, width, kSheetRowHeight});
        y += kSheetRowHeight;
    }
    // The main panel sits at the top of sheet_, with the cancel panel 8 points below it.
    panel_->setFrame({0, 0, width, y});
    double total = y;
    if (cancelIndex < buttons_.size()) {
        cancelPanel_->setFrame({0, y + kSheetMargin, width, kSheetRowHeight});
        buttons_[cancelIndex]->setFrame({0, 0, width, kSheetRowHeight});
        total += kSheetMargin + kSheetRowHeight;
    }
    const double bottom = view()->safeAreaInsets().bottom;
    // The sheet's bottom edge rests 8 points above the bottom safe-area inset, horizontally
    // centred.
    sheet_->setFrame({std::round((size.width - width) / 2), size.height - bottom - kSheetMargin - total, width, total});
}

void AlertViewController::layoutPopover(CGSize size) {
    const double width = kPopoverWidth;
    double y = layoutHeader(*panel_, width, 0, 16, true);
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        if (!buttons_[i]) continue;
        if (y > 0) separators_.push_back(hairline(*panel_, {0, y, width, kHairline}));
        buttons_[i]->setFrame({0, y, width, kSheetRowHeight});
        y += kSheetRowHeight;
    }
    // Next to the source: below it when there is room, else above, else
    // at the bottom centre.
    CGRect source{size.width / 2, size.height - kSheetMargin, 0, 0};
    if (auto from = alert_.popover.sourceView.lock())
        source = from->convertRectToView(alert_.popover.sourceRect, view().get());
    // The upper bound is raised to at least the lower one, so std::clamp stays valid when the root
    // is narrower than 304 + 16; the popover is then pinned at x = 8.
    double x = std::clamp(source.origin.x + source.size.width / 2 - width / 2, kSheetMargin,
                          std::max(kSheetMargin, size.width - width - kSheetMargin));
    double top = source.origin.y + source.size.height + kSheetMargin;
    // If the popover would run past the bottom margin below the source, it moves above the source.
    if (top + y > size.height - kSheetMargin) top = source.origin.y - kSheetMargin - y;
    // The top edge is kept at least 28 points down, and if there is room, also far enough up to
    // end above the bottom margin.
    top = std::clamp(top, kSheetMargin + 20, std::max(kSheetMargin + 20, size.height - kSheetMargin - y));
    panel_->setFrame({x, top, width, y});
}

bool AlertViewController::tapActionAtIndex(std::size_t index) {
    // tapped_ lets only the first action dismiss; later taps and keys return false and do nothing.
    if (tapped_ || index >= alert_.actions.size()) return false;
    tapped_ = true;
    // The action is copied and the controller is held by self, so the handler still runs after
    // dismissal, when the controller may have no other owner.
    auto action = alert_.actions[index];
    auto self = std::static_pointer_cast<AlertViewController>(shared_from_this());
    dismissViewControllerAnimated(true, [action, self] {
        if (action.handler) action.handler(action);
    });
    return true;
}

void AlertViewController::cancelFromOutside() {
    // The first cancel action counts as the tap; with no cancel action, the alert is dismissed
    // without running any handler.
    for (std::size_t i = 0; i < alert_.actions.size(); ++i)
        if (alert_.actions[i].style == UIAlertActionStyle::Cancel) return (void)tapActionAtIndex(i);
    if (!tapped_) {
        tapped_ = true;
        dismissViewControllerAnimated(true);
    }
}

std::optional<std::size_t> AlertViewController::actionForKey(UIKey key) const {
    // Example: with [Cancel, OK], Return picks OK and Escape picks Cancel. With [OK, Delete
    // (destructive)], Return still picks OK, because only Default actions are counted. With two
    // Default actions, Return picks nothing.
    std::optional<std::size_t> cancel, onlyDefault;
    std::size_t defaults = 0;
    for (std::size_t i = 0; i < alert_.actions.size(); ++i) {
        const UIAlertActionStyle style = alert_.actions[i].style;
        if (style == UIAlertActionStyle::Cancel && !cancel) cancel = i;
        if (style == UIAlertActionStyle::Default) ++defaults, onlyDefault = i;
    }
    // Return never picks among several actions, nor a destructive one: a
    // listener typing into a form when an alert came up presses it too.
    if (key == UIKey::Return) return defaults == 1 ? onlyDefault : std::nullopt;
    if (key == UIKey::Escape) {
        if (cancel) return cancel;
        // With a single Default action and no cancel action, Escape picks it; a lone destructive
        // action is never picked.
        if (alert_.actions.size() == 1) return onlyDefault;
    }
    return std::nullopt;
}

bool AlertViewController::handleKeyOnTop(UIKey key) {
    // Escape in a popover goes through cancelFromOutside, so it dismisses even when there is no
    // cancel action.
    if (key == UIKey::Escape && isPopover())
        cancelFromOutside();
    else if (auto index = actionForKey(key))
        tapActionAtIndex(*index);
    // Whatever else is pressed stops here: nothing under an alert acts on it.
    return true;
}

bool AlertViewController::tapActionWithTitle(std::string_view title) {
    auto index = alert_.indexOfAction(title);
    // False when no action has that title or an action was already tapped.
    return index && tapActionAtIndex(*index);
}

UIButton* AlertViewController::buttonForAction(std::size_t index) const {
    // Also null for a popover's cancel placeholder.
    return index < buttons_.size() ? buttons_[index].get() : nullptr;
}

CGRect AlertViewController::panelFrame() const {
    if (!panel_) return CGRectZero;
    // The panel's frame is converted into the root's coordinates, because in a bottom sheet the
    // panel sits inside sheet_.
    return panel_->superview() ? panel_->superview()->convertRectToView(panel_->frame(), viewIfLoaded().get())
                               : panel_->frame();
}

// --- the value -------------------------------------------------------------

bool UIAlertController::tapActionAtIndex(std::size_t index) const {
    // The plain value just runs the handler, with no dismissal and no guard against running it
    // twice.
    if (index >= actions.size()) return false;
    const auto& action = actions[index];
    if (action.handler) action.handler(action);
    return true;
}

std::optional<std::size_t> UIAlertController::indexOfAction(std::string_view title) const {
    // When titles repeat, the first match wins.
    for (std::size_t i = 0; i < actions.size(); ++i)
        if (actions[i].title == title) return i;
    return std::nullopt;
}

}  // namespace ui
