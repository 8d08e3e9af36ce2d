#pragma once

#include <filesystem>
#include <memory>

#include "ui/core/Geometry.h"
#include "ui/core/UIImage.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace ui {

class UIView;
class CALayer;

// The screen's scale (pixels per point) that named images and snapshots use
// by default; the host sets it from its device profile. 2 until set.
double screenScale();
void setScreenScale(double scale);

// Draws a view tree with Cairo. Each view draws its layer (shadow,
// background, corner radius, contents, drawRect, sublayers, border), then
// its subviews, inside its transform, opacity and clip. The context's user
// space must be the root view's superview space in points (the renderer
// does not apply the scale itself; see renderToSurface).
void renderView(const UIView& view, cairo_t* cr);
void renderLayer(const CALayer& layer, cairo_t* cr);

// Owns a pixel buffer of a view tree's size at a scale and redraws it only
// when something visible changed since the last frame (displayGeneration()).
class Renderer {
public:
    explicit Renderer(double scale = 0);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Lays out the tree (layoutIfNeeded) and draws it when stale; returns
    // true when it drew. The root's frame origin is ignored: it fills the
    // buffer.
    bool render(UIView& root);
    // Forces the next render to draw.
    void invalidate() { drawnGeneration_ = 0; }
    double scale() const { return scale_; }
    // The last frame (ARGB32 premultiplied), or null before the first.
    cairo_surface_t* surface() const { return surface_; }
    UIImagePtr image() const;
    // The pixel at (x, y) in points of the last frame, as RGBA 0..255
    // (un-premultiplied); zeros outside.
    struct Pixel {
        int r = 0, g = 0, b = 0, a = 0;
        bool operator==(const Pixel&) const = default;
    };
    Pixel pixelAt(CGPoint point) const;
    std::uint64_t framesDrawn() const { return framesDrawn_; }

private:
    double scale_;
    cairo_surface_t* surface_ = nullptr;
    std::uint64_t drawnGeneration_ = 0;
    std::uint64_t framesDrawn_ = 0;
};

// Lays out and draws `view` (with its subtree, at its bounds size) into a
// new surface at `scale` (the screen's when 0).
cairo_surface_t* renderToSurface(const UIView& view, double scale = 0);
// Writes the view as a PNG to look at while building a screen; false on failure.
bool snapshot(const UIView& view, const std::filesystem::path& file, double scale = 0);

}  // namespace ui
