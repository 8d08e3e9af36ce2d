/*
 * Implements layer geometry, the looks setters, the sublayer tree, keyed values and gradient
 * drawing, plus the process-wide display counters. Every setter compares first and returns when
 * nothing changes. Changes to looks or size go through changed(), which bumps the layer's
 * contentVersion and then calls noteDisplayChange. Changes of place (position, transform) go
 * through moved(), which calls only noteDisplayChange, so the renderer can reuse a drawing that
 * has just moved. Whether a change asks for a frame depends on canShow(), which walks up the
 * superlayers.
 */
#include "ui/core/CALayer.h"

#include <algorithm>
#include <atomic>
#include <cairo.h>
#include <cmath>

namespace ui {

namespace {
// Plain counters shared by every thread; relaxed order is enough because no other data is
// published through them.
std::atomic<std::uint64_t> generation{1};
std::atomic<void (*)()> displayObserver{nullptr};
std::atomic<std::uint64_t> requests{0};
std::atomic<std::uint64_t> layerIds{0};
}

std::uint64_t displayGeneration() { return generation.load(std::memory_order_relaxed); }
// The generation moves even when canShow is false, so a frame drawn later for another reason still
// picks the change up. Only a change that can show counts a request and wakes the observer.
void noteDisplayChange(bool canShow) {
    generation.fetch_add(1, std::memory_order_relaxed);
    if (!canShow) return;
    requests.fetch_add(1, std::memory_order_relaxed);
    if (auto observer = displayObserver.load(std::memory_order_relaxed)) observer();
}
void setDisplayChangeObserver(void (*observer)()) { displayObserver.store(observer); }
std::uint64_t displayRequestCount() { return requests.load(std::memory_order_relaxed); }

// fetch_add returns the old value, so the first layer gets 1, the second 2, and so on.
std::uint64_t CALayer::nextId() { return layerIds.fetch_add(1, std::memory_order_relaxed) + 1; }

// Stops at the first hidden layer (false) or at the first layer with a delegate, whose answer then
// decides for the whole chain. Layers above that delegate are not checked. A root with no delegate
// and nothing hidden gives true.
bool CALayer::canShow() const {
    for (const CALayer* l = this; l; l = l->superlayer_) {
        if (l->hidden_) return false;
        if (l->delegate_) return l->delegate_->layerCanShow();
    }
    return true;
}

// Sublayers can outlive this layer through other shared pointers, so their back pointers are
// cleared rather than left dangling.
CALayer::~CALayer() {
    for (auto& s : sublayers_) s->superlayer_ = nullptr;
}

void CALayer::changed() {
    ++version_;
    noteDisplayChange(canShow());
}

// The local rect is centred on the origin because the anchor is the middle. For example, bounds
// 100x40 at position (60,30) gives local (-50,-20,100,40) and frame (10,10,100,40).
CGRect CALayer::frame() const {
    const CGRect local{-bounds_.size.width / 2, -bounds_.size.height / 2, bounds_.size.width, bounds_.size.height};
    if (transform_.isIdentity()) return local.offsetBy(position_.x, position_.y);
    return transform_.apply(local).offsetBy(position_.x, position_.y);
}

// The rect is standardized first, so a negative size is flipped. Only the bounds size is set; the
// bounds origin is kept. Frame (10,10,100,40) gives size 100x40 and position (60,30).
void CALayer::setFrame(const CGRect& frame) {
    const CGRect f = frame.standardized();
    const CGRect before = bounds_;
    if (transform_.isIdentity()) {
        bounds_.size = f.size;
    } else {
        // With a transform the frame is only a bounding box: keep the size and
        // move the centre, as the platform does.
    }
    if (bounds_.size == before.size && f.center() == position_) return;
    position_ = f.center();
    // A pure move keeps contentVersion unchanged; only a new size marks the drawing stale.
    if (bounds_.size == before.size)
        moved();
    else
        changed();
}

void CALayer::setBounds(const CGRect& bounds) {
    // The whole rect is compared, so a new origin with the same size also counts as a change.
    if (bounds == bounds_) return;
    bounds_ = bounds;
    changed();
}

// Where a layer stands is not part of its looks: the renderer sees the move
// itself, and a layer drawn once can be shown again elsewhere.
void CALayer::moved() { noteDisplayChange(canShow()); }

void CALayer::setPosition(CGPoint position) {
    if (position == position_) return;
    position_ = position;
    moved();
}

void CALayer::setAffineTransform(const CGAffineTransform& t) {
    if (t == transform_) return;
    transform_ = t;
    moved();
}

namespace {
// Setting what is there already changes nothing that shows (layout passes
// and cell reuse set the same values over and over).
bool same(const UIColorPtr& a, const UIColorPtr& b) { return sameColor(a, b); }
// Colours use sameColor; everything else uses ==, so a double or float setter treats only an
// exactly equal value as no change.
template <class T>
bool same(const T& a, const T& b) {
    return a == b;
}
}  // namespace

// Each generated setter returns early when the value is the same, moves the new value in, then
// marks the layer changed.
#define VANTUO_LAYER_SETTER(Type, Name, member)     \
    void CALayer::Name(Type v) {                    \
        if (same(member, v)) return;                \
        member = std::move(v);                      \
        changed();                                  \
    }
VANTUO_LAYER_SETTER(UIColorPtr, setBackgroundColor, backgroundColor_)
VANTUO_LAYER_SETTER(double, setCornerRadius, cornerRadius_)
VANTUO_LAYER_SETTER(double, setBorderWidth, borderWidth_)
VANTUO_LAYER_SETTER(UIColorPtr, setBorderColor, borderColor_)
VANTUO_LAYER_SETTER(UIColorPtr, setShadowColor, shadowColor_)
VANTUO_LAYER_SETTER(double, setShadowOpacity, shadowOpacity_)
VANTUO_LAYER_SETTER(CGSize, setShadowOffset, shadowOffset_)
VANTUO_LAYER_SETTER(double, setShadowRadius, shadowRadius_)
VANTUO_LAYER_SETTER(bool, setMasksToBounds, masksToBounds_)
VANTUO_LAYER_SETTER(UIImagePtr, setContents, contents_)
#undef VANTUO_LAYER_SETTER

void CALayer::setHidden(bool h) {
    // The visibility is judged with the layer's own flag cleared, so both hiding and showing ask
    // for a frame when the rest of the chain could show. The version is bumped here instead of
    // calling changed(), which would judge with the new flag and miss a hide.
    if (h == hidden_) return;
    // Showing or hiding is seen when the layer could show without its own flag.
    hidden_ = false;
    const bool seen = canShow();
    hidden_ = h;
    ++version_;
    noteDisplayChange(seen);
}

void CALayer::setOpacity(float o) {
    if (o == opacity_) return;
    opacity_ = o;
    changed();
}

// Always bumps the version, even when nothing else changed.
void CALayer::setNeedsDisplay() { changed(); }

void CALayer::addSublayer(CALayerPtr layer) { insertSublayer(std::move(layer), sublayers_.size()); }

void CALayer::insertSublayer(CALayerPtr layer, std::size_t index) {
    // A null layer and the layer itself are ignored. The layer leaves its old parent first, which
    // may be this one, and the index is clamped against the shortened list.
    if (!layer || layer.get() == this) return;
    layer->removeFromSuperlayer();
    index = std::min(index, sublayers_.size());
    layer->superlayer_ = this;
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), std::move(layer));
    changed();
}

void CALayer::insertSublayerBelow(CALayerPtr layer, const CALayer* sibling) {
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](const CALayerPtr& l) { return l.get() == sibling; });
    // The sibling's index is taken before removal as a fallback; an unknown sibling gives 0, the
    // bottom.
    const std::size_t index = it == sublayers_.end() ? 0 : static_cast<std::size_t>(it - sublayers_.begin());
    if (layer.get() == sibling) return;
    // Removing the layer first may shift the sibling.
    layer->removeFromSuperlayer();
    // The search runs again because removing the layer from this same list shifts the sibling down
    // by one.
    it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](const CALayerPtr& l) { return l.get() == sibling; });
    insertSublayer(std::move(layer), it == sublayers_.end() ? index : static_cast<std::size_t>(it - sublayers_.begin()));
}

void CALayer::insertSublayerAbove(CALayerPtr layer, const CALayer* sibling) {
    if (layer.get() == sibling) return;
    layer->removeFromSuperlayer();
    // The layer goes just after the sibling; an unknown sibling appends it at the top.
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](const CALayerPtr& l) { return l.get() == sibling; });
    insertSublayer(std::move(layer), it == sublayers_.end() ? sublayers_.size()
                                                            : static_cast<std::size_t>(it - sublayers_.begin()) + 1);
}

void CALayer::removeFromSuperlayer() {
    CALayer* parent = superlayer_;
    if (!parent) return;
    // The layer must already be held by a shared pointer; being in a sublayer list guarantees
    // that.
    auto self = shared_from_this();  // keeps us alive while the parent lets go
    auto& list = parent->sublayers_;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const CALayerPtr& l) { return l.get() == this; }),
               list.end());
    superlayer_ = nullptr;
    // Runs on the detached layer, so canShow no longer sees its former ancestors.
    changed();
}

void CALayer::setValueForKey(const std::string& key, ns::Value value) {
    // Always marks a change, even when the same value is stored again.
    values_[key] = std::move(value);
    changed();
}

std::optional<ns::Value> CALayer::valueForKey(std::string_view key) const {
    // The transparent comparator lets a string_view look up the map without building a string; a
    // copy of the value is returned.
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void CALayer::drawInContext(cairo_t* cr) {
    if (delegate_) delegate_->drawLayer(*this, cr);
}

// --- gradients -------------------------------------------------------------

void CAGradientLayer::setColors(std::vector<UIColorPtr> colors) {
    // The gradient setters do not compare first; each call marks the drawing stale.
    colors_ = std::move(colors);
    changed();
}
void CAGradientLayer::setLocations(std::vector<double> locations) {
    locations_ = std::move(locations);
    changed();
}
void CAGradientLayer::setStartPoint(CGPoint p) {
    start_ = p;
    changed();
}
void CAGradientLayer::setEndPoint(CGPoint p) {
    end_ = p;
    changed();
}
void CAGradientLayer::setType(CAGradientLayerType t) {
    type_ = t;
    changed();
}

void CAGradientLayer::drawInContext(cairo_t* cr) {
    if (colors_.empty()) return;
    const CGRect b = bounds();
    const double w = b.size.width, h = b.size.height;
    // Nothing is drawn with no colours or with an empty or negative bounds size.
    if (w <= 0 || h <= 0) return;
    cairo_pattern_t* pattern = nullptr;
    cairo_matrix_t matrix;
    cairo_matrix_init_identity(&matrix);
    if (type_ == CAGradientLayerType::Axial) {
        // Unit points map into the bounds: with the defaults (0.5,0) and (0.5,1) on bounds
        // (0,0,100,40), the line runs from (50,0) to (50,40).
        pattern = cairo_pattern_create_linear(b.origin.x + start_.x * w, b.origin.y + start_.y * h,
                                              b.origin.x + end_.x * w, b.origin.y + end_.y * h);
    } else {
        // A unit circle stretched to the ellipse whose radii are the end
        // point's distance from the centre on each axis.
        const double cx = b.origin.x + start_.x * w, cy = b.origin.y + start_.y * h;
        // The floor keeps the scale matrix invertible when the end point equals the start point on
        // an axis.
        const double rx = std::max(std::abs(end_.x - start_.x) * w, 1e-6);
        const double ry = std::max(std::abs(end_.y - start_.y) * h, 1e-6);
        // The pattern is a unit circle; cairo's pattern matrix maps user space to pattern space,
        // so the unit-to-ellipse matrix is inverted before it is set.
        pattern = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
        cairo_matrix_init_translate(&matrix, cx, cy);
        cairo_matrix_scale(&matrix, rx, ry);
        cairo_matrix_invert(&matrix);
        cairo_pattern_set_matrix(pattern, &matrix);
    }
    const std::size_t n = colors_.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Stops are spread evenly (three colours give 0, 0.5, 1) unless there is exactly one
        // location per colour; locations are clamped to 0..1 and a null colour draws as clear.
        double offset = n == 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(n - 1);
        if (locations_.size() == n) offset = std::clamp(locations_[i], 0.0, 1.0);
        const UIColor& c = colors_[i] ? *colors_[i] : *UIColor::clearColor();
        cairo_pattern_add_color_stop_rgba(pattern, offset, std::clamp(c.red(), 0.0, 1.0),
                                          std::clamp(c.green(), 0.0, 1.0), std::clamp(c.blue(), 0.0, 1.0),
                                          std::clamp(c.alpha(), 0.0, 1.0));
    }
    // PAD fills the area beyond the first and last stops with their colours.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    // Save and restore keep the caller's source.
    cairo_save(cr);
    cairo_set_source(cr, pattern);
    cairo_rectangle(cr, b.origin.x, b.origin.y, w, h);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_pattern_destroy(pattern);
}

}  // namespace ui
