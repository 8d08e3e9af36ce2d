#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Value.h"
#include "rx/Signal.h"
#include "service/VTOStationFilter.h"

namespace vantuo {

using VTOStationFilterList = std::vector<std::shared_ptr<VTOStationFilter>>;

// The values by which the catalogue can be browsed (countries, cities,
// genres, topics, languages), as filters of the matching type ready for the
// station store. Each operation returns a signal that sends one list (absent
// when the reply does not decode) and completes, or fails with the
// request's error. No state.
class VTOStationFilterStore {
public:
    static std::shared_ptr<VTOStationFilterStore> sharedStore();

    // Every value of the type (0 to 4).
    rx::Signal<std::optional<VTOStationFilterList>> fetchAllFiltersFor(VTOStationFilterType type);
    // The first n values of the service's short list of the type.
    rx::Signal<std::optional<VTOStationFilterList>> fetchTopFiltersFor(VTOStationFilterType type, unsigned long count);
    // The cities of a country filter (its own parameters go along).
    rx::Signal<std::optional<VTOStationFilterList>> fetchCitiesForCountryFilter(
        const std::shared_ptr<VTOStationFilter>& countryFilter);

    // The route of the full list, "" for types above 4.
    static std::string typeToPath(VTOStationFilterType type);
    // The "list" value of the short list, "" for types above 4.
    static std::string typeToListParam(VTOStationFilterType type);
    // Copies of the records, each with "type" set; records that are no
    // dictionaries are kept as they are (and then fail to decode).
    static ns::Array addType(VTOStationFilterType type, const ns::Array& records);
    // The records decoded as filters of the type, all or nothing.
    static std::optional<VTOStationFilterList> filtersFromReply(VTOStationFilterType type, const ns::Value& reply,
                                                                std::optional<std::size_t> limit = std::nullopt);
};

}  // namespace vantuo
