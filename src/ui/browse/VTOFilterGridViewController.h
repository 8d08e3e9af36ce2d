#pragma once

#include <memory>
#include <string>

#include "service/VTOStationFilter.h"
#include "ui/browse/VTOGridViewController.h"

namespace vantuo {

// A section of the discovery page with the top values of one station
// filter type (genres, topics, countries, languages, cities) as tiles: 9
// on a phone, 10 on any other device. Its header opens the full A-Z list
// of the type (the cities list for cities); a tile opens the paged station
// list of its value. Both are pushed on the navigation controller of the
// page that embeds the grid.
class VTOFilterGridViewController : public VTOGridViewController {
public:
    static constexpr unsigned long kPhoneLength = 9;
    static constexpr unsigned long kOtherLength = 10;

    static std::shared_ptr<VTOFilterGridViewController> initWithFilterType(VTOStationFilterType type,
                                                                           const std::string& title,
                                                                           const std::string& analyticsHeaderClickScheme);

    VTOFilterGridViewController(VTOStationFilterType type, const std::string& title,
                                const std::string& analyticsHeaderClickScheme);

    VTOStationFilterType filterType() const { return filterType_; }

    // The screen name of the type's full list ("" for cities and others:
    // that list reports no screen view).
    static std::string typeToAnalyticsFilterScreenName(VTOStationFilterType type);
    // The screen name of a value's station list: the type's name and the
    // value's identifier as "<name>#<identifier>"; "" for other types.
    static std::string typeToAnalyticsStationScreenName(const VTOStationFilter& filter);
    // The paged station list of a value, with its empty text naming it.
    static ui::UIViewControllerPtr stationListForFilter(const VTOStationFilter& filter);

    ItemsSignal fetchNumberOfItems(unsigned long count) override;
    void didTapHeader() override;
    void didTapCellWithData(const ns::Value& item) override;

private:
    // The navigation controller of the embedding page, else the grid's own.
    ui::UINavigationController* hostNavigationController() const;

    VTOStationFilterType filterType_;
};

// The filter values of a store reply as list items.
ns::Array vto_itemsOfFilters(const std::vector<std::shared_ptr<VTOStationFilter>>& filters);

}  // namespace vantuo
