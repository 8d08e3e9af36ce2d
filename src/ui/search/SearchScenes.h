#pragma once

namespace vantuo {

// Registers the search scenes of the storyboard "Radio" with
// ui::UIStoryboard: the search tab ("SegmentedSearchNav", a navigation
// controller around SegmentedSearchTVC) and its results list
// ("SearchResultsTVC"). Called once at launch; calling it again replaces
// the factories.
void registerSearchScenes();

}  // namespace vantuo
