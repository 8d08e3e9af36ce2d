/*
 * Grid sections showing one station filter type's top values, plus helpers that build the lists
 * those tiles and headers open. The constructor fixes the section content type, the tile count for
 * the device idiom and the cell data source. fetchNumberOfItems maps the shared filter store's
 * reply to items. Taps push onto hostNavigationController. The static screen-name and station-list
 * helpers are shared with VTOFilterListViewController, so both screens open the same kind of
 * station list.
 */
#include "ui/browse/VTOFilterGridViewController.h"

#include "device/Device.h"
#include "foundation/Bundle.h"
#include "service/VTOStationFilterStore.h"
#include "ui/browse/VTOCitiesListViewController.h"
#include "ui/browse/VTOFilterListViewController.h"
#include "ui/browse/VTOStationListViewController.h"
#include "ui/controllers/UINavigationController.h"
#include "ui/kit/VTOCollectionViewCell.h"
#include "ui/kit/VTOPlayerSupport.h"

namespace vantuo {

// Null filters are dropped, so the result can be shorter than the input. Each kept filter becomes
// an item by upcast to ns::Object, and the tap handlers recover it with
// getObjectAs<VTOStationFilter>.
ns::Array vto_itemsOfFilters(const std::vector<std::shared_ptr<VTOStationFilter>>& filters) {
    ns::Array items;
    items.reserve(filters.size());
    for (const auto& filter : filters)
        if (filter) items.emplace_back(std::static_pointer_cast<ns::Object>(filter));
    return items;
}

std::shared_ptr<VTOFilterGridViewController> VTOFilterGridViewController::initWithFilterType(
    VTOStationFilterType type, const std::string& title, const std::string& analyticsHeaderClickScheme) {
    return ui::UIViewController::make<VTOFilterGridViewController>(type, title, analyticsHeaderClickScheme);
}

VTOFilterGridViewController::VTOFilterGridViewController(VTOStationFilterType type, const std::string& title,
                                                         const std::string& analyticsHeaderClickScheme)
    : VTOGridViewController(VTOContentTypeSection), filterType_(type) {
    setTitle(title);
    // Nine tiles on a phone idiom; ten on any other idiom.
    setLength(device::Device::userInterfaceIdiom() == device::UserInterfaceIdiom::Phone ? kPhoneLength : kOtherLength);
    setDataSource(VTOArrayDataSource::dataSourceWithCellClass<VTOCollectionViewCell>());
    setAnalyticsHeaderClickSchemeName(analyticsHeaderClickScheme);
}

// Gives the analytics screen of the type's full list; cities and other types get "", but that list
// is still pushed.
std::string VTOFilterGridViewController::typeToAnalyticsFilterScreenName(VTOStationFilterType type) {
    switch (type) {
        case VTOStationFilterTypeCountry: return "cuntries";
        case VTOStationFilterTypeGenre: return "genres";
        case VTOStationFilterTypeTopic: return "topics";
        case VTOStationFilterTypeLanguage: return "languges";
        default: return "";
    }
}

// A type without a name returns "" at once, with no suffix. A filter with no identifier still gets
// the "#", so a genre gives "Discover Content of a single Genre list A-Z#".
std::string VTOFilterGridViewController::typeToAnalyticsStationScreenName(const VTOStationFilter& filter) {
    std::string name;
    switch (filter.type()) {
        case VTOStationFilterTypeCountry: name = "Discover Content of a single Country list A-Z"; break;
        case VTOStationFilterTypeCity: name = "Discover Content of City list A-Z"; break;
        case VTOStationFilterTypeGenre: name = "Discover Content of a single Genre list A-Z"; break;
        case VTOStationFilterTypeTopic: name = "Disover Content of Single Topic List A-Z"; break;
        case VTOStationFilterTypeLanguage: name = "Discover Content of Single Language A-Z"; break;
        default: return "";
    }
    return name + "#" + filter.identifier().value_or("");
}

// The filter is copied into a new shared object that the list holds. A filter with no localized
// name gives an empty title, and that empty name also goes into the placeholder. The list is paged
// and has no header-click scheme.
ui::UIViewControllerPtr VTOFilterGridViewController::stationListForFilter(const VTOStationFilter& filter) {
    const std::string name = filter.localizedName().value_or("");
    auto list = VTOStationListViewController::initWithType(VTOContentTypePaged,
                                                           std::make_shared<VTOStationFilter>(filter), name,
                                                           typeToAnalyticsStationScreenName(filter), "");
    list->setPlaceholderText(player::localizedWithName("vto_label_filteredStationsEmpty", name));
    return list;
}

// A null store reply stays nullopt rather than becoming an empty array.
VTOContentViewController::ItemsSignal VTOFilterGridViewController::fetchNumberOfItems(unsigned long count) {
    return VTOStationFilterStore::sharedStore()->fetchTopFiltersFor(filterType_, count).map(
        [](const std::optional<VTOStationFilterList>& filters) -> std::optional<ns::Array> {
            if (!filters) return std::nullopt;
            return vto_itemsOfFilters(*filters);
        });
}

// When embedded, the parent page's navigation controller is used, otherwise the grid's own; with
// neither, taps push nothing.
ui::UINavigationController* VTOFilterGridViewController::hostNavigationController() const {
    auto* parent = parentViewController();
    auto* nav = parent ? parent->navigationController() : nullptr;
    return nav ? nav : navigationController();
}

// The base's header tap runs first. Cities get their own list class, and the pushed list takes
// over the grid's placeholder text.
void VTOFilterGridViewController::didTapHeader() {
    VTOGridViewController::didTapHeader();
    auto* nav = hostNavigationController();
    if (!nav) return;
    std::shared_ptr<VTOFilterListViewController> list;
    const std::string screen = typeToAnalyticsFilterScreenName(filterType_);
    if (filterType_ == VTOStationFilterTypeCity)
        list = VTOCitiesListViewController::initWithFilterType(filterType_, title(), screen);
    else
        list = VTOFilterListViewController::initWithFilterType(filterType_, title(), screen);
    list->setPlaceholderText(placeholderText());
    nav->pushViewController(list, true);
}

// An item that holds no filter, or a missing navigation controller, leaves only the base hook's
// work.
void VTOFilterGridViewController::didTapCellWithData(const ns::Value& item) {
    VTOGridViewController::didTapCellWithData(item);
    auto filter = item.getObjectAs<VTOStationFilter>();
    auto* nav = hostNavigationController();
    if (!filter || !nav) return;
    if (auto list = stationListForFilter(*filter)) nav->pushViewController(list, true);
}

}  // namespace vantuo
