#include "ui/kit/MessageBannerNavigation.h"

// Navigation controllers and presentation arrive in the controllers'
// library in steps; each part of the placement turns on when its type is
// there, and a plain controller is served either way.
#if __has_include("ui/controllers/UINavigationController.h")
#include "ui/controllers/UINavigationController.h"
#define VTO_BANNER_NAVIGATION 1
#else
#define VTO_BANNER_NAVIGATION 0
#endif

namespace vantuo {

namespace {

#if VTO_BANNER_NAVIGATION
const ui::UINavigationController* asNavigation(const ui::UIViewController* controller) {
    return dynamic_cast<const ui::UINavigationController*>(controller);
}

// The host when it is a navigation controller, else its parent when that is one.
ui::UINavigationController* hostNavigation(ui::UIViewController& host) {
    if (auto* nav = dynamic_cast<ui::UINavigationController*>(&host)) return nav;
    return dynamic_cast<ui::UINavigationController*>(host.parentViewController());
}
#endif

// The last controller in the chain of presented controllers (the host when
// it presents none, or when controllers cannot present yet).
template <class Controller>
Controller& lastPresented(Controller& host) {
    if constexpr (requires { host.presentedViewController(); }) {
        Controller* top = &host;
        while (const auto& presented = top->presentedViewController()) top = presented.get();
        return *top;
    } else {
        return host;
    }
}

}  // namespace

bool navigationBarHidden(const ui::UIViewController& controller) {
#if VTO_BANNER_NAVIGATION
    if (const auto* nav = asNavigation(&controller))
        return nav->isNavigationBarHidden() || nav->navigationBar().isHidden();
#else
    (void)controller;
#endif
    return false;
}

BannerContainer bannerContainer(ui::UIViewController& host, bool belowBar) {
#if VTO_BANNER_NAVIGATION
    if (auto* nav = hostNavigation(host)) {
        if (belowBar && !navigationBarHidden(*nav))
            return {nav->view().get(), &nav->navigationBar(), nav->navigationBar().bounds().height()};
        return {host.view().get(), nullptr, 0};
    }
#else
    (void)belowBar;
#endif
    return {lastPresented(host).view().get(), nullptr, 0};
}

bool navigationBarHiddenOrOpaque(const ui::UIViewController& host) {
#if VTO_BANNER_NAVIGATION
    const ui::UINavigationController* nav = asNavigation(&host);
    if (!nav) nav = const_cast<ui::UIViewController&>(host).navigationController();
    if (!nav || navigationBarHidden(*nav)) return true;
    const auto& bar = nav->navigationBar();
    return !bar.isTranslucent() && bar.alpha() == 1;
#else
    (void)host;
    return true;
#endif
}

double visibleToolbarHeight(const ui::UIViewController& host) {
#if VTO_BANNER_NAVIGATION
    auto* nav = const_cast<ui::UIViewController&>(host).navigationController();
    if (nav && !nav->isToolbarHidden()) return nav->toolbar().bounds().height();
#else
    (void)host;
#endif
    return 0;
}

}  // namespace vantuo
