/*
 * Manages child controllers behind a UITabBar. setViewControllers filters and adopts the children;
 * select switches the shown child, and show moves its view and sends the appearance calls. The bar
 * reports taps through userTapped, which asks and tells the delegate. selected_ is an index into
 * controllers_, and NSNotFound when nothing is selected. Layout puts the bar along the bottom and
 * the content above it, and both depend on isBottomBarHidden.
 */
#include "ui/controllers/UITabBarController.h"

#include <algorithm>

#include "foundation/Log.h"
#include "ui/controllers/UINavigationController.h"

namespace ui {

UITabBarController::UITabBarController() : tabBar_(UIView::make<UITabBar>()) {
    // Captures a raw this; the destructor clears the handler, because the bar is shared and can
    // outlive the controller.
    tabBar_->setSelectionHandler([this](std::size_t index) { userTapped(index); });
}

UITabBarController::~UITabBarController() { tabBar_->setSelectionHandler({}); }

// animated is ignored.
void UITabBarController::setViewControllers(std::vector<UIViewControllerPtr> controllers, bool) {
    std::vector<UIViewControllerPtr> next;
    for (auto& c : controllers) {
        // Null entries, this controller itself and duplicates are left out, each with a warning.
        if (!c || c.get() == this || std::find(next.begin(), next.end(), c) != next.end()) {
            ns::Log::warning("ui", "tabs: empty or repeated controller left out");
            continue;
        }
        next.push_back(std::move(c));
    }
    // Holds a strong reference, when one exists, for the rest of the update; lock gives null if
    // this object is not owned by a shared_ptr.
    auto keep = weak_from_this().lock();
    UIViewControllerPtr old = selected_ < controllers_.size() ? controllers_[selected_] : nullptr;
    std::size_t index = NSNotFound;
    // The old selection wins if it stays: selected at old index 2 and now at 0 gives 0; if it is
    // gone, an old index 3 with 2 new tabs gives 0, and an empty list gives NSNotFound.
    if (auto at = std::find(next.begin(), next.end(), old); old && at != next.end())
        index = static_cast<std::size_t>(at - next.begin());
    else if (!next.empty())
        index = selected_ < next.size() ? selected_ : 0;

    const auto before = controllers_;
    // Containment order: new children are added first, the bar and view are updated, then dropped
    // children get willMove and are removed, and new ones get didMove last.
    for (auto& c : next)
        if (std::find(before.begin(), before.end(), c) == before.end()) addChildViewController(c);
    controllers_ = std::move(next);
    selected_ = index;
    // The bar's items are rebuilt before the new view is shown.
    tabBarItemsChanged();
    // show does nothing when the selected controller is unchanged or this view is not loaded yet.
    show(old, selectedViewControllerPtr());
    for (auto& c : before)
        if (std::find(controllers_.begin(), controllers_.end(), c) == controllers_.end()) {
            c->willMoveToParentViewController(nullptr);
            c->removeFromParentViewController();
        }
    for (auto& c : controllers_)
        if (std::find(before.begin(), before.end(), c) == before.end()) c->didMoveToParentViewController(this);
}

void UITabBarController::tabBarItemsChanged() {
    std::vector<UITabBarItemPtr> items;
    for (auto& c : controllers_) items.push_back(c->tabBarItemPtr());
    tabBar_->setItems(std::move(items));
    // With no selection this clears the bar's selected item.
    tabBar_->setSelectedItem(selectedViewController() ? selectedViewController()->tabBarItemPtr().get() : nullptr);
}

void UITabBarController::setSelectedIndex(std::size_t index) {
    // Out-of-range indexes, NSNotFound included, are logged and ignored.
    if (index >= controllers_.size()) {
        ns::Log::warning("ui", "tabs: selected index out of range ignored");
        return;
    }
    select(index);
}

void UITabBarController::setSelectedViewController(const UIViewController* controller) {
    auto at = std::find_if(controllers_.begin(), controllers_.end(), [&](auto& c) { return c.get() == controller; });
    if (at == controllers_.end()) {
        ns::Log::warning("ui", "tabs: selecting a controller that is not a tab ignored");
        return;
    }
    select(static_cast<std::size_t>(at - controllers_.begin()));
}

void UITabBarController::select(std::size_t index) {
    // Reselecting the current index makes no appearance calls and leaves the bar alone.
    if (index == selected_) return;
    UIViewControllerPtr from = selectedViewControllerPtr();
    selected_ = index;
    tabBar_->setSelectedItem(selectedViewController() ? selectedViewController()->tabBarItemPtr().get() : nullptr);
    // The new tab may hold a navigation stack that hides the bottom bar, so the bar's visibility
    // is recomputed.
    tabBar_->setHidden(isBottomBarHidden());
    show(from, selectedViewControllerPtr());
}

UIViewControllerPtr UITabBarController::selectedViewControllerPtr() const {
    return selected_ < controllers_.size() ? controllers_[selected_] : nullptr;
}

void UITabBarController::show(const UIViewControllerPtr& from, const UIViewControllerPtr& to) {
    UIView* container = viewIfLoaded().get();
    // Before the view loads there is nothing to move; viewDidLoad inserts the selected view later.
    if (from == to || !container) return;
    // Appearance calls are sent only while this controller is visible or on its way in.
    const bool appearance = isVisible() || isAppearing();
    if (to) {
        const auto& v = to->view();
        v->setFrame(contentFrame());
        v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        // Inserted below the bar so the bar stays on top.
        container->insertSubviewBelow(v, tabBar_.get());
    }
    if (appearance) {
        if (from) from->beginAppearanceTransition(false, false);
        if (to) to->beginAppearanceTransition(true, false);
    }
    // The old view is removed only if it is still in this container; a view moved elsewhere stays
    // where it is.
    if (from && from->isViewLoaded() && from->viewIfLoaded()->superview() == container)
        from->viewIfLoaded()->removeFromSuperview();
    if (appearance) {
        if (from) from->endAppearanceTransition();
        if (to) to->endAppearanceTransition();
    }
}

void UITabBarController::userTapped(std::size_t index) {
    if (index >= controllers_.size()) return;
    // Keeps this controller alive while the delegate runs, since a delegate may release it.
    auto keep = shared_from_this();
    UIViewControllerPtr target = controllers_[index];
    auto d = delegate();
    if (d && !d->shouldSelectViewController(*this, *target)) return;
    if (index == selected_) {
        // A tap on the current tab does not reselect it; a navigation controller tab pops back to
        // its root.
        if (auto* nav = dynamic_cast<UINavigationController*>(target.get())) nav->popToRootViewControllerAnimated(true);
    } else {
        select(index);
    }
    // didSelect is told for the current tab too, but not when shouldSelect refused.
    if (d) d->didSelectViewController(*this, *target);
}

CGRect UITabBarController::contentFrame() const {
    const auto& v = viewIfLoaded();
    if (!v) return CGRectZero;
    const CGRect b = v->bounds();
    if (isBottomBarHidden()) return b;
    // The bar's height is taken off the bottom, floored at 0: a view 568 tall gives content 519
    // tall.
    return {b.minX(), b.minY(), b.width(), std::max(0.0, b.height() - UITabBar::kHeight)};
}

bool UITabBarController::isBottomBarHidden() const {
    // The tab itself, else the first navigation stack inside it (a tab
    // that wraps its stack in a frame of its own).
    std::vector<const UIViewController*> pending{selectedViewController()};
    // Breadth-first from the selected tab: the first navigation controller found decides; with
    // none, the bar shows.
    while (!pending.empty()) {
        const UIViewController* c = pending.front();
        pending.erase(pending.begin());
        if (!c) continue;
        if (const auto* nav = dynamic_cast<const UINavigationController*>(c)) return nav->hidesBottomBar();
        for (const auto& child : c->childViewControllers()) pending.push_back(child.get());
    }
    return false;
}

void UITabBarController::bottomBarChanged() {
    const auto& v = viewIfLoaded();
    if (!v) return;
    v->setNeedsLayout();
    // Lays out at once, so viewWillLayoutSubviews moves the bar and reframes the content now.
    v->layoutIfNeeded();
}

void UITabBarController::viewDidLoad() {
    UIViewController::viewDidLoad();
    const auto& root = view();
    // The bar goes in first so the selected view can be inserted below it.
    root->addSubview(tabBar_);
    if (auto* shown = selectedViewController()) {
        const auto& v = shown->view();
        v->setFrame(contentFrame());
        v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        root->insertSubviewBelow(v, tabBar_.get());
    }
}

void UITabBarController::viewWillLayoutSubviews() {
    UIViewController::viewWillLayoutSubviews();
    const auto& v = viewIfLoaded();
    if (!v) return;
    const CGRect b = v->bounds();
    // The bar is pinned to the bottom at full width, even when hidden.
    tabBar_->setFrame({b.minX(), b.maxY() - UITabBar::kHeight, b.width(), UITabBar::kHeight});
    tabBar_->setHidden(isBottomBarHidden());
    // The shown view is reframed only while it is this view's direct subview.
    if (auto* shown = selectedViewController(); shown && shown->isViewLoaded())
        if (shown->viewIfLoaded()->superview() == v.get()) shown->viewIfLoaded()->setFrame(contentFrame());
}

}  // namespace ui
