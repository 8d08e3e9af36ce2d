#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/controllers/UIBarItems.h"
#include "ui/controllers/UITraitCollection.h"
#include "ui/controllers/UIViewControllerTransitioning.h"
#include "ui/core/UIEvent.h"
#include "ui/core/UIResponder.h"
#include "ui/core/UIView.h"

namespace share {
class UserActivity;
class UserActivityDelegate;
}  // namespace share

namespace ui {

struct UIAlertController;

// How a presented controller covers its presenter: full screen takes the
// presenter's view away once covered, the other two leave it in place
// (custom is meant for a transitioning delegate's own animation).
enum class UIModalPresentationStyle { FullScreen, OverFullScreen, Custom };

class UIViewController;
class UINavigationController;
class UITabBarController;
using UIViewControllerPtr = std::shared_ptr<UIViewController>;

// Owns one screen's view, made on first use, and tells the screen when it
// comes and goes. Held by shared_ptr (create with make<T>()); a parent holds
// its children, a child points back without owning.
//
// Appearance: a controller becomes visible as a window's root, or as a child
// whose view is inside its visible parent's view when didMoveToParent runs;
// it goes with removeFromParentViewController or when the window takes
// another root (taking a child's view out alone tells nobody). will/did appear and disappear each run once per
// change, the parent's before its children's. Overrides of the will/did
// move and appearance methods call the base first.
class UIViewController : public UIResponder, public std::enable_shared_from_this<UIViewController> {
public:
    template <class T = UIViewController, class... Args>
    static std::shared_ptr<T> make(Args&&... args) {
        return std::make_shared<T>(std::forward<Args>(args)...);
    }
    UIViewController();
    ~UIViewController() override;
    UIViewController(const UIViewController&) = delete;
    UIViewController& operator=(const UIViewController&) = delete;

    // The root view, loaded on first use (loadView, then viewDidLoad).
    const UIViewPtr& view();
    const UIViewPtr& viewIfLoaded() const { return view_; }
    bool isViewLoaded() const { return view_ != nullptr; }
    // Replacing the view does not call viewDidLoad again.
    void setView(UIViewPtr view);
    void loadViewIfNeeded() { view(); }

    const std::string& title() const { return title_; }
    // Also titles the navigation item and the tab bar item.
    void setTitle(std::string title);

    // Bars and containers. The items are made on first use, titled with
    // the controller's title.
    UINavigationItem& navigationItem();
    const UINavigationItemPtr& navigationItemPtr();
    UITabBarItem& tabBarItem();
    const UITabBarItemPtr& tabBarItemPtr();
    void setTabBarItem(UITabBarItemPtr item);
    // The nearest navigation or tab bar controller among the parents (this
    // controller's own parent first).
    UINavigationController* navigationController() const;
    UITabBarController* tabBarController() const;
    // In the will/did-disappear of a pop: this controller leaves its
    // navigation stack (it is still the stack's child, no longer in it).
    bool isMovingFromParentViewController() const;
    // Shown in the navigation controller's toolbar while this one is on top.
    const std::vector<UIBarButtonItemPtr>& toolbarItems() const { return toolbarItems_; }
    void setToolbarItems(std::vector<UIBarButtonItemPtr> items, bool animated = false);
    // While this controller is in a navigation stack, the tab bar around
    // that stack (and what the tab keeps above it) is hidden, and the
    // screens take its space. Set before the controller is pushed.
    bool hidesBottomBarWhenPushed() const { return hidesBottomBarWhenPushed_; }
    void setHidesBottomBarWhenPushed(bool hides) { hidesBottomBarWhenPushed_ = hides; }

private:
    UINavigationItemPtr navigationItem_;
    UITabBarItemPtr tabBarItem_;
    std::vector<UIBarButtonItemPtr> toolbarItems_;
    bool hidesBottomBarWhenPushed_ = false;

public:
    // Containment. addChildViewController calls willMoveToParent(this); the
    // caller adds the child's view and then calls didMoveToParent(this).
    // To remove: willMoveToParent(nullptr), take the view out, then
    // removeFromParentViewController (which calls didMoveToParent(nullptr)).
    UIViewController* parentViewController() const { return parent_; }
    const std::vector<UIViewControllerPtr>& childViewControllers() const { return children_; }
    void addChildViewController(const UIViewControllerPtr& child);
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(UIViewController* parent);
    virtual void didMoveToParentViewController(UIViewController* parent);

    // Appearance.
    bool isAppearing() const { return appearance_ == Appearance::Appearing; }
    bool isVisible() const { return appearance_ == Appearance::Appeared; }
    // For containers that move views themselves: each begin is matched by
    // one end. Children inside this view follow.
    void beginAppearanceTransition(bool isAppearing, bool animated);
    void endAppearanceTransition();

    // The window this controller's view is in, or null.
    UIWindow* viewWindow() const;
    UIResponder* nextResponder() const override;

protected:
    // Makes the view (the default: a plain view that reports its layout to
    // the controller). An override sets view via setView.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    // In the constraint update pass, when the root view needed an update
    // (setNeedsUpdateConstraints), before the view's own updateConstraints.
    virtual void updateViewConstraints() {}
    // Around the root view's layoutSubviews (for views made by the default
    // loadView, or of class UIViewControllerView).
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}

private:
    friend class UIViewControllerView;
    friend struct ControllerHooks;
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    bool childViewInside(const UIViewController& child) const;

    UIViewPtr view_;
    std::string title_;
    UIViewController* parent_ = nullptr;
    std::vector<UIViewControllerPtr> children_;
    Appearance appearance_ = Appearance::Disappeared;
    bool animated_ = false;

    // --- presentation, transitions, traits -------------------------------
public:
    // Shows `controller` over this one's window. The presenter is the
    // top-most ancestor of this controller; it presents one controller at a
    // time: a second present while one is shown (or coming, or going) is
    // refused with a log line and its completion is not called. Full screen
    // takes the presenter's view out of the window when the new one is in
    // (it disappears), over-full-screen and custom leave it shown (it stays
    // appeared). Animated, the view slides up over 0.35 s, or a transitioning
    // delegate's animator runs. The completion runs after the new one
    // appeared.
    void presentViewController(const std::shared_ptr<UIViewController>& controller, bool animated,
                               std::function<void()> completion = {});
    // Shows an alert or action sheet (drawn by AlertViewController).
    void presentViewController(const UIAlertController& alert, bool animated, std::function<void()> completion = {});
    // Dismisses what this controller presents, or, when it presents nothing,
    // this controller from its presenter. Asked during a running transition,
    // it waits for the transition's end. With nothing to dismiss the
    // completion runs at once.
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
    const std::shared_ptr<UIViewController>& presentedViewController() const;
    // A key pressed while this presented controller is on top and no field
    // of its has the keyboard (an alert answers Return and Escape); true when
    // used. The default uses none.
    virtual bool handleKeyOnTop(UIKey /*key*/) { return false; }
    UIViewController* presentingViewController() const { return presenting_; }
    bool isBeingPresented() const;
    bool isBeingDismissed() const;

    UIModalPresentationStyle modalPresentationStyle() const { return modalStyle_; }
    void setModalPresentationStyle(UIModalPresentationStyle style) { modalStyle_ = style; }
    std::shared_ptr<UIViewControllerTransitioningDelegate> transitioningDelegate() const {
        return transitioningDelegate_.lock();
    }
    void setTransitioningDelegate(std::weak_ptr<UIViewControllerTransitioningDelegate> d) {
        transitioningDelegate_ = std::move(d);
    }

    // From the size of the window this controller's view is in (else the
    // key window).
    UITraitCollection traitCollection() const;
    // The window changes size (the device turned): the root controller and,
    // through the default, its children and what it presents hear it before
    // the change; animations given to the coordinator run with the change,
    // completions after it. Overrides call the base.
    virtual void viewWillTransitionToSize(CGSize size, UIViewControllerTransitionCoordinator& coordinator);
    // Resizes `window` to `size` over `duration` seconds (0: at once),
    // telling its root controller first (the host calls it when the device
    // turns).
    static void transitionWindowToSize(UIWindow& window, CGSize size, ns::TimeInterval duration = 0.3);
    virtual UIInterfaceOrientationMask supportedInterfaceOrientations() const;
    virtual UIStatusBarStyle preferredStatusBarStyle() const { return UIStatusBarStyle::Default; }
    void setNeedsStatusBarAppearanceUpdate() {}
    // The status bar's height for a controller whose view reaches the top
    // of the window (0 otherwise), and the bottom bar's (none here: 0).
    double topLayoutGuideLength() const;
    double bottomLayoutGuideLength() const { return 0; }

    const std::shared_ptr<share::UserActivity>& userActivity() const { return userActivity_; }
    void setUserActivity(std::shared_ptr<share::UserActivity> activity);
    // Asked before the activity is saved; the default does nothing.
    virtual void updateUserActivityState(share::UserActivity& /*activity*/) {}

private:
    friend struct PresentationAccess;
    struct Presentation;
    std::shared_ptr<Presentation> presentation_;  // what this controller presents
    UIViewController* presenting_ = nullptr;
    UIModalPresentationStyle modalStyle_ = UIModalPresentationStyle::FullScreen;
    std::weak_ptr<UIViewControllerTransitioningDelegate> transitioningDelegate_;
    std::shared_ptr<share::UserActivity> userActivity_;
    std::shared_ptr<share::UserActivityDelegate> activityRelay_;
};

// A controller's root view: passes events on to its controller and tells
// it about layout. The default loadView makes one.
class UIViewControllerView : public UIView {
public:
    explicit UIViewControllerView(UIViewController* controller, const CGRect& frame = CGRectZero)
        : UIView(frame), controller_(controller) {}
    std::string className() const override { return "UIView"; }
    void layoutSubviews() override;
    UIResponder* nextResponder() const override;
    UIViewController* controller() const { return controller_; }
    void detachController() { controller_ = nullptr; }

private:
    UIViewController* controller_;
};

}  // namespace ui
