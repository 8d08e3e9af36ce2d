/*
 * Frames one tab with the application bar on top, an optional sticky mini-player slot under it,
 * and a hidden-bar navigation controller below. The container is the navigation delegate. Before a
 * screen shows, it forces a constraint pass; after a screen shows, it updates the bar's title and
 * back button. makeViewConstraints rebuilds the whole vertical chain each pass from the bar, the
 * slot state and the navigation controller's hidesBottomBar. One sticky player moves between
 * containers, and a container releases it when another takes it.
 */
#include "app/VTOTabContainerController.h"

#include "ui/controllers/UITabBarController.h"
#include "ui/core/UIColor.h"
#include "ui/core/UILayoutGuide.h"
#include "ui/host/Screen.h"
#include "ui/shell/VTONavigationBar.h"

namespace vantuo {

std::shared_ptr<VTOTabContainerController> VTOTabContainerController::initWithController(
    const ui::UIViewControllerPtr& root, bool hideInfoButton) {
    auto container = ui::UIViewController::make<VTOTabContainerController>();
    container->hideInfoButton_ = hideInfoButton;
    // The root becomes the navigation stack's first screen.
    auto nav = ui::UIViewController::make<ui::UINavigationController>(root);
    nav->setNavigationBarHidden(true);
    // shared_from_this requires that make has already produced the shared container.
    nav->setDelegate(std::static_pointer_cast<VTOTabContainerController>(container->shared_from_this()));
    container->addChildViewController(nav);
    nav->didMoveToParentViewController(container.get());
    container->navController_ = nav;
    // With a null root the container keeps its own tab bar item.
    if (root) container->setTabBarItem(root->tabBarItemPtr());
    return container;
}

VTOTabContainerController::VTOTabContainerController() = default;

VTOTabContainerController::~VTOTabContainerController() {
    // The delegate is cleared so the navigation controller no longer refers to a destroyed
    // container.
    if (navController_) navController_->setDelegate({});
}

void VTOTabContainerController::viewDidLoad() {
    ui::UIViewController::viewDidLoad();
    const auto& root = view();
    root->setBackgroundColor(ui::UIColor::blackColor());
    // The info button is left out at creation when hideInfoButton_ is set, so hideInfoButton must
    // be set before this runs.
    auto bar = vantuo::VTONavigationBar::make(ui::CGRectZero, hideInfoButton_);
    std::weak_ptr<VTOTabContainerController> weak =
        std::static_pointer_cast<VTOTabContainerController>(shared_from_this());
    if (auto back = bar->backButton())
        back->addTarget([weak](ui::UIControl&, ui::UIEvent*) {
            if (auto self = weak.lock()) self->backTapped();
        }, ui::UIControlEventTouchUpInside);
    if (!hideInfoButton_) {
        if (auto info = bar->infoButton())
            info->addTarget([weak](ui::UIControl&, ui::UIEvent*) {
                if (auto self = weak.lock()) self->infoTapped();
            }, ui::UIControlEventTouchUpInside);
    }
    bar->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(bar);
    // navigationBar_ is weak and empty until here, so navigationBar() returns null before the view
    // loads.
    navigationBar_ = bar;
    const auto& navView = navController_->view();
    navView->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(navView);
    // The stack may have changed before the bar existed.
    if (auto* top = navController_->topViewController()) didShowViewController(*navController_, *top, false);
    root->setNeedsUpdateConstraints();
}

void VTOTabContainerController::updateViewConstraints() {
    makeViewConstraints();
    ui::UIViewController::updateViewConstraints();
}

void VTOTabContainerController::makeViewConstraints() {
    auto bar = navigationBar();
    const auto& root = viewIfLoaded();
    // Nothing is built before both the bar and the view exist.
    if (!bar || !root) return;
    ui::NSLayoutConstraint::deactivateConstraints(constraints_);
    constraints_.clear();
    auto& c = constraints_;
    c.push_back(bar->heightAnchor().constraintEqualToConstant(vantuo::VTONavigationBar::height()));
    c.push_back(bar->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()));
    c.push_back(bar->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor()));
    // The bar sits one system spacing below the top of the safe area.
    c.push_back(bar->topAnchor().constraintEqualToSystemSpacingBelowAnchor(root->safeAreaLayoutGuide().topAnchor(), 1));
    const auto& navView = navController_->view();
    ui::UIView* above = bar.get();
    auto player = stickyPlayer();
    // A screen that hides the tab bar (the settings and what they push)
    // hides the mini player's slot with it.
    const bool slotHidden = navController_->hidesBottomBar();
    // A hidden slot hides the player but leaves it a child, so it reappears when the next screen
    // shows the bar.
    if (stickyPlayerOnScreen_ && player) player->view()->setHidden(slotHidden);
    if (stickyPlayerOnScreen_ && player && !slotHidden) {
        const auto& playerView = player->view();
        playerView->setTranslatesAutoresizingMaskIntoConstraints(false);
        c.push_back(playerView->topAnchor().constraintEqualToAnchor(bar->bottomAnchor()));
        c.push_back(playerView->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()));
        c.push_back(playerView->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor()));
        // Only phones fix the slot height, at kStickyPlayerPhoneHeight; elsewhere the player's own
        // constraints decide it.
        if (ui::Screen::main().idiom() == ui::UIUserInterfaceIdiom::Phone) c.push_back(playerView->heightAnchor().constraintEqualToConstant(kStickyPlayerPhoneHeight));
        above = playerView.get();
    }
    // The navigation view starts below the player when the slot is shown, otherwise directly below
    // the bar.
    c.push_back(navView->topAnchor().constraintEqualToAnchor(above->bottomAnchor()));
    // The bottom is inset by the bottom layout guide length.
    c.push_back(navView->bottomAnchor().constraintEqualToAnchor(root->bottomAnchor(), -bottomLayoutGuideLength()));
    c.push_back(navView->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()));
    c.push_back(navView->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor()));
    ui::NSLayoutConstraint::activateConstraints(constraints_);
}

void VTOTabContainerController::addStickyPlayer(const ui::UIViewControllerPtr& player) {
    // Null is ignored.
    if (!player) return;
    // The one player sits in one slot: the container that had it lets go,
    // so its constraints no longer hold a view it lost.
    if (auto* other = dynamic_cast<VTOTabContainerController*>(player->parentViewController()); other && other != this)
        other->removeStickyPlayer();
    // Held weakly; the parent–child link keeps the player alive.
    stickyPlayer_ = player;
    addChildViewController(player);
    view()->addSubview(player->view());
    player->didMoveToParentViewController(this);
    stickyPlayerOnScreen_ = true;
    view()->setNeedsUpdateConstraints();
}

void VTOTabContainerController::removeStickyPlayer() {
    if (auto player = stickyPlayer()) {
        player->willMoveToParentViewController(nullptr);
        if (const auto& v = player->viewIfLoaded()) v->removeFromSuperview();
        player->removeFromParentViewController();
    }
    // The flag is cleared even if the player is already gone, and stickyPlayer_ itself is left
    // set.
    stickyPlayerOnScreen_ = false;
    // An unloaded view is never loaded just to request a pass.
    if (const auto& v = viewIfLoaded()) v->setNeedsUpdateConstraints();
}

void VTOTabContainerController::backTapped() { navController_->popViewControllerAnimated(true); }

void VTOTabContainerController::infoTapped() { tapInfo_.sendNext(rx::Unit{}); }

void VTOTabContainerController::searchTapped() { tapSearch_.sendNext(rx::Unit{}); }

void VTOTabContainerController::enableInfoButton(bool enabled) {
    auto bar = navigationBar();
    if (!bar) return;
    // The item's enabled state changes whichever button it holds.
    const auto& item = bar->leftBarButtonItem();
    if (item) item->setEnabled(enabled);
    // The item's own view is the button that takes the taps.
    if (item == bar->infoButtonItem()) {
        if (auto info = bar->infoButton()) info->setEnabled(enabled);
    } else if (item == bar->backButtonItem()) {
        if (auto back = bar->backButton()) back->setEnabled(enabled);
    }
}

void VTOTabContainerController::willShowViewController(ui::UINavigationController&, ui::UIViewController&, bool) {
    // The mini player's slot comes or goes before the screen takes its frame.
    const auto& root = viewIfLoaded();
    if (!root) return;
    root->setNeedsUpdateConstraints();
    // Laying out at once makes the slot change land before the incoming screen is placed.
    root->layoutIfNeeded();
}

void VTOTabContainerController::didShowViewController(ui::UINavigationController& nav, ui::UIViewController& shown, bool) {
    auto bar = navigationBar();
    if (!bar) return;
    // An empty title clears the bar's title rather than showing an empty string.
    if (!shown.title().empty())
        bar->setTitleText(shown.title());
    else
        bar->setTitleText(std::nullopt);
    // For example, a stack of one, the root alone, hides the back button; two or more show it.
    if (nav.viewControllers().size() > 1)
        bar->showBackButton();
    else
        bar->hideBackButton();
    refreshBannerForViewController(shown);
}

void VTOTabContainerController::viewWillAppear(bool animated) {
    ui::UIViewController::viewWillAppear(animated);
    // The left item is disabled while the container is appearing and enabled only in
    // viewDidAppear.
    enableInfoButton(false);
}

void VTOTabContainerController::viewDidAppear(bool animated) {
    ui::UIViewController::viewDidAppear(animated);
    enableInfoButton(true);
}

void VTOTabContainerController::viewWillDisappear(bool animated) {
    ui::UIViewController::viewWillDisappear(animated);
    // It is disabled again as soon as disappearing begins.
    enableInfoButton(false);
}

}  // namespace vantuo
