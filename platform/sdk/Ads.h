#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Value.h"

namespace sdk {

// The mobile-ads service, inert: loaders and banners accept requests,
// record them, and answer each on a later pass of the main run loop, with
// "no ad" unless a test has scripted an ad for the loader's unit
// (AdLoaderDriver). No ad is ever fetched and nothing leaves the machine.
inline constexpr const char* kAdErrorDomain = "AdErrorDomain";
enum AdErrorCode : long { kAdErrorNoFill = 1 };

inline constexpr const char* kAdLoaderAdTypeNativeCustomTemplate = "NativeCustomTemplate";

struct AdRequest {
    std::vector<std::string> testDevices;
};

struct AdSize {
    double width = 0, height = 0;
    bool operator==(const AdSize&) const = default;
};
inline constexpr AdSize kAdSizeMediumRectangle{300, 250};
inline constexpr AdSize kAdSizeBanner{320, 50};

// Every request made through a loader or banner (the ad unit), for tests
// that check that nothing asks for ads.
namespace AdRequests {
std::vector<std::string> recorded();
void resetForTesting();
}  // namespace AdRequests

class NativeCustomTemplateAd;

// Stands for the ad service's answers in tests: every later load of a
// scripted unit receives the ad, when its template is one the loader's
// delegate asks for (else "no ad", as the service answers); a unit scripted
// with an error fails with it. Unscripted units get "no ad".
namespace AdLoaderDriver {
void answerUnitWithAd(const std::string& adUnitID, std::shared_ptr<NativeCustomTemplateAd> ad);
void answerUnitWithError(const std::string& adUnitID, ns::Error error);
void resetForTesting();
}  // namespace AdLoaderDriver

// A native custom-template ad: text and image assets by key. The service
// never delivers one here; tests can make one to drive code that reads them.
class NativeCustomTemplateAd : public ns::Object {
public:
    NativeCustomTemplateAd(std::string templateID, ns::Dictionary strings, std::map<std::string, ns::Data, std::less<>> images);
    std::string className() const override { return "GADNativeCustomTemplateAd"; }

    const std::string& templateID() const { return templateID_; }
    std::vector<std::string> availableAssetKeys() const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    // The image asset's encoded bytes (PNG or JPEG).
    std::optional<ns::Data> imageForKey(const std::string& key) const;

    void recordImpression() { ++impressions_; }
    // A click on an asset: the custom click handler, when set, gets the key.
    void performClickOnAssetWithKey(const std::string& key);
    void setCustomClickHandler(std::function<void(const std::string& assetKey)> handler) {
        clickHandler_ = std::move(handler);
    }
    int impressionCount() const { return impressions_; }
    const std::vector<std::string>& clickedAssets() const { return clicks_; }

private:
    std::string templateID_;
    ns::Dictionary strings_;
    std::map<std::string, ns::Data, std::less<>> images_;
    std::function<void(const std::string&)> clickHandler_;
    int impressions_ = 0;
    std::vector<std::string> clicks_;
};

class AdLoader;

class AdLoaderDelegate {
public:
    virtual ~AdLoaderDelegate() = default;
    virtual std::vector<std::string> nativeCustomTemplateIDsForAdLoader(AdLoader&) { return {}; }
    virtual void didReceiveNativeCustomTemplateAd(AdLoader&, const std::shared_ptr<NativeCustomTemplateAd>&) {}
    virtual void didFailToReceiveAdWithError(AdLoader&, const ns::Error&) {}
};

// Loads native ads of one unit. The delegate is held weakly; it hears one
// answer per request, on the main run loop.
class AdLoader : public std::enable_shared_from_this<AdLoader> {
public:
    static std::shared_ptr<AdLoader> create(std::string adUnitID, std::vector<std::string> adTypes);
    const std::string& adUnitID() const { return adUnitID_; }
    const std::vector<std::string>& adTypes() const { return adTypes_; }
    void setDelegate(std::weak_ptr<AdLoaderDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<AdLoaderDelegate> delegate() const { return delegate_.lock(); }
    // Records the request; the delegate then hears the driver's answer, or
    // "no ad".
    void loadRequest(const AdRequest& request);

    AdLoader(std::string adUnitID, std::vector<std::string> adTypes)
        : adUnitID_(std::move(adUnitID)), adTypes_(std::move(adTypes)) {}

private:
    std::string adUnitID_;
    std::vector<std::string> adTypes_;
    std::weak_ptr<AdLoaderDelegate> delegate_;
};

class BannerView;

class BannerViewDelegate {
public:
    virtual ~BannerViewDelegate() = default;
    virtual void adViewDidReceiveAd(BannerView&) {}
    virtual void didFailToReceiveAdWithError(BannerView&, const ns::Error&) {}
};

// The banner's model; drawing it (an empty area of its size) belongs to the
// UI toolkit.
class BannerView : public std::enable_shared_from_this<BannerView> {
public:
    static std::shared_ptr<BannerView> create(AdSize size);
    AdSize adSize() const { return size_; }
    void setAdSize(AdSize s) { size_ = s; }
    const std::string& adUnitID() const { return adUnitID_; }
    void setAdUnitID(std::string id) { adUnitID_ = std::move(id); }
    void setRootViewController(std::weak_ptr<void> controller) { root_ = std::move(controller); }
    void setDelegate(std::weak_ptr<BannerViewDelegate> d) { delegate_ = std::move(d); }
    void loadRequest(const AdRequest& request);

    explicit BannerView(AdSize size) : size_(size) {}

private:
    AdSize size_;
    std::string adUnitID_;
    std::weak_ptr<void> root_;
    std::weak_ptr<BannerViewDelegate> delegate_;
};

}  // namespace sdk
