/*
 * Reports the app's use to outside tracking services and the push-messaging service. Click,
 * screen-view and search records pass through one gate: the user's tracking switch in user
 * defaults. While the switch is on, the gate adds the analytics property, device name and Wi-Fi
 * state, then pushes the record to the tag manager. A lazily created shared helper opens the tag
 * container, starts attribution and then follows the switch. When the container arrives, the
 * helper registers for the attribution tag on the main queue and turns that tag's calls into
 * attribution events. Push-messaging functions send device fields and station events, mapping
 * localized names to English through user-defaults lists compared after ICU accent and case
 * folding.
 */
#include "tracking/VTOAnalyticsHelper.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/ICULibrary.h"
#include "foundation/SystemLibrary.h"
#include "foundation/Archive.h"
#include "foundation/SingletonResets.h"
#include "foundation/UserDefaults.h"
#include "net/Reachability.h"
#include "sdk/PushMessaging.h"
#include "sdk/TagManager.h"
#include "system/UIDevice+Hardware.h"

namespace vantuo {

namespace {

// Tests drop the shared instance between cases (tests/support's Sandbox).
[[maybe_unused]] const bool kResetRegistered =
    ns::SingletonResets::add("VTOAnalyticsHelper", [] { VTOAnalyticsHelper::resetSharedForTesting(); });

// Guards gShared in both sharedInstance and resetSharedForTesting, so creation and reset never
// interleave.
std::mutex gSharedMutex;
// Never destroyed at exit: the helper observes the user defaults, which may
// already be gone by then, and background screen views may still hold it.
std::shared_ptr<VTOAnalyticsHelper>& gShared = *new std::shared_ptr<VTOAnalyticsHelper>;

// The probe is copied under this lock and called outside it, so a slow probe never holds the lock.
std::mutex gProbeMutex;
std::function<bool()> gWiFiProbe;

// Unknown element values map to null, which pushClickEventWithElement treats as "push nothing".
const char* elementName(unsigned element) {
    switch (element) {
        case VTOAnalyticsClickElementButton: return "Button";
        case VTOAnalyticsClickElementLink: return "Link";
        case VTOAnalyticsClickElementStickyPlayerButton: return "Sticky-Player-Button";
        case VTOAnalyticsClickElementSwitch: return "Switch";
        default: return nullptr;
    }
}

// A variable set to the empty string counts as unset, so it falls back to the plist value instead
// of clearing it.
std::optional<std::string> environment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

// An installed probe wins. Otherwise Wi-Fi means the flags are reachable and not WWAN; missing
// flags count as not on Wi-Fi.
bool onWiFi() {
    std::function<bool()> probe;
    {
        std::lock_guard lock(gProbeMutex);
        probe = gWiFiProbe;
    }
    if (probe) return probe();
    const auto flags = net::Reachability::backend().flagsForAddress(0);
    return flags && (*flags & net::kReachabilityFlagsReachable) && !(*flags & net::kReachabilityFlagsIsWWAN);
}

// Uses the first preferred localization, or "en" when the bundle lists none.
std::string interfaceLanguage() {
    const auto localizations = ns::Bundle::main().preferredLocalizations();
    return localizations.empty() ? std::string("en") : localizations.front();
}

}  // namespace

// --- settings ---

VTOTrackingSettings VTOTrackingSettings::load() {
    VTOTrackingSettings s;
    ns::Value plist;
    // A missing or unreadable plist leaves plist empty, so only environment variables can supply
    // values.
    if (auto path = ns::Bundle::main().pathForResource("VTOTracking", "plist")) {
        if (auto read = ns::PropertyList::readFile(*path)) plist = *read;
    }
    s.tagContainerId = environment("VANTUO_TAG_CONTAINER_ID").value_or(plist.get("TagContainerId").asString());
    s.attributionAppToken =
        environment("VANTUO_ATTRIBUTION_TOKEN").value_or(plist.get("AttributionAppToken").asString());
    s.attributionTagName = environment("VANTUO_ATTRIBUTION_TAG").value_or(plist.get("AttributionTagName").asString());
    // "other" is loaded here but is not matched in propertyIdForLanguage's loop. Example: "pt"
    // reads VANTUO_ANALYTICS_PROPERTY_PT, else AnalyticsPropertyIds.pt.
    for (const char* lang : {"de", "da", "es", "fr", "it", "pl", "pt", "sv", "other"}) {
        std::string upper(lang);
        for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        s.propertyIds[lang] = environment("VANTUO_ANALYTICS_PROPERTY_" + upper)
                                  .value_or(plist.get("AnalyticsPropertyIds").get(lang).asString());
    }
    return s;
}

std::string VTOTrackingSettings::propertyIdForLanguage(const std::string& localization) const {
    // Only the first two characters count. "pt-BR" gives "pt"; "zh-Hans" gives "zh", which is
    // unlisted and falls through to "other".
    const std::string prefix = localization.substr(0, 2);
    for (const char* lang : {"de", "da", "es", "fr", "it", "pl", "pt", "sv"}) {
        if (prefix == lang) {
            auto it = propertyIds.find(lang);
            // A listed language without a map entry returns empty, not the "other" id.
            return it != propertyIds.end() ? it->second : std::string();
        }
    }
    auto it = propertyIds.find("other");
    return it != propertyIds.end() ? it->second : std::string();
}

// --- the helper ---

VTOAnalyticsHelper& VTOAnalyticsHelper::sharedInstance() {
    std::lock_guard lock(gSharedMutex);
    if (!gShared) {
        // init runs only after make_shared, because weak_from_this in initTagManager and
        // containerAvailable is empty until a shared_ptr owns the object.
        gShared = std::make_shared<VTOAnalyticsHelper>();
        gShared->init();
    }
    return *gShared;
}

void VTOAnalyticsHelper::resetSharedForTesting() {
    // Moving the pointer out under the lock lets the next sharedInstance build a fresh helper.
    // `old` keeps this one alive through the drain and releases it when the function returns.
    std::shared_ptr<VTOAnalyticsHelper> old;
    {
        std::lock_guard lock(gSharedMutex);
        old = std::move(gShared);
    }
    // Screen views still on their way must not outlive the helper.
    ns::DispatchQueue::drainAll();
}

void VTOAnalyticsHelper::setWiFiProbe(std::function<bool()> probe) {
    std::lock_guard lock(gProbeMutex);
    gWiFiProbe = std::move(probe);
}

// The constructor only loads settings; starting services needs shared ownership, so it waits for
// init.
VTOAnalyticsHelper::VTOAnalyticsHelper() : settings_(VTOTrackingSettings::load()) {}

void VTOAnalyticsHelper::init() {
    // setupSignals runs last because its first trackingSwitchChanged call pushes a record and
    // enables or disables attribution, which the two earlier steps set up.
    initTagManager();
    initAttributionTracking();
    setupSignals();
}

VTOAnalyticsHelper::~VTOAnalyticsHelper() {
    // An id of 0 means no observer was registered.
    if (switchObserver_) ns::UserDefaults::standard().removeObserver(switchObserver_);
}

void VTOAnalyticsHelper::initTagManager() {
    auto tagManager = sdk::TagManager::shared();
    // The helper is handed to the container opener as a weak pointer, so the tag manager never
    // keeps it alive.
    tagManager->setLogLevel(sdk::TagManager::kLogLevelError);
    // The service's own time-out; the helper hears of the container when it
    // is available.
    tagManager->openContainer(settings_.tagContainerId, sdk::TagOpenType::PreferNonDefault, std::nullopt,
                              weak_from_this());
}

void VTOAnalyticsHelper::initAttributionTracking() {
    sdk::AttributionConfig config;
    config.appToken = settings_.attributionAppToken;
    config.environment = "production";
    config.logLevel = 5;
    config.eventBufferingEnabled = true;
    // Attribution starts before setupSignals, so the switch's first value can disable it.
    sdk::Attribution::shared()->start(config);
}

void VTOAnalyticsHelper::setupSignals() {
    // The observer captures the raw pointer; the destructor removes it before the helper goes
    // away.
    switchObserver_ = ns::UserDefaults::standard().addObserver(
        kTrackingSwitchKey, [this](const ns::Value& value) { trackingSwitchChanged(value.asBool()); });
    // Syncs with the current switch value. lastDelivered_ is still empty, so this first call
    // always proceeds.
    trackingSwitchChanged(isTrackingPermitted());
}

void VTOAnalyticsHelper::trackingSwitchChanged(bool on) {
    {
        std::lock_guard lock(mutex_);
        // Drops repeated notifications of the same value. Two "true" notifications in a row act
        // once.
        if (lastDelivered_ == on) return;
        lastDelivered_ = on;
    }
    auto& defaults = ns::UserDefaults::standard();
    const auto last = defaults.objectForKey(kTrackingLastSwitchKey);
    // The stored last value persists across launches. After a relaunch with the switch still on,
    // stored true equals on, so no click is pushed and attribution is only re-enabled.
    const bool changed = !last || last->asBool() != on;
    if (changed) {
        defaults.set(kTrackingLastSwitchKey, ns::Value(on));
        defaults.synchronize();
    }
    if (on) {
        // Pushed while the switch is already on, so it passes the gate.
        if (changed) pushClickEventWithElement(VTOAnalyticsClickElementSwitch, "Opt-out_tracking_on");
        sdk::Attribution::shared()->setEnabled(true);
    } else {
        // Offered to the gate like any record; the switch is already off, so
        // nothing of it reaches the data layer.
        if (changed) pushClickEventWithElement(VTOAnalyticsClickElementSwitch, "Opt-out_tracking_off");
        // Asks the tag manager to dispatch what it holds before attribution is disabled.
        sdk::TagManager::shared()->dispatch();
        sdk::Attribution::shared()->setEnabled(false);
    }
}

bool VTOAnalyticsHelper::isTrackingPermitted() { return ns::UserDefaults::standard().boolForKey(kTrackingSwitchKey); }

void VTOAnalyticsHelper::pushToTagManagerIfPermitted(const ns::Dictionary& record) {
    if (!isTrackingPermitted()) return;
    // Works on a copy, so the added fields overwrite any caller fields with the same names. A
    // platform "X" becomes "--X--".
    ns::Dictionary completed = record;
    completed["UA-Property"] = ns::Value(settings_.propertyIdForLanguage(interfaceLanguage()));
    completed["DeviceName"] = ns::Value("--" + platformString() + "--");
    completed["wifi"] = ns::Value(onWiFi() ? "Yes" : "No");
    sdk::TagManager::shared()->push(completed);
}

void VTOAnalyticsHelper::pushClickEventWithElement(unsigned element, const std::string& scheme) {
    pushClickEventWithElement(element, scheme, std::nullopt);
}

void VTOAnalyticsHelper::pushClickEventWithElement(unsigned element, const std::string& scheme,
                                                   const std::optional<std::string>& clickContent) {
    const char* name = elementName(element);
    if (!name || scheme.empty()) return;
    ns::Dictionary record{{"event", ns::Value("click")}, {"element", ns::Value(name)}, {"scheme", ns::Value(scheme)}};
    // Content is used only for Link and Button; other elements drop it.
    if (clickContent) {
        if (element == VTOAnalyticsClickElementLink) {
            record["eventSource"] = ns::Value(*clickContent);
        } else if (element == VTOAnalyticsClickElementButton) {
            record["clickContent"] = ns::Value(*clickContent);
            record["eventSource"] = ns::Value(*clickContent);
        }
    }
    pushToTagManagerIfPermitted(record);
}

void VTOAnalyticsHelper::pushViewScreenEventWithScreenName(const std::string& screenName,
                                                           const std::optional<std::string>& subContent) {
    if (screenName.empty()) return;
    ns::Dictionary record{{"event", ns::Value("screenView")}, {"screenName", ns::Value(screenName)}};
    if (subContent) record["subContent"] = ns::Value(*subContent);
    // The record is copied into the task, and the gate is checked when the task runs. The switch
    // state at that moment decides, not the state at the call.
    ns::DispatchQueue::global(ns::DispatchQueue::QoS::Background)->async([this, record] {
        pushToTagManagerIfPermitted(record);
    });
}

void VTOAnalyticsHelper::pushSearchEvent(const std::string& term, const std::string& segment) {
    // Maps singular segment names to plural record values. The term itself is not checked and may
    // be empty.
    static const std::map<std::string, std::string> kSegments = {
        {"station", "stations"}, {"song", "songs"}, {"podcast", "podcasts"}};
    auto it = kSegments.find(segment);
    if (it == kSegments.end()) return;
    pushToTagManagerIfPermitted(
        {{"event", ns::Value("search")}, {"searchString", ns::Value(term)}, {"searchSegment", ns::Value(it->second)}});
}

void VTOAnalyticsHelper::pushSearchEvent(const std::string& term) {
    pushToTagManagerIfPermitted({{"event", ns::Value("search")}, {"searchString", ns::Value(term)}});
}

void VTOAnalyticsHelper::pushStreamPlayEventForStation(const ns::Value& /*station*/) {}

void VTOAnalyticsHelper::containerAvailable(const std::shared_ptr<sdk::TagContainer>& container) {
    // A null container is ignored.
    if (!container) return;
    std::weak_ptr<VTOAnalyticsHelper> weak = weak_from_this();
    // Hops to the main queue through a weak pointer, so a helper dropped in the meantime is
    // skipped.
    ns::DispatchQueue::main()->async([weak, container] {
        auto self = weak.lock();
        if (!self) return;
        {
            // container_ is written under mutex_ because container() may be read from any thread.
            std::lock_guard lock(self->mutex_);
            self->container_ = container;
        }
        // Without a configured tag name, no handler is registered and execute rejects every tag.
        if (!self->settings_.attributionTagName.empty())
            container->registerFunctionCallTagHandler(self, self->settings_.attributionTagName);
    });
}

std::shared_ptr<sdk::TagContainer> VTOAnalyticsHelper::container() const {
    std::lock_guard lock(mutex_);
    return container_;
}

void VTOAnalyticsHelper::execute(const std::string& tagName, const ns::Dictionary& parameters) {
    if (settings_.attributionTagName.empty() || tagName != settings_.attributionTagName) return;
    // The token must be a string under key "0"; any other shape sends nothing.
    auto token = parameters.find("0");
    if (token == parameters.end() || !token->second.isString()) return;
    sdk::Attribution::shared()->trackEvent(*token->second.getString());
}

// --- push messaging ---

namespace VTOPushMessagingTracking {
namespace {

std::mutex gDownloaderMutex;
// Installed from outside through setFavoritesDownloader; when empty, the favourites count is never
// sent.
std::function<void()> gFavoritesDownloader;

void sendField(const char* field, const std::string& value) {
    // Each field checks the switch itself, so every public field function is gated.
    if (!VTOAnalyticsHelper::isTrackingPermitted()) return;
    sdk::PushMessaging::shared()->updateDeviceInformation({{field, ns::Value(value)}});
}

std::optional<std::string> text(const ns::Value& station, std::string_view key) {
    const auto v = station.valueForKey(key);
    if (!v || !v->isString()) return std::nullopt;
    return *v->getString();
}

// A missing or non-array value yields an empty list, and non-string elements are skipped.
std::vector<std::string> names(const ns::Value& station, std::string_view key) {
    std::vector<std::string> out;
    const auto v = station.valueForKey(key);
    if (!v || !v->getArray()) return out;
    for (const auto& e : *v->getArray())
        if (e.isString()) out.push_back(*e.getString());
    return out;
}

std::optional<std::string> firstName(const ns::Value& station, std::string_view key) {
    auto all = names(station, key);
    if (all.empty()) return std::nullopt;
    return all.front();
}

}  // namespace

// Sends "YES" or "NO".
void trackPushMessagingCustomFieldUserLoggedIn(bool loggedIn) { sendField(kUserLoggedInField, loggedIn ? "YES" : "NO"); }

void trackPushMessagingCustomFieldLastListenedStation(const std::optional<std::string>& name) {
    // A missing name sends nothing.
    if (name) sendField(kLastListenedStationField, *name);
}

void trackPushMessagingCustomFieldLastAddedFavorite(const std::optional<std::string>& name) {
    if (name) sendField(kLastAddedFavoriteField, *name);
}

void setFavoritesDownloader(std::function<void()> downloader) {
    std::lock_guard lock(gDownloaderMutex);
    gFavoritesDownloader = std::move(downloader);
}

// Gated before the download starts; the total later arrives through sendNumberOfFavorites, which
// checks the switch again.
void trackPushMessagingCustomFieldNumberOfFavorites() {
    if (!VTOAnalyticsHelper::isTrackingPermitted()) return;
    std::function<void()> downloader;
    {
        std::lock_guard lock(gDownloaderMutex);
        downloader = gFavoritesDownloader;
    }
    if (downloader) downloader();
}

void sendNumberOfFavorites(long total) { sendField(kNumberOfFavoritesField, std::to_string(total)); }

void trackPushMessagingCustomEventListenToStation(const ns::Value& station) {
    // The name field goes out before the event, and each is gated separately.
    trackPushMessagingCustomFieldLastListenedStation(text(station, "name"));
    trackPushMessagingCustomEvent(kListenToStationEvent, station);
}

void trackPushMessagingCustomEventAddStationToFavorites(const ns::Value& station) {
    trackPushMessagingCustomFieldLastAddedFavorite(text(station, "name"));
    trackPushMessagingCustomFieldNumberOfFavorites();
    trackPushMessagingCustomEvent(kAddStationToFavoritesEvent, station);
}

// Keys with no value or no English match are left out. "fam" appears only for event 1002; "nm" and
// "sd" only for 1001 and 1002.
ns::Dictionary customEventObject(long eventId, const ns::Value& station) {
    ns::Dictionary object;
    auto put = [&](const char* key, const std::optional<std::string>& value) {
        if (value) object[key] = ns::Value(*value);
    };
    put("cty", systemEnglishForWord(text(station, "city"), "cities"));
    put("lan", systemEnglishForWord(firstName(station, "languageNames"), "languages"));
    put("top", systemEnglishForWord(firstName(station, "topicNames"), "topics"));
    if (eventId == kAddStationToFavoritesEvent) put("fam", firstName(station, "familyNames"));
    put("cnt", systemEnglishForWord(text(station, "country"), "countries"));
    if (eventId == kListenToStationEvent || eventId == kAddStationToFavoritesEvent) {
        put("nm", text(station, "name"));
        put("sd", text(station, "subdomain"));
    }
    const auto genres = names(station, "genreNames");
    // Uses at most the first four genres, keyed by position. For genres [A,B,C,D,E] with no
    // English entry for B, the object has g1, g3 and g4 and no g2.
    for (std::size_t i = 0; i < genres.size() && i < 4; ++i)
        put(("g" + std::to_string(i + 1)).c_str(), systemEnglishForWord(genres[i], "genres"));
    return object;
}

void trackPushMessagingCustomEvent(long eventId, const ns::Value& station) {
    if (!VTOAnalyticsHelper::isTrackingPermitted()) return;
    // Compact JSON; an empty result sends no event.
    const std::string json = ns::Value(customEventObject(eventId, station)).toJSON(false);
    if (json.empty()) return;
    sdk::PushMessaging::shared()->trackCustomEvent(eventId, {{"0", ns::Value(json)}});
}

namespace {

// ICU's normalization and case folding, bound on the first comparison.
struct FoldingFunctions {
    decltype(&u_strFromUTF8WithSub) fromUTF8 = nullptr;
    decltype(&u_strToUTF8) toUTF8 = nullptr;
    decltype(&unorm2_getNFDInstance) nfdInstance = nullptr;
    decltype(&unorm2_normalize) normalize = nullptr;
    decltype(&u_charType) charType = nullptr;
    decltype(&u_strFoldCase) foldCase = nullptr;
};

// The library is loaded and bound once. If any of the six symbols fails to bind, this returns null
// and folding returns text unchanged.
const FoldingFunctions* foldingFunctions() {
    static ns::SystemLibrary library(ns::kICUCommonLibrary);
    static const std::optional<FoldingFunctions> functions = []() -> std::optional<FoldingFunctions> {
        FoldingFunctions f;
        if (library.bind(f.fromUTF8, VANTUO_ICU_SYMBOL(u_strFromUTF8WithSub)) &&
            library.bind(f.toUTF8, VANTUO_ICU_SYMBOL(u_strToUTF8)) &&
            library.bind(f.nfdInstance, VANTUO_ICU_SYMBOL(unorm2_getNFDInstance)) &&
            library.bind(f.normalize, VANTUO_ICU_SYMBOL(unorm2_normalize)) &&
            library.bind(f.charType, VANTUO_ICU_SYMBOL(u_charType)) &&
            library.bind(f.foldCase, VANTUO_ICU_SYMBOL(u_strFoldCase)))
            return f;
        return std::nullopt;
    }();
    return functions ? &*functions : nullptr;
}

// Runs an ICU call that writes UTF-16 into `out`, growing it once when the
// first call reports how much it needs.
template <typename Call>
bool fillUTF16(std::u16string& out, Call call) {
    // First tries the current size. On overflow it resizes to the reported length and retries
    // once. Any other failure returns false; on success the result is trimmed to the written
    // length.
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = call(out.data(), static_cast<int32_t>(out.size()), status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(static_cast<std::size_t>(length));
        status = U_ZERO_ERROR;
        length = call(out.data(), static_cast<int32_t>(out.size()), status);
    }
    if (U_FAILURE(status)) return false;
    out.resize(static_cast<std::size_t>(length));
    return true;
}

}  // namespace

// Folds accents and case, so "Köln" and "KOLN" both become "koln". Any ICU failure returns the
// input unchanged.
std::string foldedForComparison(const std::string& text) {
    const FoldingFunctions* icu = foldingFunctions();
    if (!icu) return text;
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfd = icu->nfdInstance(&status);
    if (U_FAILURE(status)) return text;
    // UTF-16 needs no more units than UTF-8 has bytes, plus one for the terminator, so the first
    // call usually fits.
    std::u16string source(text.size() + 1, u'\0');
    if (!fillUTF16(source, [&](UChar* out, int32_t capacity, UErrorCode& s) {
            int32_t length = 0;
            // Broken UTF-8 reads as U+FFFD, as ICU's own strings read it.
            icu->fromUTF8(out, capacity, &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &s);
            return length;
        }))
        return text;
    // Decomposition can lengthen text; twice plus one usually fits, and fillUTF16 grows the buffer
    // otherwise.
    std::u16string decomposed(source.size() * 2 + 1, u'\0');
    if (!fillUTF16(decomposed, [&](UChar* out, int32_t capacity, UErrorCode& s) {
            return icu->normalize(nfd, source.data(), static_cast<int32_t>(source.size()), out, capacity, &s);
        }))
        return text;
    std::u16string bare;
    // Walks code points, drops non-spacing marks (NFD "é" is "e" plus a mark, leaving "e") and
    // re-encodes supplementary code points as surrogate pairs.
    for (int32_t i = 0; i < static_cast<int32_t>(decomposed.size());) {
        UChar32 c;
        U16_NEXT(decomposed.data(), i, static_cast<int32_t>(decomposed.size()), c);
        if (icu->charType(c) == U_NON_SPACING_MARK) continue;
        if (U_IS_BMP(c)) {
            bare.push_back(static_cast<char16_t>(c));
        } else {
            bare.push_back(static_cast<char16_t>(U16_LEAD(c)));
            bare.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        }
    }
    // Case folding can lengthen text ("ß" becomes "ss"), which fillUTF16 handles.
    std::u16string folded(bare.size() + 1, u'\0');
    if (!fillUTF16(folded, [&](UChar* out, int32_t capacity, UErrorCode& s) {
            return icu->foldCase(out, capacity, bare.data(), static_cast<int32_t>(bare.size()), U_FOLD_CASE_DEFAULT, &s);
        }))
        return text;
    // Each UTF-16 unit needs at most three UTF-8 bytes, so this single call fits without a retry.
    std::string out(folded.size() * 3 + 1, '\0');
    int32_t length = 0;
    status = U_ZERO_ERROR;
    icu->toUTF8(out.data(), static_cast<int32_t>(out.size()), &length, folded.data(),
                static_cast<int32_t>(folded.size()), &status);
    if (U_FAILURE(status)) return text;
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::optional<std::string> systemEnglishForWord(const std::optional<std::string>& word, const std::string& listName) {
    // Missing word or list name gives no result.
    if (!word || listName.empty()) return std::nullopt;
    const auto list = ns::UserDefaults::standard().objectForKey(listName);
    if (!list || !list->getArray()) return std::nullopt;
    const std::string wanted = foldedForComparison(*word);
    // List entries are dictionaries with "localized" and "systemEnglish". The first match ends the
    // search even without a "systemEnglish", which then gives no result. Each entry is folded anew
    // on every lookup.
    for (const auto& entry : *list->getArray()) {
        const auto* localized = entry.get("localized").getString();
        if (!localized || foldedForComparison(*localized) != wanted) continue;
        const auto* english = entry.get("systemEnglish").getString();
        return english ? std::optional<std::string>(*english) : std::nullopt;
    }
    return std::nullopt;
}

}  // namespace VTOPushMessagingTracking

}  // namespace vantuo
