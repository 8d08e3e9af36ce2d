/*
 * Parses links of the app's own scheme and of the web pages into VTODeepLinkMetadata. routeForURL
 * is the entry point: own-scheme and "www" links go to metadataForURL, and any other host names a
 * station by its first label. metadataForURL searches the whole link text for the table's patterns
 * in order, then falls back to a three-label host, then to a single path segment.
 * stationFilterForType turns a list result into the station filter that opens its list.
 */
#include "app/VTODeepLink.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "app/VTOAppDelegate.h"
#include "foundation/Format.h"
#include "ui/browse/VTOFilterGridViewController.h"

namespace vantuo {

namespace deeplink {

namespace {

// One link type and the substrings that select it; the pattern's index tells the own-scheme form
// (0) from a web form.
struct Patterns {
    VTODeepLinkType type;
    std::vector<std::string_view> patterns;
};

// Tested in this order; within a type the first pattern is the own scheme's
// form.
const std::vector<Patterns>& patternTable() {
    // A function-local static, built once on first use. Station comes last, so a link that also
    // holds a list pattern is read as that list.
    static const std::vector<Patterns> table = {
        {VTODeepLinkTypeGenre, {"://list.stations.genre/", "/genre/", "/genero/", "/genere/", "/gatunek/"}},
        {VTODeepLinkTypeLanguage,
         {"://list.stations.language/", "/sprache/", "/langue/", "/language/", "/idioma/", "/lingua/", "/jezyk/",
          "/sprog/", "/sprak/"}},
        {VTODeepLinkTypeTopic,
         {"://list.stations.topic/", "/thema/", "/theme/", "/topic/", "/tema/", "/temat/", "/emne/", "/amne/"}},
        {VTODeepLinkTypeCity,
         {"://list.stations.city/", "/stadt/", "/ville/", "/city/", "/ciudad/", "/cidade/", "/citta/", "/miasto/",
          "/by/", "/stad/"}},
        {VTODeepLinkTypeCountry,
         {"://list.stations.country/", "/land/", "/pays/", "/country/", "/pais/", "/paese/", "/kraj/"}},
        {VTODeepLinkTypeMyStations, {"://list.stations/my_stations"}},
        {VTODeepLinkTypeMyPodcasts, {"://list.stations/my_podcasts"}},
        {VTODeepLinkTypeMySongs, {"://list.stations/my_songs"}},
        {VTODeepLinkTypeStation, {"://station/"}},
    };
    return table;
}

// The host comes lower-cased from the URL, so its labels compare as they are.
std::vector<std::string> hostLabels(const ns::URL& url) {
    // The host is split on each dot. For example, "abc.example.com" gives "abc", "example" and
    // "com", and an empty host gives no labels.
    std::vector<std::string> labels;
    const std::string host = url.host();
    if (host.empty()) return labels;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = host.find('.', start);
        labels.push_back(host.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return labels;
}

}  // namespace

// For example, "/genre/rock%20pop/" gives "/", "genre" and "rock pop". Empty segments from double
// or trailing slashes are skipped, and a segment that fails to decode stops the list, keeping the
// segments before it.
std::vector<std::string> pathComponents(const ns::URL& url) {
    std::vector<std::string> components;
    const std::string path = url.percentEncodedPath();
    if (path.empty()) return components;
    components.emplace_back("/");
    std::size_t start = 0;
    // The bound includes path.size() so the last segment without a trailing slash is read; then
    // start passes the end and the loop stops.
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        if (slash > start) {
            auto decoded = ns::percentDecode(std::string_view(path).substr(start, slash - start));
            if (!decoded) break;
            components.push_back(std::move(*decoded));
        }
        start = slash + 1;
    }
    return components;
}

std::optional<VTODeepLinkMetadata> metadataForURL(const ns::URL& url) {
    const std::string& text = url.absoluteString();
    for (const auto& entry : patternTable()) {
        for (std::size_t i = 0; i < entry.patterns.size(); ++i) {
            // The match is a substring test on the full link text, so a pattern can hit in the
            // host, the path or the query.
            if (text.find(entry.patterns[i]) == std::string::npos) continue;
            // Components are only built after a match, and the first matching pattern decides. Too
            // few components return nullopt without trying later patterns.
            const auto components = pathComponents(url);
            switch (entry.type) {
            case VTODeepLinkTypeMyStations:
            case VTODeepLinkTypeMyPodcasts:
            case VTODeepLinkTypeMySongs: return VTODeepLinkMetadata{entry.type, std::nullopt, std::nullopt};
            case VTODeepLinkTypeStation:
                if (components.size() < 2) return std::nullopt;
                // For example, "<scheme>://station/abc" has the path "/abc", giving "/" and "abc",
                // so the identifier is "abc".
                return VTODeepLinkMetadata{entry.type, components[1], std::nullopt};
            default:
                if (components.size() < 3) return std::nullopt;
                // The own scheme carries identifier and title; a web page
                // only its name, which serves as both.
                if (i == 0) return VTODeepLinkMetadata{entry.type, components[1], components[2]};
                // For example, ".../genre/rock" gives "/", "genre" and "rock", so "rock" is both
                // identifier and title. The own form "list.stations.genre/rock/Rock" takes "rock"
                // and "Rock" instead.
                return VTODeepLinkMetadata{entry.type, components[2], components[2]};
            }
        }
    }
    const auto labels = hostLabels(url);
    // The fallback needs exactly three host labels, the first not "www" and the middle equal to
    // the scheme name. The first label then names the station.
    if (labels.size() == 3 && labels[0] != "www" && labels[1] == kAppURLScheme)
        return VTODeepLinkMetadata{VTODeepLinkTypeStation, labels[0], std::nullopt};
    const auto components = pathComponents(url);
    // A link with exactly one path segment, such as ".../abc", names station "abc".
    if (components.size() == 2) return VTODeepLinkMetadata{VTODeepLinkTypeStation, components[1], std::nullopt};
    return std::nullopt;
}

std::optional<VTODeepLinkMetadata> routeForURL(const ns::URL& url) {
    const auto labels = hostLabels(url);
    const std::string first = labels.empty() ? std::string() : labels[0];
    // A link matching neither branch with no host, such as one with an empty host, yields nothing.
    if (url.scheme() == kAppURLScheme || first == "www") return metadataForURL(url);
    if (first.empty()) return std::nullopt;
    return VTODeepLinkMetadata{VTODeepLinkTypeStation, first, std::nullopt};
}

std::shared_ptr<VTOStationFilter> stationFilterForType(VTODeepLinkType type, const std::optional<std::string>& identifier,
                                                       const std::optional<std::string>& title) {
    VTOStationFilterType filterType;
    switch (type) {
    case VTODeepLinkTypeGenre: filterType = VTOStationFilterTypeGenre; break;
    case VTODeepLinkTypeLanguage: filterType = VTOStationFilterTypeLanguage; break;
    case VTODeepLinkTypeTopic: filterType = VTOStationFilterTypeTopic; break;
    case VTODeepLinkTypeCity: filterType = VTOStationFilterTypeCity; break;
    case VTODeepLinkTypeCountry: filterType = VTOStationFilterTypeCountry; break;
    // Station and the three My stuff types have no filter.
    default: return nullptr;
    }
    auto filter = VTOStationFilter::filterWithType(filterType, identifier, title);
    filter->setQueryLocalized(true);
    return filter;
}

std::string typeToAnalyticsStationScreenName(const VTOStationFilter& filter) {
    // The same names as the lists the Discover tab opens.
    return VTOFilterGridViewController::typeToAnalyticsStationScreenName(filter);
}

}  // namespace deeplink

}  // namespace vantuo
