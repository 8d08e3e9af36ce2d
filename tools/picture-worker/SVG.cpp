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
    const double sourceW = std::ceil(w * scale), sourceH = std::ceil(h * scale);
    if (!(sourceW >= 1 && sourceH >= 1 && sourceW <= request.maxDimension && sourceH <= request.maxDimension &&
          sourceW * sourceH <= double(request.maxSVGPixels))) {
        picture.status = sourceW >= 1 && sourceH >= 1 ? pw::Status::OverBound : pw::Status::NotAPicture;
        g_object_unref(handle);
        return;
    }
    const double f = pw::coverFactor(sourceW, sourceH, request.boxPixels);
    const int rw = std::max(1, static_cast<int>(sourceW * f + 0.5)),
              rh = std::max(1, static_cast<int>(sourceH * f + 0.5));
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
    picture.sourceWidth = int(sourceW);
    picture.sourceHeight = int(sourceH);
    picture.status = pw::Status::Decoded;
}

void startSVGThreads() {
    // A blur is drawn on the library's pool, which starts with the first
    // one (of one thread: RAYON_NUM_THREADS, set as the zygote settled).
    static const char kBlurred[] =
        "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><filter id='b'>"
        "<feGaussianBlur stdDeviation='2'/></filter><rect width='16' height='16' filter='url(#b)'/></svg>";
    RsvgHandle* handle = ui::svgOpen(reinterpret_cast<const unsigned char*>(kBlurred), sizeof kBlurred - 1);
    if (!handle) return;
    if (cairo_surface_t* surface = ui::svgDraw(handle, 16, 16)) cairo_surface_destroy(surface);
    g_object_unref(handle);
}

}  // namespace vantuo::worker
