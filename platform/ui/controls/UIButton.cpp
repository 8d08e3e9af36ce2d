/*
 * Implements the button. Each per-state setter writes a UIControlStateValues table and then calls
 * updateContents, which resolves the current state's title, colors, image and background and
 * pushes them into the three subviews that setup creates. Layout works in two steps:
 * layoutSubviews takes the content rectangle from contentRectForBounds, then
 * imageRectForContentRect and titleRectForContentRect place the image first and the title right
 * after it, as one aligned group, through placePart. sizeThatFits and intrinsicContentSize measure
 * those same parts, so updateContents compares the intrinsic size before and after each change.
 * The appearance proxy records closures keyed by setter name and state, and didMoveToWindow calls
 * applyAppearance once the button is in a window.
 */
#include "ui/controls/UIButton.h"

#include <algorithm>
#include <cmath>

namespace ui {

// The key carries the state number, so title colors for different states are recorded under
// different keys.
void UIButtonAppearance::setTitleColor(UIColorPtr color, UIControlState state) const {
    record("titleColor:" + std::to_string(state), [color, state](UIButton& b) { b.setTitleColor(color, state); });
}

void UIButtonAppearance::setBackgroundImage(UIImagePtr image, UIControlState state) const {
    record("backgroundImage:" + std::to_string(state),
           [image, state](UIButton& b) { b.setBackgroundImage(image, state); });
}

void UIButtonAppearance::setTintColor(UIColorPtr color) const {
    record("tintColor", [color](UIButton& b) { b.setTintColor(color); });
}

std::shared_ptr<UIButton> UIButton::buttonWithType(UIButtonType type) { return UIView::make<UIButton>(type); }

UIButton::UIButton() : UIButton(CGRectZero) {}

UIButton::UIButton(const CGRect& frame) : UIControl(frame) { setup(); }

// type_ is set before setup runs, because setup ends in updateContents, which reads type_ for the
// default title color and the image tint; the other constructors keep the Custom default.
UIButton::UIButton(UIButtonType type) : UIControl(CGRectZero), type_(type) { setup(); }

// The parts have user interaction off so that touches reach the button itself. They are added
// background, image, title, which puts the title in front.
void UIButton::setup() {
    backgroundView_ = UIView::make<UIImageView>();
    backgroundView_->setUserInteractionEnabled(false);
    imageView_ = UIView::make<UIImageView>();
    imageView_->setUserInteractionEnabled(false);
    imageView_->setContentMode(UIViewContentMode::Center);
    titleLabel_ = UIView::make<UILabel>();
    titleLabel_->setUserInteractionEnabled(false);
    titleLabel_->setFont(type_ == UIButtonType::Custom ? UIFont::systemFontOfSize(15) : UIFont::systemFontOfSize(15));
    titleLabel_->setLineBreakMode(NSLineBreakMode::ByTruncatingMiddle);
    addSubview(backgroundView_);
    addSubview(imageView_);
    addSubview(titleLabel_);
    updateContents();
}

// nullopt removes the state's entry, so lookup falls back to the normal title. An empty string is
// stored instead, and it shows nothing because updateContents hides an empty title.
void UIButton::setTitle(std::optional<std::string> title, UIControlState state) {
    titles_.set(state, title.value_or(""), !title.has_value());
    updateContents();
}

void UIButton::setAttributedTitle(NSAttributedStringPtr title, UIControlState state) {
    attributedTitles_.set(state, title, !title);
    updateContents();
}

// Uses the same key string that UIButtonAppearance::setTitleColor records under.
void UIButton::setTitleColor(UIColorPtr color, UIControlState state) {
    markExplicit(("titleColor:" + std::to_string(state)).c_str());
    titleColors_.set(state, color, !color);
    updateContents();
}

void UIButton::setTitleShadowColor(UIColorPtr color, UIControlState state) {
    shadowColors_.set(state, color, !color);
    updateContents();
}

void UIButton::setImage(UIImagePtr image, UIControlState state) {
    images_.set(state, image, !image);
    updateContents();
}

void UIButton::setBackgroundImage(UIImagePtr image, UIControlState state) {
    markExplicit(("backgroundImage:" + std::to_string(state)).c_str());
    backgrounds_.set(state, image, !image);
    updateContents();
}

std::optional<std::string> UIButton::titleForState(UIControlState state) const {
    if (const auto* t = titles_.lookup(state)) return *t;
    return std::nullopt;
}

NSAttributedStringPtr UIButton::attributedTitleForState(UIControlState state) const {
    const auto* t = attributedTitles_.lookup(state);
    return t ? *t : nullptr;
}

// Checked in this order: Custom is always white; otherwise disabled is 0.5 gray even if also
// highlighted; highlighted is the tint at alpha 0.2; anything else is the tint itself.
UIColorPtr UIButton::defaultTitleColor(UIControlState state) const {
    if (type_ == UIButtonType::Custom) return UIColor::whiteColor();
    if (state & UIControlStateDisabled) return UIColor::colorWithWhite(0.5, 1);
    auto tint = tintColor();
    if (state & UIControlStateHighlighted) return tint->colorWithAlphaComponent(0.2);
    return tint;
}

// A color set for the exact state or for normal wins over the default. For example, a color set
// only for normal also shows while highlighted, in place of the faded tint.
UIColorPtr UIButton::titleColorForState(UIControlState state) const {
    if (const auto* c = titleColors_.lookup(state)) return *c;
    return defaultTitleColor(state);
}

UIColorPtr UIButton::titleShadowColorForState(UIControlState state) const {
    const auto* c = shadowColors_.lookup(state);
    return c ? *c : nullptr;
}

UIImagePtr UIButton::imageForState(UIControlState state) const {
    const auto* i = images_.lookup(state);
    return i ? *i : nullptr;
}

UIImagePtr UIButton::backgroundImageForState(UIControlState state) const {
    const auto* i = backgrounds_.lookup(state);
    return i ? *i : nullptr;
}

// Content insets change the measured size, so the intrinsic size is invalidated. Title and image
// insets only shift their part inside placePart, so a relayout is enough for them.
void UIButton::setContentEdgeInsets(const UIEdgeInsets& i) {
    contentInsets_ = i;
    invalidateIntrinsicContentSize();
    setNeedsLayout();
}

void UIButton::setTitleEdgeInsets(const UIEdgeInsets& i) {
    titleInsets_ = i;
    setNeedsLayout();
}

void UIButton::setImageEdgeInsets(const UIEdgeInsets& i) {
    imageInsets_ = i;
    setNeedsLayout();
}

void UIButton::setAdjustsImageWhenHighlighted(bool a) {
    adjustsImageWhenHighlighted_ = a;
    updateContents();
}

void UIButton::setAdjustsImageWhenDisabled(bool a) {
    adjustsImageWhenDisabled_ = a;
    updateContents();
}

void UIButton::stateDidChange() { updateContents(); }

void UIButton::tintColorDidChange() { updateContents(); }

void UIButton::didMoveToWindow() {
    UIControl::didMoveToWindow();
    if (window()) applyAppearance(*this, superview());
}

// Returns early until setup has made the subviews.
void UIButton::updateContents() {
    if (!titleLabel_) return;
    const UIControlState s = state();
    // Measured before anything changes, so the comparison at the end sees whether this update
    // changed the button's natural size.
    const CGSize before = intrinsicContentSize();
    // An attributed title takes precedence; otherwise the attributed text is cleared first so that
    // the plain text shows.
    if (auto attributed = attributedTitleForState(s)) {
        titleLabel_->setAttributedText(attributed);
    } else {
        titleLabel_->setAttributedText(nullptr);
        titleLabel_->setText(titleForState(s).value_or(""));
    }
    titleLabel_->setTextColor(titleColorForState(s));
    titleLabel_->setShadowColor(titleShadowColorForState(s));
    // A hidden title measures 0×0 in titleSize, so an image-only button centers the image alone.
    titleLabel_->setHidden(titleLabel_->text().empty() && !titleLabel_->attributedText());

    UIImagePtr image = imageForState(s);
    imageView_->setImage(image);
    imageView_->setHidden(!image);
    // Without an image of its own for the state, the normal image shows
    // dimmed while pressed or disabled.
    const bool ownImage = images_.exact(s) != nullptr;
    const bool dim = image && !ownImage &&
                     (((s & UIControlStateHighlighted) && adjustsImageWhenHighlighted_) ||
                      ((s & UIControlStateDisabled) && adjustsImageWhenDisabled_));
    imageView_->setAlpha(dim ? 0.5 : 1.0);
    // Non-custom buttons tint the image with the same color as the title for this state.
    if (type_ != UIButtonType::Custom) imageView_->setTintColor(titleColorForState(s));

    UIImagePtr background = backgroundImageForState(s);
    backgroundView_->setImage(background);
    backgroundView_->setHidden(!background);

    if (!(before == intrinsicContentSize())) invalidateIntrinsicContentSize();
    setNeedsLayout();
    setNeedsDisplay();
}

// A negative width is passed on as 0.
CGSize UIButton::titleSize(CGFloat maxWidth) const {
    if (titleLabel_->isHidden()) return {0, 0};
    return titleLabel_->sizeThatFits({maxWidth > 0 ? maxWidth : 0, 0});
}

CGSize UIButton::imageSize() const {
    UIImagePtr image = imageView_->image();
    if (!image || imageView_->isHidden()) return {0, 0};
    return {image->pointWidth(), image->pointHeight()};
}

CGRect UIButton::contentRectForBounds(const CGRect& b) const { return b.insetBy(contentInsets_); }

namespace {

// Places one part (the image or the title) of a group of `groupWidth`
// points, starting `offset` points into the group, inside `content`.
CGRect placePart(const CGRect& content, CGSize part, CGFloat groupWidth, CGFloat offset, const UIEdgeInsets& insets,
                 UIControlContentHorizontalAlignment h, UIControlContentVerticalAlignment v) {
    // The horizontal position is found for the whole image-plus-title group, and offset then moves
    // this part within the group. For example, with content from 0 to 100, a centered group 60
    // wide starts at 20, and a title after a 24-point image lands at 44. A left inset shifts right
    // and a right inset shifts left; in the centered case each shift is halved.
    CGFloat x;
    switch (h) {
    case UIControlContentHorizontalAlignment::Left: x = content.minX() + insets.left - insets.right; break;
    case UIControlContentHorizontalAlignment::Right:
        x = content.maxX() - groupWidth + insets.left - insets.right;
        break;
    // Horizontal Fill takes this centered path.
    default: x = content.midX() - groupWidth / 2 + (insets.left - insets.right) / 2; break;
    }
    CGFloat y;
    switch (v) {
    case UIControlContentVerticalAlignment::Top: y = content.minY() + insets.top - insets.bottom; break;
    case UIControlContentVerticalAlignment::Bottom: y = content.maxY() - part.height + insets.top - insets.bottom; break;
    // Vertical Fill stretches the part to the content height minus the top and bottom insets.
    case UIControlContentVerticalAlignment::Fill:
        y = content.minY() + insets.top;
        part.height = content.height() - insets.top - insets.bottom;
        break;
    default: y = content.midY() - part.height / 2 + (insets.top - insets.bottom) / 2; break;
    }
    return {x + offset, y, part.width, part.height};
}

}  // namespace

CGRect UIButton::imageRectForContentRect(const CGRect& content) const {
    const CGSize img = imageSize();
    // Without an image there is an empty rect at the content center, so the title gets the full
    // width.
    if (img.width == 0) return {content.midX(), content.midY(), 0, 0};
    // The image is clamped to the content size, and the title is measured in the width that is
    // left, so the group width here matches the one titleRectForContentRect uses.
    const CGSize fitted{std::min(img.width, content.width()), std::min(img.height, content.height())};
    const CGSize title = titleSize(std::max<CGFloat>(0, content.width() - fitted.width));
    return placePart(content, fitted, fitted.width + title.width, 0, imageInsets_, contentHorizontalAlignment(),
                     contentVerticalAlignment());
}

CGRect UIButton::titleRectForContentRect(const CGRect& content) const {
    const CGSize img = imageSize();
    const CGFloat imgW = std::min(img.width, content.width());
    CGSize title = titleSize(std::max<CGFloat>(0, content.width() - imgW));
    // Clamps the title to the leftover width. For example, 100 points of content, a 24-point image
    // and a title wanting 120 give a title 76 wide; the group is 100 wide, so a centered title
    // starts at 24.
    title.width = std::min(title.width, std::max<CGFloat>(0, content.width() - imgW));
    return placePart(content, title, imgW + title.width, imgW, titleInsets_, contentHorizontalAlignment(),
                     contentVerticalAlignment());
}

void UIButton::layoutSubviews() {
    UIControl::layoutSubviews();
    const CGRect b = bounds();
    backgroundView_->setFrame(backgroundRectForBounds(b));
    const CGRect content = contentRectForBounds(b);
    imageView_->setFrame(imageRectForContentRect(content));
    titleLabel_->setFrame(titleRectForContentRect(content));
    // Keep the parts in front of anything else but the background behind.
    sendSubviewToBack(backgroundView_.get());
}

// The given size is ignored. Image and title sit side by side: for example a 24×24 image and a
// 50×18 title with insets of 8 on every side give 74×24, then 90×40. A background image can only
// enlarge the result, and the total is rounded up.
CGSize UIButton::sizeThatFits(CGSize) const {
    const CGSize img = imageSize();
    const CGSize title = titleSize(0);
    CGSize s{img.width + title.width, std::max(img.height, title.height)};
    if (auto bg = backgroundImageForState(state())) {
        s.width = std::max(s.width, bg->pointWidth());
        s.height = std::max(s.height, bg->pointHeight());
    }
    s.width += contentInsets_.left + contentInsets_.right;
    s.height += contentInsets_.top + contentInsets_.bottom;
    // System buttons keep a comfortable height for a finger.
    if (type_ == UIButtonType::System && s.height < 30) s.height = 30;
    return {std::ceil(s.width), std::ceil(s.height)};
}

// Same measurement as sizeThatFits; the zero size passed has no effect.
CGSize UIButton::intrinsicContentSize() const { return sizeThatFits({0, 0}); }

// With no label of its own, the visible title text is spoken.
std::string UIButton::accessibilityLabel() const {
    std::string own = UIControl::accessibilityLabel();
    if (!own.empty()) return own;
    return titleLabel_->text();
}

UIAccessibilityTraits UIButton::accessibilityTraits() const {
    return UIControl::accessibilityTraits() | UIAccessibilityTraitButton;
}

}  // namespace ui
