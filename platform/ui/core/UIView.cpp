/*
 * Implements the view tree on top of a CALayer that stores frame, bounds, visibility and contents,
 * with the view as the layer's delegate. Subviews are owned by shared pointers in back-to-front
 * order, and superview_ is a raw back pointer. Adding and removing run through attach and
 * detachFromSuperview. These send the will and did superview and window callbacks in a fixed
 * order, then pass tint, safe-area, layout and showing changes down the moved subtree. Geometry
 * setters mark layout and apply autoresizing. layoutIfNeeded updates constraints, then runs
 * layoutSubviews, then recurses. Process-wide hooks let a layout engine observe these events.
 */
#include "ui/core/UIView.h"

#include <algorithm>

#include <cairo.h>

#include "ui/core/Render.h"
#include "ui/core/UIGestureRecognizer.h"

namespace ui {

namespace {
// Visits depth first, each view before its subviews.
template <class F>
void forSubtree(UIView& view, const F& f) {
    f(view);
    // Copy: a callback may change the hierarchy.
    const auto subviews = view.subviews();
    for (const auto& s : subviews) forSubtree(*s, f);
}
}  // namespace

// Setting the delegate makes the layer call back into drawLayer for content.
UIView::UIView() : layer_(CALayer::layer()) { layer_->setDelegate(this); }

UIView::UIView(const CGRect& frame) : UIView() { setFrame(frame); }

UIView::~UIView() {
    // Recognizers still taking part in a gesture must not reach this view.
    for (auto& gr : gestureRecognizers_) gr->detachFromView();
    layer_->setDelegate(nullptr);
    // Subviews still referenced elsewhere are left with no superview instead of a pointer to a
    // destroyed view.
    for (auto& s : subviews_) s->superview_ = nullptr;
}

UIViewLayoutHooks& UIView::layoutHooks() {
    // One set of hooks is shared by every view, and each call site skips a hook that is empty.
    static UIViewLayoutHooks hooks;
    return hooks;
}

// --- geometry ----------------------------------------------------------------

void UIView::setFrame(const CGRect& frame) {
    // Size and center are captured before the layer changes, so geometryDidChange fires once for a
    // size or position change, after subviews were resized.
    const CGSize old = bounds().size;
    const CGPoint oldCenter = center();
    layer_->setFrame(frame);
    if (bounds().size != old) boundsSizeDidChange(old);
    if (bounds().size != old || center() != oldCenter) geometryDidChange();
}

void UIView::setBounds(const CGRect& b) {
    const CGSize old = bounds().size;
    layer_->setBounds(b);
    // An origin-only change, such as scrolling, never calls geometryDidChange.
    if (bounds().size != old) {
        boundsSizeDidChange(old);
        geometryDidChange();
    } else if (!subviews_.empty()) {
        setNeedsLayout();  // scrolled: subviews may lay out by the visible part
    }
}

void UIView::setCenter(CGPoint c) {
    const CGPoint old = center();
    layer_->setPosition(c);
    if (center() != old) geometryDidChange();
}

void UIView::geometryDidChange() {
    if (auto& hook = layoutHooks().geometryChanged) hook(*this);
}

void UIView::setTransform(const CGAffineTransform& t) { layer_->setAffineTransform(t); }

void UIView::boundsSizeDidChange(CGSize oldSize) {
    setNeedsLayout();
    if (contentMode_ == UIViewContentMode::Redraw) setNeedsDisplay();
    if (autoresizesSubviews_) resizeSubviews(oldSize);
    propagateSafeAreaChange();
}

void UIView::resizeSubviews(CGSize oldSize) {
    const CGSize now = bounds().size;
    // One axis: the margins and size that flex share the change in
    // proportion to their current lengths (equally when all are zero).
    auto flex = [](double delta, double lead, double size, double trail, bool fLead, bool fSize, bool fTrail,
                   double& outLead, double& outSize) {
        // Worked example: width grows from 100 to 200, and a subview at x 20 with width 60 has a
        // flexible width and right margin. Total is 60 + 20 = 80, the width gets 100 * 60 / 80 =
        // 75 and becomes 135, x stays 20, and the right margin becomes 45.
        outLead = lead;
        outSize = size;
        const double total = (fLead ? lead : 0) + (fSize ? size : 0) + (fTrail ? trail : 0);
        const int count = int(fLead) + int(fSize) + int(fTrail);
        // Nothing flexible or no change leaves the axis as it was.
        if (count == 0 || delta == 0) return;
        // With every flexible part zero the change splits evenly, e.g. three parts and delta 30
        // give 10 each.
        auto share = [&](double part) { return total > 0 ? delta * part / total : delta / count; };
        if (fLead) outLead += share(lead);
        if (fSize) outSize += share(size);
    };
    for (auto& s : subviews_) {
        const UIViewAutoresizing m = s->autoresizingMask_;
        if (m == UIViewAutoresizingNone) continue;
        const CGRect f = s->frame();
        double x, w, y, h;
        flex(now.width - oldSize.width, f.minX(), f.width(), oldSize.width - f.maxX(),
             m & UIViewAutoresizingFlexibleLeftMargin, m & UIViewAutoresizingFlexibleWidth,
             m & UIViewAutoresizingFlexibleRightMargin, x, w);
        flex(now.height - oldSize.height, f.minY(), f.height(), oldSize.height - f.maxY(),
             m & UIViewAutoresizingFlexibleTopMargin, m & UIViewAutoresizingFlexibleHeight,
             m & UIViewAutoresizingFlexibleBottomMargin, y, h);
        // A shrink can push width or height below zero, which is clamped to 0.
        s->setFrame({x, y, std::max(0.0, w), std::max(0.0, h)});
    }
}

// --- hierarchy ---------------------------------------------------------------

UIWindow* UIView::window() const {
    const UIView* v = this;
    while (v->superview_) v = v->superview_;
    // A detached tree returns null here, since its root is not a window.
    return const_cast<UIView*>(v)->asWindow();
}

bool UIView::isDescendantOfView(const UIView* view) const {
    for (const UIView* v = this; v; v = v->superview_)
        if (v == view) return true;
    return false;
}

void UIView::addSubview(UIViewPtr view) { attach(std::move(view), subviews_.size()); }

void UIView::insertSubviewAtIndex(UIViewPtr view, std::size_t index) { attach(std::move(view), index); }

void UIView::insertSubviewBelow(UIViewPtr view, const UIView* sibling) {
    if (!view || view.get() == sibling) return;
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const UIViewPtr& v) { return v.get() == sibling; });
    // An unknown sibling puts the view at the front.
    attach(std::move(view), it == subviews_.end() ? subviews_.size() : std::size_t(it - subviews_.begin()));
}

void UIView::insertSubviewAbove(UIViewPtr view, const UIView* sibling) {
    if (!view || view.get() == sibling) return;
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const UIViewPtr& v) { return v.get() == sibling; });
    // One past the sibling's index puts the view directly above it.
    attach(std::move(view), it == subviews_.end() ? subviews_.size() : std::size_t(it - subviews_.begin()) + 1);
}

void UIView::bringSubviewToFront(const UIView* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const UIViewPtr& v) { return v.get() == view; });
    if (it == subviews_.end()) return;
    // Rotation moves the view to the end, which is frontmost, and keeps the others in order.
    std::rotate(it, it + 1, subviews_.end());
    (*std::prev(subviews_.end()))->setNeedsDisplay();
}

void UIView::sendSubviewToBack(const UIView* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const UIViewPtr& v) { return v.get() == view; });
    if (it == subviews_.end()) return;
    // Rotation moves the view to index 0, which is rearmost, and keeps the others in order.
    std::rotate(subviews_.begin(), it, it + 1);
    subviews_.front()->setNeedsDisplay();
}

void UIView::exchangeSubviews(std::size_t a, std::size_t b) {
    if (a >= subviews_.size() || b >= subviews_.size()) return;
    std::swap(subviews_[a], subviews_[b]);
    subviews_[a]->setNeedsDisplay();
    subviews_[b]->setNeedsDisplay();
}

void UIView::attach(UIViewPtr view, std::size_t index) {
    // A view cannot hold itself or one of its ancestors.
    if (!view || isDescendantOfView(view.get())) return;
    if (view->superview_ == this) {
        // A move among siblings: no superview or window change to report.
        // `index` counts the view in its old place.
        const auto old = std::find(subviews_.begin(), subviews_.end(), view);
        // Example: in [A, B, C], moving A to index 2 lowers the index to 1, and after A is removed
        // the result is [B, A, C].
        if (old != subviews_.end() && std::size_t(old - subviews_.begin()) < index) --index;
        // No notify, since the view keeps the same superview.
        view->detachFromSuperview(false);
        index = std::min(index, subviews_.size());
        subviews_.insert(subviews_.begin() + std::ptrdiff_t(index), view);
        view->superview_ = this;
        view->setNeedsDisplay();  // it stands in front of or behind others now
        return;
    }
    // Old window and tint are read before the move so the differences can be reported after it.
    UIWindow* oldWindow = view->window();
    UIWindow* newWindow = window();
    const UIColorPtr oldTint = view->tintColor();
    view->willMoveToSuperview(this);
    // willMoveToWindow reaches the whole subtree while it still hangs in its old place.
    if (oldWindow != newWindow) forSubtree(*view, [&](UIView& v) { v.willMoveToWindow(newWindow); });
    // A view under another superview is removed from it with willRemoveSubview sent there.
    if (view->superview_) view->detachFromSuperview(true);
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + std::ptrdiff_t(index), view);
    view->superview_ = this;
    didAddSubview(view.get());
    view->didMoveToSuperview();
    if (auto& hook = layoutHooks().didMoveToSuperview) hook(*view);
    if (oldWindow != newWindow) forSubtree(*view, [](UIView& v) { v.didMoveToWindow(); });
    // Tint is compared, not assumed, since a subtree with its own tint or one inherited the same
    // way sees no change.
    if (!sameColor(oldTint, view->tintColor())) view->propagateTintChange();
    view->propagateSafeAreaChange();
    setNeedsLayout();
    view->setNeedsDisplay();
    forSubtree(*view, [](UIView& v) { v.showingMayHaveChanged(); });
}

void UIView::detachFromSuperview(bool notify) {
    UIView* parent = superview_;
    if (!parent) return;
    if (notify) parent->willRemoveSubview(this);
    auto& list = parent->subviews_;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const UIViewPtr& v) { return v.get() == this; }),
               list.end());
    superview_ = nullptr;
}

void UIView::removeFromSuperview() {
    UIView* parent = superview_;
    if (!parent) return;
    // Holds a reference so the view survives erasing itself from the parent's list.
    auto self = shared_from_this();  // the superview held the last reference
    UIWindow* oldWindow = window();
    const bool wasShowing = isShowing();
    const UIColorPtr oldTint = tintColor();
    willMoveToSuperview(nullptr);
    if (oldWindow) forSubtree(*this, [](UIView& v) { v.willMoveToWindow(nullptr); });
    detachFromSuperview(true);
    didMoveToSuperview();
    if (auto& hook = layoutHooks().didMoveToSuperview) hook(*this);
    if (oldWindow) forSubtree(*this, [](UIView& v) { v.didMoveToWindow(); });
    if (!sameColor(oldTint, tintColor())) propagateTintChange();
    parent->setNeedsLayout();
    // Reports with whether the view showed before removal.
    noteDisplayChange(wasShowing);
    if (oldWindow) forSubtree(*this, [](UIView& v) { v.showingMayHaveChanged(); });
}

// Searches this view first, then subviews depth first in back-to-front order, and returns the
// first match.
UIView* UIView::viewWithTag(long tag) {
    if (tag_ == tag) return this;
    for (auto& s : subviews_)
        if (UIView* found = s->viewWithTag(tag)) return found;
    return nullptr;
}

// --- looks -------------------------------------------------------------------

void UIView::setHidden(bool hidden) {
    // Unchanged values return early, so the subtree hears only of real changes.
    if (hidden == isHidden()) return;
    layer_->setHidden(hidden);
    forSubtree(*this, [](UIView& v) { v.showingMayHaveChanged(); });
}

void UIView::setAlpha(double alpha) { layer_->setOpacity(static_cast<float>(alpha)); }

void UIView::setBackgroundColor(UIColorPtr color) { layer_->setBackgroundColor(std::move(color)); }

void UIView::setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }

UIColorPtr UIView::tintColor() const {
    // The nearest view with its own tint decides, and the system tint is used when none has one.
    for (const UIView* v = this; v; v = v->superview_)
        if (v->tintColor_) return v->tintColor_;
    return UIColor::systemTintColor();
}

void UIView::setTintColor(UIColorPtr color) {
    tintColor_ = std::move(color);
    propagateTintChange();
}

void UIView::propagateTintChange() {
    tintColorDidChange();
    // Subviews with their own tint are skipped, and so is their whole subtree.
    for (auto& s : subviews_)
        if (!s->tintColor_) s->propagateTintChange();
    // Anything drawn in the tint draws again.
    setNeedsDisplay();
}

void UIView::setContentMode(UIViewContentMode mode) {
    contentMode_ = mode;
    setNeedsDisplay();
}

// --- events ------------------------------------------------------------------

bool UIView::pointInside(CGPoint point, UIEvent*) const { return bounds().contains(point); }

UIView* UIView::hitTest(CGPoint point, UIEvent* event) {
    // A hidden, nearly transparent (alpha below 0.01) or non-interactive view hides its whole
    // subtree from hits.
    if (isHidden() || alpha() < 0.01 || !userInteractionEnabled_) return nullptr;
    if (!pointInside(point, event)) return nullptr;
    // Subviews are tried frontmost first, each with the point mapped back through the inverse of
    // its own transform.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        UIView* sub = it->get();
        const CGPoint local = sub->transformToSuperview().inverted().apply(point);
        if (UIView* hit = sub->hitTest(local, event)) return hit;
    }
    return this;
}

UIResponder* UIView::nextResponder() const { return superview_; }

// --- coordinates -------------------------------------------------------------

CGAffineTransform UIView::transformToSuperview() const {
    // Bounds space is shifted to the bounds center, transformed, then moved to center. Example:
    // bounds 100 by 50 at origin 0, identity transform, center (60, 40) maps (0, 0) to (10, 15).
    const CGRect b = bounds();
    return CGAffineTransform::makeTranslation(-b.origin.x - b.size.width / 2, -b.origin.y - b.size.height / 2)
        .concat(transform())
        .concat(CGAffineTransform::makeTranslation(center().x, center().y));
}

CGAffineTransform UIView::transformToRoot() const {
    CGAffineTransform t;
    // The root's own bounds space is the window's space.
    for (const UIView* v = this; v->superview_; v = v->superview_) t = t.concat(v->transformToSuperview());
    return t;
}

CGPoint UIView::convertPointToView(CGPoint point, const UIView* view) const {
    const CGPoint inRoot = transformToRoot().apply(point);
    // A null view stands for the root's space.
    return view ? view->transformToRoot().inverted().apply(inRoot) : inRoot;
}

CGPoint UIView::convertPointFromView(CGPoint point, const UIView* view) const {
    const CGPoint inRoot = view ? view->transformToRoot().apply(point) : point;
    return transformToRoot().inverted().apply(inRoot);
}

CGRect UIView::convertRectToView(const CGRect& rect, const UIView* view) const {
    CGAffineTransform t = transformToRoot();
    if (view) t = t.concat(view->transformToRoot().inverted());
    return t.apply(rect);
}

CGRect UIView::convertRectFromView(const CGRect& rect, const UIView* view) const {
    CGAffineTransform t = view ? view->transformToRoot() : CGAffineTransform{};
    t = t.concat(transformToRoot().inverted());
    return t.apply(rect);
}

// --- layout ------------------------------------------------------------------

void UIView::setNeedsLayout() {
    needsLayout_ = true;
    // A view that draws itself may draw differently after its layout (a
    // label whose text changed asks for layout, not always for display).
    if (drawsContent())
        setNeedsDisplay();
    else
        noteDisplayChange(isShowing());
}

void UIView::layoutIfNeeded() {
    updateConstraintsIfNeeded();
    if (needsLayout_) {
        // The flag is cleared before layoutSubviews, so a request made during it stays set for the
        // next pass.
        needsLayout_ = false;
        if (auto& hook = layoutHooks().willLayoutSubviews) hook(*this);
        layoutSubviews();
    }
    // Iterates a copy because layout may change the subview list.
    const auto subviews = subviews_;
    for (auto& s : subviews) s->layoutIfNeeded();
}

void UIView::layoutSubviews() {}

CGSize UIView::sizeThatFits(CGSize) const { return bounds().size; }

void UIView::sizeToFit() {
    const CGRect f = frame();
    // The origin is kept, and only the size changes.
    const CGSize s = sizeThatFits(bounds().size);
    setFrame({f.origin, s});
}

void UIView::invalidateIntrinsicContentSize() {
    if (auto& hook = layoutHooks().intrinsicContentSizeInvalidated) hook(*this);
    // The superview is marked too, since it positions this view.
    if (superview_) superview_->setNeedsLayout();
    setNeedsLayout();
}

void UIView::setTranslatesAutoresizingMaskIntoConstraints(bool t) {
    if (t == translatesAutoresizing_) return;
    translatesAutoresizing_ = t;
    geometryDidChange();
}

UILayoutPriority UIView::contentHuggingPriority(UILayoutConstraintAxis axis) const { return hugging_[int(axis)]; }
void UIView::setContentHuggingPriority(UILayoutPriority p, UILayoutConstraintAxis axis) {
    hugging_[int(axis)] = p;
    setNeedsUpdateConstraints();
}
UILayoutPriority UIView::contentCompressionResistancePriority(UILayoutConstraintAxis axis) const {
    return compression_[int(axis)];
}
void UIView::setContentCompressionResistancePriority(UILayoutPriority p, UILayoutConstraintAxis axis) {
    compression_[int(axis)] = p;
    setNeedsUpdateConstraints();
}

void UIView::setNeedsUpdateConstraints() {
    needsUpdateConstraints_ = true;
    // Every ancestor is marked so each runs layoutSubviews on the next layoutIfNeeded.
    for (UIView* v = this; v; v = v->superview_) v->needsLayout_ = true;
    noteDisplayChange(isShowing());
}

void UIView::updateConstraintsIfNeeded() {
    if (!needsUpdateConstraints_) return;
    // The flag is cleared here only when no hook is set.
    if (auto& hook = layoutHooks().updateConstraintsIfNeeded) {
        hook(*this);
    } else {
        needsUpdateConstraints_ = false;
        updateConstraints();
    }
}

void UIView::setLayoutMargins(const UIEdgeInsets& margins) {
    if (margins == layoutMargins_) return;
    layoutMargins_ = margins;
    layoutMarginsDidChange();
    setNeedsLayout();
}

UIEdgeInsets UIView::safeAreaInsets() const {
    // A root returns the insets stored on it.
    if (!superview_) return rootSafeArea_;
    const UIEdgeInsets parentInsets = superview_->safeAreaInsets();
    if (parentInsets.isZero()) return {};
    const CGRect safe = superview_->bounds().insetBy(parentInsets);
    const CGRect mine = convertRectToView(bounds(), superview_);
    // Order is top, left, bottom, right. Example: parent 400 high with top inset 20 gives a child
    // at y 0 a top inset of 20, and a child at y 30 gets 0.
    return {std::max(0.0, safe.minY() - mine.minY()), std::max(0.0, safe.minX() - mine.minX()),
            std::max(0.0, mine.maxY() - safe.maxY()), std::max(0.0, mine.maxX() - safe.maxX())};
}

void UIView::setRootSafeAreaInsets(const UIEdgeInsets& insets) {
    if (insets == rootSafeArea_) return;
    rootSafeArea_ = insets;
    propagateSafeAreaChange();
}

void UIView::propagateSafeAreaChange() {
    // Only a window with unsafe edges has anything to pass down.
    const UIView* root = this;
    while (root->superview_) root = root->superview_;
    // The view that is itself the root always propagates, so clearing the root's insets is still
    // passed down.
    if (root->rootSafeArea_.isZero() && root != this) return;
    forSubtree(*this, [](UIView& v) {
        v.safeAreaInsetsDidChange();
        v.needsLayout_ = true;
    });
    noteDisplayChange(isShowing());
}

// --- drawing -----------------------------------------------------------------

void UIView::setNeedsDisplay() { layer_->setNeedsDisplay(); }

void UIView::drawLayer(CALayer&, cairo_t* cr) { drawRect(cr, bounds()); }

bool UIView::layerCanShow() const {
    const UIView* v = this;
    while (v->superview_) {
        v = v->superview_;
        if (v->isHidden()) return false;
    }
    // Only ancestors are checked for hidden, and the root must be a window.
    return const_cast<UIView*>(v)->asWindow() != nullptr;
}

UIImagePtr UIView::snapshotImage(double scale) const {
    cairo_surface_t* surface = renderToSurface(*this, scale);
    if (!surface) return nullptr;
    // A non-positive scale falls back to the screen scale. The surface is destroyed once the image
    // is made.
    auto image = UIImage::imageWithSurface(surface, scale > 0 ? scale : screenScale());
    cairo_surface_destroy(surface);
    return image;
}

UIImagePtr UIView::snapshotImage(const CGRect& rect, double scale) const {
    cairo_surface_t* surface = renderToSurface(*this, rect, scale);
    if (!surface) return nullptr;
    auto image = UIImage::imageWithSurface(surface, scale > 0 ? scale : screenScale());
    cairo_surface_destroy(surface);
    return image;
}

UIViewPtr UIView::snapshotView() const {
    // The copy has this view's size at origin zero and shows one static image of it.
    auto view = make<UIView>(CGRect{0, 0, bounds().size.width, bounds().size.height});
    view->layer().setContents(snapshotImage());
    return view;
}

}  // namespace ui
