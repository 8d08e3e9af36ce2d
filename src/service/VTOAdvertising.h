#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vantuo {

// The advertising and promotion pieces this edition carries and never
// starts. Nothing here asks any ad service for anything: these are the
// names, sizes and tag rules the ad cells and the native-ad chain use, so
// that their holders behave as with no ad.
namespace VTOAdvertising {

// Localized property-list keys of the ad units and native templates.
inline constexpr const char* kSponsoredStationsHomeAdTagKey = "SponsoredStations.homeAdTag";
inline constexpr const char* kSponsoredStationsEditorTipsAdTagKey = "SponsoredStations.editorTipsAdTag";
inline constexpr const char* kPartnerHomeAdTagKey = "Partner.homeAdTag";
inline constexpr const char* kPartnerStationAdTagKey = "Partner.stationAdTag";
inline constexpr const char* kPartnerPrerollAdTagKey = "Partner.prerollAdTag";
inline constexpr const char* kSponsoredStationTemplateIdKey = "SponsoredStations.sponsoredStationTemplateId";
inline constexpr const char* kPartnerHomeTemplateIdKey = "Partner.homeTemplateId";
inline constexpr const char* kPartnerStationTemplateIdKey = "Partner.stationTemplateId";
inline constexpr const char* kPartnerPrerollTemplateIdKey = "Partner.prerollTemplateId";
inline constexpr const char* kRectBannerHomeAdTagKey = "RectBanner.homeAdTag";

// User defaults the native-ad chain would write.
inline constexpr const char* kPartnerHomeImageKey = "PartnerHomeImage";
inline constexpr const char* kPartnerStationImageKey = "PartnerStationImage";
inline constexpr const char* kPartnerPrerollImageKey = "PartnerPrerollImage";
inline constexpr const char* kForceTestTagsSponsoredHomeKey = "force_test_tags_sponsored_home";
inline constexpr const char* kForceClearTestTagsSponsoredHomeKey = "force_clear_test_tags_sponsored_home";

// Notifications of the chain and of the home footer's banner.
inline constexpr const char* kPartnerHomeImageUpdatedNotification = "PartnerHomeImageUpdated";
inline constexpr const char* kPartnerStationImageUpdatedNotification = "PartnerStationImageUpdated";
inline constexpr const char* kPartnerPrerollImageUpdatedNotification = "PartnerPrerollImageUpdated";
inline constexpr const char* kProhibitHomeAdBannerNotification = "prohibitHomeAdBanner";
inline constexpr const char* kAllowHomeAdBannerNotification = "allowHomeAdBanner";

// Native-ad assets a partner ad needs, both of them.
inline constexpr const char* kPartnerImageAsset = "PartnerImage";
inline constexpr const char* kPartnerWebviewAsset = "Webview";

// The banner row of the lists: it hosts a 320 x 50 banner view centred in a
// 52-point row; no data source ever hands it one.
struct AdTableViewCell {
    static constexpr const char* kReuseIdentifier = "VTOAdTableViewCell";
    static constexpr double kCellHeight = 52;
    static constexpr double kBannerWidth = 320;
    static constexpr double kBannerHeight = 50;
};

// The home footer's rectangle banner (300 x 250): its ad unit is the
// localized "RectBanner.homeAdTag" followed by "iPhone" or "iPad" (every
// idiom but the phone counts as iPad); absent without a tag. Nothing loads it.
inline constexpr double kRectBannerWidth = 300;
inline constexpr double kRectBannerHeight = 250;
std::optional<std::string> rectBannerAdUnit(const std::optional<std::string>& homeAdTag, bool phone);

// The six ad units of the sponsored home stations: the prefix (with "Test_"
// appended outside the production environment or with the test switch on)
// followed by 1 ... 6. None without a prefix.
std::vector<std::string> sponsoredHomeAdUnits(const std::optional<std::string>& prefix, long apiMode,
                                              bool forceTestTags);

// The edition tag of an interface language by its first two letters:
// Spanish "ES_", Portuguese "PT_", Polish "PL_", Danish "DK_", Swedish
// "SE_", Italian "IT_", any other "NET_".
std::string editionTagForLocalization(const std::string& localization);

// The tag followed by "_iPhone" or "_iPad", then each "XX_" replaced by the
// edition tag of the interface language.
std::string bannerTagWithLanguageChanges(const std::string& tag, bool phone, const std::string& localization);
// As above for this device and the bundle's running localization.
std::string bannerTagWithLanguageChanges(const std::string& tag);

}  // namespace VTOAdvertising

}  // namespace vantuo
