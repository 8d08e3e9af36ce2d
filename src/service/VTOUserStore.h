#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/URL.h"
#include "foundation/Value.h"
#include "model/VTOUser.h"
#include "net/HTTPCookie.h"
#include "rx/Signal.h"
#include "rx/Subject.h"
#include "sdk/FacebookLogin.h"
#include "sdk/GoogleSignIn.h"
#include "ui/core/UIImage.h"

namespace vantuo {

// Items of the keychain string store (the application's default service).
inline constexpr const char* kVTOKeychainKeyUsername = "VTOKeychainKeyUsername";
inline constexpr const char* kVTOKeychainKeyPassword = "VTOKeychainKeyPassword";
// The login cookie's property dictionary: an item of the keychain string
// store here (it is a session secret), and the key of the iCloud key-value
// store that carries it to the user's other devices.
inline constexpr const char* kVTOCookieStoreKey = "VTOCookieStore";
// User default: keyed archive of the last "user/account" reply.
inline constexpr const char* kVTOUserBackupKey = "VTOUserBackup";
// User default: the stored "user/account" response may be served again.
inline constexpr const char* kVTOUserAccountCacheKey = "user_account_cache";
// The web service's login session cookie.
inline constexpr const char* kVTOLoginCookieName = "vantuo-stay-loggedin";
// Application property-list key of the Google sign-in client identifier.
inline constexpr const char* kVTOGooglePlusAppIDKey = "GooglePlusAppID";

// Ends of a login that an outside provider reports without an error of its
// own: the listener cancelled, or did not grant what the account needs.
inline constexpr const char* VTOLoginErrorDomain = "VTOLoginErrorDomain";
enum VTOLoginErrorCode : long {
    VTOLoginErrorCodeCancelled = 1,
    VTOLoginErrorCodePermissionsDeclined = 2,
    // The provider answered with neither a result nor an error.
    VTOLoginErrorCodeNoResult = 3,
};

using VTOUserPtr = std::shared_ptr<const VTOUser>;

// The process-wide store of the listener's account: the current user, the
// web service's login cookie (restored and saved), the saved own-account
// credentials, a backup of the last account reply, and the account
// operations (login in three ways, registration, password reset, profile,
// logout, deletion), the play log and the rate-prompt answer.
//
// Every operation returns a signal; requests go out when it is subscribed
// to (GETs once for all subscribers, POSTs per subscription), while the
// steps documented "at call" happen at the call. Failures pass through as
// the session manager made them (VTOErrorDomain for the service's codes).
// Used from the main thread; replies arrive there. Secrets (password,
// login cookie) live only in the keychain string store and never reach a
// log.
class VTOUserStore : public sdk::GoogleSignInDelegate, public std::enable_shared_from_this<VTOUserStore> {
public:
    static std::shared_ptr<VTOUserStore> sharedStore();
    // Tests: the next sharedStore() makes a new store (a new run).
    static void resetSharedStoreForTesting();

    // How the push-messaging service hears whether the listener is logged
    // in (the application delegate's device field "user_logged_in"). By
    // default the field goes straight to sdk::PushMessaging; nullptr
    // restores that.
    static void setLoggedInTracker(std::function<void(bool loggedIn)> tracker);

    // MARK: State

    VTOUserPtr currentUser() const;
    void setCurrentUser(VTOUserPtr user);
    // The current user at subscription, then every later one (sent on the
    // thread that set it).
    rx::Signal<VTOUserPtr> currentUserSignal() const;
    // YES when a play log names a station other than the last logged one.
    rx::Signal<bool> userChangedStationSignal() const { return userChangedStationSubject_; }
    // The login manager of the current Facebook login.
    std::shared_ptr<sdk::FacebookLoginManager> fbsession() const;
    // One UUID per run, sent with every play log.
    const std::string& playlogSessionID() const { return playlogSessionID_; }
    std::optional<std::string> lastStationID() const;
    bool didUpdateUser() const { return didUpdateUser_.load(); }
    // YES starts the background account refresh.
    void setDidUpdateUser(bool updated);

    // MARK: Account and login cookie

    // Restores the login cookie when the cookie storage lost it, reads
    // "user/account", saves the login cookie when the service changed it or
    // the saved copy differs, backs the reply up, tells
    // push messaging whether the user is logged in, and sets currentUser.
    // The value is the user (nullptr when the reply does not map).
    rx::Signal<VTOUserPtr> fetchCurrentUser();
    // For a first-time anonymous user (or none), or after a profile
    // update: re-reads the account on a background queue.
    void refreshUserAccount();

    // What this computer keeps of the account logged in lives in the
    // keychain string store, as one account's parts written together: its
    // credentials (own accounts), its login cookie (never in the cookie
    // file) and the backup of its account reply, which names the account.
    // A login, a registration and a logout or deletion each change them in
    // one write, so a run that ends at any moment leaves the account before
    // the change or the one after it whole, never one account's cookie
    // beside another's credentials, and nothing of a session ended here.

    // The address the login cookie belongs to: the base address followed by
    // "user/account".
    static std::optional<ns::URL> accountURL();
    // Puts the saved login cookie into the cookie jar when the jar has none
    // (the cookie file never holds it): at the start, before the first
    // request that may carry it, and before every account read.
    static void restoreSavedLoginCookie();
    // The saved login cookie's properties, from the keychain string store.
    static std::optional<ns::Dictionary> savedLoginCookieProperties();
    static void saveLoginCookieProperties(const ns::Dictionary& properties);
    static void clearSavedLoginCookie();
    // A cookie from saved properties (here or from another device), only
    // when it is the service's login cookie for the account address: the
    // right name, a domain and path that cover the address, not expired.
    static std::optional<net::HTTPCookie> loginCookieFromProperties(const ns::Dictionary& properties);
    // Equal counts and every key of a with an equal value in b. nullopt
    // counts as empty.
    static bool compareCookie(const std::optional<ns::Dictionary>& a, const std::optional<ns::Dictionary>& b);

    // The last account reply as backed up, only when it reads back as a
    // dictionary of plain JSON values; nullopt for anything else.
    static std::optional<ns::Dictionary> accountBackup();
    // The user of the backup (nullptr when there is none or it does not map).
    static VTOUserPtr userFromBackup();

    // MARK: Saved credentials

    std::optional<std::string> usernameFromKeychain() const;
    std::optional<std::string> passwordFromKeychain() const;
    void storeKeychainCredentials(const std::string& username, const std::string& password);
    void clearKeychainCredentials();

    // MARK: Login, registration, profile

    // With the saved credentials; fails at once with
    // VTOErrorCodeInvalidCredentials when either is missing or empty.
    rx::Signal<VTOUserPtr> loginWithSavedCredentials();
    // POST "user/login". A success keeps the credentials; a reply saying
    // they are wrong removes them; other failures (time-out, no network,
    // server trouble) leave them.
    rx::Signal<VTOUserPtr> loginWithUsername(const std::string& username, const std::string& password);
    // Runs the Google sign-in client, then logs in with its ID token. The
    // signal ends after the first sign-in outcome.
    rx::Signal<VTOUserPtr> loginWithGooglePlus();
    // POST "user/loginGP"; no token fails at once with
    // VTOErrorCodeGenericRetry.
    rx::Signal<VTOUserPtr> loginWithGooglePlusAccessToken(const std::optional<std::string>& idToken);
    // On subscription: a new Facebook login asking for "public_profile" and
    // "email"; the token when both were granted. Cancelled or declined
    // logins fail with VTOLoginErrorDomain.
    rx::Signal<sdk::FacebookAccessToken> openFacebookSession();
    rx::Signal<VTOUserPtr> loginWithFacebook();
    // POST "user/loginFB".
    rx::Signal<VTOUserPtr> loginWithFacebookAccessToken(const std::string& accessToken);
    // POST "user/register"; the credentials are not saved.
    rx::Signal<VTOUserPtr> registerUserWithEmail(const std::string& email, const std::string& username,
                                                 const std::string& password, bool newsletter);
    // GET "user/resetpassword"; the value is the reply as it came.
    rx::Signal<ns::Value> resetUserPasswordWithEmailAddress(const std::string& email);
    // POST "user/update" with the image as one JPEG part (quality 0.8). No
    // image (or one that cannot be encoded) fails at once with
    // VTOErrorCodeInvalidImageFormat.
    rx::Signal<VTOUserPtr> updateUserWithProfilePicture(const ui::UIImagePtr& image);
    rx::Signal<VTOUserPtr> updateUserWithNewsletter(bool newsletter);

    // MARK: Logout and deletion

    // At call: drops the account-cache flag, signs out of the provider of
    // the user's type, forgets the saved login (credentials, login cookie,
    // account backup, the cookie's copy for other devices) in one write, and
    // empties the disk URL cache; the POST goes out on subscription, and
    // whatever it meets the login cookie is not sent again.
    rx::Signal<VTOUserPtr> logoutUser(const VTOUserPtr& user);
    rx::Signal<VTOUserPtr> logoutRegularUser();
    rx::Signal<VTOUserPtr> logoutUserWithFacebook();
    rx::Signal<VTOUserPtr> logoutUserWithGooglePlus();
    // At call: drops the account-cache flag and empties the disk URL cache;
    // then by type: own accounts forget the saved login as a logout does and
    // POST "user/delete"; Facebook revokes the application's permissions
    // first, Google disconnects first.
    rx::Signal<VTOUserPtr> deleteUserAccount(const VTOUserPtr& user);
    rx::Signal<VTOUserPtr> deleteRegularUser();
    rx::Signal<VTOUserPtr> deleteFacebookUser();
    rx::Signal<VTOUserPtr> deleteGooglePlusUser();

    // MARK: Reports

    // GET "user/playlog"; YES when the service accepted it. An accepted log
    // for a station other than the last one sends YES on
    // userChangedStationSignal; every accepted log refreshes a first-time
    // user's account.
    rx::Signal<bool> postPlayLogWithStation(const std::string& station, const std::string& status,
                                            unsigned long reconnect, const std::string& streamURL,
                                            const std::string& stationType, unsigned long waitTime,
                                            const std::string& streamFormat, unsigned long playbackTime);
    // POST "user/rta" with the answer ("YES", "LATER", "NO"); the value is
    // the reply's success flag.
    rx::Signal<bool> updateUserWithRTAInfo(const std::string& answer);

    // sdk::GoogleSignInDelegate
    void didSignInForUser(sdk::GoogleSignIn& signIn, const std::optional<sdk::GoogleUser>& user,
                          const std::optional<ns::Error>& error) override;
    void didDisconnectWithUser(sdk::GoogleSignIn& signIn, const std::optional<sdk::GoogleUser>& user,
                               const std::optional<ns::Error>& error) override;

    // Use sharedStore().
    VTOUserStore();

private:
    struct Invocation {
        std::optional<sdk::GoogleUser> user;
        std::optional<ns::Error> error;
    };

    void start();
    // The user of an account reply, made current.
    VTOUserPtr takeUser(const ns::Value& reply);
    // The signal of a request whose reply describes the account; when
    // `accountChanges`, a success also empties the disk URL cache.
    // Why an account reply is no account: the service's failure (whatever
    // the status), or a reply that is no account record; none for a user.
    static std::optional<ns::Error> accountReplyFailure(const ns::Value& reply);
    rx::Signal<VTOUserPtr> userSignal(rx::Signal<ns::Value> request);
    rx::Signal<VTOUserPtr> postForUser(const std::string& path, const ns::Value& parameters);
    // A login of any kind (or a registration): its success empties the
    // disk URL cache (another account now) and keeps the account's parts in
    // one write, with `credentials` or, without them, none.
    using Credentials = std::pair<std::string, std::string>;
    rx::Signal<VTOUserPtr> postForLogin(const std::string& path, const ns::Value& parameters,
                                        std::optional<Credentials> credentials);
    static void keepLogin(const ns::Value& reply, const std::optional<Credentials>& credentials,
                          const std::optional<std::string>& cookieBefore);
    // What an account read brings: a renewed cookie, a new backup; a cookie
    // of another account's session (taken from another device) takes the
    // saved credentials' place with it.
    static void keepAccountRead(const ns::Value& reply);
    static void forgetLogin();
    static rx::Signal<VTOUserPtr> endingSession(rx::Signal<VTOUserPtr> request);
    void setFbsession(std::shared_ptr<sdk::FacebookLoginManager> manager);
    rx::Signal<ns::Value> revokeFacebookPermissions();
    static void emptyURLCache();

    const std::string playlogSessionID_;
    rx::Subject<bool> userChangedStationSubject_;
    rx::Subject<VTOUserPtr> currentUserSubject_;
    rx::Subject<Invocation> signInInvocations_;
    rx::Subject<Invocation> disconnectInvocations_;
    std::atomic<bool> didUpdateUser_{false};

    mutable std::mutex mutex_;
    VTOUserPtr currentUser_;
    std::optional<std::string> lastStationID_;
    std::shared_ptr<sdk::FacebookLoginManager> fbsession_;
};

}  // namespace vantuo
