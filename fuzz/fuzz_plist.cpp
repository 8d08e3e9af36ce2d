// XML property lists, as settings and key-value files are read back. What
// reads must write again, and the written form must read back to the same
// value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/Archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view xml(reinterpret_cast<const char*>(data), size);
    auto value = ns::PropertyList::parseXML(xml);
    if (!value || !ns::PropertyList::isValid(*value)) return 0;
    const std::string written = ns::PropertyList::toXML(*value);
    if (written.empty()) return 0;
    auto again = ns::PropertyList::parseXML(written);
    if (!again) __builtin_trap();
    if (ns::PropertyList::toXML(*again) != written) __builtin_trap();
    return 0;
}
