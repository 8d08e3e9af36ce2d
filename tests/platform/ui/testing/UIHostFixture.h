#pragma once

#include <memory>

#include "support/TestEnvironment.h"
#include "ui/core/UIAppearance.h"
#include "ui/testing/TestDriver.h"

namespace ui {

// A sandboxed test with a headless screen (white window) and a driver on
// the manual clock; appearance proxies are forgotten afterwards.
class UIHostFixture : public vantuo::test::Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        host = std::make_unique<HeadlessHost>(screen());
        driver = std::make_unique<TestDriver>(*host);
        host->window().setBackgroundColor(UIColor::whiteColor());
    }
    void TearDown() override {
        UIAppearanceStore::resetForTesting();
        driver.reset();
        host.reset();
        Sandbox::TearDown();
    }
    virtual Screen screen() const { return Screen::defaultProfile(); }
    // Puts a view into the window at a frame.
    template <class T>
    std::shared_ptr<T> add(std::shared_ptr<T> view, const CGRect& frame) {
        view->setFrame(frame);
        host->window().addSubview(view);
        return view;
    }

    std::unique_ptr<HeadlessHost> host;
    std::unique_ptr<TestDriver> driver;
};

}  // namespace ui
