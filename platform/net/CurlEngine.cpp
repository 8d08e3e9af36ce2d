#include "net/CurlEngine.h"

#include "net/ResponseHeadReader.h"
#include "net/URLError.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/Log.h"
#include "foundation/TerminalText.h"

namespace net {

namespace {

constexpr const char* kLogCategory = "net";
constexpr std::size_t kResumeBelowBytes = CurlEngine::kMaxPendingBytes / 2;
constexpr long kStreamReadBytes = 64 * 1024;

std::once_flag curlInitOnce;

void initCurl() {
    std::call_once(curlInitOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl, and OpenSSL under it, are set up while the program starts, on the
// main thread and before any worker runs: set up from a worker (the first
// request of a session resumed on a queue), the worker's share of OpenSSL's
// state is never given back.
[[maybe_unused]] const bool kCurlSetUpAtStart = (initCurl(), true);

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        std::string item = text.substr(start, comma - start);
        item.erase(0, item.find_first_not_of(" \t"));
        item.erase(item.find_last_not_of(" \t") + 1);
        if (!item.empty()) items.push_back(std::move(item));
        start = comma + 1;
    }
    return items;
}

std::string hostOfMapEntry(const std::string& entry) {
    const auto colon = entry.find(':');
    std::string host = entry.substr(0, colon);
    if (!host.empty() && host.front() == '+') host.erase(0, 1);  // libcurl's "+host" form
    return host;
}

// The key of the in-flight books: host (lower case) and port.
std::string authorityKey(std::string_view host, int port) {
    std::string key(host);
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key + ":" + std::to_string(port);
}

std::string authorityOf(const ns::URL& url) {
    const std::string scheme = url.scheme();
    return authorityKey(url.host(), url.port().value_or(scheme == "https" ? 443 : 80));
}

curl_slist* append(curl_slist* list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    return grown ? grown : list;
}

// Methods whose repetition has the effect of one request.
bool mayBeRepeated(const std::string& method) {
    return method == "GET" || method == "HEAD" || method == "PUT" || method == "DELETE" || method == "OPTIONS";
}

// An address literal (IPv6 with or without brackets) in 127.0.0.0/8 or ::1.
bool isLoopbackAddress(std::string address) {
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
        address = address.substr(1, address.size() - 2);
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, address.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

}  // namespace

struct CurlEngine::Transfer {
    TransferId id = 0;
    CurlEngine* engine = nullptr;
    std::shared_ptr<CurlEngine::Waker> waker;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    curl_slist* resolve = nullptr;
    curl_slist* aliases = nullptr;
    std::shared_ptr<TransferHandler> handler;
    ns::DispatchQueuePtr queue;
    URLRequest request;
    std::string authority;  // authorityOf(request.url())
    std::optional<ns::Error> startError;

    // Network thread only.
    // Set when the server's head could not be read; the transfer ends with
    // it (libcurl is told to stop by the callback's return value).
    std::optional<ns::Error> protocolError;
    ResponseHeadReader head;
    bool inBody = false;
    std::chrono::steady_clock::time_point bodySince;
    bool flowPaused = false;
    bool userPaused = false;
    bool added = false;
    bool retriedOnFreshConnection = false;

    std::atomic<bool> cancelled{false};
    std::atomic<std::size_t> pending{0};
    // Set by pause() at once, before the network thread gets to its
    // command: data read meanwhile is handed back to libcurl, which holds
    // it until the transfer is resumed.
    std::atomic<bool> pauseRequested{false};

    ~Transfer() { release(); }

    void release() {
        if (easy) curl_easy_cleanup(easy);
        easy = nullptr;
        curl_slist_free_all(headers);
        curl_slist_free_all(resolve);
        curl_slist_free_all(aliases);
        headers = resolve = aliases = nullptr;
    }

};

// libcurl's callbacks, on the network thread.
struct TransferCallbacks {
    using Transfer = CurlEngine::Transfer;

    static void deliver(const std::shared_ptr<Transfer>& t, std::function<void(TransferHandler&)> event,
                        std::size_t bytes = 0) {
        auto handler = t->handler;
        t->queue->async([t, handler, event = std::move(event), bytes, waker = t->waker] {
            if (!t->cancelled.load() && handler) {
                try {
                    event(*handler);
                } catch (const std::exception& e) {
                    ns::Log::error(kLogCategory, std::string("transfer handler threw: ") + e.what());
                } catch (...) {
                    ns::Log::error(kLogCategory, "transfer handler threw");
                }
            }
            if (bytes) {
                const std::size_t before = t->pending.fetch_sub(bytes);
                if (before >= kResumeBelowBytes && before - bytes < kResumeBelowBytes) waker->wake();
            }
        });
    }

    static std::shared_ptr<Transfer> find(Transfer* raw) {
        auto it = raw->engine->running_.find(raw->id);
        return it == raw->engine->running_.end() ? nullptr : it->second;
    }

    static void finishHead(Transfer& raw) {
        auto t = find(&raw);
        if (!t) return;
        std::optional<HTTPURLResponse> response =
            HTTPURLResponse::fromHead(t->request.url(), t->head.statusLine(), t->head.headerLines());
        if (!response) {
            // A status line libcurl accepted that does not parse here: take
            // libcurl's reading of it.
            long code = 0;
            curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
            response = HTTPURLResponse::fromHead(t->request.url(), "HTTP/1.0 " + std::to_string(code),
                                                 t->head.headerLines());
        }
        t->head.clear();
        if (!response || (response->statusCode() >= 100 && response->statusCode() < 200)) return;
        t->inBody = true;
        t->bodySince = std::chrono::steady_clock::now();
        t->engine->roundHadEvent_ = true;
        deliver(t, [r = std::move(*response)](TransferHandler& h) { h.transferDidReceiveResponse(r); });
    }

    // libcurl is C: nothing may be thrown through it. A head this engine
    // cannot read ends this transfer with a bad-response error; the rest of
    // the engine carries on.
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        try {
            return readHeaderLine(*t, std::string_view(data, size * count));
        } catch (const std::exception& e) {
            return failHead(*t, std::string("unreadable response header: ") + e.what());
        } catch (...) {
            return failHead(*t, "unreadable response header");
        }
    }

    static std::size_t failHead(Transfer& t, const std::string& reason) {
        ns::Log::warning(kLogCategory, reason);
        t.protocolError = detail::urlError(ns::kURLErrorBadServerResponse, "the server sent a malformed response header",
                                           t.request.url());
        return 0;
    }

    static std::size_t readHeaderLine(Transfer& transfer, std::string_view line) {
        Transfer* t = &transfer;
        const std::size_t length = line.size();
        if (t->inBody) {
            // Trailers, or the head of a following response on the same
            // transfer (libcurl never follows, so only trailers): ignored.
            return length;
        }
        switch (t->head.readLine(line)) {
            case ResponseHeadReader::Step::Malformed: return failHead(*t, "response header line of blanks only");
            case ResponseHeadReader::Step::Complete: finishHead(*t); break;
            case ResponseHeadReader::Step::More: break;
        }
        return length;
    }

    static std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
        try {
            return takeData(static_cast<Transfer*>(user), data, size * count);
        } catch (const std::exception& e) {
            ns::Log::error(kLogCategory, std::string("transfer data lost: ") + e.what());
            return CURL_WRITEFUNC_ERROR;
        }
    }

    static std::size_t takeData(Transfer* raw, char* data, std::size_t length) {
        if (raw->cancelled.load()) return CURL_WRITEFUNC_ERROR;
        if (raw->pauseRequested.load()) return CURL_WRITEFUNC_PAUSE;
        if (raw->pending.load() >= CurlEngine::kMaxPendingBytes) {
            raw->flowPaused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        auto t = find(raw);
        if (!t || length == 0) return length;
        raw->pending.fetch_add(length);
        raw->engine->roundBytes_ += length;
        ns::Data chunk(reinterpret_cast<const std::uint8_t*>(data), reinterpret_cast<const std::uint8_t*>(data) + length);
        deliver(t, [chunk = std::move(chunk)](TransferHandler& h) { h.transferDidReceiveData(chunk); }, length);
        return length;
    }
};

CurlEngine& CurlEngine::shared() {
    static CurlEngine* engine = new CurlEngine();
    return *engine;
}

void CurlEngine::Waker::wake() {
    std::lock_guard lock(mutex);
    if (multi) curl_multi_wakeup(static_cast<CURLM*>(multi));
}

CurlEngine::CurlEngine() {
    initCurl();
    multi_ = curl_multi_init();
    waker_->multi = multi_;
    if (const char* map = std::getenv("VANTUO_HOSTS_MAP")) hostsMap_ = splitList(map);
    if (const char* ca = std::getenv("VANTUO_CA_BUNDLE")) caBundle_ = ca;
    if (const char* only = std::getenv("VANTUO_NET_LOOPBACK_ONLY"); only && *only && std::strcmp(only, "0") != 0)
        reach_ = Reach::LoopbackOrAbort;
}

CurlEngine::~CurlEngine() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    commandsChanged_.notify_all();
    waker_->wake();
    if (thread_.joinable()) thread_.join();
    {
        std::lock_guard lock(waker_->mutex);
        waker_->multi = nullptr;
    }
    for (auto& [id, t] : running_) {
        if (t->added) curl_multi_remove_handle(static_cast<CURLM*>(multi_), t->easy);
        t->release();
    }
    running_.clear();
    if (multi_) curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

void CurlEngine::setHostsMap(const std::string& entries) {
    std::lock_guard lock(mutex_);
    hostsMap_ = splitList(entries);
}

void CurlEngine::setCABundle(const std::string& path) {
    std::lock_guard lock(mutex_);
    caBundle_ = path;
}

void CurlEngine::setReach(Reach reach) {
    std::lock_guard lock(mutex_);
    reach_ = reach;
}

bool CurlEngine::isLoopbackTarget(const ns::URL& url, const std::vector<std::string>& hostsMap) {
    const std::string host = url.host();
    if (host == "localhost" || isLoopbackAddress(host)) return true;
    // libcurl takes a map entry only for the same host and port; any other
    // request to the host goes to the name service.
    const std::string wanted = authorityOf(url);
    for (const std::string& entry : hostsMap) {
        const auto first = entry.find(':');
        const auto second = first == std::string::npos ? std::string::npos : entry.find(':', first + 1);
        if (second == std::string::npos) continue;
        const int port = std::atoi(entry.substr(first + 1, second - first - 1).c_str());
        if (authorityKey(hostOfMapEntry(entry), port) == wanted) return isLoopbackAddress(entry.substr(second + 1));
    }
    return false;
}

std::size_t CurlEngine::activeTransfers() const {
    std::lock_guard lock(mutex_);
    return transfers_.size();
}

std::size_t CurlEngine::inFlightToLocked(const std::string& key) const {
    const auto it = inFlightTo_.find(key);
    return it == inFlightTo_.end() ? 0 : it->second;
}

std::size_t CurlEngine::activeTransfersTo(std::string_view host, int port) const {
    const std::string key = authorityKey(host, port);
    std::lock_guard lock(mutex_);
    return inFlightToLocked(key);
}

std::size_t CurlEngine::waitForTransfersTo(std::string_view host, int port, std::chrono::milliseconds timeout) const {
    const std::string key = authorityKey(host, port);
    std::unique_lock lock(mutex_);
    inFlightChanged_.wait_for(lock, timeout, [&] { return inFlightToLocked(key) == 0; });
    return inFlightToLocked(key);
}

void CurlEngine::forgetLocked(std::map<TransferId, std::shared_ptr<Transfer>>::iterator it) {
    const auto count = inFlightTo_.find(it->second->authority);
    if (count != inFlightTo_.end() && --count->second == 0) inFlightTo_.erase(count);
    transfers_.erase(it);
    inFlightChanged_.notify_all();
}

CurlEngine::TransferId CurlEngine::start(const URLRequest& request, std::shared_ptr<TransferHandler> handler,
                                         ns::DispatchQueuePtr queue) {
    auto t = std::make_shared<Transfer>();
    t->engine = this;
    t->waker = waker_;
    t->handler = std::move(handler);
    t->queue = queue ? std::move(queue) : ns::DispatchQueue::main();
    t->request = request;
    t->authority = authorityOf(request.url());
    Reach reach;
    std::vector<std::string> hostsMap;
    {
        std::lock_guard lock(mutex_);
        t->id = nextId_++;
        transfers_[t->id] = t;
        ++inFlightTo_[t->authority];
        reach = reach_;
        if (reach != Reach::Anywhere) hostsMap = hostsMap_;
    }
    if (!isLoadableURL(request.url())) {
        t->startError = detail::urlError(ns::kURLErrorUnsupportedURL, "unsupported URL", request.url());
    } else if (reach != Reach::Anywhere && !isLoopbackTarget(request.url(), hostsMap)) {
        if (reach == Reach::LoopbackOrAbort) {
            // Scheme, host, port and path: the query may hold the API key.
            const ns::URL& url = request.url();
            const std::string port = url.port() ? ":" + std::to_string(*url.port()) : "";
            const std::string address = url.scheme() + "://" + url.host() + port + url.path();
            std::fprintf(stderr, "%s\n", ns::terminalLine("VANTUO_NET_LOOPBACK_ONLY: a request to " + address +
                                                           ", which is not a loopback host; tests reach only the "
                                                           "servers they start on loopback")
                                             .c_str());
            std::fflush(stderr);
            std::abort();
        }
        t->startError = detail::urlError(ns::kURLErrorNotConnectedToInternet,
                                         "This process reaches only loopback hosts.", request.url());
    }
    send({Command::Add, t});
    return t->id;
}

void CurlEngine::cancel(TransferId id) {
    std::shared_ptr<Transfer> t;
    {
        std::lock_guard lock(mutex_);
        auto it = transfers_.find(id);
        if (it == transfers_.end()) return;
        t = it->second;
        forgetLocked(it);
    }
    t->cancelled = true;
    send({Command::Cancel, t});
}

void CurlEngine::pause(TransferId id) {
    std::shared_ptr<Transfer> t;
    {
        std::lock_guard lock(mutex_);
        auto it = transfers_.find(id);
        if (it == transfers_.end()) return;
        t = it->second;
    }
    t->pauseRequested = true;
    send({Command::Pause, t});
}

void CurlEngine::resume(TransferId id) {
    std::shared_ptr<Transfer> t;
    {
        std::lock_guard lock(mutex_);
        auto it = transfers_.find(id);
        if (it == transfers_.end()) return;
        t = it->second;
    }
    t->pauseRequested = false;
    send({Command::Resume, t});
}

void CurlEngine::send(Command command) {
    {
        std::lock_guard lock(mutex_);
        commands_.push_back(std::move(command));
    }
    commandsChanged_.notify_all();
    ensureThread();
    waker_->wake();
}

void CurlEngine::ensureThread() {
    std::lock_guard lock(mutex_);
    if (threadStarted_) return;
    threadStarted_ = true;
    thread_ = std::thread([this] { run(); });
}

void CurlEngine::run() {
    auto* multi = static_cast<CURLM*>(multi_);
    while (!stopping_) {
        processCommands();
        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            Transfer* raw = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
            const int code = msg->data.result;
            if (!raw) continue;
            auto t = TransferCallbacks::find(raw);
            if (t && !retryOnFreshConnection(t, code)) finishTransfer(t, code);
        }
        resumeDrainedTransfers();
        if (shouldGather()) waitForCommands(kGatherInterval);
        roundBytes_ = 0;
        roundHadEvent_ = false;
        if (stopping_) break;
        curl_multi_poll(multi, nullptr, 0, pollTimeoutMs(multi), nullptr);
    }
}

int CurlEngine::pollTimeoutMs(void* multiHandle) const {
    // What curl itself waits for (a transfer's time-out, a connection's
    // upkeep), at most a second while transfers run. With nothing to do
    // the thread sleeps until a command wakes it: an idle program's network
    // thread wakes no more than an hour apart.
    long timeout = -1;
    curl_multi_timeout(static_cast<CURLM*>(multiHandle), &timeout);
    if (timeout >= 0) return static_cast<int>(std::min(timeout, 1000L));
    return running_.empty() ? 3600 * 1000 : 1000;
}

bool CurlEngine::shouldGather() const {
    if (roundBytes_ == 0 || roundBytes_ >= kGatherBelowBytes || roundHadEvent_ || running_.empty()) return false;
    const auto settled = std::chrono::steady_clock::now() - kGatherAfter;
    for (const auto& [id, t] : running_) {
        if (!t->inBody || t->bodySince > settled || t->flowPaused) return false;
    }
    return true;
}

void CurlEngine::waitForCommands(std::chrono::milliseconds interval) {
    std::unique_lock lock(mutex_);
    commandsChanged_.wait_for(lock, interval, [&] { return !commands_.empty() || stopping_.load(); });
}

void CurlEngine::processCommands() {
    std::deque<Command> commands;
    {
        std::lock_guard lock(mutex_);
        commands.swap(commands_);
    }
    for (Command& c : commands) {
        const auto& t = c.transfer;
        switch (c.kind) {
            case Command::Add:
                if (!t->cancelled) addTransfer(t);
                break;
            case Command::Cancel:
                removeTransfer(t);
                break;
            case Command::Pause:
                if (running_.count(t->id)) {
                    t->userPaused = true;
                    applyPause(*t);
                }
                break;
            case Command::Resume:
                if (running_.count(t->id)) {
                    t->userPaused = false;
                    applyPause(*t);
                }
                break;
        }
    }
}

void CurlEngine::applyPause(Transfer& t) {
    if (!t.easy) return;
    if (t.userPaused) {
        curl_easy_pause(t.easy, CURLPAUSE_RECV);
    } else if (!t.flowPaused) {
        curl_easy_pause(t.easy, CURLPAUSE_CONT);
    }
}

void CurlEngine::resumeDrainedTransfers() {
    for (auto& [id, t] : running_) {
        if (t->flowPaused && t->pending.load() < kResumeBelowBytes) {
            t->flowPaused = false;
            if (!t->userPaused) curl_easy_pause(t->easy, CURLPAUSE_CONT);
        }
    }
}

void CurlEngine::addTransfer(const std::shared_ptr<Transfer>& t) {
    running_[t->id] = t;
    if (t->startError) {
        finishTransfer(t, CURLE_UNSUPPORTED_PROTOCOL);
        return;
    }
    CURL* easy = curl_easy_init();
    if (!easy) {
        finishTransfer(t, CURLE_OUT_OF_MEMORY);
        return;
    }
    t->easy = easy;
    const URLRequest& r = t->request;
    std::vector<std::string> hostsMap;
    std::string caBundle;
    Reach reach;
    {
        std::lock_guard lock(mutex_);
        hostsMap = hostsMap_;
        caBundle = caBundle_;
        reach = reach_;
    }

    curl_easy_setopt(easy, CURLOPT_URL, r.url().absoluteString().c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, t.get());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (!caBundle.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, caBundle.c_str());

    // SHOUTcast-style servers answer "ICY 200 OK"; libcurl refuses such a
    // status line unless it is declared an HTTP/1.0 alias. "ICY" covers the
    // other ICY status lines ("ICY 401 Service Unavailable"), whose real
    // status the head parser reports.
    t->aliases = append(t->aliases, "ICY 200 OK");
    t->aliases = append(t->aliases, "ICY");
    curl_easy_setopt(easy, CURLOPT_HTTP200ALIASES, t->aliases);

    // Idle time-out: connecting, then less than one byte a second for as
    // long. A stream lasts for hours, so the total time-out is the request's
    // own, never this one.
    const double timeout = r.timeoutInterval() > 0 ? r.timeoutInterval() : URLRequest::kDefaultTimeout;
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::ceil(timeout * 1000)));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(std::ceil(timeout))));
    // A request that must end (everything but a stream) has a total bound:
    // a server that trickles forever cannot hold it open.
    if (const double total = r.totalTimeoutInterval(); total > 0 && std::isfinite(total)) {
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::min(total, 86400.0) * 1000));
    } else {
        // A stream, read in gathered rounds once it plays: a round of a
        // second (16 KB at 128 kbit/s, 40 KB at 320) is one read and one
        // hand-over instead of two or three of libcurl's default 16 KB.
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kStreamReadBytes);
    }

    if (!hostsMap.empty()) {
        std::string noProxy = "localhost,127.0.0.1,::1";
        for (const std::string& entry : hostsMap) {
            t->resolve = append(t->resolve, entry);
            noProxy += "," + hostOfMapEntry(entry);
        }
        curl_easy_setopt(easy, CURLOPT_RESOLVE, t->resolve);
        // A mapped host must not be handed to a proxy, which would resolve it
        // on its own.
        curl_easy_setopt(easy, CURLOPT_NOPROXY, noProxy.c_str());
    }
    // A proxy from the environment would be an outside host of its own.
    if (reach != Reach::Anywhere) curl_easy_setopt(easy, CURLOPT_PROXY, "");

    setMethodAndHeaders(*t);

    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &TransferCallbacks::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &TransferCallbacks::onData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());

    if (curl_multi_add_handle(static_cast<CURLM*>(multi_), easy) != CURLM_OK) {
        finishTransfer(t, CURLE_FAILED_INIT);
        return;
    }
    t->added = true;
}

void CurlEngine::setMethodAndHeaders(Transfer& t) {
    CURL* easy = t.easy;
    const URLRequest& r = t.request;
    const std::string& method = r.httpMethod();
    if (method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
        if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.httpBody().size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, reinterpret_cast<const char*>(r.httpBody().data()));
    }
    // A kept-alive connection may have been closed by the server as this
    // request arrived, or after it read it: the client sees the same lost
    // connection either way, and libcurl sends again on the next pooled one.
    // A request that must not take effect twice therefore never goes on a
    // pooled connection (a new one is not retried by libcurl); the
    // handshake it costs is small beside an account change done twice or
    // failing at random.
    if (!mayBeRepeated(method)) curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);

    bool hasUserAgent = false;
    for (const auto& [name, value] : r.allHTTPHeaderFields()) {
        if (equalsIgnoringCase(name, "User-Agent")) hasUserAgent = true;
        // "Name;" is libcurl's spelling of a header with an empty value.
        t.headers = append(t.headers, value.empty() ? name + ";" : name + ": " + value);
    }
    if (!r.allHTTPHeaderFields().contains("Expect")) t.headers = append(t.headers, "Expect:");
    if (!hasUserAgent) curl_easy_setopt(easy, CURLOPT_USERAGENT, "Vantuo/" VANTUO_VERSION);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headers);
}

void CurlEngine::removeTransfer(const std::shared_ptr<Transfer>& t) {
    if (t->added) curl_multi_remove_handle(static_cast<CURLM*>(multi_), t->easy);
    t->added = false;
    t->release();
    running_.erase(t->id);
}

// A server closes the kept-alive connections it finds idle, and a TLS close
// that arrives as data passes libcurl's check before reuse. When the pool
// holds several, they die together, and libcurl's own retry takes the next
// pooled one each time until it gives up. A request that may be repeated
// and got no byte of an answer on reused connections only is sent once more
// on a new one; anything else fails as it did (a POST was never on a reused
// connection: see addTransfer).
bool CurlEngine::retryOnFreshConnection(const std::shared_ptr<Transfer>& t, int curlCode) {
    if (curlCode != CURLE_SEND_ERROR && curlCode != CURLE_RECV_ERROR && curlCode != CURLE_GOT_NOTHING) return false;
    if (t->retriedOnFreshConnection || t->cancelled.load() || t->protocolError || t->inBody || !t->added) return false;
    if (!mayBeRepeated(t->request.httpMethod())) return false;
    long connects = -1;
    long headerBytes = -1;
    curl_easy_getinfo(t->easy, CURLINFO_NUM_CONNECTS, &connects);
    curl_easy_getinfo(t->easy, CURLINFO_HEADER_SIZE, &headerBytes);
    if (connects != 0 || headerBytes != 0) return false;
    auto* multi = static_cast<CURLM*>(multi_);
    curl_multi_remove_handle(multi, t->easy);
    t->added = false;
    t->retriedOnFreshConnection = true;
    t->head.clear();
    curl_easy_setopt(t->easy, CURLOPT_FRESH_CONNECT, 1L);
    if (curl_multi_add_handle(multi, t->easy) != CURLM_OK) return false;
    t->added = true;
    ns::Log::debug(kLogCategory, "kept-alive connection lost before an answer; sending again on a new connection");
    return true;
}

void CurlEngine::finishTransfer(const std::shared_ptr<Transfer>& t, int curlCode) {
    std::optional<ns::Error> error;
    if (t->startError) {
        error = t->startError;
    } else if (t->protocolError) {
        error = t->protocolError;
    } else if (curlCode != CURLE_OK) {
        error = urlErrorForCurlCode(curlCode, t->request.url());
        if (curlCode == CURLE_PEER_FAILED_VERIFICATION && t->easy) {
            long verifyResult = 0;
            curl_easy_getinfo(t->easy, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
            ns::Dictionary info = error->userInfo();
            info[kCertificateProblemKey] = ns::Value(certificateProblemForVerifyResult(verifyResult));
            error = ns::Error(error->domain(), error->code(), std::move(info));
        }
        if (curlCode != CURLE_OPERATION_TIMEDOUT)
            ns::Log::debug(kLogCategory, std::string("transfer failed: ") + curl_easy_strerror(static_cast<CURLcode>(curlCode)));
    }
    roundHadEvent_ = true;
    TransferCallbacks::deliver(t, [error](TransferHandler& h) { h.transferDidComplete(error); });
    removeTransfer(t);
    std::lock_guard lock(mutex_);
    if (auto it = transfers_.find(t->id); it != transfers_.end()) forgetLocked(it);
}

const char* certificateProblemForVerifyResult(long verifyResult) {
    switch (verifyResult) {
        // libcurl checks the host name itself before it reads the chain's
        // result, and leaves 1 (not X509_V_OK) when that check fails.
        case X509_V_OK:
        case X509_V_ERR_UNSPECIFIED:
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH: return "host";
        case X509_V_ERR_CERT_HAS_EXPIRED: return "expired";
        case X509_V_ERR_CERT_NOT_YET_VALID: return "notYetValid";
        default: return "untrusted";
    }
}

ns::Error urlErrorForCurlCode(int curlCode, const ns::URL& url) {
    long code = ns::kURLErrorUnknown;
    const char* text = "An unknown error occurred.";
    switch (curlCode) {
        case CURLE_OPERATION_TIMEDOUT:
            code = ns::kURLErrorTimedOut;
            text = "The request timed out.";
            break;
        case CURLE_UNSUPPORTED_PROTOCOL:
            code = ns::kURLErrorUnsupportedURL;
            text = "unsupported URL";
            break;
        case CURLE_URL_MALFORMAT:
            code = ns::kURLErrorBadURL;
            text = "bad URL";
            break;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            code = ns::kURLErrorCannotFindHost;
            text = "A server with the specified hostname could not be found.";
            break;
        case CURLE_COULDNT_CONNECT:
            code = ns::kURLErrorCannotConnectToHost;
            text = "Could not connect to the server.";
            break;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
            code = ns::kURLErrorNetworkConnectionLost;
            text = "The network connection was lost.";
            break;
        case CURLE_WEIRD_SERVER_REPLY:
            code = ns::kURLErrorBadServerResponse;
            text = "The server returned a bad response.";
            break;
        case CURLE_BAD_CONTENT_ENCODING:
            code = ns::kURLErrorCannotDecodeContentData;
            text = "The data could not be decoded.";
            break;
        case CURLE_TOO_MANY_REDIRECTS:
            code = ns::kURLErrorHTTPTooManyRedirects;
            text = "too many HTTP redirects";
            break;
        case CURLE_PEER_FAILED_VERIFICATION:
            code = ns::kURLErrorServerCertificateUntrusted;
            text = "The certificate for this server is invalid.";
            break;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_USE_SSL_FAILED:
            code = ns::kURLErrorSecureConnectionFailed;
            text = "An SSL error has occurred and a secure connection to the server cannot be made.";
            break;
        default:
            break;
    }
    return ns::Error(ns::kURLErrorDomain, code,
                     ns::Dictionary{{ns::kLocalizedDescriptionKey, ns::Value(text)},
                                    {"NSErrorFailingURLStringKey", ns::Value(url.absoluteString())},
                                    {"VantuoCurlCode", ns::Value(curlCode)}});
}

}  // namespace net
