#pragma once

#include <cairo.h>

#include "ui/core/Geometry.h"
#include "ui/core/UIColor.h"

namespace ui::controls {

// A rounded rectangle path (radius clamped to half the shorter side).
void roundedRectPath(cairo_t* cr, const CGRect& r, double radius);
// Fills the path-less shape with the colour; a null colour draws nothing.
void fillRoundedRect(cairo_t* cr, const CGRect& r, double radius, const UIColorPtr& color, double alpha = 1);
void strokeRoundedRect(cairo_t* cr, const CGRect& r, double radius, double width, const UIColorPtr& color,
                       double alpha = 1);
// A white round knob with a soft shadow and a hairline edge (switch and
// slider thumbs).
void drawKnob(cairo_t* cr, CGPoint center, double radius, const UIColorPtr& color);

}  // namespace ui::controls
