/*
 * Registers a factory under the "PodcastEpisodesTable" identifier of the Radio storyboard, so
 * instantiating that scene yields a new episode table controller.
 */
#include "ui/podcasts/PodcastScenes.h"

#include "ui/controllers/UIStoryboard.h"
#include "ui/kit/RadioStoryboard.h"
#include "ui/podcasts/PodcastEpisodesTableViewController.h"

namespace vantuo {

void registerPodcastScenes() {
    ui::UIStoryboard::registerViewController(kRadioStoryboard, "PodcastEpisodesTable", [] {
        return ui::UIViewController::make<PodcastEpisodesTableViewController>();
    });
}

}  // namespace vantuo
