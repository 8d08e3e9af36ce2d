#include "app/VTORootViewController.h"

#include "app/VTOPortraitViewController.h"

VTORootViewController::VTORootViewController() = default;
VTORootViewController::~VTORootViewController() = default;

std::shared_ptr<VTORootViewController> VTORootViewController::initWithUser(const VTOUserPtr& user) {
    auto root = ui::UIViewController::make<VTORootViewController>();
    root->portraitViewController_ = VTOPortraitViewController::initWithUser(user);
    return root;
}

bool VTORootViewController::isSidePlayerEmbedded() const { return false; }
void VTORootViewController::addViewController(const ui::UIViewControllerPtr& controller) {
    addChildViewController(controller);
    view()->addSubview(controller->view());
    controller->didMoveToParentViewController(this);
}
void VTORootViewController::removeViewController(const ui::UIViewControllerPtr& controller) {
    controller->willMoveToParentViewController(nullptr);
    if (const auto& v = controller->viewIfLoaded()) v->removeFromSuperview();
    controller->removeFromParentViewController();
}
void VTORootViewController::fullScreenPlayerUpdate() {}
void VTORootViewController::willRotateTo(bool) {}
ui::UIInterfaceOrientationMask VTORootViewController::supportedInterfaceOrientations() const {
    return ui::UIInterfaceOrientationMaskAll;
}
void VTORootViewController::viewWillTransitionToSize(ui::CGSize size, ui::UIViewControllerTransitionCoordinator& c) {
    ui::UIViewController::viewWillTransitionToSize(size, c);
}
void VTORootViewController::refreshAccount() {}
void VTORootViewController::loadView() { ui::UIViewController::loadView(); addViewController(portraitViewController_); }
void VTORootViewController::viewWillAppear(bool animated) { ui::UIViewController::viewWillAppear(animated); }
void VTORootViewController::updateViewConstraints() { ui::UIViewController::updateViewConstraints(); }
