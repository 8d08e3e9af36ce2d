// Sponsored stations that native ads bring: the six sponsored home slots
// and the sponsored editor's tip.

#include <algorithm>
#include <cctype>

#include "data/FetchRequest.h"
#include "foundation/Log.h"
#include "model/EntityManager.h"
#include "model/Model.h"
#include "sdk/Ads.h"

namespace vantuo {

using cd::key;

namespace {

// The sponsored home slots run from 1 to 6 inclusive, and sponsoredHomeSlotForAdUnit rejects any
// number outside this range.
constexpr long kFirstSponsoredHomeSlot = 1;
constexpr long kLastSponsoredHomeSlot = 6;
// The sponsored tip leads the editor's picks (theirs count from 0).
constexpr long kSponsoredEditorRank = -1;

// Reads the named text asset and lowercases it byte by byte, so only "1", "true" or "yes" in any
// case count as set. A missing asset reads as empty and so as false: "TRUE" gives true, while "on"
// gives false.
bool nativeAdFlag(const sdk::NativeCustomTemplateAd& ad, const char* asset) {
    auto text = ad.stringForKey(asset).value_or("");
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text == "1" || text == "true" || text == "yes";
}

}  // namespace

// Takes the digits after the last underscore of the ad unit ID. For example, "x_03" gives "03",
// which is 3 and so slot 3. "x_7" is out of range and gives nullopt, and "x_123" fails the
// digit-count check.
std::optional<long> EntityManager::sponsoredHomeSlotForAdUnit(const std::string& adUnitID) {
    const auto underscore = adUnitID.rfind('_');
    if (underscore == std::string::npos) return std::nullopt;
    const std::string digits = adUnitID.substr(underscore + 1);
    // At most two digits, all of them decimal, are accepted before stol runs, so stol never meets
    // an overflowing or non-numeric string.
    if (digits.empty() || digits.size() > 2 ||
        !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    const long slot = std::stol(digits);
    if (slot < kFirstSponsoredHomeSlot || slot > kLastSponsoredHomeSlot) return std::nullopt;
    return slot;
}

// Skips an ad whose subdomain asset is missing or empty. Otherwise it finds or creates that
// station inside an import, copies the sponsored texts and flags onto it, lets the caller place
// it, and saves.
void EntityManager::makeSponsoredStation(const sdk::NativeCustomTemplateAd& ad,
                                         const std::function<void(const cd::ManagedObjectPtr&)>& place) {
    const auto subdomain = ad.stringForKey(kSponsoredSubdomainAsset);
    if (!subdomain || subdomain->empty()) {
        ns::Log::warning("data", "a sponsored ad without a station's subdomain is left out");
        return;
    }
    performImport([&](const cd::ManagedObjectContextPtr& context) {
        // Passing true for both create and request makes a row for an unknown subdomain and asks
        // the server for the station.
        auto row = stationWithSubdomain(ns::Value(*subdomain), context, true, true, std::nullopt, false);
        if (!row) return;
        row->setValue("sponsoredText", ns::Value(ad.stringForKey(kSponsoredTextAsset).value_or("")));
        row->setValue("sponsoredDescriptionText", ns::Value(ad.stringForKey(kSponsoredDescriptionAsset).value_or("")));
        row->setValue("sponsoredColored", nativeAdFlag(ad, kSponsoredColoredAsset));
        row->setValue("sponsoredLogoBackground", nativeAdFlag(ad, kSponsoredLogoBackgroundAsset));
        // The caller's fields are set before the save, so they are stored together with the
        // sponsored ones.
        place(row);
        saveLocalContext(context);
    });
}

void EntityManager::configureHomeStationWithNativeCustomTemplateAd(const RadioRestAPIRequests::NativeAdPtr& ad,
                                                                   const sdk::AdLoader& loader) {
    const auto slot = sponsoredHomeSlotForAdUnit(loader.adUnitID());
    if (!ad || !slot) return;
    // Empties this slot first, so a station that held the slot before the new ad leaves the
    // sponsored section.
    clearHomeStationForAdLoader(loader);
    // The client keeps the ad keyed by the slot's decimal text, for example "3".
    if (auto client = restClient()) client->nativeAdsForHome()[std::to_string(*slot)] = ad;
    makeSponsoredStation(*ad, [&](const cd::ManagedObjectPtr& row) {
        row->setValue("sectionPosition", model::kSectionSponsored);
        row->setValue("homeSponsoredPosition", *slot);
    });
}

void EntityManager::configureEditorTipStationWithNativeCustomTemplateAd(const RadioRestAPIRequests::NativeAdPtr& ad,
                                                                        const sdk::AdLoader&) {
    if (!ad) return;
    if (auto client = restClient()) client->setNativeAdEditorTip(ad);
    makeSponsoredStation(*ad, [](const cd::ManagedObjectPtr& row) {
        row->setValue("sponsored", true);
        row->setValue("editorTip", true);
        // A rank of -1 sorts the sponsored tip ahead of the editor's picks, whose ranks start at
        // 0.
        row->setValue("editorRank", kSponsoredEditorRank);
    });
}

// Moves every sponsored station at this loader's slot back to no section, with position 0. Nothing
// is saved when no row matches or the ad unit ID yields no slot.
void EntityManager::clearHomeStationForAdLoader(const sdk::AdLoader& loader) {
    const auto slot = sponsoredHomeSlotForAdUnit(loader.adUnitID());
    if (!slot) return;
    performImport([&](const cd::ManagedObjectContextPtr& context) {
        cd::FetchRequest fetch(model::kStationEntity);
        fetch.predicate = key("sectionPosition") == model::kSectionSponsored && key("homeSponsoredPosition") == *slot;
        auto rows = context->executeFetchRequest(fetch);
        if (!rows || rows->empty()) return;
        for (const auto& row : *rows) {
            row->setValue("sectionPosition", model::kSectionNone);
            row->setValue("homeSponsoredPosition", 0);
        }
        saveLocalContext(context);
    });
}

}  // namespace vantuo
