#pragma once

#include <memory>
#include <string>

#include "ui/browse/VTOStationListViewController.h"

namespace vantuo {

// The stations near the listener (filter type 10): a station list whose
// fetches first wait for the device's current location (a fix better than
// 3 km, or a failure) and then ask the station store for the stations near
// it, the groups of the reply flattened into one list. Without a location
// the request goes without coordinates.
class VTOLocalStationsViewController : public VTOStationListViewController {
public:
    // How many stations a count fetch asks for, whatever it shows.
    static constexpr unsigned long kCountFetchSize = 100;

    static std::shared_ptr<VTOLocalStationsViewController> initWithType(VTOContentType type,
                                                                        const std::shared_ptr<VTOStationFilter>& filter,
                                                                        const std::string& title,
                                                                        const std::string& analyticsScreen,
                                                                        const std::string& analyticsHeaderClickScheme);
    using VTOStationListViewController::VTOStationListViewController;

    // The page near the location: no now-playing titles, no cap.
    ItemsSignal fetchPage(unsigned long page) override;
    // 100 stations near the location, at most `count` shown; their titles
    // now playing follow when they come.
    ItemsSignal fetchNumberOfItems(unsigned long count) override;

protected:
    std::shared_ptr<VTOStationListViewController> makeListOfOwnClass(
        VTOContentType type, const std::shared_ptr<VTOStationFilter>& filter, const std::string& title,
        const std::string& analyticsScreen, const std::string& analyticsHeaderClickScheme) const override;

private:
    // The coordinate of the current location, none when it cannot be had.
    static rx::Signal<std::optional<VTOCoordinate>> currentCoordinate();
};

}  // namespace vantuo
