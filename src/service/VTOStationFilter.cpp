/*
 * Describes one station listing as a value. Its type indexes a route and key table, and it also
 * holds an identifier, an optional station dictionary, a sort order and a localized flag. The
 * factories set the fields, and a fixed identifier replaces the caller's for three types. route()
 * and filterKey() read the table, and parameters() builds the request's parameters from the type,
 * identifier, station and sort order. The class is registered for archiving, and properties() and
 * JSONKeyPathsByPropertyKey() name its fields for the mapping layer.
 */
#include "service/VTOStationFilter.h"

#include <array>

#include "foundation/Format.h"
#include "service/VTOAPI.h"

namespace vantuo {

namespace {

// The registration runs during static initialization of this file; the comma expression turns it
// into a bool.
[[maybe_unused]] const bool registered = (mapping::registerArchivable<VTOStationFilter>(), true);

struct TypeInfo {
    const char* route;
    const char* filterKey;  // nullptr: the identifier is not sent
};

// Indexed by the type's numeric value, so the order has to match the enum. Several types share a
// route, and a null key sends no identifier.
constexpr std::array<TypeInfo, 18> kTypes = {{
    {"search/stationsbycountry", "country"},
    {"search/stationsbycity", "city"},
    {"search/stationsbygenre", "genre"},
    {"search/stationsbytopic", "topic"},
    {"search/stationsbylanguage", "language"},
    {"search/stations", "query"},
    {"search/stationsbyfamily", nullptr},
    {"search/stationsbyfamily", nullptr},
    {"search/othersbookmarked", "station"},
    {"search/othersbookmarked", "station"},
    {"search/localstations", nullptr},
    {"search/editorstips", nullptr},
    {"search/stations", nullptr},
    {"search/topstations", nullptr},
    {"user/recents", nullptr},
    {"user/bookmarks", "list"},
    {"user/bookmarks", "list"},
    {"search/recommended", nullptr},
}};

const TypeInfo* infoFor(VTOStationFilterType type) {
    // A type outside the table's 18 entries leaves both route and filterKey absent.
    return type < kTypes.size() ? &kTypes[type] : nullptr;
}

// The identifier types 15, 16 and 12 always carry, whatever was given.
std::optional<std::string> fixedIdentifier(VTOStationFilterType type) {
    switch (type) {
        case VTOStationFilterTypeMyStations:
            return "STATION";
        case VTOStationFilterTypeMyPodcasts:
            return "PODCAST";
        case VTOStationFilterTypePodcasts:
            return "Podcast";
        default:
            return std::nullopt;
    }
}

// A station key read as text: identifiers arrive as strings or numbers.
std::optional<std::string> textOf(const std::optional<ns::Value>& v) {
    if (!v) return std::nullopt;
    if (const std::string* s = v->getString()) return *s;
    // Integers become decimal text, so 42 becomes "42"; doubles go through formatv's "%@". Any
    // other kind of value gives none.
    if (v->isInteger()) return std::to_string(*v->getInt());
    if (v->isDouble()) return ns::formatv("%@", *v->getDouble());
    return std::nullopt;
}

const char* countryForLanguage(const std::string& language) {
    static constexpr std::pair<const char*, const char*> kCountries[] = {
        {"de", "Germany"}, {"da", "Denmark"}, {"es", "Spain"},  {"fr", "France"},
        {"it", "Italy"},   {"pl", "Poland"},  {"pt", "Portugal"}, {"sv", "Sweden"},
    };
    for (const auto& [code, country] : kCountries)
        if (language == code) return country;
    // Unlike the locale table in the session manager, this table has no entries for ja, ko, nl, zh
    // or ru, so those languages give "USA".
    return "USA";
}

}  // namespace

std::shared_ptr<VTOStationFilter> VTOStationFilter::filterWithType(VTOStationFilterType type) {
    return filterWithType(type, std::nullopt, std::nullopt);
}

std::shared_ptr<VTOStationFilter> VTOStationFilter::filterWithType(VTOStationFilterType type,
                                                                   std::optional<std::string> identifier) {
    return filterWithType(type, std::move(identifier), std::nullopt);
}

std::shared_ptr<VTOStationFilter> VTOStationFilter::filterWithType(VTOStationFilterType type,
                                                                   std::optional<std::string> identifier,
                                                                   std::optional<std::string> localizedName) {
    auto filter = std::make_shared<VTOStationFilter>();
    filter->type_ = type;
    auto fixed = fixedIdentifier(type);
    // A fixed identifier always wins: MyStations made with "x" gets "STATION".
    filter->identifier_ = fixed ? std::move(fixed) : std::move(identifier);
    filter->localizedName_ = std::move(localizedName);
    return filter;
}

std::shared_ptr<VTOStationFilter> VTOStationFilter::stationFilterWithType(VTOStationFilterType type,
                                                                          ns::Value station) {
    auto filter = std::make_shared<VTOStationFilter>();
    filter->type_ = type;
    // The identifier comes from the station's "uid", read as text. The station is kept for the
    // family parameters, and the localized name stays unset, so description() is empty.
    filter->identifier_ = textOf(station.valueForKey("uid"));
    filter->station_ = std::move(station);
    return filter;
}

const mapping::KeyPathTable& VTOStationFilter::JSONKeyPathsByPropertyKey() {
    // Only these three fields come from JSON, with the identifier read from "systemEnglish"; sort
    // order, localized flag and station are not mapped.
    static const mapping::KeyPathTable table{
        {"type", "type"},
        {"identifier", "systemEnglish"},
        {"localizedName", "localized"},
    };
    return table;
}

const mapping::PropertyTable& VTOStationFilter::properties() {
    // The archiving table covers all six fields, including those that JSON does not fill.
    static const mapping::PropertyTable table = mapping::PropertyTable::Builder<VTOStationFilter>()
                                                    .add("type", &VTOStationFilter::type_)
                                                    .add("identifier", &VTOStationFilter::identifier_)
                                                    .add("localizedName", &VTOStationFilter::localizedName_)
                                                    .add("sortOrder", &VTOStationFilter::sortOrder_)
                                                    .add("queryLocalized", &VTOStationFilter::queryLocalized_)
                                                    .add("station", &VTOStationFilter::station_)
                                                    .build();
    return table;
}

std::optional<std::string> VTOStationFilter::route() const {
    if (const TypeInfo* info = infoFor(type_)) return std::string(info->route);
    return std::nullopt;
}

std::optional<std::string> VTOStationFilter::filterKey() const {
    const TypeInfo* info = infoFor(type_);
    if (info && info->filterKey) return std::string(info->filterKey);
    return std::nullopt;
}

std::optional<std::string> VTOStationFilter::sortValue() const {
    switch (sortOrder_) {
        case VTOStationSortOrderDefault:
            return "DEFAULT";
        case VTOStationSortOrderStationName:
            return "STATION_NAME";
        case VTOStationSortOrderRank:
            return "RANK";
    }
    // Any sort value outside the three cases gives no sorttype parameter.
    return std::nullopt;
}

ns::Dictionary VTOStationFilter::parameters() const {
    ns::Dictionary params;
    if (auto key = filterKey()) {
        // A type with a key sends the identifier only when there is one; otherwise neither key nor
        // value is sent.
        if (identifier_) params[*key] = *identifier_;
    } else if (type_ == VTOStationFilterTypeFamily || type_ == VTOStationFilterTypeFamilyPodcasts) {
        // Used when the station has no "familyNames" or when its first entry is not text.
        std::string family = "--NOFAMILY--";
        if (auto families = station_.valueForKey("familyNames"); families && families->size() > 0) {
            if (auto first = textOf((*families)[0])) family = *first;
        }
        const auto stationType = station_.valueForKey("type");
        // A Family filter whose station has a nonzero "type" also counts as a podcast, so it sends
        // stationtype "podcast".
        const bool podcast = type_ == VTOStationFilterTypeFamilyPodcasts || (stationType && stationType->asInt() != 0);
        params["family"] = family;
        params["stationtype"] = podcast ? "podcast" : "radio_station";
    } else if (type_ == VTOStationFilterTypePodcasts) {
        params["facets"] =
            ns::formatv("stationType:PODCAST,country:%@", countryForLanguage(vantuo::vto_applicationLanguageKey()));
        params["query"] = "";
    }

    // These two types send sortalphabetical instead of sorttype: "true" only for the station-name
    // order, "false" for every other order.
    if (type_ == VTOStationFilterTypeMyStations || type_ == VTOStationFilterTypeMyPodcasts) {
        params["sortalphabetical"] = sortOrder_ == VTOStationSortOrderStationName ? "true" : "false";
    } else if (auto sort = sortValue()) {
        params["sorttype"] = *sort;
    }

    // islocalized is sent only when set; it is never sent as "false".
    if (queryLocalized_) params["islocalized"] = "true";
    return params;
}

// Falls back to an empty string when no localized name was given.
std::string VTOStationFilter::description() const { return localizedName_.value_or(""); }

}  // namespace vantuo
