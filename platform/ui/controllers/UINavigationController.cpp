/*
 * Keeps a stack of child controllers and shows the top one's view between a navigation bar and a
 * toolbar. Every push, pop, pop-to and set builds the next stack and hands it to change(), which
 * records a Transition with a fresh id, begins child containment, updates the bars, places the new
 * view and begins appearance calls. The change then ends at once or after the slide or a delegate
 * animation, through complete(id), which ignores any id that is not the current one.
 * contentFrame() gives the area between the bars for loading, layout and transitions, and a
 * left-edge pan pops.
 */
#include "ui/controllers/UINavigationController.h"

#include <algorithm>

#include "foundation/Log.h"
#include "ui/animation/UIViewAnimation.h"
#include "ui/controllers/UITabBarController.h"
#include "ui/core/UIGestureRecognizer.h"
#include "ui/core/UITouch.h"

namespace ui {

namespace {

// Compares pointers, so only the very same shared controller counts, not an equal one.
bool contains(const std::vector<UIViewControllerPtr>& list, const UIViewControllerPtr& c) {
    return std::find(list.begin(), list.end(), c) != list.end();
}

// Lets the edge pan start only at the left edge, with something to pop.
class EdgeDelegate : public UIGestureRecognizerDelegate {
public:
    // Holds only a reference to the navigation controller, taken when its view loads.
    explicit EdgeDelegate(UINavigationController& nav) : nav_(nav) {}
    // Refuses the touch when only the root is left, while a change runs, or beyond kEdgeWidth from
    // the left of the recognizer's view; a touch at x = 25 is refused.
    bool shouldReceiveTouch(UIGestureRecognizer& g, UITouch& touch) override {
        return nav_.viewControllers().size() > 1 && !nav_.isTransitioning() &&
               touch.locationInView(g.view()).x <= UINavigationController::kEdgeWidth;
    }

private:
    UINavigationController& nav_;
};

}  // namespace

// One stack change in progress: from and to are the old and new top, removed and added the
// controllers leaving and joining the stack.
struct UINavigationController::Transition {
    // Matched by complete(), so only the current change can finish; ids start at 1.
    std::uint64_t id = 0;
    UIViewControllerPtr from, to;
    std::vector<UIViewControllerPtr> removed, added;
    bool animated = false;
    // Whether begin and end appearance calls run for this change.
    bool appearance = false;
    // Set only when the built-in slide moves the views, which finishTransitionNow() then cuts
    // short.
    bool standardSlide = false;
    UINavigationControllerOperation operation = UINavigationControllerOperation::None;
};

UINavigationController::UINavigationController() : UINavigationController(BarFactory{}, ToolbarFactory{}) {}

UINavigationController::UINavigationController(UIViewControllerPtr root) : UINavigationController() {
    if (root) setViewControllers({std::move(root)}, false);
}

// A null factory, or one that returns null, falls back to the standard bar or toolbar.
UINavigationController::UINavigationController(BarFactory barFactory, ToolbarFactory toolbarFactory) {
    bar_ = barFactory ? barFactory() : nullptr;
    if (!bar_) bar_ = UIView::make<UINavigationBar>();
    toolbar_ = toolbarFactory ? toolbarFactory() : nullptr;
    if (!toolbar_) toolbar_ = UIView::make<UIToolbar>();
    // Starts hidden to match toolbarHidden_.
    toolbar_->setHidden(true);
    bar_->setBackAction([this] { popViewControllerAnimated(true); });
}

// The back action captures this, so it is cleared in case the shared bar is kept alive elsewhere.
UINavigationController::~UINavigationController() { bar_->setBackAction({}); }

// --- changing the stack ---------------------------------------------------------

void UINavigationController::pushViewController(const UIViewControllerPtr& controller, bool animated) {
    if (!controller) {
        ns::Log::warning("ui", "navigation: push of no controller ignored");
        return;
    }
    // A controller can sit in the stack only once.
    if (contains(stack_, controller)) {
        ns::Log::warning("ui", "navigation: a controller already in the stack cannot be pushed again");
        return;
    }
    // Any tab bar controller, and this controller itself, are refused.
    if (dynamic_cast<UITabBarController*>(controller.get()) || controller.get() == this) {
        ns::Log::warning("ui", "navigation: a tab bar or navigation controller cannot be pushed into itself");
        return;
    }
    auto next = stack_;
    next.push_back(controller);
    change(std::move(next), animated, UINavigationControllerOperation::Push);
}

UIViewControllerPtr UINavigationController::popViewControllerAnimated(bool animated) {
    // The root is never popped: with one or no controller nothing changes and null is returned.
    if (stack_.size() < 2) return nullptr;
    auto popped = stack_.back();
    auto next = stack_;
    next.pop_back();
    change(std::move(next), animated, UINavigationControllerOperation::Pop);
    // Returned while the slide may still run; it stays a child until complete().
    return popped;
}

std::vector<UIViewControllerPtr> UINavigationController::popToRootViewControllerAnimated(bool animated) {
    if (stack_.empty()) return {};
    return popToViewController(stack_.front().get(), animated);
}

std::vector<UIViewControllerPtr> UINavigationController::popToViewController(const UIViewController* controller,
                                                                             bool animated) {
    // Found by raw pointer, so a pointer such as topViewController() can be passed.
    auto at = std::find_if(stack_.begin(), stack_.end(), [&](const auto& c) { return c.get() == controller; });
    if (at == stack_.end()) {
        ns::Log::warning("ui", "navigation: pop to a controller that is not in the stack ignored");
        return {};
    }
    // Everything above the target in stack order; stack [A,B,C,D] popped to B returns [C,D] and
    // leaves [A,B].
    std::vector<UIViewControllerPtr> popped(at + 1, stack_.end());
    // The target is already on top: nothing changes.
    if (popped.empty()) return {};
    change(std::vector<UIViewControllerPtr>(stack_.begin(), at + 1), animated, UINavigationControllerOperation::Pop);
    return popped;
}

void UINavigationController::setViewControllers(std::vector<UIViewControllerPtr> controllers, bool animated) {
    std::vector<UIViewControllerPtr> next;
    for (auto& c : controllers) {
        // Nulls, repeats and this controller are dropped, keeping the first of each; [A,B,A]
        // becomes [A,B].
        if (!c || contains(next, c) || c.get() == this) {
            ns::Log::warning("ui", "navigation: empty or repeated controller left out of the stack");
            continue;
        }
        next.push_back(std::move(c));
    }
    // A new top that was in the stack reads as going back, as the platform animates it.
    auto op = UINavigationControllerOperation::Push;
    // Stack [A,B,C] set to [A,B] pops, as B was already below the top; set to [A,D] it pushes. An
    // empty stack_ stops at contains(), so back() is never reached on it.
    if (!next.empty() && contains(stack_, next.back()) && next.back() != stack_.back())
        op = UINavigationControllerOperation::Pop;
    change(std::move(next), animated, op);
}

void UINavigationController::change(std::vector<UIViewControllerPtr> next, bool animated,
                                    UINavigationControllerOperation operation) {
    // Finishing the running change first keeps one Transition at a time, with its callbacks ended
    // before new ones begin.
    if (transition_) finishTransitionNow();
    // Shared by every navigation controller; each change takes the next value.
    static std::uint64_t ids = 0;
    auto t = std::make_unique<Transition>();
    t->id = ++ids;
    t->from = stack_.empty() ? nullptr : stack_.back();
    t->to = next.empty() ? nullptr : next.back();
    t->operation = operation;
    for (auto& c : stack_)
        if (!contains(next, c)) t->removed.push_back(c);
    for (auto& c : next)
        if (!contains(stack_, c)) t->added.push_back(c);

    // Leaving controllers are told before joining ones are added; removal and didMove wait for
    // complete().
    for (auto& c : t->removed) c->willMoveToParentViewController(nullptr);
    for (auto& c : t->added) addChildViewController(c);
    // Taken before the stack changes, so the tab bar is told only when the answer flips.
    const bool hadBottomBarHidden = hidesBottomBar();
    stack_ = std::move(next);
    refreshBars();
    // The tab bar goes or comes before the new screen takes its frame.
    if (auto* tabs = tabBarController(); tabs && hadBottomBarHidden != hidesBottomBar()) tabs->bottomBarChanged();

    // False when the top stays, such as when a controller below it is removed; nothing then moves.
    const bool swap = t->from != t->to;
    UIView* container = viewIfLoaded().get();
    // Appearance calls run only when the top changes and this view is loaded and showing or
    // appearing.
    t->appearance = swap && container && (isVisible() || isAppearing());
    // Animation also needs the view in a window.
    t->animated = animated && t->appearance && container->window();
    transition_ = std::move(t);
    Transition& tr = *transition_;

    // Nothing to move: containment still ends through complete().
    if (!swap || !container) {
        complete(tr.id);
        return;
    }
    // Placed above the old view for a push, below it for a pop so the old one slides off over it,
    // and below the bar when the old view is not in the container.
    if (tr.to) {
        const auto& toView = tr.to->view();
        toView->setFrame(contentFrame());
        toView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        UIView* fromView = tr.from ? tr.from->viewIfLoaded().get() : nullptr;
        const bool fromShown = fromView && fromView->superview() == container;
        if (fromShown && operation == UINavigationControllerOperation::Pop)
            container->insertSubviewBelow(toView, fromView);
        else if (fromShown)
            container->insertSubviewAbove(toView, fromView);
        else
            container->insertSubviewBelow(toView, bar_.get());
    }
    // Needs this controller to be owned by a shared pointer.
    auto self = std::static_pointer_cast<UINavigationController>(shared_from_this());
    const std::uint64_t id = tr.id;
    // The delegate and appearance calls may change the stack again; that finishes this change and
    // frees its Transition, so only the local id is checked below.
    if (auto d = delegate(); d && tr.to) d->willShowViewController(*this, *tr.to, tr.animated);
    if (tr.appearance) {
        if (tr.from) tr.from->beginAppearanceTransition(false, tr.animated);
        if (tr.to) tr.to->beginAppearanceTransition(true, tr.animated);
    }
    if (!transition_ || transition_->id != id) return;  // a callback changed the stack again
    // Screens show or hide the bar as they come and go: the new screen
    // takes the space the bar leaves it now.
    const CGRect final = contentFrame();
    // Taken after the callbacks, which may have shown or hidden a bar.
    if (tr.to) tr.to->view()->setFrame(final);
    // Unanimated, or with a side missing: end now.
    if (!tr.animated || !tr.from || !tr.to) {
        complete(id);
        return;
    }

    // The completion holds the controller weakly; one destroyed before the animation ends gets no
    // completion.
    std::weak_ptr<UINavigationController> weak = self;
    auto done = [weak, id] {
        if (auto nav = weak.lock()) nav->complete(id);
    };
    // A custom animator gets the views at their final frames and done; the change stays running
    // until it calls done.
    if (auto d = delegate()) {
        if (auto custom = d->animationControllerForOperation(*this, operation, *tr.from, *tr.to)) {
            UINavigationTransitionContext context{operation, *container, *tr.from, *tr.to, final, done};
            custom->animateTransition(context);
            return;
        }
    }
    // The standard slide: the new screen comes over from the right and the
    // old one moves a third of the way out (a pop runs it backwards).
    tr.standardSlide = true;
    // With a width of 300, a push starts the new view at x 300 and moves the old to -100; a pop
    // starts the new at -100 and moves the old to 300.
    const double w = final.width();
    UIView& toView = *tr.to->view();
    UIView& fromView = *tr.from->view();
    const bool push = operation != UINavigationControllerOperation::Pop;
    toView.setFrame(final.offsetBy(push ? w : -w / 3, 0));
    animateWithDuration(
        kTransitionDuration, 0, UIViewAnimationOptionCurveEaseInOut,
        [&] {
            toView.setFrame(final);
            fromView.setFrame(final.offsetBy(push ? -w / 3 : w, 0));
        },
        [done](bool) { done(); });
}

void UINavigationController::finishTransitionNow() {
    if (!transition_) return;
    if (transition_->standardSlide) {
        // Ends the slide where it was going (its completion then finds
        // nothing left to do).
        const CGRect final = contentFrame();
        UIView* toView = transition_->to->viewIfLoaded().get();
        UIView* fromView = transition_->from->viewIfLoaded().get();
        // A zero-length animation puts both views at the final frame; complete() then runs now and
        // the slide's own completion finds a different id or none.
        animateWithDuration(0, [&] {
            if (toView) toView->setFrame(final);
            if (fromView) fromView->setFrame(final);
        });
    }
    complete(transition_->id);
}

void UINavigationController::complete(std::uint64_t id) {
    // Completions of older changes, and repeated calls, are ignored.
    if (!transition_ || transition_->id != id) return;
    // Keeps this controller alive while delegates and children run below.
    auto keep = weak_from_this().lock();
    // Cleared before the callbacks, so isTransitioning() is false in them and they may start a new
    // change.
    std::unique_ptr<Transition> t = std::move(transition_);
    UIView* container = viewIfLoaded().get();
    if (t->from && t->from != t->to) {
        if (const auto& fromView = t->from->viewIfLoaded();
            fromView && container && fromView->superview() == container) {
            // Reset to the content frame so a later pop back shows it in place.
            fromView->removeFromSuperview();
            fromView->setFrame(contentFrame());
        }
    }
    // The bars may have come or gone while the screen slid in.
    if (t->to)
        if (const auto& toView = t->to->viewIfLoaded(); toView && container && toView->superview() == container)
            toView->setFrame(contentFrame());
    // Ends in the order they began: old, then new.
    if (t->appearance) {
        if (t->from) t->from->endAppearanceTransition();
        if (t->to) t->to->endAppearanceTransition();
    }
    for (auto& c : t->removed) c->removeFromParentViewController();
    // A controller a later change took out again no longer has this parent and gets no didMove.
    for (auto& c : t->added)
        if (c->parentViewController() == this) c->didMoveToParentViewController(this);
    if (auto d = delegate(); d && t->to && t->from != t->to) d->didShowViewController(*this, *t->to, t->animated);
}

bool UINavigationController::hidesBottomBar() const {
    // Any controller in the stack counts, not only the top: [A, B hiding, C] hides the bottom bar
    // while C shows.
    return std::any_of(stack_.begin(), stack_.end(), [](const auto& c) { return c->hidesBottomBarWhenPushed(); });
}

// --- views and bars --------------------------------------------------------------

void UINavigationController::viewDidLoad() {
    UIViewController::viewDidLoad();
    const auto& root = view();
    root->setClipsToBounds(true);
    // The toolbar and then the bar go on top, and the top view is inserted below them.
    root->addSubview(toolbar_);
    root->addSubview(bar_);
    if (auto* top = topViewController()) {
        const auto& v = top->view();
        v->setFrame(contentFrame());
        v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        root->insertSubviewBelow(v, toolbar_.get());
    }
    auto pan = std::make_shared<UIPanGestureRecognizer>();
    auto edge = std::make_shared<EdgeDelegate>(*this);
    pan->setDelegate(edge);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // The target also holds the gesture delegate, keeping it alive with the recognizer.
    pan->addTarget([weak, edge](UIGestureRecognizer& g) {
        if (auto self = weak.lock())
            static_cast<UINavigationController*>(self.get())->edgePan(static_cast<UIPanGestureRecognizer&>(g));
    });
    root->addGestureRecognizer(pan);
}

void UINavigationController::edgePan(UIPanGestureRecognizer& pan) {
    // Decides only when the finger lifts.
    if (pan.state() != UIGestureRecognizerState::Ended) return;
    const double w = view()->bounds().width();
    const CGPoint moved = pan.translationInView(view().get());
    // Pops when dragged past a third of the width or released faster than 500 points per second to
    // the right; a width of 375 needs 125 points.
    if (moved.x > w / 3 || pan.velocityInView(view().get()).x > 500) popViewControllerAnimated(true);
}

CGRect UINavigationController::contentFrame() const {
    const auto& v = viewIfLoaded();
    // A zero rect until the view loads.
    if (!v) return CGRectZero;
    const CGRect b = v->bounds();
    // Bounds 800 high with a top inset of 20, bar shown and toolbar hidden, give y 64 and height
    // 736.
    const double top = barHidden_ ? 0 : v->safeAreaInsets().top + UINavigationBar::kHeight;
    const double bottom = toolbarHidden_ ? b.height() : b.height() - UIToolbar::kHeight;
    // Clamped so small bounds give height zero, never less.
    return {b.minX(), b.minY() + top, b.width(), std::max(0.0, bottom - top)};
}

void UINavigationController::viewWillLayoutSubviews() {
    UIViewController::viewWillLayoutSubviews();
    const auto& v = viewIfLoaded();
    if (!v) return;
    const CGRect b = v->bounds();
    const double statusBar = v->safeAreaInsets().top;
    // The bar's background reaches up over the status bar.
    bar_->setTopExtension(statusBar);
    // A hidden bar sits its own height above the top, and a hidden toolbar below the bottom, so an
    // animated change slides them.
    bar_->setFrame({b.minX(), b.minY() + (barHidden_ ? -UINavigationBar::kHeight : statusBar), b.width(),
                    UINavigationBar::kHeight});
    bar_->setHidden(barHidden_);
    toolbar_->setFrame({b.minX(), b.maxY() - (toolbarHidden_ ? 0 : UIToolbar::kHeight), b.width(), UIToolbar::kHeight});
    toolbar_->setHidden(toolbarHidden_);
    // While a change runs its code sets the frames.
    if (!transition_)
        if (auto* top = topViewController(); top && top->isViewLoaded() && top->viewIfLoaded()->superview() == v.get())
            top->viewIfLoaded()->setFrame(contentFrame());
}

void UINavigationController::refreshBars() {
    std::vector<UINavigationItemPtr> items;
    for (auto& c : stack_) {
        items.push_back(c->navigationItemPtr());
    }
    // One item per controller from the bottom, so the bar's back item belongs to the controller
    // below the top.
    bar_->setItems(std::move(items));
    toolbar_->setItems(stack_.empty() ? std::vector<UIBarButtonItemPtr>{} : stack_.back()->toolbarItems());
}

void UINavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    // No change: no layout.
    if (hidden == barHidden_) return;
    barHidden_ = hidden;
    relayout(animated);
}

void UINavigationController::setToolbarHidden(bool hidden, bool animated) {
    if (hidden == toolbarHidden_) return;
    toolbarHidden_ = hidden;
    relayout(animated);
}

void UINavigationController::relayout(bool animated) {
    const auto& v = viewIfLoaded();
    if (!v) return;
    v->setNeedsLayout();
    // Running the layout inside the animation animates the bar frames set in
    // viewWillLayoutSubviews.
    if (animated && v->window())
        animateWithDuration(kBarDuration, [&] { v->layoutIfNeeded(); });
    else
        v->layoutIfNeeded();
}

}  // namespace ui
