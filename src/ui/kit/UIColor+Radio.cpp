/*
 * Holds the application's fixed colours as literal RGB values, plus conversions between colours
 * and hex texts, packed integers and images. The palette functions build a colour on each call,
 * mostly through rgb, which scales components from 0–255 to the 0–1 range UIColor takes; some
 * derive from the body text colour by alpha. The hex readers strip an optional "#" and double
 * short forms. They then read the digits through hexDigits as one number whose low 24 bits are
 * red, green and blue.
 */
#include "ui/kit/UIColor+Radio.h"

namespace vantuo {

namespace {

// The value of hex digits; non-hex digits count as 0.
unsigned hexDigits(std::string_view digits) {
    // Each digit shifts the value left four bits, and unsigned arithmetic wraps, so of a longer
    // run only the last eight digits count.
    unsigned value = 0;
    for (char c : digits) {
        unsigned d = 0;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        value = value * 16 + d;
    }
    return value;
}

// "abc" -> "aabbcc".
std::string doubled(std::string_view digits) {
    std::string out;
    for (char c : digits) out.append(2, c);
    return out;
}

ui::UIColorPtr rgb(int r, int g, int b, double alpha = 1) {
    return ui::UIColor::colorWithRGBA(r / 255.0, g / 255.0, b / 255.0, alpha);
}

}  // namespace

ui::UIColorPtr vto_bodyTextColor() { return rgb(41, 43, 47); }
ui::UIColorPtr vto_secondaryBodyTextColor() { return vto_bodyTextColor()->colorWithAlphaComponent(0.4); }
ui::UIColorPtr vto_sectionHeaderTextColor() { return vto_bodyTextColor()->colorWithAlphaComponent(0.6); }
ui::UIColorPtr vto_editButtonTextColor() { return rgb(41, 43, 47); }
ui::UIColorPtr vto_seeAllTextColor() { return rgb(41, 43, 47); }
ui::UIColorPtr vto_nameTitleTextColor() { return rgb(41, 43, 47); }
ui::UIColorPtr vto_boxTextColor() { return rgb(238, 238, 238); }
ui::UIColorPtr vto_headerTextColor() { return rgb(255, 255, 255); }
ui::UIColorPtr vto_highlightTextColor() { return rgb(67, 198, 30); }
ui::UIColorPtr vto_viewBackgroundColor() { return ui::UIColor::colorWithWhite(245 / 255.0, 1); }
ui::UIColorPtr vto_tableviewBackgroundColor() { return ui::UIColor::whiteColor(); }
ui::UIColorPtr vto_itemBackgroundColor() { return ui::UIColor::colorWithWhite(1.0, 1); }
ui::UIColorPtr vto_selectionBackgroundColor() { return rgb(55, 59, 61, 0.8); }
ui::UIColorPtr vto_headerBackgroundColor() { return rgb(222, 222, 222); }
ui::UIColorPtr vto_buttonDisabledBackgroundColor() { return rgb(147, 149, 152); }
ui::UIColorPtr vto_buttonEnabledBackgroundColor() { return rgb(67, 198, 30); }
ui::UIColorPtr vto_logoFrameColor() { return rgb(188, 190, 192); }
ui::UIColorPtr vto_mandatoryControlBackgroundColor() { return rgb(225, 67, 0); }
ui::UIColorPtr vto_tableViewSeparatorColor() { return vto_bodyTextColor()->colorWithAlphaComponent(0.2); }

std::shared_ptr<ui::CAGradientLayer> vto_darkBackgroundGradient() {
    auto layer = std::make_shared<ui::CAGradientLayer>();
    layer->setColors({rgb(55, 57, 58), rgb(55, 57, 58), rgb(27, 28, 26)});
    // The first 4% stays flat dark grey, then it fades to near black at the bottom.
    layer->setLocations({0, 0.04, 1});
    return layer;
}

ui::UIColorPtr vto_averageColorFromImage(const ui::UIImage& image) {
    const auto& px = image.rgba();
    const std::size_t count = px.size() / 4;
    if (count == 0) return ui::UIColor::colorWithRGBA(0, 0, 0, 0);
    // Sums of premultiplied components, as a reduction to one premultiplied
    // pixel would give; each ends as a byte, as that pixel stores it.
    double r = 0, g = 0, b = 0, a = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double alpha = px[i * 4 + 3] / 255.0;
        r += px[i * 4] * alpha;
        g += px[i * 4 + 1] * alpha;
        b += px[i * 4 + 2] * alpha;
        a += px[i * 4 + 3];
    }
    // Rounds the mean half up to a whole byte before scaling: an opaque red pixel and a clear one
    // average to 127.5, stored as 128/255 for both red and alpha.
    auto byte = [count](double sum) { return static_cast<int>(sum / count + 0.5) / 255.0; };
    return ui::UIColor::colorWithRGBA(byte(r), byte(g), byte(b), byte(a));
}

ui::UIColorPtr vto_colorWithHexString(std::string_view text, double alpha) {
    if (text.empty()) return nullptr;
    if (text.front() == '#') text.remove_prefix(1);
    std::string digits(text);
    if (digits.size() == 3) digits = doubled(digits);
    // A lone "#" passes the empty test above and ends here as white.
    if (digits.size() != 6) return ui::UIColor::colorWithRGBA(1, 1, 1, 1);
    const unsigned v = hexDigits(digits);
    return ui::UIColor::colorWithRGBA(((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0, alpha);
}

ui::UIColorPtr vto_colorWithHexString(std::string_view text) {
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    std::string digits(text);
    // Short forms double, so "#8F0A" becomes "88FF00AA" with alpha 0x88/255. Any other length is
    // read as one number, so "12345" gives red 0x01, green 0x23 and blue 0x45.
    if (digits.size() == 3 || digits.size() == 4) digits = doubled(digits);
    double alpha = 1;
    if (digits.size() == 8) {
        alpha = hexDigits(digits.substr(0, 2)) / 255.0;
        digits = digits.substr(2);
    }
    const unsigned v = hexDigits(digits);
    return ui::UIColor::colorWithRGBA(((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0, alpha);
}

std::uint32_t hexValue(const ui::UIColor& color) {
    double r = 0, g = 0, b = 0, a = 0;
    if (!color.getRed(&r, &g, &b, &a)) return 0;
    // Rounds to the nearest byte: 0.5 gives 128.
    auto component = [](double v) { return static_cast<std::uint32_t>(v * 255 + 0.5); };
    return component(r) << 16 | component(g) << 8 | component(b);
}

ui::UIColorPtr colorFromInt(std::int64_t value) {
    // Masking each shifted value keeps one byte, so 0x1FF8040 reads as red 0xFF, green 0x80 and
    // blue 0x40.
    auto component = [](std::int64_t v) { return static_cast<double>(static_cast<float>((v & 0xff) / 255.0)); };
    return ui::UIColor::colorWithRGBA(component(value >> 16), component(value >> 8), component(value), 1);
}

}  // namespace vantuo
