// The native-ad chain: partner images for the home, the station page and
// the pre-roll, and the sponsored stations of the home and the editor's
// picks. Nothing in the application starts it.

#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "model/EntityManager.h"
#include "service/RadioRestAPI.h"
#include "service/VTOAPI.h"
#include "service/VTOAdvertising.h"
#include "model/PictureDecoder.h"

namespace vantuo {

namespace {

// Asks the ad service for native custom-template ads and turns each answer into a partner picture
// or a sponsored station, each answer asking for the next ads. Every request makes an
// sdk::AdLoader that adLoaderSet_ keeps until its delegate answer arrives, and the loader's unit
// name, matched against the configured tags, says which kind of ad came back. Partner pictures are
// decoded off the main thread and stored as PNG in the user defaults, then announced by
// notification; sponsored ads go to the entity manager. The home partner's answer, success or
// failure, asks for the sponsored home units; a sponsored home success, or the failure of the unit
// whose name ends in "6", asks for the station and pre-roll partner ads. partnerAnswers_ numbers
// the answers of each partner kind so that only the latest one is stored.
std::optional<std::string> nativeAdInfoText(const char* keyPath) {
    const ns::Value info(ns::Bundle::main().infoDictionary());
    auto value = info.valueForKeyPath(keyPath);
    if (!value || !value->getString() || value->getString()->empty()) return std::nullopt;
    return *value->getString();
}

// A substring match: "abc_home_3" holds the tag "home". An absent or empty tag matches nothing,
// since an empty string would otherwise be found in every unit.
bool unitHoldsTag(const std::string& unit, const std::optional<std::string>& tag) {
    return tag && !tag->empty() && unit.find(*tag) != std::string::npos;
}

}  // namespace

// --- requests ------------------------------------------------------------------------------------

void RadioRestAPI::requestHomeNativePartnerAd() { requestNativeAdForAdUnitId(partnerHomeAdTag()); }

// Every unit name sponsoredHomeAdUnits returns gets a loader of its own, so each sponsored slot
// answers separately.
void RadioRestAPI::requestHomeNativeSponsoredAds() {
    const bool test = ns::UserDefaults::standard().boolForKey(VTOAdvertising::kForceTestTagsSponsoredHomeKey);
    for (const auto& unit : VTOAdvertising::sponsoredHomeAdUnits(sponsoredStationsHomeAdTagPrefix(),
                                                                 static_cast<long>(VTOAPI::APIMode()), test))
        requestNativeAdForAdUnitId(unit);
}

void RadioRestAPI::requestStationNativePartnerAd() { requestNativeAdForAdUnitId(partnerStationAdTag()); }

void RadioRestAPI::requestPrerollNativePartnerAd() { requestNativeAdForAdUnitId(partnerPrerollAdTag()); }

void RadioRestAPI::requestEditorTippNativeSponsoredStationAd() {}

// The set holds the loader until forgetAdLoader drops it when the answer arrives. The delegate is
// weak, so a pending loader does not keep this client alive.
void RadioRestAPI::requestNativeAdForAdUnitId(const std::optional<std::string>& adUnitID) {
    if (!adUnitID || adUnitID->empty()) return;
    auto loader = sdk::AdLoader::create(*adUnitID, {sdk::kAdLoaderAdTypeNativeCustomTemplate});
    adLoaderSet_.insert(loader);
    loader->setDelegate(weak_from_this());
    loader->loadRequest({});
}

// The search starts from the sponsored key and takes the first partner tag the unit holds, in the
// order home, station, pre-roll. The result has one template ID, or none when the Info key is
// missing or empty.
std::vector<std::string> RadioRestAPI::nativeCustomTemplateIDsForAdLoader(sdk::AdLoader& loader) {
    const char* key = VTOAdvertising::kSponsoredStationTemplateIdKey;
    if (unitHoldsTag(loader.adUnitID(), partnerHomeAdTag()))
        key = VTOAdvertising::kPartnerHomeTemplateIdKey;
    else if (unitHoldsTag(loader.adUnitID(), partnerStationAdTag()))
        key = VTOAdvertising::kPartnerStationTemplateIdKey;
    else if (unitHoldsTag(loader.adUnitID(), partnerPrerollAdTag()))
        key = VTOAdvertising::kPartnerPrerollTemplateIdKey;
    if (auto id = nativeAdInfoText(key)) return {*id};
    return {};
}

// Partner tags are tested before the sponsored ones, so a unit holding both counts as a partner.
// With no tags configured, every unit is Unknown.
RadioRestAPI::NativeAdKind RadioRestAPI::nativeAdKindForAdUnit(const std::string& adUnitID) const {
    if (unitHoldsTag(adUnitID, partnerHomeAdTag())) return NativeAdKind::HomePartner;
    if (unitHoldsTag(adUnitID, partnerStationAdTag())) return NativeAdKind::StationPartner;
    if (unitHoldsTag(adUnitID, partnerPrerollAdTag())) return NativeAdKind::PrerollPartner;
    if (unitHoldsTag(adUnitID, sponsoredStationsHomeAdTagPrefix())) return NativeAdKind::SponsoredHome;
    if (unitHoldsTag(adUnitID, sponsoredStationsEditorTipsAdTag())) return NativeAdKind::SponsoredEditorTip;
    return NativeAdKind::Unknown;
}

// Matched by address because the delegate receives a reference, not the shared_ptr. A loader that
// is not in the set leaves the set unchanged.
void RadioRestAPI::forgetAdLoader(const sdk::AdLoader& loader) {
    std::erase_if(adLoaderSet_, [&](const std::shared_ptr<sdk::AdLoader>& l) { return l.get() == &loader; });
}

void RadioRestAPI::requestNativeAdsAfterSponsoredHome() {
    requestStationNativePartnerAd();
    requestPrerollNativePartnerAd();
    requestEditorTippNativeSponsoredStationAd();
}

// --- answers -------------------------------------------------------------------------------------

void RadioRestAPI::didReceiveNativeCustomTemplateAd(sdk::AdLoader& loader,
                                                    const std::shared_ptr<sdk::NativeCustomTemplateAd>& ad) {
    // The service keeps the loader alive for the length of this call.
    forgetAdLoader(loader);
    // Written before the null check, so an answer without an ad still records a date.
    setLastSuccessfulRequestDateForURL(ns::URL::parse(loader.adUnitID()));
    if (!ad) return;
    auto em = EntityManager::sharedInstance();
    switch (const auto kind = nativeAdKindForAdUnit(loader.adUnitID())) {
    case NativeAdKind::HomePartner:
    case NativeAdKind::StationPartner:
    case NativeAdKind::PrerollPartner:
        receivePartnerAd(kind, ad);
        break;
    case NativeAdKind::SponsoredHome:
        // With the force-clear flag set, the slot's station is cleared instead of filled. Either
        // way the chain goes on.
        if (ns::UserDefaults::standard().boolForKey(VTOAdvertising::kForceClearTestTagsSponsoredHomeKey))
            em->clearHomeStationForAdLoader(loader);
        else
            em->configureHomeStationWithNativeCustomTemplateAd(ad, loader);
        // Each sponsored home answer that arrives calls this.
        requestNativeAdsAfterSponsoredHome();
        break;
    case NativeAdKind::SponsoredEditorTip:
        em->configureEditorTipStationWithNativeCustomTemplateAd(ad, loader);
        break;
    case NativeAdKind::Unknown:
        break;
    }
}

// Mirrors the success path, but records no last-success date.
void RadioRestAPI::didFailToReceiveAdWithError(sdk::AdLoader& loader, const ns::Error&) {
    forgetAdLoader(loader);
    auto em = EntityManager::sharedInstance();
    switch (const auto kind = nativeAdKindForAdUnit(loader.adUnitID())) {
    case NativeAdKind::HomePartner:
    case NativeAdKind::StationPartner:
    case NativeAdKind::PrerollPartner:
        failPartnerAd(kind);
        break;
    case NativeAdKind::SponsoredHome:
        em->clearHomeStationForAdLoader(loader);
        // The last of the six carries the chain on.
        if (loader.adUnitID().ends_with("6")) requestNativeAdsAfterSponsoredHome();
        break;
    case NativeAdKind::SponsoredEditorTip:
        // Clears all editor sponsored stations, not only this loader's.
        em->clearEditorSponsoredStations();
        break;
    case NativeAdKind::Unknown:
        break;
    }
}

// --- partner images ------------------------------------------------------------------------------

namespace {

// Pairs the user-defaults key of a partner picture with the notification that announces it.
struct PartnerAdNames {
    const char* imageKey;
    const char* notification;
};

// Home wins when both flags are set. With neither flag set, the pre-roll names are used, so any
// kind other than home or station gets the pre-roll names.
PartnerAdNames partnerAdNames(bool home, bool station) {
    if (home) return {VTOAdvertising::kPartnerHomeImageKey, VTOAdvertising::kPartnerHomeImageUpdatedNotification};
    if (station)
        return {VTOAdvertising::kPartnerStationImageKey, VTOAdvertising::kPartnerStationImageUpdatedNotification};
    return {VTOAdvertising::kPartnerPrerollImageKey, VTOAdvertising::kPartnerPrerollImageUpdatedNotification};
}

}  // namespace

// The caller has already checked that ad is not null. The ad needs both the image asset and the
// webview string; if either is missing, nothing is stored and no counter moves.
void RadioRestAPI::receivePartnerAd(NativeAdKind kind, const std::shared_ptr<sdk::NativeCustomTemplateAd>& ad) {
    const auto image = ad->imageForKey(VTOAdvertising::kPartnerImageAsset);
    if (!image || !ad->stringForKey(VTOAdvertising::kPartnerWebviewAsset)) {
        ns::Log::info("ads", "a partner ad without its picture or its page is left out");
        return;
    }
    // Two home answers in a row get 1 and then 2. When the first picture finishes decoding, the
    // counter reads 2, not 1, so that picture is dropped.
    const std::uint64_t answer = ++partnerAnswers_[kind];
    // Held weakly, so a client dropped while the picture decodes ends the work.
    std::weak_ptr<RadioRestAPI> weak = weak_from_this();
    // Pictures from outside are decoded away from the main thread, within
    // the image bounds; only a picture that decoded is kept, as PNG. The
    // program that shows pictures installs the decoder; the terminal player
    // has none and keeps no partner picture.
    ns::DispatchQueue::global(ns::DispatchQueue::QoS::Utility)->async([weak, kind, ad, bytes = *image, answer] {
        // Drawn across a screen's width: the largest any screen shows.
        ns::Data png = model::pictureAsPNG(bytes, 0);
        // Back on the main thread, because partnerAnswers_, the ad storage and the chain belong to
        // it.
        ns::DispatchQueue::main()->async([weak, kind, ad, png = std::move(png), answer] {
            auto self = weak.lock();
            if (!self || self->partnerAnswers_[kind] != answer) return;
            if (png.empty()) {
                ns::Log::info("ads", "a partner ad whose picture does not decode is left out");
                return;
            }
            const auto names = partnerAdNames(kind == NativeAdKind::HomePartner, kind == NativeAdKind::StationPartner);
            // The PNG is stored before the notification is posted, so observers read the new
            // picture.
            ns::UserDefaults::standard().set(names.imageKey, ns::Value(png));
            // The home partner keeps its ad in the home storage, starts the sponsored home
            // requests and posts at once. The station and pre-roll partners post ASAP instead.
            if (kind == NativeAdKind::HomePartner) {
                self->nativeAdsForHome()[kPartnerHomeKey] = ad;
                self->requestHomeNativeSponsoredAds();
                self->postPartnerImageChangeNotificationWithName(names.notification,
                                                                 ns::NotificationQueue::PostingStyle::Now);
                return;
            }
            if (kind == NativeAdKind::StationPartner)
                self->setNativeAdStation(ad);
            else
                self->setNativeAdPreroll(ad);
            self->postPartnerImageChangeNotificationWithName(names.notification,
                                                             ns::NotificationQueue::PostingStyle::ASAP);
        });
    });
}

// The failure path moves the same counter, removes the stored picture, still continues the chain
// for the home partner, and posts when idle.
void RadioRestAPI::failPartnerAd(NativeAdKind kind) {
    // A picture still decoding for an earlier answer is dropped.
    ++partnerAnswers_[kind];
    const auto names = partnerAdNames(kind == NativeAdKind::HomePartner, kind == NativeAdKind::StationPartner);
    ns::UserDefaults::standard().removeObjectForKey(names.imageKey);
    if (kind == NativeAdKind::HomePartner) requestHomeNativeSponsoredAds();
    postPartnerImageChangeNotificationWithName(names.notification, ns::NotificationQueue::PostingStyle::WhenIdle);
}

void RadioRestAPI::postPartnerImageChangeNotificationWithName(const std::string& name,
                                                              ns::NotificationQueue::PostingStyle style) {
    ns::NotificationQueue::defaultQueue().enqueue(ns::Notification{name, this, {}, {}}, style,
                                                  ns::NotificationQueue::CoalesceOnName);
}

}  // namespace vantuo
