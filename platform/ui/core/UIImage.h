#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Object.h"
#include "foundation/Value.h"
#include "ui/core/Geometry.h"
#include "ui/core/ImageBounds.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace ui {

class UIColor;

enum class UIImageRenderingMode { Automatic, AlwaysOriginal, AlwaysTemplate };
enum class UIImageResizingMode { Tile, Stretch };

// How a drawing combines with what is below it.
enum class CGBlendMode { Normal, Multiply, Screen, Overlay, Luminosity, Color, DestinationIn, DestinationOut, SourceAtop };

// An immutable bitmap image: width and height in pixels, the scale (pixels
// per point) and the pixels as 8-bit RGBA rows (not premultiplied), top row
// first. Drawing uses a premultiplied copy made once, and a scaled copy
// kept for the last size drawn, so a list of logos costs one resample each.
class UIImage : public ns::Object {
public:
    // Largest image accepted from outside data (either side, in pixels):
    // a forged header cannot make the decoder allocate gigabytes.
    static constexpr int kMaxDimension = static_cast<int>(ImageBounds::kMaxDimension);
    // And at most this many pixels in all (64 MB of RGBA).
    static constexpr long kMaxPixels = static_cast<long>(ImageBounds::kMaxPixels);

    UIImage(int width, int height, double scale, std::vector<std::uint8_t> rgba);
    ~UIImage() override;

    // The largest box, in pixels, a picture from outside is kept at when its
    // caller does not say how large it is shown.
    static constexpr int kLargestShownPixels = 1024;

    // Decodes PNG, JPEG or GIF (first frame) bytes, or an SVG document, as
    // they come from outside: the program hashes them and hands them to a
    // picture worker (a process of its own, bounded in memory and CPU time;
    // see OutsidePictures.h and PictureWorker.h), which weighs and decodes
    // them. The picture comes back just covering a square of `shownPixels`
    // (the largest it is shown at, in pixels at the display's density;
    // kLargestShownPixels when 0), never larger than its own size, with its
    // size in points kept (a reduced picture has more pixels per point).
    // Each picture and box is decoded once a run. The main thread waits a
    // moment for the decode, another thread for its outcome. nullptr when
    // the data is no image of those kinds, is truncated, is over a bound or
    // killed its workers (such bytes are refused at once from then on, the
    // last across runs), or the main thread's wait ran out.
    static std::shared_ptr<const UIImage> imageWithData(const ns::Data& data, double scale = 1.0,
                                                        int shownPixels = 0);
    // Pixels for a picture shown at most `points` wide and high on this
    // display: what a caller passes as `shownPixels`.
    static int shownPixelsFor(double points);
    // The file that keeps, across runs, the pictures that killed their
    // workers (by the SHA-256 of their bytes): they are refused at once
    // from the next start on, not decoded again. Reads what the file holds
    // (a link or a folder in its place is moved aside and told); an empty
    // path keeps none. What this run decoded and refused so far is
    // forgotten (a new home, a new run).
    static void recordRefusalsIn(const std::filesystem::path& file);
    // Starts the picture workers (as many as decode at once) now, so that
    // the first pictures of a launch do not wait for them to start.
    static void startDecoders();
    // Decodes of outside bytes handed to a worker so far: a picture refused
    // by its record, decoded already or kept as a thumbnail never reaches
    // one.
    static std::uint64_t decodesRun();
    static std::shared_ptr<const UIImage> imageWithContentsOfFile(const std::filesystem::path& path);
    // Renders an SVG document at `size` points (its own size when zero) and
    // the scale, here and now: for the program's own drawings only.
    static std::shared_ptr<const UIImage> imageWithSVGData(const ns::Data& data, CGSize size, double scale);
    // A named image from the resources' images/ folder: name@<scale>x.png,
    // name@2x.png, name.png, then name.svg (rendered at the screen's scale).
    // Loaded once and kept. nullptr when there is none.
    static std::shared_ptr<const UIImage> imageNamed(std::string_view name);
    static void clearNamedCacheForTesting();
    // A glyph of the packaged icon font by its name ("play_arrow"), a square
    // of `pointSize` at the screen's scale, black, as a template image.
    static std::shared_ptr<const UIImage> iconNamed(std::string_view glyph, double pointSize);
    // A solid colour image of `size` points.
    static std::shared_ptr<const UIImage> imageWithColor(const UIColor& color, CGSize size = {1, 1}, double scale = 1.0);
    // Draws with a fresh context of `size` points at `scale` (the screen's when 0).
    static std::shared_ptr<const UIImage> imageWithDrawing(CGSize size, double scale, bool opaque,
                                                           const std::function<void(cairo_t*)>& draw);
    // Copies an ARGB32 (premultiplied) Cairo surface.
    static std::shared_ptr<const UIImage> imageWithSurface(cairo_surface_t* surface, double scale);

    int width() const { return width_; }
    int height() const { return height_; }
    double scale() const { return scale_; }
    // Size in points (pixels divided by the scale).
    double pointWidth() const { return width_ / scale_; }
    double pointHeight() const { return height_ / scale_; }
    CGSize size() const { return {pointWidth(), pointHeight()}; }
    const std::vector<std::uint8_t>& rgba() const { return rgba_; }
    // Bytes held by the pixels.
    std::size_t byteCount() const { return rgba_.size(); }
    // Bytes the image holds in all: its pixels and the copies made for
    // drawing (premultiplied, and scaled) so far. Caches weigh images by it.
    std::size_t heldBytes() const;

    UIImageRenderingMode renderingMode() const { return renderingMode_; }
    std::shared_ptr<const UIImage> imageWithRenderingMode(UIImageRenderingMode mode) const;
    bool isTemplate() const { return renderingMode_ == UIImageRenderingMode::AlwaysTemplate; }
    // Cap insets in points: the corners keep their size, the edges and the
    // centre stretch (or tile).
    std::shared_ptr<const UIImage> resizableImageWithCapInsets(
        UIEdgeInsets insets, UIImageResizingMode mode = UIImageResizingMode::Stretch) const;
    const UIEdgeInsets& capInsets() const { return capInsets_; }
    bool isResizable() const { return resizable_; }
    UIImageResizingMode resizingMode() const { return resizingMode_; }

    // Raster operations; each returns a new image.
    std::shared_ptr<const UIImage> grayscaleImage() const;
    // Gaussian-like blur (three box passes) with the radius in points.
    std::shared_ptr<const UIImage> blurredImage(double radius) const;
    // The mean colour, weighted by alpha; clear for an empty or fully clear image.
    std::shared_ptr<const UIColor> averageColor() const;
    // `rect` in points; clipped to the image; nullptr when nothing is left.
    std::shared_ptr<const UIImage> croppedImage(const CGRect& rect) const;
    // Resampled to `size` points at `scale` (the image's own when 0).
    std::shared_ptr<const UIImage> scaledImage(CGSize size, double scale = 0) const;
    // This image filled with `color`, through `mode` (Luminosity, Color,
    // DestinationIn for a tinted copy that keeps the alpha).
    std::shared_ptr<const UIImage> imageTintedWithColor(const UIColor& color, CGBlendMode mode) const;

    // Drawing into a context whose user space is in points. A template
    // image is painted with `tint` through its alpha (black when no tint).
    // Resizable images draw with their caps.
    void drawInRect(cairo_t* cr, const CGRect& rect, double alpha = 1.0, const UIColor* tint = nullptr,
                    CGBlendMode mode = CGBlendMode::Normal) const;
    void drawAtPoint(cairo_t* cr, CGPoint point, double alpha = 1.0) const;

    // The premultiplied pixels for Cairo (made once; owned by the image).
    cairo_surface_t* surface() const;

    // Encodes as PNG; empty on failure.
    ns::Data pngData() const;
    bool writePNG(const std::filesystem::path& path) const;

    std::string className() const override { return "UIImage"; }
    std::string description() const override;

private:
    void drawPlain(cairo_t* cr, const CGRect& rect, double alpha, const UIColor* tint, CGBlendMode mode) const;
    cairo_surface_t* scaledSurface(int pw, int ph) const;
    std::shared_ptr<UIImage> copyWithPixels(std::vector<std::uint8_t> rgba) const;

    int width_;
    int height_;
    double scale_;
    std::vector<std::uint8_t> rgba_;
    UIImageRenderingMode renderingMode_ = UIImageRenderingMode::Automatic;
    UIEdgeInsets capInsets_;
    bool resizable_ = false;
    UIImageResizingMode resizingMode_ = UIImageResizingMode::Stretch;

    mutable std::mutex surfaceMutex_;
    mutable cairo_surface_t* surface_ = nullptr;
    mutable cairo_surface_t* scaled_ = nullptr;
    // The scaled copy's bytes, kept here so that weighing an image asks
    // nothing of Cairo (the terminal program's caches weigh images too).
    mutable std::size_t scaledBytes_ = 0;
};

using UIImagePtr = std::shared_ptr<const UIImage>;

}  // namespace ui
