#pragma once

#include <optional>

#include <cairo.h>

#include "ui/core/Geometry.h"
#include "ui/core/UIColor.h"
#include "ui/core/UIImage.h"

namespace vantuo {

// The backgrounds of the picture headers (station page, settings): the
// picture's average colour lifted by 15 percent, and a dark vignette around
// the picture.
struct VTOHeaderBackground {
    static constexpr double kLiftFactor = 1.15;

    ui::UIColorPtr color;  // the lifted average, opaque
    double brightness;     // of the average itself (the largest component)

    // Absent when the picture has no average colour.
    static std::optional<VTOHeaderBackground> fromImage(const ui::UIImage& image);
};

// Clear around `centre`, darkening to black towards `radius`.
void vto_drawHeaderVignette(cairo_t* cr, ui::CGPoint centre, double radius);

}  // namespace vantuo
