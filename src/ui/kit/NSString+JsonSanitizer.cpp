/*
 * Copies UTF-8 text one code point at a time, keeping the original bytes of each code point kept
 * and dropping those ICU types as control or format.
 */
#include "ui/kit/NSString+JsonSanitizer.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace vantuo {

std::string stringByRemovingControlCharacters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        // U8_NEXT has already moved past an ill-formed sequence, so skipping drops it.
        if (c < 0) continue;
        const auto category = u_charType(c);
        if (category == U_CONTROL_CHAR || category == U_FORMAT_CHAR) continue;
        out.append(text.substr(start, i - start));
    }
    return out;
}

}  // namespace vantuo
