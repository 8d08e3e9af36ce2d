#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Date.h"
#include "foundation/NotificationCenter.h"
#include "foundation/OperationQueue.h"
#include "foundation/URL.h"
#include "foundation/UserDefaults.h"
#include "foundation/Value.h"
#include "model/RadioRestAPIRequests.h"
#include "net/URLRequest.h"
#include "sdk/Ads.h"
#include "service/DownloadType.h"
#include "service/NetworkMonitor.h"

namespace vantuo {

class DownloadOperation;

// User default: when the played stations were last refreshed (a date).
inline constexpr const char* kRefreshPlayedOncePerDayKey = "refreshPlayedOncePerDay";

// User defaults written from the remote configuration file.
inline constexpr const char* kVTORegisterTokensKey = "VTORegisterTokens";
inline constexpr const char* kVTORemainingAdFreeStreamStartsKey = "VTORemainingAdFreeStreamStarts";
inline constexpr const char* kVTORemainingAdFreeStreamingSecondsKey = "VTORemainingAdFreeStreamingSeconds";
inline constexpr const char* kVTOAlternativeUserAgentKey = "VTOAlternativeUserAgent";
inline constexpr const char* kVTOReasonTitleForPushToShowToUserKey = "VTOReasonTitleForPushToShowToUser";
inline constexpr const char* kVTOReasonTextForPushToShowToUserKey = "VTOReasonTextForPushToShowToUser";
inline constexpr const char* kVTODefaultPushFreeAppStartsKey = "VTODefaultPushFreeAppStarts";
inline constexpr const char* kVTORemainingPushFreeAppStartsKey = "VTORemainingPushFreeAppStarts";
inline constexpr const char* kVTODefaultPushFreeStreamingSecondsKey = "VTODefaultPushFreeStreamingSeconds";
inline constexpr const char* kVTORemainingPushFreeStreamingSecondsKey = "VTORemainingPushFreeStreamingSeconds";
inline constexpr const char* kVTODefaultPushFreeStreamStartsKey = "VTODefaultPushFreeStreamStarts";
inline constexpr const char* kVTORemainingPushFreeStreamStartsKey = "VTORemainingPushFreeStreamStarts";
inline constexpr const char* kVTOHighlightsLocationKey = "VTOHighlightsLocation";
inline constexpr const char* kVTOSkipLoginScreenKey = "VTOSkipLoginScreen";
inline constexpr const char* kVTOSkipLoginScreenAfterFirstTimeKey = "VTOSkipLoginScreenAfterFirstTime";
inline constexpr const char* kVTOVelmoPromotionKey = "VTOVelmoPromotion";
inline constexpr const char* kVTOVelmoPromoStoreButtonKey = "VTOVelmoPromoStoreButton";
inline constexpr const char* kVTOVelmoPromoClaim1Key = "VTOVelmoPromoClaim1";
inline constexpr const char* kVTOVelmoPromoClaim2Key = "VTOVelmoPromoClaim2";
inline constexpr const char* kVTOVelmoPromoClaim3Key = "VTOVelmoPromoClaim3";

// Resource (property list) with the two web hosts of the remote
// configuration and highlights files: "ProductionHost" and "TestHost" (host
// names, reached over https). VANTUO_WEB_HOST in the environment
// ("www.vantuo.test:4443") replaces both.
inline constexpr const char* kVTOWebHostsResource = "VTOWebHosts";

// The older of the two request paths to the web service. Requests return
// nothing: each runs as a DownloadOperation on one of six operation queues,
// and the reply is imported into the local store by its download type;
// screens see it through their fetched-results controllers.
//
//   auto api = RadioRestAPI::sharedInstance();
//   api->fetchGenres();                    // skipped for a week after a success
//   api->searchStationsQuery("jazz", std::nullopt, std::nullopt);
//
// Endpoints may be called from any thread (the entity manager's imports ask
// for more data from their own threads); they only build a request and
// queue an operation. networkMonitor, the native-ad chain and its storage
// belong to the main thread.
class RadioRestAPI : public RadioRestAPIRequests,
                     public sdk::AdLoaderDelegate,
                     public std::enable_shared_from_this<RadioRestAPI> {
public:
    // One per process, made on first use: the six queues, the ad-unit names
    // of the Info dictionary, and the observation of "LocationUpdate" (each
    // fix fetches the local stations).
    static std::shared_ptr<RadioRestAPI> sharedInstance();
    // Tests: cancels the shared client's downloads and drops it.
    static void resetSharedInstanceForTesting();
    // A client of its own (tests); sharedInstance() is the application's.
    static std::shared_ptr<RadioRestAPI> create();

    RadioRestAPI(const RadioRestAPI&) = delete;
    RadioRestAPI& operator=(const RadioRestAPI&) = delete;
    ~RadioRestAPI() override;

    // --- properties -----------------------------------------------------------
    const std::shared_ptr<NetworkMonitor>& networkMonitor() const { return networkMonitor_; }
    void setNetworkMonitor(std::shared_ptr<NetworkMonitor> monitor) { networkMonitor_ = std::move(monitor); }

    // One operation at a time: podcast episodes.
    const ns::OperationQueuePtr& sequentialOperationQueue() const { return sequentialOperationQueue_; }
    // One operation at a time: every import.
    const ns::OperationQueuePtr& jsonSaveOperationQueue() const { return jsonSaveOperationQueue_; }
    const ns::OperationQueuePtr& concurrentOperationQueue() const { return concurrentOperationQueue_; }
    // One operation at a time, emptied before each new search.
    const ns::OperationQueuePtr& searchQueue() const { return searchQueue_; }
    // One operation at a time, emptied before each new now-playing request.
    const ns::OperationQueuePtr& nowPlayingQueue() const { return nowPlayingQueue_; }
    const ns::OperationQueuePtr& imageOperationQueue() const { return imageOperationQueue_; }

    // Ad-unit names from the Info dictionary (absent when not configured).
    const std::optional<std::string>& sponsoredStationsHomeAdTagPrefix() const { return homeAdTag_; }
    const std::optional<std::string>& sponsoredStationsEditorTipsAdTag() const { return editorTipsAdTag_; }
    const std::optional<std::string>& partnerHomeAdTag() const { return partnerHomeAdTag_; }
    const std::optional<std::string>& partnerStationAdTag() const { return partnerStationAdTag_; }
    const std::optional<std::string>& partnerPrerollAdTag() const { return partnerPrerollAdTag_; }
    // The native-ad loaders waiting for their answer (the received ads are
    // RadioRestAPIRequests' storage).
    const std::set<std::shared_ptr<sdk::AdLoader>>& adLoaderSet() const { return adLoaderSet_; }
    void setAdLoaderSet(std::set<std::shared_ptr<sdk::AdLoader>> loaders) { adLoaderSet_ = std::move(loaders); }

    // Where replies are imported (the entity manager unless set).
    std::shared_ptr<DownloadStore> store() const;
    void setStore(std::shared_ptr<DownloadStore> store);

    // --- collaborators the application delegate installs ----------------------
    // Whether this is a test device (the application can open
    // "vtotestapp://"); off until set.
    void setTestDeviceCheck(std::function<bool()> check);
    bool isTestDevice() const;
    // Shows an alert with one action; without a presenter it is logged.
    using AlertPresenter =
        std::function<void(const std::string& title, const std::string& message, const std::string& actionTitle)>;
    void setAlertPresenter(AlertPresenter presenter);
    void presentAlert(const std::string& title, const std::string& message, const std::string& actionTitle) const;
    // Runs on the main thread, waited for, after a configuration file was
    // applied (the push-permission prompt reads the new values).
    void setConfigurationAppliedHandler(std::function<void()> handler);
    // Whether the user allows advertising tracking (off until set), and
    // where the crash-reporting service's custom events go.
    void setAdvertisingTrackingEnabledCheck(std::function<bool()> check);
    using EventHandler = std::function<void(const std::string& name, const ns::Dictionary& attributes)>;
    void setCustomEventHandler(EventHandler handler);

    // --- requests ---------------------------------------------------------------
    // base + "info/v2/" + path + ("&" when the path has "?", else "?") +
    // "apikey=" + key, then "&version=3" when asked; header "accept:
    // application/json" and the login cookie. The path goes in as given:
    // callers encode what needs it. Absent for an absent path, an edition
    // without base address, or an address that does not parse.
    std::optional<net::URLRequest> mutableRequestWithPath(const std::optional<std::string>& path,
                                                          bool requestLastModified) const;
    std::optional<net::URLRequest> mutableRequestWithPath(const std::optional<std::string>& path) const;
    // The cookies the jar holds for the session manager's "user/account",
    // as one "Cookie" header (none when there are none).
    void addLoginCookieToMutableRequest(net::URLRequest& request) const;
    // A form POST with the body (UTF-8) and its byte count as
    // Content-Length; the request is changed in place and returned.
    net::URLRequest& changeRequest(net::URLRequest& request, const std::string& postString) const;

    // Last-success dates, in the user defaults under the address's absolute
    // string (key and parameters included). Only requests that are skipped
    // for a while after a success record one, and every write drops the
    // entries of this client that can no longer cause a skip.
    std::optional<ns::Date> lastSuccessfulRequestDateForURL(const std::optional<ns::URL>& url) const;
    void setLastSuccessfulRequestDateForURL(const std::optional<ns::URL>& url);
    // Whether the request's address succeeded less than `seconds` ago (or
    // ahead, after a clock change).
    bool lastRequest(const net::URLRequest& request, ns::TimeInterval seconds) const;
    // How long a success of the download type keeps the same address from
    // being asked again: a station 60 s, the editor's picks 300 s, the five
    // filter lists a week; others are never skipped.
    static std::optional<ns::TimeInterval> skipIntervalForDownloadType(DownloadType type);

    // --- endpoints ----------------------------------------------------------------
    // Identifiers and station lists are sent percent-encoded.
    void fetchStationForNumber(const ns::Value& station) override;
    void fetchStationForSubdomain(const std::string& subdomain) override;
    void fetchMissingPodcastEpisodesForStationNumber(const ns::Value& stationId) override;
    // The stored station's announced episodes minus the stored ones (0 when
    // none are missing); absent when the station is not stored.
    std::optional<std::int64_t> numberOfMissingPodcastEpisodesForStation(const ns::Value& stationId) const;
    void fetchGenres();
    void fetchTopics();
    void fetchCountries();
    void fetchLanguages();
    void fetchCities();
    void fetchEditorTips();
    // With the coordinates of the last location fix when there is one.
    void fetchLocalStations();
    void fetchBookmarks();
    // Replaces a now-playing request still queued or running; an absent or
    // empty list sends nothing.
    void fetchNowPlayingForStations(const std::optional<ns::Array>& stations);
    void fetchNowPlayingForEditorTips();
    void fetchNowPlayingForHighlightStations();
    void searchStationList(const ns::Array& stations) override;
    void searchRecommendedStations();
    // Searches replace the one still queued or running. Page 1 and size 50
    // (10 for stations) when not given.
    void searchSongsQuery(const std::string& query, std::optional<long> pageIndex, std::optional<long> pageSize);
    void searchPodcastsQuery(const std::string& query, std::optional<long> pageIndex, std::optional<long> pageSize);
    void searchStationsQuery(const std::string& query, std::optional<long> pageIndex, std::optional<long> pageSize);
    // Adds a favourite on the service (form POST); the station joins the
    // favourites when the service took it.
    void bookmarkStation(const ns::Value& station);
    // On Wi-Fi, at most once a day: the stations played before, anew.
    void refreshPlayedStations();
    void fetchMissingImages(const ns::Array& images, const cd::ObjectID& object) override;

    // --- remote configuration and highlights ------------------------------------
    void fetchConfiguration();
    void fetchHighlightStations();
    // The custom event "AdvertisingTrackingEnabled" with "idfa" = "YES"/"NO".
    void trackIdfaStatus();
    // File languages from a preferred localization ("de-AT" gives "de" for
    // the configuration and "en" for the highlights).
    static std::string configurationFileLanguage(std::string_view localization);
    static std::string highlightsFileLanguage(std::string_view localization);
    // "https://" + the production host, or the test host in every other
    // environment. Absent when the settings name no valid host.
    static std::optional<std::string> webHostAddress();
    static std::optional<ns::URL> configurationURL();
    // The configured highlights address when it is an https address, else
    // the host's file of the interface language.
    static std::optional<ns::URL> highlightsURL();
    // Writes the configuration's keys into the defaults, each by its rule
    // (seeded once, always written, or removed when absent).
    static void applyConfiguration(const ns::Dictionary& configuration, ns::UserDefaults& defaults);
    // The most minutes of streaming an allowance of the configuration
    // counts (about 1,900 years: "never" for any listener). A larger value
    // means that much; a negative one none. Kept in seconds, the bound
    // stays far inside a 64-bit integer and exact in the double the
    // counters count down in.
    static constexpr std::int64_t kLargestStreamingMinutes = 1'000'000'000;
    // A configured number of minutes in seconds, within [0, the bound].
    static std::int64_t streamingSecondsOfMinutes(const ns::Value& minutes);

    // Cancels every download of the queue at once (running ones stop).
    static void cancelDownloads(const ns::OperationQueuePtr& queue);

    // --- native ads (main thread) --------------------------------------------------
    // Nothing in the application starts this chain. Its first step asks for
    // the home partner ad; each answer asks for the next ads: the six
    // sponsored home stations, then the station page's and the pre-roll
    // partner ads. Partner images are kept as PNG in the user defaults
    // ("PartnerHomeImage", ...) and announced by name ("PartnerHomeImageUpdated",
    // ...); sponsored ads become stations through the entity manager.
    void requestHomeNativePartnerAd();
    // The six units of the home prefix, "Test_" added outside production or
    // with "force_test_tags_sponsored_home"; nothing without a prefix.
    void requestHomeNativeSponsoredAds();
    void requestStationNativePartnerAd();
    void requestPrerollNativePartnerAd();
    // No sponsored editor's tip is asked for: its ad comes with no request.
    void requestEditorTippNativeSponsoredStationAd();
    // A loader of native custom-template ads for the unit, kept until it
    // answers; nothing for a missing or empty unit.
    void requestNativeAdForAdUnitId(const std::optional<std::string>& adUnitID);
    // The template of the loader's unit: a partner template when the unit
    // holds a partner tag (home, station, pre-roll, in this order), else
    // the sponsored station's; none when the Info dictionary names none.
    std::vector<std::string> nativeCustomTemplateIDsForAdLoader(sdk::AdLoader& loader) override;
    void didReceiveNativeCustomTemplateAd(sdk::AdLoader& loader,
                                          const std::shared_ptr<sdk::NativeCustomTemplateAd>& ad) override;
    void didFailToReceiveAdWithError(sdk::AdLoader& loader, const ns::Error& error) override;
    // Enqueues the notification (this client as sender) on the default
    // queue, coalesced by name.
    void postPartnerImageChangeNotificationWithName(const std::string& name, ns::NotificationQueue::PostingStyle style);

    RadioRestAPI();

private:
    void observeLocationUpdates();
    // Builds the request, applies the skip rule and queues the download;
    // the operation or null when nothing was queued.
    std::shared_ptr<DownloadOperation> enqueue(const std::optional<std::string>& path, bool requestLastModified,
                                               DownloadType type, const ns::OperationQueuePtr& queue,
                                               ns::Dictionary additionalData = {});
    void enqueue(const std::shared_ptr<DownloadOperation>& op, const ns::OperationQueuePtr& queue);
    void search(const std::string& route, const std::string& segment, const std::string& query,
                std::optional<long> pageIndex, std::optional<long> pageSize, long defaultSize, const char* facet);
    void pruneLastSuccessfulRequestDates(ns::UserDefaults& defaults) const;
    // The answer of the loader's unit: which ad it was, and the steps it
    // starts.
    enum class NativeAdKind { HomePartner, StationPartner, PrerollPartner, SponsoredHome, SponsoredEditorTip, Unknown };
    NativeAdKind nativeAdKindForAdUnit(const std::string& adUnitID) const;
    void receivePartnerAd(NativeAdKind kind, const std::shared_ptr<sdk::NativeCustomTemplateAd>& ad);
    void failPartnerAd(NativeAdKind kind);
    void requestNativeAdsAfterSponsoredHome();
    void forgetAdLoader(const sdk::AdLoader& loader);

    std::shared_ptr<NetworkMonitor> networkMonitor_;
    ns::OperationQueuePtr sequentialOperationQueue_, jsonSaveOperationQueue_, concurrentOperationQueue_, searchQueue_,
        nowPlayingQueue_, imageOperationQueue_;
    std::optional<std::string> homeAdTag_, editorTipsAdTag_, partnerHomeAdTag_, partnerStationAdTag_,
        partnerPrerollAdTag_;
    std::set<std::shared_ptr<sdk::AdLoader>> adLoaderSet_;
    // Per partner ad: the number of its latest answer. A picture decoded for
    // an older one is dropped, so a burst of answers stores and announces
    // the last one only.
    std::map<NativeAdKind, std::uint64_t> partnerAnswers_;
    ns::NotificationCenter::Token locationObservation_;

    mutable std::mutex mutex_;
    std::shared_ptr<DownloadStore> store_;
    std::function<bool()> testDeviceCheck_;
    AlertPresenter alertPresenter_;
    std::function<void()> configurationApplied_;
    std::function<bool()> trackingEnabledCheck_;
    EventHandler eventHandler_;
};

}  // namespace vantuo
