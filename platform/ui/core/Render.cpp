#include "ui/core/Render.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <cstring>
#include <functional>
#include <list>
#include <unordered_map>
#include <map>
#include <tuple>

#include "foundation/Log.h"
#include "ui/core/CALayer.h"
#include "ui/core/KeptPicture.h"
#include "ui/core/UIView.h"

namespace ui {

namespace {

double gScreenScale = 2.0;

void roundedRectPath(cairo_t* cr, double x, double y, double w, double h, double r) {
    r = std::clamp(r, 0.0, std::min(w, h) / 2);
    if (r <= 0) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Pixels per point of the context now (the larger axis scale).
double deviceScale(cairo_t* cr) {
    double dx = 1, dy = 0, ex = 0, ey = 1;
    cairo_user_to_device_distance(cr, &dx, &dy);
    cairo_user_to_device_distance(cr, &ex, &ey);
    return std::max({std::hypot(dx, dy), std::hypot(ex, ey), 1e-3});
}

// Three box blurs approximate a gaussian; on an A8 surface.
void boxBlurA8(cairo_surface_t* surface, int radius) {
    if (radius < 1) return;
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<unsigned char> line(std::max(w, h));
    const int window = 2 * radius + 1;
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            unsigned char* row = data + y * stride;
            int sum = 0;
            for (int i = -radius; i <= radius; ++i) sum += row[std::clamp(i, 0, w - 1)];
            for (int x = 0; x < w; ++x) {
                line[x] = static_cast<unsigned char>(sum / window);
                sum += row[std::min(x + radius + 1, w - 1)] - row[std::max(x - radius, 0)];
            }
            std::copy(line.begin(), line.begin() + w, row);
        }
        for (int x = 0; x < w; ++x) {
            int sum = 0;
            for (int i = -radius; i <= radius; ++i) sum += data[std::clamp(i, 0, h - 1) * stride + x];
            for (int y = 0; y < h; ++y) {
                line[y] = static_cast<unsigned char>(sum / window);
                sum += data[std::min(y + radius + 1, h - 1) * stride + x] - data[std::max(y - radius, 0) * stride + x];
            }
            for (int y = 0; y < h; ++y) data[y * stride + x] = line[y];
        }
    }
    cairo_surface_mark_dirty(surface);
}

// Blurred rounded-rectangle masks, by shape and scale: most shadows in a
// screen repeat (cells, buttons), so each is blurred once. Bounded by the
// masks it keeps and by their pixels: a shadow as large as a pad's screen
// holds megabytes, and a shape that changes (a label's shadow as its text
// changes) makes a new mask every time.
class ShadowCache {
public:
    static constexpr std::size_t kCountLimit = 192;
    static constexpr std::size_t kByteLimit = 32u << 20;

    ~ShadowCache() {
        for (auto& [key, entry] : map_) cairo_surface_destroy(entry.first);
    }
    using Key = std::tuple<long, long, long, long, long>;
    cairo_surface_t* find(const Key& key) {
        auto it = map_.find(key);
        if (it == map_.end()) return nullptr;
        order_.splice(order_.begin(), order_, it->second.second);
        return it->second.first;
    }
    // Takes the mask; false when it was too large to keep (the caller
    // destroys it after use).
    bool insert(const Key& key, cairo_surface_t* s) {
        const std::size_t size = bytesOf(s);
        if (size > kByteLimit / 4) return false;
        order_.push_front(key);
        map_[key] = {s, order_.begin()};
        bytes_ += size;
        while (map_.size() > kCountLimit || bytes_ > kByteLimit) {
            auto last = order_.back();
            cairo_surface_t* old = map_[last].first;
            bytes_ -= bytesOf(old);
            cairo_surface_destroy(old);
            map_.erase(last);
            order_.pop_back();
        }
        return true;
    }
    std::size_t bytes() const { return bytes_; }

private:
    static std::size_t bytesOf(cairo_surface_t* s) {
        return std::size_t(cairo_image_surface_get_stride(s)) * std::size_t(cairo_image_surface_get_height(s));
    }
    std::list<Key> order_;
    std::map<Key, std::pair<cairo_surface_t*, std::list<Key>::iterator>> map_;
    std::size_t bytes_ = 0;
};

ShadowCache& shadowCache() {
    static ShadowCache cache;
    return cache;
}

// While a renderer draws a partial frame: the boxes (device pixels) it
// redraws and where each layer's subtree stands this frame, so subtrees
// that miss every box are skipped. Null for whole frames and snapshots.
struct CullState {
    const std::unordered_map<std::uint64_t, Renderer::Record>* records;
    std::vector<Renderer::Box> boxes;
    std::unordered_map<std::uint64_t, Renderer::CacheEntry>* caches = nullptr;
    double scale = 1;
    std::uint64_t stamp = 0;
    std::uint64_t* paints = nullptr;
    std::uint64_t* made = nullptr;
    // Views that joined with a kept picture of themselves: painted from it.
    const std::unordered_map<std::uint64_t, cairo_surface_t*>* pictures = nullptr;
};
const CullState* gCull = nullptr;
// Views that keep a picture of themselves, by layer.
std::unordered_map<std::uint64_t, std::function<cairo_surface_t*()>> gKeptPictures;
std::uint64_t gPicturePaints = 0;
// The renderer's records while it draws a frame (signatures for caches).
const std::unordered_map<std::uint64_t, Renderer::Record>* gRecords = nullptr;

bool culled(const CALayer& layer) {
    if (!gCull) return false;
    auto it = gCull->records->find(layer.layerId());
    if (it == gCull->records->end()) return false;
    const Renderer::Box& b = it->second.subtree;
    for (const auto& d : gCull->boxes)
        if (b.x0 < d.x1 && d.x0 < b.x1 && b.y0 < d.y1 && d.y0 < b.y1) return false;
    return true;
}

void drawLayerBody(const CALayer& layer, cairo_t* cr, const UIView* view, bool withShadow);

void drawSubviewTree(const UIView& view, cairo_t* cr, bool positioned);

void drawLayerTree(const CALayer& layer, cairo_t* cr);

void drawShadow(const CALayer& layer, cairo_t* cr, const UIView* view) {
    const CGSize size = layer.bounds().size;
    const double s = deviceScale(cr);
    const double pad = std::ceil(std::max(0.0, layer.shadowRadius()) * 1.5) + 1;
    const int pw = static_cast<int>(std::ceil((size.width + 2 * pad) * s));
    const int ph = static_cast<int>(std::ceil((size.height + 2 * pad) * s));
    if (pw <= 0 || ph <= 0 || pw > 8192 || ph > 8192) return;
    const int blur = static_cast<int>(std::lround(layer.shadowRadius() * s / 2));
    // A plain filled shape casts the same shadow every time; anything else
    // (text, images, transparent backgrounds) casts its own alpha.
    const bool plain = layer.backgroundColor() && layer.backgroundColor()->alpha() >= 1 &&
                       !layer.backgroundColor()->patternImage();
    cairo_surface_t* mask = nullptr;
    bool cached = false;
    ShadowCache::Key key{std::lround(size.width * 8), std::lround(size.height * 8),
                         std::lround(layer.cornerRadius() * 8), std::lround(layer.shadowRadius() * 8),
                         std::lround(s * 8)};
    // Any other shape is kept while the layer's looks stay (its signature
    // in the renderer's last walk) and it is drawn at the same size.
    bool keep = plain;
    if (!plain && gRecords) {
        if (auto rec = gRecords->find(layer.layerId()); rec != gRecords->end()) {
            key = {-static_cast<long>(layer.layerId()), static_cast<long>(rec->second.signature),
                   std::lround(size.width * 8) * 65536 + std::lround(size.height * 8),
                   std::lround(layer.shadowRadius() * 8), std::lround(s * 8)};
            keep = true;
        }
    }
    if (keep && (mask = shadowCache().find(key))) cached = true;
    if (!mask) {
        mask = cairo_image_surface_create(CAIRO_FORMAT_A8, pw, ph);
        cairo_t* mc = cairo_create(mask);
        cairo_scale(mc, s, s);
        cairo_translate(mc, pad, pad);
        if (plain) {
            roundedRectPath(mc, 0, 0, size.width, size.height, layer.cornerRadius());
            cairo_set_source_rgba(mc, 0, 0, 0, 1);
            cairo_fill(mc);
        } else {
            // The mask has its own pixels: nothing in it is culled.
            const CullState* cull = gCull;
            gCull = nullptr;
            drawLayerBody(layer, mc, view, false);
            gCull = cull;
        }
        cairo_destroy(mc);
        boxBlurA8(mask, blur);
        cairo_surface_set_device_scale(mask, s, s);
        if (keep) cached = shadowCache().insert(key, mask);
    }
    layer.shadowColor()->setSource(cr, std::clamp(layer.shadowOpacity(), 0.0, 1.0));
    cairo_mask_surface(cr, mask, layer.shadowOffset().width - pad, layer.shadowOffset().height - pad);
    if (!cached) cairo_surface_destroy(mask);
}

// A view draws inside its drawing extent only: that is what a partial
// frame redraws when it changes. The clip is rounded out to whole pixels
// (cheap for Cairo) where the view is not turned.
void clipToExtent(cairo_t* cr, const CGRect& extent) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy != 0 || m.yx != 0) return;
    double x0 = extent.minX(), y0 = extent.minY(), x1 = extent.maxX(), y1 = extent.maxY();
    cairo_user_to_device(cr, &x0, &y0);
    cairo_user_to_device(cr, &x1, &y1);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    const double l = std::floor(std::min(x0, x1)), t = std::floor(std::min(y0, y1));
    cairo_rectangle(cr, l, t, std::ceil(std::max(x0, x1)) - l, std::ceil(std::max(y0, y1)) - t);
    cairo_restore(cr);
    cairo_clip(cr);
}

// The layer's own drawing in its frame space ((0,0) = its top-left corner).
void drawLayerBody(const CALayer& layer, cairo_t* cr, const UIView* view, bool withShadow) {
    const CGRect b = layer.bounds();
    const double w = b.size.width, h = b.size.height;
    const double radius = layer.cornerRadius();
    if (withShadow && layer.shadowColor() && layer.shadowOpacity() > 0) drawShadow(layer, cr, view);
    if (const auto& bg = layer.backgroundColor(); bg && (bg->alpha() > 0 || bg->patternImage())) {
        roundedRectPath(cr, 0, 0, w, h, radius);
        bg->setSource(cr);
        cairo_fill(cr);
    }
    cairo_save(cr);
    if (layer.masksToBounds()) {
        roundedRectPath(cr, 0, 0, w, h, radius);
        cairo_clip(cr);
    }
    if (const auto& contents = layer.contents()) contents->drawInRect(cr, {0, 0, w, h});
    cairo_translate(cr, -b.origin.x, -b.origin.y);
    if (view ? view->drawsContent() : layer.drawsContent()) {
        cairo_save(cr);
        if (view) {
            clipToExtent(cr, view->drawingExtent());
            const_cast<UIView*>(view)->drawRect(cr, b);
        } else
            const_cast<CALayer&>(layer).drawInContext(cr);
        cairo_restore(cr);
    }
    for (const auto& sub : layer.sublayers()) drawLayerTree(*sub, cr);
    if (view)
        for (const auto& sub : view->subviews()) drawSubviewTree(*sub, cr, true);
    cairo_restore(cr);
    if (layer.borderWidth() > 0 && layer.borderColor()) {
        const double bw = layer.borderWidth();
        roundedRectPath(cr, bw / 2, bw / 2, w - bw, h - bw, std::max(0.0, radius - bw / 2));
        layer.borderColor()->setSource(cr);
        cairo_set_line_width(cr, bw);
        cairo_stroke(cr);
    }
}

// Moves from the superlayer's bounds space to the layer's frame space.
void enterLayer(const CALayer& layer, cairo_t* cr) {
    const CGPoint p = layer.position();
    const CGAffineTransform& t = layer.affineTransform();
    cairo_translate(cr, p.x, p.y);
    if (!t.isIdentity()) {
        cairo_matrix_t m;
        cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
        cairo_transform(cr, &m);
    }
    cairo_translate(cr, -layer.bounds().size.width / 2, -layer.bounds().size.height / 2);
}

// Paints a cacheable layer's subtree from its cache, making the cache first
// when it is missing or stale; false when the layer is drawn as usual.
bool drawFromCache(const CALayer& layer, cairo_t* cr, const UIView* view) {
    if (!gCull || !gCull->caches) return false;
    auto rec = gCull->records->find(layer.layerId());
    if (rec == gCull->records->end() || !rec->second.cacheable) return false;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    const double s = gCull->scale;
    if (m.xy != 0 || m.yx != 0 || m.xx != s || m.yy != s) return false;
    // The subtree is drawn and painted at whole pixels.
    const double ox = std::round(m.x0), oy = std::round(m.y0);
    auto& entry = (*gCull->caches)[layer.layerId()];
    if (!entry.surface || entry.signature != rec->second.signature) {
        const Renderer::Box& u = rec->second.unclipped;
        const int left = static_cast<int>(std::floor(u.x0 - m.x0)) - 1, top = static_cast<int>(std::floor(u.y0 - m.y0)) - 1;
        const int w = static_cast<int>(std::ceil(u.x1 - m.x0)) + 1 - left, h = static_cast<int>(std::ceil(u.y1 - m.y0)) + 1 - top;
        if (w <= 0 || h <= 0 || w > 8192 || h > 8192) return false;
        if (entry.surface) cairo_surface_destroy(entry.surface);
        entry.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* c = cairo_create(entry.surface);
        cairo_translate(c, -left, -top);
        cairo_scale(c, s, s);
        const CullState* cull = gCull;
        gCull = nullptr;  // inside: everything, no caches within caches
        drawLayerBody(layer, c, view, true);
        gCull = cull;
        cairo_destroy(c);
        cairo_surface_flush(entry.surface);
        entry.signature = rec->second.signature;
        entry.left = left;
        entry.top = top;
        ++*gCull->made;
    }
    entry.used = gCull->stamp;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, entry.surface, ox + entry.left, oy + entry.top);
    cairo_paint(cr);
    cairo_restore(cr);
    ++*gCull->paints;
    return true;
}

// Paints a joining view from its kept picture (the walk checked that it
// stands upright on whole pixels at this scale, opaque to its bounds);
// false when the layer has none this frame.
bool drawFromPicture(const CALayer& layer, cairo_t* cr) {
    if (!gCull || !gCull->pictures) return false;
    auto it = gCull->pictures->find(layer.layerId());
    if (it == gCull->pictures->end()) return false;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, it->second, std::round(m.x0), std::round(m.y0));
    cairo_paint(cr);
    cairo_restore(cr);
    ++gPicturePaints;
    return true;
}

void drawWithOpacity(const CALayer& layer, cairo_t* cr, const UIView* view, bool positioned) {
    if (layer.isHidden() || layer.opacity() <= 0 || culled(layer)) return;
    cairo_save(cr);
    if (positioned) enterLayer(layer, cr);
    if (drawFromPicture(layer, cr)) {
        cairo_restore(cr);
        return;
    }
    const bool group = layer.opacity() < 1;
    if (group) cairo_push_group(cr);
    if (!drawFromCache(layer, cr, view)) drawLayerBody(layer, cr, view, true);
    if (group) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, std::clamp<double>(layer.opacity(), 0.0, 1.0));
    }
    cairo_restore(cr);
}

void drawLayerTree(const CALayer& layer, cairo_t* cr) { drawWithOpacity(layer, cr, nullptr, true); }

void drawSubviewTree(const UIView& view, cairo_t* cr, bool positioned) {
    drawWithOpacity(view.layer(), cr, &view, positioned);
}

}  // namespace

double screenScale() { return gScreenScale; }
void setScreenScale(double scale) {
    if (scale > 0) gScreenScale = scale;
}

void renderView(const UIView& view, cairo_t* cr) { drawSubviewTree(view, cr, true); }

void renderLayer(const CALayer& layer, cairo_t* cr) { drawLayerTree(layer, cr); }

cairo_surface_t* renderToSurface(const UIView& view, double scale) {
    if (scale <= 0) scale = screenScale();
    const_cast<UIView&>(view).layoutIfNeeded();
    const CGSize size = view.bounds().size;
    const int pw = static_cast<int>(std::ceil(size.width * scale));
    const int ph = static_cast<int>(std::ceil(size.height * scale));
    if (pw <= 0 || ph <= 0 || pw > 16384 || ph > 16384) return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    drawSubviewTree(view, cr, false);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return surface;
}

cairo_surface_t* renderToSurface(const UIView& view, const CGRect& rect, double scale) {
    if (rect.isNull() || rect.isEmpty()) return nullptr;
    if (scale <= 0) scale = screenScale();
    const_cast<UIView&>(view).layoutIfNeeded();
    const CGSize size = view.bounds().size;
    const CGRect whole{0, 0, std::ceil(size.width * scale), std::ceil(size.height * scale)};
    const CGRect px = CGRect{rect.minX() * scale, rect.minY() * scale, rect.width() * scale, rect.height() * scale}
                          .integral()
                          .intersection(whole);
    if (px.isNull() || px.isEmpty() || px.width() > 16384 || px.height() > 16384) return nullptr;
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(px.width()), static_cast<int>(px.height()));
    cairo_t* cr = cairo_create(surface);
    cairo_translate(cr, -px.minX(), -px.minY());
    cairo_scale(cr, scale, scale);
    drawSubviewTree(view, cr, false);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return surface;
}

bool snapshot(const UIView& view, const std::filesystem::path& file, double scale) {
    cairo_surface_t* surface = renderToSurface(view, scale);
    if (!surface) return false;
    const bool ok = cairo_surface_write_to_png(surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

// --- Renderer ------------------------------------------------------------------

namespace {

using Box = Renderer::Box;

Box unite(const Box& a, const Box& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

Box intersect(const Box& a, const Box& b) {
    Box r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
    return r.empty() ? Box{} : r;
}

// The device box of a rectangle of user space.
Box deviceBox(const cairo_matrix_t& m, const CGRect& r) {
    const double xs[] = {r.minX(), r.maxX()}, ys[] = {r.minY(), r.maxY()};
    Box b{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (double x : xs)
        for (double y : ys) {
            double dx = x, dy = y;
            cairo_matrix_transform_point(&m, &dx, &dy);
            b = {std::min(b.x0, dx), std::min(b.y0, dy), std::max(b.x1, dx), std::max(b.y1, dy)};
        }
    return b;
}

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

std::uint64_t bitsOf(double d) {
    std::uint64_t u = 0;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

std::uint64_t colourKey(std::uint64_t h, const UIColorPtr& c) {
    if (!c) return mix(h, 0);
    for (double v : {c->red(), c->green(), c->blue(), c->alpha()}) h = mix(h, bitsOf(v));
    return mix(h, reinterpret_cast<std::uintptr_t>(c->patternImage().get()));
}

// What a layer's own drawing shows, where its version counts every request
// to draw again: a view added to a superview asks for one (it stands in
// front of others there), which changes nothing in a picture of that view
// alone. Drawing code of its own is known only by the version.
std::uint64_t ownLooksOf(const CALayer& layer, const UIView* view) {
    std::uint64_t h = mix(layer.layerId(), layer.isHidden());
    if (view ? view->drawsContent() : layer.drawsContent()) return mix(h, layer.contentVersion());
    const CGRect b = layer.bounds();
    for (double v : {b.origin.x, b.origin.y, b.size.width, b.size.height, double(layer.opacity()), layer.cornerRadius(),
                     layer.borderWidth(), layer.shadowOpacity(), layer.shadowRadius(), layer.shadowOffset().width,
                     layer.shadowOffset().height})
        h = mix(h, bitsOf(v));
    h = mix(h, layer.masksToBounds());
    h = mix(h, reinterpret_cast<std::uintptr_t>(layer.contents().get()));
    for (const auto* c : {&layer.backgroundColor(), &layer.borderColor(), &layer.shadowColor()}) h = colourKey(h, *c);
    return h;
}

// Walks the tree as drawLayerBody draws it, recording where each layer
// stands and reporting what changed since the last frame.
struct DamageWalk {
    std::unordered_map<std::uint64_t, Renderer::Record>& records;
    std::uint64_t stamp;
    const std::function<void(const Box&)>& damage;
    double windowArea;
    Box window;
    bool rootByLooks = false;
    double scale = 1;
    // Views that join this frame with a picture of their own to paint.
    std::unordered_map<std::uint64_t, cairo_surface_t*>* pictures = nullptr;

    // A view that joins (it was not drawn in the frame before) with a kept
    // picture is painted from it when the picture is what drawing it here
    // would give: upright on whole pixels at this scale, opaque, no shadow
    // and nothing drawn outside its bounds.
    void takePicture(const CALayer& layer, const cairo_matrix_t& m) {
        if (!pictures || gKeptPictures.empty()) return;
        auto kept = gKeptPictures.find(layer.layerId());
        if (kept == gKeptPictures.end() || records.count(layer.layerId()) || layer.opacity() < 1 ||
            !layer.masksToBounds() || (layer.shadowColor() && layer.shadowOpacity() > 0) || m.xy != 0 || m.yx != 0 ||
            m.xx != scale || m.yy != scale || std::fabs(m.x0 - std::round(m.x0)) > 1e-6 ||
            std::fabs(m.y0 - std::round(m.y0)) > 1e-6)
            return;
        // A copy: the call may forget a picture (its holder let it go).
        const auto get = kept->second;
        cairo_surface_t* picture = get();
        if (!picture || cairo_surface_get_type(picture) != CAIRO_SURFACE_TYPE_IMAGE ||
            cairo_image_surface_get_width(picture) != static_cast<int>(std::ceil(layer.bounds().size.width * scale)) ||
            cairo_image_surface_get_height(picture) != static_cast<int>(std::ceil(layer.bounds().size.height * scale)))
            return;
        if (auto [it, added] = pictures->try_emplace(layer.layerId(), picture); added) cairo_surface_reference(picture);
    }

    struct Result {
        Box subtree;
        Box unclipped;
        std::uint64_t signature = 0;
    };

    // `clip`: the window and every ancestor's mask; `masks`: the masks alone.
    Result visit(const CALayer& layer, const UIView* view, cairo_matrix_t m, const Box& clip, const Box& masks,
                 bool positioned) {
        if (layer.isHidden() || layer.opacity() <= 0) return {{}, {}, mix(layer.layerId(), layer.contentVersion())};
        if (positioned) {
            const CGPoint p = layer.position();
            cairo_matrix_translate(&m, p.x, p.y);
            if (const CGAffineTransform& t = layer.affineTransform(); !t.isIdentity()) {
                cairo_matrix_t tm;
                cairo_matrix_init(&tm, t.a, t.b, t.c, t.d, t.tx, t.ty);
                cairo_matrix_multiply(&m, &tm, &m);
            }
            cairo_matrix_translate(&m, -layer.bounds().size.width / 2, -layer.bounds().size.height / 2);
        }
        if (view && positioned) takePicture(layer, m);
        const CGRect b = layer.bounds();
        const CGRect frame{0, 0, b.size.width, b.size.height};
        CGRect drawn = frame;
        if (layer.shadowColor() && layer.shadowOpacity() > 0) {
            const double pad = std::ceil(std::max(0.0, layer.shadowRadius()) * 1.5) + 1;
            drawn = drawn.unionWith(frame.offsetBy(layer.shadowOffset().width, layer.shadowOffset().height)
                                        .insetBy(-pad, -pad));
        }
        if (view && view->drawsContent()) drawn = drawn.unionWith(view->drawingExtent().offsetBy(-b.origin.x, -b.origin.y));
        Box ownU = deviceBox(m, drawn);
        // Edges that fall between pixels blend into their neighbours.
        ownU = {ownU.x0 - 1, ownU.y0 - 1, ownU.x1 + 1, ownU.y1 + 1};
        const Box own = intersect(ownU, clip);
        const Box mask = deviceBox(m, frame);
        const Box inner = layer.masksToBounds() ? intersect(clip, mask) : clip;
        const Box innerMasks = layer.masksToBounds() ? intersect(masks, mask) : masks;
        cairo_matrix_translate(&m, -b.origin.x, -b.origin.y);
        Box subtree = own, unclipped = ownU;
        std::uint64_t signature = mix(layer.layerId(), layer.contentVersion());
        const auto take = [&](const CALayer& sub, const Result& r) {
            subtree = unite(subtree, r.subtree);
            unclipped = unite(unclipped, layer.masksToBounds() ? intersect(r.unclipped, mask) : r.unclipped);
            signature = mix(signature, r.signature);
            signature = mix(signature, bitsOf(sub.position().x));
            signature = mix(signature, bitsOf(sub.position().y));
            const CGAffineTransform& t = sub.affineTransform();
            if (!t.isIdentity())
                for (double v : {t.a, t.b, t.c, t.d, t.tx, t.ty}) signature = mix(signature, bitsOf(v));
        };
        if (!inner.empty()) {
            for (const auto& sub : layer.sublayers()) take(*sub, visit(*sub, nullptr, m, inner, innerMasks, true));
            if (view)
                for (const auto& sub : view->subviews())
                    take(sub->layer(), visit(sub->layer(), sub.get(), m, inner, innerMasks, true));
        } else {
            signature = mix(signature, 1);  // children unseen: nothing to keep
        }
        const std::uint64_t version = !positioned && rootByLooks ? ownLooksOf(layer, view) : layer.contentVersion();
        auto [it, fresh] = records.try_emplace(layer.layerId());
        Renderer::Record& rec = it->second;
        if (fresh) {
            damage(own);
        } else if (rec.version != version) {
            damage(rec.subtree);
            damage(subtree);
        } else if (!(rec.own == own)) {
            damage(rec.own);
            damage(own);
        }
        const bool stable = !fresh && rec.signature == signature && !inner.empty();
        // Worth a cache: unchanged inside since the frame before, a quarter
        // of the window or more, upright, and cut by no ancestor's clip
        // (the window's edge aside: a screen sliding in is cached whole).
        const double area = (unclipped.x1 - unclipped.x0) * (unclipped.y1 - unclipped.y0);
        const bool cacheable = positioned && stable && area * 4 >= windowArea && area <= windowArea * 2 &&
                               intersect(intersect(masks, unclipped), window) == intersect(unclipped, window) &&
                               m.xy == 0 && m.yx == 0;
        rec = {own, subtree, unclipped, version, stamp, signature, stable, cacheable};
        return {subtree, unclipped, signature};
    }
};

}  // namespace

Renderer::Renderer(double scale) : scale_(scale > 0 ? scale : screenScale()) {}

Renderer::~Renderer() {
    if (surface_) cairo_surface_destroy(surface_);
    for (auto& [id, entry] : caches_)
        if (entry.surface) cairo_surface_destroy(entry.surface);
}

void Renderer::setScale(double scale) {
    if (scale <= 0 || scale == scale_) return;
    scale_ = scale;
    for (auto& [id, entry] : caches_)
        if (entry.surface) cairo_surface_destroy(entry.surface);
    caches_.clear();
    invalidate();
}

void Renderer::setPictureMode(bool on) {
    pictureMode_ = on;
    if (!on) return;
    for (auto& [id, entry] : caches_)
        if (entry.surface) cairo_surface_destroy(entry.surface);
    caches_.clear();
}

void Renderer::addDamage(const Box& box) {
    if (box.empty() || !surface_) return;
    const int w = cairo_image_surface_get_width(surface_), h = cairo_image_surface_get_height(surface_);
    const int x0 = std::clamp(static_cast<int>(std::floor(box.x0)), 0, w);
    const int y0 = std::clamp(static_cast<int>(std::floor(box.y0)), 0, h);
    const int x1 = std::clamp(static_cast<int>(std::ceil(box.x1)), 0, w);
    const int y1 = std::clamp(static_cast<int>(std::ceil(box.y1)), 0, h);
    PixelRect r{x0, y0, x1 - x0, y1 - y0};
    if (r.empty()) return;
    // Rectangles that overlap or touch become one; a few stay apart.
    for (bool merged = true; merged;) {
        merged = false;
        for (auto it = damage_.begin(); it != damage_.end(); ++it) {
            if (it->x > r.x + r.width || r.x > it->x + it->width || it->y > r.y + r.height || r.y > it->y + it->height)
                continue;
            const int nx = std::min(it->x, r.x), ny = std::min(it->y, r.y);
            r = {nx, ny, std::max(it->x + it->width, r.x + r.width) - nx, std::max(it->y + it->height, r.y + r.height) - ny};
            damage_.erase(it);
            merged = true;
            break;
        }
    }
    damage_.push_back(r);
    if (damage_.size() > 16) {
        PixelRect all = damage_.front();
        for (const auto& d : damage_) {
            const int nx = std::min(all.x, d.x), ny = std::min(all.y, d.y);
            all = {nx, ny, std::max(all.x + all.width, d.x + d.width) - nx, std::max(all.y + all.height, d.y + d.height) - ny};
        }
        damage_ = {all};
    }
}

bool Renderer::render(UIView& root) {
    // Anything that asks for layout or display moves the generation, so an
    // unchanged tree is not even walked.
    if (surface_ && drawnGeneration_ == displayGeneration() && !fullNext_ &&
        cairo_image_surface_get_width(surface_) == static_cast<int>(std::ceil(root.bounds().size.width * scale_)) &&
        cairo_image_surface_get_height(surface_) == static_cast<int>(std::ceil(root.bounds().size.height * scale_)))
        return false;
    // A layout may ask for more layout where the walk has already passed (a
    // list that grew tells its stack, whose new frame lays the list out
    // again): lay out until a pass changes nothing, a few passes at most.
    // Otherwise the request is taken for drawn and waits for the next
    // touch.
    for (int pass = 0; pass < 4; ++pass) {
        const std::uint64_t before = displayGeneration();
        root.layoutIfNeeded();
        if (displayGeneration() == before) break;
    }
    const CGSize size = root.bounds().size;
    const int pw = static_cast<int>(std::ceil(size.width * scale_));
    const int ph = static_cast<int>(std::ceil(size.height * scale_));
    const bool sameSize =
        surface_ && cairo_image_surface_get_width(surface_) == pw && cairo_image_surface_get_height(surface_) == ph;
    if (sameSize && drawnGeneration_ == displayGeneration() && !fullNext_) return false;
    if (!sameSize) {
        if (surface_) cairo_surface_destroy(surface_);
        surface_ = nullptr;
        if (pw <= 0 || ph <= 0) return false;
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    }
    bool full = !sameSize || fullNext_;
    // Drawing may not change what shows; the generation read before drawing
    // is the one this frame reflects.
    const std::uint64_t generation = displayGeneration();
    damage_.clear();
    ++stamp_;
    // Joining views' kept pictures, held while this frame is drawn.
    std::unordered_map<std::uint64_t, cairo_surface_t*> pictures;
    struct Release {
        std::unordered_map<std::uint64_t, cairo_surface_t*>& held;
        ~Release() {
            for (auto& [id, picture] : held) cairo_surface_destroy(picture);
        }
    } release{pictures};
    {
        cairo_matrix_t m;
        cairo_matrix_init_scale(&m, scale_, scale_);
        const std::function<void(const Box&)> damage = [&](const Box& b) {
            if (!full) addDamage(b);
        };
        const Box window{0, 0, double(pw), double(ph)};
        DamageWalk walk{records_, stamp_, damage, double(pw) * ph, window, pictureMode_, scale_,
                        pictureMode_ ? nullptr : &pictures};
        walk.visit(root.layer(), &root, m, window, Box{-1e9, -1e9, 1e9, 1e9}, false);
        for (auto it = records_.begin(); it != records_.end();) {
            if (it->second.stamp == stamp_) {
                ++it;
                continue;
            }
            if (!full) addDamage(it->second.own);
            it = records_.erase(it);
        }
    }
    drawnGeneration_ = generation;
    fullNext_ = false;
    if (!full) {
        long area = 0;
        for (const auto& d : damage_) area += long(d.width) * d.height;
        if (damage_.empty()) return false;
        // Most of the window: one plain full frame is cheaper than clipping.
        if (area * 10 > long(pw) * ph * 7) full = true;
    }
    if (full) damage_ = {PixelRect{0, 0, pw, ph}};
    cairo_t* cr = cairo_create(surface_);
    if (!full) {
        for (const auto& d : damage_) cairo_rectangle(cr, d.x, d.y, d.width, d.height);
        cairo_clip(cr);
    }
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_scale(cr, scale_, scale_);
    CullState cull{&records_, {}, pictureMode_ ? nullptr : &caches_, scale_, stamp_, &cachedPaints_, &cachesMade_,
                   &pictures};
    if (full) {
        cull.boxes.push_back({0, 0, double(pw), double(ph)});
    } else {
        for (const auto& d : damage_) cull.boxes.push_back({double(d.x), double(d.y), double(d.x + d.width), double(d.y + d.height)});
    }
    gCull = &cull;
    gRecords = &records_;
    drawSubviewTree(root, cr, false);
    gCull = nullptr;
    gRecords = nullptr;
    trimCaches();
    cairo_destroy(cr);
    cairo_surface_flush(surface_);
    lastFull_ = full;
    ++framesDrawn_;
    if (checksDamage_ && !full) checkDamage(root);
    return true;
}

void Renderer::trimCaches() {
    // A cache lives while its layer is drawn from it now and then; all of
    // them together stay under 64 MB.
    std::size_t bytes = 0;
    for (auto it = caches_.begin(); it != caches_.end();) {
        const auto rec = records_.find(it->first);
        if (rec == records_.end() || it->second.used + 120 < stamp_ || !it->second.surface) {
            if (it->second.surface) cairo_surface_destroy(it->second.surface);
            it = caches_.erase(it);
            continue;
        }
        bytes += std::size_t(cairo_image_surface_get_stride(it->second.surface)) *
                 cairo_image_surface_get_height(it->second.surface);
        ++it;
    }
    while (bytes > (64u << 20) && !caches_.empty()) {
        auto oldest = caches_.begin();
        for (auto it = caches_.begin(); it != caches_.end(); ++it)
            if (it->second.used < oldest->second.used) oldest = it;
        bytes -= std::size_t(cairo_image_surface_get_stride(oldest->second.surface)) *
                 cairo_image_surface_get_height(oldest->second.surface);
        cairo_surface_destroy(oldest->second.surface);
        caches_.erase(oldest);
    }
}

void Renderer::checkDamage(UIView& root) {
    const int pw = cairo_image_surface_get_width(surface_), ph = cairo_image_surface_get_height(surface_);
    cairo_surface_t* whole = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_t* cr = cairo_create(whole);
    cairo_scale(cr, scale_, scale_);
    drawSubviewTree(root, cr, false);
    cairo_destroy(cr);
    cairo_surface_flush(whole);
    const unsigned char* a = cairo_image_surface_get_data(surface_);
    const unsigned char* b = cairo_image_surface_get_data(whole);
    const int sa = cairo_image_surface_get_stride(surface_), sb = cairo_image_surface_get_stride(whole);
    long count = 0;
    int x0 = pw, y0 = ph, x1 = -1, y1 = -1;
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x) {
            const auto pa = *reinterpret_cast<const std::uint32_t*>(a + y * sa + x * 4);
            const auto pb = *reinterpret_cast<const std::uint32_t*>(b + y * sb + x * 4);
            // Rounding inside Cairo may differ by one step per channel.
            bool differs = false;
            for (int shift = 0; shift < 32; shift += 8)
                differs |= std::abs(int((pa >> shift) & 0xff) - int((pb >> shift) & 0xff)) > 2;
            if (!differs) continue;
            ++count;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    cairo_surface_destroy(whole);
    if (count == 0) return;
    ++mismatches_;
    ns::Log::error("ui", "partial frame differs from a whole one in " + std::to_string(count) + " pixels within (" +
                             std::to_string(x0) + "," + std::to_string(y0) + ")-(" + std::to_string(x1) + "," +
                             std::to_string(y1) + ")");
}

UIImagePtr Renderer::image() const { return surface_ ? UIImage::imageWithSurface(surface_, scale_) : nullptr; }

void setKeptPicture(const UIView& view, std::function<cairo_surface_t*()> picture) {
    if (picture)
        gKeptPictures[view.layer().layerId()] = std::move(picture);
    else
        gKeptPictures.erase(view.layer().layerId());
}

std::uint64_t keptPicturePaints() { return gPicturePaints; }

Renderer::Pixel Renderer::pixelAt(CGPoint point) const {
    if (!surface_) return {};
    const int x = static_cast<int>(std::floor(point.x * scale_)), y = static_cast<int>(std::floor(point.y * scale_));
    if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(surface_) || y >= cairo_image_surface_get_height(surface_))
        return {};
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const auto px = *reinterpret_cast<const std::uint32_t*>(data + y * cairo_image_surface_get_stride(surface_) + x * 4);
    const int a = px >> 24;
    if (a == 0) return {};
    auto un = [a](int c) { return std::min(255, (c * 255 + a / 2) / a); };
    return {un((px >> 16) & 0xff), un((px >> 8) & 0xff), un(px & 0xff), a};
}

}  // namespace ui
