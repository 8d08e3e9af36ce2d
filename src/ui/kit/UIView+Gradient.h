#pragma once

#include <vector>

#include "ui/core/UIColor.h"
#include "ui/core/UIView.h"

namespace vantuo {

// One gradient behind a view's content: a gradient layer at index 0 of the
// view's layer, tagged "gradientLayer" so a later call finds and replaces
// it. It keeps the frame it was made with (the view's bounds then).
// Vertical runs top to bottom; horizontal left to right.
void setGradientWithStartColor(ui::UIView& view, ui::UIColorPtr start, ui::UIColorPtr end, bool horizontal,
                               double opacity = 0.6);
void setVerticalGradientWithTopColor(ui::UIView& view, ui::UIColorPtr top, ui::UIColorPtr bottom,
                                     double opacity = 0.6);
void setHorizontalGradientWithLeftColor(ui::UIView& view, ui::UIColorPtr left, ui::UIColorPtr right,
                                        double opacity = 0.6);
void setGradientWithColors(ui::UIView& view, std::vector<ui::UIColorPtr> colors, std::vector<double> locations,
                           bool horizontal, double opacity);
void removeGradient(ui::UIView& view);
// The view's gradient layer, or null.
ui::CALayer* gradientLayer(const ui::UIView& view);

}  // namespace vantuo
