#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "demo-service/HostileReplies.h"
#include "demo-service/DemoStation.h"
#include "foundation/Value.h"
#include "support/fakeservice/FakeWebService.h"

namespace vantuo::demo {

// Everything a demo of the application talks to, on this machine: the web
// service (HTTPS on loopback) answering from the demo catalogue's JSON files,
// and the tone station every stream of the catalogue points at. On top of
// the files it answers what they cannot hold:
//
// - "/logos/<subdomain>-<size>.png": a badge drawn for the station (PNG);
// - "search/nowPlaying" and "search/nowplayingbystations": the titles the
//   station's channel plays now (they change every 20 seconds or so), the
//   same as the stream's in-band titles;
// - "search/editorstips": the catalogue's editor's picks, in order;
// - the grouped searches: the list entries' now-playing titles are the
//   current ones, and the local stations are those of the catalogue's city
//   nearest to the listener (the demo's own city when no position came).
//
// The catalogue folder holds the web service's files (stations.json,
// songs.json, filters.json, highlights.json, users.json,
// ios-app-configuration.json) and demo.json: the tone channels with their
// titles, the seconds per title, the editor's picks, the local city, the
// cities' positions and an episode's length.
class DemoService {
public:
    // The song store's search (VTOSongStoreSearchEndpoint points here): up to
    // five songs of songs.json whose artist and title hold every word of the
    // term; a term that matches nothing gets "resultCount" 0.
    static constexpr const char* kStoreSearchPath = "/store/search";

    explicit DemoService(std::filesystem::path catalogue = defaultCatalogue());
    ~DemoService();
    DemoService(const DemoService&) = delete;
    DemoService& operator=(const DemoService&) = delete;

    // False with a reason when the catalogue cannot be read or a server
    // cannot start.
    bool start(std::string& error);
    void stop();

    test::FakeWebService& web() { return web_; }
    DemoStation& station() { return station_; }
    // Hostile replies in place of the demo's (before start()).
    void setHostile(std::optional<HostileReplies> hostile) { hostile_ = std::move(hostile); }

    // tools/demo-service/catalogue of the source tree.
    static std::filesystem::path defaultCatalogue();
    // VANTUO_DEMO_SLOW: "route=seconds,..." (a route under /info/v2/, such
    // as search/editorstips, or an absolute path): those replies wait that
    // long (up to 60 s), a slow service for looking at the window. Entries
    // of another form are left out.
    static std::vector<std::pair<std::string, double>> slowRoutesFrom(const char* text);

private:
    bool loadDemoFile(std::string& error);
    void indexStations();
    std::vector<std::pair<std::string, double>> slowRoutes_;
    std::optional<test::FakeResponse> answer(const test::RecordedRequest& request,
                                             const test::FakeWebService::CatalogueAnswer& catalogue);
    // The grouped reply with each entry's now-playing title as it is now.
    test::FakeResponse withCurrentTitles(test::FakeResponse reply) const;
    // "search/othersbookmarked": stations sharing a genre or topic; none
    // for a station the catalogue does not hold.
    std::optional<test::FakeResponse> similar(const test::RecordedRequest& request) const;
    test::FakeResponse logo(const std::string& file);
    void loadStoreSongs();
    test::FakeResponse storeSearch(const std::string& term) const;
    ns::Value songsOf(const std::string& stationKey, std::size_t count) const;

    std::filesystem::path catalogue_;
    std::optional<HostileReplies> hostile_;
    DemoStation station_;
    test::FakeWebService web_;
    std::vector<std::string> pickKeys_;
    std::string localCity_;
    // The catalogue's cities with their positions: the local stations of a
    // listener are those of the nearest one.
    struct CityPosition {
        std::string city;
        double latitude = 0, longitude = 0;
    };
    std::vector<CityPosition> cityPositions_;
    // The city nearest to the request's position; the local city for a
    // position that cannot be read, or a catalogue without positions.
    std::string localCityFor(const test::RecordedRequest& request) const;

    // Read-only once started.
    struct Entry {
        std::string id, name, channel;
        bool podcast = false;
    };
    std::map<std::string, Entry> stations_;  // by id and by subdomain
    ns::Array picks_;
    ns::Array storeSongs_;

    std::mutex logosMutex_;
    std::map<std::string, std::string> logos_;  // file name -> PNG
};

}  // namespace vantuo::demo
