#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <unordered_map>
#include <vector>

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

// A rectangle of whole pixels of a frame.
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    bool operator==(const PixelRect&) const = default;
};

// Owns a pixel buffer of a view tree's size at a scale and redraws only
// what changed since the last frame. Each frame it walks the tree (after
// layout) and compares every layer with what it drew there before: where it
// stood (in window pixels, inside its ancestors' clips), and whether its own
// looks changed (CALayer::contentVersion). A layer that moved damages where
// it was and where it is; one whose looks changed damages its whole subtree
// then and now; one that went away (removed, hidden) where it was. The
// damaged rectangles, merged where they touch, are cleared and drawn again
// with drawing clipped to them, and subtrees that miss them are skipped. A
// new size or scale, the first frame and invalidate() draw everything.
class Renderer {
public:
    explicit Renderer(double scale = 0);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Lays out the tree (layoutIfNeeded) and draws what changed; returns
    // true when it drew. The root's frame origin is ignored: it fills the
    // buffer.
    bool render(UIView& root);
    // Forces the next render to draw the whole frame.
    void invalidate() {
        drawnGeneration_ = 0;
        fullNext_ = true;
    }
    double scale() const { return scale_; }
    // Draws at another scale from the next frame on (the window moved to a
    // display of another density).
    void setScale(double scale);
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
    // What the last drawn frame changed, in the buffer's pixels (the whole
    // buffer after a full redraw).
    const std::vector<PixelRect>& damage() const { return damage_; }
    bool lastFrameWasFull() const { return lastFull_; }
    // Checking mode (tests; VANTUO_CHECK_DAMAGE=1 in the headless host):
    // after each partial frame the whole frame is drawn again aside and
    // compared; differing pixels are counted and logged.
    void setChecksDamage(bool on) { checksDamage_ = on; }
    std::uint64_t damageMismatches() const { return mismatches_; }

    struct Box {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool empty() const { return x0 >= x1 || y0 >= y1; }
        bool operator==(const Box&) const = default;
    };
    struct Record {
        Box own;       // the layer's own drawing, clipped
        Box subtree;   // with everything below it
        Box unclipped; // the subtree without the ancestors' clips
        std::uint64_t version = 0;
        std::uint64_t stamp = 0;
        std::uint64_t signature = 0;  // the subtree's looks, wherever it stands
        bool stable = false;          // signature as in the frame before
        bool cacheable = false;       // may be drawn from (or into) a cache now
    };
    // A large subtree that did not change inside, drawn once into its own
    // surface and painted from there while it only moves or is uncovered.
    struct CacheEntry {
        cairo_surface_t* surface = nullptr;
        std::uint64_t signature = 0;
        int left = 0, top = 0;  // the surface's corner from the layer's origin
        std::uint64_t used = 0;
    };
    // Frames painted (partly) from cached subtrees, and caches made.
    std::uint64_t cachedPaints() const { return cachedPaints_; }
    std::uint64_t cachesMade() const { return cachesMade_; }
    // On: a renderer that keeps one view's picture and draws it seldom. No
    // subtree caches (only their memory), and the root's own looks are
    // compared rather than its requests to draw again (it is asked to when
    // it joins a window, which changes nothing in its picture).
    void setPictureMode(bool on);

private:
    void addDamage(const Box& box);
    void checkDamage(UIView& root);
    void trimCaches();

    double scale_;
    cairo_surface_t* surface_ = nullptr;
    std::uint64_t drawnGeneration_ = 0;
    std::uint64_t framesDrawn_ = 0;
    bool fullNext_ = true;
    bool lastFull_ = true;
    bool checksDamage_ = false;
    std::uint64_t mismatches_ = 0;
    std::uint64_t stamp_ = 0;
    std::unordered_map<std::uint64_t, Record> records_;
    std::unordered_map<std::uint64_t, CacheEntry> caches_;
    std::uint64_t cachedPaints_ = 0;
    std::uint64_t cachesMade_ = 0;
    bool pictureMode_ = false;
    std::vector<PixelRect> damage_;
};

// Lays out and draws `view` (with its subtree, at its bounds size) into a
// new surface at `scale` (the screen's when 0).
cairo_surface_t* renderToSurface(const UIView& view, double scale = 0);
// Lays out `view` and draws only the part `rect` of it (bounds space, rounded
// out to whole pixels at `scale` and cut to the bounds) into a surface of
// that part's size: the pixels the whole drawing has there. Null when no
// pixel of it is left.
cairo_surface_t* renderToSurface(const UIView& view, const CGRect& rect, double scale = 0);
// Writes the view as a PNG to look at while building a screen; false on failure.
bool snapshot(const UIView& view, const std::filesystem::path& file, double scale = 0);

}  // namespace ui
