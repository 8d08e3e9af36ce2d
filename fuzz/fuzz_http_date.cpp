// Protocol dates: HTTP (Expires, Last-Modified), RFC 1123 with zones (feeds)
// and ISO 8601. A parsed date formats, and the formatted text parses back to
// the same second.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "foundation/Calendar.h"
#include "foundation/Codec.h"

namespace {
void roundTrip(ns::Date parsed) {
    const ns::Date d(std::floor(parsed.timeIntervalSince1970()));
    const std::string http = ns::DateFormat::formatHTTPDate(d);
    auto back = ns::DateFormat::parseHTTPDate(http);
    const double whole = std::floor(d.timeIntervalSince1970());
    if (!back || back->timeIntervalSince1970() != whole) __builtin_trap();
    const std::string iso = ns::Codec::formatISO8601UTC(d);
    auto isoBack = ns::Codec::parseISO8601UTC(iso);
    if (!isoBack || isoBack->timeIntervalSince1970() != whole) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (auto parse : {ns::DateFormat::parseHTTPDate, ns::DateFormat::parseRFC1123, ns::DateFormat::parseISO8601,
                       ns::Codec::parseISO8601UTC}) {
        if (auto d = parse(text); d && d->timeIntervalSince1970() >= ns::Codec::kFirstFourDigitYearSeconds &&
                                  d->timeIntervalSince1970() < ns::Codec::kLastFourDigitYearSeconds)
            roundTrip(*d);
    }
    // Any double, as an archive or a numeric cookie expiry can carry one,
    // must format without undefined behaviour.
    if (size >= sizeof(double)) {
        double seconds;
        std::memcpy(&seconds, data, sizeof seconds);
        (void)ns::Codec::formatISO8601UTC(ns::Date(seconds), true);
        (void)ns::DateFormat::formatHTTPDate(ns::Date(seconds));
        (void)ns::DateFormat::formatISO8601(ns::Date(seconds));
    }
    return 0;
}
