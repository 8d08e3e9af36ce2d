/*
 * Builds the process's HTTP session to the web service and wraps its GET and POST calls in
 * signals. A manager is only made through make(), which constructs it and then calls configure().
 * configure() may call shared_from_this, which works only once a shared_ptr owns the object.
 * configure() installs the request serializer carrying the User-Agent, the JSON response
 * serializer, a pass-through authentication reply and, when the cache default is on, the disk URL
 * cache with two task callbacks. collectBody gathers each reply's chunks per task in
 * dataCollector_ under collectorMutex_ and stores a finished body in the shared cache;
 * didCompleteWithError drops whatever is left. Every request's parameters pass through
 * enhancedParametersFromParameters, and every failure through errorWithTask.
 */
#include "service/VTORadioSessionManager.h"

#include <utility>

#include "foundation/Bundle.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "sdk/Device.h"
#include "service/DiskURLCache.h"
#include "service/NSError+Radio.h"
#include "service/VTOAPI.h"
#include "service/VTOHTTPRequestSerializer.h"
#include "service/VTOJSONResponseSerializer.h"
#include "system/NSBundle+Radio.h"
#include "foundation/TerminalText.h"

namespace vantuo {

namespace {

constexpr const char* kSessionManagerLogCategory = "VTORadioSessionManager";
constexpr const char* kAPIPath = "info/v2/";

// Guards gSharedSessionManager for both sharedManager() and setSharedManager().
std::mutex gSharedSessionManagerMutex;
std::shared_ptr<VTORadioSessionManager> gSharedSessionManager;

// An absent address gives an absent URL without logging. An address that does not parse, or that
// parses without a scheme, is logged and also gives an absent URL, and the manager is then made
// with no base URL.
std::optional<ns::URL> apiBaseURL(const std::optional<std::string>& serviceBase) {
    if (!serviceBase) return std::nullopt;
    auto url = ns::URL::parse(*serviceBase + kAPIPath);
    if (!url || url->scheme().empty()) {
        ns::Log::error(kSessionManagerLogCategory, "unusable base address " + ns::quotedInLog(*serviceBase));
        return std::nullopt;
    }
    return url;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

// MARK: - Creation

VTORadioSessionManager::VTORadioSessionManager(Token, std::optional<ns::URL> baseURL)
    : net::HTTPSessionManager(std::move(baseURL), jsonConfiguration()) {}

// Called in the constructor's base initializer, so every manager's session has the 8,388,608-byte
// (8 << 20) reply limit from the start.
net::URLSessionConfiguration VTORadioSessionManager::jsonConfiguration() {
    auto config = net::URLSessionConfiguration::defaultSessionConfiguration();
    config.setMaximumBodyBytes(kMaxJSONReplyBytes);
    return config;
}

// Creation runs while the lock is held, so threads that race on the first call all receive the
// same instance.
std::shared_ptr<VTORadioSessionManager> VTORadioSessionManager::sharedManager() {
    std::lock_guard lock(gSharedSessionManagerMutex);
    if (!gSharedSessionManager) gSharedSessionManager = create();
    return gSharedSessionManager;
}

void VTORadioSessionManager::setSharedManager(std::shared_ptr<VTORadioSessionManager> manager) {
    std::lock_guard lock(gSharedSessionManagerMutex);
    gSharedSessionManager = std::move(manager);
}

std::shared_ptr<VTORadioSessionManager> VTORadioSessionManager::create() {
    // If the API lookup for the application language yields no address, the manager has no base
    // URL.
    return make(apiBaseURL(VTOAPI::apiUrlForKey(vantuo::vto_applicationLanguageKey())));
}

std::shared_ptr<VTORadioSessionManager> VTORadioSessionManager::createWithServiceBaseAddress(
    std::optional<std::string> serviceBaseAddress) {
    return make(apiBaseURL(serviceBaseAddress));
}

// Construction and configure() have to stay separate steps in this order, because configure() may
// need shared_from_this.
std::shared_ptr<VTORadioSessionManager> VTORadioSessionManager::make(std::optional<ns::URL> baseURL) {
    auto manager = std::make_shared<VTORadioSessionManager>(Token(), std::move(baseURL));
    manager->configure();
    return manager;
}

void VTORadioSessionManager::configure() {
    auto requestSerializer = VTOHTTPRequestSerializer::serializer();
    requestSerializer->setValue(userAgent(), "User-Agent");
    setRequestSerializer(std::move(requestSerializer));
    setResponseSerializer(VTOJSONResponseSerializer::serializer());

    // No pinning: the TLS layer's standard server-trust evaluation decides.
    setSessionDidReceiveAuthenticationChallengeBlock(
        [](net::URLSession&, const net::URLAuthenticationChallenge&) { return net::URLSessionChallengeReply{}; });

    // The cache default is read only here, so changing it later has no effect on an existing
    // manager.
    auto& defaults = ns::UserDefaults::standard();
    if (defaults.boolForKey(kVTOEnableURLCacheKey)) {
        // Replaces the process-wide shared URL cache, not just this session's, with the disk
        // cache.
        net::URLCache::setShared(DiskURLCache::create(DiskURLCache::kDefaultMemoryCapacity,
                                                      DiskURLCache::kDefaultDiskCapacity,
                                                      DiskURLCache::defaultCachePath()));
        // The callback is stored in the manager, so a weak pointer avoids a reference cycle; once
        // the manager is gone, chunks are ignored.
        std::weak_ptr<VTORadioSessionManager> weak =
            std::static_pointer_cast<VTORadioSessionManager>(shared_from_this());
        setDataTaskDidReceiveDataBlock([weak](net::URLSession&, net::URLSessionDataTask& task, const ns::Data& data) {
            if (auto self = weak.lock()) self->collectBody(task, data);
        });
        // A reply the disk cache served itself is not stored again.
        setDataTaskWillCacheResponseBlock(
            [](net::URLSession&, net::URLSessionDataTask&,
               const net::CachedURLResponse& proposed) -> std::optional<net::CachedURLResponse> {
                // Only the presence of the disk cache's header matters; returning nullopt tells
                // the session not to store the reply.
                if (proposed.response().allHeaderFields().contains(DiskURLCache::kCacheHeader)) return std::nullopt;
                return proposed;
            });
    } else {
        // With the cache off, the user-default keys the disk cache keeps for this build's version
        // and for the locale are removed, and synchronize() writes the removal out.
        const std::string version = ns::Bundle::main().objectForInfoDictionaryKey("CFBundleVersion").value_or(ns::Value()).asString();
        defaults.removeObjectForKey(ns::formatv(DiskURLCache::kOSVersionKeyFormat, version));
        defaults.removeObjectForKey(DiskURLCache::kLocaleIdentifierKey);
        defaults.synchronize();
    }
}

// MARK: - User-Agent

std::string VTORadioSessionManager::userAgent() {
    // Gives, for example, "Radio 3.1 (iPhone; iPhone OS 17.2; en_US)". Each part is read afresh on
    // every call.
    return ns::formatv("%@ %@ (%@; iPhone OS %@; %@)", domain(), releaseNumber(), deviceType(), deviceOS(),
                       ns::Locale::currentIdentifier());
}

std::string VTORadioSessionManager::domain() { return vantuo::vto_bundleName(); }

std::string VTORadioSessionManager::releaseNumber() {
    return ns::Bundle::main().objectForInfoDictionaryKey("CFBundleShortVersionString").value_or(ns::Value()).asString();
}

std::string VTORadioSessionManager::deviceType() { return sdk::Device::current().model; }

std::string VTORadioSessionManager::deviceOS() { return sdk::Device::current().systemVersion; }

// MARK: - Parameters and errors

std::string VTORadioSessionManager::languageParameterFromAppLanguage(std::string_view language) {
    // The match is exact, so "de" gives "de_DE", while "DE" or "de-AT" fall through to "en_US", as
    // "en" itself does.
    static constexpr std::pair<const char*, const char*> kLocales[] = {
        {"de", "de_DE"}, {"da", "da_DK"}, {"es", "es_ES"}, {"fr", "fr_FR"}, {"it", "it_IT"},
        {"pl", "pl_PL"}, {"pt", "pt_PT"}, {"sv", "sv_SE"}, {"ja", "ja_JP"}, {"ko", "ko_KR"},
        {"nl", "nl_NL"}, {"zh", "zh_CN"}, {"ru", "ru_RU"},
    };
    for (const auto& [code, locale] : kLocales)
        if (language == code) return locale;
    return "en_US";
}

ns::Value VTORadioSessionManager::enhancedParametersFromParameters(const ns::Value& parameters) {
    // A null value returns a null value, so a request without parameters carries neither the key
    // nor the locale.
    if (parameters.isNull()) return {};
    ns::Dictionary enhanced;
    if (const ns::Dictionary* given = parameters.getDictionary()) enhanced = *given;
    // When no API key is available, a caller-supplied "apikey" is removed rather than passed on.
    // For example, {"q":"x","apikey":"k"} with no key and language "fr" becomes
    // {"q":"x","locale":"fr_FR"}.
    if (auto key = VTOAPI::APIKey()) {
        enhanced["apikey"] = *key;
    } else {
        enhanced.erase("apikey");
    }
    enhanced["locale"] = languageParameterFromAppLanguage(vantuo::vto_applicationLanguageKey());
    return ns::Value(std::move(enhanced));
}

ns::Error VTORadioSessionManager::errorWithTask(const std::shared_ptr<net::URLSessionDataTask>& task,
                                                const ns::Error& error) {
    ns::Dictionary userInfo = error.userInfo();
    // A null task leaves the user info unchanged; domain and code are always kept.
    if (task) userInfo[VTOErrorInfoTaskKey] = ns::Value(ns::ObjectPtr(task));
    return ns::Error(error.domain(), error.code(), std::move(userInfo));
}

// MARK: - Requests

rx::Signal<ns::Value> VTORadioSessionManager::vto_GET(std::string path, const ns::Value& parameters) {
    // The signal holds the manager strongly, which keeps it alive as long as the signal exists.
    auto self = std::static_pointer_cast<VTORadioSessionManager>(shared_from_this());
    // The key and locale are fixed when vto_GET is called, not when the signal is subscribed.
    const ns::Value enhanced = enhancedParametersFromParameters(parameters);
    return rx::Signal<ns::Value>::create([self, path = std::move(path), enhanced](rx::Subscriber<ns::Value> s) {
               self->GET(
                   path, enhanced,
                   [s](const std::shared_ptr<net::URLSessionDataTask>&, const ns::Value& object) {
                       // A success sends exactly one value and then completes.
                       s.sendNext(object);
                       s.sendCompleted();
                   },
                   [s](const std::shared_ptr<net::URLSessionDataTask>& task, const ns::Error& error) {
                       s.sendError(errorWithTask(task, error));
                   });
           })
        .replayLazily();
}

rx::Signal<ns::Value> VTORadioSessionManager::vto_POST(std::string path, const ns::Value& parameters) {
    // Passing nullptr makes post() take the form-encoded POST. The three-argument overload always
    // passes a block, which selects the multipart path.
    return post(std::move(path), parameters, nullptr);
}

rx::Signal<ns::Value> VTORadioSessionManager::vto_POST(std::string path, const ns::Value& parameters,
                                                        std::function<void(net::MultipartFormData&)> constructingBody) {
    // Without a block the body is still multipart: the parameters as parts.
    if (!constructingBody) constructingBody = [](net::MultipartFormData&) {};
    return post(std::move(path), parameters, std::move(constructingBody));
}

rx::Signal<ns::Value> VTORadioSessionManager::post(std::string path, const ns::Value& parameters,
                                                    std::function<void(net::MultipartFormData&)> constructingBody) {
    auto self = std::static_pointer_cast<VTORadioSessionManager>(shared_from_this());
    const ns::Value enhanced = enhancedParametersFromParameters(parameters);
    // Built directly, without replay, so each subscription runs the body and sends its own POST.
    return rx::Signal<ns::Value>([self, path = std::move(path), enhanced,
                                  constructingBody = std::move(constructingBody)](rx::Subscriber<ns::Value> s) {
        auto success = [s](const std::shared_ptr<net::URLSessionDataTask>&, const ns::Value& object) {
            s.sendNext(object);
            s.sendCompleted();
        };
        auto failure = [s](const std::shared_ptr<net::URLSessionDataTask>& task, const ns::Error& error) {
            s.sendError(errorWithTask(task, error));
        };
        std::shared_ptr<net::URLSessionDataTask> task =
            constructingBody ? self->POST(path, enhanced, constructingBody, success, failure)
                             : self->POST(path, enhanced, success, failure);
        // Without a task there is nothing to cancel, so an empty disposable is returned.
        if (!task) return rx::Disposable();
        // The disposable holds the task only weakly and cancels it only while it is running, so
        // disposing after the answer has arrived does nothing.
        std::weak_ptr<net::URLSessionDataTask> weakTask = task;
        return rx::Disposable([weakTask] {
            auto t = weakTask.lock();
            if (t && t->state() == net::URLSessionTaskState::Running) t->cancel();
        });
    });
}

// MARK: - Collecting bodies for the disk cache

void VTORadioSessionManager::collectBody(net::URLSessionDataTask& task, const ns::Data& data) {
    const std::optional<net::HTTPURLResponse> response = task.response();
    if (!response) return;
    const std::string& address = response->url().absoluteString();
    // Only replies whose address contains "v2/" are collected. The per-station now-playing route
    // is excluded: ".../info/v2/search/nowplayingbystations?..." is skipped.
    if (!contains(address, "v2/") || contains(address, "nowplayingbystations")) return;
    // A reply the disk cache served, which carries its header, is not collected again.
    if (response->allHeaderFields().contains(DiskURLCache::kCacheHeader)) return;
    const auto etag = response->valueForHTTPHeaderField("Etag");
    // Only replies that carry an Etag are collected.
    if (!etag) return;

    std::optional<net::CachedURLResponse> complete;
    {
        std::lock_guard lock(collectorMutex_);
        // operator[] creates the entry on the first chunk; each later chunk appends to it and
        // rewrites its etag.
        Collected& entry = dataCollector_[task.taskIdentifier()];
        entry.etag = *etag;
        entry.body.insert(entry.body.end(), data.begin(), data.end());
        const std::int64_t expected = response->expectedContentLength();
        // Completion needs a positive declared length equal to the bytes gathered. With
        // Content-Length 1200, chunks of 500 and 700 complete on the second chunk. A length of 0
        // or -1 never completes, and didCompleteWithError then drops the entry.
        if (expected > 0 && static_cast<std::uint64_t>(expected) == entry.body.size()) {
            complete = net::CachedURLResponse(*response, std::move(entry.body));
            // The body has been moved out, so the entry is erased right away.
            dataCollector_.erase(task.taskIdentifier());
        }
    }
    // The store call runs after the lock is released, so cache I/O never holds collectorMutex_.
    if (complete) {
        if (auto cache = net::URLCache::shared()) cache->storeCachedResponse(*complete, task.originalRequest());
    }
}

void VTORadioSessionManager::didCompleteWithError(net::URLSession& session, net::URLSessionTask& task,
                                                  const std::optional<ns::Error>& error) {
    // A body that never completed (cancelled, failed, no length) is dropped.
    {
        std::lock_guard lock(collectorMutex_);
        // Erasing a key that is absent is harmless; bodies that completed were already removed in
        // collectBody.
        dataCollector_.erase(task.taskIdentifier());
    }
    net::HTTPSessionManager::didCompleteWithError(session, task, error);
}

std::size_t VTORadioSessionManager::dataCollectorCount() const {
    std::lock_guard lock(collectorMutex_);
    return dataCollector_.size();
}

}  // namespace vantuo
