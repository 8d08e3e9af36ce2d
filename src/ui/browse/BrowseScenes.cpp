/*
 * Registers three scenes of kRadioStoryboard, each with a factory that builds a new controller
 * every time it is called.
 */
#include "ui/browse/BrowseScenes.h"

#include "ui/browse/HighlightsNavigationVC.h"
#include "ui/browse/HighlightsVC.h"
#include "ui/browse/StationListContainer.h"
#include "ui/browse/StationsTableViewController.h"
#include "ui/controllers/UIStoryboard.h"
#include "ui/kit/RadioStoryboard.h"

namespace vantuo {

void registerBrowseScenes() {
    // Each call wraps a new HighlightsVC in a new HighlightsNavigationVC, so every navigation
    // controller gets its own root.
    ui::UIStoryboard::registerViewController(kRadioStoryboard, "HighlightsContainerNav", [] {
        return ui::UIViewController::make<HighlightsNavigationVC>(ui::UIViewController::make<HighlightsVC>());
    });
    ui::UIStoryboard::registerViewController(kRadioStoryboard, "StationListContainer",
                                             [] { return ui::UIViewController::make<StationListContainer>(); });
    ui::UIStoryboard::registerViewController(kRadioStoryboard, "StationsList",
                                             [] { return ui::UIViewController::make<StationsTableViewController>(); });
}

}  // namespace vantuo
