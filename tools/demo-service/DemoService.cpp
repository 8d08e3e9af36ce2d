/*
 * Runs the demo back end. It has a local audio station (station_) that plays the channels read
 * from demo.json, and a fake web service (web_) that serves the catalogue fixtures plus extra
 * stations. start must run first: it loads the file, starts the station, hands its URLs and the
 * station records to web_, and indexes those records into stations_ and picks_. A responder then
 * sends each request through answer. answer serves logos, current titles, similar stations, picks,
 * local stations and store search from that index and the station's clock, and uses web_'s own
 * catalogue answer for other search routes.
 */
#include "demo-service/DemoService.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "demo-service/DemoFiller.h"
#include "demo-service/DemoLogo.h"
#include "demo-service/DemoSimilar.h"
#include "foundation/Paths.h"
#include "location/Location.h"
#include "support/fakeservice/DemoCatalogue.h"

#ifndef VANTUO_DEMO_CATALOGUE
#define VANTUO_DEMO_CATALOGUE ""
#endif

namespace vantuo::demo {

namespace {

constexpr const char* kChannelPrefix = "/channel/";

// Splits on commas and drops empty items: "a,,b," gives a and b, and an empty text gives nothing.
// The <= lets the last item be read when no comma follows it.
std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) items.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

// The channel a station's first stream plays ("…/channel/<id>.mp3").
std::string channelOf(const ns::Value& record) {
    // A record with no streams, or whose first stream URL has no "/channel/", has no channel, and
    // songsOf returns no songs for it.
    const ns::Array* streams = record.get("streamUrls").getArray();
    if (!streams || streams->empty()) return {};
    const std::string url = streams->front().get("streamUrl").asString();
    const auto at = url.find(kChannelPrefix);
    if (at == std::string::npos) return {};
    std::string id = url.substr(at + std::string(kChannelPrefix).size());
    // "{{stream}}/channel/pop.mp3" gives "pop". The size check leaves a bare ".mp3" as it is.
    if (id.size() > 4 && id.compare(id.size() - 4, 4, ".mp3") == 0) id.resize(id.size() - 4);
    return id;
}

std::string lowercase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

double epochNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

// Empty unless the build defines the catalogue macro.
std::filesystem::path DemoService::defaultCatalogue() { return VANTUO_DEMO_CATALOGUE; }

DemoService::DemoService(std::filesystem::path catalogue) : catalogue_(std::move(catalogue)) {}

// Stops both servers so neither outlives the object.
DemoService::~DemoService() { stop(); }

bool DemoService::loadDemoFile(std::string& error) {
    const std::filesystem::path file = catalogue_ / "demo.json";
    const auto text = ns::readFile(file);
    const auto demo = text ? ns::Value::fromJSON(*text) : std::nullopt;
    const ns::Array* channels = demo ? demo->get("channels").getArray() : nullptr;
    if (!channels) {
        error = "the demo catalogue is missing or not JSON: " + file.string();
        return false;
    }
    // Defaults when the file omits them: 20 seconds per title, a title frequency of 440, and 90
    // episode seconds.
    const double secondsPerTitle = demo->get("secondsPerTitle").asDouble(20);
    for (const ns::Value& c : *channels) {
        DemoChannel channel;
        channel.id = c.get("id").asString();
        channel.name = c.get("name").asString();
        channel.genre = c.get("genre").asString();
        channel.secondsPerTitle = secondsPerTitle;
        for (const ns::Value& t : c.get("titles").getArray() ? *c.get("titles").getArray() : ns::Array{}) {
            DemoTitle title;
            title.artist = t.get("artist").asString();
            title.song = t.get("song").asString();
            title.text = title.artist + " - " + title.song;
            title.frequency = t.get("frequency").asDouble(440);
            channel.titles.push_back(std::move(title));
        }
        // One channel without an id or titles fails the whole load. Channels read before it have
        // already been handed to station_.
        if (channel.id.empty() || channel.titles.empty()) {
            error = "a channel of " + file.string() + " has no id or no titles";
            return false;
        }
        // hostile_, when set, may change each channel before the station gets it.
        if (hostile_) hostile_->alter(channel);
        station_.addChannel(std::move(channel));
    }
    station_.setEpisodeSeconds(demo->get("episodeSeconds").asDouble(90));
    localCity_ = demo->get("localCity").asString();
    // Positions and pick keys are cleared first, so a second load replaces them instead of adding
    // to them.
    cityPositions_.clear();
    if (const ns::Dictionary* cities = demo->get("cityPositions").getDictionary()) {
        for (const auto& [city, position] : *cities)
            cityPositions_.push_back({city, position.get("latitude").asDouble(), position.get("longitude").asDouble()});
    }
    pickKeys_.clear();
    for (const ns::Value& key : demo->get("editorsPicks").getArray() ? *demo->get("editorsPicks").getArray() : ns::Array{})
        pickKeys_.push_back(key.asString());
    return true;
}

bool DemoService::start(std::string& error) {
    // Order matters. The station must run before its base URL and url() go to web_. web_ must hold
    // every station before indexStations reads them back.
    if (!loadDemoFile(error)) return false;
    if (!station_.start(error)) return false;
    web_.setFixtures(catalogue_);
    web_.setStreamBaseURL(station_.baseURL());
    // The first demo's station, playing the arpeggio.
    web_.addStation(test::DemoCatalogue::station(station_.url()));
    // Enough pop stations for the paged lists to page.
    web_.addStations(DemoFiller::stations());
    if (!web_.start()) {
        error = web_.lastError();
        // Stops the station that is already running, so a failed start leaves no server up.
        station_.stop();
        return false;
    }
    indexStations();
    loadStoreSongs();
    // Read from the environment once per start. For example "search/editorstips=3" delays that
    // route by 3 seconds.
    slowRoutes_ = slowRoutesFrom(std::getenv("VANTUO_DEMO_SLOW"));
    web_.setResponder([this](const test::RecordedRequest& r, const test::FakeWebService::CatalogueAnswer& catalogue) {
        auto reply = answer(r, catalogue);
        // A slow service, for looking at what the window shows meanwhile.
        for (const auto& [route, seconds] : slowRoutes_)
            if (r.path == test::FakeWebService::kAPIPrefix + route || r.path == route) {
                // A route the demo does not answer itself still gets the catalogue's reply, so it
                // can be delayed. When several entries match, the last one's delay stands.
                if (!reply) reply = catalogue(r);
                reply->delay = seconds;
            }
        return reply;
    });
    return true;
}

std::vector<std::pair<std::string, double>> DemoService::slowRoutesFrom(const char* text) {
    std::vector<std::pair<std::string, double>> routes;
    std::string rest = text ? text : "";
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string entry = rest.substr(0, comma);
        rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
        // The last '=' splits route from seconds, so a route may contain '='. Entries are skipped
        // if they have no route, a number that does not parse fully, or zero, negative or NaN
        // seconds: "a=2,b=x,=1,c=90" keeps only a with 2.
        const auto equals = entry.rfind('=');
        if (equals == std::string::npos || equals == 0) continue;
        char* end = nullptr;
        const std::string number = entry.substr(equals + 1);
        const double seconds = std::strtod(number.c_str(), &end);
        // At most a minute: the service's own bound for a reply is longer.
        if (end == number.c_str() || *end || !(seconds > 0) || seconds > 60) continue;
        routes.emplace_back(entry.substr(0, equals), seconds);
    }
    return routes;
}

// A missing or non-object songs.json leaves the store empty without an error. Each station's song
// list is flattened into one list and the station keys are dropped.
void DemoService::loadStoreSongs() {
    storeSongs_.clear();
    const auto text = ns::readFile(catalogue_ / "songs.json");
    const auto songs = text ? ns::Value::fromJSON(*text) : std::nullopt;
    if (!songs || !songs->getDictionary()) return;
    for (const auto& [station, list] : *songs->getDictionary())
        for (const ns::Value& song : list.getArray() ? *list.getArray() : ns::Array{}) storeSongs_.push_back(song);
}

void DemoService::stop() {
    web_.stop();
    station_.stop();
}

// stations_ and records hold each station under its id and, if it has one, its subdomain. Logo
// files, song lookups and pick keys can therefore name either.
void DemoService::indexStations() {
    const ns::Value all = web_.stations();
    std::map<std::string, ns::Value> records;
    for (const ns::Value& record : all.getArray() ? *all.getArray() : ns::Array{}) {
        Entry e{record.get("id").asString(), record.get("name").asString(), channelOf(record),
                record.get("stationType").asString() == "podcast"};
        const std::string subdomain = record.get("subdomain").asString();
        stations_[e.id] = e;
        if (!subdomain.empty()) stations_[subdomain] = e;
        records[e.id] = record;
        // "…/episode/<name>.mp3"
        for (const ns::Value& episode : record.get("podcastUrls").getArray() ? *record.get("podcastUrls").getArray() : ns::Array{}) {
            const std::string url = episode.get("streamUrl").asString();
            const auto at = url.find("/episode/");
            // 9 is the length of "/episode/" and 4 the length of ".mp3". ".../episode/intro.mp3"
            // registers "intro"; an empty name is not registered.
            if (at != std::string::npos && url.size() > at + 9 + 4 && url.compare(url.size() - 4, 4, ".mp3") == 0)
                station_.addEpisode(url.substr(at + 9, url.size() - at - 9 - 4));
        }
        if (!subdomain.empty()) records[subdomain] = record;
    }
    picks_.clear();
    // Picks keep the order of editorsPicks; keys that match no station are left out.
    for (const std::string& key : pickKeys_) {
        if (auto it = records.find(key); it != records.end()) picks_.push_back(it->second);
    }
}

std::optional<test::FakeResponse> DemoService::answer(const test::RecordedRequest& r,
                                                      const test::FakeWebService::CatalogueAnswer& catalogue) {
    // Checks run in order and the first match wins: hostile_, then logos, then the exact routes.
    // Routes the demo declines fall to the general search branch. Anything outside "/logos/" and
    // search gives nullopt.
    const std::string api = test::FakeWebService::kAPIPrefix;
    if (hostile_)
        if (auto reply = hostile_->answer(r, catalogue)) return reply;
    if (r.path.rfind("/logos/", 0) == 0) return logo(r.path.substr(7));
    if (r.path == api + "search/nowPlaying") {
        long count = 10;
        try {
            // A missing or unparsable count keeps 10, since std::stol throws on "abc". The count
            // is then clamped to 1..100.
            if (r.hasParam("numberoftitles")) count = std::stol(r.param("numberoftitles"));
        } catch (...) {
        }
        // A station page's playlist asks for 100.
        return test::FakeResponse::json(songsOf(r.param("station"), std::size_t(std::clamp(count, 1L, 100L))));
    }
    if (r.path == api + "search/nowplayingbystations") {
        ns::Value reply = ns::Value(ns::Dictionary{});
        // An unknown station key is still in the reply, with an empty list.
        for (const std::string& key : splitList(r.param("stations"))) reply.set(key, songsOf(key, 1));
        return test::FakeResponse::json(reply);
    }
    if (r.path == kStoreSearchPath) return storeSearch(r.param("term"));
    // If similar finds no such station, the request falls through to the catalogue's general
    // search answer.
    if (r.path == api + "search/othersbookmarked")
        if (auto reply = similar(r)) return reply;
    if (r.path == api + "search/editorstips") return test::FakeResponse::json(ns::Value(picks_));
    if (r.path == api + "search/localstations") {
        // The demo cannot tell where a listener is who gave no position
        // (one who said no to location access): there are no stations near
        // them, and the client says that location services are off.
        if (!r.hasParam("latitude") || !r.hasParam("longitude"))
            return test::FakeResponse::json(ns::Value::dict({{"categories", ns::Array{}}}));
        // An empty city also falls through to the general search answer below.
        const std::string city = localCityFor(r);
        if (!city.empty()) {
            // Near the listener: the stations of the nearest city.
            test::RecordedRequest nearby = r;
            std::string& facets = nearby.params["facets"];
            // Adds a city facet to any the client sent: "genre:Pop" becomes
            // "genre:Pop,city:Hamburg".
            facets += (facets.empty() ? "" : ",") + std::string("city:") + city;
            return withCurrentTitles(catalogue(nearby));
        }
    }
    if (r.path.rfind(api + "search/", 0) == 0) return withCurrentTitles(catalogue(r));
    return std::nullopt;
}

std::optional<test::FakeResponse> DemoService::similar(const test::RecordedRequest& r) const {
    const ns::Value all = web_.stations();
    const ns::Array* records = all.getArray();
    if (!records) return std::nullopt;
    const std::string key = r.param("station");
    // The station key may be its id or its subdomain; an unknown key returns nullopt.
    const auto of = std::find_if(records->begin(), records->end(), [&](const ns::Value& s) {
        return s.get("id").asString() == key || s.get("subdomain").asString() == key;
    });
    if (of == records->end()) return std::nullopt;
    const ns::Array items = similarStations(*records, *of);
    long index = 1, size = 100;
    try {
        if (r.hasParam("pageindex")) index = std::max(1L, std::stol(r.param("pageindex")));
        if (r.hasParam("sizeperpage")) size = std::clamp(std::stol(r.param("sizeperpage")), 1L, 1000L);
    } catch (...) {
    }
    // Pages start at 1: pageindex 2 with sizeperpage 10 returns items 10 to 19. A page past the
    // end returns empty pageItems. A bad number keeps its default of 1 or 100.
    const std::size_t from = static_cast<std::size_t>(index - 1) * static_cast<std::size_t>(size);
    ns::Array page;
    for (std::size_t i = from; i < items.size() && i < from + static_cast<std::size_t>(size); ++i) page.push_back(items[i]);
    return test::FakeResponse::json(ns::Value::dict({{"pageItems", ns::Value(std::move(page))}}));
}

std::string DemoService::localCityFor(const test::RecordedRequest& r) const {
    // Returns localCity_ when no positions are known, or when the coordinates fail to parse or are
    // invalid. Otherwise the closest city wins, and on a tie the first one listed.
    if (cityPositions_.empty()) return localCity_;
    location::Coordinate at;
    try {
        at = {std::stod(r.param("latitude")), std::stod(r.param("longitude"))};
    } catch (...) {
        return localCity_;
    }
    if (!at.isValid()) return localCity_;
    const CityPosition* nearest = nullptr;
    double best = 0;
    for (const CityPosition& c : cityPositions_) {
        const double d = location::distanceMetres(at, {c.latitude, c.longitude});
        if (!nearest || d < best) {
            nearest = &c;
            best = d;
        }
    }
    return nearest ? nearest->city : localCity_;
}

test::FakeResponse DemoService::withCurrentTitles(test::FakeResponse reply) const {
    // Only a 200 reply whose body has a categories array is rewritten; anything else passes
    // through unchanged.
    if (reply.status != 200) return reply;
    auto json = ns::Value::fromJSON(reply.body);
    if (!json || !json->get("categories").getArray()) return reply;
    ns::Array categories = *json->get("categories").getArray();
    for (ns::Value& category : categories) {
        if (!category.get("matches").getArray()) continue;
        ns::Array matches = *category.get("matches").getArray();
        for (ns::Value& match : matches) {
            const ns::Value songs = songsOf(match.get("id").asString(), 1);
            // Each match whose station has a current title gets nowPlaying.title. Matches of
            // unknown or channel-less stations are left without it.
            if (songs.size() == 1) match.set("nowPlaying", ns::Value::dict({{"title", songs[0].get("streamTitle")}}));
        }
        category.set("matches", ns::Value(std::move(matches)));
    }
    // The arrays were copied out and edited, so they are set back before the whole body is
    // serialised again.
    json->set("categories", ns::Value(std::move(categories)));
    reply.body = json->toJSON();
    return reply;
}

ns::Value DemoService::songsOf(const std::string& key, std::size_t count) const {
    ns::Array songs;
    const auto it = stations_.find(key);
    // An unknown key, or a station whose stream names no channel, gives an empty list.
    if (it == stations_.end() || it->second.channel.empty()) return ns::Value(std::move(songs));
    const Entry& station = it->second;
    // Asks the station for count titles of the channel at the current time, so the replies follow
    // the clock.
    const auto titles = station_.titlesAt(station.channel, epochNow(), count);
    for (const DemoTitle& t : titles) {
        // Ids stable per station and title, as the service's song ids are.
        long long titleId = 0;
        // A base-31 hash, reduced modulo 1,000,000 at each step, so it stays below 1,000,000.
        for (unsigned char c : t.text) titleId = (titleId * 31 + c) % 1000000;
        // The song id is the station id times 1,000,000 plus that hash. Station 40000 gives ids
        // from 40000000000 to 40000999999.
        songs.push_back(ns::Value::dict({{"id", std::stoll(station.id) * 1000000 + titleId},
                                         {"songName", t.song},
                                         {"artistName", t.artist},
                                         {"streamTitle", t.text},
                                         {"idBroadcast", station.id}}));
    }
    return ns::Value(std::move(songs));
}

test::FakeResponse DemoService::storeSearch(const std::string& term) const {
    // Every word of the term in the artist or title of a song of the
    // catalogue (case ignored); at most five matches.
    std::vector<std::string> words;
    std::string word;
    // The added space flushes the last word. '+' splits like a space, as in the form-encoded
    // "blue+moon".
    for (char c : term + " ") {
        if (c == ' ' || c == '+') {
            if (!word.empty()) words.push_back(lowercase(word));
            word.clear();
        } else {
            word += c;
        }
    }
    ns::Array results;
    for (const ns::Value& song : storeSongs_) {
        const std::string text = lowercase(song.get("artistName").asString() + " " + song.get("songName").asString());
        // An empty term matches nothing. lowercase folds single bytes only, so accented letters
        // must match exactly.
        bool all = !words.empty();
        for (const std::string& w : words) all = all && text.find(w) != std::string::npos;
        // The loop runs past five matches but adds no more, so the results are the first five in
        // storeSongs_ order.
        if (!all || results.size() >= 5) continue;
        results.push_back(ns::Value::dict(
            {{"artistName", song.get("artistName")},
             {"trackName", song.get("songName")},
             {"trackViewUrl", web_.webBaseURL() + "/store/track/" + std::to_string(song.get("id").asInt())}}));
    }
    const long long found = static_cast<long long>(results.size());
    return test::FakeResponse::json(ns::Value::dict({{"resultCount", found}, {"results", ns::Value(std::move(results))}}));
}

// Parses "popfill3-100.png" into station "popfill3" and size 100; the station is everything before
// the last dash.
test::FakeResponse DemoService::logo(const std::string& file) {
    // "<subdomain>-<size>.png"
    const auto dash = file.rfind('-');
    const auto dot = file.rfind(".png");
    int size = 0;
    if (dash != std::string::npos && dot != std::string::npos && dot == file.size() - 4 && dot > dash + 1) {
        const std::string digits = file.substr(dash + 1, dot - dash - 1);
        // A limit of three digits keeps std::stoi from overflowing; the check below then allows 16
        // to 512 pixels.
        if (digits.size() <= 3 && digits.find_first_not_of("0123456789") == std::string::npos) size = std::stoi(digits);
    }
    const auto station = dash == std::string::npos ? stations_.end() : stations_.find(file.substr(0, dash));
    if (station == stations_.end() || size < 16 || size > 512)
        return test::FakeResponse::error(404, 404, "unknown logo");
    // The lock covers lookup, drawing and insertion, so two requests for the same file draw it
    // only once.
    std::lock_guard lock(logosMutex_);
    auto cached = logos_.find(file);
    if (cached == logos_.end()) {
        // The colour key is the part before the dash, so every size of one station's logo shares a
        // colour; podcasts get the round badge.
        const std::string png = drawLogo(file.substr(0, dash), station->second.name, size, station->second.podcast);
        // A failed drawing is not cached, so a later request tries again.
        if (png.empty()) return test::FakeResponse::error(500, 500, "the logo could not be drawn");
        cached = logos_.emplace(file, png).first;
    }
    test::FakeResponse r;
    r.contentType = "image/png";
    r.body = cached->second;
    r.headers.emplace_back("Cache-Control", "public, max-age=86400");
    return r;
}

}  // namespace vantuo::demo
