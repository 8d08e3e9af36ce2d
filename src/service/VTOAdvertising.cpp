/*
 * Builds ad-unit names and banner tag strings from localized tags, the device idiom and the
 * interface language, and makes no requests of its own. The one-argument
 * bannerTagWithLanguageChanges reads the device idiom and the bundle's first preferred
 * localization. It hands them to the three-argument form, which appends the idiom suffix and swaps
 * in the edition tag that editionTagForLocalization picks.
 */
#include "service/VTOAdvertising.h"

#include "device/Device.h"
#include "foundation/Bundle.h"

namespace vantuo {

namespace VTOAdvertising {

std::optional<std::string> rectBannerAdUnit(const std::optional<std::string>& homeAdTag, bool phone) {
    // An empty tag counts as absent, so a unit named just "iPhone" or "iPad" is never produced.
    if (!homeAdTag || homeAdTag->empty()) return std::nullopt;
    return *homeAdTag + (phone ? "iPhone" : "iPad");
}

std::vector<std::string> sponsoredHomeAdUnits(const std::optional<std::string>& prefix, long apiMode,
                                              bool forceTestTags) {
    if (!prefix || prefix->empty()) return {};
    std::string base = *prefix;
    // Any nonzero mode switches to test units, so prefix "Home_" with mode 1 yields "Home_Test_1"
    // through "Home_Test_6".
    if (apiMode != 0 || forceTestTags) base += "Test_";
    std::vector<std::string> units;
    for (unsigned i = 1; i <= 6; ++i) units.push_back(base + std::to_string(i));
    return units;
}

std::string editionTagForLocalization(const std::string& localization) {
    static const std::pair<const char*, const char*> kEditions[] = {
        {"es", "ES_"}, {"pt", "PT_"}, {"pl", "PL_"}, {"da", "DK_"}, {"sv", "SE_"}, {"it", "IT_"}};
    // substr copes with inputs shorter than two characters: an empty localization gives an empty
    // language, which matches nothing and falls through to "NET_".
    const std::string language = localization.substr(0, 2);
    for (const auto& [prefix, tag] : kEditions)
        if (language == prefix) return tag;
    return "NET_";
}

std::string bannerTagWithLanguageChanges(const std::string& tag, bool phone, const std::string& localization) {
    std::string result = tag + (phone ? "_iPhone" : "_iPad");
    const std::string edition = editionTagForLocalization(localization);
    // The search resumes past the inserted edition tag so it is never rescanned; with "pt",
    // "XX_Top" becomes "PT_Top_iPhone" on a phone.
    for (std::size_t at = result.find("XX_"); at != std::string::npos; at = result.find("XX_", at + edition.size()))
        result.replace(at, 3, edition);
    return result;
}

std::string bannerTagWithLanguageChanges(const std::string& tag) {
    const auto localizations = ns::Bundle::main().preferredLocalizations();
    // With no preferred localization English is assumed, which selects "NET_".
    return bannerTagWithLanguageChanges(tag, device::Device::userInterfaceIdiom() == device::UserInterfaceIdiom::Phone,
                                        localizations.empty() ? std::string("en") : localizations.front());
}

}  // namespace VTOAdvertising

}  // namespace vantuo
