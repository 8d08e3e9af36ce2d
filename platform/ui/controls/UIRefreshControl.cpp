/*
 * Watches the scroll view it is added to through a scroll observer. The observer is added in
 * didMoveToSuperview and removed in willMoveToSuperview and in the destructor. Each scroll report
 * works out how far the content is pulled past its minimum offset. A live drag reaching
 * kTriggerDistance starts refreshing, at most once per drag, and the top inset grows by
 * kTriggerDistance so the spinner stays in view. endRefreshing removes that inset and scrolls back
 * when needed; insetApplied_ keeps the adding and removing paired.
 */
#include "ui/controls/UIRefreshControl.h"

#include "ui/core/UIScrollView.h"

namespace ui {

// Starts just above the content origin, kTriggerDistance tall.
UIRefreshControl::UIRefreshControl() : UIControl(CGRect{0, -kTriggerDistance, 320, kTriggerDistance}) {
    spinner_ = UIView::make<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::Gray);
    // The spinner's visibility is set by hand here, not tied to stopping it.
    spinner_->setHidesWhenStopped(false);
    spinner_->setHidden(true);
    addSubview(spinner_);
    // A table often gets its width only after the control is added: the
    // control spans it, whatever it becomes, so the spinner stays centred.
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
}

UIRefreshControl::~UIRefreshControl() {
    if (auto* sv = scrollView()) sv->removeScrollObserver(this);
}

UIScrollView* UIRefreshControl::scrollView() const { return dynamic_cast<UIScrollView*>(superview()); }

void UIRefreshControl::willMoveToSuperview(UIView*) {
    // Unregisters from the current scroll view before the move, because afterwards scrollView()
    // reports the new parent.
    if (auto* sv = scrollView()) sv->removeScrollObserver(this);
}

void UIRefreshControl::didMoveToSuperview() {
    UIControl::didMoveToSuperview();
    if (auto* sv = scrollView()) {
        sv->addScrollObserver(this, [this](UIScrollView& s, bool ended) { scrolled(s, ended); });
        setFrame({0, -kTriggerDistance, sv->bounds().width(), kTriggerDistance});
        // Sent to the back so the scroll view's other subviews draw over it.
        sv->sendSubviewToBack(this);
    }
}

void UIRefreshControl::layoutSubviews() {
    UIControl::layoutSubviews();
    const CGRect b = bounds();
    const CGSize s = spinner_->intrinsicContentSize();
    spinner_->setFrame({b.midX() - s.width / 2, b.midY() - s.height / 2, s.width, s.height});
}

void UIRefreshControl::tintColorDidChange() { spinner_->setColor(tintColor()); }

void UIRefreshControl::setAttributedTitle(NSAttributedStringPtr title) {
    title_ = std::move(title);
    setNeedsDisplay();
}

void UIRefreshControl::scrolled(UIScrollView& sv, bool endedDragging) {
    // Example without the extra inset: minimum y 0 and offset y -70 give pulled 70, past the
    // 60-point trigger.
    const double pulled = sv.minimumContentOffset().y - sv.contentOffset().y + (insetApplied_ ? kTriggerDistance : 0);
    spinner_->setHidden(!refreshing_ && pulled <= 0);
    if (endedDragging) {
        // Any drag's end re-arms the trigger, so each drag starts at most one refresh.
        armed_ = true;
        if (refreshing_ && !insetApplied_) {
            // Keep the spinner in sight while the work runs.
            UIEdgeInsets inset = sv.contentInset();
            inset.top += kTriggerDistance;
            sv.setContentInset(inset);
            insetApplied_ = true;
        }
        return;
    }
    // Only an armed, live drag fires. Clearing armed_ stops the same drag from firing again while
    // it stays past the distance.
    if (!refreshing_ && armed_ && sv.isDragging() && pulled >= kTriggerDistance) {
        armed_ = false;
        beginRefreshing();
        sendActionsForControlEvents(UIControlEventValueChanged);
    }
}

void UIRefreshControl::beginRefreshing() {
    if (refreshing_) return;
    refreshing_ = true;
    spinner_->setHidden(false);
    spinner_->startAnimating();
    auto* sv = scrollView();
    // During a drag the inset is not added here; scrolled adds it when the drag ends.
    if (sv && !sv->isDragging() && !insetApplied_) {
        UIEdgeInsets inset = sv->contentInset();
        inset.top += kTriggerDistance;
        sv->setContentInset(inset);
        insetApplied_ = true;
    }
}

void UIRefreshControl::endRefreshing() {
    if (!refreshing_) return;
    refreshing_ = false;
    spinner_->stopAnimating();
    spinner_->setHidden(true);
    if (auto* sv = scrollView(); sv && insetApplied_) {
        UIEdgeInsets inset = sv->contentInset();
        inset.top -= kTriggerDistance;
        sv->setContentInset(inset);
        insetApplied_ = false;
        // Once the inset is gone, content sitting above its minimum offset scrolls back with
        // animation, unless the user is dragging.
        if (!sv->isDragging() && sv->contentOffset().y < sv->minimumContentOffset().y)
            sv->setContentOffset(sv->minimumContentOffset(), true);
    }
}

}  // namespace ui
