#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "app/VTODeepLink.h"

namespace vantuo {

class VTOStationFilter;

// The tabs of the tab interface, in their order.
enum class VTOTab : std::size_t { Highlights = 0, MyStuff = 1, Discover = 2, Search = 3 };

// What asked for a station's page: a link, a tapped row of a list, a push
// message. A station that cannot be had is reported in the words of that
// road.
enum class VTOStationPageOrigin { Link, Row, Notification };

// What links and notifications ask of the tab interface: the operations the
// application delegate's navigation (showDiscover, showMyStuff…, the push
// handlers) is made of. The tab interface implements it.
class VTOTabNavigation {
public:
    virtual ~VTOTabNavigation() = default;
    // The index of a tab in the tab list (past the end when the list has no
    // such tab).
    virtual std::size_t indexOfTab(VTOTab tab) const = 0;
    virtual void selectTabAtIndex(std::size_t index) = 0;
    // The selected tab's navigation controller pops to its root, animated.
    virtual void popSelectedTabToRoot() = 0;
    // The station page of an identifier or subdomain on the selected tab.
    virtual void showStationForIdentifier(const std::string& identifier, VTOStationPageOrigin origin) = 0;
    // My stuff on a segment.
    virtual void showFavorites(VTOFavoritesType type) = 0;
    // The station list of a filter on the Discover tab.
    virtual void showStationsList(const std::shared_ptr<VTOStationFilter>& filter) = 0;
    // Puts the sticky player in place for the orientation (true: portrait).
    virtual void willRotateTo(bool portrait) = 0;
};

}  // namespace vantuo
