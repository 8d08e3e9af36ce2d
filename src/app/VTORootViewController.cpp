/*
 * Hosts the tab interface as a full-screen child and, on devices whose orientation mask is not
 * portrait-only, docks a second full-screen player as a fixed-width column at the right edge in
 * landscape. initWithUser builds both controllers and starts or skips the account refresh.
 * Status-bar notifications, size transitions and viewWillAppear decide whether the side player is
 * a child. Each of these paths ends by requesting a constraint pass, and updateViewConstraints
 * rebuilds the layout from that child state. While the audio/video display runs, rotation is
 * ignored and the previous constraints stay in force.
 */
#include "app/VTORootViewController.h"

#include <algorithm>

#include "app/VTOAppDelegate.h"
#include "app/VTOPortraitViewController.h"
#include "foundation/DispatchQueue.h"
#include "foundation/UserDefaults.h"
#include "service/DiskURLCache.h"
#include "ui/UIApplication.h"
#include "ui/core/UIColor.h"
#include "ui/host/Screen.h"
#include "ui/kit/UIView+Orientation.h"
#include "ui/player/VTOFullscreenPlayerController.h"

namespace vantuo {

namespace {

// Reads the application's status-bar orientation rather than this view's size.
bool statusBarLandscape() {
    return ui::UIApplication::sharedApplication().statusBarOrientation() == ui::UIInterfaceOrientation::Landscape;
}

// A missing app delegate counts as not running.
bool audioVideoDisplayRunning() {
    auto delegate = VTOAppDelegate::shared();
    return delegate && delegate->audioVideoDisplayRunning();
}

// Only a disk-backed shared cache is told; any other cache type is left untouched.
void setCacheConnected(bool connected) {
    if (auto cache = std::dynamic_pointer_cast<DiskURLCache>(net::URLCache::shared())) cache->setConnected(connected);
}

}  // namespace

VTORootViewController::VTORootViewController() = default;
VTORootViewController::~VTORootViewController() = default;

std::shared_ptr<VTORootViewController> VTORootViewController::initWithUser(const VTOUserPtr& user) {
    auto root = ui::UIViewController::make<VTORootViewController>();
    // The portrait controller is subscribed to the side player so both share one player's state.
    root->portraitViewController_ = VTOPortraitViewController::initWithUser(user);
    // The side column: a full-screen player of its own, embedded in landscape.
    auto side = vantuo::VTOFullscreenPlayerController::init();
    side->setStickyPlayer(true);
    root->fullscreenPlayerViewController_ = side;
    root->portraitViewController_->subscribeToFullscreenPlayer(side);
    // A null user is treated as a first-time anonymous user.
    const auto type = user ? user->type() : VTOUserTypeAnonymousFTU;
    if (type != VTOUserTypeAnonymousFTU) {
        // Known users refresh off the main queue; refreshAccount is static, so nothing holds this
        // controller.
        ns::DispatchQueue::global(ns::DispatchQueue::QoS::Background)->async([] { refreshAccount(); });
    } else {
        // An anonymous first-time user drops any cached account answer at once, with no fetch.
        auto& defaults = ns::UserDefaults::standard();
        defaults.removeObjectForKey(kVTOUserAccountCacheKey);
        defaults.synchronize();
    }
    return root;
}

// The cached value is taken out before the fetch, so the key stays absent while the fetch runs,
// and a success does not put it back. Only a failure restores it, and only if there was one.
void VTORootViewController::refreshAccount() {
    auto& defaults = ns::UserDefaults::standard();
    auto held = defaults.objectForKey(kVTOUserAccountCacheKey);
    defaults.removeObjectForKey(kVTOUserAccountCacheKey);
    defaults.synchronize();
    // The account answer is never logged; it only goes back where it was.
    VTOUserStore::sharedStore()->fetchCurrentUser().subscribe(
        [](const VTOUserPtr&) { setCacheConnected(true); },
        [held](const ns::Error&) {
            setCacheConnected(false);
            // No held value means there is nothing to restore.
            if (!held) return;
            auto& d = ns::UserDefaults::standard();
            d.set(kVTOUserAccountCacheKey, *held);
            d.synchronize();
        });
}

// Embedded means the side player is currently among the child controllers; with no side player
// this is false.
bool VTORootViewController::isSidePlayerEmbedded() const {
    const auto& children = childViewControllers();
    return fullscreenPlayerViewController_ &&
           std::find(children.begin(), children.end(), fullscreenPlayerViewController_) != children.end();
}

// Null is ignored. Autoresizing is turned off so only the constraints from updateViewConstraints
// place the view; didMove comes last, after the view is in the hierarchy.
void VTORootViewController::addViewController(const ui::UIViewControllerPtr& controller) {
    if (!controller) return;
    addChildViewController(controller);
    const auto& v = controller->view();
    v->setTranslatesAutoresizingMaskIntoConstraints(false);
    view()->addSubview(v);
    controller->didMoveToParentViewController(this);
}

void VTORootViewController::removeViewController(const ui::UIViewControllerPtr& controller) {
    // Does nothing unless this is the parent, so calling it for a player that is not embedded is
    // harmless.
    if (!controller || controller->parentViewController() != this) return;
    controller->willMoveToParentViewController(nullptr);
    // An unloaded view is never loaded just to be removed.
    if (const auto& v = controller->viewIfLoaded()) v->removeFromSuperview();
    controller->removeFromParentViewController();
}

bool VTORootViewController::turnsToLandscape() const {
    // The phone idiom reports portrait only, so this is false there; every other idiom reports all
    // orientations.
    return supportedInterfaceOrientations() != ui::UIInterfaceOrientationMaskPortrait;
}

void VTORootViewController::fullScreenPlayerUpdate() {
    // Both must hold: a phone on its side keeps a full-width tab interface.
    if (statusBarLandscape() && turnsToLandscape()) {
        if (!isSidePlayerEmbedded()) {
            // The hide notification goes out before the side player is added.
            ns::NotificationCenter::defaultCenter().post(vantuo::kHideFspNotification);
            addViewController(fullscreenPlayerViewController_);
        }
    } else if (isSidePlayerEmbedded()) {
        removeViewController(fullscreenPlayerViewController_);
    }
    // Requested on every call, even when nothing was added or removed.
    view()->setNeedsUpdateConstraints();
}

void VTORootViewController::hideSidePlayer() {
    if (auto side = std::dynamic_pointer_cast<vantuo::VTOFullscreenPlayerController>(fullscreenPlayerViewController_))
        side->hidePlayer();
}

void VTORootViewController::willRotateTo(bool portrait) {
    // Returns before any constraint or layout request, so the current arrangement stays as it is.
    if (audioVideoDisplayRunning()) return;
    if (portrait || !turnsToLandscape()) {
        // Covers both a turn to portrait and a landscape phone; removal is a no-op if the player
        // is not a child.
        removeViewController(fullscreenPlayerViewController_);
    } else {
        if (portraitViewController_) {
            // The modal player gives way to the side column at once.
            if (auto presented = portraitViewController_->presentedFullscreenPlayer()) {
                // The custom transition is cleared and the style made full-screen so the dismissal
                // below runs without animation and without the custom transition.
                presented->setTransitioningDelegate({});
                presented->setModalPresentationStyle(ui::UIModalPresentationStyle::FullScreen);
                portraitViewController_->dismissViewControllerAnimated(false);
            }
        }
        if (!isSidePlayerEmbedded()) addViewController(fullscreenPlayerViewController_);
    }
    view()->setNeedsUpdateConstraints();
    view()->setNeedsLayout();
}

// Phones keep portrait only; every other idiom allows all orientations.
ui::UIInterfaceOrientationMask VTORootViewController::supportedInterfaceOrientations() const {
    return ui::Screen::main().idiom() == ui::UIUserInterfaceIdiom::Phone ? ui::UIInterfaceOrientationMaskPortrait
                                                                          : ui::UIInterfaceOrientationMaskAll;
}

void VTORootViewController::viewWillTransitionToSize(ui::CGSize size, ui::UIViewControllerTransitionCoordinator& c) {
    ui::UIViewController::viewWillTransitionToSize(size, c);
    // A square size counts as landscape, because width < height is false. For example, 1024×768 is
    // landscape and 768×1024 is portrait.
    willRotateTo(size.width < size.height);
}

void VTORootViewController::loadView() {
    ui::UIViewController::loadView();
    view()->setBackgroundColor(ui::UIColor::blackColor());
    // The tab interface is the first child; the side player joins only in landscape.
    addViewController(portraitViewController_);
    // The observers hold only a weak reference, so they never keep the controller alive.
    std::weak_ptr<VTORootViewController> weak = std::static_pointer_cast<VTORootViewController>(shared_from_this());
    auto& center = ns::NotificationCenter::defaultCenter();
    const auto main = ns::DispatchQueue::main();
    // The observers run on the main queue, and their tokens are kept in observations_.
    observations_.push_back(center.addObserver(kUpdateRotationNotification, nullptr, main, [weak](const ns::Notification&) {
        auto self = weak.lock();
        if (!self) return;
        const auto& tabs = self->portraitViewController_;
        // Rotation updates are ignored while the search tab is selected.
        if (tabs && tabs->selectedTabContainer() == tabs->searchNavController().get()) return;
        self->fullScreenPlayerUpdate();
    }));
    observations_.push_back(center.addObserver(kRemoveFullscreenPlayerNotification, nullptr, main, [weak](const ns::Notification&) {
        auto self = weak.lock();
        if (!self) return;
        // A presented controller is dismissed with animation before the side player is hidden.
        if (self->portraitViewController_ && self->portraitViewController_->presentedViewController())
            self->portraitViewController_->dismissViewControllerAnimated(true);
        self->hideSidePlayer();
    }));
    view()->setNeedsUpdateConstraints();
}

void VTORootViewController::viewWillAppear(bool animated) {
    ui::UIViewController::viewWillAppear(animated);
    fullScreenPlayerUpdate();
}

void VTORootViewController::updateViewConstraints() {
    // While the display runs, the existing constraints are neither deactivated nor rebuilt.
    if (audioVideoDisplayRunning()) {
        ui::UIViewController::updateViewConstraints();
        return;
    }
    // The old set is deactivated before the rebuild so the two sets never conflict.
    ui::NSLayoutConstraint::deactivateConstraints(constraints_);
    constraints_.clear();
    const auto& root = view();
    // Expects portraitViewController_ to be set, as initWithUser does.
    const auto& tabs = portraitViewController_->view();
    auto& c = constraints_;
    c.push_back(tabs->topAnchor().constraintEqualToAnchor(root->topAnchor()));
    c.push_back(tabs->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()));
    c.push_back(tabs->bottomAnchor().constraintEqualToAnchor(root->bottomAnchor()));
    // The side column is used only when the view is landscape and the player is a child; otherwise
    // the tabs span the full width.
    if (vantuo::isViewOrientationPortrait(*root) || !isSidePlayerEmbedded()) {
        c.push_back(tabs->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor()));
    } else {
        const auto& side = fullscreenPlayerViewController_->view();
        c.push_back(side->topAnchor().constraintEqualToAnchor(root->topAnchor()));
        c.push_back(side->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor()));
        c.push_back(side->bottomAnchor().constraintEqualToAnchor(root->bottomAnchor()));
        // The side player is fixed at kSidePlayerWidth, and the tabs take the rest. For example, a
        // 1024-point-wide root leaves 1024 − 344 = 680 points for the tabs.
        c.push_back(side->widthAnchor().constraintEqualToConstant(kSidePlayerWidth));
        c.push_back(tabs->trailingAnchor().constraintEqualToAnchor(side->leadingAnchor()));
    }
    ui::NSLayoutConstraint::activateConstraints(constraints_);
    ui::UIViewController::updateViewConstraints();
}

}  // namespace vantuo
