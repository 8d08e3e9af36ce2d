#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/Value.h"

namespace net {
class CurlEngine;
}
namespace httplib {
class Server;
}

namespace vantuo::test {

class FakeCatalogue;

// One answer of the fake service, scripted or from the catalogue.
struct FakeResponse {
    int status = 200;
    std::string body;
    std::string contentType = "application/json;charset=UTF-8";
    std::vector<std::pair<std::string, std::string>> headers;
    double delay = 0;             // real seconds before the answer
    bool stall = false;           // never answers (until the service stops)
    bool stallAfterHead = false;  // sends the head, then nothing
    // Sends `body` again and again without end (until the client goes or
    // the service stops), waiting `endlessInterval` real seconds between
    // copies: a reply that never ends, fast or trickling.
    bool endless = false;
    double endlessInterval = 0;

    static FakeResponse json(const ns::Value& value, int status = 200);
    // The service's failure reply: {"success": 0, "errorCode": c, "errorMessage": m}.
    static FakeResponse error(int status, long errorCode, std::string message);
    // A body that is cut off in the middle of a JSON object.
    static FakeResponse malformed(int status = 200);
    static FakeResponse text(int status, std::string body, std::string contentType = "text/html");
};

// A request as the service received it.
struct RecordedRequest {
    std::string method;
    std::string path;   // without the query
    std::string query;  // as sent, without "?"
    std::map<std::string, std::string> params;  // query and form fields, decoded (the last of a name wins)
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    std::string body;
    // Multipart parts: name -> {file name, content type, data}.
    struct Part {
        std::string filename, contentType, data;
    };
    std::map<std::string, Part> parts;

    std::optional<std::string> header(std::string_view name) const;
    bool hasParam(std::string_view name) const { return params.count(std::string(name)) != 0; }
    std::string param(std::string_view name) const;
    // The value of one cookie of the "Cookie" field.
    std::optional<std::string> cookie(std::string_view name) const;
};

// A loopback HTTPS web service for tests and demos. It answers the routes of
// the REST API under "/info/v2/" (stations by filter, searches, station info,
// now playing, filter lists, account, login and registration, favourites,
// songs, play logs), the remote configuration and highlights files under
// "/iOS_config/<language>/" and small logo images under "/logos/", from the
// JSON files in tests/fixtures/service (or the folder VANTUO_SERVICE_FIXTURES
// names). Host names are not checked: point any of api.vantuo.test,
// www.vantuo.test and static.vantuo.test at it with the engine's hosts map.
//
// TLS uses a certificate made at start (see TestCertificate); clients trust
// it through the engine's CA bundle, so verification stays on.
//
// Behaviour is scriptable: per route a fixed answer (status, body, headers),
// a delay, a stall, a malformed body; every request is recorded. JSON
// answers carry "Date", an "ETag" and "Cache-Control: private, max-age=0",
// and a matching "If-None-Match" gets 304.
class FakeWebService {
public:
    static constexpr const char* kAPIHost = "api.vantuo.test";
    static constexpr const char* kWebHost = "www.vantuo.test";
    static constexpr const char* kStaticHost = "static.vantuo.test";
    static constexpr const char* kAPIPrefix = "/info/v2/";
    static constexpr const char* kSessionCookie = "vantuo-stay-loggedin";

    FakeWebService();
    ~FakeWebService();
    FakeWebService(const FakeWebService&) = delete;
    FakeWebService& operator=(const FakeWebService&) = delete;

    // Makes the certificate, loads the catalogue and listens on a free port
    // of 127.0.0.1. False (with lastError()) when anything fails.
    bool start();
    void stop();
    bool isRunning() const;
    const std::string& lastError() const { return lastError_; }

    int port() const { return port_; }
    // The port to listen on when it is free (before start()); another free
    // one otherwise. 0: any.
    void setPreferredPort(int port) { preferredPort_ = port; }
    // "https://api.vantuo.test:<port>/": the form of the service's base
    // addresses (the clients append "info/v2/").
    std::string apiBaseURL() const;
    // apiBaseURL() + "info/v2/" + route.
    std::string apiURL(std::string_view route) const;
    std::string webBaseURL() const;     // "https://www.vantuo.test:<port>"
    std::string staticBaseURL() const;  // "https://static.vantuo.test:<port>"
    // "api.vantuo.test:<port>:127.0.0.1,..." for the engine's hosts map.
    std::string hostsMap() const;
    const std::filesystem::path& caBundlePath() const;
    // Points the engine's hosts map and CA bundle at this service.
    void installInEngine(net::CurlEngine& engine) const;
    // Waits, up to `timeout` in all, until the engine has no transfer in
    // flight to any name of this service at its port (its three hosts,
    // 127.0.0.1 and localhost). Returns what is left: "host:port" and the
    // count of each, empty when nothing is.
    std::vector<std::pair<std::string, std::size_t>> waitForTransfers(const net::CurlEngine& engine,
                                                                      std::chrono::milliseconds timeout) const;

    // Where the stations' stream addresses point ("{{stream}}" in the
    // fixtures); http://127.0.0.1:8000 unless set.
    void setStreamBaseURL(std::string url);

    // Adds a station record to the catalogue, before or after start; it is
    // answered like the fixtures' stations and stays through resetState().
    void addStation(const ns::Value& record);
    void addStations(const std::vector<ns::Value>& records);

    // A program's own answers, consulted after the scripts and before the
    // catalogue: a request it returns nothing for goes on to the catalogue.
    // It may ask the catalogue itself (`catalogue`), with the request as it
    // came or changed, and change the answer. Called on the server's worker
    // threads. The demo uses it for what the fixtures cannot hold: drawn
    // logos and titles that change with time.
    using CatalogueAnswer = std::function<FakeResponse(const RecordedRequest&)>;
    using Responder = std::function<std::optional<FakeResponse>(const RecordedRequest&, const CatalogueAnswer& catalogue)>;
    void setResponder(Responder responder);

    // The folder of the catalogue's JSON files, in place of
    // fixturesFolder(); before start().
    void setFixtures(std::filesystem::path folder) { fixtures_ = std::move(folder); }

    // The next `times` requests of `route` (a path under /info/v2/ such as
    // "search/station", or an absolute path beginning with "/") get this
    // answer; -1 for every request.
    void script(std::string route, FakeResponse response, int times = -1);
    void clearScripts();
    // A delay before every answer (real seconds).
    void setDelay(double seconds);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requestsFor(std::string_view route) const;
    std::size_t requestCount(std::string_view route) const;
    std::optional<RecordedRequest> lastRequest(std::string_view route) const;
    void clearRequests();
    // Back to the fixtures' accounts, favourites, recents and sessions.
    void resetState();
    // After start(): keeps the accounts, sessions, favourites and recents in
    // `file` from now on, beginning with what it holds (a demo's kept home;
    // see FakeCatalogue::keepStateIn). `problem` says in one line why a file
    // that was there could not be used.
    void keepStateIn(std::filesystem::path file, std::string& problem);
    // Ends the endless replies under way (a trickle the test is done
    // with), and every one asked for later, until reset(): each ends its
    // body at once, and the client sees it cut off.
    void endEndlessReplies();
    // As fresh for the next test: no scripts or delay, no recorded
    // requests, endless replies endless again, the fixtures' state.
    void reset();

    // The catalogue's stations (with the placeholders filled in).
    ns::Value stations() const;
    // The fixture account's login and password.
    std::pair<std::string, std::string> fixtureCredentials() const;

    static std::filesystem::path fixturesFolder();

private:
    struct Script {
        FakeResponse response;
        int remaining;
    };
    FakeResponse answer(const RecordedRequest& request);
    static std::string normalizedRoute(std::string_view route);
    // Until stop(), or (when asked) endEndlessReplies().
    void waitUntilStopped(double seconds, bool orEndlessEnded = false);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::unique_ptr<FakeCatalogue> catalogue_;
    std::filesystem::path folder_;
    std::filesystem::path caBundle_;
    int port_ = 0;
    int preferredPort_ = 0;
    std::string lastError_;
    std::string streamBase_ = "http://127.0.0.1:8000";
    std::vector<ns::Value> extraStations_;
    std::filesystem::path fixtures_;
    Responder responder_;

    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    bool endlessEnded_ = false;
    double delay_ = 0;
    std::map<std::string, Script> scripts_;
    std::vector<RecordedRequest> requests_;
};

}  // namespace vantuo::test
