#pragma once

namespace vantuo {

// Registers the settings folder's scene of the storyboard "Radio" with
// ui::UIStoryboard: the partner page ("PartnerVC"). Called once at launch;
// calling it again replaces the factory.
void registerSettingsScenes();

}  // namespace vantuo
