#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "foundation/DispatchQueue.h"
#include "foundation/Error.h"
#include "foundation/URL.h"
#include "foundation/Value.h"
#include "net/HTTPRequestSerializer.h"
#include "net/HTTPResponseSerializer.h"
#include "net/URLSession.h"

namespace net {

// The HTTP client: a URL session with a base address, a request serializer
// (how parameters travel) and a response serializer (how replies are
// checked and decoded). Success and failure handlers run on the completion
// queue (the main run loop unless set); the session's own messages and the
// hooks run on the session's serial delegate queue. Hold it by shared_ptr
// (make one with std::make_shared, or a subclass's); the session is made on
// first use and cancelled when the manager goes away.
class HTTPSessionManager : public URLSessionDelegate, public std::enable_shared_from_this<HTTPSessionManager> {
public:
    using Success = std::function<void(const std::shared_ptr<URLSessionDataTask>& task, const ns::Value& responseObject)>;
    // `task` is null when the request could not be made.
    using Failure = std::function<void(const std::shared_ptr<URLSessionDataTask>& task, const ns::Error& error)>;
    using Completion = std::function<void(const std::optional<HTTPURLResponse>& response,
                                          const ns::Value& responseObject, const std::optional<ns::Error>& error)>;

    using ChallengeHook = std::function<URLSessionChallengeReply(URLSession&, const URLAuthenticationChallenge&)>;
    using DataHook = std::function<void(URLSession&, URLSessionDataTask&, const ns::Data&)>;
    using WillCacheHook =
        std::function<std::optional<CachedURLResponse>(URLSession&, URLSessionDataTask&, const CachedURLResponse&)>;

    // A base address whose path lacks the final "/" gets one, so relative
    // paths resolve below it ("https://host/info/v2" + "search/station").
    explicit HTTPSessionManager(std::optional<ns::URL> baseURL = std::nullopt,
                                URLSessionConfiguration configuration = URLSessionConfiguration::defaultSessionConfiguration());
    ~HTTPSessionManager() override;
    HTTPSessionManager(const HTTPSessionManager&) = delete;
    HTTPSessionManager& operator=(const HTTPSessionManager&) = delete;

    const std::optional<ns::URL>& baseURL() const { return baseURL_; }
    std::shared_ptr<URLSession> session();

    std::shared_ptr<HTTPRequestSerializer> requestSerializer() const;
    void setRequestSerializer(std::shared_ptr<HTTPRequestSerializer> serializer);
    std::shared_ptr<HTTPResponseSerializer> responseSerializer() const;
    void setResponseSerializer(std::shared_ptr<HTTPResponseSerializer> serializer);
    ns::DispatchQueuePtr completionQueue() const;
    void setCompletionQueue(ns::DispatchQueuePtr queue);

    // Session-level authentication challenges; without a hook, the default
    // handling (the TLS layer's verification stands).
    void setSessionDidReceiveAuthenticationChallengeBlock(ChallengeHook hook);
    // Every chunk of every data task's body, as it arrives.
    void setDataTaskDidReceiveDataBlock(DataHook hook);
    // What a GET's complete response is stored in the URL cache as (nothing
    // to store nothing); without a hook, as proposed.
    void setDataTaskWillCacheResponseBlock(WillCacheHook hook);

    // Requests relative to the base address (or absolute addresses). The
    // task is resumed already; null when the request could not be made (the
    // failure handler then gets the error, asynchronously).
    std::shared_ptr<URLSessionDataTask> GET(std::string_view URLString, const ns::Value& parameters, Success success,
                                            Failure failure);
    std::shared_ptr<URLSessionDataTask> POST(std::string_view URLString, const ns::Value& parameters, Success success,
                                             Failure failure);
    std::shared_ptr<URLSessionDataTask> POST(std::string_view URLString, const ns::Value& parameters,
                                             const std::function<void(MultipartFormData&)>& constructingBody,
                                             Success success, Failure failure);
    // A task for a prepared request, not resumed; the completion runs on the
    // completion queue with the serializer's result.
    std::shared_ptr<URLSessionDataTask> dataTaskWithRequest(const URLRequest& request, Completion completion);

    // The address a relative path resolves to.
    std::optional<ns::URL> URLForString(std::string_view URLString) const;

    // URLSessionDelegate
    URLSessionChallengeReply didReceiveChallenge(URLSession& session, const URLAuthenticationChallenge& challenge) override;
    void didReceiveData(URLSession& session, URLSessionDataTask& task, const ns::Data& data) override;
    std::optional<CachedURLResponse> willCacheResponse(URLSession& session, URLSessionDataTask& task,
                                                       const CachedURLResponse& proposed) override;
    void didCompleteWithError(URLSession& session, URLSessionTask& task, const std::optional<ns::Error>& error) override;

private:
    std::shared_ptr<URLSessionDataTask> dataTask(std::string_view method, std::string_view URLString,
                                                 const ns::Value& parameters,
                                                 const std::function<void(MultipartFormData&)>* constructingBody,
                                                 Success success, Failure failure);
    void deliver(std::function<void()> block);

    std::optional<ns::URL> baseURL_;
    const URLSessionConfiguration configuration_;

    mutable std::mutex mutex_;
    std::shared_ptr<URLSession> session_;
    std::shared_ptr<HTTPRequestSerializer> requestSerializer_ = HTTPRequestSerializer::serializer();
    std::shared_ptr<HTTPResponseSerializer> responseSerializer_ = JSONResponseSerializer::serializer();
    ns::DispatchQueuePtr completionQueue_;
    ChallengeHook challengeHook_;
    DataHook dataHook_;
    WillCacheHook willCacheHook_;
    std::map<std::uint64_t, Completion> completions_;
};

}  // namespace net
