/*
 * Helpers that find the top of a chain of presented controllers and a tab's navigation controller;
 * respondsToNavController checks the same two tab kinds that navController looks for.
 */
#include "app/UIViewController+Radio.h"

#include "app/VTOTabContainerController.h"

namespace vantuo {

ui::UIViewController& topmostController(ui::UIViewController& controller) {
    ui::UIViewController* top = &controller;
    while (const auto& presented = top->presentedViewController()) top = presented.get();
    return *top;
}

std::shared_ptr<ui::UINavigationController> navController(ui::UIViewController* tab) {
    if (!tab) return nullptr;
    if (auto* container = dynamic_cast<VTOTabContainerController*>(tab)) return container->navController();
    // shared_from_this needs the controller to be owned by a shared_ptr; a static cast is enough
    // because the dynamic_cast has already checked the type.
    if (auto* nav = dynamic_cast<ui::UINavigationController*>(tab))
        return std::static_pointer_cast<ui::UINavigationController>(nav->shared_from_this());
    return nullptr;
}

bool respondsToNavController(const ui::UIViewController* tab) {
    return dynamic_cast<const VTOTabContainerController*>(tab) || dynamic_cast<const ui::UINavigationController*>(tab);
}

}  // namespace vantuo
