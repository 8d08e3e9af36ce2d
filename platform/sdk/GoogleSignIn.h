#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Error.h"

namespace sdk {

inline constexpr const char* kGoogleSignInErrorDomain = "com.google.GIDSignIn";
enum GoogleSignInErrorCode : long {
    kGoogleSignInErrorCodeUnknown = -1,
    kGoogleSignInErrorCodeKeychain = -2,
    kGoogleSignInErrorCodeHasNoAuthInKeychain = -4,
    kGoogleSignInErrorCodeCanceled = -5,
    // No sign-in client is available on this device.
    kGoogleSignInErrorCodeUnavailable = -100,
};

// The signed-in account as the sign-in client reports it.
struct GoogleUser {
    std::string userID;
    // The ID token the web service checks (authentication.idToken).
    std::optional<std::string> idToken;
    std::string email;
    std::string name;

    bool operator==(const GoogleUser&) const = default;
};

class GoogleSignIn;

// The sign-in client's delegate: told on the main queue when a sign-in or
// a disconnect (revoking the application's access) has finished.
class GoogleSignInDelegate {
public:
    virtual ~GoogleSignInDelegate() = default;
    virtual void didSignInForUser(GoogleSignIn& signIn, const std::optional<GoogleUser>& user,
                                  const std::optional<ns::Error>& error) = 0;
    virtual void didDisconnectWithUser(GoogleSignIn& /*signIn*/, const std::optional<GoogleUser>& /*user*/,
                                       const std::optional<ns::Error>& /*error*/) {}
};

// The Google sign-in client: one shared instance, configured by its user
// before signIn(). Outcomes reach the delegate (held weakly) on the main
// queue, never during the call that started them.
class GoogleSignIn {
public:
    virtual ~GoogleSignIn() = default;

    // The installed client; a ScriptedGoogleSignIn that reports
    // kGoogleSignInErrorCodeUnavailable unless something else was installed.
    static std::shared_ptr<GoogleSignIn> sharedInstance();
    // nullptr puts a fresh default client in place.
    static void setSharedInstance(std::shared_ptr<GoogleSignIn> client);

    void setDelegate(std::weak_ptr<GoogleSignInDelegate> delegate);
    std::shared_ptr<GoogleSignInDelegate> delegate() const;
    void setShouldFetchBasicProfile(bool on);
    bool shouldFetchBasicProfile() const;
    void setClientID(std::string id);
    std::string clientID() const;
    void setServerClientID(std::string id);
    std::string serverClientID() const;
    void setScopes(std::vector<std::string> scopes);
    std::vector<std::string> scopes() const;

    // Starts a sign-in; the outcome goes to didSignInForUser.
    virtual void signIn() = 0;
    // Forgets the signed-in user locally (no callback).
    virtual void signOut() = 0;
    // Revokes the application's access; the outcome goes to
    // didDisconnectWithUser.
    virtual void disconnect() = 0;
    virtual std::optional<GoogleUser> currentUser() const = 0;

protected:
    mutable std::mutex mutex_;

private:
    std::weak_ptr<GoogleSignInDelegate> delegate_;
    bool fetchBasicProfile_ = false;
    std::string clientID_, serverClientID_;
    std::vector<std::string> scopes_;
};

// A sign-in client that answers from a script and records what it was asked.
class ScriptedGoogleSignIn : public GoogleSignIn, public std::enable_shared_from_this<ScriptedGoogleSignIn> {
public:
    struct Outcome {
        std::optional<GoogleUser> user;
        std::optional<ns::Error> error;

        static Outcome signedIn(GoogleUser user) { return {std::move(user), std::nullopt}; }
        static Outcome failed(ns::Error error) { return {std::nullopt, std::move(error)}; }
    };

    // The outcome of every sign-in or disconnect without a queued one.
    void setDefaultSignInOutcome(Outcome outcome);
    void setDefaultDisconnectOutcome(Outcome outcome);
    // Outcomes for the next calls, in order.
    void queueSignInOutcome(Outcome outcome);
    void queueDisconnectOutcome(Outcome outcome);

    int signInCount() const;
    int signOutCount() const;
    int disconnectCount() const;

    void signIn() override;
    void signOut() override;
    void disconnect() override;
    std::optional<GoogleUser> currentUser() const override;

    static ns::Error unavailableError();

private:
    Outcome next(std::deque<Outcome>& queue, const Outcome& fallback);

    Outcome defaultSignIn_ = Outcome::failed(unavailableError());
    Outcome defaultDisconnect_ = Outcome::failed(unavailableError());
    std::deque<Outcome> signIns_, disconnects_;
    std::optional<GoogleUser> current_;
    int signInCount_ = 0, signOutCount_ = 0, disconnectCount_ = 0;
};

}  // namespace sdk
