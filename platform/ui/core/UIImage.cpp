/*
 * Holds an image as straight RGBA bytes plus a scale (pixels per point) and builds such images
 * from files, bundled names, the program's own SVGs, icon-font glyphs, drawing callbacks and cairo
 * surfaces; bytes from outside the program are decoded by OutsidePictures. Variants (rendering
 * mode, cap insets, grey, blur, crop, tint) copy the pixels into a new image that keeps this one's
 * drawing attributes. For drawing, a premultiplied ARGB32 cairo surface is built from the bytes on
 * first use and kept, and a second, downscaled surface is kept for strong reductions; both are
 * guarded by surfaceMutex_. Named images are cached process-wide behind their own mutex.
 */
#include "ui/core/UIImage.h"

#include <algorithm>
#include <cairo.h>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <pango/pangocairo.h>
#include <stdexcept>

#include <librsvg/rsvg.h>

#include "foundation/Bundle.h"
#include "ui/core/OutsidePictures.h"
#include "ui/core/PictureWorkerProtocol.h"
#include "ui/core/Render.h"
#include "ui/core/SVGDraw.h"
#include "ui/core/SVGSize.h"
#include "ui/core/TextContext.h"
#include "ui/core/UIColor.h"

namespace ui {

namespace {

// Bounds on what outside data may make us allocate.
constexpr std::size_t kMaxFileBytes = 64u << 20;

// Goes by the bytes, not the file name, so SVG content in a file named .png still takes the SVG
// path.
bool looksLikeSVG(const ns::Data& data) {
    return picture_worker::kindOf(data.data(), data.size()) == picture_worker::Kind::SVG;
}

// Gives nullopt when the size cannot be read, the file exceeds kMaxFileBytes (64 MiB), it cannot
// be opened, or the read comes up short (read sets failbit).
std::optional<ns::Data> readFile(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // The size is checked before the buffer is allocated, so an oversized file never allocates.
    if (ec || size > kMaxFileBytes) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    ns::Data data(size);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size));
    if (!in) return std::nullopt;
    return data;
}

// The trailing return covers enum values outside the listed cases.
cairo_operator_t cairoOperator(CGBlendMode mode) {
    switch (mode) {
        case CGBlendMode::Normal: return CAIRO_OPERATOR_OVER;
        case CGBlendMode::Multiply: return CAIRO_OPERATOR_MULTIPLY;
        case CGBlendMode::Screen: return CAIRO_OPERATOR_SCREEN;
        case CGBlendMode::Overlay: return CAIRO_OPERATOR_OVERLAY;
        case CGBlendMode::Luminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
        case CGBlendMode::Color: return CAIRO_OPERATOR_HSL_COLOR;
        case CGBlendMode::DestinationIn: return CAIRO_OPERATOR_DEST_IN;
        case CGBlendMode::DestinationOut: return CAIRO_OPERATOR_DEST_OUT;
        case CGBlendMode::SourceAtop: return CAIRO_OPERATOR_ATOP;
    }
    return CAIRO_OPERATOR_OVER;
}

// Premultiplied ARGB32 (native endian) from straight RGBA.
void toARGB(const std::uint8_t* rgba, int w, int h, unsigned char* out, int stride) {
    for (int y = 0; y < h; ++y) {
        // Output rows step by cairo's stride, which may include padding, while input rows are
        // packed at w * 4 bytes.
        auto* row = reinterpret_cast<std::uint32_t*>(out + y * stride);
        const std::uint8_t* src = rgba + static_cast<std::size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x, src += 4) {
            const std::uint32_t a = src[3];
            // Opaque pixels (most of a snapshot) need no arithmetic.
            if (a == 255) {
                row[x] = 0xff000000u | (std::uint32_t(src[0]) << 16) | (std::uint32_t(src[1]) << 8) | src[2];
                continue;
            }
            // Rounds to nearest: colour 200 at alpha 128 gives (25600 + 127) / 255 = 100.
            auto pm = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            row[x] = (a << 24) | (pm(src[0]) << 16) | (pm(src[1]) << 8) | pm(src[2]);
        }
    }
}

// Inverse of toARGB: flushes so pending drawing is in memory, then un-premultiplies. A round trip
// can lose a step: 200 at alpha 128 goes to 100 and back to (25500 + 64) / 128 = 199.
std::vector<std::uint8_t> fromARGB(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t px = row[x];
            const std::uint32_t a = px >> 24;
            std::uint8_t* d = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
            if (a == 255) {
                d[0] = static_cast<std::uint8_t>(px >> 16);
                d[1] = static_cast<std::uint8_t>(px >> 8);
                d[2] = static_cast<std::uint8_t>(px);
                d[3] = 255;
                continue;
            }
            // Alpha 0 yields black; the min keeps a channel above its alpha from overflowing the
            // byte.
            auto un = [a](std::uint32_t c) { return a ? static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a)) : 0; };
            d[0] = un((px >> 16) & 0xff);
            d[1] = un((px >> 8) & 0xff);
            d[2] = un(px & 0xff);
            d[3] = static_cast<std::uint8_t>(a);
        }
    }
    return rgba;
}

// Draws `surface` (pixels, at `imageScale`) scaled into `dest` (points).
void paintSurface(cairo_t* cr, cairo_surface_t* surface, const CGRect& src, const CGRect& dest, double alpha,
                  const UIColor* tint, bool isTemplate, cairo_operator_t op) {
    // Returning on empty rectangles keeps the scale divisions below from dividing by zero.
    if (dest.size.width <= 0 || dest.size.height <= 0 || src.size.width <= 0 || src.size.height <= 0) return;
    cairo_save(cr);
    cairo_rectangle(cr, dest.origin.x, dest.origin.y, dest.size.width, dest.size.height);
    cairo_clip(cr);
    // A part of the image samples only its own pixels (caps stay crisp).
    const bool whole = src.origin.x == 0 && src.origin.y == 0 &&
                       src.size.width == cairo_image_surface_get_width(surface) &&
                       src.size.height == cairo_image_surface_get_height(surface);
    // A part is cut out as a subsurface, so PAD extension repeats the part's own edge pixels
    // instead of sampling its neighbours. The pattern holds its own reference, so the local one is
    // released straight away.
    cairo_surface_t* part = whole ? cairo_surface_reference(surface)
                                  : cairo_surface_create_for_rectangle(surface, src.origin.x, src.origin.y,
                                                                       src.size.width, src.size.height);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(part);
    cairo_surface_destroy(part);
    cairo_matrix_t m;
    // pattern space = pixels; user space = points.
    cairo_matrix_init_identity(&m);
    // Cairo applies the translate first: pattern = (user - dest.origin) * src/dest. With dest x
    // 10, width 50 and src width 100, user x 10 maps to pixel 0 and user x 60 to pixel 100.
    cairo_matrix_scale(&m, src.size.width / dest.size.width, src.size.height / dest.size.height);
    cairo_matrix_translate(&m, -dest.origin.x, -dest.origin.y);
    cairo_pattern_set_matrix(pattern, &m);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_set_operator(cr, op);
    // A template image contributes only its alpha, as a mask over the tint, or over black when no
    // tint is given.
    if (isTemplate) {
        (tint ? *tint : *UIColor::blackColor()).setSource(cr, alpha);
        cairo_mask(cr, pattern);
    } else {
        cairo_set_source(cr, pattern);
        cairo_paint_with_alpha(cr, alpha);
    }
    cairo_pattern_destroy(pattern);
    cairo_restore(cr);
}

// Function-local statics are created on first use; the mutex guards every access to the cache
// below.
std::mutex& namedMutex() {
    static std::mutex m;
    return m;
}
// std::less<> lets find take a string_view without building a std::string.
std::map<std::string, UIImagePtr, std::less<>>& namedCache() {
    static std::map<std::string, UIImagePtr, std::less<>> cache;
    return cache;
}

// Pixels for `points` at `scale`; 0 when the product is no size a surface
// can have (NaN, negative, or beyond an int: 1e300 must not reach a cast).
int pixelsFor(double points, double scale) {
    // Rounds up, so 10.2 points at scale 2 needs 21 pixels.
    const double px = std::ceil(points * scale);
    if (!std::isfinite(px) || px <= 0 || px > UIImage::kMaxDimension) return 0;
    return static_cast<int>(px);
}

// Renders one of the program's own SVG documents (never outside bytes:
// those go to the picture worker); `maxPixels` bounds the surface.
UIImagePtr renderSVG(const ns::Data& data, CGSize size, double scale, long maxPixels) {
    // The handle is released on every return path below.
    RsvgHandle* handle = svgOpen(data.data(), data.size());
    if (!handle) return nullptr;
    // A non-positive size means the document's intrinsic size.
    if (size.width <= 0 || size.height <= 0) {
        double w = 0, h = 0;
        svgIntrinsicPixels(handle, w, h);
        size = {w, h};
    }
    const int pw = pixelsFor(size.width, scale);
    const int ph = pixelsFor(size.height, scale);
    // The product is taken in long so it cannot overflow int before the comparison with maxPixels.
    if (pw <= 0 || ph <= 0 || long(pw) * ph > maxPixels) {
        g_object_unref(handle);
        return nullptr;
    }
    cairo_surface_t* surface = svgDraw(handle, pw, ph);
    g_object_unref(handle);
    if (!surface) return nullptr;
    // The image copies the pixels, so the surface is released afterwards.
    UIImagePtr image = UIImage::imageWithSurface(surface, scale);
    cairo_surface_destroy(surface);
    return image;
}

}  // namespace

// These three forward unchanged to OutsidePictures.
void UIImage::recordRefusalsIn(const std::filesystem::path& file) { OutsidePictures::recordRefusalsIn(file); }

std::uint64_t UIImage::decodesRun() { return OutsidePictures::decodesRun(); }

void UIImage::startDecoders() { OutsidePictures::startDecoders(); }

// Unlike pixelsFor, a huge value is clamped to kMaxDimension rather than rejected; NaN, negative
// or zero gives 0, while 0.3 points at scale 2 rounds up to 1.
int UIImage::shownPixelsFor(double points) {
    const double px = std::ceil(points * screenScale());
    return std::isfinite(px) && px >= 1 ? static_cast<int>(std::min<double>(px, kMaxDimension)) : 0;
}

// A non-positive or NaN scale becomes 1; a buffer that is not exactly width × height × 4 bytes
// throws.
UIImage::UIImage(int width, int height, double scale, std::vector<std::uint8_t> rgba)
    : width_(width), height_(height), scale_(scale > 0 ? scale : 1.0), rgba_(std::move(rgba)) {
    if (width_ < 0 || height_ < 0 ||
        rgba_.size() != static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4)
        throw std::invalid_argument("UIImage: pixel buffer does not match width x height x 4");
}

// Both cached surfaces belong to the image and end with it.
UIImage::~UIImage() {
    if (surface_) cairo_surface_destroy(surface_);
    if (scaled_) cairo_surface_destroy(scaled_);
}

// The drawing attributes are copied but the cached surfaces are not, so the new pixels get
// surfaces of their own on first draw. A buffer of a different size throws in the constructor.
std::shared_ptr<UIImage> UIImage::copyWithPixels(std::vector<std::uint8_t> rgba) const {
    auto copy = std::make_shared<UIImage>(width_, height_, scale_, std::move(rgba));
    copy->renderingMode_ = renderingMode_;
    copy->capInsets_ = capInsets_;
    copy->resizable_ = resizable_;
    copy->resizingMode_ = resizingMode_;
    return copy;
}

// --- making images -------------------------------------------------------------

UIImagePtr UIImage::imageWithData(const ns::Data& data, double scale, int shownPixels) {
    // Outside bytes never reach cairo or librsvg here; shownPixels passes straight through to
    // OutsidePictures.
    return OutsidePictures::image(data, scale, shownPixels);
}

// A stem such as "logo@2x" (at 4, length 7, ending 'x', digit '2') sets scale 2; "logo@10x" fails
// the length test and stays at 1. SVG content ignores this suffix and renders at screen scale and
// intrinsic size.
UIImagePtr UIImage::imageWithContentsOfFile(const std::filesystem::path& path) {
    auto data = readFile(path);
    if (!data) return nullptr;
    const std::string stem = path.stem().string();
    double scale = 1.0;
    if (auto at = stem.rfind('@'); at != std::string::npos && stem.size() == at + 3 && stem.back() == 'x' &&
                                   std::isdigit(static_cast<unsigned char>(stem[at + 1])))
        scale = stem[at + 1] - '0';
    if (looksLikeSVG(*data)) return imageWithSVGData(*data, {0, 0}, screenScale());
    return imageWithData(*data, scale);
}

UIImagePtr UIImage::imageWithSVGData(const ns::Data& data, CGSize size, double scale) {
    // The same byte limit as files applies to data handed in directly.
    if (data.empty() || data.size() > kMaxFileBytes) return nullptr;
    if (scale <= 0) scale = screenScale();
    return renderSVG(data, size, scale, kMaxPixels);
}

// The lock is released while loading, so two threads may both load the same name; emplace keeps
// whichever entry went in first. Only successful loads are cached, so a missing name is searched
// again on every call.
UIImagePtr UIImage::imageNamed(std::string_view name) {
    if (name.empty()) return nullptr;
    {
        std::lock_guard lock(namedMutex());
        auto it = namedCache().find(name);
        if (it != namedCache().end()) return it->second;
    }
    const std::filesystem::path folder = ns::Bundle::main().resourcePath() / "images";
    const std::string base(name);
    const int wanted = std::max(1, static_cast<int>(std::lround(screenScale())));
    std::vector<std::string> candidates;
    // A name with an extension is taken as it is.
    if (std::filesystem::path(base).has_extension()) candidates.push_back(base);
    candidates.push_back(base + "@" + std::to_string(wanted) + "x.png");
    for (int s : {3, 2, 1})
        if (s != wanted) candidates.push_back(s == 1 ? base + ".png" : base + "@" + std::to_string(s) + "x.png");
    candidates.push_back(base + ".svg");
    UIImagePtr image;
    for (const auto& file : candidates) {
        const auto path = folder / file;
        std::error_code ec;
        // The error_code overload reports failure instead of throwing; missing and non-regular
        // entries are skipped.
        if (!std::filesystem::is_regular_file(path, ec)) continue;
        image = imageWithContentsOfFile(path);
        if (image) break;
    }
    if (image) {
        std::lock_guard lock(namedMutex());
        namedCache().emplace(base, image);
    }
    return image;
}

void UIImage::clearNamedCacheForTesting() {
    std::lock_guard lock(namedMutex());
    namedCache().clear();
}

// Gives null for an empty glyph name, a size outside (0, 1024], or a name the icon font does not
// draw; the result is a template image, so it takes its colour from the tint.
UIImagePtr UIImage::iconNamed(std::string_view glyph, double pointSize) {
    if (glyph.empty() || pointSize <= 0 || pointSize > 1024) return nullptr;
    const double scale = screenScale();
    bool drew = false;
    auto image = imageWithDrawing({pointSize, pointSize}, scale, false, [&](cairo_t* cr) {
        // Layout work runs under the shared text mutex because the Pango context from
        // detail::textContext() is shared.
        std::lock_guard textLock(detail::textMutex());
        PangoLayout* layout = pango_layout_new(detail::textContext());
        PangoFontDescription* desc = pango_font_description_from_string("Material Icons");
        pango_font_description_set_absolute_size(desc, pointSize * PANGO_SCALE);
        pango_layout_set_font_description(layout, desc);
        pango_font_description_free(desc);
        // The icon font turns a glyph's name into the glyph by a ligature.
        pango_layout_set_text(layout, glyph.data(), static_cast<int>(glyph.size()));
        PangoRectangle ink, logical;
        pango_layout_get_pixel_extents(layout, &ink, &logical);
        // A name the font does not know stays a run of letters: much wider
        // than one glyph.
        if (pango_layout_get_unknown_glyphs_count(layout) == 0 && logical.width <= pointSize * 1.5) {
            cairo_set_source_rgba(cr, 0, 0, 0, 1);
            // Centred by the logical extents inside the square.
            cairo_move_to(cr, (pointSize - logical.width) / 2.0, (pointSize - logical.height) / 2.0);
            pango_cairo_show_layout(cr, layout);
            drew = true;
        }
        g_object_unref(layout);
    });
    if (!drew || !image) return nullptr;
    return image->imageWithRenderingMode(UIImageRenderingMode::AlwaysTemplate);
}

UIImagePtr UIImage::imageWithColor(const UIColor& color, CGSize size, double scale) {
    return imageWithDrawing(size, scale, false, [&](cairo_t* cr) {
        color.setSource(cr);
        cairo_paint(cr);
    });
}

// A non-positive scale means screen scale. The callback draws in points because the context is
// scaled first; an opaque canvas is RGB24 and starts black. The pixels are copied out, so the
// surface is released here.
UIImagePtr UIImage::imageWithDrawing(CGSize size, double scale, bool opaque, const std::function<void(cairo_t*)>& draw) {
    if (scale <= 0) scale = screenScale();
    const int pw = pixelsFor(size.width, scale);
    const int ph = pixelsFor(size.height, scale);
    if (pw <= 0 || ph <= 0) return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_t* cr = cairo_create(surface);
    if (opaque) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
    }
    cairo_scale(cr, scale, scale);
    draw(cr);
    cairo_destroy(cr);
    auto image = imageWithSurface(surface, scale);
    cairo_surface_destroy(surface);
    return image;
}

// Accepts only image surfaces in ARGB32 or RGB24 and copies their pixels; the caller keeps
// ownership of the surface. RGB24 alpha is forced to 255 afterwards because its top byte does not
// hold alpha.
UIImagePtr UIImage::imageWithSurface(cairo_surface_t* surface, double scale) {
    if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return nullptr;
    const auto format = cairo_image_surface_get_format(surface);
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return nullptr;
    auto rgba = fromARGB(surface);
    if (format == CAIRO_FORMAT_RGB24)
        for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    return std::make_shared<const UIImage>(cairo_image_surface_get_width(surface),
                                           cairo_image_surface_get_height(surface), scale, std::move(rgba));
}

// --- variants --------------------------------------------------------------------

UIImagePtr UIImage::imageWithRenderingMode(UIImageRenderingMode mode) const {
    // Each variant copies the full pixel buffer.
    auto copy = copyWithPixels(rgba_);
    copy->renderingMode_ = mode;
    return copy;
}

UIImagePtr UIImage::resizableImageWithCapInsets(UIEdgeInsets insets, UIImageResizingMode mode) const {
    auto copy = copyWithPixels(rgba_);
    copy->capInsets_ = insets;
    copy->resizable_ = true;
    copy->resizingMode_ = mode;
    return copy;
}

// --- raster operations -------------------------------------------------------------

UIImagePtr UIImage::grayscaleImage() const {
    // Standard luma weights; alpha is kept. Pure red gives round(0.299 × 255) = 76.
    std::vector<std::uint8_t> out(rgba_);
    for (std::size_t i = 0; i + 3 < out.size(); i += 4) {
        const auto y = static_cast<std::uint8_t>(std::lround(0.299 * out[i] + 0.587 * out[i + 1] + 0.114 * out[i + 2]));
        out[i] = out[i + 1] = out[i + 2] = y;
    }
    return copyWithPixels(std::move(out));
}

// The radius is in points; r = round(radius × scale / 2) pixels, so radius 4 at scale 2 gives r 4
// and a 9-pixel window. Three box passes per axis approximate a Gaussian. Below one pixel, a plain
// copy is returned.
UIImagePtr UIImage::blurredImage(double radius) const {
    const int r = static_cast<int>(std::lround(radius * scale_ / 2));
    if (r < 1 || width_ == 0 || height_ == 0) return copyWithPixels(rgba_);
    // Blur premultiplied values so clear pixels do not darken the edges.
    std::vector<double> buf(rgba_.size());
    for (std::size_t i = 0; i + 3 < rgba_.size(); i += 4) {
        const double a = rgba_[i + 3] / 255.0;
        buf[i] = rgba_[i] * a;
        buf[i + 1] = rgba_[i + 1] * a;
        buf[i + 2] = rgba_[i + 2] * a;
        buf[i + 3] = rgba_[i + 3];
    }
    // Scratch sized for the longer side, so rows and columns share it.
    std::vector<double> line(static_cast<std::size_t>(std::max(width_, height_)) * 4);
    const int window = 2 * r + 1;
    // A running-sum box filter: results go to `line` first because the sweep still reads the
    // unblurred values of `at`, then they are copied back.
    auto blurLine = [&](int count, auto at) {
        for (int c = 0; c < 4; ++c) {
            double sum = 0;
            // Indices before the start clamp to 0, so the first window counts the edge pixel r + 1
            // times.
            for (int i = -r; i <= r; ++i) sum += at(std::clamp(i, 0, count - 1), c);
            for (int i = 0; i < count; ++i) {
                line[static_cast<std::size_t>(i) * 4 + c] = sum / window;
                // Slides the window one step: adds the pixel entering at i + r + 1 and drops the
                // one leaving at i - r, both clamped to the line.
                sum += at(std::min(i + r + 1, count - 1), c) - at(std::max(i - r, 0), c);
            }
        }
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < 4; ++c) at(i, c) = line[static_cast<std::size_t>(i) * 4 + c];
    };
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < height_; ++y)
            blurLine(width_, [&](int x, int c) -> double& { return buf[(static_cast<std::size_t>(y) * width_ + x) * 4 + c]; });
        for (int x = 0; x < width_; ++x)
            blurLine(height_, [&](int y, int c) -> double& { return buf[(static_cast<std::size_t>(y) * width_ + x) * 4 + c]; });
    }
    std::vector<std::uint8_t> out(rgba_.size());
    // Back to straight alpha; buffer alpha is on the 0–255 scale, hence × 255 / a. Where alpha is
    // 0 the colour is 0.
    for (std::size_t i = 0; i + 3 < out.size(); i += 4) {
        const double a = buf[i + 3];
        out[i + 3] = static_cast<std::uint8_t>(std::clamp(std::lround(a), 0L, 255L));
        for (int c = 0; c < 3; ++c)
            out[i + c] = a > 0 ? static_cast<std::uint8_t>(std::clamp(std::lround(buf[i + c] * 255.0 / a), 0L, 255L)) : 0;
    }
    return copyWithPixels(std::move(out));
}

// Colour is weighted by alpha, so clear pixels do not pull it towards black; the alpha is the mean
// over all pixels. One opaque red pixel and one clear pixel give red at alpha 0.5.
std::shared_ptr<const UIColor> UIImage::averageColor() const {
    double r = 0, g = 0, b = 0, a = 0;
    for (std::size_t i = 0; i + 3 < rgba_.size(); i += 4) {
        const double w = rgba_[i + 3];
        r += rgba_[i] * w;
        g += rgba_[i + 1] * w;
        b += rgba_[i + 2] * w;
        a += w;
    }
    // Fully transparent or empty images give clearColor.
    if (a <= 0) return UIColor::clearColor();
    const double pixels = static_cast<double>(rgba_.size() / 4);
    return UIColor::colorWithRGBA(r / a / 255.0, g / a / 255.0, b / a / 255.0, a / pixels / 255.0);
}

// The rect is in points; integral grows it to whole pixels and it is clipped to the image, so
// {0.3, 0, 10, 10} at scale 2 becomes pixels {0, 0, 21, 20}. A rect outside the image gives null.
// The result is built directly, without this image's rendering mode or cap insets.
UIImagePtr UIImage::croppedImage(const CGRect& rect) const {
    const CGRect px = CGRect{rect.minX() * scale_, rect.minY() * scale_, rect.width() * scale_, rect.height() * scale_}
                          .integral()
                          .intersection(CGRect{0, 0, double(width_), double(height_)});
    if (px.isNull() || px.isEmpty()) return nullptr;
    const int x0 = int(px.minX()), y0 = int(px.minY()), w = int(px.width()), h = int(px.height());
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        std::memcpy(&out[static_cast<std::size_t>(y) * w * 4], &rgba_[(static_cast<std::size_t>(y0 + y) * width_ + x0) * 4],
                    static_cast<std::size_t>(w) * 4);
    return std::make_shared<const UIImage>(w, h, scale_, std::move(out));
}

// Goes through drawInRect, so cap insets apply; a non-positive scale keeps this image's scale.
UIImagePtr UIImage::scaledImage(CGSize size, double scale) const {
    if (scale <= 0) scale = scale_;
    return imageWithDrawing(size, scale, false, [&](cairo_t* cr) { drawInRect(cr, {0, 0, size.width, size.height}); });
}

// Luminosity lays the colour down and then the image's luminosity over it; DestinationIn is the
// colour alone; every other mode draws the image and then the colour with that mode. The final
// DestinationIn draw cuts each result to the image's alpha. The result is AlwaysOriginal, so it is
// not tinted again when drawn.
UIImagePtr UIImage::imageTintedWithColor(const UIColor& color, CGBlendMode mode) const {
    const CGSize sz = size();
    const CGRect all{0, 0, sz.width, sz.height};
    auto fill = [&](cairo_t* cr, cairo_operator_t op) {
        cairo_set_operator(cr, op);
        color.setSource(cr);
        cairo_rectangle(cr, 0, 0, sz.width, sz.height);
        cairo_fill(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    };
    auto tinted = imageWithDrawing(sz, scale_, false, [&](cairo_t* cr) {
        switch (mode) {
            case CGBlendMode::Luminosity:
                // The image's light and shade in the colour's hue.
                fill(cr, CAIRO_OPERATOR_OVER);
                drawPlain(cr, all, 1.0, nullptr, CGBlendMode::Luminosity);
                break;
            case CGBlendMode::DestinationIn: fill(cr, CAIRO_OPERATOR_OVER); break;
            default:
                drawPlain(cr, all, 1.0, nullptr, CGBlendMode::Normal);
                fill(cr, cairoOperator(mode));
                break;
        }
        // Keep the image's shape.
        drawPlain(cr, all, 1.0, nullptr, CGBlendMode::DestinationIn);
    });
    if (!tinted) return nullptr;
    auto copy = copyWithPixels(tinted->rgba_);
    copy->renderingMode_ = UIImageRenderingMode::AlwaysOriginal;
    return copy;
}

// --- drawing ----------------------------------------------------------------------------

std::size_t UIImage::heldBytes() const {
    // The scaled copy is counted from its real stride times height.
    std::lock_guard lock(surfaceMutex_);
    // ARGB32 rows are four bytes a pixel with no padding.
    const std::size_t drawingCopy = surface_ ? std::size_t(width_) * std::size_t(height_) * 4 : 0;
    return rgba_.size() + drawingCopy + (scaled_ ? scaledBytes_ : 0);
}

// Built on first use into mutable members, under the lock. Cairo requires a flush before writing
// into its memory and mark_dirty afterwards. Gives null for an empty image; the surface stays
// owned by the image.
cairo_surface_t* UIImage::surface() const {
    std::lock_guard lock(surfaceMutex_);
    if (!surface_ && width_ > 0 && height_ > 0) {
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
        cairo_surface_flush(surface_);
        toARGB(rgba_.data(), width_, height_, cairo_image_surface_get_data(surface_),
               cairo_image_surface_get_stride(surface_));
        cairo_surface_mark_dirty(surface_);
    }
    return surface_;
}

// Keeps one downscaled size only; asking for another size replaces it. The full surface is fetched
// before locking because surface() takes the same lock.
cairo_surface_t* UIImage::scaledSurface(int pw, int ph) const {
    cairo_surface_t* full = surface();
    std::lock_guard lock(surfaceMutex_);
    if (scaled_ && cairo_image_surface_get_width(scaled_) == pw && cairo_image_surface_get_height(scaled_) == ph)
        return scaled_;
    if (scaled_) cairo_surface_destroy(scaled_);
    scaled_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    scaledBytes_ = std::size_t(cairo_image_surface_get_stride(scaled_)) * std::size_t(ph);
    cairo_t* cr = cairo_create(scaled_);
    cairo_scale(cr, double(pw) / width_, double(ph) / height_);
    cairo_set_source_surface(cr, full, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_destroy(cr);
    return scaled_;
}

// Measures the target size in device pixels. The cached reduction is used only for transforms
// without rotation or skew, and only when either side drops below two thirds: a 300-pixel-wide
// image drawn 100 pixels wide (300 < 600) uses it, but drawn 200 wide (600 < 600 is false) it is
// filtered from the full surface.
void UIImage::drawPlain(cairo_t* cr, const CGRect& rect, double alpha, const UIColor* tint, CGBlendMode mode) const {
    if (width_ == 0 || height_ == 0) return;
    double dw = rect.size.width, dh = rect.size.height;
    cairo_user_to_device_distance(cr, &dw, &dh);
    dw = std::abs(dw);
    dh = std::abs(dh);
    const bool axisAligned = [&] {
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        return m.xy == 0 && m.yx == 0;
    }();
    // A strong reduction resamples once and keeps the result: drawing the
    // same logo in every cell costs one copy, not a filter per frame.
    const int pw = static_cast<int>(std::lround(dw)), ph = static_cast<int>(std::lround(dh));
    if (axisAligned && pw > 0 && ph > 0 && (pw * 3 < width_ * 2 || ph * 3 < height_ * 2)) {
        cairo_surface_t* s = scaledSurface(pw, ph);
        paintSurface(cr, s, {0, 0, double(pw), double(ph)}, rect, alpha, tint, isTemplate(), cairoOperator(mode));
        return;
    }
    paintSurface(cr, surface(), {0, 0, double(width_), double(height_)}, rect, alpha, tint, isTemplate(),
                 cairoOperator(mode));
}

void UIImage::drawInRect(cairo_t* cr, const CGRect& rect, double alpha, const UIColor* tint, CGBlendMode mode) const {
    // Plain images, and resizable ones with zero insets, are drawn whole.
    if (!resizable_ || capInsets_.isZero()) {
        drawPlain(cr, rect, alpha, tint, mode);
        return;
    }
    cairo_surface_t* s = surface();
    if (!s) return;
    // Nine parts: source edges in pixels, destination edges in points.
    const UIEdgeInsets& c = capInsets_;
    // With a left cap of 4 points at scale 2 and 40 pixels wide, the source edges are 0, 8, 32,
    // 40; a destination 100 points wide at x 0 gets 0, 4, 96, 100.
    const double sx[4] = {0, c.left * scale_, width_ - c.right * scale_, double(width_)};
    const double sy[4] = {0, c.top * scale_, height_ - c.bottom * scale_, double(height_)};
    const double dx[4] = {rect.minX(), rect.minX() + c.left, rect.maxX() - c.right, rect.maxX()};
    const double dy[4] = {rect.minY(), rect.minY() + c.top, rect.maxY() - c.bottom, rect.maxY()};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            const CGRect src{sx[i], sy[j], sx[i + 1] - sx[i], sy[j + 1] - sy[j]};
            const CGRect dst{dx[i], dy[j], dx[i + 1] - dx[i], dy[j + 1] - dy[j]};
            // In Tile mode the middle row and column repeat their source part at its natural point
            // size along the stretched axis and span the destination along the other; corners are
            // painted once.
            if (resizingMode_ == UIImageResizingMode::Tile && (i == 1 || j == 1)) {
                // Tiles of the source part at its own size.
                const double tw = src.size.width / scale_, th = src.size.height / scale_;
                // A zero-width middle part would make the loop step by 0 forever, so it is
                // skipped.
                if (tw <= 0 || th <= 0) continue;
                cairo_save(cr);
                cairo_rectangle(cr, dst.origin.x, dst.origin.y, dst.size.width, dst.size.height);
                cairo_clip(cr);
                for (double y = dst.minY(); y < dst.maxY(); y += (j == 1 ? th : dst.size.height))
                    for (double x = dst.minX(); x < dst.maxX(); x += (i == 1 ? tw : dst.size.width))
                        paintSurface(cr, s, src, {x, y, i == 1 ? tw : dst.size.width, j == 1 ? th : dst.size.height},
                                     alpha, tint, isTemplate(), cairoOperator(mode));
                cairo_restore(cr);
            } else {
                paintSurface(cr, s, src, dst, alpha, tint, isTemplate(), cairoOperator(mode));
            }
        }
}

// Draws at the image's natural size in points.
void UIImage::drawAtPoint(cairo_t* cr, CGPoint point, double alpha) const {
    drawInRect(cr, {point.x, point.y, pointWidth(), pointHeight()}, alpha);
}

namespace {
// Cairo's PNG writer calls this for each chunk; the chunks are appended in order.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<ns::Data*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}
}  // namespace

// Gives empty data for an empty image or a failed encode, discarding any partial output.
ns::Data UIImage::pngData() const {
    ns::Data out;
    cairo_surface_t* s = surface();
    if (!s || cairo_surface_write_to_png_stream(s, appendBytes, &out) != CAIRO_STATUS_SUCCESS) return {};
    return out;
}

// False for an empty image or a failed write.
bool UIImage::writePNG(const std::filesystem::path& path) const {
    cairo_surface_t* s = surface();
    return s && cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

// The scale is truncated to an int, so 1.5 prints as "@1x".
std::string UIImage::description() const {
    return "<UIImage " + std::to_string(width_) + "x" + std::to_string(height_) + " @" +
           std::to_string(static_cast<int>(scale_)) + "x>";
}

}  // namespace ui
