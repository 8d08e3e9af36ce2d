#pragma once

#include "ui/core/UIColor.h"
#include "ui/core/UIImage.h"

namespace vantuo {

// Derived images; each returns a new image (nullptr only when the platform
// cannot make one).

// An image of `size` points at scale 1 filled with the colour.
ui::UIImagePtr vto_imageWithColor(const ui::UIColor& color, ui::CGSize size);
// Grey-scale (its luminosity over white), cut back to the image's own
// transparency; same size and scale.
ui::UIImagePtr convertToGrayscale(const ui::UIImage& image);
// An opaque copy on white; same size and scale.
ui::UIImagePtr opaqueImage(const ui::UIImage& image);
// The edition's logo: "logo_<display name with . made _>", else
// "logo_vantuo".
ui::UIImagePtr localizedLogo();
// Blurred (radius 15 pixels, the soft border outside the image dropped),
// then made opaque.
ui::UIImagePtr blurredImage(const ui::UIImage& image);
// Drawn into width x height points at scale 1 (the aspect follows the
// arguments).
ui::UIImagePtr imageByScalingDownToWidth(const ui::UIImage& image, double width, double height);
// Scaled so that its shorter side is `length` (small images grow too).
ui::UIImagePtr imageForLength(const ui::UIImage& image, double length);

}  // namespace vantuo
