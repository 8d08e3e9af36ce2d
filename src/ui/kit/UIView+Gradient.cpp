/*
 * Keeps one tagged gradient layer at the bottom of a view's layer. Each setter removes the tagged
 * layer it finds, then inserts a new one sized to the view's bounds at that moment, so repeated
 * calls replace the gradient instead of stacking them. The two-colour forms all end in
 * setGradientWithColors.
 */
#include "ui/kit/UIView+Gradient.h"

#include "ui/core/CALayer.h"

namespace vantuo {

namespace {

constexpr const char* kGradientKey = "gradientLayer";

}  // namespace

ui::CALayer* gradientLayer(const ui::UIView& view) {
    // Returns the first sublayer with any value under the key; setGradientWithColors stores true
    // there.
    for (const auto& sub : view.layer().sublayers())
        if (sub->valueForKey(kGradientKey)) return sub.get();
    return nullptr;
}

void removeGradient(ui::UIView& view) {
    if (auto* layer = gradientLayer(view)) layer->removeFromSuperlayer();
}

void setGradientWithColors(ui::UIView& view, std::vector<ui::UIColorPtr> colors, std::vector<double> locations,
                           bool horizontal, double opacity) {
    removeGradient(view);
    auto layer = std::make_shared<ui::CAGradientLayer>();
    layer->setFrame(view.bounds());
    layer->setColors(std::move(colors));
    layer->setLocations(std::move(locations));
    layer->setOpacity(static_cast<float>(opacity));
    // A vertical gradient keeps the layer's own start and end points.
    if (horizontal) {
        layer->setStartPoint({0, 0.5});
        layer->setEndPoint({1, 0.5});
    }
    layer->setValueForKey(kGradientKey, ns::Value(true));
    // Index 0 puts the gradient below every other sublayer, behind the view's content.
    view.layer().insertSublayer(layer, 0);
}

void setGradientWithStartColor(ui::UIView& view, ui::UIColorPtr start, ui::UIColorPtr end, bool horizontal,
                               double opacity) {
    // No locations are passed for two colours.
    setGradientWithColors(view, {std::move(start), std::move(end)}, {}, horizontal, opacity);
}

void setVerticalGradientWithTopColor(ui::UIView& view, ui::UIColorPtr top, ui::UIColorPtr bottom, double opacity) {
    setGradientWithStartColor(view, std::move(top), std::move(bottom), false, opacity);
}

void setHorizontalGradientWithLeftColor(ui::UIView& view, ui::UIColorPtr left, ui::UIColorPtr right,
                                        double opacity) {
    setGradientWithStartColor(view, std::move(left), std::move(right), true, opacity);
}

}  // namespace vantuo
