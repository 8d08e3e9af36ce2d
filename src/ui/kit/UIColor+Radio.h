#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "ui/core/CALayer.h"
#include "ui/core/UIColor.h"
#include "ui/core/UIImage.h"

namespace vantuo {

// The application's palette: every screen takes its colours from here.
ui::UIColorPtr vto_bodyTextColor();
ui::UIColorPtr vto_secondaryBodyTextColor();
ui::UIColorPtr vto_sectionHeaderTextColor();
ui::UIColorPtr vto_editButtonTextColor();
ui::UIColorPtr vto_seeAllTextColor();
ui::UIColorPtr vto_nameTitleTextColor();
ui::UIColorPtr vto_boxTextColor();
ui::UIColorPtr vto_headerTextColor();
ui::UIColorPtr vto_highlightTextColor();
ui::UIColorPtr vto_viewBackgroundColor();
ui::UIColorPtr vto_tableviewBackgroundColor();
ui::UIColorPtr vto_itemBackgroundColor();
ui::UIColorPtr vto_selectionBackgroundColor();
ui::UIColorPtr vto_headerBackgroundColor();
ui::UIColorPtr vto_buttonDisabledBackgroundColor();
ui::UIColorPtr vto_buttonEnabledBackgroundColor();
ui::UIColorPtr vto_logoFrameColor();
ui::UIColorPtr vto_mandatoryControlBackgroundColor();
ui::UIColorPtr vto_tableViewSeparatorColor();

// A new top-to-bottom gradient layer from dark grey to near black (the
// player's and headers' backgrounds).
std::shared_ptr<ui::CAGradientLayer> vto_darkBackgroundGradient();

// The image reduced to one pixel: the mean of its premultiplied pixels, so
// a fully clear image gives alpha 0 and an opaque single colour that colour.
ui::UIColorPtr vto_averageColorFromImage(const ui::UIImage& image);
// 0xRRGGBB of the colour's components; 0 for a colour without red, green
// and blue (a pattern).
std::uint32_t hexValue(const ui::UIColor& color);
// The opaque colour of 0xRRGGBB (higher bits are ignored).
ui::UIColorPtr colorFromInt(std::int64_t value);

// Hex colour texts of design files. With an alpha: "#RGB" or "#RRGGBB"
// (the "#" may be left out; three digits double each); an empty text gives
// nullptr and any other length opaque white. Without one, "#ARGB" and
// "#AARRGGBB" carry their alpha first, every other form is opaque, and an
// empty text reads as zero digits: opaque black. Digits that are not hex
// read as 0.
ui::UIColorPtr vto_colorWithHexString(std::string_view text, double alpha);
ui::UIColorPtr vto_colorWithHexString(std::string_view text);

}  // namespace vantuo
