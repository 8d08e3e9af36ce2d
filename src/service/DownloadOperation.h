#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "foundation/OperationQueue.h"
#include "foundation/Value.h"
#include "net/URLRequest.h"
#include "net/URLSession.h"
#include "service/DownloadType.h"

namespace vantuo {

class RadioRestAPI;

// One request of the REST client: sends it, collects the body, and hands a
// successful JSON reply to a JSONSaveOperation on the client's save queue.
// Asynchronous: it finishes when its network task ends or when it is
// cancelled.
//
// Every download of the process runs in one shared URL session (the
// process's one network engine), whose delegate passes each task's messages
// to the operation that started it, on the session's serial delegate queue.
//
// What counts as a reply worth storing: a 2xx status with a body that
// decodes as JSON (an empty 2xx body reaches the import as null). Only such
// a reply is imported, and only it starts the request's skip interval. A 400
// to a station request deletes that station; every other status, a
// transport failure and an undecodable body import nothing and record
// nothing (a failed favourite request tells the user, a failed search its
// results list).
class DownloadOperation : public ns::Operation {
public:
    // initWithUrlRequest:downloadType:. The operation keeps its own copy of
    // the request with automatic cookie handling off: the login cookie
    // travels as the explicit header the client put in, and cookies a reply
    // sets are not stored.
    DownloadOperation(const net::URLRequest& urlRequest, DownloadType downloadType);

    const net::URLRequest& urlRequest() const { return urlRequest_; }
    DownloadType downloadType() const { return downloadType_; }
    ns::Dictionary additionalData() const;
    void setAdditionalData(ns::Dictionary data);

    // The client whose queues, store and last-success dates the operation
    // uses (held weakly; the shared client when not set).
    void setClient(std::weak_ptr<RadioRestAPI> client);
    // Whether a stored reply records the request's last-success date (the
    // requests that are skipped for a while after a success).
    bool recordsLastSuccess() const { return recordsLastSuccess_; }
    void setRecordsLastSuccess(bool on) { recordsLastSuccess_ = on; }

    // The running task (null before start and after the end).
    std::shared_ptr<net::URLSessionTask> sessionTask() const;

    bool isAsynchronous() const override { return true; }
    void start() override;
    // Cancels and finishes at once: a running request stops and its reply
    // is dropped. An operation cancelled while still queued finishes when
    // its queue starts it, without sending anything. (A queue's
    // cancelAllOperations() only marks operations cancelled; the client
    // cancels its downloads through this.)
    void cancel();
    // Finishes: stops the task if there is one.
    void done();
    // Finishes after a cancellation.
    void cancelled();
    // A failed request: a favourite request tells the user
    // ("VTOErrorNotification" on the main queue), a search tells its
    // results list ("SearchFailed"); others say nothing.
    void handleServerProblems();
    // Queues the save of a decoded reply (null for an empty body) and, for
    // the highlights and the editor's picks, the now-playing fetch that
    // follows it.
    void saveJsonObject(const ns::Value& object);

    // The shared session's messages for this operation's task (its delegate
    // queue).
    net::URLSessionResponseDisposition didReceiveResponse(net::URLSessionDataTask& task,
                                                          const net::HTTPURLResponse& response);
    void didReceiveData(net::URLSessionDataTask& task, const ns::Data& data);
    void didCompleteWithError(net::URLSessionTask& task, const std::optional<ns::Error>& error);

    // The session all downloads share: default configuration with every
    // cookie accepted, no local cache, the application's User-Agent.
    static std::shared_ptr<net::URLSession> sharedSession();
    // How the session answers a server-trust challenge: only a chain that
    // the trust evaluation finds valid without any explicit user setting
    // (Unspecified) is used; every other result is rejected.
    static net::URLSessionChallengeReply replyToChallenge(const net::URLAuthenticationChallenge& challenge);

private:
    std::shared_ptr<RadioRestAPI> client() const;
    std::shared_ptr<DownloadStore> store() const;
    void completionSteps(net::URLSessionTask& task);
    // The number of stations the request asked for: its page size, the
    // stations it names, or for the editor's picks (no page) a bound of our
    // own; none for the replies that are no station list.
    std::optional<std::size_t> stationsAskedFor() const;
    // The episodes an episode request asked for ("end" + 1, bounded); none
    // for other replies.
    std::optional<std::size_t> episodesAskedFor() const;
    // Cuts a reply's lists to what the request asked for, and says so once.
    void cutToWhatWasAsked(ns::Value& json) const;
    void showParsingErrorAlert(const std::string& address, const std::string& message);

    net::URLRequest urlRequest_;
    const DownloadType downloadType_;
    bool recordsLastSuccess_ = false;

    mutable std::mutex mutex_;
    ns::Dictionary additionalData_;
    std::weak_ptr<RadioRestAPI> client_;
    bool hasClient_ = false;
    std::shared_ptr<net::URLSessionTask> sessionTask_;
};

}  // namespace vantuo
