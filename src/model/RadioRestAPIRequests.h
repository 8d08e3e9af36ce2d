#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "data/ObjectID.h"
#include "foundation/Date.h"
#include "foundation/Value.h"

namespace sdk {
class NativeCustomTemplateAd;
}

namespace vantuo {

// The key of the home partner ad among the home's native ads.
inline constexpr const char* kPartnerHomeKey = "PartnerHomeKey";

// The requests that the store's imports send to the web-service client
// (RadioRestAPI implements them and hands itself to the entity manager with
// EntityManager::setRestClient). Each only queues a request; the reply comes
// back through the matching import. They are called from import threads as
// well as from the main thread.
//
// Station keys travel as values: a number is a catalogue id, a text a
// subdomain. The client keeps the value it was given with the request (its
// "station" additional data), so that a 400 reply deletes the station by
// the key that was asked for (EntityManager::deleteStationByRequestedKey).
class RadioRestAPIRequests {
public:
    virtual ~RadioRestAPIRequests() = default;

    // "search/station?station=%@" with the id or the subdomain.
    virtual void fetchStationForNumber(const ns::Value& station) = 0;
    // The same request by subdomain.
    virtual void fetchStationForSubdomain(const std::string& subdomain) = 0;
    // The episodes of a podcast that the store does not have yet (id as a
    // number).
    virtual void fetchMissingPodcastEpisodesForStationNumber(const ns::Value& stationId) = 0;
    // "search/stationList?stations=..." with ids or subdomains; an empty
    // list sends nothing.
    virtual void searchStationList(const ns::Array& stations) = 0;
    // One image download per {"imageURL", "attributeName"} entry, one after
    // the other, each stored with EntityManager::saveImageData on `object`.
    virtual void fetchMissingImages(const ns::Array& images, const cd::ObjectID& object) = 0;

    // When the logos of a station were last checked (memory only): the
    // store asks for a station's missing logos at most once a minute.
    virtual std::optional<ns::Date> lastLogoCheckDateForStationSubdomain(const std::string& subdomain) const;
    // YES when a check is recorded and lies less than `seconds` away from
    // now, in either direction.
    virtual bool lastLogoCheckForStationSubdomain(const std::string& subdomain, ns::TimeInterval seconds) const;
    // Records a check now; an empty subdomain records nothing.
    virtual void setLastLogoCheckDateForStationSubdomain(const std::string& subdomain);

    // The native ads received (main thread only): the home's by sponsored
    // slot ("1" to "6") and the home partner ad under kPartnerHomeKey, the
    // sponsored editor's tip, the station page's and the pre-roll partner
    // ads. The client itself never reads them; the entity manager and the
    // screens that show the ads do.
    using NativeAdPtr = std::shared_ptr<sdk::NativeCustomTemplateAd>;
    std::map<std::string, NativeAdPtr>& nativeAdsForHome() { return nativeAdsForHome_; }
    const NativeAdPtr& nativeAdEditorTip() const { return nativeAdEditorTip_; }
    void setNativeAdEditorTip(NativeAdPtr ad) { nativeAdEditorTip_ = std::move(ad); }
    const NativeAdPtr& nativeAdStation() const { return nativeAdStation_; }
    void setNativeAdStation(NativeAdPtr ad) { nativeAdStation_ = std::move(ad); }
    const NativeAdPtr& nativeAdPreroll() const { return nativeAdPreroll_; }
    void setNativeAdPreroll(NativeAdPtr ad) { nativeAdPreroll_ = std::move(ad); }

private:
    mutable std::mutex logoMutex_;
    std::map<std::string, ns::Date, std::less<>> logoCheckDates_;
    std::map<std::string, NativeAdPtr> nativeAdsForHome_;
    NativeAdPtr nativeAdEditorTip_, nativeAdStation_, nativeAdPreroll_;
};

}  // namespace vantuo
