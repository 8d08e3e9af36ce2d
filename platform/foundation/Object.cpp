/*
 * Supplies Object's default valueForKey, which reports every key absent.
 */
#include "foundation/Object.h"

#include "foundation/Value.h"

namespace ns {

std::optional<Value> Object::valueForKey(std::string_view) const { return std::nullopt; }

}  // namespace ns
