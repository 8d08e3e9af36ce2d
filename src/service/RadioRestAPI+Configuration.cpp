// The remote configuration and highlights files on the product's web host,
// and the advertising-tracking report.

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>

#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "foundation/Archive.h"
#include "service/DownloadOperation.h"
#include "service/ImageDownloadOperation.h"
#include "service/RadioRestAPI.h"
#include "service/VTOAPI.h"
#include "foundation/TerminalText.h"

namespace vantuo {

namespace {

constexpr const char* kConfigurationLogCategory = "rest";

// Exact, case-sensitive comparison with each entry in turn.
bool isOneOf(std::string_view value, std::initializer_list<std::string_view> set) {
    for (auto item : set)
        if (item == value) return true;
    return false;
}

// A lower-case DNS name of two or more labels, optionally with ":port".
bool isValidHost(std::string_view host) {
    // Accepts "svc.test" and "svc.test:8443". It rejects "svc.test:" (empty port), "localhost" (no
    // dot), "a..b" and "Svc.test" (upper case). Only the port's length of one to five digits is
    // checked.
    const auto colon = host.find(':');
    std::string_view name = host.substr(0, colon);
    if (colon != std::string_view::npos) {
        std::string_view port = host.substr(colon + 1);
        if (port.empty() || port.size() > 5) return false;
        for (char c : port)
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    // The name needs at least one inner dot and no empty label at either end or in between.
    if (name.empty() || name.front() == '.' || name.back() == '.' || name.find('.') == std::string_view::npos ||
        name.find("..") != std::string_view::npos)
        return false;
    for (char c : name)
        if (!(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '.' ||
              c == '-'))
            return false;
    return true;
}

std::string firstPreferredLocalization() {
    const auto languages = ns::Bundle::main().preferredLocalizations();
    return languages.empty() ? std::string() : languages.front();
}

// A key that maps to null counts as absent, so each helper below treats null and missing the same
// way.
const ns::Value* present(const ns::Dictionary& configuration, const char* key) {
    auto it = configuration.find(key);
    return it == configuration.end() || it->second.isNull() ? nullptr : &it->second;
}

}  // namespace

// --- addresses ---------------------------------------------------------------

std::string RadioRestAPI::configurationFileLanguage(std::string_view localization) {
    // Cuts at the first underscore: "pt_BR" gives "pt" and "zh-Hans_CN" gives "zh-Hans". "de-AT"
    // is mapped to "de", while any other tag the list does not hold, such as "fr-CA", gives "en".
    const std::string_view language = localization.substr(0, localization.find('_'));
    if (language == "de-AT") return "de";
    if (isOneOf(language,
                {"da", "de", "es", "fr", "it", "ja", "ko", "nl", "pl", "pt", "ru", "sv", "zh-Hans"}))
        return std::string(language);
    return "en";
}

// Compares the whole localization, with no underscore cut and no "de-AT" mapping, so "pt_BR" and
// "de-AT" both give "en" here, though the configuration file would use "pt" and "de".
std::string RadioRestAPI::highlightsFileLanguage(std::string_view localization) {
    if (isOneOf(localization, {"da", "de", "es", "fr", "it", "ja", "ko", "nl", "pl", "pt", "ru", "sv", "zh-Hans"}))
        return std::string(localization);
    return "en";
}

std::optional<std::string> RadioRestAPI::webHostAddress() {
    std::string host;
    // A non-empty environment value takes the place of the bundled settings file.
    if (const char* local = std::getenv("VANTUO_WEB_HOST"); local && *local) {
        host = local;
    } else {
        auto path = ns::Bundle::main().pathForResource(kVTOWebHostsResource, "plist");
        auto settings = path ? ns::PropertyList::readFile(*path) : std::nullopt;
        if (!settings) {
            ns::Log::error(kConfigurationLogCategory, std::string("no readable web host settings ") + kVTOWebHostsResource);
            return std::nullopt;
        }
        // Chooses the settings entry by API mode: the production host only in production mode, the
        // test host otherwise.
        const char* key = VTOAPI::APIMode() == VTOAPIEnvironmentProduction ? "ProductionHost" : "TestHost";
        host = settings->get(key).asString();
    }
    // Whichever source gave the host, the same check applies, so a bad value gives no address
    // instead of a malformed URL.
    if (!isValidHost(host)) {
        ns::Log::error(kConfigurationLogCategory, "web host is not a host name: " + ns::quotedInLog(host));
        return std::nullopt;
    }
    // Comes back with the scheme and no trailing slash; both callers append a path that begins
    // with "/iOS_config/".
    return "https://" + host;
}

std::optional<ns::URL> RadioRestAPI::configurationURL() {
    auto host = webHostAddress();
    if (!host) return std::nullopt;
    // For a first localization of "fr_CA" the path ends in
    // "/iOS_config/fr/ios-app-configuration.json".
    return ns::URL::parse(*host + "/iOS_config/" + configurationFileLanguage(firstPreferredLocalization()) +
                          "/ios-app-configuration.json");
}

std::optional<ns::URL> RadioRestAPI::highlightsURL() {
    // A location stored earlier from the configuration's "highlightsConfig" (see
    // applyConfiguration) comes before the default; a stored value that is not text is passed over
    // silently.
    if (auto location = ns::UserDefaults::standard().objectForKey(kVTOHighlightsLocationKey)) {
        if (const std::string* text = location->getString()) {
            // Only a secure address: the configuration file must not be able
            // to send the home tab's requests anywhere in the clear.
            auto url = ns::URL::parse(*text);
            if (url && url->scheme() == "https" && !url->host().empty()) return url;
            ns::Log::warning(kConfigurationLogCategory, "highlights location is not an https address; using the default");
        }
    }
    auto host = webHostAddress();
    if (!host) return std::nullopt;
    return ns::URL::parse(*host + "/iOS_config/" + highlightsFileLanguage(firstPreferredLocalization()) +
                          "/highlights.json");
}

// --- configuration -----------------------------------------------------------

std::int64_t RadioRestAPI::streamingSecondsOfMinutes(const ns::Value& minutes) {
    // Clamps before converting: 5 gives 300 seconds, -3 gives 0, and anything above
    // kLargestStreamingMinutes is capped at that many minutes.
    return std::clamp<std::int64_t>(minutes.asInt(), 0, kLargestStreamingMinutes) * 60;
}

// Writes one configuration object into the defaults. Each key follows one of four rules: written
// on every fetch, written only when present, written or removed, or seeded once.
void RadioRestAPI::applyConfiguration(const ns::Dictionary& configuration, ns::UserDefaults& defaults) {
    auto unset = [&](const char* key) { return !defaults.objectForKey(key).has_value(); };
    // An absent or null key writes absentValue, so these flags fall back to their defaults on each
    // fetch that lacks them.
    auto always = [&](const char* configKey, const char* defaultsKey, bool absentValue) {
        const ns::Value* v = present(configuration, configKey);
        defaults.set(defaultsKey, v ? v->asBool(absentValue) : absentValue);
    };
    // Keeps the previously stored value when the configuration lacks the key.
    auto whenPresent = [&](const char* configKey, const char* defaultsKey) {
        if (const ns::Value* v = present(configuration, configKey)) defaults.set(defaultsKey, *v);
    };
    // Removes the stored value when the key is absent, so a promotion text dropped from the
    // configuration disappears too.
    auto orRemove = [&](const char* configKey, const char* defaultsKey) {
        if (const ns::Value* v = present(configuration, configKey))
            defaults.set(defaultsKey, *v);
        else
            defaults.removeObjectForKey(defaultsKey);
    };
    // The default value is rewritten on every fetch; the remaining counter
    // is seeded once and then belongs to whoever counts it down.
    auto pushPair = [&](const char* configKey, const char* defaultKey, const char* remainingKey, bool minutes) {
        const ns::Value* v = present(configuration, configKey);
        if (!v) return;
        // "noAskForPushBeforeMinutesOfStreaming": 10 stores 600 as the default and, if no counter
        // exists yet, 600 as the remaining counter.
        const std::int64_t value = minutes ? streamingSecondsOfMinutes(*v) : v->asInt();
        defaults.set(defaultKey, value);
        if (unset(remainingKey)) defaults.set(remainingKey, value);
    };

    always("registerTokens", kVTORegisterTokensKey, true);
    // The ad-free counters are seeded only while unset and have no default key, so later fetches
    // never change a counter already running.
    if (const ns::Value* v = present(configuration, "noPrerollsBeforeNumberOfStreams");
        v && unset(kVTORemainingAdFreeStreamStartsKey))
        defaults.set(kVTORemainingAdFreeStreamStartsKey, *v);
    if (const ns::Value* v = present(configuration, "noPrerollsBeforeMinutesOfStreaming");
        v && unset(kVTORemainingAdFreeStreamingSecondsKey))
        defaults.set(kVTORemainingAdFreeStreamingSecondsKey, streamingSecondsOfMinutes(*v));
    whenPresent("alternativeUserAgent", kVTOAlternativeUserAgentKey);
    whenPresent("reasonTitleForPushToShowToUser", kVTOReasonTitleForPushToShowToUserKey);
    whenPresent("reasonTextForPushToShowToUser", kVTOReasonTextForPushToShowToUserKey);
    pushPair("noAskForPushBeforeNumberOfAppStarts", kVTODefaultPushFreeAppStartsKey, kVTORemainingPushFreeAppStartsKey,
             false);
    pushPair("noAskForPushBeforeMinutesOfStreaming", kVTODefaultPushFreeStreamingSecondsKey,
             kVTORemainingPushFreeStreamingSecondsKey, true);
    pushPair("noAskForPushBeforeNumberOfStreams", kVTODefaultPushFreeStreamStartsKey,
             kVTORemainingPushFreeStreamStartsKey, false);
    whenPresent("highlightsConfig", kVTOHighlightsLocationKey);
    always("skipLoginScreen", kVTOSkipLoginScreenKey, false);
    always("skipLoginScreenAfterFirstTime", kVTOSkipLoginScreenAfterFirstTimeKey, false);
    always("velmoPromotion", kVTOVelmoPromotionKey, false);
    orRemove("velmoPromoStoreButton", kVTOVelmoPromoStoreButtonKey);
    orRemove("velmoPromoClaim1", kVTOVelmoPromoClaim1Key);
    orRemove("velmoPromoClaim2", kVTOVelmoPromoClaim2Key);
    orRemove("velmoPromoClaim3", kVTOVelmoPromoClaim3Key);
}

void RadioRestAPI::fetchConfiguration() {
    auto url = configurationURL();
    if (!url) return;
    // No key, no cookie, no application User-Agent: a plain file.
    net::URLRequest request(*url, net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData);
    request.setHTTPShouldHandleCookies(false);
    std::weak_ptr<RadioRestAPI> weak = weak_from_this();
    // The request goes through the picture downloads' shared session, not the REST queues, so none
    // of the queue cancellations affects it.
    auto task = ImageDownloadOperation::sharedSession()->dataTaskWithRequest(
        request, [weak](const ns::Data& body, const std::optional<net::HTTPURLResponse>& response,
                        const std::optional<ns::Error>& error) {
            // A transport failure is only logged; the stored configuration stays as it was.
            if (error) {
                ns::Log::info(kConfigurationLogCategory,
                              "configuration not fetched: " + ns::terminalQuoted(error->localizedDescription()));
                return;
            }
            // An error page is no configuration: applying one would reset
            // every always-written key.
            const long status = response ? response->statusCode() : 0;
            if (status < 200 || status >= 300) {
                ns::Log::info(kConfigurationLogCategory, "configuration not fetched: status " + std::to_string(status));
                return;
            }
            std::string parseError;
            auto json = ns::Value::fromJSON(
                std::string_view(reinterpret_cast<const char*>(body.data()), body.size()), &parseError);
            // Valid JSON that is not an object, such as an array, is refused too.
            const ns::Dictionary* configuration = json ? json->getDictionary() : nullptr;
            if (!configuration) {
                ns::Log::warning(kConfigurationLogCategory, "configuration is not a JSON object" +
                                                   (parseError.empty() ? std::string() : ": " + parseError));
                return;
            }
            auto& defaults = ns::UserDefaults::standard();
            // The defaults are written before the client is looked up, so the configuration is
            // applied even if the client no longer exists; only the callback needs it.
            applyConfiguration(*configuration, defaults);
            defaults.synchronize();
            auto self = weak.lock();
            if (!self) return;
            std::function<void()> applied;
            {
                // The callback is copied under the mutex and called outside it, synchronously on
                // the main queue, so the session's callback returns only after it has run.
                std::lock_guard lock(self->mutex_);
                applied = self->configurationApplied_;
            }
            if (applied) ns::DispatchQueue::main()->sync(applied);
        });
    task->resume();
}

// --- highlights --------------------------------------------------------------

void RadioRestAPI::fetchHighlightStations() {
    auto url = highlightsURL();
    if (!url) return;
    net::URLRequest request(*url);
    // Unlike the configuration, the highlights go through a download operation on the concurrent
    // queue with the request's default cache policy.
    enqueue(std::make_shared<DownloadOperation>(request, DownloadTypeHighlights), concurrentOperationQueue_);
}

// --- tracking ----------------------------------------------------------------

void RadioRestAPI::trackIdfaStatus() {
    std::function<bool()> check;
    EventHandler handler;
    {
        std::lock_guard lock(mutex_);
        // Both are copied under the mutex and used outside it. With no check set, tracking counts
        // as disabled and "NO" is reported.
        check = trackingEnabledCheck_;
        handler = eventHandler_;
    }
    const bool enabled = check && check();
    const ns::Dictionary attributes{{"idfa", ns::Value(enabled ? "YES" : "NO")}};
    // Without an event handler the result is only written to the debug log.
    if (handler)
        handler("AdvertisingTrackingEnabled", attributes);
    else
        ns::Log::debug(kConfigurationLogCategory, std::string("AdvertisingTrackingEnabled idfa=") + (enabled ? "YES" : "NO"));
}

}  // namespace vantuo
