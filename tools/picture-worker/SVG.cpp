// SVG, with the SVG library: drawn straight at the size it is shown, not
// at its own and reduced.

#include <algorithm>
#include <cmath>

#include "CPUAllowance.h"
#include "Picture.h"
#include "Resample.h"
#include "ui/core/SVGDraw.h"
#include "ui/core/SVGSize.h"

namespace vantuo::worker {

void renderSVG(const pw::Request& request, const unsigned char* data, std::size_t size, Picture& picture) {
    RsvgHandle* handle = ui::svgOpen(data, size);
    if (!handle) return;
    double w = 0, h = 0;
    ui::svgIntrinsicPixels(handle, w, h);
    const double scale = request.scaleMilli / 1000.0;
    const double pw = std::ceil(w * scale), ph = std::ceil(h * scale);
    if (!(pw >= 1 && ph >= 1 && pw <= request.maxDimension && ph <= request.maxDimension &&
          pw * ph <= double(request.maxSVGPixels))) {
        picture.status = pw >= 1 && ph >= 1 ? pw::Status::OverBound : pw::Status::NotAPicture;
        g_object_unref(handle);
        return;
    }
    const double f = pw::coverFactor(pw, ph, request.boxPixels);
    const int rw = std::max(1, static_cast<int>(pw * f + 0.5)), rh = std::max(1, static_cast<int>(ph * f + 0.5));
    // What a document costs follows the pixels it is drawn in, each of
    // them drawn through its layers and filters where a raster decoder
    // writes it once: they count four times, so that its largest drawing
    // (2048 x 2048) is allowed what the largest raster picture is.
    cpu_allowance::grantPixels(std::uint64_t(pw::kSVGPixelWeight) * std::uint64_t(rw) * std::uint64_t(rh));
    cairo_surface_t* surface = ui::svgDraw(handle, rw, rh);
    g_object_unref(handle);
    if (!surface) return;
    picture.rgba = unpremultiply(surface);
    cairo_surface_destroy(surface);
    picture.width = rw;
    picture.height = rh;
    picture.sourceWidth = int(pw);
    picture.sourceHeight = int(ph);
    picture.status = pw::Status::Decoded;
}

}  // namespace vantuo::worker
