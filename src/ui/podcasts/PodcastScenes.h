#pragma once

namespace vantuo {

// Registers the podcast scenes of the storyboard "Radio" with
// ui::UIStoryboard: every stored episode of a podcast
// ("PodcastEpisodesTable"). Called once at launch; calling it again
// replaces the factory.
void registerPodcastScenes();

}  // namespace vantuo
