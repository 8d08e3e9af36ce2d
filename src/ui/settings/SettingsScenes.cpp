/*
 * Registers a factory under "PartnerVC" in the storyboard kRadioStoryboard that builds a new
 * PartnerVC on each request.
 */
#include "ui/settings/SettingsScenes.h"

#include "ui/controllers/UIStoryboard.h"
#include "ui/kit/RadioStoryboard.h"
#include "ui/settings/PartnerVC.h"

namespace vantuo {

void registerSettingsScenes() {
    ui::UIStoryboard::registerViewController(kRadioStoryboard, "PartnerVC", [] { return ui::UIViewController::make<PartnerVC>(); });
}

}  // namespace vantuo
