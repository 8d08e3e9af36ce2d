/*
 * Looks a song up with the store's search service and opens the first match's page in the store
 * application. searchAddress builds the query from settings and the locale, and
 * openITunesForSongInfo sends it past the cache with a timeout. On the network callback's thread,
 * outcomeForReply turns the reply body into one of three outcomes, which are then acted on through
 * the main queue. The completion handler holds a shared pointer to the link, so the caller need
 * not keep it. Settings are read again on each call.
 */
#include "ui/songs/VTOITunesLink.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/URL.h"
#include "foundation/UserDefaults.h"
#include "model/EntityManager.h"
#include "net/URLSession.h"
#include "ui/UIApplication.h"
#include "ui/kit/MessageBanner.h"

namespace vantuo {

namespace {

constexpr const char* kLog = "songstore";

// The environment (a demo's or a test machine's store) wins over the user
// defaults.
std::string setting(const char* key, const char* environment, const char* fallback) {
    // An empty environment value counts as unset, and a null environment name skips the
    // environment entirely, as it does for the affiliate token.
    if (const char* value = environment ? std::getenv(environment) : nullptr; value && *value) return value;
    auto value = ns::UserDefaults::standard().stringForKey(key);
    return value && !value->empty() ? *value : std::string(fallback);
}

std::string replacingAll(std::string text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement is never scanned again; e.g.
    // "a%20b%20c" with "+" gives "a+b+c".
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string lowercased(std::string text) {
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

void postRetry() {
    ns::Dictionary info;
    info[kNotificationOverlayMessageKey] = ns::Value(ns::localized("vto_msg_error_genericRetry"));
    ns::NotificationCenter::defaultCenter().post(kErrorNotification, nullptr, ns::Value(std::move(info)));
}

// When nothing opens the song's store page, the listener is told, not only
// the log.
void showStorePageNotOpened() {
    MessageBanner::showNotificationWithTitle(ns::localized("vto_msg_error_storePageNotOpened"), MessageBannerTypeError,
                                             MessageBannerPositionTop);
}

}  // namespace

std::shared_ptr<VTOITunesLink> VTOITunesLink::link() { return std::make_shared<VTOITunesLink>(); }

std::optional<std::string> VTOITunesLink::searchAddress(const VTOSongInfo& song) {
    const auto term = song.iTunesSearchString();
    // An absent or empty search text means no lookup at all.
    if (!term || term->empty()) return std::nullopt;
    std::string country = ns::Locale::countryCode();
    // Only a two-letter code names a store.
    if (country.size() != 2 || !std::all_of(country.begin(), country.end(), ::isalpha)) country = "us";
    std::string endpoint = setting(kSongStoreSearchEndpointKey, "VANTUO_SONG_STORE_ENDPOINT", kDefaultSongStoreSearchEndpoint);
    if (!endpoint.empty() && endpoint.back() != '/') endpoint += '/';
    // Every "%20" in the formatted address becomes "+", e.g. "Let%20It%20Be" becomes "Let+It+Be".
    const std::string address =
        replacingAll(endpoint + ns::formatv("search?term=%@&country=%@", *term, country), "%20", "+");
    const auto url = ns::URL::parse(address);
    // A setting that does not yield an http or https address with a host gives no lookup rather
    // than a request.
    if (!url || (url->scheme() != "https" && url->scheme() != "http") || url->host().empty()) return std::nullopt;
    return address;
}

VTOITunesLink::Outcome VTOITunesLink::outcomeForReply(const std::string& body) {
    const auto json = ns::Value::fromJSON(body);
    if (!json) return {};
    const ns::Value count = json->get("resultCount");
    // A missing count or a numeric zero means nothing was found and asks for the retry message;
    // any other count falls through to the results.
    if (count.isNull() || (count.isNumber() && count.asInt() == 0)) return {Outcome::Kind::Retry, {}};
    const ns::Array* results = json->get("results").getArray();
    // An unparseable body, or a nonzero count with no results, gives the Nothing outcome.
    if (!results || results->empty()) return {};
    const std::string* page = results->front().get("trackViewUrl").getString();
    if (!page) return {};
    const auto url = ns::URL::parse(*page);
    const std::string host = lowercased(setting(kSongStoreHostKey, "VANTUO_SONG_STORE_HOST", kDefaultSongStoreHost));
    // Only the store's own pages, over https, are handed on.
    if (!url || url->scheme() != "https" || url->host() != host) return {};
    const std::string token = setting(kSongStoreAffiliateTokenKey, nullptr, kDefaultSongStoreAffiliateToken);
    std::string address = url->absoluteString();
    // The token joins with "&" when the page already has a query and with "?" when it has none.
    const char* join = url->query() ? "&" : "?";
    address += join + ns::encodeQuery({{"at", token}});
    // The store application's scheme in place of the web's; the rest of the
    // address stays as it is.
    address = "itms" + address.substr(url->absoluteString().find(':'));
    return {Outcome::Kind::Open, address};
}

void VTOITunesLink::openITunesForSongInfo(const VTOSongInfo& song) {
    const auto address = searchAddress(song);
    if (!address) {
        ns::Log::info(kLog, "no store search for this song");
        return;
    }
    const auto url = ns::URL::parse(*address);
    if (!url) return;
    // Bypasses the local cache, so every tap asks the service again.
    net::URLRequest request(*url, net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, kTimeout);
    auto self = shared_from_this();
    auto task = net::URLSession::shared()->dataTaskWithRequest(
        request, [self](const ns::Data& data, const std::optional<net::HTTPURLResponse>&,
                        const std::optional<ns::Error>& error) {
            // An error or a reply over 512 KiB is only logged; the reply is not read.
            if (error || data.size() > kMaxReplyBytes) {
                ns::Log::info(kLog, "the store search brought nothing usable");
                return;
            }
            const Outcome outcome = outcomeForReply(std::string(data.begin(), data.end()));
            // The outcome is acted on through the main queue, since posting notifications, opening
            // addresses and banners are UI work.
            ns::DispatchQueue::main()->async([self, outcome] {
                switch (outcome.kind) {
                    case Outcome::Kind::Retry: postRetry(); break;
                    case Outcome::Kind::Open:
                        ns::Log::info(kLog, "opening the song in the store");
                        if (!ui::UIApplication::sharedApplication().openURL(outcome.address)) showStorePageNotOpened();
                        break;
                    case Outcome::Kind::Nothing: break;
                }
            });
        });
    // A reply that never ends is given up.
    std::weak_ptr<net::URLSessionDataTask> weakTask = task;
    // The timer holds the task weakly and cancels it after kTimeout seconds only if something else
    // still holds it.
    ns::DispatchQueue::main()->after(kTimeout, [weakTask] {
        if (auto t = weakTask.lock()) t->cancel();
    });
    // The task starts only after the timer is scheduled.
    task->resume();
}

}  // namespace vantuo
