#include "ui/podcasts/PodcastScenes.h"

#include "ui/controllers/UIStoryboard.h"
#include "ui/podcasts/PodcastEpisodesTableViewController.h"

namespace vantuo {

void registerPodcastScenes() {
    ui::UIStoryboard::registerViewController("Radio", "PodcastEpisodesTable", [] {
        return ui::UIViewController::make<PodcastEpisodesTableViewController>();
    });
}

}  // namespace vantuo
