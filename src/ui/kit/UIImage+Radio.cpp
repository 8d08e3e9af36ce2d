/*
 * Derives images by drawing. The grey-scale and opaque copies fill a white canvas of the image's
 * size and scale, then draw the image over it twice with different blend modes. The other helpers
 * scale or blur through UIImage, or pick the logo asset by bundle name.
 */
#include "ui/kit/UIImage+Radio.h"

#include <cairo.h>

#include <algorithm>

#include "system/NSBundle+Radio.h"

namespace vantuo {

namespace {

void fillWhite(cairo_t* cr, ui::CGSize size) {
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_rectangle(cr, 0, 0, size.width, size.height);
    cairo_fill(cr);
}

}  // namespace

ui::UIImagePtr vto_imageWithColor(const ui::UIColor& color, ui::CGSize size) {
    return ui::UIImage::imageWithColor(color, size, 1.0);
}

ui::UIImagePtr convertToGrayscale(const ui::UIImage& image) {
    const ui::CGSize size = image.size();
    const ui::CGRect rect{0, 0, size.width, size.height};
    return ui::UIImage::imageWithDrawing(size, image.scale(), false, [&](cairo_t* cr) {
        fillWhite(cr, size);
        // Luminosity over white, which has no saturation, gives the image's brightness in grey;
        // DestinationIn then keeps that grey only where the image has alpha.
        image.drawInRect(cr, rect, 1.0, nullptr, ui::CGBlendMode::Luminosity);
        image.drawInRect(cr, rect, 1.0, nullptr, ui::CGBlendMode::DestinationIn);
    });
}

ui::UIImagePtr opaqueImage(const ui::UIImage& image) {
    const ui::CGSize size = image.size();
    const ui::CGRect rect{0, 0, size.width, size.height};
    return ui::UIImage::imageWithDrawing(size, image.scale(), false, [&](cairo_t* cr) {
        fillWhite(cr, size);
        image.drawInRect(cr, rect, 1.0, nullptr, ui::CGBlendMode::Luminosity);
        // Color puts the image's hue and saturation back over that luminosity, so opaque parts
        // regain their colours while clear parts stay white.
        image.drawInRect(cr, rect, 1.0, nullptr, ui::CGBlendMode::Color);
    });
}

ui::UIImagePtr localizedLogo() {
    std::string name = vto_bundleName();
    std::replace(name.begin(), name.end(), '.', '_');
    if (auto logo = ui::UIImage::imageNamed("logo_" + name)) return logo;
    return ui::UIImage::imageNamed("logo_vantuo");
}

ui::UIImagePtr blurredImage(const ui::UIImage& image) {
    // The radius counts pixels of the image; the platform's blur takes points.
    auto blurred = image.blurredImage(15.0 / image.scale());
    return blurred ? opaqueImage(*blurred) : nullptr;
}

ui::UIImagePtr imageByScalingDownToWidth(const ui::UIImage& image, double width, double height) {
    return image.scaledImage({width, height}, 1.0);
}

ui::UIImagePtr imageForLength(const ui::UIImage& image, double length) {
    const ui::CGSize size = image.size();
    if (size.width <= 0 || size.height <= 0) return nullptr;
    // The larger factor sets the shorter side: a 200 by 100 image with length 50 gives factors
    // 0.25 and 0.5, so it becomes 100 by 50.
    const double factor = std::max(length / size.width, length / size.height);
    return imageByScalingDownToWidth(image, size.width * factor, size.height * factor);
}

}  // namespace vantuo
