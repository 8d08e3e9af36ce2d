/*
 * Builds immutable colours from components, hex text, packed integers or a tiling image, and sets
 * them as a cairo source. Each named colour is created once and shared, so repeated calls return
 * the same pointer.
 */
#include "ui/core/UIColor.h"

#include <algorithm>
#include <cairo.h>
#include <cstdio>

#include "ui/core/UIImage.h"

namespace ui {

namespace {
double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

UIColorPtr UIColor::colorWithRGBA(double r, double g, double b, double a) {
    return std::make_shared<const UIColor>(r, g, b, a);
}

UIColorPtr UIColor::colorWithWhite(double white, double alpha) {
    return std::make_shared<const UIColor>(white, white, white, alpha);
}

UIColorPtr UIColor::colorWithHexString(std::string_view hex) {
    // An optional leading '#' is dropped, so '#336699' and '336699' parse alike. Any other length,
    // or any non-hex character, gives nullptr.
    if (!hex.empty() && hex.front() == '#') hex.remove_prefix(1);
    if (hex.size() != 3 && hex.size() != 6 && hex.size() != 8) return nullptr;
    std::vector<int> digits;
    for (char c : hex) {
        const int d = hexDigit(c);
        if (d < 0) return nullptr;
        digits.push_back(d);
    }
    // Each short digit is doubled: F*17 = 255 gives 1.0, and 8*17 = 136 gives 136/255.
    if (hex.size() == 3)
        return colorWithRGBA(digits[0] * 17 / 255.0, digits[1] * 17 / 255.0, digits[2] * 17 / 255.0, 1.0);
    // Each pair of digits forms a byte: '33' is 3*16+3 = 51, or 0.2. A fourth pair is read as
    // alpha only when there are 8 digits.
    auto byte = [&](int i) { return (digits[2 * i] * 16 + digits[2 * i + 1]) / 255.0; };
    return colorWithRGBA(byte(0), byte(1), byte(2), hex.size() == 8 ? byte(3) : 1.0);
}

UIColorPtr UIColor::colorWithHex(std::uint32_t rgb, double alpha) {
    // 0x336699 splits into 0x33, 0x66 and 0x99, and each is divided by 255.
    return colorWithRGBA(((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, alpha);
}

UIColorPtr UIColor::colorWithPatternImage(std::shared_ptr<const UIImage> image) {
    auto c = std::make_shared<UIColor>(0, 0, 0, 1);
    c->pattern_ = std::move(image);
    return c;
}

// Each named colour is a function-local static, built on the first call and returned as the same
// pointer afterwards, so sameColor matches it by pointer.
#define VANTUO_NAMED_COLOR(name, r, g, b, a)          \
    UIColorPtr UIColor::name() {                      \
        static const UIColorPtr c = colorWithRGBA(r, g, b, a); \
        return c;                                     \
    }
VANTUO_NAMED_COLOR(clearColor, 0, 0, 0, 0)
VANTUO_NAMED_COLOR(blackColor, 0, 0, 0, 1)
VANTUO_NAMED_COLOR(whiteColor, 1, 1, 1, 1)
VANTUO_NAMED_COLOR(grayColor, 0.5, 0.5, 0.5, 1)
VANTUO_NAMED_COLOR(lightGrayColor, 2.0 / 3, 2.0 / 3, 2.0 / 3, 1)
VANTUO_NAMED_COLOR(darkGrayColor, 1.0 / 3, 1.0 / 3, 1.0 / 3, 1)
VANTUO_NAMED_COLOR(redColor, 1, 0, 0, 1)
VANTUO_NAMED_COLOR(greenColor, 0, 1, 0, 1)
VANTUO_NAMED_COLOR(blueColor, 0, 0, 1, 1)
VANTUO_NAMED_COLOR(yellowColor, 1, 1, 0, 1)
VANTUO_NAMED_COLOR(orangeColor, 1, 0.5, 0, 1)
VANTUO_NAMED_COLOR(systemTintColor, 0, 122 / 255.0, 1, 1)
#undef VANTUO_NAMED_COLOR

bool UIColor::getRed(double* r, double* g, double* b, double* a) const {
    if (pattern_) return false;
    if (r) *r = r_;
    if (g) *g = g_;
    if (b) *b = b_;
    if (a) *a = a_;
    return true;
}

bool UIColor::getWhite(double* white, double* alpha) const {
    if (pattern_) return false;
    // The luma weights sum to 1, so white gives 1.0 and pure green gives 0.587.
    if (white) *white = 0.299 * r_ + 0.587 * g_ + 0.114 * b_;
    if (alpha) *alpha = a_;
    return true;
}

UIColorPtr UIColor::colorWithAlphaComponent(double alpha) const {
    auto c = std::make_shared<UIColor>(r_, g_, b_, alpha);
    // The pattern image carries over, so a pattern colour stays a pattern colour with the new
    // alpha.
    c->pattern_ = pattern_;
    return c;
}

void UIColor::setSource(cairo_t* cr, double extraAlpha) const {
    if (pattern_) {
        cairo_surface_t* s = pattern_->surface();
        // With no surface, the colour falls back to its components; for a colour made by
        // colorWithPatternImage that is opaque black.
        if (s) {
            cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
            // REPEAT tiles the image. The scale matrix maps points to image pixels, so a scale-2
            // image draws two pixels per point. cairo_set_source takes its own reference, so the
            // pattern is released here. extraAlpha is not used on this path.
            cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
            cairo_matrix_t m;
            cairo_matrix_init_scale(&m, pattern_->scale(), pattern_->scale());
            cairo_pattern_set_matrix(p, &m);
            cairo_set_source(cr, p);
            cairo_pattern_destroy(p);
            return;
        }
    }
    cairo_set_source_rgba(cr, clamp01(r_), clamp01(g_), clamp01(b_), clamp01(a_) * clamp01(extraAlpha));
}

std::string UIColor::hexString() const {
    char buf[16];
    // Rounds to the nearest byte: 0.5 becomes 128, which prints as 80.
    auto byte = [](double v) { return static_cast<int>(clamp01(v) * 255 + 0.5); };
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X%02X", byte(r_), byte(g_), byte(b_), byte(a_));
    return buf;
}

bool sameColor(const UIColorPtr& a, const UIColorPtr& b) {
    // The same pointer, or both null, counts as equal; one null alone does not. Otherwise the
    // components and the pattern pointer are compared.
    if (a == b) return true;
    if (!a || !b) return false;
    return *a == *b;
}

}  // namespace ui
