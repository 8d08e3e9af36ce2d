/*
 * Runs HTTP requests through a URL session that is made on first use, with the manager itself as
 * the session's delegate. GET and POST resolve the address, let the request serializer build the
 * request, and register a completion under the task identifier. didCompleteWithError later takes
 * that completion out, runs the response serializer on the received data, and posts the result to
 * the completion queue. Mutable state sits behind mutex_; hooks are copied out under the lock and
 * called after it is released.
 */
#include "net/HTTPSessionManager.h"

#include <utility>

#include "net/Guarded.h"

namespace net {

namespace {

// Labels the call for detail::guarded with "HTTP client " before the given name and " threw" after
// it.
template <class F>
void guarded(const char* what, F&& f) {
    detail::guarded("HTTP client ", what, " threw", std::forward<F>(f));
}

std::optional<ns::URL> withDirectorySlash(std::optional<ns::URL> url) {
    if (!url) return url;
    const std::string path = url->percentEncodedPath();
    if (!path.empty() && path.back() == '/') return url;
    if (!url->query() && !url->fragment()) {
        auto fixed = ns::URL::parse(url->absoluteString() + "/");
        if (fixed) return fixed;
    }
    return url;
}

}  // namespace

HTTPSessionManager::HTTPSessionManager(std::optional<ns::URL> baseURL, URLSessionConfiguration configuration)
    : baseURL_(withDirectorySlash(std::move(baseURL))), configuration_(std::move(configuration)) {}

HTTPSessionManager::~HTTPSessionManager() {
    if (session_) session_->invalidateAndCancel();
}

// The session is made under mutex_ on the first call. When no shared_ptr owns the manager,
// weak_from_this().lock() is empty and the session gets a null delegate.
std::shared_ptr<URLSession> HTTPSessionManager::session() {
    std::lock_guard lock(mutex_);
    if (!session_) {
        session_ = URLSession::sessionWithConfiguration(
            configuration_, std::static_pointer_cast<URLSessionDelegate>(weak_from_this().lock()));
    }
    return session_;
}

std::shared_ptr<HTTPRequestSerializer> HTTPSessionManager::requestSerializer() const {
    std::lock_guard lock(mutex_);
    return requestSerializer_;
}

void HTTPSessionManager::setRequestSerializer(std::shared_ptr<HTTPRequestSerializer> serializer) {
    std::lock_guard lock(mutex_);
    // A null serializer is ignored, so the getter keeps returning the default or the last non-null
    // serializer.
    if (serializer) requestSerializer_ = std::move(serializer);
}

std::shared_ptr<HTTPResponseSerializer> HTTPSessionManager::responseSerializer() const {
    std::lock_guard lock(mutex_);
    return responseSerializer_;
}

void HTTPSessionManager::setResponseSerializer(std::shared_ptr<HTTPResponseSerializer> serializer) {
    std::lock_guard lock(mutex_);
    if (serializer) responseSerializer_ = std::move(serializer);
}

ns::DispatchQueuePtr HTTPSessionManager::completionQueue() const {
    std::lock_guard lock(mutex_);
    // An unset or null queue falls back to the main queue, so setting null restores the default.
    return completionQueue_ ? completionQueue_ : ns::DispatchQueue::main();
}

void HTTPSessionManager::setCompletionQueue(ns::DispatchQueuePtr queue) {
    std::lock_guard lock(mutex_);
    completionQueue_ = std::move(queue);
}

void HTTPSessionManager::setSessionDidReceiveAuthenticationChallengeBlock(ChallengeHook hook) {
    std::lock_guard lock(mutex_);
    challengeHook_ = std::move(hook);
}

void HTTPSessionManager::setDataTaskDidReceiveDataBlock(DataHook hook) {
    std::lock_guard lock(mutex_);
    dataHook_ = std::move(hook);
}

void HTTPSessionManager::setDataTaskWillCacheResponseBlock(WillCacheHook hook) {
    std::lock_guard lock(mutex_);
    willCacheHook_ = std::move(hook);
}

std::optional<ns::URL> HTTPSessionManager::URLForString(std::string_view URLString) const {
    if (auto absolute = ns::URL::parse(URLString); absolute && !absolute->scheme().empty()) return absolute;
    if (!baseURL_) return std::nullopt;
    return baseURL_->resolve(URLString);
}

void HTTPSessionManager::deliver(std::function<void()> block) {
    completionQueue()->async([block = std::move(block)] { guarded("handler", block); });
}

std::shared_ptr<URLSessionDataTask> HTTPSessionManager::dataTaskWithRequest(const URLRequest& request,
                                                                            Completion completion) {
    // session() takes mutex_ itself, so it is called before the lock here. The completion waits in
    // completions_ until didCompleteWithError removes it by the same identifier.
    auto task = session()->dataTaskWithRequest(request);
    std::lock_guard lock(mutex_);
    completions_[task->taskIdentifier()] = std::move(completion);
    return task;
}

std::shared_ptr<URLSessionDataTask> HTTPSessionManager::dataTask(
    std::string_view method, std::string_view URLString, const ns::Value& parameters,
    const std::function<void(MultipartFormData&)>* constructingBody, Success success, Failure failure) {
    ns::Error error;
    std::optional<URLRequest> request;
    auto url = URLForString(URLString);
    // A string that does not resolve is passed on as given, and the request serializer decides
    // what to do with it.
    const std::string address = url ? url->absoluteString() : std::string(URLString);
    auto serializer = requestSerializer();
    if (constructingBody) {
        request = serializer->multipartFormRequestWithMethod(method, address, parameters, *constructingBody, &error);
    } else {
        request = serializer->requestWithMethod(method, address, parameters, &error);
    }
    if (!request) {
        // The failure still arrives asynchronously with a null task, while the caller gets null
        // back.
        if (failure) deliver([failure, error] { failure(nullptr, error); });
        return nullptr;
    }
    // The completion needs the task, which exists only after dataTaskWithRequest returns, so it
    // reads the task through this shared slot. Moving the task out on completion drops the slot's
    // reference.
    auto holder = std::make_shared<std::shared_ptr<URLSessionDataTask>>();
    auto task = dataTaskWithRequest(*request, [holder, success, failure](const std::optional<HTTPURLResponse>&,
                                                                         const ns::Value& object,
                                                                         const std::optional<ns::Error>& err) {
        auto t = std::move(*holder);
        if (err) {
            if (failure) failure(t, *err);
        } else if (success) {
            success(t, object);
        }
    });
    *holder = task;
    // The slot is filled before resume, so the completion, which runs after the task finishes,
    // finds the task there.
    task->resume();
    return task;
}

std::shared_ptr<URLSessionDataTask> HTTPSessionManager::GET(std::string_view URLString, const ns::Value& parameters,
                                                            Success success, Failure failure) {
    return dataTask("GET", URLString, parameters, nullptr, std::move(success), std::move(failure));
}

std::shared_ptr<URLSessionDataTask> HTTPSessionManager::POST(std::string_view URLString, const ns::Value& parameters,
                                                             Success success, Failure failure) {
    return dataTask("POST", URLString, parameters, nullptr, std::move(success), std::move(failure));
}

std::shared_ptr<URLSessionDataTask> HTTPSessionManager::POST(
    std::string_view URLString, const ns::Value& parameters,
    const std::function<void(MultipartFormData&)>& constructingBody, Success success, Failure failure) {
    return dataTask("POST", URLString, parameters, &constructingBody, std::move(success), std::move(failure));
}

// Each hook is copied under mutex_ and called after the lock is released, so a hook may call the
// setters, which take the same lock. Without a challenge hook, a default-constructed reply is
// returned.
URLSessionChallengeReply HTTPSessionManager::didReceiveChallenge(URLSession& session,
                                                                 const URLAuthenticationChallenge& challenge) {
    ChallengeHook hook;
    {
        std::lock_guard lock(mutex_);
        hook = challengeHook_;
    }
    return hook ? hook(session, challenge) : URLSessionChallengeReply{};
}

void HTTPSessionManager::didReceiveData(URLSession& session, URLSessionDataTask& task, const ns::Data& data) {
    DataHook hook;
    {
        std::lock_guard lock(mutex_);
        hook = dataHook_;
    }
    if (hook) hook(session, task, data);
}

std::optional<CachedURLResponse> HTTPSessionManager::willCacheResponse(URLSession& session, URLSessionDataTask& task,
                                                                       const CachedURLResponse& proposed) {
    WillCacheHook hook;
    {
        std::lock_guard lock(mutex_);
        hook = willCacheHook_;
    }
    return hook ? hook(session, task, proposed) : std::optional<CachedURLResponse>(proposed);
}

// Tasks not registered through dataTaskWithRequest are ignored here. Erasing the entry makes each
// completion run at most once.
void HTTPSessionManager::didCompleteWithError(URLSession&, URLSessionTask& task, const std::optional<ns::Error>& error) {
    Completion completion;
    {
        std::lock_guard lock(mutex_);
        auto it = completions_.find(task.taskIdentifier());
        if (it == completions_.end()) return;
        completion = std::move(it->second);
        completions_.erase(it);
    }
    const std::optional<HTTPURLResponse> response = task.response();
    ns::Value object;
    std::optional<ns::Error> failure = error;
    // A transport error skips the serializer and is delivered with a default object.
    if (!error) {
        auto serializer = responseSerializer();
        ns::Error serializationError;
        // threw stays true unless the serializer call returns normally. In that case the failure
        // is reported as kURLErrorCannotParseResponse.
        bool threw = true;
        guarded("response serializer", [&] {
            object = serializer->responseObjectForResponse(response ? &*response : nullptr, &task.receivedData(),
                                                           &serializationError);
            threw = false;
        });
        if (threw) {
            failure = ns::Error(ns::kURLErrorDomain, ns::kURLErrorCannotParseResponse,
                                "The response could not be read.");
        } else if (!serializationError.domain().empty()) {
            failure = serializationError;
        }
    }
    deliver([completion = std::move(completion), response, object, failure] { completion(response, object, failure); });
}

}  // namespace net
