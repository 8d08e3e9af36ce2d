#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Error.h"
#include "foundation/Value.h"
#include "net/HTTPSessionManager.h"
#include "net/MultipartFormData.h"
#include "rx/Signal.h"

namespace vantuo {

// User default: install the application's disk URL cache at launch.
inline constexpr const char* kVTOEnableURLCacheKey = "VTOEnableURLCache";

// The HTTP session through which the stores reach the web service: the REST
// API's base address ("info/v2/" below the edition's base address), the
// application's User-Agent and JSON response serializer, the API key and
// locale on every request that has parameters, and signal-returning GET and
// POST operations. One per process; its base address, User-Agent and cache
// choice are fixed when it is made.
//
// Signals deliver on the main queue. Transport failures arrive as the
// transport's error, failed replies as the application error of the
// service's code (VTOJSONResponseSerializer); both carry the failed task
// under VTOErrorInfoTaskKey.
class VTORadioSessionManager : public net::HTTPSessionManager {
public:
    // The largest JSON reply the service's requests take (8 MiB: some 7,000
    // stations of a list in one reply, where the service pages by 250); a
    // larger one fails whole with kURLErrorDataLengthExceedsMaximum, and
    // nothing stored changes. Replies end within the sessions' default
    // total time-out.
    static constexpr std::int64_t kMaxJSONReplyBytes = 8LL << 20;
    static net::URLSessionConfiguration jsonConfiguration();

    // The process's manager, made on first use.
    static std::shared_ptr<VTORadioSessionManager> sharedManager();
    // Replaces the process's manager (tests point it at a loopback service);
    // nullptr makes the next sharedManager() call create a new one.
    static void setSharedManager(std::shared_ptr<VTORadioSessionManager> manager);

    // A manager for the edition of the interface language in the current
    // environment.
    static std::shared_ptr<VTORadioSessionManager> create();
    // A manager for a service base address of the form "https://host[:port]/"
    // (a loopback service in tests and demos); "info/v2/" is appended.
    static std::shared_ptr<VTORadioSessionManager> createWithServiceBaseAddress(
        std::optional<std::string> serviceBaseAddress);

    // "%@ %@ (%@; iPhone OS %@; %@)": application name, release, device
    // model, system version, locale identifier. Built anew on each call.
    static std::string userAgent();
    static std::string domain();
    static std::string releaseNumber();
    static std::string deviceType();
    static std::string deviceOS();

    // Sends a GET on first subscription. The outcome (the decoded reply, or
    // the error) is shared: later subscribers get it replayed without a
    // second request, and unsubscribing does not cancel the request.
    rx::Signal<ns::Value> vto_GET(std::string path, const ns::Value& parameters);
    // Every subscription sends its own POST (form-encoded); disposing a
    // subscription before the answer cancels its request.
    rx::Signal<ns::Value> vto_POST(std::string path, const ns::Value& parameters);
    // As vto_POST, with a multipart body: the parameters as form parts, then
    // what the block appends.
    rx::Signal<ns::Value> vto_POST(std::string path, const ns::Value& parameters,
                                   std::function<void(net::MultipartFormData&)> constructingBody);

    // A copy of the parameters with "apikey" and "locale" set (the caller's
    // own entries of those names are overwritten). Null stays null, so such
    // a request carries neither; an empty dictionary gains both. A value
    // that is not a dictionary counts as an empty one.
    static ns::Value enhancedParametersFromParameters(const ns::Value& parameters);
    // The "locale" for a two-letter interface language ("en_US" for every
    // language the table lacks).
    static std::string languageParameterFromAppLanguage(std::string_view language);
    // The error with the same domain and code and a copy of its user info
    // in which VTOErrorInfoTaskKey names the task (when there is one).
    static ns::Error errorWithTask(const std::shared_ptr<net::URLSessionDataTask>& task, const ns::Error& error);

    // Response bodies being collected for the disk cache (tests).
    std::size_t dataCollectorCount() const;

    // Use create() or createWithServiceBaseAddress().
    struct Token {
        explicit Token() = default;
    };
    VTORadioSessionManager(Token, std::optional<ns::URL> baseURL);

    void didCompleteWithError(net::URLSession& session, net::URLSessionTask& task,
                              const std::optional<ns::Error>& error) override;

private:
    static std::shared_ptr<VTORadioSessionManager> make(std::optional<ns::URL> baseURL);
    void configure();
    void collectBody(net::URLSessionDataTask& task, const ns::Data& data);
    rx::Signal<ns::Value> post(std::string path, const ns::Value& parameters,
                               std::function<void(net::MultipartFormData&)> constructingBody);

    // One response body being collected, by task (two replies that share an
    // ETag never mix).
    struct Collected {
        std::string etag;
        ns::Data body;
    };
    mutable std::mutex collectorMutex_;
    std::map<std::uint64_t, Collected> dataCollector_;
};

}  // namespace vantuo
