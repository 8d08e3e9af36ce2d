/*
 * Runs one HTTP request on a session that every download shares, parses the JSON reply, trims it
 * to the size the request asked for and hands it to a JSONSaveOperation on the client's save
 * queue. A router, set as the shared session's delegate, maps each task identifier to a weak
 * pointer to the operation that started it, so session messages reach that operation and are
 * dropped once it is gone. start creates and registers the task before resuming it, and once a
 * task exists each ending path goes through done, which unregisters and cancels the task and then
 * finishes. Failed or non-JSON replies save nothing, and only searches and bookmark additions post
 * a notification about them.
 */
#include "service/DownloadOperation.h"

#include <algorithm>
#include <map>
#include <string>
#include <string_view>

#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "model/EntityManager.h"
#include "net/NetworkLogger.h"
#include "service/JSONSaveOperation.h"
#include "service/RadioRestAPI.h"
#include "service/VTORadioSessionManager.h"
#include "service/VTOStoreSupport.h"
#include "foundation/TerminalText.h"

namespace vantuo {

namespace {

constexpr const char* kDownloadLogCategory = "rest";

// A list asked for without a page (the editor's picks, the highlights) is a
// short list the editors keep; a reply of more is cut here.
constexpr std::size_t kUnpagedStationLimit = 1000;

// Episodes are asked for up to an index, or all of them for a podcast not
// yet stored; a podcast with more than this many episodes keeps its newest.
constexpr std::size_t kUnpagedEpisodeLimit = 5000;

// The delegate of the one session all downloads share: passes each task's
// messages to the operation that started it.
class DownloadSessionRouter final : public net::URLSessionDelegate {
public:
    // A weak pointer, so the router never keeps an operation alive; a second add for the same task
    // identifier replaces the first.
    void add(std::uint64_t task, std::weak_ptr<DownloadOperation> op) {
        std::lock_guard lock(mutex_);
        ops_[task] = std::move(op);
    }
    void remove(std::uint64_t task) {
        std::lock_guard lock(mutex_);
        ops_.erase(task);
    }
    // Returns null both for an unknown task and for one whose operation has already been
    // destroyed.
    std::shared_ptr<DownloadOperation> find(std::uint64_t task) const {
        std::lock_guard lock(mutex_);
        auto it = ops_.find(task);
        return it == ops_.end() ? nullptr : it->second.lock();
    }

    // Challenges are answered for the whole session, the same way for every operation, so they are
    // not routed.
    net::URLSessionChallengeReply didReceiveChallenge(net::URLSession&,
                                                      const net::URLAuthenticationChallenge& challenge) override {
        return DownloadOperation::replyToChallenge(challenge);
    }
    net::URLSessionResponseDisposition didReceiveResponse(net::URLSession&, net::URLSessionDataTask& task,
                                                          const net::HTTPURLResponse& response) override {
        auto op = find(task.taskIdentifier());
        // With no live operation there is no one to take the body, so the transfer is cancelled.
        return op ? op->didReceiveResponse(task, response) : net::URLSessionResponseDisposition::Cancel;
    }
    void didReceiveData(net::URLSession&, net::URLSessionDataTask& task, const ns::Data& data) override {
        if (auto op = find(task.taskIdentifier())) op->didReceiveData(task, data);
    }
    void didCompleteWithError(net::URLSession&, net::URLSessionTask& task,
                              const std::optional<ns::Error>& error) override {
        // Looked up before the entry is removed, so the final message still reaches the operation;
        // the later remove in done then finds nothing to remove.
        auto op = find(task.taskIdentifier());
        remove(task.taskIdentifier());
        if (op) op->didCompleteWithError(task, error);
    }

private:
    // Mutable so the const find can lock; add and remove come from start and done while lookups
    // come from the session's delegate calls.
    mutable std::mutex mutex_;
    std::map<std::uint64_t, std::weak_ptr<DownloadOperation>> ops_;
};

struct SharedSession {
    std::shared_ptr<DownloadSessionRouter> router;
    std::shared_ptr<net::URLSession> session;
};

SharedSession& sharedDownloadSession() {
    // A function-local static, so the session and router are built once, on first use, even if
    // several threads ask at the same time.
    static SharedSession shared = [] {
        SharedSession s;
        s.router = std::make_shared<DownloadSessionRouter>();
        auto config = VTORadioSessionManager::jsonConfiguration();
        config.setHTTPCookieAcceptPolicy(net::HTTPCookieAcceptPolicy::Always);
        config.setRequestCachePolicy(net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData);
        net::HTTPHeaders headers;
        headers.set("User-Agent", VTORadioSessionManager::userAgent());
        config.setHTTPAdditionalHeaders(std::move(headers));
        // The router is the session's only delegate; operations reach it through the shared struct
        // rather than owning it.
        s.session = net::URLSession::sessionWithConfiguration(config, s.router);
        return s;
    }();
    return shared;
}

bool isSuccess(long status) { return status >= 200 && status < 300; }

}  // namespace

DownloadOperation::DownloadOperation(const net::URLRequest& urlRequest, DownloadType downloadType)
    : urlRequest_(urlRequest), downloadType_(downloadType) {
    // The request does not handle cookies itself even though the shared session accepts them.
    urlRequest_.setHTTPShouldHandleCookies(false);
    // The shared session's policy; set on the request too, so the request
    // says what it is wherever it is sent.
    urlRequest_.setCachePolicy(net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData);
    setName("DownloadOperation");
}

ns::Dictionary DownloadOperation::additionalData() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so callers never hold the dictionary while another thread replaces it.
    return additionalData_;
}

void DownloadOperation::setAdditionalData(ns::Dictionary data) {
    std::lock_guard lock(mutex_);
    additionalData_ = std::move(data);
}

void DownloadOperation::setClient(std::weak_ptr<RadioRestAPI> client) {
    std::lock_guard lock(mutex_);
    client_ = std::move(client);
    // hasClient_ tells "never set" from "set but expired": once a client is set, an expired one
    // yields null rather than the shared instance.
    hasClient_ = true;
}

std::shared_ptr<RadioRestAPI> DownloadOperation::client() const {
    std::lock_guard lock(mutex_);
    if (hasClient_) return client_.lock();
    return RadioRestAPI::sharedInstance();
}

std::shared_ptr<DownloadStore> DownloadOperation::store() const {
    auto c = client();
    // Without any client a new EntityManagerDownloadStore is made on each call.
    return c ? c->store() : std::make_shared<EntityManagerDownloadStore>();
}

std::shared_ptr<net::URLSessionTask> DownloadOperation::sessionTask() const {
    std::lock_guard lock(mutex_);
    return sessionTask_;
}

std::shared_ptr<net::URLSession> DownloadOperation::sharedSession() { return sharedDownloadSession().session; }

net::URLSessionChallengeReply DownloadOperation::replyToChallenge(const net::URLAuthenticationChallenge& challenge) {
    net::URLSessionChallengeReply reply;
    const auto& space = challenge.protectionSpace;
    // Only server-trust challenges are decided here; every other method gets the
    // default-constructed reply.
    if (space.authenticationMethod != net::kURLAuthenticationMethodServerTrust) return reply;  // default handling
    // Only a trust that evaluates to Unspecified is accepted, with a credential made from that
    // same trust; any other result, or no trust object, rejects the protection space.
    if (space.serverTrust && space.serverTrust->evaluate() == net::TrustResult::Unspecified) {
        reply.disposition = net::URLSessionAuthChallengeDisposition::UseCredential;
        reply.credential = net::URLCredential::credentialForTrust(space.serverTrust);
    } else {
        reply.disposition = net::URLSessionAuthChallengeDisposition::RejectProtectionSpace;
    }
    return reply;
}

// --- lifecycle ---------------------------------------------------------------

void DownloadOperation::start() {
    // An operation cancelled while queued just finishes when the queue starts it, without creating
    // a task.
    if (isFinished() || isCancelled()) {
        finish();
        return;
    }
    setExecuting(true);
    auto& shared = sharedDownloadSession();
    auto task = shared.session->dataTaskWithRequest(urlRequest_);
    {
        std::lock_guard lock(mutex_);
        sessionTask_ = task;
    }
    // Registered before resume, so no session message can arrive for a task the router does not
    // know; shared_from_this requires the operation to be owned by a shared_ptr.
    shared.router->add(task->taskIdentifier(),
                       std::static_pointer_cast<DownloadOperation>(shared_from_this()));
    // A cancel that came in between must not leave a request running.
    if (isCancelled()) {
        cancelled();
        return;
    }
    task->resume();
}

void DownloadOperation::cancel() {
    if (isFinished()) return;
    // Read before the base cancel, so the choice depends on the state the operation was in when
    // cancel was called.
    const bool running = isExecuting();
    ns::Operation::cancel();
    // A queued operation finishes when its queue starts it; a running one
    // stops now, so the queue moves on to the next request.
    if (running) cancelled();
}

// The task is taken out under the lock, so a second call finds none and only calls finish again;
// unregistering first means later session messages for the task are dropped.
void DownloadOperation::done() {
    std::shared_ptr<net::URLSessionTask> task;
    {
        std::lock_guard lock(mutex_);
        task = std::move(sessionTask_);
        sessionTask_.reset();
    }
    if (task) {
        sharedDownloadSession().router->remove(task->taskIdentifier());
        // Cancelling here also stops a task that is still transferring when done is reached
        // through a cancel.
        task->cancel();
    }
    finish();
}

void DownloadOperation::cancelled() { done(); }

// --- session messages --------------------------------------------------------

net::URLSessionResponseDisposition DownloadOperation::didReceiveResponse(net::URLSessionDataTask&,
                                                                         const net::HTTPURLResponse&) {
    // A cancel that came after resume is noticed at the first message and stops the transfer.
    if (isCancelled()) {
        cancelled();
        return net::URLSessionResponseDisposition::Cancel;
    }
    return net::URLSessionResponseDisposition::Allow;
}

void DownloadOperation::didReceiveData(net::URLSessionDataTask&, const ns::Data&) {
    // The task keeps the body (completionSteps reads it there); a cancel
    // ends the transfer as soon as data comes.
    if (isCancelled()) cancelled();
}

void DownloadOperation::didCompleteWithError(net::URLSessionTask& task, const std::optional<ns::Error>& error) {
    // When done already ran, for example through cancel, the completion message changes nothing.
    if (isFinished()) return;
    if (isCancelled()) {
        cancelled();
        return;
    }
    if (error) {
        ns::Log::info(kDownloadLogCategory, "download failed: " + ns::terminalQuoted(error->localizedDescription()));
        handleServerProblems();
        done();
        return;
    }
    completionSteps(task);
}

void DownloadOperation::completionSteps(net::URLSessionTask& task) {
    const auto response = task.response();
    // Without a response the status is 0, which counts as a failure below.
    const long status = response ? response->statusCode() : 0;
    // The task's own copy of the body: a second one, gathered here as it
    // came, held a reply of megabytes twice while it was parsed.
    const ns::Data& body = task.receivedData();

    // For example, a 400 on a station request whose additional data holds a non-null station key
    // deletes that station; a 403 notifies only for a search, so a 403 on a bookmark addition
    // posts nothing while a 500 posts the favourites error.
    if (!isSuccess(status)) {
        // The station asked for no longer exists.
        if (status == 400 && downloadType_ == DownloadTypeStation) {
            const ns::Dictionary data = additionalData();
            if (auto it = data.find(kDownloadStationKey); it != data.end() && !it->second.isNull())
                store()->deleteStationByRequestedKey(it->second);
        }
        // An error page is no catalogue: nothing is imported, nothing
        // recorded, so the next fetch is not skipped.
        if (status != 403 || downloadType_ == DownloadTypeSearch) handleServerProblems();
        done();
        return;
    }

    // An empty body saves a default-constructed value but does not record a last success.
    if (body.empty()) {
        saveJsonObject(ns::Value());
        done();
        return;
    }

    std::string parseError;
    // A view over the task's bytes, valid only while the task is alive, which holds for the length
    // of this call.
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    auto json = ns::Value::fromJSON(text, &parseError);
    if (!json) {
        auto c = client();
        // Only test devices get an alert, and its address has been passed through the network
        // logger's redaction.
        if (c && c->isTestDevice())
            showParsingErrorAlert(net::NetworkLogger::redactURL(task.currentRequest().url().absoluteString()),
                                  parseError);
        ns::Log::warning(kDownloadLogCategory, "reply of download type " + std::to_string(downloadType_) +
                                           " is not JSON: " + parseError);
        handleServerProblems();
        done();
        return;
    }

    cutToWhatWasAsked(*json);
    saveJsonObject(*json);
    // The last-success date is recorded only when recordsLastSuccess_ is set and a client is still
    // there.
    if (recordsLastSuccess_) {
        if (auto c = client()) c->setLastSuccessfulRequestDateForURL(urlRequest_.url());
    }
    done();
}

// At most one branch applies, since stationsAskedFor is empty for every non-station type and
// episodesAskedFor for every type but podcast episodes.
void DownloadOperation::cutToWhatWasAsked(ns::Value& json) const {
    std::size_t dropped = 0;
    std::size_t asked = 0;
    if (const auto stations = stationsAskedFor()) {
        asked = *stations;
        dropped = vantuo::stores::cutListsToPage(json, asked);
    } else if (const auto episodes = episodesAskedFor()) {
        asked = *episodes;
        const ns::Value* list = json.find("podcastUrls");
        if (list && list->isArray() && list->size() > asked) {
            dropped = list->size() - asked;
            // For example, 120 entries with 100 asked for keeps the first 100 and logs 20 dropped.
            json.mutableDictionary()["podcastUrls"].mutableArray().resize(asked);
        }
    }
    if (dropped)
        ns::Log::warning(kDownloadLogCategory, "reply of download type " + std::to_string(downloadType_) + " held " +
                                                   std::to_string(dropped) + " entries more than the " +
                                                   std::to_string(asked) + " asked for; they were left out");
}

std::optional<std::size_t> DownloadOperation::episodesAskedFor() const {
    if (downloadType_ != DownloadTypePodcastEpisodes) return std::nullopt;
    // Query items are read in order; an "end" that is not a non-negative integer is skipped and
    // the search goes on.
    for (const ns::QueryItem& item : urlRequest_.url().queryItems()) {
        if (item.name != "end" || !item.value) continue;
        // "end" is the index of the last episode asked for.
        if (const auto end = vantuo::stores::integerValue(*item.value); end && *end >= 0)
            return std::min(static_cast<std::size_t>(*end) + 1, kUnpagedEpisodeLimit);
    }
    // For example, end=49 gives 50, end=9000 gives 5000, and no usable "end" gives 5000.
    return kUnpagedEpisodeLimit;
}

std::optional<std::size_t> DownloadOperation::stationsAskedFor() const {
    switch (downloadType_) {
    case DownloadTypeSearch:
    case DownloadTypeLocalStations:
    case DownloadTypeRecommended:
    case DownloadTypeStationList:
    case DownloadTypeEditorTips:
    case DownloadTypeHighlights:
        break;
    default:
        return std::nullopt;
    }
    // The first usable item in query order decides, so sizeperpage only wins over a later
    // "stations" item; a sizeperpage that does not parse is skipped.
    for (const ns::QueryItem& item : urlRequest_.url().queryItems()) {
        if (!item.value) continue;
        if (item.name == "sizeperpage") {
            if (const auto size = vantuo::stores::integerValue(*item.value); size && *size >= 0)
                return static_cast<std::size_t>(*size);
        } else if (item.name == "stations") {
            // Counts the comma-separated entries: "a,b,c" gives 3, and an empty value still gives
            // 1.
            return static_cast<std::size_t>(std::count(item.value->begin(), item.value->end(), ',')) + 1;
        }
    }
    return kUnpagedStationLimit;
}

void DownloadOperation::showParsingErrorAlert(const std::string& address, const std::string& message) {
    auto c = client();
    // With no client there is nowhere to show the alert.
    if (!c) return;
    c->presentAlert(ns::formatv("JSON parsing error for %@", address), message, ns::localized("Ok"));
}

void DownloadOperation::handleServerProblems() {
    // The term and segment are copied into the notification only when the additional data holds
    // them.
    if (downloadType_ == DownloadTypeSearch) {
        // Only the search's own list listens; the overlay for errors is
        // not this request's business.
        const ns::Dictionary data = additionalData();
        ns::Dictionary info;
        for (const char* key : {kDownloadTermKey, kDownloadSegmentKey})
            if (auto it = data.find(key); it != data.end()) info.emplace(key, it->second);
        // The notification is posted from the main queue; info is captured by value because the
        // operation may finish before the block runs.
        ns::DispatchQueue::main()->async([info] {
            ns::NotificationCenter::defaultCenter().post(kSearchFailedNotification, nullptr, ns::Value(info));
        });
        return;
    }
    // Types other than search and bookmark addition report nothing.
    if (downloadType_ != DownloadTypeAddBookmark) return;
    const std::string text = ns::localized("vto_msg_error_favouritesStoringBroken");
    ns::DispatchQueue::main()->async([text] {
        ns::NotificationCenter::defaultCenter().post(kErrorNotification, nullptr,
                                                     ns::Value::dict({{kNotificationOverlayMessageKey, text}}));
    });
}

void DownloadOperation::saveJsonObject(const ns::Value& object) {
    auto c = client();
    // With no client nothing is saved, and a follow-up fetch is not scheduled either.
    if (!c) return;
    // The save uses the client's store directly, so the entity-manager fallback in store() is
    // never used here.
    auto save = std::make_shared<JSONSaveOperation>(object, downloadType_, c->store());
    ns::Dictionary data = additionalData();
    // Additional data is passed on only when there is some.
    if (!data.empty()) save->setAdditionalData(std::move(data));

    std::weak_ptr<RadioRestAPI> weak = c;
    std::shared_ptr<ns::Operation> followUp;
    if (downloadType_ == DownloadTypeHighlights) {
        followUp = ns::BlockOperation::make([weak] {
            if (auto api = weak.lock()) api->fetchNowPlayingForHighlightStations();
        });
    } else if (downloadType_ == DownloadTypeEditorTips) {
        followUp = ns::BlockOperation::make([weak] {
            if (auto api = weak.lock()) api->fetchNowPlayingForEditorTips();
        });
    }
    if (followUp) {
        // The dependency is set before either operation is queued, so the now-playing fetch runs
        // only after the save ends, and the weak pointer keeps the follow-up from holding the
        // client alive.
        followUp->addDependency(save);
        c->concurrentOperationQueue()->addOperation(followUp);
    }
    // Saves run at utility quality of service on their own queue, apart from the concurrent queue
    // that holds the follow-up.
    save->setQualityOfService(ns::DispatchQueue::QoS::Utility);
    c->jsonSaveOperationQueue()->addOperation(save);
}

}  // namespace vantuo
