#include "ui/kit/VTOHeaderBackground.h"

#include <algorithm>
#include <cmath>

#include "ui/kit/UIColor+Radio.h"

namespace vantuo {

std::optional<VTOHeaderBackground> VTOHeaderBackground::fromImage(const ui::UIImage& image) {
    const auto average = vto_averageColorFromImage(image);
    double r = 0, g = 0, b = 0, a = 0;
    if (!average || !average->getRed(&r, &g, &b, &a)) return std::nullopt;
    // Components past 1 after brightening are held at 1.
    const auto lift = [](double c) { return std::clamp(c * kLiftFactor, 0.0, 1.0); };
    return VTOHeaderBackground{ui::UIColor::colorWithRGBA(lift(r), lift(g), lift(b), 1), std::max({r, g, b})};
}

void vto_drawHeaderVignette(cairo_t* cr, ui::CGPoint centre, double radius) {
    cairo_save(cr);
    cairo_arc(cr, centre.x, centre.y, radius, 0, 2 * M_PI);
    cairo_clip(cr);
    cairo_pattern_t* pattern = cairo_pattern_create_radial(centre.x, centre.y, 1, centre.x, centre.y, radius);
    cairo_pattern_add_color_stop_rgba(pattern, 0.0, 0, 0, 0, 0);
    cairo_pattern_add_color_stop_rgba(pattern, 0.05, 0, 0, 0, 0);
    cairo_pattern_add_color_stop_rgba(pattern, 0.19, 0, 0, 0, 0.3);
    cairo_pattern_add_color_stop_rgba(pattern, 0.7, 0, 0, 0, 1.0);
    // Past its last stop a gradient keeps that stop's colour up to the
    // radius; Cairo leaves the space after the last stop clear unless a stop
    // closes the range (a wide header would end in a flat band of the
    // average colour).
    cairo_pattern_add_color_stop_rgba(pattern, 1.0, 0, 0, 0, 1.0);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_NONE);
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
    cairo_pattern_destroy(pattern);
    cairo_restore(cr);
}

}  // namespace vantuo
