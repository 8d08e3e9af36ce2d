/*
 * Runs the lifecycle of a view controller: it loads the root view on first use, keeps the
 * parent/child tree, and moves each controller through the appearance states, calling the will/did
 * hooks. A begin/end transition on a controller goes on to the children whose views sit inside its
 * view. The first controller built installs process-wide hooks. Through them a window's root
 * change drives appearance, alerts go to the top-most presented controller, and constraint passes
 * reach `updateViewConstraints`. The shared state is `parent_`/`children_` and each controller's
 * `appearance_`, which the containment and appearance methods read and change together.
 */
#include "ui/controllers/UIViewController.h"

#include <algorithm>

#include "ui/controllers/UINavigationController.h"
#include "ui/controllers/UITabBarController.h"
#include "ui/core/AutoLayout.h"
#include "ui/core/UIWindow.h"

namespace ui {

namespace {

// The window shows its root controller's view filling it, and the old and
// new roots hear that they go and come.
void rootChanged(UIWindow& window, const std::shared_ptr<UIResponder>& old, const std::shared_ptr<UIResponder>& now) {
    // The old root is only taken out when its view still sits directly in this window. The
    // begin/end pair runs its disappear hooks once, and its visible children follow.
    if (auto gone = std::dynamic_pointer_cast<UIViewController>(old)) {
        if (gone->isViewLoaded() && gone->viewIfLoaded()->superview() == &window) {
            gone->beginAppearanceTransition(false, false);
            gone->viewIfLoaded()->removeFromSuperview();
            gone->endAppearanceTransition();
        }
    }
    if (auto root = std::dynamic_pointer_cast<UIViewController>(now)) {
        const auto& view = root->view();
        // `view()` loads the view if needed. Setting the frame before adding makes it fill the
        // window at once, and the flexible mask keeps it filling when the window resizes.
        view->setFrame(window.bounds());
        view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        // Begin comes before `addSubview`, so `viewWillAppear` runs before the view is in the
        // window and `viewDidAppear` runs after.
        root->beginAppearanceTransition(true, false);
        window.addSubview(view);
        root->endAppearanceTransition();
    }
}

}  // namespace

// The key window's top-most presented controller shows the alert.
static void presentAlertOverTopController(const UIAlertController& alert) {
    UIWindow* window = UIWindow::keyWindow();
    // With no key window the alert is dropped.
    if (!window) return;
    auto top = std::dynamic_pointer_cast<UIViewController>(window->rootViewController());
    while (top && top->presentedViewController()) top = top->presentedViewController();
    // The walk follows `presentedViewController` to the last one, which presents only if its view
    // is in a window.
    if (top && top->viewWindow()) top->presentViewController(alert, true);
}

struct ControllerHooks {
    static void install() {
        // A function-local static runs its initializer once, so the hooks are set only once
        // however many controllers are built.
        static const bool installed = [] {
            UIWindow::setRootViewControllerHook(rootChanged);
            gAlertScreenPresenter.store(&presentAlertOverTopController);
            AutoLayout::setViewConstraintsHook([](UIView& view) {
                // Skips plain views and root views whose controller has been detached.
                if (auto* root = dynamic_cast<UIViewControllerView*>(&view); root && root->controller())
                    root->controller()->updateViewConstraints();
            });
            return true;
        }();
        (void)installed;
    }
};

// Every constructor asks, so the hooks are in place before any controller reaches a window.
UIViewController::UIViewController() { ControllerHooks::install(); }

UIViewController::~UIViewController() {
    // The view may outlive its controller inside a superview. Detaching stops its layout and
    // responder calls from reaching a destroyed controller, and children lose their back pointer
    // for the same reason.
    if (auto* own = dynamic_cast<UIViewControllerView*>(view_.get())) own->detachController();
    for (auto& c : children_) c->parent_ = nullptr;
}

const UIViewPtr& UIViewController::view() {
    if (!view_) {
        loadView();
        // Falls back to the default view when an overridden `loadView` set none. `viewDidLoad`
        // runs after `view_` is set.
        if (!view_) setView(UIView::make<UIViewControllerView>(this));
        viewDidLoad();
    }
    return view_;
}

void UIViewController::setView(UIViewPtr view) {
    // The replaced view stops reporting layout and events to this controller.
    if (auto* own = dynamic_cast<UIViewControllerView*>(view_.get())) own->detachController();
    view_ = std::move(view);
}

void UIViewController::loadView() { setView(UIView::make<UIViewControllerView>(this)); }

UIWindow* UIViewController::viewWindow() const { return view_ ? view_->window() : nullptr; }

UIResponder* UIViewController::nextResponder() const {
    // A loaded view's superview comes next (for a window root, the window). Otherwise the chain
    // goes to the parent controller.
    if (view_ && view_->superview()) return view_->superview();
    return parent_;
}

// --- bars and containers -----------------------------------------------------

void UIViewController::setTitle(std::string title) {
    title_ = std::move(title);
    // Only items that already exist are retitled. Items made later take `title_` when created.
    if (navigationItem_) navigationItem_->setTitle(title_);
    if (tabBarItem_) tabBarItem_->setTitle(title_);
}

const UINavigationItemPtr& UIViewController::navigationItemPtr() {
    if (!navigationItem_) navigationItem_ = std::make_shared<UINavigationItem>(title_);
    return navigationItem_;
}

UINavigationItem& UIViewController::navigationItem() { return *navigationItemPtr(); }

const UITabBarItemPtr& UIViewController::tabBarItemPtr() {
    if (!tabBarItem_) tabBarItem_ = std::make_shared<UITabBarItem>(title_, nullptr);
    return tabBarItem_;
}

UITabBarItem& UIViewController::tabBarItem() { return *tabBarItemPtr(); }

void UIViewController::setTabBarItem(UITabBarItemPtr item) {
    tabBarItem_ = std::move(item);
    // The parent tab controller rebuilds its bar from the new item.
    if (auto* tabs = dynamic_cast<UITabBarController*>(parent_)) tabs->tabBarItemsChanged();
}

void UIViewController::setToolbarItems(std::vector<UIBarButtonItemPtr> items, bool) {
    toolbarItems_ = std::move(items);
    // The toolbar changes only while this controller is the top of its navigation stack.
    if (auto* nav = dynamic_cast<UINavigationController*>(parent_); nav && nav->topViewController() == this)
        nav->toolbar().setItems(toolbarItems_);
}

UINavigationController* UIViewController::navigationController() const {
    // Walks every ancestor, so a navigation controller is found through intermediate containers.
    for (UIViewController* p = parent_; p; p = p->parent_)
        if (auto* nav = dynamic_cast<UINavigationController*>(p)) return nav;
    return nullptr;
}

bool UIViewController::isMovingFromParentViewController() const {
    const auto* nav = dynamic_cast<const UINavigationController*>(parent_);
    if (!nav) return false;
    const auto& stack = nav->viewControllers();
    // The result is true when the parent is a navigation controller and this controller is no
    // longer in its stack. With any other parent it is false.
    return std::none_of(stack.begin(), stack.end(), [this](const auto& c) { return c.get() == this; });
}

UITabBarController* UIViewController::tabBarController() const {
    for (UIViewController* p = parent_; p; p = p->parent_)
        if (auto* tabs = dynamic_cast<UITabBarController*>(p)) return tabs;
    return nullptr;
}

// --- containment -------------------------------------------------------------

void UIViewController::addChildViewController(const UIViewControllerPtr& child) {
    // Null and self are ignored, and re-adding to the same parent does nothing. A child of another
    // parent is first removed there, which may make it disappear.
    if (!child || child.get() == this) return;
    if (child->parent_ == this) return;
    if (child->parent_) child->removeFromParentViewController();
    child->willMoveToParentViewController(this);
    children_.push_back(child);
    child->parent_ = this;
}

void UIViewController::removeFromParentViewController() {
    if (!parent_) return;
    // This local reference keeps the controller alive through the erase below.
    auto self = shared_from_this();  // the parent held the last reference, maybe
    // A child removed while visible goes now.
    if (appearance_ == Appearance::Appeared) beginAppearanceTransition(false, false);
    if (appearance_ == Appearance::Disappearing) endAppearanceTransition();
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
    parent_ = nullptr;
    // Called after `parent_` is cleared, so the hook sees this controller detached.
    didMoveToParentViewController(nullptr);
}

void UIViewController::willMoveToParentViewController(UIViewController*) {}

void UIViewController::didMoveToParentViewController(UIViewController* parent) {
    // A child added to a parent that is not yet shown does not appear here. It appears later
    // through the parent's begin cascade.
    if (parent && parent == parent_ && parent->appearance_ == Appearance::Appeared && parent->childViewInside(*this) &&
        appearance_ == Appearance::Disappeared) {
        beginAppearanceTransition(true, false);
        endAppearanceTransition();
    }
}

bool UIViewController::childViewInside(const UIViewController& child) const {
    // Both views must already be loaded; this check loads neither.
    return view_ && child.view_ && child.view_->isDescendantOfView(view_.get());
}

// --- appearance --------------------------------------------------------------

void UIViewController::beginAppearanceTransition(bool isAppearing, bool animated) {
    const bool shown = appearance_ == Appearance::Appeared || appearance_ == Appearance::Appearing;
    // A repeated call in the same direction is ignored. For example, `begin(true)` while Appearing
    // or Appeared returns, and so does `begin(false)` while Disappeared or Disappearing.
    if (isAppearing == shown) return;  // already going that way
    appearance_ = isAppearing ? Appearance::Appearing : Appearance::Disappearing;
    animated_ = animated;
    if (isAppearing) {
        view();
        viewWillAppear(animated);
    } else {
        viewWillDisappear(animated);
    }
    // This is a copy, and the `parent_` check skips children removed by a callback.
    const auto children = children_;  // a callback may change containment
    for (auto& c : children)
        if (c->parent_ == this && childViewInside(*c)) c->beginAppearanceTransition(isAppearing, animated);
}

void UIViewController::endAppearanceTransition() {
    // An end with no matching begin (Appeared or Disappeared) returns without hooks or cascade.
    if (appearance_ == Appearance::Appearing) {
        appearance_ = Appearance::Appeared;
        viewDidAppear(animated_);
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        viewDidDisappear(animated_);
    } else {
        return;
    }
    const auto children = children_;
    for (auto& c : children)
        if (c->parent_ == this) c->endAppearanceTransition();
}

// --- root view ---------------------------------------------------------------

void UIViewControllerView::layoutSubviews() {
    UIViewController* c = controller_;
    if (c) c->viewWillLayoutSubviews();
    UIView::layoutSubviews();
    // `viewDidLayoutSubviews` runs only if the controller is still attached after layout.
    if (c && controller_) c->viewDidLayoutSubviews();
}

UIResponder* UIViewControllerView::nextResponder() const {
    // The controller comes before the superview, so unhandled events reach it first.
    if (controller_) return controller_;
    return UIView::nextResponder();
}

}  // namespace ui
