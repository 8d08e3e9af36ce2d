/*
 * Decodes one named group from a grouped search reply. "name" is read as it is, and "matches" goes
 * through a transformer that takes each match's "station" record and decodes it as a VTOStation. A
 * station that fails to decode only drops its own match and is logged. A "matches" value that is
 * not an array, or a null element inside it, fails the whole group with an invalid-JSON error.
 */
#include "model/VTOStationGrouping.h"

#include "foundation/Log.h"
#include "foundation/TerminalText.h"

namespace vantuo {

namespace {
// Registers the grouping class for archiving during static initialization.
[[maybe_unused]] const bool groupingRegistered = (mapping::registerArchivable<VTOStationGrouping>(), true);
}  // namespace

const mapping::KeyPathTable& VTOStationGrouping::JSONKeyPathsByPropertyKey() {
    static const mapping::KeyPathTable table{
        {"name", "name"},
        {"stations", "matches"},
    };
    return table;
}

mapping::ValueTransformerPtr VTOStationGrouping::JSONTransformerForKey(std::string_view key) {
    if (key == "stations") return stationsJSONTransformer();
    return nullptr;
}

const mapping::PropertyTable& VTOStationGrouping::properties() {
    static const mapping::PropertyTable table = mapping::PropertyTable::Builder<VTOStationGrouping>()
                                                    .add("name", &VTOStationGrouping::name_)
                                                    .add("stations", &VTOStationGrouping::stations_)
                                                    .build();
    return table;
}

mapping::ValueTransformerPtr VTOStationGrouping::stationsJSONTransformer() {
    static const auto transformer = mapping::ValueTransformer::withForward(
        [](const ns::Value& v, ns::Error* error) -> std::optional<ns::Value> {
            // A JSON null for "matches" is passed on as an empty value, not as an error.
            if (v.isNull()) return ns::Value();
            const ns::Array* matches = v.getArray();
            if (!matches) {
                // The error is written only when the caller passed somewhere to put it; otherwise
                // the failure shows only as nullopt.
                if (error)
                    *error = mapping::modelError(mapping::kModelErrorInvalidJSON,
                                                 "expected an array of matches, got " + mapping::detail::kindName(v));
                return std::nullopt;
            }
            ns::Array stations;
            for (std::size_t i = 0; i < matches->size(); ++i) {
                const ns::Value& match = (*matches)[i];
                if (match.isNull()) {
                    if (error)
                        *error = mapping::modelError(mapping::kModelErrorInvalidJSON,
                                                     "match " + std::to_string(i) + " is null");
                    return std::nullopt;
                }
                const ns::Value* record = match.find("station");
                // A match with no "station" entry is skipped without any log line.
                if (!record) continue;
                // A fresh error for each element, so an earlier failure's message cannot appear in
                // a later log line.
                ns::Error stationError;
                if (auto station = mapping::JSONAdapter::modelOfClass<VTOStation>(*record, &stationError)) {
                    stations.emplace_back(ns::ObjectPtr(std::move(station)));
                } else {
                    // The index counts positions in "matches", skipped ones included. For matches
                    // [good, {}, bad], one station is kept and "left out match 2" is logged.
                    ns::Log::info("mapping", "left out match " + std::to_string(i) + ": " +
                                                 ns::terminalQuoted(stationError.localizedDescription()));
                }
            }
            return ns::Value(std::move(stations));
        });
    return transformer;
}

}  // namespace vantuo
