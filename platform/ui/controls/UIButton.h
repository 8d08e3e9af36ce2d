/*
 * Declares the button control and its appearance proxy. Per-state values live in six
 * UIControlStateValues tables: the setters write them, the ...ForState getters read them with the
 * fallback to normal, and the current... getters apply that to state(). The title label and image
 * view are exposed by reference for styling, while the four virtual rect methods let a subclass
 * move the background, content, title and image.
 */
#pragma once

#include <optional>

#include "ui/controls/UIControl.h"
#include "ui/core/NSAttributedString.h"
#include "ui/core/UIImageView.h"
#include "ui/core/UILabel.h"

namespace ui {

// In the shown button code only Custom and System differ. Custom gets white default titles and
// untinted images. System gets a 30-point minimum height. The other types follow System in
// everything but that height.
enum class UIButtonType { Custom, System, DetailDisclosure, InfoLight, InfoDark, ContactAdd, Close };

class UIButton;

// Each setter records a closure that calls the button setter of the same name when the appearance
// is applied.
class UIButtonAppearance : public UIAppearanceProxy<UIButton> {
public:
    using UIAppearanceProxy::UIAppearanceProxy;
    void setTitleColor(UIColorPtr color, UIControlState state) const;
    void setBackgroundImage(UIImagePtr image, UIControlState state) const;
    void setTintColor(UIColorPtr color) const;
};

// A control that shows a title, an image and a background image chosen by
// its state (normal, highlighted, selected, selected|highlighted, disabled);
// a state without its own value shows the normal one. The title and the
// image sit side by side in the content rectangle (bounds minus
// contentEdgeInsets), each then moved by its own insets.
class UIButton : public UIControl {
public:
    UI_APPEARANCE_ACCESSORS(UIButtonAppearance)

    static std::shared_ptr<UIButton> buttonWithType(UIButtonType type);
    // Leaves the type at Custom.
    UIButton();
    explicit UIButton(const CGRect& frame);
    explicit UIButton(UIButtonType type);
    std::string className() const override { return "UIButton"; }
    UIButtonType buttonType() const { return type_; }

    // Setters for normal fill in for every state that has no value of its own; passing nullopt or
    // null removes a state's own value.
    void setTitle(std::optional<std::string> title, UIControlState state);
    void setAttributedTitle(NSAttributedStringPtr title, UIControlState state);
    void setTitleColor(UIColorPtr color, UIControlState state);
    void setTitleShadowColor(UIColorPtr color, UIControlState state);
    void setImage(UIImagePtr image, UIControlState state);
    void setBackgroundImage(UIImagePtr image, UIControlState state);

    std::optional<std::string> titleForState(UIControlState state) const;
    NSAttributedStringPtr attributedTitleForState(UIControlState state) const;
    UIColorPtr titleColorForState(UIControlState state) const;
    UIColorPtr titleShadowColorForState(UIControlState state) const;
    UIImagePtr imageForState(UIControlState state) const;
    UIImagePtr backgroundImageForState(UIControlState state) const;

    std::optional<std::string> currentTitle() const { return titleForState(state()); }
    UIColorPtr currentTitleColor() const { return titleColorForState(state()); }
    UIImagePtr currentImage() const { return imageForState(state()); }
    UIImagePtr currentBackgroundImage() const { return backgroundImageForState(state()); }

    // Every constructor calls setup, which creates both views, so these references stay valid for
    // the life of the button.
    UILabel& titleLabel() const { return *titleLabel_; }
    UIImageView& imageView() const { return *imageView_; }

    UIEdgeInsets contentEdgeInsets() const { return contentInsets_; }
    // Content insets shrink the content rectangle and add to the measured size; title and image
    // insets only move their part.
    void setContentEdgeInsets(const UIEdgeInsets& i);
    UIEdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(const UIEdgeInsets& i);
    UIEdgeInsets imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(const UIEdgeInsets& i);
    // Dimming to half alpha happens only when the state has no image of its own.
    bool adjustsImageWhenHighlighted() const { return adjustsImageWhenHighlighted_; }
    void setAdjustsImageWhenHighlighted(bool a);
    bool adjustsImageWhenDisabled() const { return adjustsImageWhenDisabled_; }
    void setAdjustsImageWhenDisabled(bool a);

    // Where the parts go for given bounds (overridable, as on the platform).
    virtual CGRect backgroundRectForBounds(const CGRect& bounds) const { return bounds; }
    // The default is the bounds inset by contentEdgeInsets.
    virtual CGRect contentRectForBounds(const CGRect& bounds) const;
    virtual CGRect titleRectForContentRect(const CGRect& contentRect) const;
    virtual CGRect imageRectForContentRect(const CGRect& contentRect) const;

    CGSize sizeThatFits(CGSize size) const override;
    CGSize intrinsicContentSize() const override;
    void layoutSubviews() override;
    void didMoveToWindow() override;
    void tintColorDidChange() override;
    std::string accessibilityLabel() const override;
    UIAccessibilityTraits accessibilityTraits() const override;

protected:
    // Re-resolves every part for the new state.
    void stateDidChange() override;

private:
    friend class UIButtonAppearance;
    void setup();
    void updateContents();
    CGSize titleSize(CGFloat maxWidth) const;
    CGSize imageSize() const;
    UIColorPtr defaultTitleColor(UIControlState state) const;

    UIButtonType type_ = UIButtonType::Custom;
    // The plain and attributed titles are kept apart; an attributed title for the state, or for
    // normal, hides the plain one.
    UIControlStateValues<std::string> titles_;
    UIControlStateValues<NSAttributedStringPtr> attributedTitles_;
    UIControlStateValues<UIColorPtr> titleColors_;
    UIControlStateValues<UIColorPtr> shadowColors_;
    UIControlStateValues<UIImagePtr> images_;
    UIControlStateValues<UIImagePtr> backgrounds_;
    // Kept behind the other parts after each layout.
    std::shared_ptr<UIImageView> backgroundView_;
    std::shared_ptr<UIImageView> imageView_;
    std::shared_ptr<UILabel> titleLabel_;
    UIEdgeInsets contentInsets_;
    UIEdgeInsets titleInsets_;
    UIEdgeInsets imageInsets_;
    bool adjustsImageWhenHighlighted_ = true;
    bool adjustsImageWhenDisabled_ = true;
};

using UIButtonPtr = std::shared_ptr<UIButton>;

}  // namespace ui
