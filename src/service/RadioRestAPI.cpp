// The REST client itself: the singleton and its queues, request building
// with the API key and the login cookie, form POSTs, and the last-success
// dates behind the skip intervals.

#include "service/RadioRestAPI.h"

#include <cmath>
#include <string_view>

#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/SingletonResets.h"
#include "foundation/TerminalText.h"
#include "net/HTTPCookie.h"
#include "net/HTTPCookieStorage.h"
#include "service/DownloadOperation.h"
#include "service/LastLocation.h"
#include "service/VTOAPI.h"
#include "service/VTORadioSessionManager.h"

namespace vantuo {

namespace {

// Tests drop the shared instance between cases (tests/support's Sandbox).
[[maybe_unused]] const bool kRestAPIResetRegistered =
    ns::SingletonResets::add("RadioRestAPI", [] { RadioRestAPI::resetSharedInstanceForTesting(); });

// Log category of this client's warnings.
constexpr const char* kRestAPILogCategory = "rest";
// Used both to build addresses and to parse them back in skipIntervalOfAddress, so the two stay in
// step.
constexpr std::string_view kAPIPrefix = "info/v2/";

// Guards only g_shared; the client's own state uses mutex_.
std::mutex g_sharedMutex;
std::shared_ptr<RadioRestAPI> g_shared;

// A width of 1 makes the queue run one operation at a time.
ns::OperationQueuePtr makeQueue(const char* name, int width) {
    auto queue = ns::OperationQueue::create(name);
    queue->setMaxConcurrentOperationCount(width);
    return queue;
}

// Absent for a missing or non-string value. Unlike nativeAdInfoText, an empty string is kept.
std::optional<std::string> infoText(const ns::Value& info, const char* keyPath) {
    auto value = info.valueForKeyPath(keyPath);
    if (!value) return std::nullopt;
    if (const std::string* text = value->getString()) return *text;
    return std::nullopt;
}

// The skip interval of an address this client built, from its route; 0 for
// routes that are never skipped; absent for addresses that are not this
// client's (another writer's entries are left alone).
std::optional<ns::TimeInterval> skipIntervalOfAddress(std::string_view address) {
    // Any key without an http or https scheme is not an address, so other user defaults are never
    // pruned.
    if (address.rfind("https://", 0) != 0 && address.rfind("http://", 0) != 0) return std::nullopt;
    const auto prefix = address.find("/" + std::string(kAPIPrefix));
    if (prefix == std::string_view::npos) return std::nullopt;
    std::string_view route = address.substr(prefix + 1 + kAPIPrefix.size());
    route = route.substr(0, route.find('?'));
    if (route == "search/station") return RadioRestAPI::skipIntervalForDownloadType(DownloadTypeStation);
    if (route == "search/editorstips") return RadioRestAPI::skipIntervalForDownloadType(DownloadTypeEditorTips);
    if (route == "search/getgenres" || route == "search/gettopics" || route == "search/getcountries" ||
        route == "search/getlanguages" || route == "search/getcities")
        return RadioRestAPI::skipIntervalForDownloadType(DownloadTypeGenres);
    // Any age is at least 0, so pruning removes these entries on the next write.
    return 0.0;
}

}  // namespace

// --- singleton ---------------------------------------------------------------

std::shared_ptr<RadioRestAPI> RadioRestAPI::sharedInstance() {
    // The lock makes creation happen once even when the first calls race.
    std::lock_guard lock(g_sharedMutex);
    if (!g_shared) g_shared = create();
    return g_shared;
}

// Swapped under the lock and cancelled outside it, so later sharedInstance() calls get a new
// client while the old queues are still emptying.
void RadioRestAPI::resetSharedInstanceForTesting() {
    std::shared_ptr<RadioRestAPI> old;
    {
        std::lock_guard lock(g_sharedMutex);
        old.swap(g_shared);
    }
    if (!old) return;
    for (const auto& queue : {old->sequentialOperationQueue_, old->concurrentOperationQueue_, old->searchQueue_,
                              old->nowPlayingQueue_, old->imageOperationQueue_, old->jsonSaveOperationQueue_})
        cancelDownloads(queue);
}

// The constructor cannot register the observer, because weak_from_this() is empty until a
// shared_ptr owns the object.
std::shared_ptr<RadioRestAPI> RadioRestAPI::create() {
    auto client = std::make_shared<RadioRestAPI>();
    client->observeLocationUpdates();
    return client;
}

RadioRestAPI::RadioRestAPI()
    : sequentialOperationQueue_(makeQueue("RadioRestAPI.sequential", 1)),
      jsonSaveOperationQueue_(makeQueue("RadioRestAPI.jsonSave", 1)),
      concurrentOperationQueue_(makeQueue("RadioRestAPI.concurrent", ns::OperationQueue::kDefaultMaxConcurrentOperationCount)),
      searchQueue_(makeQueue("RadioRestAPI.search", 1)),
      nowPlayingQueue_(makeQueue("RadioRestAPI.nowPlaying", 1)),
      imageOperationQueue_(makeQueue("RadioRestAPI.image", ns::OperationQueue::kDefaultMaxConcurrentOperationCount)) {
    // The tags are read once here; later changes to the Info dictionary do not reach this client.
    const ns::Value info(ns::Bundle::main().infoDictionary());
    homeAdTag_ = infoText(info, "SponsoredStations.homeAdTag");
    editorTipsAdTag_ = infoText(info, "SponsoredStations.editorTipsAdTag");
    partnerHomeAdTag_ = infoText(info, "Partner.homeAdTag");
    partnerStationAdTag_ = infoText(info, "Partner.stationAdTag");
    partnerPrerollAdTag_ = infoText(info, "Partner.prerollAdTag");
}

RadioRestAPI::~RadioRestAPI() = default;

// The weak capture keeps the observation from holding the client alive. The token in
// locationObservation_ keeps the observation registered.
void RadioRestAPI::observeLocationUpdates() {
    std::weak_ptr<RadioRestAPI> weak = weak_from_this();
    locationObservation_ = ns::NotificationCenter::defaultCenter().addObserver(
        kLocationUpdateNotification, nullptr, nullptr, [weak](const ns::Notification&) {
            if (auto self = weak.lock()) self->fetchLocalStations();
        });
}

// --- collaborators -----------------------------------------------------------

std::shared_ptr<DownloadStore> RadioRestAPI::store() const {
    // Without a set store, each call makes a new EntityManagerDownloadStore; none is cached.
    std::lock_guard lock(mutex_);
    if (store_) return store_;
    return std::make_shared<EntityManagerDownloadStore>();
}

void RadioRestAPI::setStore(std::shared_ptr<DownloadStore> store) {
    std::lock_guard lock(mutex_);
    store_ = std::move(store);
}

void RadioRestAPI::setTestDeviceCheck(std::function<bool()> check) {
    std::lock_guard lock(mutex_);
    testDeviceCheck_ = std::move(check);
}

// The check is copied under the lock and called outside it, so it can take long or call back into
// a setter without deadlocking. presentAlert does the same.
bool RadioRestAPI::isTestDevice() const {
    std::function<bool()> check;
    {
        std::lock_guard lock(mutex_);
        check = testDeviceCheck_;
    }
    return check && check();
}

void RadioRestAPI::setAlertPresenter(AlertPresenter presenter) {
    std::lock_guard lock(mutex_);
    alertPresenter_ = std::move(presenter);
}

void RadioRestAPI::presentAlert(const std::string& title, const std::string& message,
                                const std::string& actionTitle) const {
    AlertPresenter presenter;
    {
        std::lock_guard lock(mutex_);
        presenter = alertPresenter_;
    }
    // With no presenter installed, the alert is only logged, with the message quoted.
    if (presenter)
        presenter(title, message, actionTitle);
    else
        ns::Log::warning(kRestAPILogCategory, title + ": " + ns::quotedInLog(message));
}

void RadioRestAPI::setConfigurationAppliedHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    configurationApplied_ = std::move(handler);
}

void RadioRestAPI::setAdvertisingTrackingEnabledCheck(std::function<bool()> check) {
    std::lock_guard lock(mutex_);
    trackingEnabledCheck_ = std::move(check);
}

void RadioRestAPI::setCustomEventHandler(EventHandler handler) {
    std::lock_guard lock(mutex_);
    eventHandler_ = std::move(handler);
}

// --- requests ----------------------------------------------------------------

std::optional<net::URLRequest> RadioRestAPI::mutableRequestWithPath(const std::optional<std::string>& path) const {
    // Without the "&version=3" parameter.
    return mutableRequestWithPath(path, false);
}

std::optional<net::URLRequest> RadioRestAPI::mutableRequestWithPath(const std::optional<std::string>& path,
                                                                    bool requestLastModified) const {
    if (!path) return std::nullopt;
    // Asked every time, so an environment switch reaches this path at once.
    const auto base = VTOAPI::apiUrlForKey(vantuo::vto_applicationLanguageKey());
    // The edition is the application language; a language with no base address sends nothing.
    if (!base) {
        ns::Log::warning(kRestAPILogCategory, "no base address for the edition; not sent: " + ns::quotedInLog(*path));
        return std::nullopt;
    }
    // With base B and path "search/getgenres", the address becomes B +
    // "info/v2/search/getgenres?apikey=K". A path "x?q=1" gets "&apikey=K" instead.
    std::string address = *base + std::string(kAPIPrefix) + *path;
    address += path->find('?') != std::string::npos ? "&" : "?";
    // A missing key still adds "apikey=" with an empty value.
    address += "apikey=" + VTOAPI::APIKey().value_or("");
    if (requestLastModified) address += "&version=3";
    auto url = ns::URL::parse(address);
    if (!url) {
        // The address holds the key: name only the path.
        ns::Log::warning(kRestAPILogCategory, "not an address; not sent: " + ns::quotedInLog(*path));
        return std::nullopt;
    }
    net::URLRequest request(*url);
    request.addValue("application/json", "accept");
    addLoginCookieToMutableRequest(request);
    return request;
}

// Cookie handling is switched on even when the early returns add no header.
void RadioRestAPI::addLoginCookieToMutableRequest(net::URLRequest& request) const {
    request.setHTTPShouldHandleCookies(true);
    const auto& base = VTORadioSessionManager::sharedManager()->baseURL();
    if (!base) return;
    const auto account = base->resolve("user/account");
    if (!account) return;
    const auto fields =
        net::HTTPCookie::requestHeaderFieldsWithCookies(net::HTTPCookieStorage::shared()->cookiesForURL(*account));
    // setValue replaces a header of the same name instead of adding a second one.
    for (const auto& [name, value] : fields.fields()) request.setValue(value, name);
}

// size() counts bytes, so "a=ä" in UTF-8 gives a Content-Length of 4, not 3.
net::URLRequest& RadioRestAPI::changeRequest(net::URLRequest& request, const std::string& postString) const {
    request.setHTTPMethod("POST");
    request.addValue("application/x-www-form-urlencoded", "Content-Type");
    request.setValue(std::to_string(postString.size()), "Content-Length");
    request.setHTTPBody(ns::Data(postString.begin(), postString.end()));
    return request;
}

// --- last-success dates ------------------------------------------------------

std::optional<ns::Date> RadioRestAPI::lastSuccessfulRequestDateForURL(const std::optional<ns::URL>& url) const {
    if (!url || url->absoluteString().empty()) return std::nullopt;
    auto value = ns::UserDefaults::standard().objectForKey(url->absoluteString());
    return value ? value->getDate() : std::nullopt;
}

// Every write walks all the user defaults to prune, so each success costs time in proportion to
// their number.
void RadioRestAPI::setLastSuccessfulRequestDateForURL(const std::optional<ns::URL>& url) {
    if (!url || url->absoluteString().empty()) return;
    auto& defaults = ns::UserDefaults::standard();
    defaults.set(url->absoluteString(), ns::Date::now());
    pruneLastSuccessfulRequestDates(defaults);
}

void RadioRestAPI::pruneLastSuccessfulRequestDates(ns::UserDefaults& defaults) const {
    // Non-date values are skipped. Addresses that are not this client's get no interval and are
    // kept.
    for (const auto& [key, value] : defaults.dictionaryRepresentation()) {
        const auto date = value.getDate();
        if (!date) continue;
        const auto interval = skipIntervalOfAddress(key);
        // An entry as old as its interval can skip nothing any more.
        if (interval && std::fabs(date->timeIntervalSinceNow()) >= *interval) defaults.removeObjectForKey(key);
    }
}

// With a date 30 s old and seconds = 60, this returns true and the request is skipped. fabs also
// lets a future date from a clock change count.
bool RadioRestAPI::lastRequest(const net::URLRequest& request, ns::TimeInterval seconds) const {
    const auto date = lastSuccessfulRequestDateForURL(request.url());
    return date && std::fabs(date->timeIntervalSinceNow()) < seconds;
}

// The types not listed get no interval: they are never skipped and never record a success.
std::optional<ns::TimeInterval> RadioRestAPI::skipIntervalForDownloadType(DownloadType type) {
    switch (type) {
    case DownloadTypeStation:
        return 60.0;
    case DownloadTypeEditorTips:
        return 300.0;
    case DownloadTypeGenres:
    case DownloadTypeTopics:
    case DownloadTypeCountries:
    case DownloadTypeLanguages:
    case DownloadTypeCities:
        return 604800.0;
    default:
        return std::nullopt;
    }
}

// --- queueing ----------------------------------------------------------------

std::shared_ptr<DownloadOperation> RadioRestAPI::enqueue(const std::optional<std::string>& path,
                                                         bool requestLastModified, DownloadType type,
                                                         const ns::OperationQueuePtr& queue,
                                                         ns::Dictionary additionalData) {
    auto request = mutableRequestWithPath(path, requestLastModified);
    if (!request) return nullptr;
    const auto interval = skipIntervalForDownloadType(type);
    // Genres last fetched two days ago are still inside their week, so null is returned and no
    // operation is made.
    if (interval && lastRequest(*request, *interval)) return nullptr;
    auto op = std::make_shared<DownloadOperation>(*request, type);
    // Only types that can be skipped write a last-success date, which keeps the defaults from
    // filling with other addresses.
    op->setRecordsLastSuccess(interval.has_value());
    if (!additionalData.empty()) op->setAdditionalData(std::move(additionalData));
    enqueue(op, queue);
    return op;
}

void RadioRestAPI::enqueue(const std::shared_ptr<DownloadOperation>& op, const ns::OperationQueuePtr& queue) {
    // Held weakly, so a queued operation does not keep the client alive.
    op->setClient(weak_from_this());
    queue->addOperation(op);
}

// A null queue is ignored. A DownloadOperation is cancelled through its own type; any other
// operation uses the base cancel.
void RadioRestAPI::cancelDownloads(const ns::OperationQueuePtr& queue) {
    if (!queue) return;
    for (const auto& op : queue->operations()) {
        if (auto download = std::dynamic_pointer_cast<DownloadOperation>(op))
            download->cancel();
        else
            op->cancel();
    }
}

}  // namespace vantuo
