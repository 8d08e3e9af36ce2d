#pragma once

namespace vantuo {

// Registers the browsing scenes of the storyboard "Radio" with
// ui::UIStoryboard: the home tab ("HighlightsContainerNav", a
// HighlightsNavigationVC around HighlightsVC) and the plain station list
// ("StationListContainer") that the home's show-all headers open. Called
// once at launch; calling it again replaces the factories.
void registerBrowseScenes();

}  // namespace vantuo
