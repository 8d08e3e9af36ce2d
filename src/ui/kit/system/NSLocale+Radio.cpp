#include "ui/kit/system/NSLocale+Radio.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "foundation/Bundle.h"

namespace vantuo {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

}  // namespace

bool vto_uses24HourClock(std::string_view identifier) {
    // "en_US.UTF-8@euro" -> language "en", region "us".
    const auto end = identifier.find_first_of(".@");
    if (end != std::string_view::npos) identifier = identifier.substr(0, end);
    const auto sep = identifier.find_first_of("_-");
    const std::string language = lower(identifier.substr(0, sep));
    std::string region;
    if (sep != std::string_view::npos) {
        auto rest = identifier.substr(sep + 1);
        // A script subtag ("zh-Hant-TW") comes before the region.
        const auto next = rest.find_first_of("_-");
        if (next != std::string_view::npos && next == 4) rest = rest.substr(next + 1);
        region = lower(rest.substr(0, rest.find_first_of("_-")));
    }

    static constexpr std::array<std::string_view, 7> kTwelveHourLanguages = {"ar", "bn", "hi", "ko", "ur", "el", "fil"};
    if (std::find(kTwelveHourLanguages.begin(), kTwelveHourLanguages.end(), language) != kTwelveHourLanguages.end())
        return false;
    if (language == "en") {
        static constexpr std::array<std::string_view, 9> kRegions = {"", "us", "ca", "au", "nz", "in", "ph", "pk", "sg"};
        return std::find(kRegions.begin(), kRegions.end(), region) == kRegions.end();
    }
    if (language == "es") return region != "us";
    if (language == "zh") return region != "tw" && region != "hk";
    return true;
}

bool vto_uses24HourClock() { return vto_uses24HourClock(ns::Locale::currentIdentifier()); }

}  // namespace vantuo
