/*
 * Specializes the filter list for cities. Without a country filter it lists all cities and offers
 * two sort segments that switch the filter type and refetch. With a country filter it fetches that
 * country's cities from the filter store and shows an empty-list text when there are none. In the
 * by-country segment a tapped country pushes a new instance for that country; every other tap goes
 * to the base class's handling.
 */
#include "ui/browse/VTOCitiesListViewController.h"

#include "foundation/Bundle.h"
#include "service/VTOStationFilterStore.h"
#include "ui/browse/VTOFilterGridViewController.h"
#include "ui/controllers/UINavigationController.h"

namespace vantuo {

std::shared_ptr<VTOCitiesListViewController> VTOCitiesListViewController::initWithFilterType(
    VTOStationFilterType type, const std::string& title, const std::string& analyticsScreen) {
    auto list = ui::UIViewController::make<VTOCitiesListViewController>(type, title, analyticsScreen, nullptr);
    list->setSortOrderNames({ns::localized("vto_label_aZ"), ns::localized("vto_label_byCountry")});
    return list;
}

std::shared_ptr<VTOCitiesListViewController> VTOCitiesListViewController::initWithFilter(
    const VTOStationFilter& countryFilter) {
    auto list = ui::UIViewController::make<VTOCitiesListViewController>(
        countryFilter.type(), countryFilter.localizedName().value_or(""), "",
        std::make_shared<VTOStationFilter>(countryFilter));
    list->setPlaceholderText(ns::localized("vto_label_citiesEmpty"));
    return list;
}

VTOCitiesListViewController::VTOCitiesListViewController(VTOStationFilterType type, const std::string& title,
                                                         const std::string& analyticsScreen,
                                                         std::shared_ptr<VTOStationFilter> countryFilter)
    : VTOFilterListViewController(type, title, analyticsScreen), countryFilter_(std::move(countryFilter)) {}

VTOContentViewController::ItemsSignal VTOCitiesListViewController::fetchAll() {
    if (!countryFilter_) return VTOFilterListViewController::fetchAll();
    // The store's result is mapped to the items array; a missing filter list stays nullopt rather
    // than becoming an empty array.
    return VTOStationFilterStore::sharedStore()->fetchCitiesForCountryFilter(countryFilter_).map(
        [](const std::optional<VTOStationFilterList>& filters) -> std::optional<ns::Array> {
            if (!filters) return std::nullopt;
            return vto_itemsOfFilters(*filters);
        });
}

void VTOCitiesListViewController::didTapCellWithData(const ns::Value& item) {
    auto filter = item.getObjectAs<VTOStationFilter>();
    // Segment 1 is the by-country view, so a tapped item there is a country and opens its cities;
    // a per-country list has countryFilter_ set and always falls through to the base handling.
    if (!countryFilter_ && selectedSegment_ != 0 && filter) {
        if (auto* nav = navigationController()) nav->pushViewController(initWithFilter(*filter), true);
        return;
    }
    VTOFilterListViewController::didTapCellWithData(item);
}

void VTOCitiesListViewController::didTapSortOrder(long index) {
    // The table is hidden before the index is checked, so an index other than 0 or 1 leaves it
    // hidden without any refetch.
    if (auto* table = tableView()) table->setHidden(true);
    if (index != 0 && index != 1) return;
    selectedSegment_ = index;
    setFilterType(index == 0 ? VTOStationFilterTypeCity : VTOStationFilterTypeCountry);
    fetch();
}

}  // namespace vantuo
