/*
 * Implements an inert ad service for tests. Loaders and banners record each request's unit under
 * one shared mutex, then answer in a task posted to the main run loop. Tests script an answer per
 * unit, either an ad or an error. AdLoader reads that script when the posted task runs, not when
 * loadRequest is called, so a script set between the call and the run loop pass still applies.
 * Banners always fail with "no ad". A registered reset clears both the request log and the scripts
 * between test cases.
 */
#include "sdk/Ads.h"
#include "foundation/SingletonResets.h"

#include <algorithm>
#include <mutex>

#include "foundation/RunLoop.h"

namespace sdk {
namespace {

std::mutex gMutex;
// Units in call order; repeated requests for the same unit are kept as separate entries.
std::vector<std::string> gRequests;

// A scripted answer: an ad, or else an error.
struct ScriptedAdAnswer {
    std::shared_ptr<NativeCustomTemplateAd> ad;
    ns::Error error;
};
// One answer per unit: scripting a unit again replaces its earlier answer. std::less<> allows
// lookups without building a key string.
std::map<std::string, ScriptedAdAnswer, std::less<>> gAnswers;

// Returns a copy taken under the lock, so the posted answer task can use it after the mutex is
// released.
std::optional<ScriptedAdAnswer> scriptedAnswer(const std::string& unit) {
    std::lock_guard lock(gMutex);
    auto it = gAnswers.find(unit);
    if (it == gAnswers.end()) return std::nullopt;
    return it->second;
}

void record(const std::string& unit) {
    std::lock_guard lock(gMutex);
    gRequests.push_back(unit);
}

ns::Error noFill() { return ns::Error(kAdErrorDomain, kAdErrorNoFill, "No ad to show"); }

}  // namespace

std::vector<std::string> AdRequests::recorded() {
    std::lock_guard lock(gMutex);
    // A copy, so callers can inspect it while other threads keep recording.
    return gRequests;
}

void AdRequests::resetForTesting() {
    std::lock_guard lock(gMutex);
    gRequests.clear();
}

void AdLoaderDriver::answerUnitWithAd(const std::string& adUnitID, std::shared_ptr<NativeCustomTemplateAd> ad) {
    std::lock_guard lock(gMutex);
    gAnswers[adUnitID] = ScriptedAdAnswer{std::move(ad), {}};
}

void AdLoaderDriver::answerUnitWithError(const std::string& adUnitID, ns::Error error) {
    std::lock_guard lock(gMutex);
    // A null ad marks this entry as an error answer when the loader reads it.
    gAnswers[adUnitID] = ScriptedAdAnswer{nullptr, std::move(error)};
}

void AdLoaderDriver::resetForTesting() {
    std::lock_guard lock(gMutex);
    gAnswers.clear();
}

NativeCustomTemplateAd::NativeCustomTemplateAd(std::string templateID, ns::Dictionary strings,
                                               std::map<std::string, ns::Data, std::less<>> images)
    : templateID_(std::move(templateID)), strings_(std::move(strings)), images_(std::move(images)) {}

std::vector<std::string> NativeCustomTemplateAd::availableAssetKeys() const {
    std::vector<std::string> keys;
    // String keys come first, then image keys, each group in map order; a key present in both maps
    // appears twice.
    for (const auto& [k, v] : strings_) keys.push_back(k);
    for (const auto& [k, v] : images_) keys.push_back(k);
    return keys;
}

std::optional<std::string> NativeCustomTemplateAd::stringForKey(const std::string& key) const {
    auto it = strings_.find(key);
    // A key whose value is not a string is treated as absent.
    if (it == strings_.end() || !it->second.isString()) return std::nullopt;
    return *it->second.getString();
}

std::optional<ns::Data> NativeCustomTemplateAd::imageForKey(const std::string& key) const {
    auto it = images_.find(key);
    if (it == images_.end()) return std::nullopt;
    return it->second;
}

void NativeCustomTemplateAd::performClickOnAssetWithKey(const std::string& key) {
    // The click is counted even when no handler is set.
    clicks_.push_back(key);
    if (clickHandler_) clickHandler_(key);
}

std::shared_ptr<AdLoader> AdLoader::create(std::string adUnitID, std::vector<std::string> adTypes) {
    return std::make_shared<AdLoader>(std::move(adUnitID), std::move(adTypes));
}

void AdLoader::loadRequest(const AdRequest&) {
    record(adUnitID_);
    // Held weakly: a loader released before the run loop pass gets no answer. A loader without a
    // live delegate drops its answer, and the answer is not retried.
    std::weak_ptr<AdLoader> weak = weak_from_this();
    ns::RunLoop::main().post([weak] {
        auto self = weak.lock();
        if (!self) return;
        auto d = self->delegate_.lock();
        if (!d) return;
        const auto answer = scriptedAnswer(self->adUnitID_);
        // An unscripted unit fails with "no ad"; a unit scripted with an error fails with that
        // error.
        if (!answer || !answer->ad) {
            d->didFailToReceiveAdWithError(*self, answer ? answer->error : noFill());
            return;
        }
        // The service serves only the templates the delegate asks for.
        const auto templates = d->nativeCustomTemplateIDsForAdLoader(*self);
        // The default delegate returns no template IDs, so a scripted ad reaches only delegates
        // that list its exact template.
        if (std::find(templates.begin(), templates.end(), answer->ad->templateID()) == templates.end()) {
            d->didFailToReceiveAdWithError(*self, noFill());
            return;
        }
        d->didReceiveNativeCustomTemplateAd(*self, answer->ad);
    });
}

std::shared_ptr<BannerView> BannerView::create(AdSize size) { return std::make_shared<BannerView>(size); }

void BannerView::loadRequest(const AdRequest&) {
    record(adUnitID_);
    std::weak_ptr<BannerView> weak = weak_from_this();
    // No script is consulted: a banner's delegate always hears "no ad", and never
    // adViewDidReceiveAd.
    ns::RunLoop::main().post([weak] {
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->delegate_.lock()) d->didFailToReceiveAdWithError(*self, noFill());
    });
}

}  // namespace sdk

namespace {
// Tests drop the shared state between cases (tests/support's Sandbox).
[[maybe_unused]] const bool kSharedStateResetRegistered =
    ns::SingletonResets::add("sdk::AdRequests", [] {
        sdk::AdRequests::resetForTesting();
        sdk::AdLoaderDriver::resetForTesting();
    });
}  // namespace
