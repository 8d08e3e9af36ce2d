#include "service/VTOHTTPRequestSerializer.h"

#include "foundation/URL.h"

std::string VTOHTTPRequestSerializer::queryString(const ns::Value& parameters) {
    return ns::encodeQuery(queryItemsFromParameters(parameters));
}
