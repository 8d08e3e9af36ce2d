/*
 * Writes the bar colour, the tint and the title attributes to the navigation bar's shared
 * appearance proxy, not to one bar instance.
 */
#include "ui/kit/UINavigationBar+Radio.h"

#include "ui/controllers/UINavigationBar.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"

namespace vantuo {

void vto_applyNavigationBarAppearance() {
    ui::UINavigationBar::appearance().setBarTintColor(ui::UIColor::blackColor());
    ui::UINavigationBar::appearance().setTintColor(vto_highlightTextColor());
    ui::UINavigationBar::appearance().setTitleTextAttributes(
        {.font = vto_headerTextFont(), .foregroundColor = vto_highlightTextColor()});
}

}  // namespace vantuo
