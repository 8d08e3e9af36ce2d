/*
 * Runs a loopback HTTPS test service on httplib's SSLServer. start() makes a temporary folder with
 * a test certificate, loads the catalogue, binds a port and runs the listener on its own thread.
 * Every request, whatever its method, goes through one handler: it records the request, picks an
 * answer (a script for the exact path, then the responder, then the catalogue), waits any delay
 * and adds Date, ETag and Cache-Control headers. mutex_ guards the scripts, recorded requests,
 * delay, responder and the stopping and endless flags, which the test thread and the server's
 * worker threads share. stopped_ wakes every wait when stop() or endEndlessReplies() runs.
 */
#include "support/fakeservice/FakeWebService.h"

#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdio>

#include "foundation/Calendar.h"
#include "foundation/Codec.h"
#include "foundation/URL.h"
#include "net/CurlEngine.h"
#include "support/RealTime.h"
#include "support/fakeservice/FakeCatalogue.h"
#include "support/fakeservice/TestCertificate.h"

#ifndef VANTUO_SERVICE_FIXTURES
// Empty when the build names no fixtures folder; fixturesFolder() falls back on this value.
#define VANTUO_SERVICE_FIXTURES ""
#endif

namespace vantuo::test {

namespace {

// Each char goes through unsigned char first, so tolower never receives a negative value for bytes
// above 127.
std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// '+' becomes a space before percent decoding, so "%2B" still decodes to a plus. When percent
// decoding fails, the text with its pluses replaced is returned unchanged.
std::string formDecode(std::string_view text) {
    std::string plus(text);
    std::replace(plus.begin(), plus.end(), '+', ' ');
    return ns::percentDecode(plus).value_or(plus);
}

// Splits on '&' and skips empty pairs such as the one in "a=1&&b=2". A pair without '=' maps to
// "", and a repeated name keeps its last value. For example, "q=rock+fm&x" gives {"q": "rock fm",
// "x": ""}.
void parsePairs(std::string_view text, std::map<std::string, std::string>& out) {
    std::size_t start = 0;
    while (start < text.size()) {
        auto amp = text.find('&', start);
        if (amp == std::string_view::npos) amp = text.size();
        const std::string_view pair = text.substr(start, amp - start);
        if (!pair.empty()) {
            const auto eq = pair.find('=');
            out[formDecode(pair.substr(0, eq))] = eq == std::string_view::npos ? "" : formDecode(pair.substr(eq + 1));
        }
        start = amp + 1;
    }
}

// Wall-clock time as fractional seconds since the epoch, which ns::Date takes.
std::string realHTTPDate() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return ns::DateFormat::formatHTTPDate(ns::Date(std::chrono::duration<double>(now).count()));
}

// The query is the raw text after the first '?' of the target. Params are filled from the query
// first, then from a urlencoded body, then from multipart fields; each later source overwrites a
// name it repeats.
RecordedRequest recordOf(const httplib::Request& req) {
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    const auto q = req.target.find('?');
    if (q != std::string::npos) r.query = req.target.substr(q + 1);
    parsePairs(r.query, r.params);
    for (const auto& [name, value] : req.headers) r.headers.emplace_back(lower(name), value);
    r.body = req.body;
    const std::string type = lower(req.get_header_value("Content-Type"));
    // Checks for a prefix, so a type with parameters such as "; charset=UTF-8" still counts as
    // urlencoded.
    if (type.rfind("application/x-www-form-urlencoded", 0) == 0) parsePairs(req.body, r.params);
    for (const auto& [name, file] : req.files) {
        // A multipart field without a file name is treated as a plain param. A field with a file
        // name goes to parts instead.
        if (file.filename.empty()) r.params[name] = file.content;
        else r.parts[name] = RecordedRequest::Part{file.filename, file.content_type, file.content};
    }
    return r;
}

}  // namespace

// MARK: - Responses and requests

FakeResponse FakeResponse::json(const ns::Value& value, int status) {
    FakeResponse r;
    r.status = status;
    r.body = value.toJSON();
    return r;
}

FakeResponse FakeResponse::error(int status, long errorCode, std::string message) {
    return json(ns::Value::dict({{"success", 0}, {"errorCode", errorCode}, {"errorMessage", std::move(message)}}), status);
}

// The status is left as given. The body breaks off inside a string value, so any JSON parser must
// fail on it.
FakeResponse FakeResponse::malformed(int status) {
    FakeResponse r;
    r.status = status;
    r.body = "{\"pageItems\": [{\"id\": 1001, \"name\": \"Vantuo";
    return r;
}

FakeResponse FakeResponse::text(int status, std::string body, std::string contentType) {
    FakeResponse r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = std::move(contentType);
    return r;
}

// Header names are stored lower-cased by recordOf, so lowering `name` makes the lookup
// case-insensitive. The first matching header wins.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    const std::string wanted = lower(name);
    for (const auto& [n, v] : headers) {
        if (n == wanted) return v;
    }
    return std::nullopt;
}

std::string RecordedRequest::param(std::string_view name) const {
    auto it = params.find(std::string(name));
    return it == params.end() ? std::string() : it->second;
}

// Splits the field on ';' and trims leading spaces. It then compares the cookie name exactly, case
// included. For example, "a=1; b=2" gives "2" for "b". Pairs without '=' are skipped.
std::optional<std::string> RecordedRequest::cookie(std::string_view name) const {
    auto field = header("Cookie");
    if (!field) return std::nullopt;
    std::string_view rest = *field;
    while (!rest.empty()) {
        auto semicolon = rest.find(';');
        std::string_view pair = rest.substr(0, semicolon);
        rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
        while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
        const auto eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == name) return std::string(pair.substr(eq + 1));
    }
    return std::nullopt;
}

// MARK: - Service

FakeWebService::FakeWebService() = default;

FakeWebService::~FakeWebService() { stop(); }

std::filesystem::path FakeWebService::fixturesFolder() {
    // A non-empty environment variable overrides the folder compiled in.
    if (const char* env = ::getenv("VANTUO_SERVICE_FIXTURES"); env && *env) return env;
    return VANTUO_SERVICE_FIXTURES;
}

bool FakeWebService::start() {
    // Returns true at once when the service is already started, without making a new certificate
    // or port.
    if (server_) return true;
    // Under TMPDIR when it is set: the folder holds the test authority's
    // private key, and belongs where the user keeps temporary files.
    std::error_code tempError;
    std::filesystem::path base = std::filesystem::temp_directory_path(tempError);
    if (tempError) base = "/tmp";
    std::string pattern = (base / "vantuo-fakeservice-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, which is why it is given the string's own buffer.
    if (!::mkdtemp(pattern.data())) {
        lastError_ = "cannot make a temporary folder";
        return false;
    }
    folder_ = pattern;
    auto certificate = TestCertificate::create(folder_, {kAPIHost, kWebHost, kStaticHost, "localhost"}, &lastError_);
    if (!certificate) return false;
    caBundle_ = certificate->authorityFile;

    // A folder given with setFixtures() takes precedence over fixturesFolder().
    catalogue_ = std::make_unique<FakeCatalogue>(fixtures_.empty() ? fixturesFolder() : fixtures_);
    if (!catalogue_->load(&lastError_)) return false;
    // Adds the stations that were given before start. Stations added later reach the catalogue
    // directly through addStations().
    catalogue_->addStations(extraStations_);

    auto server = std::make_unique<httplib::SSLServer>(certificate->certificateFile.c_str(), certificate->keyFile.c_str());
    if (!server->is_valid()) {
        lastError_ = "the TLS server could not use the test certificate";
        return false;
    }
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        const RecordedRequest request = recordOf(req);
        {
            std::lock_guard lock(mutex_);
            // The request is recorded before any delay or stall, so it counts even if it is never
            // answered.
            requests_.push_back(request);
        }
        FakeResponse a = answer(request);
        double delay = a.delay;
        {
            std::lock_guard lock(mutex_);
            // The response's own delay and the service-wide delay add up: 0.5 and 1 give 1.5 s.
            // The wait ends early when stop() runs.
            delay += delay_;
        }
        if (delay > 0) waitUntilStopped(delay);
        if (a.stall) {
            // Waits up to 120 s or until stop(), then gives up with 503.
            waitUntilStopped(120);
            res.status = 503;
            return;
        }
        res.status = a.status;
        bool hasDate = false, hasCacheControl = false, hasETag = false;
        for (const auto& [name, value] : a.headers) {
            res.set_header(name, value);
            // Names are compared case-insensitively, so a scripted "etag" also stops the service
            // from adding its own.
            hasDate = hasDate || lower(name) == "date";
            hasCacheControl = hasCacheControl || lower(name) == "cache-control";
            hasETag = hasETag || lower(name) == "etag";
        }
        if (!hasDate) res.set_header("Date", realHTTPDate());
        const bool json = lower(a.contentType).find("json") != std::string::npos;
        // Only a non-empty 200 JSON reply to a GET gets the validators, and only when the head is
        // not meant to stall.
        if (json && req.method == "GET" && a.status == 200 && !a.body.empty() && !a.stallAfterHead) {
            char etag[16];
            // The CRC-32 of the body as 8 hex digits in quotes: 11 bytes with the terminator,
            // which fits in 16.
            std::snprintf(etag, sizeof etag, "\"%08x\"", ns::Codec::crc32(a.body.data(), a.body.size()));
            if (!hasETag) res.set_header("ETag", etag);
            if (!hasCacheControl) res.set_header("Cache-Control", "private, max-age=0");
            // Answers 304 only when the service made the ETag itself. A scripted ETag header is
            // never compared with If-None-Match.
            if (!hasETag && req.get_header_value("If-None-Match") == etag) {
                res.status = 304;
                return;
            }
        }
        if (a.endless && !a.body.empty()) {
            // Copies `a` by value so the body outlives the handler. Returning false ends the
            // chunked body once stop() or endEndlessReplies() has run; a write that fails ends it
            // too.
            auto copies = [this, a](std::size_t, httplib::DataSink& sink) {
                if (a.endlessInterval > 0) waitUntilStopped(a.endlessInterval, true);
                {
                    std::lock_guard lock(mutex_);
                    if (stopping_ || endlessEnded_) return false;
                }
                return sink.write(a.body.data(), a.body.size());
            };
            res.set_chunked_content_provider(a.contentType, copies);
            return;
        }
        if (a.stallAfterHead) {
            // The head goes out with the provider. The body then waits up to 120 s or until
            // stop(), and ends empty.
            res.set_chunked_content_provider(a.contentType, [this](std::size_t, httplib::DataSink&) {
                waitUntilStopped(120);
                return false;
            });
            return;
        }
        res.set_content(a.body, a.contentType.c_str());
    };
    // Idle keep-alive connections hold a worker each, and stop() waits for
    // them: keep the wait short.
    server->set_keep_alive_timeout(1);
    // The regex ".*" matches every path, so one handler serves all four methods.
    server->Get(".*", handler);
    server->Post(".*", handler);
    server->Put(".*", handler);
    server->Delete(".*", handler);

    // The library's default lets another listener of this user share the
    // port (SO_REUSEPORT), and the kernel then splits the connections
    // between them: a demo taking its kept port while a test's service held
    // it answered half of its client's requests with the other service's
    // certificate. One service a port; an address of the last run still in
    // TIME_WAIT may be taken again.
    server->set_socket_options([](socket_t sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // The preferred port is tried only when it lies between 1 and 65535. A failed bind falls back
    // to any free loopback port, and a negative result means no port was bound.
    port_ = preferredPort_ > 0 && preferredPort_ < 65536 && server->bind_to_port("127.0.0.1", preferredPort_)
                ? preferredPort_
                : server->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        lastError_ = "cannot bind a loopback port";
        return false;
    }
    // Set only now because staticBaseURL() contains the bound port.
    catalogue_->setBases(staticBaseURL(), streamBase_);
    {
        std::lock_guard lock(mutex_);
        // Cleared so that a start() after stop() does not end new waits at once.
        stopping_ = false;
    }
    server_ = std::move(server);
    // The thread holds a raw pointer. server_ keeps it alive because stop() joins the thread
    // before resetting server_.
    thread_ = std::thread([s = server_.get()] { s->listen_after_bind(); });
    // Counted as time, not as naps: 5,000 naps of a millisecond gave a
    // loaded machine's thread start about five seconds.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(vantuo::test::kRealTimeBound);
    // Polls each millisecond until the listener runs or kRealTimeBound seconds have passed.
    while (!server_->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return server_->is_running();
}

// The flag is set and waiters are woken first, so handlers in waitUntilStopped return and the
// server's stop and join can finish. A second call finds server_ null, the thread not joinable and
// folder_ empty.
void FakeWebService::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
    if (!folder_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
        folder_.clear();
    }
}

bool FakeWebService::isRunning() const { return server_ && server_->is_running(); }

void FakeWebService::waitUntilStopped(double seconds, bool orEndlessEnded) {
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wakeups. A timeout and a raised flag both return.
    stopped_.wait_for(lock, std::chrono::duration<double>(seconds),
                      [&] { return stopping_ || (orEndlessEnded && endlessEnded_); });
}

// For good, not only for the replies under way: cutting them frees the
// client's connections, and the requests it had waiting go out at once,
// some of them answered by a responder the test has not taken away yet.
void FakeWebService::endEndlessReplies() {
    {
        std::lock_guard lock(mutex_);
        // Stays true until reset(), so endless replies asked for later also end at once.
        endlessEnded_ = true;
    }
    stopped_.notify_all();
}

// port_ is 0 before start(), so the address then ends in ":0".
std::string FakeWebService::apiBaseURL() const { return "https://" + std::string(kAPIHost) + ":" + std::to_string(port_) + "/"; }

std::string FakeWebService::apiURL(std::string_view route) const {
    return apiBaseURL() + "info/v2/" + std::string(route);
}

std::string FakeWebService::webBaseURL() const { return "https://" + std::string(kWebHost) + ":" + std::to_string(port_); }

std::string FakeWebService::staticBaseURL() const {
    return "https://" + std::string(kStaticHost) + ":" + std::to_string(port_);
}

std::string FakeWebService::hostsMap() const {
    std::string map;
    for (const char* host : {kAPIHost, kWebHost, kStaticHost}) {
        if (!map.empty()) map += ',';
        map += std::string(host) + ":" + std::to_string(port_) + ":127.0.0.1";
    }
    return map;
}

const std::filesystem::path& FakeWebService::caBundlePath() const { return caBundle_; }

void FakeWebService::installInEngine(net::CurlEngine& engine) const {
    engine.setHostsMap(hostsMap());
    engine.setCABundle(caBundle_.string());
}

std::vector<std::pair<std::string, std::size_t>> FakeWebService::waitForTransfers(const net::CurlEngine& engine,
                                                                                   std::chrono::milliseconds timeout) const {
    // One deadline is shared by all five names: each name gets what is left, clamped at zero, so
    // later names only check without waiting.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<std::pair<std::string, std::size_t>> left;
    for (const char* host : {kAPIHost, kWebHost, kStaticHost, "127.0.0.1", "localhost"}) {
        const auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (std::size_t n = engine.waitForTransfersTo(host, port_, std::max(remaining, std::chrono::milliseconds(0))))
            left.emplace_back(std::string(host) + ":" + std::to_string(port_), n);
    }
    return left;
}

void FakeWebService::setStreamBaseURL(std::string url) {
    streamBase_ = std::move(url);
    // Reapplied only once the catalogue exists and a port is bound, because the static base
    // contains the port.
    if (catalogue_ && port_ > 0) catalogue_->setBases(staticBaseURL(), streamBase_);
}

void FakeWebService::addStation(const ns::Value& record) { addStations({record}); }

void FakeWebService::addStations(const std::vector<ns::Value>& records) {
    // Kept so a later start() can apply them, and applied now as well if the catalogue is loaded.
    extraStations_.insert(extraStations_.end(), records.begin(), records.end());
    if (catalogue_) catalogue_->addStations(records);
}

// "search/station" becomes "/info/v2/search/station", while "/logos/a.png" is kept as it is.
std::string FakeWebService::normalizedRoute(std::string_view route) {
    if (!route.empty() && route.front() == '/') return std::string(route);
    return std::string(kAPIPrefix) + std::string(route);
}

void FakeWebService::setResponder(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

void FakeWebService::script(std::string route, FakeResponse response, int times) {
    std::lock_guard lock(mutex_);
    // A new script for a route replaces the old one. With times 0 the script is stored but never
    // used.
    scripts_[normalizedRoute(route)] = Script{std::move(response), times};
}

void FakeWebService::clearScripts() {
    std::lock_guard lock(mutex_);
    scripts_.clear();
    // Clears the service-wide delay as well as the scripts.
    delay_ = 0;
}

void FakeWebService::setDelay(double seconds) {
    std::lock_guard lock(mutex_);
    delay_ = seconds;
}

FakeResponse FakeWebService::answer(const RecordedRequest& request) {
    {
        std::lock_guard lock(mutex_);
        // Matches the exact path and ignores the query.
        auto it = scripts_.find(request.path);
        if (it != scripts_.end() && it->second.remaining != 0) {
            FakeResponse r = it->second.response;
            // A negative count never goes down. A positive count is erased when it reaches 0: with
            // times=2, the first request leaves 1 and the second removes the script.
            if (it->second.remaining > 0 && --it->second.remaining == 0) scripts_.erase(it);
            return r;
        }
    }
    Responder responder;
    {
        std::lock_guard lock(mutex_);
        // The responder is copied under the lock and called outside it. A responder that blocks
        // (as HeldRoute's does) therefore never holds mutex_, and setResponder() can run
        // meanwhile.
        responder = responder_;
    }
    if (responder) {
        // Lets the responder ask the catalogue itself, with the request as it came or changed.
        const CatalogueAnswer catalogue = [this](const RecordedRequest& r) { return catalogue_->handle(r); };
        if (auto own = responder(request, catalogue)) return std::move(*own);
    }
    return catalogue_->handle(request);
}

std::vector<RecordedRequest> FakeWebService::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Matches the normalized route exactly against the path without its query.
std::vector<RecordedRequest> FakeWebService::requestsFor(std::string_view route) const {
    const std::string path = normalizedRoute(route);
    std::lock_guard lock(mutex_);
    std::vector<RecordedRequest> out;
    for (const RecordedRequest& r : requests_) {
        if (r.path == path) out.push_back(r);
    }
    return out;
}

std::size_t FakeWebService::requestCount(std::string_view route) const { return requestsFor(route).size(); }

std::optional<RecordedRequest> FakeWebService::lastRequest(std::string_view route) const {
    auto all = requestsFor(route);
    if (all.empty()) return std::nullopt;
    // The most recent by the order in which the handler recorded requests.
    return all.back();
}

void FakeWebService::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

void FakeWebService::resetState() {
    if (catalogue_) catalogue_->resetState();
}

void FakeWebService::keepStateIn(std::filesystem::path file, std::string& problem) {
    if (catalogue_)
        catalogue_->keepStateIn(std::move(file), problem);
    else
        problem = "the service has not started";
}

// Leaves any responder in place; only the endless flag, scripts, delay, recorded requests and
// catalogue state are reset.
void FakeWebService::reset() {
    {
        std::lock_guard lock(mutex_);
        endlessEnded_ = false;
    }
    clearScripts();
    clearRequests();
    resetState();
}

// Before start() there is no catalogue, and an empty Value is returned.
ns::Value FakeWebService::stations() const { return catalogue_ ? catalogue_->stations() : ns::Value(); }

std::pair<std::string, std::string> FakeWebService::fixtureCredentials() const {
    return catalogue_ ? catalogue_->credentials() : std::pair<std::string, std::string>();
}

}  // namespace vantuo::test
