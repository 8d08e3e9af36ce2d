#include "Resample.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace vantuo::worker {

namespace {

// Averages each k x k block of straight RGBA into one premultiplied ARGB32
// pixel of `out` (ceil(w / k) x ceil(h / k); the blocks at the right and
// bottom edges hold what is left). A box average costs a few additions a
// pixel where Cairo's filter costs a kernel's worth: done first, it leaves
// Cairo only the last step, from a picture at most four times the box's
// pixels, whatever the picture's own size.
void boxReduce(const unsigned char* rgba, int w, int h, int k, unsigned char* out, int stride) {
    const int rw = (w + k - 1) / k, rh = (h + k - 1) / k;
    std::vector<std::uint64_t> sums(std::size_t(rw) * 4);
    for (int oy = 0; oy < rh; ++oy) {
        std::fill(sums.begin(), sums.end(), 0);
        const int y0 = oy * k, y1 = std::min(h, y0 + k);
        for (int y = y0; y < y1; ++y) {
            const unsigned char* s = rgba + std::size_t(y) * w * 4;
            for (int ox = 0; ox < rw; ++ox) {
                std::uint64_t r = 0, g = 0, b = 0, a = 0;
                const int x1 = std::min(w, (ox + 1) * k);
                for (int x = ox * k; x < x1; ++x, s += 4) {
                    const std::uint32_t alpha = s[3];
                    r += s[0] * alpha;
                    g += s[1] * alpha;
                    b += s[2] * alpha;
                    a += alpha;
                }
                std::uint64_t* sum = &sums[std::size_t(ox) * 4];
                sum[0] += r;
                sum[1] += g;
                sum[2] += b;
                sum[3] += a;
            }
        }
        auto* row = reinterpret_cast<std::uint32_t*>(out + std::size_t(oy) * stride);
        for (int ox = 0; ox < rw; ++ox) {
            const std::uint64_t n = std::uint64_t(std::min(w, (ox + 1) * k) - ox * k) * std::uint64_t(y1 - y0);
            const std::uint64_t* sum = &sums[std::size_t(ox) * 4];
            auto channel = [n](std::uint64_t s) { return std::uint32_t((s + n * 255 / 2) / (n * 255)); };
            const auto a = std::uint32_t((sum[3] + n / 2) / n);
            row[ox] = (a << 24) | (channel(sum[0]) << 16) | (channel(sum[1]) << 8) | channel(sum[2]);
        }
    }
}

}  // namespace

std::vector<unsigned char> unpremultiply(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::vector<unsigned char> rgba(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t px = row[x], a = px >> 24;
            unsigned char* d = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
            auto un = [a](std::uint32_t c) -> unsigned char {
                if (a == 0) return 0;
                const std::uint32_t v = (c * 255 + a / 2) / a;
                return static_cast<unsigned char>(v > 255 ? 255 : v);
            };
            d[0] = un((px >> 16) & 0xff);
            d[1] = un((px >> 8) & 0xff);
            d[2] = un(px & 0xff);
            d[3] = static_cast<unsigned char>(a);
        }
    }
    return rgba;
}

void fitToBox(Picture& picture, const unsigned char* rgba, int w, int h, unsigned box) {
    const double f = pw::coverFactor(w, h, box);
    if (f >= 1.0) {
        picture.rgba.assign(rgba, rgba + std::size_t(w) * h * 4);
        picture.width = w;
        picture.height = h;
        return;
    }
    const int tw = std::max(1, static_cast<int>(w * f + 0.5));
    const int th = std::max(1, static_cast<int>(h * f + 0.5));
    // Box-averaged down to no less than twice the box, then Cairo's filter
    // for the rest.
    const int k = std::max(1, std::min(w / (2 * tw), h / (2 * th)));
    const int rw = (w + k - 1) / k, rh = (h + k - 1) / k;
    cairo_surface_t* reduced = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, rw, rh);
    cairo_surface_t* small = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, tw, th);
    if (cairo_surface_status(reduced) != CAIRO_STATUS_SUCCESS || cairo_surface_status(small) != CAIRO_STATUS_SUCCESS)
        std::abort();  // out of memory within the bound: the picture is over it
    cairo_surface_flush(reduced);
    boxReduce(rgba, w, h, k, cairo_image_surface_get_data(reduced), cairo_image_surface_get_stride(reduced));
    cairo_surface_mark_dirty(reduced);
    cairo_t* cr = cairo_create(small);
    // The reduced picture's last row and column stand for part of a block:
    // it is scaled as the whole picture, and they reach a little past the
    // edge.
    cairo_scale(cr, double(tw) * k / w, double(th) * k / h);
    cairo_set_source_surface(cr, reduced, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(reduced);
    picture.rgba = unpremultiply(small);
    cairo_surface_destroy(small);
    picture.width = tw;
    picture.height = th;
}

void fitToBox(Picture& picture, unsigned box) {
    if (pw::coverFactor(picture.width, picture.height, box) >= 1.0) return;
    const std::vector<unsigned char> full = std::move(picture.rgba);
    fitToBox(picture, full.data(), picture.width, picture.height, box);
}

}  // namespace vantuo::worker
