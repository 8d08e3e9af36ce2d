#pragma once

#include <memory>
#include <string>

#include "ui/core/UIWindow.h"

namespace ui {

// What the system draws over the application (the notification banners):
// a transparent view filling the window that takes only the touches that
// land on one of its subviews; elsewhere they reach the application.
class SystemLayerView : public UIView {
public:
    SystemLayerView();
    std::string className() const override { return "SystemLayerView"; }
    UIView* hitTest(CGPoint point, UIEvent* event) override;
};

// The window the hosts make: it keeps its system layer above every view the
// application adds to it later (a presented controller's transition view,
// alerts), as the platform's own banners stand above any window of an
// application.
class HostWindow : public UIWindow {
public:
    using UIWindow::UIWindow;
    std::string className() const override { return "UIWindow"; }

    // Made and put in front on first use.
    SystemLayerView& systemLayer();
    void layoutSubviews() override;

protected:
    void didAddSubview(UIView* subview) override;

private:
    void keepLayerInFront();

    std::shared_ptr<SystemLayerView> layer_;
};

// The system layer of a window the hosts made, or null for any other window.
SystemLayerView* systemLayerOf(UIWindow* window);

}  // namespace ui
