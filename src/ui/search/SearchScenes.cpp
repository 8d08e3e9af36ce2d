/*
 * Registers two scene factories under the storyboard "Radio": the search tab wrapped in a
 * navigation controller, and the results list that SegmentedSearchTVC::viewDidLoad instantiates by
 * its identifier "SearchResultsTVC".
 */
#include "ui/search/SearchScenes.h"

#include "ui/controllers/UINavigationController.h"
#include "ui/controllers/UIStoryboard.h"
#include "ui/kit/RadioStoryboard.h"
#include "ui/search/SearchResultsTVC.h"
#include "ui/search/SegmentedSearchTVC.h"

namespace vantuo {

void registerSearchScenes() {
    ui::UIStoryboard::registerViewController(kRadioStoryboard, "SegmentedSearchNav", [] {
        return ui::UIViewController::make<ui::UINavigationController>(ui::UIViewController::make<SegmentedSearchTVC>());
    });
    ui::UIStoryboard::registerViewController(kRadioStoryboard, "SearchResultsTVC",
                                             [] { return ui::UIViewController::make<SearchResultsTVC>(); });
}

}  // namespace vantuo
