#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/ui/testing/UIHostFixture.h"
#include "sdk/Cast.h"
#include "sdk/views/CastViews.h"
#include "ui/controllers/UIViewController.h"
#include "ui/core/UIColor.h"

namespace sdk::test {

// A window with a dark root screen and a cast button on it (as the
// navigation bar carries one), and the cast context.
class CastViewsFixture : public ui::UIHostFixture {
protected:
    void SetUp() override {
        UIHostFixture::SetUp();
        CastContext::setSharedInstanceWithOptions(CastOptions(CastDiscoveryCriteria("CC1AD845")));
        context = CastContext::sharedInstance();
        root = ui::UIViewController::make();
        root->view()->setBackgroundColor(ui::UIColor::colorWithRGBA(0.1, 0.1, 0.12, 1));
        host->window().setRootViewController(root);
        button = ui::UIView::make<CastButton>(ui::CGRect{300, 40, CastButton::kSide, CastButton::kSide});
        button->setTintColor(ui::UIColor::whiteColor());
        root->view()->addSubview(button);
        host->renderFrame();
    }
    void TearDown() override {
        button.reset();
        root.reset();
        context.reset();
        CastContext::resetForTesting();
        UIHostFixture::TearDown();
    }
    // The controller presented over the root, if it is a T.
    template <class T>
    std::shared_ptr<T> presented() const {
        return std::dynamic_pointer_cast<T>(root->presentedViewController());
    }
    void tapButton() {
        driver->tap(*button);
        driver->advance(0.4);
    }
    void snapshot(const std::string& name) {
        if (const char* dir = std::getenv("VANTUO_SNAPSHOTS")) driver->snapshot(std::string(dir) + "/" + name + ".png");
    }

    std::shared_ptr<CastContext> context;
    std::shared_ptr<ui::UIViewController> root;
    std::shared_ptr<CastButton> button;
};

}  // namespace sdk::test
