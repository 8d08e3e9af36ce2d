/*
 * Keeps an ordered list of segments plus a selected and a highlighted index, and turns them into
 * layout, touch handling and drawing. Editing calls keep the selected index on the same segment as
 * others are inserted or removed, and call changed() so both the size and the picture are redone.
 * Geometry comes from rectForSegmentAtIndex, which hit testing and drawRect both use, so taps and
 * pixels agree. Tracking moves the highlight with the finger and settles the selection only when
 * the touch ends. Title attributes, backgrounds and dividers are looked up by the state that
 * segmentState folds from selection, highlight and disabled.
 */
#include "ui/controls/UISegmentedControl.h"

#include <algorithm>
#include <cmath>

#include "ui/controls/ControlDrawing.h"
#include "ui/core/TextLayout.h"

namespace ui {

namespace {
// Fixed height of the whole control: sizeThatFits ignores the size it is given and always answers
// this height.
constexpr double kHeight = 28;
// Room on each side of a segment's content when working out the natural width.
constexpr double kPadding = 12;
constexpr double kCorner = 4;
}  // namespace

void UISegmentedControlAppearance::setTitleTextAttributes(TextAttributes attributes, UIControlState state) const {
    // Each state gets its own recorded entry, under the same key that setTitleTextAttributes marks
    // explicit on the instance.
    record("titleTextAttributes:" + std::to_string(state),
           [attributes, state](UISegmentedControl& s) { s.setTitleTextAttributes(attributes, state); });
}

void UISegmentedControlAppearance::setTintColor(UIColorPtr color) const {
    record("tintColor", [color](UISegmentedControl& s) { s.setTintColor(color); });
}

UISegmentedControl::UISegmentedControl() : UIControl(CGRectZero) {}

UISegmentedControl::UISegmentedControl(const std::vector<std::string>& titles) : UIControl(CGRectZero) {
    for (const auto& t : titles) segments_.push_back({t, nullptr, true, 0});
    // Starts as wide as the natural width. For example, with a widest content of 40 and two
    // segments: (40 + 2 × 12) × 2 + 1 divider = 129.
    setFrame({0, 0, sizeThatFits({0, 0}).width, kHeight});
}

// Used by every edit that can change a segment's natural size; per-segment enabling only redraws,
// since widths stay the same.
void UISegmentedControl::changed() {
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void UISegmentedControl::insertSegmentWithTitle(const std::string& title, std::size_t index, bool) {
    // An index past the end appends instead of failing.
    index = std::min(index, segments_.size());
    segments_.insert(segments_.begin() + index, {title, nullptr, true, 0});
    // Shifts the selection so the same segment stays selected: selected 2 and an insert at 1 gives
    // 3. No selection (-1) is never shifted, because index is at least 0.
    if (selected_ >= static_cast<long>(index)) ++selected_;
    changed();
}

void UISegmentedControl::insertSegmentWithImage(UIImagePtr image, std::size_t index, bool) {
    index = std::min(index, segments_.size());
    segments_.insert(segments_.begin() + index, {"", std::move(image), true, 0});
    if (selected_ >= static_cast<long>(index)) ++selected_;
    changed();
}

void UISegmentedControl::removeSegmentAtIndex(std::size_t index, bool) {
    if (index >= segments_.size()) return;
    segments_.erase(segments_.begin() + index);
    // Removing the selected segment leaves nothing selected; removing one before it moves the
    // index down by one.
    if (selected_ == static_cast<long>(index))
        selected_ = UISegmentedControlNoSegment;
    else if (selected_ > static_cast<long>(index))
        --selected_;
    changed();
}

void UISegmentedControl::removeAllSegments() {
    segments_.clear();
    selected_ = UISegmentedControlNoSegment;
    changed();
}

void UISegmentedControl::setTitle(const std::string& title, std::size_t segment) {
    if (segment >= segments_.size()) return;
    segments_[segment].title = title;
    // Dropping the image makes titleForSegmentAtIndex answer with this title again.
    segments_[segment].image = nullptr;
    changed();
}

std::optional<std::string> UISegmentedControl::titleForSegmentAtIndex(std::size_t segment) const {
    // Image segments report no title, even though their stored title is kept.
    if (segment >= segments_.size() || segments_[segment].image) return std::nullopt;
    return segments_[segment].title;
}

void UISegmentedControl::setImage(UIImagePtr image, std::size_t segment) {
    if (segment >= segments_.size()) return;
    // The title is left in place, so setting a null image later shows it again.
    segments_[segment].image = std::move(image);
    changed();
}

UIImagePtr UISegmentedControl::imageForSegmentAtIndex(std::size_t segment) const {
    return segment < segments_.size() ? segments_[segment].image : nullptr;
}

void UISegmentedControl::setEnabled(bool enabled, std::size_t segment) {
    if (segment >= segments_.size()) return;
    segments_[segment].enabled = enabled;
    setNeedsDisplay();
}

bool UISegmentedControl::isEnabledForSegmentAtIndex(std::size_t segment) const {
    return segment < segments_.size() && segments_[segment].enabled;
}

void UISegmentedControl::setWidth(double width, std::size_t segment) {
    if (segment >= segments_.size()) return;
    // Negative widths become 0, which means the segment shares the leftover width.
    segments_[segment].width = std::max(0.0, width);
    changed();
}

void UISegmentedControl::setSelectedSegmentIndex(long index) {
    // Anything outside the segments becomes no selection. No action is sent, and only a real
    // change redraws.
    if (index < UISegmentedControlNoSegment || index >= static_cast<long>(segments_.size()))
        index = UISegmentedControlNoSegment;
    if (index == selected_) return;
    selected_ = index;
    setNeedsDisplay();
}

void UISegmentedControl::setTitleTextAttributes(TextAttributes attributes, UIControlState state) {
    markExplicit(("titleTextAttributes:" + std::to_string(state)).c_str());
    titleAttributes_.set(state, std::move(attributes), false);
    changed();
}

std::optional<TextAttributes> UISegmentedControl::titleTextAttributesForState(UIControlState state) const {
    // Exact state only: a state with no attributes of its own answers nullopt, even though
    // attributesFor falls back to normal when drawing.
    if (const auto* a = titleAttributes_.exact(state)) return *a;
    return std::nullopt;
}

void UISegmentedControl::setBackgroundImage(UIImagePtr image, UIControlState state, UIBarMetrics metrics) {
    // Only default metrics are stored, and compact requests are ignored, so the getter below
    // answers null for them.
    if (metrics != UIBarMetrics::Default) return;
    backgrounds_.set(state, image, !image);
    setNeedsDisplay();
}

UIImagePtr UISegmentedControl::backgroundImageForState(UIControlState state, UIBarMetrics metrics) const {
    if (metrics != UIBarMetrics::Default) return nullptr;
    const auto* i = backgrounds_.exact(state);
    return i ? *i : nullptr;
}

void UISegmentedControl::setDividerImage(UIImagePtr image, UIControlState left, UIControlState right,
                                         UIBarMetrics metrics) {
    if (metrics != UIBarMetrics::Default) return;
    // At most one image per left/right pair: any earlier one is dropped, and a null image only
    // removes. changed() follows because the divider can change the natural width.
    std::erase_if(dividers_, [&](const auto& d) { return d.first == std::make_pair(left, right); });
    if (image) dividers_.push_back({{left, right}, std::move(image)});
    changed();
}

UIImagePtr UISegmentedControl::dividerImageForLeftSegmentState(UIControlState left, UIControlState right,
                                                               UIBarMetrics metrics) const {
    if (metrics != UIBarMetrics::Default) return nullptr;
    for (const auto& d : dividers_)
        if (d.first == std::make_pair(left, right)) return d.second;
    // As the platform: the normal/normal divider stands in for pairs without their own.
    for (const auto& d : dividers_)
        if (d.first == std::make_pair(UIControlStateNormal, UIControlStateNormal)) return d.second;
    return nullptr;
}

UIControlState UISegmentedControl::segmentState(std::size_t i) const {
    UIControlState s = UIControlStateNormal;
    if (static_cast<long>(i) == selected_) s |= UIControlStateSelected;
    if (static_cast<long>(i) == highlighted_) s |= UIControlStateHighlighted;
    // The control's own disabled state and the segment's flag both count as disabled.
    if (!isEnabled() || !segments_[i].enabled) s |= UIControlStateDisabled;
    return s;
}

double UISegmentedControl::dividerWidth() const {
    // Every divider, whatever its pair, is sized by the normal/normal image, or is 1 point wide
    // without one.
    if (auto d = dividerImageForLeftSegmentState(UIControlStateNormal, UIControlStateNormal)) return d->pointWidth();
    return 1;
}

TextAttributes UISegmentedControl::attributesFor(UIControlState state) const {
    TextAttributes a;
    a.font = UIFont::systemFontOfSize(13);
    // Defaults: 13-point system font, white text on the selected segment, tint-colored text
    // otherwise.
    a.foregroundColor = (state & UIControlStateSelected) ? UIColor::whiteColor() : tintColor();
    auto merge = [&](UIControlState s) {
        if (const auto* own = titleAttributes_.exact(s)) {
            if (own->font) a.font = own->font;
            if (own->foregroundColor) a.foregroundColor = own->foregroundColor;
        }
    };
    // Normal first, then the state's own (selected, highlighted) on top.
    merge(UIControlStateNormal);
    if (state & UIControlStateSelected) merge(UIControlStateSelected);
    if (state & UIControlStateHighlighted) merge(UIControlStateHighlighted);
    // Last, an entry set for the exact combined state, such as selected plus highlighted,
    // overrides the single-flag entries.
    if (state != UIControlStateNormal) merge(state);
    return a;
}

CGSize UISegmentedControl::contentSize(const Segment& s) const {
    if (s.image) return {s.image->pointWidth(), s.image->pointHeight()};
    // Measured with normal attributes only, so selecting a segment never changes the control's
    // size.
    const TextAttributes a = attributesFor(UIControlStateNormal);
    return sizeOfText(s.title, a.font);
}

CGSize UISegmentedControl::sizeThatFits(CGSize) const {
    double widest = 0;
    // Every segment is sized to the widest one; a fixed width counts as it is, with no padding.
    for (const auto& s : segments_) widest = std::max(widest, s.width > 0 ? s.width : contentSize(s).width + 2 * kPadding);
    const double n = static_cast<double>(segments_.size());
    return {std::ceil(widest * n + std::max(0.0, n - 1) * dividerWidth()), kHeight};
}

CGRect UISegmentedControl::rectForSegmentAtIndex(std::size_t segment) const {
    const CGRect b = bounds();
    if (segment >= segments_.size()) return CGRect::null();
    const double div = dividerWidth();
    const double n = static_cast<double>(segments_.size());
    double fixed = 0;
    std::size_t flexible = 0;
    for (const auto& s : segments_) {
        if (s.width > 0)
            fixed += s.width;
        else
            ++flexible;
    }
    // Fixed widths are served first and the rest is split evenly. For example, with width 200,
    // three segments, one fixed at 50 and 1-point dividers: (200 − 50 − 2) / 2 = 74, giving x = 0,
    // 75 and 126.
    const double each = flexible ? std::max(0.0, (b.width() - fixed - (n - 1) * div) / flexible) : 0;
    double x = b.minX();
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        const double w = segments_[i].width > 0 ? segments_[i].width : each;
        if (i == segment) return {x, b.minY(), w, b.height()};
        x += w + div;
    }
    return CGRect::null();
}

long UISegmentedControl::segmentIndexAtPoint(CGPoint p) const {
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        CGRect r = rectForSegmentAtIndex(i);
        // The divider belongs to the segment on its left.
        r.size.width += dividerWidth();
        if (r.contains(p)) return static_cast<long>(i);
    }
    return UISegmentedControlNoSegment;
}

bool UISegmentedControl::beginTrackingWithTouch(UITouch& touch, UIEvent*) {
    const long i = segmentIndexAtPoint(touch.locationInView(this));
    // Returning false means no tracking starts for a miss or a disabled segment.
    if (i < 0 || !segments_[i].enabled) return false;
    highlighted_ = i;
    setNeedsDisplay();
    return true;
}

bool UISegmentedControl::continueTrackingWithTouch(UITouch& touch, UIEvent*) {
    const long i = segmentIndexAtPoint(touch.locationInView(this));
    // Sliding off onto a gap or a disabled segment clears the highlight but keeps tracking, so
    // sliding back highlights again.
    const long h = (i >= 0 && segments_[i].enabled) ? i : UISegmentedControlNoSegment;
    if (h != highlighted_) {
        highlighted_ = h;
        setNeedsDisplay();
    }
    return true;
}

void UISegmentedControl::endTrackingWithTouch(UITouch* touch, UIEvent*) {
    // A null touch counts as a miss, so nothing is selected.
    const long hit = touch ? segmentIndexAtPoint(touch->locationInView(this)) : UISegmentedControlNoSegment;
    highlighted_ = UISegmentedControlNoSegment;
    setNeedsDisplay();
    if (hit < 0 || !segments_[hit].enabled) return;
    if (momentary_) {
        // The tapped index is set only while actions run, so handlers reading selectedSegmentIndex
        // see it. Afterwards nothing stays selected, including any earlier selection.
        selected_ = hit;
        sendActionsForControlEvents(UIControlEventValueChanged);
        selected_ = UISegmentedControlNoSegment;
        return;
    }
    // Tapping the segment that is already selected sends nothing.
    if (hit == selected_) return;
    selected_ = hit;
    sendActionsForControlEvents(UIControlEventValueChanged);
}

void UISegmentedControl::cancelTrackingWithEvent(UIEvent*) {
    // Ends without selecting; only the highlight is undone.
    highlighted_ = UISegmentedControlNoSegment;
    setNeedsDisplay();
}

void UISegmentedControl::didMoveToWindow() {
    UIControl::didMoveToWindow();
    // Appearance is applied only on joining a window, not on leaving one.
    if (window()) applyAppearance(*this, superview());
}

void UISegmentedControl::drawRect(cairo_t* cr, const CGRect&) {
    const CGRect b = bounds();
    // Any stored background image switches the control to image mode: no outline and no tint
    // fills, and dividers are drawn only from images.
    const bool images = !backgrounds_.values.empty();
    const UIColorPtr tint = tintColor();
    if (!images) {
        controls::fillRoundedRect(cr, b, kCorner, UIColor::clearColor());
        controls::strokeRoundedRect(cr, b, kCorner, 1, tint);
    }
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        const CGRect r = rectForSegmentAtIndex(i);
        const UIControlState s = segmentState(i);
        const double alpha = (s & UIControlStateDisabled) ? 0.4 : 1.0;
        if (images) {
            UIImagePtr bg = backgroundImageForState(s);
            // Background fallback: the exact state, then just the selected bit (normal when not
            // selected), then normal.
            if (!bg) bg = backgroundImageForState(s & UIControlStateSelected);
            if (!bg) bg = backgroundImageForState(UIControlStateNormal);
            if (bg) bg->drawInRect(cr, r, alpha);
        } else if (s & (UIControlStateSelected | UIControlStateHighlighted)) {
            cairo_save(cr);
            // Clipping to the rounded outline keeps the corners rounded on the end segments'
            // fills.
            controls::roundedRectPath(cr, b, kCorner);
            cairo_clip(cr);
            // Selected segments get a solid tint fill, highlighted ones a faint one.
            tint->setSource(cr, (s & UIControlStateSelected) ? 1.0 : 0.2);
            cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
            cairo_fill(cr);
            cairo_restore(cr);
        }
        const Segment& seg = segments_[i];
        const TextAttributes a = attributesFor(s);
        if (seg.image) {
            const CGSize sz{seg.image->pointWidth(), seg.image->pointHeight()};
            const CGRect ir{r.midX() - sz.width / 2, r.midY() - sz.height / 2, sz.width, sz.height};
            // Image segments are drawn at their own point size, centered in the segment.
            seg.image->drawInRect(cr, ir, alpha, a.foregroundColor.get());
        } else {
            TextLayoutParams p;
            p.font = a.font;
            p.textColor = a.foregroundColor;
            // Titles get 4 points of inset on each side and are centered vertically by their
            // laid-out height.
            p.width = std::max(0.0, r.width() - 2 * 4);
            p.alignment = NSTextAlignment::Center;
            auto layout = TextLayout::make(seg.title, p);
            layout->draw(cr, {r.minX() + 4, r.midY() - layout->size().height / 2}, alpha);
        }
        if (i + 1 < segments_.size()) {
            const double dx = r.maxX();
            const UIControlState right = segmentState(i + 1);
            // Divider lookup uses only the selected bit of each neighbor; highlight and disabled
            // are ignored.
            const UIControlState l = s & (UIControlStateSelected), rr = right & (UIControlStateSelected);
            if (auto d = dividerImageForLeftSegmentState(l, rr)) {
                d->drawInRect(cr, {dx, b.minY(), dividerWidth(), b.height()});
            } else if (!images) {
                tint->setSource(cr);
                cairo_rectangle(cr, dx, b.minY(), dividerWidth(), b.height());
                cairo_fill(cr);
            }
        }
    }
}

std::string UISegmentedControl::accessibilityValue() const {
    // No selection reads as empty; an image segment reads as its stored title.
    if (selected_ < 0) return "";
    return segments_[selected_].title;
}

}  // namespace ui
