/*
 * Intersection, union, pixel snapping, the transform inverse and the rectangle mapping for the
 * geometry value types, plus their text forms. Each non-null rectangle these build comes from
 * standardized edges, so its width and height are not negative.
 */
#include "ui/core/Geometry.h"

#include <cstdio>

namespace ui {

CGRect CGRect::intersection(const CGRect& r) const {
    if (isNull() || r.isNull()) return null();
    const CGFloat x0 = std::max(minX(), r.minX()), y0 = std::max(minY(), r.minY());
    const CGFloat x1 = std::min(maxX(), r.maxX()), y1 = std::min(maxY(), r.maxY());
    // Rectangles that only touch pass this test with a zero side: {0,0,10,10} and {10,0,5,5} give
    // {10,0,0,5}, not null, so intersects() is true for them.
    if (x1 < x0 || y1 < y0) return null();
    return {x0, y0, x1 - x0, y1 - y0};
}

CGRect CGRect::unionWith(const CGRect& r) const {
    // A null operand leaves the other one standardized; two nulls give a null.
    if (isNull()) return r.standardized();
    if (r.isNull()) return standardized();
    const CGFloat x0 = std::min(minX(), r.minX()), y0 = std::min(minY(), r.minY());
    const CGFloat x1 = std::max(maxX(), r.maxX()), y1 = std::max(maxY(), r.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

CGRect CGRect::integral() const {
    if (isNull()) return *this;
    // Example: {0.5, 1.2, 2, 3} floors its minimums to 0 and 1 and ceils 2.5 and 4.2 to 3 and 5,
    // giving {0, 1, 3, 4}.
    const CGFloat x0 = std::floor(minX()), y0 = std::floor(minY());
    const CGFloat x1 = std::ceil(maxX()), y1 = std::ceil(maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

CGAffineTransform CGAffineTransform::inverted() const {
    const CGFloat det = a * d - b * c;
    if (det == 0) return *this;
    // Example: the inverse of a translation by (3, 5) has det 1 and offsets -(3·1 + 5·0) = -3 and
    // -5.
    const CGFloat ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    return {ia, ib, ic, id, -(tx * ia + ty * ic), -(tx * ib + ty * id)};
}

CGRect CGAffineTransform::apply(const CGRect& r) const {
    if (r.isNull()) return r;
    // Example: a quarter turn maps (x, y) to about (-y, x), so {0,0,2,1} becomes roughly
    // {-1,0,1,2}.
    const CGPoint p[4] = {apply(CGPoint{r.minX(), r.minY()}), apply(CGPoint{r.maxX(), r.minY()}),
                          apply(CGPoint{r.minX(), r.maxY()}), apply(CGPoint{r.maxX(), r.maxY()})};
    CGFloat x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (const auto& q : p) {
        x0 = std::min(x0, q.x);
        x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y);
        y1 = std::max(y1, q.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

std::string toString(CGPoint p) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "{%g, %g}", p.x, p.y);
    return buf;
}

std::string toString(CGSize s) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "{%g, %g}", s.width, s.height);
    return buf;
}

std::string toString(const CGRect& r) { return "{" + toString(r.origin) + ", " + toString(r.size) + "}"; }

}  // namespace ui
