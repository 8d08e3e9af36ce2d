#include "ui/core/Render.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <list>
#include <map>
#include <tuple>

#include "ui/core/CALayer.h"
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
// screen repeat (cells, buttons), so each is blurred once.
class ShadowCache {
public:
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
    void insert(const Key& key, cairo_surface_t* s) {
        order_.push_front(key);
        map_[key] = {s, order_.begin()};
        while (map_.size() > 64) {
            auto last = order_.back();
            cairo_surface_destroy(map_[last].first);
            map_.erase(last);
            order_.pop_back();
        }
    }

private:
    std::list<Key> order_;
    std::map<Key, std::pair<cairo_surface_t*, std::list<Key>::iterator>> map_;
};

ShadowCache& shadowCache() {
    static ShadowCache cache;
    return cache;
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
    if (plain && (mask = shadowCache().find(key))) cached = true;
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
            drawLayerBody(layer, mc, view, false);
        }
        cairo_destroy(mc);
        boxBlurA8(mask, blur);
        cairo_surface_set_device_scale(mask, s, s);
        if (plain) {
            shadowCache().insert(key, mask);
            cached = true;
        }
    }
    layer.shadowColor()->setSource(cr, std::clamp(layer.shadowOpacity(), 0.0, 1.0));
    cairo_mask_surface(cr, mask, layer.shadowOffset().width - pad, layer.shadowOffset().height - pad);
    if (!cached) cairo_surface_destroy(mask);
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
        if (view)
            const_cast<UIView*>(view)->drawRect(cr, b);
        else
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

void drawWithOpacity(const CALayer& layer, cairo_t* cr, const UIView* view, bool positioned) {
    if (layer.isHidden() || layer.opacity() <= 0) return;
    cairo_save(cr);
    if (positioned) enterLayer(layer, cr);
    const bool group = layer.opacity() < 1;
    if (group) cairo_push_group(cr);
    drawLayerBody(layer, cr, view, true);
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

bool snapshot(const UIView& view, const std::filesystem::path& file, double scale) {
    cairo_surface_t* surface = renderToSurface(view, scale);
    if (!surface) return false;
    const bool ok = cairo_surface_write_to_png(surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

// --- Renderer ------------------------------------------------------------------

Renderer::Renderer(double scale) : scale_(scale > 0 ? scale : screenScale()) {}

Renderer::~Renderer() {
    if (surface_) cairo_surface_destroy(surface_);
}

bool Renderer::render(UIView& root) {
    // Anything that asks for layout or display moves the generation, so an
    // unchanged tree is not even walked.
    if (surface_ && drawnGeneration_ == displayGeneration() &&
        cairo_image_surface_get_width(surface_) == static_cast<int>(std::ceil(root.bounds().size.width * scale_)) &&
        cairo_image_surface_get_height(surface_) == static_cast<int>(std::ceil(root.bounds().size.height * scale_)))
        return false;
    root.layoutIfNeeded();
    const CGSize size = root.bounds().size;
    const int pw = static_cast<int>(std::ceil(size.width * scale_));
    const int ph = static_cast<int>(std::ceil(size.height * scale_));
    const bool sameSize =
        surface_ && cairo_image_surface_get_width(surface_) == pw && cairo_image_surface_get_height(surface_) == ph;
    if (sameSize && drawnGeneration_ == displayGeneration()) return false;
    if (!sameSize) {
        if (surface_) cairo_surface_destroy(surface_);
        surface_ = nullptr;
        if (pw <= 0 || ph <= 0) return false;
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    }
    // Drawing may not change what shows; the generation read before drawing
    // is the one this frame reflects.
    const std::uint64_t generation = displayGeneration();
    cairo_t* cr = cairo_create(surface_);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_scale(cr, scale_, scale_);
    drawSubviewTree(root, cr, false);
    cairo_destroy(cr);
    cairo_surface_flush(surface_);
    drawnGeneration_ = generation;
    ++framesDrawn_;
    return true;
}

UIImagePtr Renderer::image() const { return surface_ ? UIImage::imageWithSurface(surface_, scale_) : nullptr; }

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
