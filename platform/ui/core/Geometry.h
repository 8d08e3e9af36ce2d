/*
 * Value types for points, sizes, edge insets, rectangles and 2-D affine transforms, with zero
 * constants and thin function wrappers. CGRect allows negative sizes and marks null with an
 * infinite origin; its accessors read standardized edges, so flipped and ordinary rectangles mix.
 * CGAffineTransform multiplies row vectors, so in a product the left factor acts on a point first.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace ui {

using CGFloat = double;

// An x/y pair with component-wise + and -; equality compares the doubles exactly.
struct CGPoint {
    CGFloat x = 0;
    CGFloat y = 0;
    constexpr CGPoint() = default;
    constexpr CGPoint(CGFloat x_, CGFloat y_) : x(x_), y(y_) {}
    friend constexpr bool operator==(const CGPoint&, const CGPoint&) = default;
    constexpr CGPoint operator+(const CGPoint& o) const { return {x + o.x, y + o.y}; }
    constexpr CGPoint operator-(const CGPoint& o) const { return {x - o.x, y - o.y}; }
};

struct CGSize {
    CGFloat width = 0;
    CGFloat height = 0;
    constexpr CGSize() = default;
    constexpr CGSize(CGFloat w, CGFloat h) : width(w), height(h) {}
    friend constexpr bool operator==(const CGSize&, const CGSize&) = default;
};

// Per-edge distances: insetting adds left and top to the origin and takes both edges of each axis
// off the size.
struct UIEdgeInsets {
    CGFloat top = 0;
    CGFloat left = 0;
    CGFloat bottom = 0;
    CGFloat right = 0;
    constexpr UIEdgeInsets() = default;
    constexpr UIEdgeInsets(CGFloat t, CGFloat l, CGFloat b, CGFloat r) : top(t), left(l), bottom(b), right(r) {}
    friend constexpr bool operator==(const UIEdgeInsets&, const UIEdgeInsets&) = default;
    constexpr bool isZero() const { return top == 0 && left == 0 && bottom == 0 && right == 0; }
};

// Defaulted equality compares the stored origin and size, so {0,0,-2,-2} and {-2,-2,2,2} cover the
// same area yet differ.
struct CGRect {
    CGPoint origin;
    CGSize size;
    constexpr CGRect() = default;
    constexpr CGRect(CGPoint o, CGSize s) : origin(o), size(s) {}
    constexpr CGRect(CGFloat x, CGFloat y, CGFloat w, CGFloat h) : origin(x, y), size(w, h) {}
    friend constexpr bool operator==(const CGRect&, const CGRect&) = default;

    // Accessors work on the standardized rectangle (negative sizes flipped).
    CGFloat minX() const { return std::min(origin.x, origin.x + size.width); }
    CGFloat minY() const { return std::min(origin.y, origin.y + size.height); }
    CGFloat maxX() const { return std::max(origin.x, origin.x + size.width); }
    CGFloat maxY() const { return std::max(origin.y, origin.y + size.height); }
    // Midpoints need no standardizing: the origin plus half a negative size lands on the same
    // center.
    CGFloat midX() const { return origin.x + size.width / 2; }
    CGFloat midY() const { return origin.y + size.height / 2; }
    CGFloat width() const { return std::abs(size.width); }
    CGFloat height() const { return std::abs(size.height); }
    CGPoint center() const { return {midX(), midY()}; }

    // Only an infinite origin marks null; the size is not looked at.
    bool isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }
    // A zero side makes a rectangle empty but not null, so CGRectZero is empty and not null.
    bool isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }
    CGRect standardized() const { return {minX(), minY(), width(), height()}; }
    // Half-open: a point on the right or bottom edge is outside.
    bool contains(CGPoint p) const {
        return !isNull() && p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
    // Unlike the point test, edges are inclusive here, so a rectangle contains itself.
    bool contains(const CGRect& r) const {
        return !isNull() && !r.isNull() && r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() &&
               r.maxY() <= maxY();
    }
    bool intersects(const CGRect& r) const { return !intersection(r).isNull(); }
    // The null rectangle when the two do not meet.
    CGRect intersection(const CGRect& r) const;
    CGRect unionWith(const CGRect& r) const;
    // Works on the standardized rectangle: {10,10,-4,6}.insetBy(1,1) starts from {6,10,4,6} and
    // gives {7,11,2,4}.
    CGRect insetBy(CGFloat dx, CGFloat dy) const { return {minX() + dx, minY() + dy, width() - 2 * dx, height() - 2 * dy}; }
    CGRect insetBy(const UIEdgeInsets& i) const {
        return {minX() + i.left, minY() + i.top, width() - i.left - i.right, height() - i.top - i.bottom};
    }
    // Moves the stored origin without standardizing; an infinite origin stays infinite, so a null
    // rectangle stays null.
    CGRect offsetBy(CGFloat dx, CGFloat dy) const { return {origin.x + dx, origin.y + dy, size.width, size.height}; }
    // Smallest rectangle with whole-number edges that holds this one.
    CGRect integral() const;

    // Any rectangle with an infinite origin x or y tests as null; two results of this compare
    // equal with ==.
    static CGRect null() {
        constexpr CGFloat inf = std::numeric_limits<CGFloat>::infinity();
        return {inf, inf, 0, 0};
    }
};

inline constexpr CGPoint CGPointZero{};
inline constexpr CGSize CGSizeZero{};
inline constexpr CGRect CGRectZero{};
inline constexpr UIEdgeInsets UIEdgeInsetsZero{};

inline CGRect UIEdgeInsetsInsetRect(const CGRect& r, const UIEdgeInsets& i) { return r.insetBy(i); }

// 2-D affine transform, [x' y'] = [x y 1] * | a  b  0 |
//                                         | c  d  0 |
//                                         | tx ty 1 |
struct CGAffineTransform {
    // The defaults are the identity matrix; brace lists give a, b, c, d, tx, ty in this order.
    CGFloat a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    friend constexpr bool operator==(const CGAffineTransform&, const CGAffineTransform&) = default;

    static constexpr CGAffineTransform identity() { return {}; }
    static constexpr CGAffineTransform makeScale(CGFloat sx, CGFloat sy) { return {sx, 0, 0, sy, 0, 0}; }
    static constexpr CGAffineTransform makeTranslation(CGFloat x, CGFloat y) { return {1, 0, 0, 1, x, y}; }
    // With row vectors, (1, 0) maps to (cos, sin): a positive angle turns the x axis toward the y
    // axis.
    static CGAffineTransform makeRotation(CGFloat radians) {
        const CGFloat s = std::sin(radians), co = std::cos(radians);
        return {co, s, -s, co, 0, 0};
    }
    // An exact comparison, so a rotation by a full turn, whose sine rounds to a tiny nonzero
    // value, does not pass.
    bool isIdentity() const { return *this == CGAffineTransform{}; }
    // this, then t.
    CGAffineTransform concat(const CGAffineTransform& t) const {
        return {a * t.a + b * t.c,       a * t.b + b * t.d,       c * t.a + d * t.c,
                c * t.b + d * t.d,       tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
    }
    // The scale/translation is applied before this transform (as the platform's helpers do).
    CGAffineTransform scaled(CGFloat sx, CGFloat sy) const { return makeScale(sx, sy).concat(*this); }
    CGAffineTransform translated(CGFloat x, CGFloat y) const { return makeTranslation(x, y).concat(*this); }
    CGAffineTransform rotated(CGFloat radians) const { return makeRotation(radians).concat(*this); }
    // The identity's inverse stands in for a singular matrix's, as the platform returns it unchanged.
    CGAffineTransform inverted() const;
    // Points take the translation; sizes (next) take only the linear part and may come out
    // negative.
    CGPoint apply(CGPoint p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    CGSize apply(CGSize s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }
    // Bounding box of the transformed rectangle.
    CGRect apply(const CGRect& r) const;
};

inline CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy) { return CGAffineTransform::makeScale(sx, sy); }
inline CGAffineTransform CGAffineTransformMakeTranslation(CGFloat x, CGFloat y) {
    return CGAffineTransform::makeTranslation(x, y);
}
inline constexpr CGAffineTransform CGAffineTransformIdentity{};

std::string toString(CGPoint p);
std::string toString(CGSize s);
std::string toString(const CGRect& r);

}  // namespace ui
