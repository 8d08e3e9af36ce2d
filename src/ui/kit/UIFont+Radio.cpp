/*
 * Builds the text styles from the faces of one family. face loads a face by name at 17 points.
 * style picks the base or the tall size by the main screen's class, scales it for the idiom and
 * resizes the face, passing null through when the face is missing.
 */
#include "ui/kit/UIFont+Radio.h"

#include "ui/host/Screen.h"
#include "ui/kit/UIDevice+VTODeviceModel.h"

namespace vantuo {

namespace {

constexpr double kSystemFontSize = 17;
constexpr const char* kRegular = "RadioSans";
constexpr const char* kBold = "RadioSans-Bold";

ui::UIFontPtr face(const char* name) { return ui::UIFont::fontWithName(name, kSystemFontSize); }

ui::UIFontPtr style(const char* name, double base, double tall) {
    // Any screen over 735 points tall is in the 6 Plus class, so on such a pad vto_bodyTextFont
    // takes 14, which the scaling below makes 16.8.
    const double size = (isIphone6Plus() || isIphone6()) ? tall : base;
    auto font = face(name);
    return font ? font->fontWithSize(vto_scaledFontSizeForSize(size)) : nullptr;
}

}  // namespace

double vto_scaledFontSizeForSize(double size) {
    // Every idiom other than phone scales, not only the pad.
    return ui::Screen::main().idiom() != ui::UIUserInterfaceIdiom::Phone ? size * 1.2 : size;
}

ui::UIFontPtr vto_offcFont() { return face("RadioSans"); }
ui::UIFontPtr vto_offcLightFont() { return face("RadioSans-Light"); }
ui::UIFontPtr vto_offcLightItalicFont() { return face("RadioSans-LightItalic"); }
ui::UIFontPtr vto_offcBoldFont() { return face("RadioSans-Bold"); }
ui::UIFontPtr vto_offcCondFont() { return face("RadioSans-Cond"); }

ui::UIFontPtr vto_hugeTextFont() { return style(kRegular, 28, 28); }
ui::UIFontPtr vto_largeTextFont() { return style(kRegular, 24, 24); }
ui::UIFontPtr vto_headerTextFont() { return style(kRegular, 18, 18); }
ui::UIFontPtr vto_articleBoldTextFont() { return style(kBold, 16, 16); }
ui::UIFontPtr vto_articleTextFont() { return style(kRegular, 15, 15); }
ui::UIFontPtr vto_stationTextFont() { return style(kRegular, 14, 15); }
ui::UIFontPtr vto_mediumTextFont() { return style(kRegular, 14, 14); }
ui::UIFontPtr vto_mediumBoldTextFont() { return style(kBold, 14, 14); }
ui::UIFontPtr vto_descriptionTextFont() { return style(kRegular, 13, 14); }
ui::UIFontPtr vto_bodyTextFont() { return style(kRegular, 12, 14); }
ui::UIFontPtr vto_smallTextFont() { return style(kRegular, 10, 11); }
ui::UIFontPtr vto_tinyTextFont() { return style(kRegular, 9, 10); }
ui::UIFontPtr vto_tableCellFont() { return ui::UIFont::systemFontOfSize(vto_scaledFontSizeForSize(16)); }

}  // namespace vantuo
