/*
 * Answers the fake service's requests from JSON fixture files. load reads the six fixtures as raw
 * text, and render parses them with the `{{static}}` and `{{stream}}` placeholders replaced by the
 * current bases, adding any extra stations last. handle holds mutex_ for the whole request. It
 * sends paths outside the API prefix to webFile and everything else to api, which dispatches on
 * the route name, then saves the state. Accounts, sessions and favourites are keyed by identity:
 * an account login, a '#'-prefixed social name, or an empty string for anonymous. load replaces
 * accounts_, so kept state must be restored after it.
 */
#include "support/fakeservice/FakeCatalogue.h"

#include "support/fakeservice/WebPages.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <cctype>
#include <random>

#include "foundation/Codec.h"
#include "foundation/Paths.h"

namespace vantuo::test {

namespace {

// A 1x1 transparent PNG for every logo address.
constexpr const char* kLogoPNG =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

// Every file load requires and render parses. A missing or non-JSON file makes load fail.
constexpr const char* kFiles[] = {"stations.json", "songs.json", "filters.json", "users.json", "highlights.json",
                                  "ios-app-configuration.json"};

// Lower-cases byte by byte with std::tolower. Characters outside that function's range, such as
// bytes of multi-byte UTF-8 sequences, are handled as the current locale decides.
std::string catalogueLower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool equalsCI(std::string_view a, std::string_view b) { return catalogueLower(a) == catalogueLower(b); }

bool containsCI(std::string_view haystack, std::string_view needle) {
    return catalogueLower(haystack).find(catalogueLower(needle)) != std::string::npos;
}

// Moves past the inserted text after each replacement, so a replacement that contains `from` is
// not scanned again.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
        text.replace(pos, from.size(), to);
    return text;
}

// Splits on the separator and trims spaces at both ends; empty items are dropped. " a, ,b," gives
// ["a", "b"], and an empty text gives an empty list.
std::vector<std::string> splitList(std::string_view text, char separator = ',') {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        std::string item(text.substr(start, end - start));
        item.erase(0, item.find_first_not_of(' '));
        item.erase(item.find_last_not_of(' ') + 1);
        if (!item.empty()) items.push_back(std::move(item));
        start = end + 1;
    }
    return items;
}

std::string idOf(const ns::Value& record) { return record.get("id").asString(); }
bool isPodcast(const ns::Value& record) { return record.get("stationType").asString() == "podcast"; }

// A string field matches when it equals `value` ignoring case; an array field matches when any
// element does. Fields of any other type, or missing ones, never match.
bool fieldMatches(const ns::Value& record, const std::string& key, const std::string& value) {
    const ns::Value field = record.get(key);
    if (const std::string* s = field.getString()) return equalsCI(*s, value);
    if (const ns::Array* a = field.getArray()) {
        return std::any_of(a->begin(), a->end(), [&](const ns::Value& e) { return equalsCI(e.asString(), value); });
    }
    return false;
}

FakeResponse success() { return FakeResponse::json(ns::Value::dict({{"success", 1}})); }

// A refused change: HTTP 200 with the service's failure record.
FakeResponse refused(long code, std::string message) {
    // Sends the error code and message in a 200 body, unlike FakeResponse::error, which is given
    // an HTTP status such as 400.
    return FakeResponse::json(ns::Value::dict({{"success", 0}, {"errorCode", code}, {"errorMessage", std::move(message)}}));
}

// Builds 32 hex characters, each from one random_device draw taken modulo 16.
std::string randomToken() {
    std::random_device rd;
    static const char hex[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 32; ++i) token += hex[rd() % 16];
    return token;
}

// Returns `fallback` when the parameter is absent or std::stoi throws. A number with trailing
// text, such as "12x", still gives 12.
int intParam(const RecordedRequest& r, std::string_view name, int fallback) {
    if (!r.hasParam(name)) return fallback;
    try {
        return std::stoi(r.param(name));
    } catch (...) {
        return fallback;
    }
}

// pageindex counts from 1 and sizeperpage is clamped to 1..1000. Example: pageindex 2, sizeperpage
// 3 and 8 items give items 3 to 5; pageindex 3 gives items 6 and 7; a page past the end is empty.
// A pageindex of 0 or below is read as 1.
ns::Array page(const ns::Array& items, const RecordedRequest& r) {
    const int index = std::max(1, intParam(r, "pageindex", 1));
    const int size = std::clamp(intParam(r, "sizeperpage", 100), 1, 1000);
    const std::size_t from = static_cast<std::size_t>(index - 1) * static_cast<std::size_t>(size);
    if (from >= items.size()) return {};
    return ns::Array(items.begin() + static_cast<long>(from),
                     items.begin() + static_cast<long>(std::min(items.size(), from + static_cast<std::size_t>(size))));
}

}  // namespace

FakeCatalogue::FakeCatalogue(std::filesystem::path fixtures) : fixtures_(std::move(fixtures)) {}

// Each fixture is checked as JSON before any is kept, so a failure leaves render uncalled. raw_
// keeps the unsubstituted text so setBases can render again.
bool FakeCatalogue::load(std::string* error) {
    std::lock_guard lock(mutex_);
    for (const char* name : kFiles) {
        auto text = ns::readFile(fixtures_ / name);
        if (!text || !ns::Value::fromJSON(*text)) {
            if (error) *error = "fixture missing or not JSON: " + (fixtures_ / name).string();
            return false;
        }
        raw_[name] = std::move(*text);
    }
    render();
    fixtureAccounts_.clear();
    // Fixture accounts carry plain passwords in users.json. They are digested through the shared
    // cache, and an absent "accounts" list yields no accounts.
    for (const ns::Value& a : users_.get("accounts").getArray() ? *users_.get("accounts").getArray() : ns::Array{})
        fixtureAccounts_.push_back(Account{a.get("login").asString(), PasswordDigest::ofFixture(a.get("password").asString()),
                                           a.get("record")});
    accounts_ = fixtureAccounts_;
    return true;
}

// Re-renders at once, so every later answer carries the new bases in its addresses.
void FakeCatalogue::setBases(std::string staticBase, std::string streamBase) {
    std::lock_guard lock(mutex_);
    staticBase_ = std::move(staticBase);
    streamBase_ = std::move(streamBase);
    render();
}

// A fixture that fails to parse after substitution becomes a default Value, and a stations fixture
// that is not an array becomes an empty list. Neither is reported as an error.
void FakeCatalogue::render() {
    auto parse = [&](const char* name) {
        std::string text = replaceAll(raw_[name], "{{static}}", staticBase_);
        text = replaceAll(std::move(text), "{{stream}}", streamBase_);
        return ns::Value::fromJSON(text).value_or(ns::Value());
    };
    const ns::Value stations = parse("stations.json");
    stations_ = stations.getArray() ? *stations.getArray() : ns::Array{};
    // Added stations are kept as JSON text and go through the same substitution. They follow the
    // fixture stations, and any that do not parse as a dictionary are dropped.
    for (const std::string& raw : extraStations_) {
        std::string text = replaceAll(raw, "{{static}}", staticBase_);
        text = replaceAll(std::move(text), "{{stream}}", streamBase_);
        if (auto record = ns::Value::fromJSON(text); record && record->isDictionary()) stations_.push_back(*record);
    }
    songs_ = parse("songs.json");
    filters_ = parse("filters.json");
    users_ = parse("users.json");
    highlights_ = parse("highlights.json");
    configuration_ = parse("ios-app-configuration.json");
}

void FakeCatalogue::addStation(const ns::Value& record) { addStations({record}); }

// Records are serialised at once, and render rebuilds stations_ from the fixtures plus every
// record added so far.
void FakeCatalogue::addStations(const std::vector<ns::Value>& records) {
    std::lock_guard lock(mutex_);
    for (const ns::Value& record : records) extraStations_.push_back(record.toJSON());
    render();
}

// Restores the fixture accounts and forgets sessions, favourites and the returning flag, then
// saves. nextId_ and added stations are left as they are.
void FakeCatalogue::resetState() {
    std::lock_guard lock(mutex_);
    accounts_ = fixtureAccounts_;
    sessions_.clear();
    favourites_.clear();
    returningAnonymous_ = false;
    render();
    saveState();
}

ns::Value FakeCatalogue::stations() const {
    std::lock_guard lock(mutex_);
    return ns::Value(stations_);
}

// Returns the first fixture account's login and plain password from users.json, or two empty
// strings when there is none.
std::pair<std::string, std::string> FakeCatalogue::credentials() const {
    std::lock_guard lock(mutex_);
    const ns::Array* accounts = users_.get("accounts").getArray();
    if (!accounts || accounts->empty()) return {};
    return {(*accounts)[0].get("login").asString(), (*accounts)[0].get("password").asString()};
}

// MARK: - Catalogue queries

const ns::Value* FakeCatalogue::station(const std::string& key) const {
    // Matches the id's string form, or else the subdomain, exactly and with case kept. The pointer
    // is into stations_, so any render invalidates it.
    for (const ns::Value& s : stations_) {
        if (idOf(s) == key || s.get("subdomain").asString() == key) return &s;
    }
    return nullptr;
}

ns::Array FakeCatalogue::songsOf(const std::string& stationId) const {
    const ns::Value list = songs_.get(stationId);
    return list.getArray() ? *list.getArray() : ns::Array{};
}

// RANK sorts by ascending rank. STATION_NAME, or sortalphabetical=true, sorts by name ignoring
// case. Any other value keeps the input order. Both sorts are stable, so ties keep catalogue
// order.
ns::Array FakeCatalogue::sorted(ns::Array records, const RecordedRequest& r) const {
    const std::string sort = r.param("sorttype");
    if (sort == "RANK") {
        std::stable_sort(records.begin(), records.end(),
                         [](const ns::Value& a, const ns::Value& b) { return a.get("rank").asInt() < b.get("rank").asInt(); });
    } else if (sort == "STATION_NAME" || r.param("sortalphabetical") == "true") {
        std::stable_sort(records.begin(), records.end(), [](const ns::Value& a, const ns::Value& b) {
            return catalogueLower(a.get("name").asString()) < catalogueLower(b.get("name").asString());
        });
    }
    return records;
}

// With an empty `field` every station passes the first step, and only the facets narrow the list.
ns::Array FakeCatalogue::filterStations(const RecordedRequest& r, const std::string& field, const std::string& value) const {
    ns::Array out;
    for (const ns::Value& s : stations_) {
        if (!field.empty() && !fieldMatches(s, field, value)) continue;
        out.push_back(s);
    }
    // "facets" narrows by station type and country ("stationType:PODCAST,country:Germany").
    // The service names one country by a code where its records give the
    // name: the international edition asks for "USA".
    static const std::map<std::string, std::string> kFacetCountryNames = {{"usa", "United States"}};
    // Example: "stationType:PODCAST,country:USA" keeps podcasts whose country is United States.
    // Facets without a colon are ignored. Several facets narrow the list one after another.
    for (const std::string& facet : splitList(r.param("facets"))) {
        const auto colon = facet.find(':');
        if (colon == std::string::npos) continue;
        const std::string key = facet.substr(0, colon);
        std::string v = facet.substr(colon + 1);
        if (key == "country")
            if (auto named = kFacetCountryNames.find(catalogueLower(v)); named != kFacetCountryNames.end()) v = named->second;
        out.erase(std::remove_if(out.begin(), out.end(),
                                 [&](const ns::Value& s) {
                                     // stationType is compared to the exact text "PODCAST": any
                                     // other value keeps only non-podcasts. Every other key goes
                                     // through fieldMatches, ignoring case.
                                     if (key == "stationType") return isPodcast(s) != (v == "PODCAST");
                                     return !fieldMatches(s, key, v);
                                 }),
                  out.end());
    }
    return sorted(std::move(out), r);
}

ns::Value FakeCatalogue::listEntry(const ns::Value& record) const {
    // The shape both clients read: the flat value-wrapped fields of the
    // search import and the full record under "station".
    ns::Value entry;
    entry.set("id", record.get("id"));
    entry.set("name", ns::Value::dict({{"value", record.get("name")}}));
    entry.set("subdomain", ns::Value::dict({{"value", record.get("subdomain")}}));
    entry.set("lastModified", record.get("lastModified"));
    const ns::Array songs = songsOf(idOf(record));
    // nowPlaying is the first song listed for the station in songs.json; it is left out when the
    // station has none.
    if (!songs.empty()) entry.set("nowPlaying", ns::Value::dict({{"title", songs.front().get("streamTitle")}}));
    entry.set("station", record);
    return entry;
}

// An empty result gives an empty "categories" list. Otherwise there is one category whose
// numberMatches counts every record, while "matches" holds only the requested page.
ns::Value FakeCatalogue::grouped(const std::string& name, ns::Array records, const RecordedRequest& r) const {
    ns::Value reply;
    if (records.empty()) {
        reply.set("categories", ns::Array{});
        return reply;
    }
    ns::Array matches;
    for (const ns::Value& s : page(records, r)) matches.push_back(listEntry(s));
    reply.set("categories", ns::Array{ns::Value::dict({{"name", name},
                                                       {"numberMatches", static_cast<long long>(records.size())},
                                                       {"matches", std::move(matches)}})});
    return reply;
}

// MARK: - Accounts

std::string FakeCatalogue::identity(const RecordedRequest& r) const {
    // A request without the cookie, or one whose hashed token matches no session, gets the empty
    // identity, meaning anonymous.
    auto token = r.cookie(FakeWebService::kSessionCookie);
    if (!token) return {};
    auto it = sessions_.find(sessionKey(*token));
    return it == sessions_.end() ? std::string() : it->second.identity;
}

// Matches the login or the record's email, ignoring case, and returns the first account in list
// order. The pointer is into accounts_, so any insertion or erasure there invalidates it.
FakeCatalogue::Account* FakeCatalogue::account(const std::string& login) {
    for (Account& a : accounts_) {
        if (equalsCI(a.login, login) || equalsCI(a.record.get("email").asString(), login)) return &a;
    }
    return nullptr;
}

// An empty identity gives the "returning" record after a logout or deletion, and the "anonymous"
// one before. A '#' name gives the matching entry under "social". A login whose account is gone
// falls back to "anonymous".
ns::Value FakeCatalogue::recordOf(const std::string& identity) const {
    if (identity.empty()) return users_.get(returningAnonymous_ ? "returning" : "anonymous");
    if (identity.front() == '#') return users_.get("social").get(identity.substr(1));
    for (const Account& a : accounts_) {
        if (a.login == identity) return a.record;
    }
    return users_.get("anonymous");
}

// The caller gets the plain token for the cookie; only its hash is stored. Opening a session also
// prunes old and excess ones.
std::string FakeCatalogue::openSession(const std::string& identity) {
    const std::string token = randomToken();
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    sessions_[sessionKey(token)] = Session{identity, std::chrono::duration_cast<std::chrono::seconds>(now).count()};
    dropOldSessions();
    return token;
}

// Max-Age is 2592000 seconds, 30 days.
FakeResponse FakeCatalogue::withSession(FakeResponse response, const std::string& token) const {
    response.headers.emplace_back("Set-Cookie", std::string(FakeWebService::kSessionCookie) + "=" + token +
                                                    "; Path=/; Max-Age=2592000; Secure; HttpOnly");
    return response;
}

// An empty value with Max-Age=0 tells the client to drop the cookie. The server-side session is
// erased separately, in the logout route.
FakeResponse FakeCatalogue::withoutSession(FakeResponse response) const {
    response.headers.emplace_back("Set-Cookie",
                                  std::string(FakeWebService::kSessionCookie) + "=; Path=/; Max-Age=0; Secure; HttpOnly");
    return response;
}

// MARK: - Routes

FakeResponse FakeCatalogue::handle(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    const std::string& path = request.path;
    const std::string prefix = FakeWebService::kAPIPrefix;
    // Only paths that start with the API prefix reach api() and the save after it; web files never
    // change state.
    if (path.rfind(prefix, 0) != 0) return webFile(path);
    FakeResponse response = api(path.substr(prefix.size()), request);
    saveState();
    return response;
}

FakeResponse FakeCatalogue::webFile(const std::string& path) {
    // /iOS_config/<language>/<file>
    const auto parts = splitList(path, '/');
    // splitList drops empty segments, so the leading slash is ignored. The language part is not
    // consulted: every language gets the same two files.
    if (parts.size() == 3 && parts[0] == "iOS_config") {
        if (parts[2] == "ios-app-configuration.json") return FakeResponse::json(configuration_);
        if (parts[2] == "highlights.json") return FakeResponse::json(highlights_);
    }
    // Any path of two or more segments under logos, covers or images answers the same tiny PNG,
    // whatever the file name.
    if (parts.size() >= 2 && (parts[0] == "logos" || parts[0] == "covers" || parts[0] == "images")) {
        auto png = ns::Codec::base64Decode(kLogoPNG);
        FakeResponse r;
        r.contentType = "image/png";
        r.body.assign(png->begin(), png->end());
        return r;
    }
    // Paths that are not config files or images fall through to webPage and, failing that, to a
    // 404.
    if (auto page = webPage(path)) return *page;
    return FakeResponse::error(404, 404, "unknown address");
}

FakeResponse FakeCatalogue::api(const std::string& route, const RecordedRequest& r) {
    using ns::Value;
    const std::string me = identity(r);
    // operator[] creates an empty entry for an identity it has not seen, anonymous included;
    // state() leaves such entries out of the file.
    Favourites& favs = favourites_[me];

    // Stations by filter: grouped replies.
    static const std::map<std::string, std::pair<std::string, std::string>> byField = {
        {"search/stationsbycountry", {"country", "country"}},  {"search/stationsbycity", {"city", "city"}},
        {"search/stationsbygenre", {"genres", "genre"}},       {"search/stationsbytopic", {"topics", "topic"}},
        {"search/stationsbylanguage", {"language", "language"}},
    };
    // Each route names the record field to match and the query parameter that holds the value.
    // stationsbygenre, for example, matches "genres" against the "genre" parameter, and the value
    // also names the single result category.
    if (auto it = byField.find(route); it != byField.end()) {
        const std::string value = r.param(it->second.second);
        return FakeResponse::json(grouped(value, filterStations(r, it->second.first, value), r));
    }
    if (route == "search/stationsbyfamily") {
        ns::Array records = filterStations(r, "family", r.param("family"));
        const bool podcasts = r.param("stationtype") == "podcast";
        // Without a stationtype parameter nothing more is removed. With one, only podcasts are
        // kept when it is "podcast", and only other stations when it is anything else.
        records.erase(std::remove_if(records.begin(), records.end(),
                                     [&](const Value& s) { return r.hasParam("stationtype") && isPodcast(s) != podcasts; }),
                      records.end());
        return FakeResponse::json(grouped(r.param("family"), std::move(records), r));
    }
    if (route == "search/stations" || route == "search/stationsOnly" || route == "search/podcasts" ||
        route == "search/stationsbysong") {
        ns::Array records = filterStations(r, "", "");
        const std::string query = r.param("query");
        records.erase(std::remove_if(records.begin(), records.end(),
                                     [&](const Value& s) {
                                         // An empty query keeps everything. stationsbysong keeps
                                         // stations with any song whose title contains the query;
                                         // the other three routes keep stations whose name
                                         // contains it, ignoring case.
                                         if (query.empty()) return false;
                                         if (route != "search/stationsbysong") return !containsCI(s.get("name").asString(), query);
                                         for (const Value& song : songsOf(idOf(s))) {
                                             if (containsCI(song.get("streamTitle").asString(), query)) return false;
                                         }
                                         return true;
                                     }),
                      records.end());
        return FakeResponse::json(grouped(query.empty() ? "Results" : query, std::move(records), r));
    }
    // Both lists leave out podcasts. The top list defaults to rank order by sorting a copy of the
    // request with sorttype set; an explicit sorttype was already applied by filterStations.
    if (route == "search/localstations" || route == "search/topstations") {
        ns::Array records;
        for (const Value& s : filterStations(r, "", "")) {
            if (!isPodcast(s)) records.push_back(s);
        }
        if (route == "search/topstations" && !r.hasParam("sorttype")) {
            RecordedRequest byRank = r;
            byRank.params["sorttype"] = "RANK";
            records = sorted(std::move(records), byRank);
        }
        return FakeResponse::json(grouped(route == "search/localstations" ? "Local" : "Top", std::move(records), r));
    }

    // Plain lists.
    if (route == "search/othersbookmarked") {
        // Lists stations of the same kind (podcast or not) as the named one, leaving that one out.
        // An unknown station gives an empty page.
        const Value* of = station(r.param("station"));
        ns::Array items;
        for (const Value& s : sorted(stations_, r)) {
            if (of && idOf(s) != idOf(*of) && isPodcast(s) == isPodcast(*of)) items.push_back(s);
        }
        return FakeResponse::json(Value::dict({{"pageItems", page(items, r)}}));
    }
    // Returns at most the first three playable stations in catalogue order, unpaged.
    if (route == "search/editorstips") {
        ns::Array items;
        for (const Value& s : stations_) {
            if (s.get("playable").asString() == "PLAYABLE" && items.size() < 3) items.push_back(s);
        }
        return FakeResponse::json(Value(std::move(items)));
    }
    if (route == "search/recommended") {
        ns::Array items;
        for (const Value& s : stations_) {
            // Leaves out podcasts and the first catalogue station.
            if (!isPodcast(s) && idOf(s) != idOf(stations_.front())) items.push_back(s);
        }
        return FakeResponse::json(Value::dict({{"pageItems", page(items, r)}}));
    }
    // Keys are ids or subdomains separated by commas; unknown ones are skipped, and the list keeps
    // the requested order.
    if (route == "search/stationList") {
        ns::Array items;
        for (const std::string& key : splitList(r.param("stations"))) {
            if (const Value* s = station(key)) items.push_back(*s);
        }
        return FakeResponse::json(Value::dict({{"items", std::move(items)}}));
    }
    if (route == "search/station") {
        const Value* s = station(r.param("station"));
        if (!s) return FakeResponse::error(400, 100, "Station not found");
        return FakeResponse::json(*s);
    }
    if (route == "search/nowPlaying") {
        ns::Array songs = songsOf(r.param("station"));
        const int count = intParam(r, "numberoftitles", 10);
        // A count of 3 against 10 songs keeps the first 3; a negative or larger count keeps them
        // all.
        if (count >= 0 && static_cast<std::size_t>(count) < songs.size()) songs.resize(static_cast<std::size_t>(count));
        return FakeResponse::json(Value(std::move(songs)));
    }
    if (route == "search/nowplayingbystations") {
        Value reply = Value(ns::Dictionary{});
        // Returns at least one title per station. A key with no songs still appears, with an empty
        // list.
        const int count = std::max(1, intParam(r, "numberoftitles", 1));
        for (const std::string& key : splitList(r.param("stations"))) {
            ns::Array songs = songsOf(key);
            if (static_cast<std::size_t>(count) < songs.size()) songs.resize(static_cast<std::size_t>(count));
            reply.set(key, std::move(songs));
        }
        return FakeResponse::json(reply);
    }
    if (route == "search/podcastepisodes") {
        const Value* s = station(r.param("station"));
        ns::Array episodes;
        if (s && s->get("podcastUrls").getArray()) episodes = *s->get("podcastUrls").getArray();
        if (r.hasParam("end")) {
            // `end` is the last index kept: end=4 with 10 episodes keeps 5. A missing or
            // unreadable number falls back to the last index, which keeps all of them.
            const int end = intParam(r, "end", static_cast<int>(episodes.size()) - 1);
            if (end + 1 >= 0 && static_cast<std::size_t>(end + 1) < episodes.size())
                episodes.resize(static_cast<std::size_t>(end + 1));
        }
        return FakeResponse::json(Value::dict({{"podcastUrls", std::move(episodes)}}));
    }
    // Both spellings of the topics route are answered with the same list.
    static const std::map<std::string, std::string> filterLists = {
        {"search/getgenres", "genres"},       {"search/gettopics", "topics"},   {"search/getTopics", "topics"},
        {"search/getcountries", "countries"}, {"search/getlanguages", "languages"},
    };
    if (auto it = filterLists.find(route); it != filterLists.end()) return FakeResponse::json(filters_.get(it->second));
    // Without a country parameter all cities are returned; with one, only those whose country
    // matches it, ignoring case.
    if (route == "search/getcities") {
        ns::Array cities;
        for (const Value& c : *filters_.get("cities").getArray()) {
            if (!r.hasParam("country") || equalsCI(c.get("country").asString(), r.param("country"))) cities.push_back(c);
        }
        return FakeResponse::json(Value(std::move(cities)));
    }
    // The list parameter names one of the filter lists, and sizeperpage (10 by default) keeps that
    // many from its start.
    if (route == "search/getshortlist") {
        static const std::map<std::string, std::string> lists = {{"genre", "genres"}, {"topic", "topics"},
                                                                 {"country", "countries"}, {"city", "cities"},
                                                                 {"language", "languages"}};
        auto it = lists.find(r.param("list"));
        if (it == lists.end()) return FakeResponse::error(400, 100, "unknown list");
        ns::Array values = *filters_.get(it->second).getArray();
        const int n = intParam(r, "sizeperpage", 10);
        if (n >= 0 && static_cast<std::size_t>(n) < values.size()) values.resize(static_cast<std::size_t>(n));
        return FakeResponse::json(Value(std::move(values)));
    }
    // An unknown broadcast is refused with a 200 failure record rather than an HTTP error.
    if (route == "pushmetadata/pushplayingsong") {
        if (!station(r.param("broadcast"))) return refused(300, "unknown broadcast");
        return success();
    }

    // Account.
    if (route == "user/account") return FakeResponse::json(recordOf(me));
    // The login may be the account name or its email, ignoring case. The session is opened under
    // the stored login, which is how recordOf and the favourites find it later.
    if (route == "user/login") {
        Account* a = account(r.param("login"));
        if (!a) return FakeResponse::error(400, 301, "Account does not exist");
        if (!a->password.matches(r.param("password"))) return FakeResponse::error(400, 311, "Invalid credentials");
        return withSession(FakeResponse::json(a->record), openSession(a->login));
    }
    // Any non-empty access token is accepted. The session's identity is a fixed '#' name whose
    // record comes from the "social" fixtures.
    if (route == "user/loginGP" || route == "user/loginFB") {
        if (r.param("accesstoken").empty()) return FakeResponse::error(400, 324, "No e-mail from the sign-in service");
        const std::string who = route == "user/loginGP" ? "#GOOGLEPLUS" : "#FACEBOOK";
        return withSession(FakeResponse::json(recordOf(who)), openSession(who));
    }
    // Deletion removes only a real account; social and anonymous identities are just logged out.
    // Favourites kept under the deleted login stay in favourites_.
    if (route == "user/logout" || route == "user/delete") {
        if (route == "user/delete" && !me.empty() && me.front() != '#') {
            accounts_.erase(std::remove_if(accounts_.begin(), accounts_.end(),
                                           [&](const Account& a) { return a.login == me; }),
                            accounts_.end());
        }
        if (auto token = r.cookie(FakeWebService::kSessionCookie)) sessions_.erase(sessionKey(*token));
        // Marks the anonymous listener as returning, so recordOf("") now answers the "returning"
        // record.
        returningAnonymous_ = true;
        return withoutSession(FakeResponse::json(recordOf("")));
    }
    if (route == "user/register") {
        const std::string email = r.param("email"), login = r.param("login"), password = r.param("password");
        if (email.find('@') == std::string::npos || email.find('.', email.find('@')) == std::string::npos)
            return FakeResponse::error(400, 322, "Invalid e-mail address");
        if (login.empty()) return FakeResponse::error(400, 321, "Invalid user name");
        // A login or email already taken by any account, compared ignoring case against both login
        // and email, is refused.
        if (account(login) || account(email)) return FakeResponse::error(400, 304, "Account already exists");
        if (password.size() < 6) return FakeResponse::error(400, 327, "Invalid password");
        if (r.param("termsofuse") != "true" || r.param("dataprotect") != "true")
            return FakeResponse::error(400, 100, "Terms not accepted");
        // The new id comes from nextId_, which song favourites also draw on, so ids are unique
        // across both.
        Value record = Value::dict({{"id", nextId_++},
                                    {"userName", login},
                                    {"email", email},
                                    {"userType", "REGULAR"},
                                    {"picture", ""},
                                    {"rta", false},
                                    {"rtaDelay", 0},
                                    {"rtaText", ""},
                                    {"newsletterAccept", r.param("newsletter") == "true"}});
        accounts_.push_back(Account{login, PasswordDigest::of(password), record});
        return withSession(FakeResponse::json(record), openSession(login));
    }
    if (route == "user/resetpassword") {
        if (!account(r.param("email"))) return FakeResponse::error(400, 301, "Account does not exist");
        return success();
    }
    // Only a logged-in real account can be updated; social and anonymous identities are refused as
    // nonexistent.
    if (route == "user/update") {
        Account* a = me.empty() || me.front() == '#' ? nullptr : account(me);
        if (!a) return FakeResponse::error(400, 301, "Account does not exist");
        if (auto part = r.parts.find("image"); part != r.parts.end()) {
            const std::string& data = part->second.data;
            if (data.size() > 2 * 1024 * 1024) return FakeResponse::error(400, 107, "Image too large");
            // The image must begin with the JPEG start-of-image marker FF D8 and be at most 2 MiB.
            // Only the picture name changes; the bytes are not stored.
            if (data.size() < 3 || static_cast<unsigned char>(data[0]) != 0xFF ||
                static_cast<unsigned char>(data[1]) != 0xD8)
                return FakeResponse::error(400, 108, "Invalid image format");
            a->record.set("picture", a->record.get("id").asString() + ".jpg");
        }
        if (r.hasParam("newsletter")) a->record.set("newsletterAccept", r.param("newsletter") == "true");
        return FakeResponse::json(a->record);
    }

    // Favourites and recents.
    auto stationRecords = [&](bool podcasts) {
        ns::Array items;
        for (const std::string& id : favs.stations) {
            const Value* s = station(id);
            if (s && isPodcast(*s) == podcasts) items.push_back(*s);
        }
        if (r.param("sortalphabetical") == "true") items = sorted(std::move(items), r);
        return Value::dict({{"pageItems", page(items, r)}, {"totalItemCount", static_cast<long long>(items.size())}});
    };
    if (route == "user/bookmarks") {
        const std::string list = r.param("list");
        if (list == "SONG") {
            ns::Array items;
            for (const Value& song : favs.songs) {
                Value info;
                // songInfo is the last matching entry found across every station's song history,
                // or an empty Value when the title appears in none.
                for (const auto& [id, history] : songs_.getDictionary() ? *songs_.getDictionary() : ns::Dictionary{}) {
                    for (const Value& s : history.getArray() ? *history.getArray() : ns::Array{}) {
                        if (s.get("streamTitle") == song.get("streamTitle")) info = s;
                    }
                }
                items.push_back(Value::dict({{"songBookmark", song}, {"songInfo", info}, {"purchaseInfos", Value()}}));
            }
            if (r.param("sortalphabetical") == "true") {
                std::stable_sort(items.begin(), items.end(), [](const Value& a, const Value& b) {
                    return catalogueLower(a.get("songBookmark").get("streamTitle").asString()) <
                           catalogueLower(b.get("songBookmark").get("streamTitle").asString());
                });
            }
            return FakeResponse::json(Value::dict({{"songBookmarks", Value::dict({{"pageItems", page(items, r)},
                                                                                  {"totalItemCount", static_cast<long long>(items.size())}})}}));
        }
        Value reply;
        // PODCAST leaves stationBookmarks null, STATION leaves podcastBookmarks null, and any
        // other value fills both.
        reply.set("stationBookmarks", list == "PODCAST" ? Value() : stationRecords(false));
        reply.set("podcastBookmarks", list == "STATION" ? Value() : stationRecords(true));
        return FakeResponse::json(reply);
    }
    if (route == "user/addstationbookmark" || route == "user/removestationbookmark" ||
        route == "user/movestationbookmark") {
        const Value* s = station(r.param("station"));
        if (!s) return refused(100, "Station not found");
        const std::string id = idOf(*s);
        auto& list = favs.stations;
        const auto found = std::find(list.begin(), list.end(), id);
        if (route == "user/addstationbookmark") {
            if (found == list.end()) list.push_back(id);
        } else if (route == "user/removestationbookmark") {
            if (found == list.end()) return refused(100, "Not a favourite");
            list.erase(found);
        } else {
            if (found == list.end()) return refused(100, "Not a favourite");
            list.erase(found);
            const Value* after = r.hasParam("after") ? station(r.param("after")) : nullptr;
            auto at = after ? std::find(list.begin(), list.end(), idOf(*after)) : list.end();
            // Example: [A, B, C] moving C after A erases C to give [A, B], then inserts after A to
            // give [A, C, B]. With no "after" parameter, or one not in the list, the moved entry
            // goes to the front.
            list.insert(after && at != list.end() ? at + 1 : list.begin(), id);
        }
        return success();
    }
    if (route == "user/addsongbookmark" || route == "user/removesongbookmark" || route == "user/movesongbookmark") {
        auto& list = favs.songs;
        if (route == "user/addsongbookmark") {
            const std::string title = r.param("streamtitle");
            if (title.empty()) return refused(100, "No stream title");
            // Adding a title that is already a favourite changes nothing and still succeeds.
            if (std::none_of(list.begin(), list.end(), [&](const Value& s) { return s.get("streamTitle").asString() == title; }))
                list.push_back(Value::dict({{"id", nextId_++}, {"streamTitle", title}}));
            return success();
        }
        if (route == "user/removesongbookmark") {
            const std::string title = r.param("streamtitle");
            auto it = std::find_if(list.begin(), list.end(), [&](const Value& s) { return s.get("streamTitle").asString() == title; });
            if (it == list.end()) return refused(100, "Not a favourite");
            list.erase(it);
            return success();
        }
        // Moving finds the song by the string form of its id and places it just as station moves
        // do: after the "after" id, or first.
        auto it = std::find_if(list.begin(), list.end(), [&](const Value& s) { return s.get("id").asString() == r.param("songid"); });
        if (it == list.end()) return refused(100, "Not a favourite");
        Value moved = *it;
        list.erase(it);
        auto at = r.hasParam("after") ? std::find_if(list.begin(), list.end(),
                                                     [&](const Value& s) { return s.get("id").asString() == r.param("after"); })
                                      : list.end();
        list.insert(r.hasParam("after") && at != list.end() ? at + 1 : list.begin(), moved);
        return success();
    }
    if (route == "user/recents") {
        ns::Array items;
        for (const std::string& id : favs.recents) {
            if (const Value* s = station(id)) items.push_back(*s);
        }
        return FakeResponse::json(Value::dict({{"pageItems", page(items, r)}}));
    }
    // Moves the station to the front of the recents, removing any earlier entry, so each station
    // appears once; the list has no length limit.
    if (route == "user/playlog") {
        const Value* s = station(r.param("station"));
        if (!s) return refused(100, "Station not found");
        auto& recents = favs.recents;
        recents.erase(std::remove(recents.begin(), recents.end(), idOf(*s)), recents.end());
        recents.insert(recents.begin(), idOf(*s));
        return FakeResponse::json(Value::dict({{"success", true}}));
    }
    if (route == "user/rta") return success();

    return FakeResponse::error(404, 404, "unknown route");
}

}  // namespace vantuo::test
