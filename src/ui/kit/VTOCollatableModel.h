#pragma once

#include <optional>
#include <string>

#include "foundation/Object.h"

namespace vantuo {

// Items that a list can sort into alphabetical sections name the string
// property they are sorted by. Stations and filter values answer through
// their own classes (name, localizedName); other model classes adopt this.
class VTOCollatableModel {
public:
    virtual ~VTOCollatableModel() = default;
    virtual std::string collationSelector() const = 0;
};

// The sorting property of an item's class, or none when the class cannot
// be collated.
std::optional<std::string> vto_collationSelectorForObject(const ns::Object& object);

}  // namespace vantuo
