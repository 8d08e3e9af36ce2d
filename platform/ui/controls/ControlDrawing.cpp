/*
 * Cairo helpers for drawing control shapes. The fill and stroke helpers build their outline with
 * roundedRectPath between cairo_save and cairo_restore, so the source colour and line width they
 * set do not leak into the caller's context. drawKnob draws its shadow rings first, then the knob
 * and its edge over them.
 */
#include "ui/controls/ControlDrawing.h"

#include <algorithm>
#include <cmath>

namespace ui::controls {

void roundedRectPath(cairo_t* cr, const CGRect& r, double radius) {
    // The radius is clamped to between 0 and half the shorter side: a 40×20 rectangle asked for
    // radius 15 gets 10, and a negative radius gives square corners.
    radius = std::max(0.0, std::min({radius, r.width() / 2, r.height() / 2}));
    const double x = r.minX(), y = r.minY(), w = r.width(), h = r.height();
    // A new sub-path stops the first arc from being joined by a straight line to any earlier
    // current point.
    cairo_new_sub_path(cr);
    // The corners go top-right, bottom-right, bottom-left, top-left, with angles increasing in
    // Cairo's y-down space; close_path adds the last edge.
    cairo_arc(cr, x + w - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void fillRoundedRect(cairo_t* cr, const CGRect& r, double radius, const UIColorPtr& color, double alpha) {
    if (!color) return;
    cairo_save(cr);
    roundedRectPath(cr, r, radius);
    color->setSource(cr, alpha);
    cairo_fill(cr);
    cairo_restore(cr);
}

void strokeRoundedRect(cairo_t* cr, const CGRect& r, double radius, double width, const UIColorPtr& color,
                       double alpha) {
    if (!color || width <= 0) return;
    cairo_save(cr);
    // The stroke is centred on the path, so the outline is inset by half the width and the radius
    // shrunk to match, keeping the stroke inside r: width 2 with radius 8 traces a path inset by 1
    // with radius 7.
    roundedRectPath(cr, r.insetBy(width / 2, width / 2), radius - width / 2);
    color->setSource(cr, alpha);
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void drawKnob(cairo_t* cr, CGPoint c, double radius, const UIColorPtr& color) {
    cairo_save(cr);
    // Shadow: a few widening translucent rings below the knob.
    for (int i = 3; i >= 1; --i) {
        // The largest ring (radius + 1.8) is filled first; the 6% fills overlap, so the shadow is
        // darkest near the knob and 1.5 below its centre.
        cairo_arc(cr, c.x, c.y + 1.5, radius + i * 0.6, 0, 2 * M_PI);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.06);
        cairo_fill(cr);
    }
    cairo_arc(cr, c.x, c.y, radius, 0, 2 * M_PI);
    if (color)
        color->setSource(cr);
    else
        cairo_set_source_rgb(cr, 1, 1, 1);
    // The preserved circle path is reused for the hairline edge stroke.
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.12);
    cairo_set_line_width(cr, 0.5);
    cairo_stroke(cr);
    cairo_restore(cr);
}

}  // namespace ui::controls
