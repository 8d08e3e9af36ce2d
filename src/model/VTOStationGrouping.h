#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mapping/JSONAdapter.h"
#include "mapping/ModelObject.h"
#include "model/VTOStation.h"

namespace vantuo {

// One named group of stations in the grouped replies of the station search
// routes ("categories").
class VTOStationGrouping : public mapping::ModelObject {
public:
    static constexpr const char* kClassName = "VTOStationGrouping";

    VTOStationGrouping() = default;

    static const mapping::KeyPathTable& JSONKeyPathsByPropertyKey();
    static mapping::ValueTransformerPtr JSONTransformerForKey(std::string_view key);
    static const mapping::PropertyTable& properties();

    // "matches": each element a record whose "station" is a station record.
    // An element without a station, or whose station does not decode, is
    // left out; a JSON null element makes the group undecodable.
    static mapping::ValueTransformerPtr stationsJSONTransformer();

    const std::optional<std::string>& name() const { return name_; }
    const std::vector<VTOStation>& stations() const { return stations_; }

    std::string className() const override { return kClassName; }
    const mapping::PropertyTable& propertyTable() const override { return properties(); }
    std::shared_ptr<mapping::ModelObject> copy() const override { return std::make_shared<VTOStationGrouping>(*this); }

private:
    std::optional<std::string> name_;
    std::vector<VTOStation> stations_;
};

}  // namespace vantuo
