/*
 * Encodes parameters by handing the base serializer's query items to ns::encodeQuery.
 */
#include "service/VTOHTTPRequestSerializer.h"

#include "foundation/URL.h"

namespace vantuo {

std::string VTOHTTPRequestSerializer::queryString(const ns::Value& parameters) {
    return ns::encodeQuery(queryItemsFromParameters(parameters));
}

}  // namespace vantuo
