#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/URL.h"
#include "service/VTOStationFilter.h"
#include "ui/mystuff/VTOFavoritesType.h"

namespace vantuo {

// What a link names. The list types come first because a link can carry a
// list segment and a station segment at once; the list wins.
enum VTODeepLinkType : int {
    VTODeepLinkTypeStation = 0,
    VTODeepLinkTypeGenre = 1,
    VTODeepLinkTypeLanguage = 2,
    VTODeepLinkTypeTopic = 3,
    VTODeepLinkTypeCity = 4,
    VTODeepLinkTypeCountry = 5,
    VTODeepLinkTypeMyStations = 6,
    VTODeepLinkTypeMyPodcasts = 7,
    VTODeepLinkTypeMySongs = 8,
};

// A parsed link: the type, and the identifier and title as the type needs
// them (both absent for the My stuff types).
struct VTODeepLinkMetadata {
    VTODeepLinkType type = VTODeepLinkTypeStation;
    std::optional<std::string> identifier;
    std::optional<std::string> title;
    bool operator==(const VTODeepLinkMetadata&) const = default;
};

namespace deeplink {

// The path's components as the platform gives them: "/" first, then each
// non-empty segment, percent-decoded. A segment whose escapes do not decode
// ends the list, so a malformed name never reaches a request.
std::vector<std::string> pathComponents(const ns::URL& url);

// The own scheme's forms and the product's web pages in its languages
// (deeplinkMetadataForURL:).
std::optional<VTODeepLinkMetadata> metadataForURL(const ns::URL& url);

// What a link opens. Links of the own scheme and of the "www" web host are
// read by their metadata; any other host (a station's own host) names the
// station by its first label.
std::optional<VTODeepLinkMetadata> routeForURL(const ns::URL& url);

// The station filter of a list type (1 to 5): the identifier, the title as
// localized name, localized queries on; nullptr for any other type.
std::shared_ptr<VTOStationFilter> stationFilterForType(VTODeepLinkType type, const std::optional<std::string>& identifier,
                                                       const std::optional<std::string>& title);

// The tracking screen name of a filtered station list ("" for types that
// have none).
std::string typeToAnalyticsStationScreenName(const VTOStationFilter& filter);

}  // namespace deeplink

}  // namespace vantuo
