/*
 * Slides between a screen and the full-screen player in both directions. Presentation grows a
 * picture of the player from the origin frame (the origin view, or a shown mini player when that
 * view has no size) up to its final frame, while snapshots of the top bar and the origin move
 * away; dismissal runs the same slide backwards. The object made by initForPresentation is kept as
 * the shared instance and serves as transitioning delegate, animator and percent-driven
 * interactive transition. Its pan on the main controller's window starts a transition through that
 * controller's VTOTransitionAnimationDelegate, feeds progress while it moves, and once lifted
 * finishes or cancels, stepping the rest on main run loop timers. The pan handler, the steps and
 * the completion blocks share the flags interactive_, manualTransitioning_, transitionStartet_ and
 * didCancel_; animationEnded clears didCancel_ and the context.
 */
#include "ui/player/VTOFSPTransitionAnimation.h"

#include <cairo.h>
#include <cmath>
#include <functional>

#include "foundation/Clock.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/SingletonResets.h"
#include "playback/VTOStreamerSession.h"
#include "ui/animation/UIViewAnimation.h"
#include "ui/controls/UISlider.h"
#include "ui/core/UIWindow.h"
#include "ui/host/Screen.h"
#include "ui/lists/CarouselView.h"
#include "ui/player/VTOFullscreenPlayerController.h"
#include "ui/player/VTOStationCarouselItem.h"
#include "ui/player/VTOStickyPlayerStationBannerView.h"

namespace vantuo {

namespace {

// A function-local static, so the shared instance exists before any use and stays empty until
// initForPresentation fills it.
std::shared_ptr<VTOFSPTransitionAnimation>& sharedInstance() {
    static std::shared_ptr<VTOFSPTransitionAnimation> instance;
    return instance;
}

// Registered during static initialisation, so every singleton reset also drops the shared
// instance.
const bool kTransitionReset = ns::SingletonResets::add("VTOFSPTransitionAnimation",
                                             [] { VTOFSPTransitionAnimation::resetInstanceForTesting(); });

// The pan refuses touches that belong to the carousel, its items and
// sliders; a touch on a subview of an item (its logo, its spinner) belongs
// to the item.
bool belongsToScrollingControl(const ui::UIView* view) {
    // Walks up from the touched view, so any ancestor that is a carousel, an item or a slider
    // claims the touch.
    for (const ui::UIView* v = view; v; v = v->superview()) {
        if (dynamic_cast<const ui::CarouselView*>(v) || dynamic_cast<const VTOStationCarouselItem*>(v) ||
            dynamic_cast<const ui::UISlider*>(v))
            return true;
    }
    return false;
}

// The player's picture as its own renderer keeps it, shown without a copy:
// top edge and centre kept (as an image of content mode Top), clipped to
// the view.
class FspPictureView : public ui::UIView {
public:
    // Clipping keeps the centred picture from drawing past the view when the picture is wider than
    // the bounds.
    explicit FspPictureView(const ui::CGRect& frame) : ui::UIView(frame) { setClipsToBounds(true); }
    ~FspPictureView() override {
        if (surface_) cairo_surface_destroy(surface_);
    }
    void setPicture(cairo_surface_t* surface, double scale) {
        // The new surface is referenced before the old one is released, so passing the surface
        // already held does not free it in between.
        if (surface) cairo_surface_reference(surface);
        if (surface_) cairo_surface_destroy(surface_);
        surface_ = surface;
        // A scale of zero or less falls back to 1, so the width division in drawRect never divides
        // by zero.
        scale_ = scale > 0 ? scale : 1;
        setNeedsDisplay();
    }
    // Without a surface the view draws nothing, and drawRect, which reads the surface unchecked,
    // is not called.
    bool drawsContent() const override { return surface_ != nullptr; }
    ui::CGRect drawingExtent() const override { return bounds(); }
    void drawRect(cairo_t* cr, const ui::CGRect& rect) override {
        // The surface is in pixels; dividing by the scale gives points, e.g. 1536 pixels at scale
        // 2 give 768 points, centred in a 700-point rect with an offset of -34.
        const double width = cairo_image_surface_get_width(surface_) / scale_;
        cairo_save(cr);
        cairo_rectangle(cr, rect.minX(), rect.minY(), rect.width(), rect.height());
        cairo_clip(cr);
        cairo_translate(cr, rect.minX() + (rect.width() - width) / 2, rect.minY());
        cairo_scale(cr, 1 / scale_, 1 / scale_);
        // On whole pixels of the window the picture is copied; between
        // them every pixel would be filtered, five times the work, each
        // frame of the slide.
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        // Snapping only applies to a pure translation at unit scale; any scaling or skew keeps the
        // exact matrix.
        if (m.xy == 0 && m.yx == 0 && std::fabs(m.xx - 1) < 1e-9 && std::fabs(m.yy - 1) < 1e-9) {
            m.x0 = std::round(m.x0);
            m.y0 = std::round(m.y0);
            cairo_set_matrix(cr, &m);
        }
        cairo_set_source_surface(cr, surface_, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
    }

private:
    cairo_surface_t* surface_ = nullptr;
    double scale_ = 1;
};

// The first mini player that shows in the window, depth first.
const ui::UIView* shownStickyBanner(const ui::UIView& view) {
    // A hidden or fully transparent view hides its whole subtree, so no banner under it counts.
    if (view.isHidden() || view.alpha() <= 0) return nullptr;
    // A banner with empty bounds is passed over and the search goes on into its subviews.
    if (dynamic_cast<const VTOStickyPlayerStationBannerView*>(&view) && !view.bounds().isEmpty()) return &view;
    for (const auto& sub : view.subviews())
        if (const ui::UIView* found = shownStickyBanner(*sub)) return found;
    return nullptr;
}

}  // namespace

std::shared_ptr<VTOFSPTransitionAnimation> VTOFSPTransitionAnimation::initForPresentation(
    const ui::UIViewPtr& originView) {
    // Only presentation instances get a pan and become the shared instance; initForDismiss makes a
    // plain animator.
    auto t = std::make_shared<VTOFSPTransitionAnimation>(originView, true);
    std::weak_ptr<VTOFSPTransitionAnimation> weak = t;
    // The handler holds the animator weakly: the animator owns the recognizer, so a strong capture
    // would keep both alive.
    t->pangesture_ = std::make_shared<ui::UIPanGestureRecognizer>([weak](ui::UIGestureRecognizer& g) {
        if (auto self = weak.lock()) self->gestureHandler(static_cast<ui::UIPanGestureRecognizer&>(g));
    });
    // The pan watches the whole window and must not take touches from the
    // views under it.
    t->pangesture_->setCancelsTouchesInView(false);
    // The animator is the pan's delegate, so shouldReceiveTouch and shouldRecognizeSimultaneously
    // decide its touches.
    t->pangesture_->setDelegate(t);
    sharedInstance() = t;
    return t;
}

std::shared_ptr<VTOFSPTransitionAnimation> VTOFSPTransitionAnimation::initForDismiss(const ui::UIViewPtr& originView) {
    return std::make_shared<VTOFSPTransitionAnimation>(originView, false);
}

std::shared_ptr<VTOFSPTransitionAnimation> VTOFSPTransitionAnimation::instance() { return sharedInstance(); }

void VTOFSPTransitionAnimation::resetInstanceForTesting() { sharedInstance().reset(); }

VTOFSPTransitionAnimation::VTOFSPTransitionAnimation(const ui::UIViewPtr& originView, bool presenting)
    : presenting_(presenting), originView_(originView) {}

VTOFSPTransitionAnimation::~VTOFSPTransitionAnimation() {
    *alive_ = false;
    // Removes the pan from whichever view holds it, so a window never keeps a recognizer whose
    // handler points at a dead animator.
    if (pangesture_ && pangesture_->view()) pangesture_->view()->removeGestureRecognizer(pangesture_.get());
}

void VTOFSPTransitionAnimation::enableGestureHandler(bool enabled) {
    // Dismissal instances have no pan, so this does nothing for them.
    if (pangesture_) pangesture_->setEnabled(enabled);
}

void VTOFSPTransitionAnimation::setMainController(const std::shared_ptr<ui::UIViewController>& controller) {
    mainController_ = controller;
    if (!controller || !pangesture_) return;
    // Without a window yet the controller is only stored, and the pan stays where it was until a
    // later call.
    ui::UIWindow* window = controller->view()->window();
    if (!window) return;
    // The pan moves from another view to this window; a repeat call with the same window neither
    // removes nor adds it again.
    if (pangesture_->view() && pangesture_->view() != window)
        pangesture_->view()->removeGestureRecognizer(pangesture_.get());
    if (pangesture_->view() != window) window->addGestureRecognizer(pangesture_);
}

ui::CGRect VTOFSPTransitionAnimation::originFrame() const {
    auto origin = originView_.lock();
    // Once the origin view is gone the frame is zero, which makes the layout test in the
    // animations read as normal navigation.
    if (!origin) return ui::CGRectZero;
    const ui::CGRect frame = origin->frame();
    if (!frame.isEmpty()) return frame;
    // A tab that shows a mini player of its own (Home) gives the tab
    // interface's no size: the player unrolls from the one that shows.
    auto main = mainController_.lock();
    const ui::UIView* window = main && main->viewIfLoaded() ? main->viewIfLoaded()->window() : nullptr;
    const ui::UIView* banner = window ? shownStickyBanner(*window) : nullptr;
    // The banner's bounds are converted to window coordinates (a null target view); without a
    // shown banner the empty frame is returned as it is.
    return banner ? banner->convertRectToView(banner->bounds(), nullptr) : frame;
}

bool VTOFSPTransitionAnimation::padInLandscape() const {
    const ui::Screen& screen = ui::Screen::main();
    // The pan handler ignores every pan while this holds.
    return screen.idiom() == ui::UIUserInterfaceIdiom::Pad && screen.isLandscape();
}

// --- snapshots --------------------------------------------------------

std::shared_ptr<ui::UIImageView> VTOFSPTransitionAnimation::imageViewForView(ui::UIView& view, const ui::CGRect& rect) {
    // Only the part that shows is drawn (a pad's window is 1536 x 2048
    // pixels at scale 2); a part with no pixel draws nothing.
    auto imageView = ui::UIView::make<ui::UIImageView>(rect);
    // The snapshot is taken at the screen's scale so it matches the window's pixels.
    imageView->setImage(view.snapshotImage(rect, ui::Screen::main().scale()));
    // Center content mode shows the snapshot unscaled inside the image view's frame.
    imageView->setContentMode(ui::UIViewContentMode::Center);
    imageView->setClipsToBounds(true);
    return imageView;
}

std::shared_ptr<ui::UIView> VTOFSPTransitionAnimation::pictureOfPlayer(ui::UIViewController* controller, ui::UIView& view) {
    // The player keeps its picture and draws again only what changed;
    // another screen is drawn whole.
    auto* player = dynamic_cast<VTOFullscreenPlayerController*>(controller);
    // Any controller other than the full-screen player, or a player without a picture, falls back
    // to a snapshot of the whole view.
    cairo_surface_t* surface = player ? player->picture() : nullptr;
    const ui::CGRect whole{0, 0, view.bounds().width(), view.bounds().height()};
    if (!surface) {
        auto image = imageViewForView(view, whole);
        // Top mode keeps the snapshot's top edge while the frame grows or shrinks, as
        // FspPictureView does for the player's picture.
        image->setContentMode(ui::UIViewContentMode::Top);
        return image;
    }
    auto picture = ui::UIView::make<FspPictureView>(whole);
    picture->setPicture(surface, ui::Screen::main().scale());
    return picture;
}

// --- animator ---------------------------------------------------------

void VTOFSPTransitionAnimation::animateTransition(const ui::UIViewControllerContextTransitioningPtr& context) {
    // Kept until animationEnded.
    context_ = context;
    if (presenting_)
        animatePresentation(context);
    else
        animateDismissal(context);
}

void VTOFSPTransitionAnimation::animatePresentation(const ui::UIViewControllerContextTransitioningPtr& context) {
    // Scrolling is stopped for the slide; animationEnded posts the matching go-scroll.
    ns::NotificationCenter::defaultCenter().post(kNoScrollNotification, this);
    auto toVC = context->viewControllerForKey(ui::UITransitionContextToViewControllerKey);
    ui::UIViewPtr to = context->viewForKey(ui::UITransitionContextToViewKey);
    ui::UIViewPtr from = context->viewForKey(ui::UITransitionContextFromViewKey);
    ui::UIView& container = *context->containerView();
    const ui::CGRect T = context->finalFrameForViewController(toVC.get());
    const ui::CGRect O = originFrame();
    to->setAlpha(1.0);
    // An origin starting above the top bar height counts as the normal layout: the slide then
    // starts just below the top bar at x 0 instead of at the origin's corner.
    normalNavigationLayout_ = O.minY() < kTopBarHeight;
    const double x0 = normalNavigationLayout_ ? 0 : O.minX();
    const double y0 = normalNavigationLayout_ ? kTopBarHeight : O.minY();

    to->setClipsToBounds(true);
    // Laid out (and drawn) out of the window as it will stand in it, under
    // the status bar.
    to->setRootSafeAreaInsets(container.safeAreaInsets());
    to->setFrame(T);
    auto player = pictureOfPlayer(toVC.get(), *to);
    // The player starts as a one-point strip at the origin's top edge and grows to the final
    // frame.
    player->setFrame({x0, y0, O.width(), 1});
    // Without a from-view, empty image views of the same frames keep the animation's geometry.
    auto originSnap = from ? imageViewForView(*from, {x0, y0, O.width(), O.height()})
                           : ui::UIView::make<ui::UIImageView>(ui::CGRect{x0, y0, O.width(), O.height()});
    auto topBar = from ? imageViewForView(*from, {0, 0, O.width(), y0})
                       : ui::UIView::make<ui::UIImageView>(ui::CGRect{0, 0, O.width(), y0});
    // Kept so a dismissal in the normal layout can reuse this top bar snapshot instead of taking a
    // new one.
    topBarImageView_ = topBar;

    // The player joins the window when the slide ends: its looks stay as
    // its picture has them, so the closing draws again only what changes
    // while it shows.
    container.addSubview(player);
    // The order of adding stacks the origin snapshot above the top bar, and both above the player.
    container.addSubview(topBar);
    container.addSubview(originSnap);

    std::weak_ptr<VTOFSPTransitionAnimation> weak = weak_from_this();
    ui::animateWithDuration(
        duration_, 0, 0,
        [&] {
            // The top bar slides up out of the window by its own height while the origin snapshot
            // moves below the final frame and fades to 0.2.
            topBar->setFrame({0, -y0, O.width(), y0});
            player->setFrame(T);
            originSnap->setFrame({T.minX(), T.minY() + T.height(), T.width(), O.height()});
            originSnap->setAlpha(0.2);
        },
        [weak, to, player, topBar, originSnap, context](bool) {
            player->removeFromSuperview();
            topBar->removeFromSuperview();
            originSnap->removeFromSuperview();
            auto self = weak.lock();
            // A cancel counts when endTransition set didCancel_ or the context reports it; either
            // way the temporary views are gone first.
            const bool cancelled = (self && self->didCancel_) || context->transitionWasCancelled();
            // The real player view joins the container only on success; a cancelled presentation
            // leaves the window as it was.
            if (!cancelled) context->containerView()->addSubview(to);
            context->completeTransition(!cancelled);
        });
}

void VTOFSPTransitionAnimation::animateDismissal(const ui::UIViewControllerContextTransitioningPtr& context) {
    ns::NotificationCenter::defaultCenter().post(kGoScrollNotification, this);
    ui::UIViewPtr from = context->viewForKey(ui::UITransitionContextFromViewKey);
    ui::UIViewPtr to = context->viewForKey(ui::UITransitionContextToViewKey);
    ui::UIView& container = *context->containerView();
    from->setAlpha(1.0);
    const ui::CGRect F = from->frame();
    const ui::CGRect O = originFrame();
    normalNavigationLayout_ = O.minY() < kTopBarHeight;

    auto player = pictureOfPlayer(context->viewControllerForKey(ui::UITransitionContextFromViewControllerKey).get(), *from);
    player->setFrame(F);
    std::shared_ptr<ui::UIImageView> topBar;
    // In the normal layout the presentation's top bar snapshot is reused, taken out of whatever
    // view it was left in.
    if (normalNavigationLayout_ && topBarImageView_) {
        topBar = topBarImageView_;
        topBar->removeFromSuperview();
    } else {
        topBar = to ? imageViewForView(*to, {0, 0, O.width(), O.minY()})
                    : ui::UIView::make<ui::UIImageView>(ui::CGRect{0, 0, O.width(), O.minY()});
        topBar->setContentMode(ui::UIViewContentMode::Top);
    }
    // The top bar starts above the window: 50 points tall in the normal layout, otherwise as tall
    // as the origin's distance from the top.
    topBar->setFrame(normalNavigationLayout_ ? ui::CGRect{0, -50, O.width(), 50}
                                             : ui::CGRect{0, -O.minY(), O.width(), O.minY()});
    const ui::CGRect originRect =
        normalNavigationLayout_ ? ui::CGRect{0, kTopBarHeight, O.width(), O.height()} : O;
    auto originSnap = to ? imageViewForView(*to, originRect) : ui::UIView::make<ui::UIImageView>(originRect);
    // The origin snapshot starts just below the player's frame and slides up into place.
    originSnap->setFrame({F.minX(), F.minY() + F.height(), O.width(), O.height()});

    container.addSubview(player);
    container.addSubview(topBar);
    container.addSubview(originSnap);
    from->setAlpha(0);

    const bool normal = normalNavigationLayout_;
    std::weak_ptr<VTOFSPTransitionAnimation> weak = weak_from_this();
    ui::animateWithDuration(
        duration_, 0, 0,
        [&] {
            // The player shrinks to zero height at the origin's top edge; in the normal layout
            // everything lands kTopBarHeight lower.
            if (!normal) {
                topBar->setFrame({0, 0, O.width(), O.minY()});
                player->setFrame({O.minX(), O.minY(), O.width(), 0});
                originSnap->setFrame(O);
            } else {
                topBar->setFrame({0, 0, O.width(), kTopBarHeight});
                player->setFrame({O.minX(), O.minY() + kTopBarHeight, O.width(), 0});
                originSnap->setFrame({O.minX(), O.minY() + kTopBarHeight, O.width(), O.height()});
            }
        },
        [weak, from, F, player, topBar, originSnap, context](bool) {
            player->removeFromSuperview();
            topBar->removeFromSuperview();
            originSnap->removeFromSuperview();
            auto self = weak.lock();
            const bool cancelled = (self && self->didCancel_) || context->transitionWasCancelled();
            if (cancelled) {
                from->setAlpha(1.0);
                from->setFrame(F);
            }
            context->completeTransition(!cancelled);
        });
}

void VTOFSPTransitionAnimation::animationEnded(bool) {
    // Reset after every transition so the next one starts uncancelled.
    didCancel_ = false;
    context_.reset();
    // Posted even after a dismissal, which already posted it at its start.
    ns::NotificationCenter::defaultCenter().post(kGoScrollNotification, this);
}

// --- transitioning delegate -------------------------------------------

std::shared_ptr<ui::UIViewControllerAnimatedTransitioning>
VTOFSPTransitionAnimation::animationControllerForPresentedController(ui::UIViewController&, ui::UIViewController&,
                                                                     ui::UIViewController&) {
    // The same object animates both directions; the direction comes from which controller the
    // system asks for.
    presenting_ = true;
    return shared_from_this();
}

std::shared_ptr<ui::UIViewControllerAnimatedTransitioning>
VTOFSPTransitionAnimation::animationControllerForDismissedController(ui::UIViewController&) {
    presenting_ = false;
    return shared_from_this();
}

std::shared_ptr<ui::UIViewControllerInteractiveTransitioning>
VTOFSPTransitionAnimation::interactionControllerForPresentation(ui::UIViewControllerAnimatedTransitioning&) {
    // Without a pan that started the transition there is no interaction controller, so transitions
    // started elsewhere run on their own.
    if (!interactive_) return nullptr;
    return std::static_pointer_cast<ui::UIPercentDrivenInteractiveTransition>(shared_from_this());
}

std::shared_ptr<ui::UIViewControllerInteractiveTransitioning>
VTOFSPTransitionAnimation::interactionControllerForDismissal(ui::UIViewControllerAnimatedTransitioning&) {
    if (!interactive_) return nullptr;
    return std::static_pointer_cast<ui::UIPercentDrivenInteractiveTransition>(shared_from_this());
}

// --- the pan ----------------------------------------------------------

bool VTOFSPTransitionAnimation::willCancelTransition(double velocityY) const {
    // A presentation cancels on upward movement (negative y velocity) and a dismissal on downward
    // movement; zero velocity never cancels.
    return presenting_ ? velocityY < 0 : velocityY > 0;
}

void VTOFSPTransitionAnimation::endTransition(double velocityY) {
    if (willCancelTransition(velocityY)) {
        // Set before cancelling so the completion block, which reads didCancel_, treats the
        // transition as cancelled.
        didCancel_ = true;
        cancelInteractiveTransition();
    } else {
        finishInteractiveTransition();
    }
}

void VTOFSPTransitionAnimation::updateProgress(double progress) { updateInteractiveTransition(progress); }

void VTOFSPTransitionAnimation::finishAfterSteps(double finalProgress, double velocityY) {
    updateProgress(finalProgress);
    endTransition(velocityY);
    // Cleared only after the end, so a new pan can start a transition only once this one is
    // settled.
    manualTransitioning_ = false;
    transitionStartet_ = false;
}

// The rest of a lifted pan runs as timers on the main run loop: one step of
// 0.025 of the duration every 0.015 s, then the final update and the end.
// Nothing runs on another thread, so the flags are only ever touched here.
void VTOFSPTransitionAnimation::runSteps(double x, bool finishing, double velocityY) {
    auto alive = alive_;
    std::weak_ptr<VTOFSPTransitionAnimation> weak = weak_from_this();
    // x is the remaining time; e.g. a duration of 0.5 and 0.3 left report progress 1 - 0.3 / 0.5 =
    // 0.4.
    const float progress = static_cast<float>(1 - x / duration_);
    updateProgress(progress);
    const double next = finishing ? x - kStep : x + kStep;
    // Finishing counts the remaining time down to 0; cancelling counts it up toward 1.
    const bool more = finishing ? next > 0 : next < 1;
    auto& loop = ns::RunLoop::main();
    if (!more) {
        // The final update and the end are posted, not called directly, so they run after the
        // current step returns.
        loop.post([weak, finishing, velocityY] {
            if (auto self = weak.lock()) self->finishAfterSteps(finishing ? 1.0 : 0.0, velocityY);
        });
        return;
    }
    // Each step holds the animator weakly; if it is gone the remaining steps stop.
    loop.scheduleTimer(ns::Clock::current().monotonic() + kStepInterval, 0, [weak, next, finishing, velocityY] {
        if (auto self = weak.lock()) self->runSteps(next, finishing, velocityY);
    });
}

void VTOFSPTransitionAnimation::gestureHandler(ui::UIPanGestureRecognizer& pan) {
    auto main = mainController_.lock();
    // While steps run, new pan events are ignored so they cannot drive the progress at the same
    // time.
    if (!main || manualTransitioning_ || padInLandscape()) return;
    ui::UIView* mainView = main->view().get();
    const ui::CGPoint velocity = pan.velocityInView(mainView);
    // A mostly horizontal pan belongs to the carousel and is left alone.
    if (std::fabs(velocity.x) > std::fabs(velocity.y)) return;
    const ui::CGPoint position = pan.locationInView(nullptr);
    const double height = mainView->bounds().height();
    // Progress is the distance from the start point over the main view's height, e.g. a start at
    // 600, a touch at 300 and a height of 900 give 0.333; a zero height gives 0.
    const double progress = height > 0 ? std::fabs(std::fabs(position.y) - startPos_) / height : 0;

    // Posted when idle so a burst of pan events coalesces into few timer resets.
    ns::NotificationQueue::defaultQueue().enqueue({kResetFullScreenTimerNotification, nullptr, {}, {}},
                                                  ns::NotificationQueue::PostingStyle::WhenIdle);
    const ui::CGRect O = originFrame();
    normalNavigationLayout_ = O.minY() < kTopBarHeight;

    auto start = [&](bool present) {
        transitionStartet_ = true;
        startPos_ = std::fabs(position.y);
        interactive_ = true;
        // presenting_ is set again by whichever animation controller method the system calls for
        // the new transition.
        presenting_ = false;
        didCancel_ = false;
        auto delegate = std::dynamic_pointer_cast<VTOTransitionAnimationDelegate>(main);
        // A main controller that is not a VTOTransitionAnimationDelegate gets the flags set but no
        // transition starts.
        if (!delegate) return;
        if (present)
            delegate->performPresentationTransition();
        else
            delegate->performDismissTransition();
    };

    switch (pan.state()) {
    case ui::UIGestureRecognizerState::Began: {
        lastProgress_ = 0;
        const auto& presented = main->presentedViewController();
        // A presentation starts on positive y velocity when nothing is presented and, outside the
        // normal layout, only from a touch inside the origin frame.
        if (velocity.y > 0 && !transitionStartet_ && !presented && (normalNavigationLayout_ || O.contains(position)))
            start(true);
        else if (velocity.y < 0 && !transitionStartet_ && presented && !presented->presentedViewController())
            start(false);
        break;
    }
    case ui::UIGestureRecognizerState::Changed:
        lastProgress_ = progress;
        updateProgress(progress);
        break;
    case ui::UIGestureRecognizerState::Ended:
    case ui::UIGestureRecognizerState::Cancelled: {
        // Only a pan that started a transition ends one; a lift after a refused start does
        // nothing.
        if (!interactive_) break;
        interactive_ = false;
        // Remaining time is the part of the duration the last progress has not covered, e.g. 0.5
        // at progress 0.4 leaves 0.3.
        const double remaining = duration_ - duration_ * lastProgress_;
        const bool cancel = willCancelTransition(velocity.y);
        const double vy = velocity.y;
        std::weak_ptr<VTOFSPTransitionAnimation> weak = weak_from_this();
        // Finishing with more than one step to go, or cancelling with room for one, runs the
        // steps; otherwise the end is posted at once.
        if (remaining > kStep && !cancel) {
            manualTransitioning_ = true;
            runSteps(remaining, true, vy);
        } else if (remaining < 1 - kStep && cancel) {
            manualTransitioning_ = true;
            runSteps(remaining, false, vy);
        } else {
            const double target = cancel ? 0.0 : 1.0;
            ns::RunLoop::main().post([weak, target, vy] {
                if (auto self = weak.lock()) self->finishAfterSteps(target, vy);
            });
        }
        break;
    }
    default:
        break;
    }
}

// --- gesture delegate -------------------------------------------------

bool VTOFSPTransitionAnimation::shouldReceiveTouch(ui::UIGestureRecognizer&, ui::UITouch& touch) {
    ui::UIView* view = touch.view();
    // Scrolling controls are checked first, so they win even inside the origin view.
    if (!view || belongsToScrollingControl(view)) return false;
    auto origin = originView_.lock();
    if (origin && (view == origin.get() || view->isDescendantOfView(origin.get()))) return true;
    if (dynamic_cast<VTOStickyPlayerStationBannerView*>(view)) return true;
    // Anywhere on the presented player. (Asking for `presenting_` too
    // would refuse every touch after a cancelled dismissal, which leaves
    // it NO: the player could then no longer be pushed away.)
    auto main = mainController_.lock();
    // Outside the origin and the mini player, a touch is accepted only while the main controller
    // presents something.
    return main && main->presentedViewController();
}

bool VTOFSPTransitionAnimation::shouldRecognizeSimultaneously(ui::UIGestureRecognizer&, ui::UIGestureRecognizer& other) {
    ui::UIView* view = other.view();
    // The pan runs alongside any recognizer except those of a carousel or a slider, which keep
    // their touches to themselves.
    return !(dynamic_cast<ui::CarouselView*>(view) || dynamic_cast<ui::UISlider*>(view));
}

}  // namespace vantuo
