#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/core/CALayer.h"
#include "ui/core/Geometry.h"
#include "ui/core/NSLayoutAnchor.h"  // Auto Layout anchors (layout helper)
#include "ui/core/UIColor.h"
#include "ui/core/UIImage.h"
#include "ui/core/UIResponder.h"

typedef struct _cairo cairo_t;

namespace ui {

class UIView;
class UIWindow;             // the host's window, a UIView
class UIGestureRecognizer;  // defined with the gestures
struct AutoLayoutViewState; // the layout engine's per-view record

using UIViewPtr = std::shared_ptr<UIView>;

enum class UIViewContentMode {
    ScaleToFill, ScaleAspectFit, ScaleAspectFill, Redraw, Center, Top, Bottom, Left, Right,
    TopLeft, TopRight, BottomLeft, BottomRight
};

using UIViewAutoresizing = std::uint32_t;
inline constexpr UIViewAutoresizing UIViewAutoresizingNone = 0;
inline constexpr UIViewAutoresizing UIViewAutoresizingFlexibleLeftMargin = 1u << 0;
inline constexpr UIViewAutoresizing UIViewAutoresizingFlexibleWidth = 1u << 1;
inline constexpr UIViewAutoresizing UIViewAutoresizingFlexibleRightMargin = 1u << 2;
inline constexpr UIViewAutoresizing UIViewAutoresizingFlexibleTopMargin = 1u << 3;
inline constexpr UIViewAutoresizing UIViewAutoresizingFlexibleHeight = 1u << 4;
inline constexpr UIViewAutoresizing UIViewAutoresizingFlexibleBottomMargin = 1u << 5;

using UIAccessibilityTraits = std::uint64_t;
inline constexpr UIAccessibilityTraits UIAccessibilityTraitNone = 0;
inline constexpr UIAccessibilityTraits UIAccessibilityTraitButton = 1ull << 0;
inline constexpr UIAccessibilityTraits UIAccessibilityTraitLink = 1ull << 1;
inline constexpr UIAccessibilityTraits UIAccessibilityTraitImage = 1ull << 2;
inline constexpr UIAccessibilityTraits UIAccessibilityTraitSelected = 1ull << 3;
inline constexpr UIAccessibilityTraits UIAccessibilityTraitStaticText = 1ull << 6;
inline constexpr UIAccessibilityTraits UIAccessibilityTraitNotEnabled = 1ull << 8;
inline constexpr UIAccessibilityTraits UIAccessibilityTraitHeader = 1ull << 16;
inline constexpr UIAccessibilityTraits UIAccessibilityTraitAdjustable = 1ull << 12;

enum class UILayoutConstraintAxis { Horizontal, Vertical };
using UILayoutPriority = float;
inline constexpr UILayoutPriority UILayoutPriorityRequired = 1000;
inline constexpr UILayoutPriority UILayoutPriorityDefaultHigh = 750;
inline constexpr UILayoutPriority UILayoutPriorityDefaultLow = 250;
inline constexpr CGFloat UIViewNoIntrinsicMetric = -1;

// Hooks the Auto Layout engine installs so views stay free of it; each may
// be empty. Called on the main thread.
struct UIViewLayoutHooks {
    // Before layoutSubviews runs on `view`: solve and apply frames.
    std::function<void(UIView& view)> willLayoutSubviews;
    // The view's intrinsic content size changed.
    std::function<void(UIView& view)> intrinsicContentSizeInvalidated;
    // The view moved to a new superview (or none): drop constraints that
    // now cross trees.
    std::function<void(UIView& view)> didMoveToSuperview;
    // updateConstraintsIfNeeded on a view whose constraints are stale.
    std::function<void(UIView& view)> updateConstraintsIfNeeded;
    // The view's size or center changed, or whether it keeps its frame.
    std::function<void(UIView& view)> geometryChanged;
};

// A rectangle on screen with subviews, drawn by its layer. Held by
// shared_ptr (create with make<T>()); the superview holds its subviews,
// a subview points back to its superview without owning it.
class UIView : public UIResponder, public CALayerDelegate, public std::enable_shared_from_this<UIView> {
public:
    template <class T = UIView, class... Args>
    static std::shared_ptr<T> make(Args&&... args) {
        auto v = std::make_shared<T>(std::forward<Args>(args)...);
        return v;
    }
    UIView();
    explicit UIView(const CGRect& frame);
    ~UIView() override;
    UIView(const UIView&) = delete;
    UIView& operator=(const UIView&) = delete;

    // The class name tests and the driver find views by ("UILabel").
    virtual std::string className() const { return "UIView"; }

    // Geometry (kept by the layer).
    CGRect frame() const { return layer_->frame(); }
    void setFrame(const CGRect& frame);
    const CGRect& bounds() const { return layer_->bounds(); }
    void setBounds(const CGRect& bounds);
    CGPoint center() const { return layer_->position(); }
    void setCenter(CGPoint center);
    const CGAffineTransform& transform() const { return layer_->affineTransform(); }
    void setTransform(const CGAffineTransform& t);
    CALayer& layer() const { return *layer_; }
    const CALayerPtr& layerPtr() const { return layer_; }

    // Hierarchy.
    UIView* superview() const { return superview_; }
    const std::vector<UIViewPtr>& subviews() const { return subviews_; }
    void addSubview(UIViewPtr view);
    void insertSubviewAtIndex(UIViewPtr view, std::size_t index);
    void insertSubviewBelow(UIViewPtr view, const UIView* sibling);
    void insertSubviewAbove(UIViewPtr view, const UIView* sibling);
    void bringSubviewToFront(const UIView* view);
    void sendSubviewToBack(const UIView* view);
    void exchangeSubviews(std::size_t a, std::size_t b);
    void removeFromSuperview();
    bool isDescendantOfView(const UIView* view) const;
    // This view or the first descendant (depth first) with the tag.
    UIView* viewWithTag(long tag);
    // The window at the top of the tree, or null when not in one.
    UIWindow* window() const;
    // Non-null only for the window itself.
    virtual UIWindow* asWindow() { return nullptr; }

    virtual void willMoveToSuperview(UIView* /*newSuperview*/) {}
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(UIWindow* /*newWindow*/) {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(UIView* /*subview*/) {}
    virtual void willRemoveSubview(UIView* /*subview*/) {}

    // Looks.
    bool isHidden() const { return layer_->isHidden(); }
    void setHidden(bool hidden);
    double alpha() const { return layer_->opacity(); }
    void setAlpha(double alpha);
    const UIColorPtr& backgroundColor() const { return layer_->backgroundColor(); }
    virtual void setBackgroundColor(UIColorPtr color);
    bool clipsToBounds() const { return layer_->masksToBounds(); }
    void setClipsToBounds(bool clips);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    // Own tint, else the nearest ancestor's, else the system tint.
    UIColorPtr tintColor() const;
    void setTintColor(UIColorPtr color);
    // The tint set on this view itself; null when it inherits one.
    const UIColorPtr& ownTintColor() const { return tintColor_; }
    virtual void tintColorDidChange() {}
    UIViewContentMode contentMode() const { return contentMode_; }
    void setContentMode(UIViewContentMode mode);

    // Events.
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool enabled) { multipleTouchEnabled_ = enabled; }
    bool isExclusiveTouch() const { return exclusiveTouch_; }
    void setExclusiveTouch(bool e) { exclusiveTouch_ = e; }
    // `point` in this view's bounds space. Hidden, nearly transparent
    // (alpha < 0.01) and non-interactive views, and points outside the
    // view, give null; the topmost subview that takes the point wins.
    virtual UIView* hitTest(CGPoint point, UIEvent* event);
    virtual bool pointInside(CGPoint point, UIEvent* event) const;
    UIResponder* nextResponder() const override;

    // Gesture recognizers. add/remove are defined with the gestures (the
    // recognizer learns its view there); the list is kept here.
    const std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizers() const { return gestureRecognizers_; }
    void addGestureRecognizer(std::shared_ptr<UIGestureRecognizer> recognizer);
    void removeGestureRecognizer(const UIGestureRecognizer* recognizer);
    // Storage the gestures' code manages; do not use elsewhere.
    std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizerStorage() { return gestureRecognizers_; }

    // Coordinates. A null view means the window (the root of the tree).
    CGPoint convertPointToView(CGPoint point, const UIView* view) const;
    CGPoint convertPointFromView(CGPoint point, const UIView* view) const;
    CGRect convertRectToView(const CGRect& rect, const UIView* view) const;
    CGRect convertRectFromView(const CGRect& rect, const UIView* view) const;

    // Layout.
    UIViewAutoresizing autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(UIViewAutoresizing mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool a) { autoresizesSubviews_ = a; }
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Lays out this view and its subtree when marked (from the top down).
    void layoutIfNeeded();
    virtual void layoutSubviews();
    virtual CGSize sizeThatFits(CGSize size) const;
    void sizeToFit();
    virtual CGSize intrinsicContentSize() const { return {UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric}; }
    void invalidateIntrinsicContentSize();
    // Distances used by baseline alignment: from the top to the first
    // baseline, from the bottom to the last.
    virtual CGFloat firstBaselineOffsetFromTop() const { return bounds().height(); }
    virtual CGFloat lastBaselineOffsetFromBottom() const { return 0; }

    UILayoutPriority contentHuggingPriority(UILayoutConstraintAxis axis) const;
    void setContentHuggingPriority(UILayoutPriority p, UILayoutConstraintAxis axis);
    UILayoutPriority contentCompressionResistancePriority(UILayoutConstraintAxis axis) const;
    void setContentCompressionResistancePriority(UILayoutPriority p, UILayoutConstraintAxis axis);
    bool translatesAutoresizingMaskIntoConstraints() const { return translatesAutoresizing_; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool t);
    virtual void updateConstraints() {}
    void setNeedsUpdateConstraints();
    bool needsUpdateConstraints() const { return needsUpdateConstraints_; }
    void clearNeedsUpdateConstraints() { needsUpdateConstraints_ = false; }
    void updateConstraintsIfNeeded();
    // The layout engine's record for this view (created by the engine).
    std::shared_ptr<AutoLayoutViewState>& autoLayoutState() { return autoLayoutState_; }
    static UIViewLayoutHooks& layoutHooks();

    // --- Auto Layout (layout helper; defined in ui/core/AutoLayout.cpp) ---
    NSLayoutXAxisAnchor leftAnchor() { return {this, NSLayoutAttribute::Left}; }
    NSLayoutXAxisAnchor rightAnchor() { return {this, NSLayoutAttribute::Right}; }
    NSLayoutXAxisAnchor leadingAnchor() { return {this, NSLayoutAttribute::Leading}; }
    NSLayoutXAxisAnchor trailingAnchor() { return {this, NSLayoutAttribute::Trailing}; }
    NSLayoutXAxisAnchor centerXAnchor() { return {this, NSLayoutAttribute::CenterX}; }
    NSLayoutYAxisAnchor topAnchor() { return {this, NSLayoutAttribute::Top}; }
    NSLayoutYAxisAnchor bottomAnchor() { return {this, NSLayoutAttribute::Bottom}; }
    NSLayoutYAxisAnchor centerYAnchor() { return {this, NSLayoutAttribute::CenterY}; }
    NSLayoutYAxisAnchor firstBaselineAnchor() { return {this, NSLayoutAttribute::FirstBaseline}; }
    NSLayoutYAxisAnchor lastBaselineAnchor() { return {this, NSLayoutAttribute::LastBaseline}; }
    NSLayoutDimension widthAnchor() { return {this, NSLayoutAttribute::Width}; }
    NSLayoutDimension heightAnchor() { return {this, NSLayoutAttribute::Height}; }
    UILayoutGuide& safeAreaLayoutGuide();
    UILayoutGuide& layoutMarginsGuide();
    void addLayoutGuide(const std::shared_ptr<UILayoutGuide>& guide);
    void removeLayoutGuide(const UILayoutGuide* guide);
    std::vector<std::shared_ptr<UILayoutGuide>> layoutGuides() const;
    // The constraints held by this view (activated with it as the nearest
    // common ancestor of their items).
    std::vector<NSLayoutConstraintPtr> constraints() const;
    void addConstraint(const NSLayoutConstraintPtr& c);
    void addConstraints(const std::vector<NSLayoutConstraintPtr>& cs);
    void removeConstraint(const NSLayoutConstraintPtr& c);
    void removeConstraints(const std::vector<NSLayoutConstraintPtr>& cs);
    // The smallest (UILayoutFittingCompressedSize) or largest
    // (UILayoutFittingExpandedSize) size, or the one nearest `target`, that
    // the view's constraints allow; a priority of 1000 fixes that axis.
    CGSize systemLayoutSizeFittingSize(CGSize target, float horizontalPriority = 50, float verticalPriority = 50);
    bool hasAmbiguousLayout();
    // The active constraints that name this view, for debugging.
    std::vector<NSLayoutConstraintPtr> constraintsAffectingLayoutForAxis(UILayoutConstraintAxis axis) const;
    // --- end Auto Layout ---

    UIEdgeInsets layoutMargins() const { return layoutMargins_; }
    void setLayoutMargins(const UIEdgeInsets& margins);
    virtual void layoutMarginsDidChange() {}
    // The window's insets that overlap this view, in its own space.
    UIEdgeInsets safeAreaInsets() const;
    virtual void safeAreaInsetsDidChange() {}

    // Drawing. drawRect gets a context in this view's bounds space; it runs
    // when the window draws a frame that covers the view after
    // setNeedsDisplay (or after something else changed there, so it must draw
    // the same for the same state). A view whose looks depend on state its
    // setters keep must call setNeedsDisplay (setNeedsLayout does too).
    void setNeedsDisplay();
    void setNeedsDisplayInRect(const CGRect&) { setNeedsDisplay(); }
    virtual void drawRect(cairo_t* /*cr*/, const CGRect& /*rect*/) {}
    // Whether drawRect paints anything (default false: only background,
    // border and subviews draw). Views that override drawRect return true.
    virtual bool drawsContent() const { return false; }
    // Where drawRect may paint, in bounds space; the renderer clips it there
    // and redraws that much when the view changes. The bounds and 2 points
    // around them (glyphs and strokes that overhang).
    virtual CGRect drawingExtent() const { return bounds().insetBy(-2, -2); }
    void drawLayer(CALayer& layer, cairo_t* cr) override;
    bool layerCanShow() const override;
    // Whether the view can be seen now: in a window, and neither it nor an
    // ancestor hidden. Timers that only change looks (image animations,
    // spinners) run only while it holds.
    bool isShowing() const { return layer_->canShow(); }
    // Told to the whole subtree when isShowing may have changed (moved into
    // or out of a window, or it or an ancestor hidden or shown).
    virtual void showingMayHaveChanged() {}
    // The view and its subtree as an image at `scale` (the screen's when 0).
    UIImagePtr snapshotImage(double scale = 0) const;
    // Only the part `rect` (bounds space) of it, as the same pixels cut
    // from the whole image would give, without drawing the whole; null when
    // the part holds no pixel.
    UIImagePtr snapshotImage(const CGRect& rect, double scale = 0) const;
    // A plain view that shows that image.
    UIViewPtr snapshotView() const;

    // Bookkeeping.
    long tag() const { return tag_; }
    void setTag(long tag) { tag_ = tag; }

    // Accessibility.
    bool isAccessibilityElement() const { return accessibilityElement_; }
    void setIsAccessibilityElement(bool e) { accessibilityElement_ = e; }
    virtual std::string accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string s) { accessibilityLabel_ = std::move(s); }
    virtual std::string accessibilityValue() const { return accessibilityValue_; }
    void setAccessibilityValue(std::string s) { accessibilityValue_ = std::move(s); }
    std::string accessibilityHint() const { return accessibilityHint_; }
    void setAccessibilityHint(std::string s) { accessibilityHint_ = std::move(s); }
    virtual UIAccessibilityTraits accessibilityTraits() const { return accessibilityTraits_; }
    void setAccessibilityTraits(UIAccessibilityTraits t) { accessibilityTraits_ = t; }
    const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(std::string s) { accessibilityIdentifier_ = std::move(s); }

    // For the window: the insets of the screen's unsafe edges. A view out
    // of any window that is laid out ahead of being shown takes the insets
    // it will have there (they count only while it has no superview).
    void setRootSafeAreaInsets(const UIEdgeInsets& insets);

protected:
    // Called after the bounds' size changed: resizes autoresizing subviews.
    virtual void boundsSizeDidChange(CGSize oldSize);

private:
    void attach(UIViewPtr view, std::size_t index);
    void detachFromSuperview(bool notify);
    void notifyWindowChange(UIWindow* oldWindow, UIWindow* newWindow);
    void propagateTintChange();
    void propagateSafeAreaChange();
    void geometryDidChange();
    void resizeSubviews(CGSize oldSize);
    CGAffineTransform transformToSuperview() const;
    CGAffineTransform transformToRoot() const;

    CALayerPtr layer_;
    UIView* superview_ = nullptr;
    std::vector<UIViewPtr> subviews_;
    UIColorPtr tintColor_;
    UIViewContentMode contentMode_ = UIViewContentMode::ScaleToFill;
    bool opaque_ = false;
    bool userInteractionEnabled_ = true;
    bool multipleTouchEnabled_ = false;
    bool exclusiveTouch_ = false;
    UIViewAutoresizing autoresizingMask_ = UIViewAutoresizingNone;
    bool autoresizesSubviews_ = true;
    bool needsLayout_ = true;
    bool needsUpdateConstraints_ = true;
    bool translatesAutoresizing_ = true;
    UILayoutPriority hugging_[2] = {UILayoutPriorityDefaultLow, UILayoutPriorityDefaultLow};
    UILayoutPriority compression_[2] = {UILayoutPriorityDefaultHigh, UILayoutPriorityDefaultHigh};
    std::shared_ptr<AutoLayoutViewState> autoLayoutState_;
    UIEdgeInsets layoutMargins_{8, 8, 8, 8};
    UIEdgeInsets rootSafeArea_;
    std::vector<std::shared_ptr<UIGestureRecognizer>> gestureRecognizers_;
    long tag_ = 0;
    bool accessibilityElement_ = false;
    std::string accessibilityLabel_;
    std::string accessibilityValue_;
    std::string accessibilityHint_;
    UIAccessibilityTraits accessibilityTraits_ = UIAccessibilityTraitNone;
    std::string accessibilityIdentifier_;
};

}  // namespace ui
