/*
 * Stands in for the Facebook SDK with a scripted one that answers logins and Graph requests from
 * queued outcomes, or from a default when the queue is empty, and records each call for later
 * inspection. Login managers hold the SDK only weakly and forward to its private logInFrom and
 * logOutFrom. A successful login stores the token that later Graph calls record, and a logout
 * clears it. Every handler is posted to the main queue after the mutex is released, so none runs
 * during the call that started it. The default outcomes fail with the unavailable error until a
 * script replaces them.
 */
#include "sdk/FacebookLogin.h"

#include "foundation/DispatchQueue.h"

namespace sdk {

namespace {
std::mutex gSharedFacebookLoginMutex;
std::shared_ptr<FacebookLogin> gSharedFacebookLogin;
}  // namespace

std::shared_ptr<FacebookLogin> FacebookLogin::shared() {
    std::lock_guard lock(gSharedFacebookLoginMutex);
    // When nothing is installed, or after setShared(nullptr), a fresh scripted SDK is made; its
    // defaults fail every request as unavailable.
    if (!gSharedFacebookLogin) gSharedFacebookLogin = std::make_shared<ScriptedFacebookLogin>();
    return gSharedFacebookLogin;
}

void FacebookLogin::setShared(std::shared_ptr<FacebookLogin> sdk) {
    std::lock_guard lock(gSharedFacebookLoginMutex);
    gSharedFacebookLogin = std::move(sdk);
}

// MARK: - Scripted SDK

ns::Error ScriptedFacebookLogin::unavailableError() {
    // The error every default outcome carries, and the one a manager reports once its SDK is gone.
    return ns::Error(kFacebookErrorDomain, kFacebookErrorCodeUnavailable,
                     std::string("Facebook login is not available on this device."));
}

ScriptedFacebookLogin::LoginOutcome ScriptedFacebookLogin::LoginOutcome::granted(std::string tokenString,
                                                                                std::set<std::string> permissions) {
    FacebookLoginResult result;
    result.token = FacebookAccessToken{std::move(tokenString), "fb-user", permissions};
    result.grantedPermissions = std::move(permissions);
    // Declined permissions are the two the application asks for minus those granted; for example,
    // granted("t", {"public_profile"}) declines {"email"}, while the default set declines nothing.
    // The token's user is always "fb-user".
    for (const char* asked : {"public_profile", "email"}) {
        if (!result.grantedPermissions.count(asked)) result.declinedPermissions.insert(asked);
    }
    return {std::move(result), std::nullopt};
}

ScriptedFacebookLogin::LoginOutcome ScriptedFacebookLogin::LoginOutcome::cancelled() {
    FacebookLoginResult result;
    result.isCancelled = true;
    return {std::move(result), std::nullopt};
}

ScriptedFacebookLogin::LoginOutcome ScriptedFacebookLogin::LoginOutcome::failed(ns::Error error) {
    return {std::nullopt, std::move(error)};
}

class ScriptedFacebookLogin::Manager : public FacebookLoginManager {
public:
    // Weak, so a manager kept after the SDK was replaced does not keep the old SDK alive.
    explicit Manager(std::weak_ptr<ScriptedFacebookLogin> sdk) : sdk_(std::move(sdk)) {}
    void logIn(const std::vector<std::string>& readPermissions, LoginHandler handler) override {
        if (auto sdk = sdk_.lock()) {
            sdk->logInFrom(readPermissions, std::move(handler));
        } else if (handler) {
            // With the SDK gone the handler still runs once, later on the main queue, with the
            // unavailable error and no result.
            ns::DispatchQueue::main()->async([handler] { handler(std::nullopt, unavailableError()); });
        }
    }
    void logOut() override {
        // With the SDK gone a logout does nothing, and nothing is counted.
        if (auto sdk = sdk_.lock()) sdk->logOutFrom();
    }

private:
    std::weak_ptr<ScriptedFacebookLogin> sdk_;
};

void ScriptedFacebookLogin::setDefaultLoginOutcome(LoginOutcome outcome) {
    std::lock_guard lock(mutex_);
    defaultLogin_ = std::move(outcome);
}

void ScriptedFacebookLogin::queueLoginOutcome(LoginOutcome outcome) {
    std::lock_guard lock(mutex_);
    logins_.push_back(std::move(outcome));
}

void ScriptedFacebookLogin::setDefaultGraphOutcome(GraphOutcome outcome) {
    std::lock_guard lock(mutex_);
    defaultGraph_ = std::move(outcome);
}

void ScriptedFacebookLogin::queueGraphOutcome(GraphOutcome outcome) {
    std::lock_guard lock(mutex_);
    graphs_.push_back(std::move(outcome));
}

int ScriptedFacebookLogin::managersMade() const {
    std::lock_guard lock(mutex_);
    return managers_;
}

int ScriptedFacebookLogin::loginCount() const {
    std::lock_guard lock(mutex_);
    return loginCount_;
}

int ScriptedFacebookLogin::logoutCount() const {
    std::lock_guard lock(mutex_);
    return logoutCount_;
}

std::vector<std::vector<std::string>> ScriptedFacebookLogin::requestedPermissions() const {
    std::lock_guard lock(mutex_);
    return permissions_;
}

std::vector<ScriptedFacebookLogin::GraphCall> ScriptedFacebookLogin::graphCalls() const {
    std::lock_guard lock(mutex_);
    return graphCalls_;
}

std::vector<ScriptedFacebookLogin::Launch> ScriptedFacebookLogin::launches() const {
    std::lock_guard lock(mutex_);
    return launches_;
}

bool ScriptedFacebookLogin::applicationDidFinishLaunching(const void* application,
                                                          const ns::Dictionary& launchOptions) {
    std::lock_guard lock(mutex_);
    launches_.push_back({application, launchOptions});
    return true;
}

std::shared_ptr<FacebookLoginManager> ScriptedFacebookLogin::makeLoginManager() {
    {
        std::lock_guard lock(mutex_);
        ++managers_;
    }
    // weak_from_this yields an empty pointer unless this object is owned by a shared_ptr; managers
    // made from such an object act as if their SDK were gone.
    return std::make_shared<Manager>(weak_from_this());
}

std::optional<FacebookAccessToken> ScriptedFacebookLogin::currentAccessToken() const {
    std::lock_guard lock(mutex_);
    return current_;
}

void ScriptedFacebookLogin::logInFrom(const std::vector<std::string>& permissions,
                                      FacebookLoginManager::LoginHandler handler) {
    LoginOutcome outcome;
    {
        std::lock_guard lock(mutex_);
        ++loginCount_;
        permissions_.push_back(permissions);
        if (logins_.empty()) {
            // With nothing queued, each login gets a copy of the default; a queued outcome is used
            // once and dropped.
            outcome = defaultLogin_;
        } else {
            outcome = std::move(logins_.front());
            logins_.pop_front();
        }
        // Only a result that is not cancelled and carries a token becomes the current token; a
        // failure or a cancel leaves the previous token in place.
        if (outcome.result && !outcome.result->isCancelled && outcome.result->token) current_ = outcome.result->token;
    }
    if (!handler) return;
    // The outcome is captured by copy, so the handler sees what this call drew even if the script
    // changes before it runs.
    ns::DispatchQueue::main()->async([handler, outcome] { handler(outcome.result, outcome.error); });
}

void ScriptedFacebookLogin::logOutFrom() {
    std::lock_guard lock(mutex_);
    ++logoutCount_;
    current_.reset();
}

void ScriptedFacebookLogin::startGraphRequest(const std::string& graphPath, const ns::Dictionary& parameters,
                                              const std::string& httpMethod, GraphHandler handler) {
    GraphOutcome outcome;
    {
        std::lock_guard lock(mutex_);
        // Records the token current when the request is made, or nullopt when no login has
        // succeeded since the last logout.
        graphCalls_.push_back(GraphCall{graphPath, httpMethod, parameters,
                                        current_ ? std::optional<std::string>(current_->tokenString) : std::nullopt});
        if (graphs_.empty()) {
            outcome = defaultGraph_;
        } else {
            outcome = std::move(graphs_.front());
            graphs_.pop_front();
        }
    }
    if (!handler) return;
    ns::DispatchQueue::main()->async([handler, outcome] { handler(outcome.result, outcome.error); });
}

}  // namespace sdk
