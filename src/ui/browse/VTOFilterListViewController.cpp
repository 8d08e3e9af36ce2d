/*
 * The full A-Z list of one filter type. It fetches every value as the full content type, shows
 * them in table cells with an index, and on a tap pushes that value's paged station list. Both the
 * analytics name and the pushed list come from the grid's static helpers, so this list and the
 * discovery grid open the same screens.
 */
#include "ui/browse/VTOFilterListViewController.h"

#include "service/VTOStationFilterStore.h"
#include "ui/browse/VTOFilterGridViewController.h"
#include "ui/controllers/UINavigationController.h"
#include "ui/kit/VTOTableViewCell.h"

namespace vantuo {

std::shared_ptr<VTOFilterListViewController> VTOFilterListViewController::initWithFilterType(
    VTOStationFilterType type, const std::string& title, const std::string& analyticsScreen) {
    return ui::UIViewController::make<VTOFilterListViewController>(type, title, analyticsScreen);
}

VTOFilterListViewController::VTOFilterListViewController(VTOStationFilterType type, const std::string& title,
                                                         const std::string& analyticsScreen)
    : VTOListViewController(VTOContentTypeFull), filterType_(type) {
    setTitle(title);
    auto source = VTOArrayDataSource::dataSourceWithCellClass<VTOTableViewCell>();
    source->setWithIndex(true);
    setDataSource(std::move(source));
    setAnalyticsScreenName(analyticsScreen);
}

std::string VTOFilterListViewController::typeToAnalyticsStationScreenName(const VTOStationFilter& filter) {
    return VTOFilterGridViewController::typeToAnalyticsStationScreenName(filter);
}

// A null store reply stays nullopt; null filters are dropped from a real reply.
VTOContentViewController::ItemsSignal VTOFilterListViewController::fetchAll() {
    return VTOStationFilterStore::sharedStore()->fetchAllFiltersFor(filterType_).map(
        [](const std::optional<VTOStationFilterList>& filters) -> std::optional<ns::Array> {
            if (!filters) return std::nullopt;
            return vto_itemsOfFilters(*filters);
        });
}

void VTOFilterListViewController::didTapCellWithData(const ns::Value& item) {
    VTOListViewController::didTapCellWithData(item);
    auto filter = item.getObjectAs<VTOStationFilter>();
    // This list's own navigation controller is used, since it is pushed directly rather than
    // embedded in a page.
    auto* nav = navigationController();
    if (!filter || !nav) return;
    if (auto list = VTOFilterGridViewController::stationListForFilter(*filter)) nav->pushViewController(list, true);
}

}  // namespace vantuo
