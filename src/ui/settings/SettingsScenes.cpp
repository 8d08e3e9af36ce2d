#include "ui/settings/SettingsScenes.h"

#include "ui/controllers/UIStoryboard.h"
#include "ui/settings/PartnerVC.h"

namespace vantuo {

void registerSettingsScenes() {
    ui::UIStoryboard::registerViewController("Radio", "PartnerVC", [] { return ui::UIViewController::make<PartnerVC>(); });
}

}  // namespace vantuo
