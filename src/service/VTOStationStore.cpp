/*
 * Fetches station lists, single stations and logos from the web service, and keeps the account's
 * favourite stations and podcasts. List requests go through fetchStationsWithFilter, which picks a
 * flat or a grouped route by filter type, lays the filter's parameters over the defaults and
 * decodes the reply into VTOStation lists. Favourite replies are kept in two KeptList fields. Each
 * is numbered by askFavorites so that a reply asked for earlier cannot replace a newer one, and
 * changes confirmed by changeBookmark count over the kept lists until newer lists arrive. A
 * favourite change alters the entity manager first, then posts to the service, and on refusal
 * undoes the local change unless the account's own lists show the wanted state.
 */
#include "service/VTOStationStore.h"

#include <algorithm>
#include <utility>

#include "foundation/Error.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/SingletonResets.h"
#include "model/EntityManager.h"
#include "model/PictureDecoder.h"
#include "net/URLSession.h"
#include "sdk/Device.h"
#include "service/DiskURLCache.h"
#include "service/NSError+Radio.h"
#include "service/VTORadioSessionManager.h"
#include "service/VTOStoreSupport.h"
#include "foundation/TerminalText.h"

namespace vantuo {

namespace {

// Whether the first page of a list says what the kept list begins with (a
// page shorter than a page is the whole list).
bool firstPageAgrees(const VTOStationList& page, const std::optional<VTOStationList>& kept) {
    // A full page needs a kept list at least as long as the page. A short page is the whole list,
    // so the lengths must match; for example, a page of 3 agrees only with a kept list of exactly
    // 3.
    if (!kept || kept->size() < page.size() ||
        (page.size() < VTOStationStore::kPageSize && kept->size() != page.size()))
        return false;
    // Only the first page.size() entries are compared, uid by uid and in order; anything the kept
    // list has beyond them is not checked.
    for (std::size_t i = 0; i < page.size(); ++i)
        if (page[i].uid() != (*kept)[i].uid()) return false;
    return true;
}

// Tests drop the shared instance between cases (tests/support's Sandbox).
[[maybe_unused]] const bool kStationStoreResetRegistered =
    ns::SingletonResets::add("VTOStationStore", [] { VTOStationStore::resetSharedStoreForTesting(); });

// This is the log category used when a refresh fails.
constexpr const char* kStationStoreLogCategory = "VTOStationStore";

// This mutex guards the shared instance and the authorization provider; each store's own mutex_
// guards its favourites.
std::mutex gStationStoreMutex;
std::shared_ptr<VTOStationStore> gSharedStationStore;
// The authorization provider is installed from outside; while it is unset, the status counts as
// not determined.
std::function<VTOLocationAuthorizationStatus()> gAuthorization;

using StationsSignal = rx::Signal<std::optional<VTOStationList>>;
using GroupingsSignal = rx::Signal<std::optional<VTOStationGroupingList>>;

// Changes the local favourites through the entity manager; gives what
// takes the change back, or nothing when nothing changed.
template <class Change>
std::function<void()> changeLocalFavorites(Change change) {
    // The change gives an optional record of what it did; an empty one means the entity manager
    // changed nothing, and then there is nothing to undo.
    auto manager = EntityManager::sharedInstance();
    auto done = change(*manager);
    if (!done) return nullptr;
    // The undo closure holds the manager weakly, so a pending request does not keep it alive; if
    // the manager is gone, undo does nothing.
    std::weak_ptr<EntityManager> weak = manager;
    return [weak, done = *done] {
        if (auto m = weak.lock()) m->undoFavoriteChange(done);
    };
}

VTOLocationAuthorizationStatus authorizationStatus() {
    // The provider is copied under the lock and called after the lock is released, so it may
    // itself take gStationStoreMutex without deadlocking.
    std::function<VTOLocationAuthorizationStatus()> provider;
    {
        std::lock_guard lock(gStationStoreMutex);
        provider = gAuthorization;
    }
    // With no provider the status is NotDetermined, and nearParameters still sends coordinates for
    // that status.
    return provider ? provider() : VTOLocationAuthorizationStatus::NotDetermined;
}

// The parameters every station list request carries, with the caller's
// laid over them.
ns::Dictionary listParameters(const ns::Dictionary& given, unsigned long page, unsigned long count) {
    // These defaults go with every list request: page index, page size, enrichment and the
    // accepted stream formats.
    ns::Dictionary parameters{
        {"enrich", "true"},
        {"pageindex", page},
        {"sizeperpage", count},
        {"streamcontentformats", "mp3,aac"},
    };
    // The caller's keys win; for example, a filter giving "sizeperpage" 5 replaces count.
    for (const auto& [key, value] : given) parameters[key] = value;
    return parameters;
}

// SIZE_MAX means no limit on how many stations are decoded.
std::optional<VTOStationList> stationsOf(const ns::Value& pageItems, std::size_t count = SIZE_MAX) {
    return vantuo::stores::decodeList<VTOStation>(pageItems, count);
}

// A bookmark list of the favourites reply: present and not JSON null.
const ns::Value* bookmarkList(const ns::Value& reply, std::string_view key) {
    const ns::Value* list = reply.find(key);
    // A JSON null counts as absent, so decodePlainList moves on to the next bookmark key.
    return list && !list->isNull() ? list : nullptr;
}

// The numeric id of a station, as the local store takes it.
std::optional<ns::Value> stationNumber(const std::optional<std::string>& id) {
    // The local store takes numbers: an id such as "abc" gives nothing, and each caller then fails
    // with VTOErrorCodeNoStationId.
    if (!id) return std::nullopt;
    auto number = vantuo::stores::integerValue(*id);
    if (!number) return std::nullopt;
    return ns::Value(*number);
}

}  // namespace

// MARK: - Creation

VTOStationStore::VTOStationStore() = default;

// The instance is made under the lock. Only the call that made it subscribes to bookmark updates
// and registers it as the cache's station fetcher, and it does so after the lock is released.
std::shared_ptr<VTOStationStore> VTOStationStore::sharedStore() {
    std::shared_ptr<VTOStationStore> store;
    bool made = false;
    {
        std::lock_guard lock(gStationStoreMutex);
        if (!gSharedStationStore) {
            gSharedStationStore = std::make_shared<VTOStationStore>();
            made = true;
        }
        store = gSharedStationStore;
    }
    if (made) {
        store->subscribeBookmarkUpdates();
        VTOCacheManager::setStationFetcher(store);
    }
    return store;
}

// This drops only the global reference; anyone still holding the store keeps it, and the next
// sharedStore call builds and wires up a new one.
void VTOStationStore::resetSharedStoreForTesting() {
    std::lock_guard lock(gStationStoreMutex);
    gSharedStationStore.reset();
}

void VTOStationStore::setLocationAuthorizationStatusProvider(
    std::function<VTOLocationAuthorizationStatus()> provider) {
    std::lock_guard lock(gStationStoreMutex);
    gAuthorization = std::move(provider);
}

void VTOStationStore::subscribeBookmarkUpdates() {
    // The subject belongs to the store, so the subscription ends with it.
    // The kept lists miss the change: they are not shown again, also while
    // the cache believes itself offline (a new home, before any account
    // refresh, all the time).
    bookmarksUpdatedSubject_.subscribe([](const std::optional<bool>&) {
        // When there is no shared disk cache, there is nothing to discard.
        if (auto cache = vantuo::stores::sharedDiskURLCache()) {
            cache->discardCacheForKey("user_mystations");
            cache->discardCacheForKey("user_mypodcasts");
        }
    });
}

// MARK: - Lists

StationsSignal VTOStationStore::fetchStationsWithFilter(const std::shared_ptr<VTOStationFilter>& filter) {
    // One request for page 1 with kWholeListSize stands for the whole list.
    return fetchStationsWithFilter(filter, 1, kWholeListSize);
}

StationsSignal VTOStationStore::fetchStationsWithFilter(const std::shared_ptr<VTOStationFilter>& filter,
                                                        unsigned long page) {
    return fetchStationsWithFilter(filter, page, kPageSize);
}

StationsSignal VTOStationStore::fetchStationsWithFilterCount(const std::shared_ptr<VTOStationFilter>& filter,
                                                             unsigned long count) {
    return fetchStationsWithFilter(filter, 1, count);
}

StationsSignal VTOStationStore::fetchStationsWithFilter(const std::shared_ptr<VTOStationFilter>& filter,
                                                        unsigned long page, unsigned long count) {
    // A null filter gives a signal that completes without sending any value.
    if (!filter) return StationsSignal::empty();
    const ns::Dictionary parameters = filter->parameters();
    // A search with an empty "query" string is never sent; a missing query, or one that is not a
    // string, still goes through.
    if (filter->type() == VTOStationFilterTypeSearch) {
        auto query = parameters.find("query");
        if (query != parameters.end() && query->second.getString() && query->second.getString()->empty())
            return StationsSignal::empty();
    }
    const auto route = filter->route();
    // route() is absent above 17, so both checks turn away unknown types without a request.
    if (filter->type() > VTOStationFilterTypeRecommended || !route) return StationsSignal::empty();

    // These types answer with a flat page of stations. All the other types answer with categories,
    // whose stations are flattened into one list in group order.
    switch (filter->type()) {
        case VTOStationFilterTypeSimilarStations:
        case VTOStationFilterTypeSimilarPodcasts:
        case VTOStationFilterTypeEditorTips:
        case VTOStationFilterTypeRecents:
        case VTOStationFilterTypeMyStations:
        case VTOStationFilterTypeMyPodcasts:
        case VTOStationFilterTypeRecommended:
            return fetchStationsWithRoute(*route, parameters, page, count);
        default:
            return fetchGroupedStationsWithRoute(*route, parameters, page, count)
                .map([](const std::optional<VTOStationGroupingList>& groupings) -> std::optional<VTOStationList> {
                    if (!groupings) return std::nullopt;
                    return flattenStationsInStationGroupings(*groupings);
                });
    }
}

StationsSignal VTOStationStore::fetchStationsWithRoute(const std::string& route, const ns::Dictionary& parameters,
                                                       unsigned long page, unsigned long count) {
    // The reply closure holds the store weakly, so a pending request does not keep it alive;
    // without a store the reply is still decoded, but nothing is kept.
    std::weak_ptr<VTOStationStore> weak = weak_from_this();
    // Numbered when made, which is no later than it is sent.
    const std::uint64_t asked = askFavorites();
    return vantuo::stores::failingOnServiceFailure(
               vantuo::stores::sessionManager()->vto_GET(route, ns::Value(listParameters(parameters, page, count))))
        .map([weak, count, asked](const ns::Value& reply) -> std::optional<VTOStationList> {
            auto self = weak.lock();
            // With the store gone, a dictionary reply is read through "pageItems" and any other
            // reply is decoded as it is.
            if (!self) return stationsOf(reply.isDictionary() ? reply.get("pageItems") : reply, count);
            return self->decodePlainList(reply, count, asked);
        });
}

std::optional<VTOStationList> VTOStationStore::decodePlainList(const ns::Value& reply, std::size_t count,
                                                               std::uint64_t asked) {
    // A bare array reply is a plain page of stations.
    if (reply.isArray()) return stationsOf(reply, count);
    if (!reply.isDictionary()) return std::nullopt;
    // "pageItems" is checked before the bookmark keys, so a plain page never touches the kept
    // favourites.
    if (const ns::Value* items = reply.find("pageItems")) return stationsOf(*items, count);
    // The favourites reply. A reply that names neither list leaves the
    // kept lists alone: a half-broken reply must not make every favourite
    // look removed.
    if (const ns::Value* stations = bookmarkList(reply, "stationBookmarks")) {
        // Stations are decoded before keep is called, so a failed decode is kept too: the stations
        // list becomes absent, which hasFavoritesFor reports as no favourites known.
        auto decoded = stationsOf(stations->get("pageItems"), count);
        keep(bookmarksStations_, decoded, asked);
        return decoded;
    }
    // Podcasts are read only when the reply has no station bookmarks; a reply naming both lists
    // keeps only the stations.
    if (const ns::Value* podcasts = bookmarkList(reply, "podcastBookmarks")) {
        auto decoded = stationsOf(podcasts->get("pageItems"), count);
        keep(bookmarksPodcasts_, decoded, asked);
        return decoded;
    }
    return std::nullopt;
}

GroupingsSignal VTOStationStore::fetchGroupedStationsWithRoute(const std::string& route,
                                                              const ns::Dictionary& parameters, unsigned long page,
                                                              unsigned long count) {
    return vantuo::stores::failingOnServiceFailure(
               vantuo::stores::sessionManager()->vto_GET(route, ns::Value(listParameters(parameters, page, count))))
        .map([count](const ns::Value& reply) -> std::optional<VTOStationGroupingList> {
            // The limit counts categories, not the stations inside them.
            return vantuo::stores::decodeList<VTOStationGrouping>(reply.get("categories"), count);
        });
}

GroupingsSignal VTOStationStore::fetchGroupedStationsWithRoute(const std::string& route,
                                                              const ns::Dictionary& parameters, unsigned long page) {
    return fetchGroupedStationsWithRoute(route, parameters, page, kPageSize);
}

GroupingsSignal VTOStationStore::fetchGroupedStationsWithRouteCount(const std::string& route,
                                                                   const ns::Dictionary& parameters,
                                                                   unsigned long count) {
    return fetchGroupedStationsWithRoute(route, parameters, 1, count);
}

VTOStationList VTOStationStore::flattenStationsInStationGroupings(const VTOStationGroupingList& groupings) {
    VTOStationList all;
    // Stations come in group order, and within each group in the order the reply gave them; a
    // station in two groups appears twice.
    for (const auto& group : groupings) all.insert(all.end(), group.stations().begin(), group.stations().end());
    return all;
}

ns::Dictionary VTOStationStore::nearParameters(const std::optional<VTOCoordinate>& coordinate,
                                               const std::shared_ptr<VTOStationFilter>& filter) const {
    // Coordinates are added unless location is restricted or denied, so NotDetermined and an unset
    // provider both send them. Without a coordinate, only the filter's parameters go.
    ns::Dictionary parameters = filter ? filter->parameters() : ns::Dictionary{};
    const auto status = authorizationStatus();
    if (coordinate && status != VTOLocationAuthorizationStatus::Restricted &&
        status != VTOLocationAuthorizationStatus::Denied) {
        parameters["latitude"] = coordinate->latitude;
        parameters["longitude"] = coordinate->longitude;
    }
    return parameters;
}

GroupingsSignal VTOStationStore::fetchStationsNear(std::optional<VTOCoordinate> coordinate, unsigned long page,
                                                  const std::shared_ptr<VTOStationFilter>& filter) {
    // Local stations always come from the fixed "search/localstations" route as groupings, and the
    // filter adds only parameters.
    return fetchGroupedStationsWithRoute("search/localstations", nearParameters(coordinate, filter), page, kPageSize);
}

GroupingsSignal VTOStationStore::fetchStationsNearCount(std::optional<VTOCoordinate> coordinate, unsigned long count,
                                                       const std::shared_ptr<VTOStationFilter>& filter) {
    return fetchGroupedStationsWithRoute("search/localstations", nearParameters(coordinate, filter), 1, count);
}

StationsSignal VTOStationStore::fetchBookmarkedStations() {
    return fetchStationsWithFilter(VTOStationFilter::filterWithType(VTOStationFilterTypeMyStations));
}

StationsSignal VTOStationStore::fetchBookmarkedPodcasts() {
    return fetchStationsWithFilter(VTOStationFilter::filterWithType(VTOStationFilterTypeMyPodcasts));
}

StationsSignal VTOStationStore::fetchBookmarkedStationsAndPodcasts() {
    // combineLatest answers once both requests have sent a value. Stations come first and podcasts
    // are appended; absent stations make the whole answer absent, while absent podcasts give the
    // stations alone.
    return rx::combineLatest(fetchBookmarkedStations(), fetchBookmarkedPodcasts())
        .reduceEach([](const std::optional<VTOStationList>& stations,
                       const std::optional<VTOStationList>& podcasts) -> std::optional<VTOStationList> {
            if (!stations) return std::nullopt;
            VTOStationList all = *stations;
            if (podcasts) all.insert(all.end(), podcasts->begin(), podcasts->end());
            return all;
        });
}

// MARK: - One station

rx::Signal<std::optional<VTOStation>> VTOStationStore::fetchStationInfo(const std::optional<std::string>& stationId) {
    // A missing id fails at once, with no request sent.
    if (!stationId) return rx::Signal<std::optional<VTOStation>>::error(vantuo::vto_errorWithCode(VTOErrorCodeNoStationId));
    const ns::Dictionary parameters{{"station", *stationId}, {"enrich", "true"}, {"streamcontentformats", "mp3,aac"}};
    return vantuo::stores::sessionManager()
        ->vto_GET("search/station", ns::Value(parameters))
        .map([](const ns::Value& reply) -> std::optional<VTOStation> {
            // A reply that is not a dictionary, or does not decode, gives an absent station
            // instead of an error.
            if (!reply.isDictionary()) return std::nullopt;
            auto station = mapping::JSONAdapter::modelOfClass<VTOStation>(reply);
            if (!station) return std::nullopt;
            return std::move(*station);
        });
}

rx::Signal<ui::UIImagePtr> VTOStationStore::fetchStationLogo(const std::optional<ns::URL>& url) {
    if (!url) return rx::Signal<ui::UIImagePtr>::error(vantuo::vto_errorWithCode(VTOErrorCodeGenericRetry));
    const ns::URL address = *url;
    // The work runs per subscription, so each subscriber starts its own download.
    return rx::Signal<ui::UIImagePtr>([address](rx::Subscriber<ui::UIImagePtr> s) {
        auto task = net::URLSession::shared()->dataTaskWithURL(
            address, [s, address](const ns::Data& data, const std::optional<net::HTTPURLResponse>& response,
                                  const std::optional<ns::Error>& error) {
                if (error) {
                    s.sendError(*error);
                    return;
                }
                // Without an HTTP response the reported status is 0.
                if (!response || response->statusCode() != 200) {
                    // The transfer worked but the server had no image.
                    const long status = response ? response->statusCode() : 0;
                    s.sendError(ns::Error(ns::kURLErrorDomain, ns::kURLErrorBadServerResponse,
                                          ns::Dictionary{{ns::kLocalizedDescriptionKey,
                                                          ns::formatv("The logo request answered with status %ld.", status)},
                                                         {"NSErrorFailingURLStringKey", address.absoluteString()},
                                                         {"statusCode", status}}));
                    return;
                }
                // Null where no decoder is installed: a program without screens
                // shows no logo.
                // The streamer's artwork: as large as a screen shows a logo.
                s.sendNext(model::decodePicture(data, model::kLargestLogoPoints));
                // On success the signal sends one image (possibly null) and completes.
                s.sendCompleted();
            });
        // If no task could be made, the signal fails with the retry error instead of never
        // answering.
        if (!task) {
            s.sendError(vantuo::vto_errorWithCode(VTOErrorCodeGenericRetry));
            return rx::Disposable();
        }
        task->resume();
        // The disposable holds the task weakly and cancels it only while it runs, so disposing
        // after completion does nothing.
        std::weak_ptr<net::URLSessionDataTask> weakTask = task;
        return rx::Disposable([weakTask] {
            if (auto t = weakTask.lock(); t && t->state() == net::URLSessionTaskState::Running) t->cancel();
        });
    });
}

// MARK: - Favourites

rx::Signal<bool> VTOStationStore::changeBookmark(const std::string& route, ns::Dictionary parameters,
                                                 bool updateValue, std::function<void()> undoLocalChange,
                                                 std::optional<bool> wantHeld) {
    std::weak_ptr<VTOStationStore> weak = weak_from_this();
    // defer makes the cache marking and the POST happen at subscription time, so each subscription
    // posts again.
    return rx::Signal<bool>::defer([route, parameters, updateValue, weak, undoLocalChange, wantHeld] {
        // at() throws if "station" is missing; every caller in this file sets it.
        const std::string stationId = parameters.at("station").asString();
        // From the moment the service may make the change, the kept lists
        // may miss it: a run that ends before this one heard the answer
        // must leave the next start asking for them again.
        if (auto cache = vantuo::stores::sharedDiskURLCache())
            cache->markPagesDue({"user_mystations", "user_mypodcasts"});
        return vantuo::stores::sessionManager()
            ->vto_POST(route, ns::Value(parameters))
            .flattenMap([updateValue, weak, undoLocalChange, wantHeld, stationId](const ns::Value& reply) {
                // On success the confirmed state is recorded (when one is wanted) and bookmark
                // listeners hear updateValue; the signal answers true even when the store is gone.
                auto succeeded = [weak, updateValue, wantHeld, stationId] {
                    if (auto self = weak.lock()) {
                        if (wantHeld) self->confirmChange(stationId, *wantHeld);
                        self->bookmarksUpdatedSubject_.sendNext(updateValue);
                    }
                    return rx::Signal<bool>::just(true);
                };
                if (vantuo::stores::replySucceeded(reply)) return succeeded();
                // The service said no: the local list must not keep showing
                // what the account does not have.
                const ns::Error refusal = vantuo::vto_errorFromWebServiceResult(reply);
                auto refused = [undoLocalChange, refusal] {
                    if (undoLocalChange) undoLocalChange();
                    return rx::Signal<bool>::error(refusal);
                };
                auto self = weak.lock();
                // A reorder passes no wanted state, so its refusal is never checked against the
                // account and always stands.
                if (!wantHeld || !self) return refused();
                // A refusal may agree with the listener: removing what the
                // account does not hold (a favourite whose add never reached
                // it), adding what it holds. The account's own list decides.
                // A list that cannot be had says nothing: the refusal stands.
                using Held = rx::Signal<std::optional<bool>>;
                // An error while checking becomes "unknown", and the appended nullopt gives an
                // answer even when the check completes empty; take(1) keeps the first. For
                // example, removing (wanted false) a station that neither list holds gives false,
                // which matches, so the refusal counts as success.
                return self->accountHoldsFavorite(stationId)
                    .catchError([](const ns::Error&) { return Held::just(std::nullopt); })
                    .concat(Held::just(std::nullopt))
                    .take(1)
                    .flattenMap([wantHeld, succeeded, refused](const std::optional<bool>& held) {
                        return held == wantHeld ? succeeded() : refused();
                    });
            });
    });
}

rx::Signal<std::optional<bool>> VTOStationStore::accountHoldsFavorite(const std::string& stationId) {
    // The kept copy of the lists may be older than the refusal: only the
    // service can answer.
    if (auto cache = vantuo::stores::sharedDiskURLCache()) {
        // Dropping the cached pages makes the two fetches below ask the service.
        cache->discardCacheForKey("user_mystations");
        cache->discardCacheForKey("user_mypodcasts");
    }
    // The same route holds stations and podcasts: only both lists can say
    // the account does not hold the id. A list that cannot be read may.
    return rx::combineLatest(fetchBookmarkedStations(), fetchBookmarkedPodcasts())
        .reduceEach([stationId](const std::optional<VTOStationList>& stations,
                                const std::optional<VTOStationList>& podcasts) -> std::optional<bool> {
            auto holds = [&stationId](const std::optional<VTOStationList>& list) {
                if (!list) return false;
                for (const VTOStation& s : *list)
                    if (s.uid() && *s.uid() == stationId) return true;
                return false;
            };
            // Found in either list gives true. Missing from both gives false, but only when both
            // lists were read; if either was unreadable, the answer stays unknown.
            if (holds(stations) || holds(podcasts)) return true;
            if (!stations || !podcasts) return std::nullopt;
            return false;
        })
        .take(1);
}

rx::Signal<bool> VTOStationStore::addStationBookmark(const std::optional<std::string>& stationId) {
    const auto number = stationNumber(stationId);
    if (!number) return rx::Signal<bool>::error(vantuo::vto_errorWithCode(VTOErrorCodeNoStationId));
    // The local change happens before the request so it shows at once; undo reverts it if the
    // service refuses.
    auto undo = changeLocalFavorites([&](EntityManager& m) { return m.addFavoriteStation(*number, true); });
    return changeBookmark("user/addstationbookmark", {{"station", *stationId}}, true, std::move(undo), true);
}

rx::Signal<bool> VTOStationStore::removeStationBookmark(const std::optional<std::string>& stationId) {
    const auto number = stationNumber(stationId);
    if (!number) return rx::Signal<bool>::error(vantuo::vto_errorWithCode(VTOErrorCodeNoStationId));
    auto undo = changeLocalFavorites([&](EntityManager& m) { return m.removeFavoriteStation(*number, true); });
    return changeBookmark("user/removestationbookmark", {{"station", *stationId}}, false, std::move(undo), false);
}

rx::Signal<bool> VTOStationStore::reorderStationBookmark(const std::optional<std::string>& stationId,
                                                         const std::optional<std::string>& previousStation) {
    const auto number = stationNumber(stationId);
    if (!number) return rx::Signal<bool>::error(vantuo::vto_errorWithCode(VTOErrorCodeNoStationId));
    // A previous id that is no number cannot name a favourite: it means the
    // top, as none does.
    const auto previous = stationNumber(previousStation);
    // A previous id that does not parse is passed to the local store as 0.
    auto undo = changeLocalFavorites([&](EntityManager& m) {
        return m.moveFavoriteStation(*number, previous ? *previous : ns::Value(0), true);
    });
    ns::Dictionary parameters{{"station", *stationId}};
    // "after" is sent only for a previous id that parsed as a number, and it carries the original
    // string.
    if (previous) parameters["after"] = *previousStation;
    return changeBookmark("user/movestationbookmark", std::move(parameters), true, std::move(undo), std::nullopt);
}

bool VTOStationStore::isFavoriteStation(const ns::Value& station) const {
    // Both keys are read by key path, so a station dictionary and a wrapped VTOStation work alike;
    // a type that is not a number reads as -1, which counts as a station.
    const auto type = station.valueForKey("type");
    const auto uid = station.valueForKey("uid");
    // Without a uid a station is never a favourite.
    if (!uid || uid->isNull()) return false;
    const std::string wanted = uid->asString();
    const bool podcast = type && type->asInt(-1) == VTOStationTypePodcast;
    std::lock_guard lock(mutex_);
    const KeptList& kept = podcast ? bookmarksPodcasts_ : bookmarksStations_;
    // The kept list gives the first answer. Then each confirmed change for this id numbered at or
    // after the kept list overrides it, the last one winning; for example, with the list kept at
    // 5, a change stamped 5 counts and one stamped 4 does not.
    bool held = false;
    if (kept.list)
        for (const VTOStation& s : *kept.list) held = held || (s.uid() && *s.uid() == wanted);
    // The newest change the kept list was asked for before decides.
    for (const ConfirmedChange& change : confirmed_)
        if (change.asked >= kept.asked && change.stationId == wanted) held = change.held;
    return held;
}

bool VTOStationStore::hasFavoritesFor(const ns::Value& station) const {
    const auto type = station.valueForKey("type");
    const bool podcast = type && type->asInt(-1) == VTOStationTypePodcast;
    // True means a list is kept, even an empty one; it says the answer is known, not that there
    // are favourites.
    return podcast ? bookmarksPodcasts().has_value() : bookmarksStations().has_value();
}

std::uint64_t VTOStationStore::askFavorites() {
    std::lock_guard lock(mutex_);
    // Each call gives a number larger than any before, which orders requests by when they were
    // made.
    return ++lastAsked_;
}

bool VTOStationStore::isFavoriteStation(const VTOStation& station) const {
    // The station is wrapped as a value so both overloads share one key-based lookup.
    return isFavoriteStation(ns::Value(ns::ObjectPtr(std::make_shared<VTOStation>(station))));
}

std::optional<VTOStationList> VTOStationStore::bookmarksStations() const {
    std::lock_guard lock(mutex_);
    return bookmarksStations_.list;
}

void VTOStationStore::setBookmarksStations(std::optional<VTOStationList> stations) {
    // A list set from outside takes a fresh number, so it wins over every reply asked for before
    // it.
    keep(bookmarksStations_, std::move(stations), askFavorites());
}

std::optional<VTOStationList> VTOStationStore::bookmarksPodcasts() const {
    std::lock_guard lock(mutex_);
    return bookmarksPodcasts_.list;
}

void VTOStationStore::setBookmarksPodcasts(std::optional<VTOStationList> podcasts) {
    keep(bookmarksPodcasts_, std::move(podcasts), askFavorites());
}

// Replies land in any order: one asked for before the list kept is older
// than it, and would take back what the kept one already shows.
void VTOStationStore::keep(KeptList& kept, std::optional<VTOStationList> list, std::uint64_t asked) {
    {
        std::lock_guard lock(mutex_);
        // A reply asked for before the kept one is dropped; for example, one numbered 3 landing
        // after a list numbered 4 changes nothing, while an equal number is taken.
        if (asked < kept.asked) return;
        kept.list = std::move(list);
        kept.asked = asked;
        // Confirmed changes older than both kept lists are already shown by both of them and are
        // dropped; for example, with lists at 6 and 9, a change at 5 goes and one at 6 stays.
        const std::uint64_t older = std::min(bookmarksStations_.asked, bookmarksPodcasts_.asked);
        std::erase_if(confirmed_, [older](const ConfirmedChange& c) { return c.asked < older; });
    }
    // Listeners are told after the lock is released, so they may read the kept lists at once.
    keptFavoritesChangedSubject_.sendNext(rx::Unit{});
}

// Until lists asked for after it come, the change counts over the kept ones:
// a list of the other kind landing first must not show the station as it
// was before.
void VTOStationStore::confirmChange(const std::string& stationId, bool held) {
    {
        std::lock_guard lock(mutex_);
        // The change is stamped with the newest request number, so it counts over every list asked
        // for up to now and stops counting once a later list is kept.
        confirmed_.push_back({lastAsked_, stationId, held});
    }
    keptFavoritesChangedSubject_.sendNext(rx::Unit{});
}

// MARK: - Song push

rx::Signal<ns::Value> VTOStationStore::pushPlayingSongWithSubDomain(const std::optional<std::string>& subdomain,
                                                                    const std::optional<std::string>& song) {
    // A missing or empty subdomain fails with the no-station error, and a missing song fails with
    // the retry error, both before any request.
    if (!subdomain || subdomain->empty())
        return rx::Signal<ns::Value>::error(vantuo::vto_errorWithCode(VTOErrorCodeNoStationId));
    if (!song) return rx::Signal<ns::Value>::error(vantuo::vto_errorWithCode(VTOErrorCodeGenericRetry));
    const ns::Dictionary parameters{
        {"broadcast", *subdomain}, {"song", *song}, {"appclientid", sdk::Device::identifierForVendor()}};
    return vantuo::stores::sessionManager()->vto_GET("pushmetadata/pushplayingsong", ns::Value(parameters));
}

// MARK: - Cache refresh

void VTOStationStore::refetchStationsWithFilter(const std::shared_ptr<VTOStationFilter>& filter, long page) {
    // Pages start at 1; a smaller page, or a null filter, does nothing.
    if (!filter || page < 1) return;
    // A favourites list that comes back other than it was kept (a change
    // made by a run that ended before it asked again, or on another
    // device) changed elsewhere: what shows the favourites asks again.
    const bool favourites =
        filter->type() == VTOStationFilterTypeMyStations || filter->type() == VTOStationFilterTypeMyPodcasts;
    // The kept list is read before fetching, to compare with what comes back; for filters other
    // than favourites the podcasts snapshot is taken but never used.
    const auto keptBefore =
        filter->type() == VTOStationFilterTypeMyStations ? bookmarksStations() : bookmarksPodcasts();
    std::weak_ptr<VTOStationStore> weak = weak_from_this();
    fetchStationsWithFilter(filter, static_cast<unsigned long>(page))
        .subscribe(
            [weak, favourites, keptBefore](const std::optional<VTOStationList>& list) {
                auto self = weak.lock();
                // Only a favourites page that decoded and disagrees with the kept list counts as a
                // change made elsewhere.
                if (!self || !favourites || !list || firstPageAgrees(*list, keptBefore)) return;
                // This sends nullopt rather than true or false, and the bookmark subscription
                // discards the cached favourite pages.
                self->bookmarksUpdatedSubject_.sendNext(std::nullopt);
            },
            [](const ns::Error& error) {
                // A failed refresh is only logged; the cached list stays as it was.
                ns::Log::info(kStationStoreLogCategory,
                              "refresh of a cached list failed: " + ns::terminalQuoted(error.localizedDescription()));
            });
}

}  // namespace vantuo
