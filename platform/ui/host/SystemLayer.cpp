#include "ui/host/SystemLayer.h"

namespace ui {

SystemLayerView::SystemLayerView() {
    setBackgroundColor(UIColor::clearColor());
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
}

UIView* SystemLayerView::hitTest(CGPoint point, UIEvent* event) {
    UIView* hit = UIView::hitTest(point, event);
    return hit == this ? nullptr : hit;
}

SystemLayerView& HostWindow::systemLayer() {
    if (!layer_) {
        layer_ = UIView::make<SystemLayerView>();
        layer_->setFrame(bounds());
        addSubview(layer_);
    }
    return *layer_;
}

void HostWindow::didAddSubview(UIView* subview) {
    UIWindow::didAddSubview(subview);
    if (subview != layer_.get()) keepLayerInFront();
}

void HostWindow::layoutSubviews() {
    UIWindow::layoutSubviews();
    // Views moved to the front among the window's own (not added anew)
    // pass no hook; the next layout puts the layer back on top.
    keepLayerInFront();
}

void HostWindow::keepLayerInFront() {
    if (!layer_ || layer_->superview() != this) return;
    if (!subviews().empty() && subviews().back().get() == layer_.get()) return;
    bringSubviewToFront(layer_.get());
}

SystemLayerView* systemLayerOf(UIWindow* window) {
    auto* host = dynamic_cast<HostWindow*>(window);
    return host ? &host->systemLayer() : nullptr;
}

}  // namespace ui
