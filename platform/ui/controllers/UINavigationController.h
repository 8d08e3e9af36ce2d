#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ui/controllers/UINavigationBar.h"
#include "ui/controllers/UIViewController.h"
#include "ui/controls/UIBarButtonItem.h"

namespace ui {

class UINavigationController;

enum class UINavigationControllerOperation { None, Push, Pop };

// What a custom push or pop animation gets: both controllers with their
// views already in the container (the new one on top for a push, below for
// a pop) at their final frames, and the call that ends the change.
struct UINavigationTransitionContext {
    UINavigationControllerOperation operation;
    UIView& containerView;
    UIViewController& fromViewController;
    UIViewController& toViewController;
    CGRect finalFrame;
    // Call once, when the animation ended.
    std::function<void()> completeTransition;
};

// A custom animation for pushes and pops, handed out by the delegate.
class UINavigationAnimationController {
public:
    virtual ~UINavigationAnimationController() = default;
    virtual double transitionDuration() const { return 0.35; }
    virtual void animateTransition(UINavigationTransitionContext& context) = 0;
};

class UINavigationControllerDelegate {
public:
    virtual ~UINavigationControllerDelegate() = default;
    virtual void willShowViewController(UINavigationController&, UIViewController&, bool /*animated*/) {}
    virtual void didShowViewController(UINavigationController&, UIViewController&, bool /*animated*/) {}
    // A custom animation for this change, or null for the standard slide.
    virtual std::shared_ptr<UINavigationAnimationController> animationControllerForOperation(
        UINavigationController&, UINavigationControllerOperation, UIViewController& /*from*/,
        UIViewController& /*to*/) {
        return nullptr;
    }
};

// A stack of controllers with a navigation bar: the top one's view shows
// under the bar; pushes slide in from the right and pops back out over
// 0.35 s on the run loop's clock. The back button and a swipe from the
// left edge pop. Appearance runs old-will-disappear, new-will-appear, then
// after the slide old-did-disappear, new-did-appear, each exactly once;
// a change while one is sliding first finishes the running one.
class UINavigationController : public UIViewController {
public:
    static constexpr double kTransitionDuration = 0.35;
    static constexpr double kEdgeWidth = 20;
    static constexpr double kBarDuration = 0.2;

    using BarFactory = std::function<std::shared_ptr<UINavigationBar>()>;
    using ToolbarFactory = std::function<std::shared_ptr<UIToolbar>()>;

    UINavigationController();
    explicit UINavigationController(UIViewControllerPtr root);
    // Own bar and toolbar classes (a null factory makes the standard one).
    UINavigationController(BarFactory barFactory, ToolbarFactory toolbarFactory);
    ~UINavigationController() override;

    const std::vector<UIViewControllerPtr>& viewControllers() const { return stack_; }
    void setViewControllers(std::vector<UIViewControllerPtr> controllers, bool animated = false);
    void pushViewController(const UIViewControllerPtr& controller, bool animated);
    // The popped controllers (none when only the root is left).
    UIViewControllerPtr popViewControllerAnimated(bool animated);
    std::vector<UIViewControllerPtr> popToRootViewControllerAnimated(bool animated);
    std::vector<UIViewControllerPtr> popToViewController(const UIViewController* controller, bool animated);
    UIViewController* topViewController() const { return stack_.empty() ? nullptr : stack_.back().get(); }
    // The top controller, or what it presents (presentation lives elsewhere:
    // the top one here).
    // What the listener sees: the last controller presented over the top one,
    // else the top one.
    UIViewController* visibleViewController() const {
        UIViewController* shown = topViewController();
        while (shown && shown->presentedViewController()) shown = shown->presentedViewController().get();
        return shown;
    }

    // A controller of the stack hides the bottom bar (hidesBottomBarWhenPushed).
    bool hidesBottomBar() const;

    UINavigationBar& navigationBar() const { return *bar_; }
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    UIToolbar& toolbar() const { return *toolbar_; }
    bool isToolbarHidden() const { return toolbarHidden_; }
    void setToolbarHidden(bool hidden, bool animated = false);

    void setDelegate(std::weak_ptr<UINavigationControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<UINavigationControllerDelegate> delegate() const { return delegate_.lock(); }

    // True while a push or pop is moving.
    bool isTransitioning() const { return transition_ != nullptr; }
    // Ends a running change at once (its final state, callbacks included).
    void finishTransitionNow();

protected:
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;

private:
    struct Transition;
    void change(std::vector<UIViewControllerPtr> next, bool animated, UINavigationControllerOperation operation);
    void complete(std::uint64_t id);
    void relayout(bool animated);
    CGRect contentFrame() const;
    void refreshBars();
    void edgePan(class UIPanGestureRecognizer& pan);

    std::shared_ptr<UINavigationBar> bar_;
    std::shared_ptr<UIToolbar> toolbar_;
    std::vector<UIViewControllerPtr> stack_;
    bool barHidden_ = false;
    bool toolbarHidden_ = true;
    std::weak_ptr<UINavigationControllerDelegate> delegate_;
    std::unique_ptr<Transition> transition_;
};

}  // namespace ui
