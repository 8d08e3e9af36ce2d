#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Value.h"
#include "mapping/JSONAdapter.h"
#include "mapping/ModelObject.h"

namespace vantuo {

// The kinds of station query the web service answers.
enum VTOStationFilterType : unsigned long {
    VTOStationFilterTypeCountry = 0,
    VTOStationFilterTypeCity = 1,
    VTOStationFilterTypeGenre = 2,
    VTOStationFilterTypeTopic = 3,
    VTOStationFilterTypeLanguage = 4,
    VTOStationFilterTypeSearch = 5,
    VTOStationFilterTypeFamily = 6,
    VTOStationFilterTypeFamilyPodcasts = 7,
    VTOStationFilterTypeSimilarStations = 8,
    VTOStationFilterTypeSimilarPodcasts = 9,
    VTOStationFilterTypeLocal = 10,
    VTOStationFilterTypeEditorTips = 11,
    VTOStationFilterTypePodcasts = 12,
    VTOStationFilterTypeTopStations = 13,
    VTOStationFilterTypeRecents = 14,
    VTOStationFilterTypeMyStations = 15,
    VTOStationFilterTypeMyPodcasts = 16,
    VTOStationFilterTypeRecommended = 17,
};

enum VTOStationSortOrder : unsigned long {
    VTOStationSortOrderDefault = 0,
    VTOStationSortOrderStationName = 1,
    VTOStationSortOrderRank = 2,
};

// One station query of the web service: which kind of list, for which
// value, in which order. It names its own route and request parameters.
//
// As JSON (a filter value offered by the service): "type", "systemEnglish"
// (the identifier) and "localized" (the display name). Equality and hash
// cover all six properties.
class VTOStationFilter : public mapping::ModelObject {
public:
    static constexpr const char* kClassName = "VTOStationFilter";

    VTOStationFilter() = default;

    // Each makes a filter sorted by rank and not localized. Types 15, 16 and
    // 12 always carry the identifier "STATION", "PODCAST" and "Podcast".
    static std::shared_ptr<VTOStationFilter> filterWithType(VTOStationFilterType type);
    static std::shared_ptr<VTOStationFilter> filterWithType(VTOStationFilterType type,
                                                            std::optional<std::string> identifier);
    static std::shared_ptr<VTOStationFilter> filterWithType(VTOStationFilterType type,
                                                            std::optional<std::string> identifier,
                                                            std::optional<std::string> localizedName);
    // The filter about a station (a VTOStation or a station dictionary): the
    // identifier is the station's "uid".
    static std::shared_ptr<VTOStationFilter> stationFilterWithType(VTOStationFilterType type, ns::Value station);

    static const mapping::KeyPathTable& JSONKeyPathsByPropertyKey();
    static const mapping::PropertyTable& properties();

    // Lists sort and index filters by this key.
    static std::string collationSelector() { return "localizedName"; }

    VTOStationFilterType type() const { return type_; }
    const std::optional<std::string>& identifier() const { return identifier_; }
    const std::optional<std::string>& localizedName() const { return localizedName_; }
    VTOStationSortOrder sortOrder() const { return sortOrder_; }
    void setSortOrder(VTOStationSortOrder order) { sortOrder_ = order; }
    bool queryLocalized() const { return queryLocalized_; }
    void setQueryLocalized(bool on) { queryLocalized_ = on; }
    // The station a family or similar-stations list is about, read by key
    // ("uid", "familyNames", "type").
    const ns::Value& station() const { return station_; }
    void setStation(ns::Value station) { station_ = std::move(station); }

    // The route of the type; absent above 17.
    std::optional<std::string> route() const;
    // The parameter that carries the identifier; absent for types that send
    // none.
    std::optional<std::string> filterKey() const;
    // The "sorttype" of the sort order; absent for an unknown order.
    std::optional<std::string> sortValue() const;
    // The request parameters, all strings.
    ns::Dictionary parameters() const;

    std::string className() const override { return kClassName; }
    const mapping::PropertyTable& propertyTable() const override { return properties(); }
    std::shared_ptr<mapping::ModelObject> copy() const override { return std::make_shared<VTOStationFilter>(*this); }
    // The display name.
    std::string description() const override;

private:
    VTOStationFilterType type_ = VTOStationFilterTypeCountry;
    std::optional<std::string> identifier_;
    std::optional<std::string> localizedName_;
    VTOStationSortOrder sortOrder_ = VTOStationSortOrderRank;
    bool queryLocalized_ = false;
    ns::Value station_;
};

}  // namespace vantuo
