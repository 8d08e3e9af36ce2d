/*
 * Finds the property an item is sorted by for alphabetical sections. Stations and filter values
 * answer with their classes' fixed selectors, other adopters with their own; an empty selector or
 * any other class gives none.
 */
#include "ui/kit/VTOCollatableModel.h"

#include "model/VTOStation.h"
#include "service/VTOStationFilter.h"

namespace vantuo {

std::optional<std::string> vto_collationSelectorForObject(const ns::Object& object) {
    if (dynamic_cast<const VTOStation*>(&object)) return VTOStation::collationSelector();
    if (dynamic_cast<const VTOStationFilter*>(&object)) return VTOStationFilter::collationSelector();
    if (auto* model = dynamic_cast<const VTOCollatableModel*>(&object)) {
        std::string selector = model->collationSelector();
        if (!selector.empty()) return selector;
    }
    return std::nullopt;
}

}  // namespace vantuo
