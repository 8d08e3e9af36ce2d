#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

typedef struct _cairo cairo_t;

namespace ui {

class UIImage;

// An immutable colour: RGBA components as given (values outside 0..1 are
// kept, so reading them back returns what was set; drawing clamps), or a
// pattern image tiled from the drawing origin.
class UIColor {
public:
    UIColor(double r, double g, double b, double a) : r_(r), g_(g), b_(b), a_(a) {}

    static std::shared_ptr<const UIColor> colorWithRGBA(double r, double g, double b, double a);
    static std::shared_ptr<const UIColor> colorWithWhite(double white, double alpha);
    // "#RRGGBB", "#RRGGBBAA", "RRGGBB", "#RGB"; nullptr for anything else.
    static std::shared_ptr<const UIColor> colorWithHexString(std::string_view hex);
    // 0xRRGGBB with a separate alpha.
    static std::shared_ptr<const UIColor> colorWithHex(std::uint32_t rgb, double alpha = 1.0);
    static std::shared_ptr<const UIColor> colorWithPatternImage(std::shared_ptr<const UIImage> image);

    static std::shared_ptr<const UIColor> clearColor();
    static std::shared_ptr<const UIColor> blackColor();
    static std::shared_ptr<const UIColor> whiteColor();
    static std::shared_ptr<const UIColor> grayColor();
    static std::shared_ptr<const UIColor> lightGrayColor();
    static std::shared_ptr<const UIColor> darkGrayColor();
    static std::shared_ptr<const UIColor> redColor();
    static std::shared_ptr<const UIColor> greenColor();
    static std::shared_ptr<const UIColor> blueColor();
    static std::shared_ptr<const UIColor> yellowColor();
    static std::shared_ptr<const UIColor> orangeColor();
    // The default tint (a system blue).
    static std::shared_ptr<const UIColor> systemTintColor();

    double red() const { return r_; }
    double green() const { return g_; }
    double blue() const { return b_; }
    double alpha() const { return a_; }
    // False for a pattern colour, as the platform's getter.
    bool getRed(double* r, double* g, double* b, double* a) const;
    // Luma-weighted white level; false for a pattern colour.
    bool getWhite(double* white, double* alpha) const;
    std::shared_ptr<const UIColor> colorWithAlphaComponent(double alpha) const;
    const std::shared_ptr<const UIImage>& patternImage() const { return pattern_; }

    // Sets the colour (clamped to 0..1, alpha multiplied by extraAlpha) or
    // the pattern as the source of the context.
    void setSource(cairo_t* cr, double extraAlpha = 1.0) const;
    // "#RRGGBBAA" of the clamped components.
    std::string hexString() const;

    bool operator==(const UIColor& o) const {
        return r_ == o.r_ && g_ == o.g_ && b_ == o.b_ && a_ == o.a_ && pattern_ == o.pattern_;
    }

private:
    double r_, g_, b_, a_;
    std::shared_ptr<const UIImage> pattern_;
};

using UIColorPtr = std::shared_ptr<const UIColor>;

// Equal colours (both null counts as equal).
bool sameColor(const UIColorPtr& a, const UIColorPtr& b);

}  // namespace ui
