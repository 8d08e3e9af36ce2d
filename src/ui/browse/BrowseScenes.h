#pragma once

namespace vantuo {

// Registers the browsing scenes of the storyboard "Radio" with
// ui::UIStoryboard: the home tab ("HighlightsContainerNav", a
// HighlightsNavigationVC around HighlightsVC), the show-all station list
// ("StationListContainer") that the home's show-all headers open and the
// editor's picks ("StationsList") of the discovery page. Called once at
// launch; calling it again replaces the factories.
void registerBrowseScenes();

}  // namespace vantuo
