#pragma once

#include "ui/core/UIFont.h"

namespace vantuo {

// The application's typography: the faces of its one family and the text
// styles built on them. Every style returns a new font, or nullptr when its
// face is not installed (a label given none keeps the system font).

// The faces, at the system's standard size.
ui::UIFontPtr vto_offcFont();
ui::UIFontPtr vto_offcLightFont();
ui::UIFontPtr vto_offcLightItalicFont();
ui::UIFontPtr vto_offcBoldFont();
ui::UIFontPtr vto_offcCondFont();

// The styles. Those with two sizes take the larger on the tall phone
// classes (the 6 and 6 Plus classes of the main screen at the moment of
// the call); every size is then scaled for the idiom.
ui::UIFontPtr vto_hugeTextFont();
ui::UIFontPtr vto_largeTextFont();
ui::UIFontPtr vto_headerTextFont();
ui::UIFontPtr vto_articleBoldTextFont();
ui::UIFontPtr vto_articleTextFont();
ui::UIFontPtr vto_stationTextFont();
ui::UIFontPtr vto_mediumTextFont();
ui::UIFontPtr vto_mediumBoldTextFont();
ui::UIFontPtr vto_descriptionTextFont();
ui::UIFontPtr vto_bodyTextFont();
ui::UIFontPtr vto_smallTextFont();
ui::UIFontPtr vto_tinyTextFont();
// The system font (settings rows).
ui::UIFontPtr vto_tableCellFont();

// 1.2 times the size on any device that is not a phone, else the size.
double vto_scaledFontSizeForSize(double size);

}  // namespace vantuo
