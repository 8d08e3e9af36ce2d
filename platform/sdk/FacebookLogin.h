#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Value.h"

namespace sdk {

inline constexpr const char* kFacebookErrorDomain = "com.facebook.sdk.core";
enum FacebookErrorCode : long {
    kFacebookErrorCodeUnknown = 1,
    kFacebookErrorCodeNetwork = 2,
    kFacebookErrorCodeGraphRequest = 8,
    // No login client is available on this device.
    kFacebookErrorCodeUnavailable = 100,
};

struct FacebookAccessToken {
    std::string tokenString;
    std::string userID;
    std::set<std::string> permissions;

    bool operator==(const FacebookAccessToken&) const = default;
};

// What a login ended with when it did not fail: cancelled by the user, or a
// token with the permissions the user granted and declined.
struct FacebookLoginResult {
    bool isCancelled = false;
    std::optional<FacebookAccessToken> token;
    std::set<std::string> grantedPermissions;
    std::set<std::string> declinedPermissions;
};

// One login (the platform's login manager): made per login by its user.
class FacebookLoginManager {
public:
    using LoginHandler =
        std::function<void(const std::optional<FacebookLoginResult>& result, const std::optional<ns::Error>& error)>;
    virtual ~FacebookLoginManager() = default;
    // Asks for the read permissions; the handler runs once, on the main
    // queue, never during this call.
    virtual void logIn(const std::vector<std::string>& readPermissions, LoginHandler handler) = 0;
    // Forgets the current token.
    virtual void logOut() = 0;
};

// The Facebook SDK as the account code uses it: login managers, the current
// token, and Graph API requests. One shared instance.
class FacebookLogin {
public:
    using GraphHandler =
        std::function<void(const std::optional<ns::Value>& result, const std::optional<ns::Error>& error)>;
    virtual ~FacebookLogin() = default;

    // The installed SDK; a ScriptedFacebookLogin that reports
    // kFacebookErrorCodeUnavailable unless something else was installed.
    static std::shared_ptr<FacebookLogin> shared();
    // nullptr puts a fresh default in place.
    static void setShared(std::shared_ptr<FacebookLogin> sdk);

    // The application's launch: the application (the SDK keeps track of it
    // and never looks inside, so this layer takes it opaque) and the launch
    // options. True when the SDK took the launch.
    virtual bool applicationDidFinishLaunching(const void* application, const ns::Dictionary& launchOptions) = 0;
    virtual std::shared_ptr<FacebookLoginManager> makeLoginManager() = 0;
    virtual std::optional<FacebookAccessToken> currentAccessToken() const = 0;
    // A Graph API request with the current token ("me/permissions",
    // "DELETE"); the handler runs once on the main queue.
    virtual void startGraphRequest(const std::string& graphPath, const ns::Dictionary& parameters,
                                   const std::string& httpMethod, GraphHandler handler) = 0;
};

// An SDK that answers from a script and records what it was asked.
class ScriptedFacebookLogin : public FacebookLogin, public std::enable_shared_from_this<ScriptedFacebookLogin> {
public:
    struct LoginOutcome {
        std::optional<FacebookLoginResult> result;
        std::optional<ns::Error> error;

        // A token with the given permissions granted (both read permissions
        // the application asks for when none are named).
        static LoginOutcome granted(std::string tokenString,
                                    std::set<std::string> permissions = {"public_profile", "email"});
        static LoginOutcome cancelled();
        static LoginOutcome failed(ns::Error error);
    };
    struct GraphOutcome {
        std::optional<ns::Value> result;
        std::optional<ns::Error> error;
    };
    struct GraphCall {
        std::string path, method;
        ns::Dictionary parameters;
        std::optional<std::string> tokenString;
    };
    struct Launch {
        const void* application = nullptr;
        ns::Dictionary options;
    };

    void setDefaultLoginOutcome(LoginOutcome outcome);
    void queueLoginOutcome(LoginOutcome outcome);
    void setDefaultGraphOutcome(GraphOutcome outcome);
    void queueGraphOutcome(GraphOutcome outcome);

    int managersMade() const;
    int loginCount() const;
    int logoutCount() const;
    std::vector<std::vector<std::string>> requestedPermissions() const;
    std::vector<GraphCall> graphCalls() const;
    // Every launch it was told of, in order.
    std::vector<Launch> launches() const;

    bool applicationDidFinishLaunching(const void* application, const ns::Dictionary& launchOptions) override;
    std::shared_ptr<FacebookLoginManager> makeLoginManager() override;
    std::optional<FacebookAccessToken> currentAccessToken() const override;
    void startGraphRequest(const std::string& graphPath, const ns::Dictionary& parameters,
                           const std::string& httpMethod, GraphHandler handler) override;

    static ns::Error unavailableError();

private:
    class Manager;
    friend class Manager;
    void logInFrom(const std::vector<std::string>& permissions, FacebookLoginManager::LoginHandler handler);
    void logOutFrom();

    mutable std::mutex mutex_;
    LoginOutcome defaultLogin_ = LoginOutcome::failed(unavailableError());
    GraphOutcome defaultGraph_{std::nullopt, unavailableError()};
    std::deque<LoginOutcome> logins_;
    std::deque<GraphOutcome> graphs_;
    std::optional<FacebookAccessToken> current_;
    int managers_ = 0, loginCount_ = 0, logoutCount_ = 0;
    std::vector<std::vector<std::string>> permissions_;
    std::vector<GraphCall> graphCalls_;
    std::vector<Launch> launches_;
};

}  // namespace sdk
